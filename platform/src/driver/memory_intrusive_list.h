// A doubly linked list threaded through its elements by a link member: adding and removing
// allocate nothing and take constant time. An element is on at most one list per link.
// Not thread-safe: the in-memory driver's device lock guards every one.
#pragma once

namespace binder::internal::memory {

template <typename T>
struct ListLink {
  T* prev = nullptr;
  T* next = nullptr;
};

template <typename T, ListLink<T> T::*kLink>
class IntrusiveList {
 public:
  IntrusiveList() = default;
  IntrusiveList(const IntrusiveList&) = delete;
  IntrusiveList& operator=(const IntrusiveList&) = delete;

  bool empty() const { return head_ == nullptr; }
  T* front() const { return head_; }
  static T* next(const T* element) { return (element->*kLink).next; }

  void pushFront(T* element) {
    ListLink<T>& link = element->*kLink;
    link.prev = nullptr;
    link.next = head_;
    if (head_ != nullptr) (head_->*kLink).prev = element;
    head_ = element;
  }

  void remove(T* element) {
    ListLink<T>& link = element->*kLink;
    if (link.prev != nullptr) {
      (link.prev->*kLink).next = link.next;
    } else {
      head_ = link.next;
    }
    if (link.next != nullptr) (link.next->*kLink).prev = link.prev;
    link.prev = link.next = nullptr;
  }

 private:
  T* head_ = nullptr;
};

}  // namespace binder::internal::memory
