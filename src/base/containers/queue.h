// A circular queue of plain records. A head anchors it; each element begins with an a_queue.
#pragma once

namespace admintool {

struct a_queue {
  a_queue* before_me;
  a_queue* after_me;
};

// Makes `head` an empty queue.
inline void Q_init(a_queue* head) { head->before_me = head->after_me = head; }

// Links the element just before `head`, which is the end of the queue.
inline void Q_insert(a_queue* head, a_queue* element) {
  element->before_me = head->before_me;
  element->after_me = head;
  head->before_me->after_me = element;
  head->before_me = element;
}

// Joins the element's neighbours. Its own links stay, so that a walk can continue from it.
inline void Q_remove(a_queue* element) {
  element->before_me->after_me = element->after_me;
  element->after_me->before_me = element->before_me;
}

// Removes and returns the first element; null for an empty queue or a zero-filled head.
inline a_queue* Q_element(a_queue* head) {
  a_queue* first = head->after_me;
  if (first == nullptr || first == head) return nullptr;
  Q_remove(first);
  return first;
}

}  // namespace admintool
