// Nodes and refs of the in-memory binder driver, counted as the kernel counts them.
//
// A node counts the refs other processes hold on it that are strong (internal_strong_refs), the
// references the driver itself holds for a buffer or a pending BR_ACQUIRE/BR_INCREFS (local_*),
// and temporary ones. Its owner holds the node alive in userspace from BR_INCREFS/BR_ACQUIRE to
// BR_DECREFS/BR_RELEASE; the node's work item tells it when that changes.
#include <cerrno>
#include <new>

#include "driver/memory_device.h"

namespace binder::internal::memory {

Node* Device::getNode(Proc& proc, binder_uintptr_t ptr) {
  auto found = proc.nodes.find(ptr);
  if (found == proc.nodes.end()) return nullptr;
  found->second->tmp_refs++;
  return found->second;
}

Node* Device::newNode(Proc& proc, const flat_binder_object& object) {
  auto* node = static_cast<Node*>(spare_nodes_.popFront());
  if (node == nullptr) {
    node = new Node;
  } else {
    node->~Node();
    new (node) Node;
  }
  node->debug_id = nextDebugId();
  node->proc = &proc;
  node->ptr = object.binder;
  node->cookie = object.cookie;
  node->accept_fds = (object.flags & FLAT_BINDER_FLAG_ACCEPTS_FDS) != 0;
  node->tmp_refs = 1;
  proc.nodes.emplace(node->ptr, node);
  live_nodes_++;
  return node;
}

int Device::incNode(Node& node, bool strong, bool internal, Thread* target) {
  if (strong) {
    if (internal) {
      const bool context_mgr_held =
          node.proc != nullptr && &node == context_mgr_node_ && node.has_strong_ref;
      if (target == nullptr && node.internal_strong_refs == 0 && !context_mgr_held) {
        return -EINVAL;
      }
      node.internal_strong_refs++;
    } else {
      node.local_strong_refs++;
    }
    if (!node.has_strong_ref && target != nullptr) {
      node.unlink();
      enqueueDeferredThreadWork(*target, &node);
    }
  } else {
    if (!internal) node.local_weak_refs++;
    if (!node.has_weak_ref && !node.queued()) {
      if (target == nullptr) return -EINVAL;
      enqueueDeferredThreadWork(*target, &node);
    }
  }
  return 0;
}

bool Device::decNodeLocked(Node& node, bool strong, bool internal) {
  if (strong) {
    int& count = internal ? node.internal_strong_refs : node.local_strong_refs;
    MEMORY_DRIVER_CHECK(count > 0);
    count--;
    if (node.local_strong_refs > 0 || node.internal_strong_refs > 0) return false;
  } else {
    if (!internal) {
      MEMORY_DRIVER_CHECK(node.local_weak_refs > 0);
      node.local_weak_refs--;
    }
    if (node.local_weak_refs > 0 || node.tmp_refs > 0 || !node.refs.empty()) return false;
  }
  if (node.proc != nullptr && (node.has_strong_ref || node.has_weak_ref)) {
    // The owner still holds the node: tell it, and let it free the node once it let go.
    if (!node.queued()) enqueueProcWork(*node.proc, &node);
    return false;
  }
  if (!node.refs.empty() || node.local_strong_refs > 0 || node.local_weak_refs > 0 ||
      node.tmp_refs > 0) {
    return false;
  }
  if (node.proc != nullptr) {
    node.unlink();
    node.proc->nodes.erase(node.ptr);
  } else {
    dead_nodes_.erase(&node);
  }
  return true;
}

void Device::decNode(Node& node, bool strong, bool internal) {
  if (decNodeLocked(node, strong, internal)) freeNode(&node);
}

void Device::decNodeTmpref(Node& node) {
  MEMORY_DRIVER_CHECK(node.tmp_refs > 0);
  node.tmp_refs--;
  // Drops no count; frees the node if nothing else holds it.
  decNode(node, /*strong=*/false, /*internal=*/true);
}

void Device::freeNode(Node* node) {
  MEMORY_DRIVER_CHECK(node->async_todo.empty());
  if (node == context_mgr_node_) context_mgr_node_ = nullptr;
  MEMORY_DRIVER_CHECK(node->refs.empty());
  spare_nodes_.pushBack(node);
  live_nodes_--;
}

Ref* Device::getRef(Proc& proc, uint32_t desc, bool need_strong) {
  Ref* ref = proc.refs_by_desc.find(desc);
  if (ref == nullptr || (need_strong && ref->strong == 0)) return nullptr;
  return ref;
}

int Device::incRefForNode(Proc& proc, Node& node, bool strong, Thread* target, uint32_t* desc) {
  Ref* ref;
  bool created = false;
  auto found = proc.refs_by_node.find(&node);
  if (found != proc.refs_by_node.end()) {
    ref = found->second;
  } else {
    // Handle 0 is the context manager's while it is free.
    ref = proc.refs_by_desc.add(/*zero=*/&node == context_mgr_node_);
    ref->proc = &proc;
    ref->node = &node;
    node.refs.pushFront(ref);
    proc.refs_by_node.emplace(&node, ref);
    created = true;
  }
  const int result = incRef(*ref, strong, target);
  *desc = ref->desc;
  if (result != 0 && created) removeRef(ref);
  return result;
}

int Device::incRef(Ref& ref, bool strong, Thread* target) {
  int& count = strong ? ref.strong : ref.weak;
  if (count == 0) {
    const int result = incNode(*ref.node, strong, /*internal=*/true, target);
    if (result != 0) return result;
  }
  count++;
  return 0;
}

void Device::decRef(Ref& ref, bool strong) {
  if (strong) {
    if (ref.strong == 0) return;
    ref.strong--;
    if (ref.strong == 0) decNode(*ref.node, /*strong=*/true, /*internal=*/true);
  } else {
    if (ref.weak == 0) return;
    ref.weak--;
  }
  if (ref.strong == 0 && ref.weak == 0) removeRef(&ref);
}

void Device::removeRef(Ref* ref) {
  Proc& proc = *ref->proc;
  Node* node = ref->node;
  proc.refs_by_node.erase(node);
  if (ref->strong > 0) decNodeLocked(*node, /*strong=*/true, /*internal=*/true);
  node->refs.remove(ref);
  const bool free_node = decNodeLocked(*node, /*strong=*/false, /*internal=*/true);
  if (ref->death != nullptr) {
    ref->death->unlink();
    delete ref->death;
    ref->death = nullptr;
  }
  proc.refs_by_desc.remove(ref);
  if (free_node) freeNode(node);
}

int Device::updateRefForHandle(Proc& proc, uint32_t desc, bool increment, bool strong) {
  Ref* ref = getRef(proc, desc, strong);
  if (ref == nullptr) return -EINVAL;
  if (increment) return incRef(*ref, strong, nullptr);
  decRef(*ref, strong);
  return 0;
}

// A node of the sender becomes a handle of the receiver; the first remote reference makes the
// sender's thread read BR_INCREFS/BR_ACQUIRE for it.
int Device::translateBinder(flat_binder_object* object, Transaction& t, Thread& thread) {
  Proc& proc = *thread.proc;
  Node* node = getNode(proc, object->binder);
  if (node == nullptr) node = newNode(proc, *object);
  int result = -EINVAL;
  if (object->cookie == node->cookie) {
    const bool strong = object->hdr.type == BINDER_TYPE_BINDER;
    uint32_t desc = 0;
    result = incRefForNode(*t.to_proc, *node, strong, &thread, &desc);
    if (result == 0) {
      object->hdr.type = strong ? BINDER_TYPE_HANDLE : BINDER_TYPE_WEAK_HANDLE;
      object->binder = 0;
      object->handle = desc;
      object->cookie = 0;
    }
  }
  decNodeTmpref(*node);
  return result;
}

// A handle becomes the node itself when it reaches the node's owner, else a handle of the
// receiver on the same node.
int Device::translateHandle(flat_binder_object* object, Transaction& t, Thread& thread) {
  const bool strong = object->hdr.type == BINDER_TYPE_HANDLE;
  Ref* ref = getRef(*thread.proc, object->handle, strong);
  if (ref == nullptr) return -EINVAL;
  Node* node = ref->node;
  node->tmp_refs++;
  int result = 0;
  if (node->proc == t.to_proc) {
    object->hdr.type = strong ? BINDER_TYPE_BINDER : BINDER_TYPE_WEAK_BINDER;
    object->binder = node->ptr;
    object->cookie = node->cookie;
    incNode(*node, strong, /*internal=*/false, nullptr);
  } else {
    uint32_t desc = 0;
    result = incRefForNode(*t.to_proc, *node, strong, nullptr, &desc);
    if (result == 0) {
      object->binder = 0;
      object->handle = desc;
      object->cookie = 0;
    }
  }
  decNodeTmpref(*node);
  return result;
}

}  // namespace binder::internal::memory
