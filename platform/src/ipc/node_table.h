// The local binders of one binder process that its driver holds references
// to (BR_INCREFS and BR_ACQUIRE, dropped by BR_DECREFS and BR_RELEASE). While
// the driver holds a weak or a strong count on a binder, the table keeps one
// reference of that kind to it. Once the driver is gone (releaseAll) the table
// holds nothing and names nothing any more.
//
// Thread-safe. A new reference costs O(1) on average in the nodes held.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "binder_ref.h"
#include "mutex.h"
#include "thread_annotations.h"

namespace binder::internal {

class NodeTable {
 public:
  void incWeak(AIBinder* binder) BINDER_EXCLUDES(mMutex);
  void decWeak(AIBinder* binder) BINDER_EXCLUDES(mMutex);
  // The driver asks for a strong count only on a node it holds weakly; false
  // when it does not, or when the binder's last strong reference went
  // already (it is being destroyed and is not revived).
  bool incStrong(AIBinder* binder) BINDER_EXCLUDES(mMutex);
  void decStrong(AIBinder* binder) BINDER_EXCLUDES(mMutex);
  // A new strong reference to the local binder the driver names by `cookie`
  // (an incoming transaction's target, a received object), or null. The
  // driver names only binders this process published, and while it is there
  // such a binder is alive (held here, or by the parcel that published it
  // until its counts arrive); after releaseAll it may not be, so it is not
  // looked at.
  Strong<AIBinder> resolve(AIBinder* binder) BINDER_EXCLUDES(mMutex);
  // The driver is gone: every count it held goes, and nothing is resolved or
  // counted again (work a thread read just before still names binders).
  void releaseAll() BINDER_EXCLUDES(mMutex);

 private:
  struct Node {
    int32_t weak = 0;
    int32_t strong = 0;
    Weak<AIBinder> weakRef;      // while weak > 0
    Strong<AIBinder> strongRef;  // while strong > 0
  };

  // One count fewer; the reference of its kind is handed back with the last,
  // for the caller to drop once the lock is released.
  template <typename Ref>
  Ref decrement(AIBinder* binder, int32_t Node::*count, Ref Node::*ref) BINDER_REQUIRES(mMutex);

  Mutex mMutex;
  bool mReleased BINDER_GUARDED_BY(mMutex) = false;
  std::unordered_map<AIBinder*, Node> mNodes BINDER_GUARDED_BY(mMutex);
};

}  // namespace binder::internal
