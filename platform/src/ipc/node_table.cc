#include "ipc/node_table.h"

#include <utility>

namespace binder::internal {

// References are dropped after the lock is released: the last strong one
// runs the binder's onDestroy, which may reach this table again.

void NodeTable::incWeak(AIBinder* binder) {
  MutexLock lock(mMutex);
  if (mReleased) return;
  Node& node = mNodes[binder];
  if (node.weak++ == 0) node.weakRef = Weak<AIBinder>(binder);
}

template <typename Ref>
Ref NodeTable::decrement(AIBinder* binder, int32_t Node::*count, Ref Node::*ref) {
  auto it = mNodes.find(binder);
  if (it == mNodes.end() || it->second.*count == 0) return Ref();
  Node& node = it->second;
  Ref dropped;
  if (--(node.*count) == 0) dropped = std::move(node.*ref);
  if (node.weak == 0 && node.strong == 0) mNodes.erase(it);
  return dropped;
}

void NodeTable::decWeak(AIBinder* binder) {
  Weak<AIBinder> dropped;
  MutexLock lock(mMutex);
  dropped = decrement(binder, &Node::weak, &Node::weakRef);
}

bool NodeTable::incStrong(AIBinder* binder) {
  MutexLock lock(mMutex);
  auto it = mNodes.find(binder);
  if (it == mNodes.end()) return false;
  Node& node = it->second;
  if (node.strong == 0) {
    node.strongRef = Strong<AIBinder>::tryFrom(binder);
    if (!node.strongRef) return false;
  }
  ++node.strong;
  return true;
}

void NodeTable::decStrong(AIBinder* binder) {
  Strong<AIBinder> dropped;
  MutexLock lock(mMutex);
  dropped = decrement(binder, &Node::strong, &Node::strongRef);
}

Strong<AIBinder> NodeTable::resolve(AIBinder* binder) {
  MutexLock lock(mMutex);
  if (mReleased || binder == nullptr || binder->asLocal() == nullptr) return nullptr;
  return Strong<AIBinder>::tryFrom(binder);
}

void NodeTable::releaseAll() {
  std::unordered_map<AIBinder*, Node> nodes;
  {
    MutexLock lock(mMutex);
    mReleased = true;
    nodes.swap(mNodes);
  }
  // Strong references first, so that a binder's memory (held by the weak
  // ones) outlives its onDestroy.
  for (auto& [binder, node] : nodes) node.strongRef.reset();
}

}  // namespace binder::internal
