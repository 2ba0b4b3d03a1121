#include "base/containers/list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/containers/queue.h"

namespace admintool {
namespace {

struct Letter : c_utils_link {
  explicit Letter(char letter, int* destroyed = nullptr) : value(letter), counter(destroyed) {}
  ~Letter() override {
    if (counter != nullptr) ++*counter;
  }
  char value;
  int* counter;
};

std::string Spell(const IntrusiveList<Letter>& list) {
  std::string forward, backward;
  for (const Letter& letter : list) forward += letter.value;
  ListIterator<Letter> position(list);
  for (position.last(); !position.is_past(); position.prev())
    backward.insert(0, 1, position.get()->value);
  EXPECT_EQ(forward, backward);
  return forward;
}

TEST(IntrusiveList, ElementsComeAndGo) {
  IntrusiveList<Letter> list, other;
  Letter a('a'), b('b'), d('d');
  list.append(&d);
  list.insert(&a);
  list.base_insert_after(&a, &b);
  auto c = std::make_unique<Letter>('c');
  list.base_insert_before(&d, c.get());
  EXPECT_EQ(Spell(list), "abcd");
  EXPECT_TRUE(list.get_first() == &a && list.next(&a) == &b &&
              list.next(list.get_last()) == nullptr);

  c.reset();
  other.append(&a);
  EXPECT_EQ(Spell(list) + "/" + Spell(other), "bd/a");
  list.clear();
  EXPECT_TRUE(list.is_empty() && list.get_first() == nullptr && !b.is_linked());
}

TEST(IntrusiveList, OnlyAnOwningListDeletesItsElements) {
  int destroyed = 0;
  Letter borrowed('a', &destroyed);
  {
    IntrusiveList<Letter> list;
    list.append(&borrowed);
    OwningList<Letter> owner;
    for (char letter : {'b', 'c'}) owner.append(new Letter(letter, &destroyed));
  }
  EXPECT_EQ(destroyed, 2);
}

TEST(Queue, IsFirstInFirstOut) {
  a_queue head{}, elements[3];
  EXPECT_EQ(Q_element(&head), nullptr);
  Q_init(&head);
  for (a_queue& element : elements) Q_insert(&head, &element);
  Q_remove(&elements[1]);
  EXPECT_EQ(elements[1].after_me, &elements[2]);
  EXPECT_EQ(Q_element(&head), &elements[0]);
  EXPECT_EQ(Q_element(&head), &elements[2]);
  EXPECT_EQ(Q_element(&head), nullptr);
}

}  // namespace
}  // namespace admintool
