/*
 * Checks the rules of three holders of a value: a reader-writer lock, a cell that is set once and
 * a cell whose borrows are checked at run time. Lock conflicts come back as error values, while
 * misuse of the two cells ends the program with a message, so those cases are death tests. Scopes
 * matter throughout, because a guard or borrow keeps its hold until it is destroyed.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <type_traits>

#include "base/borrow_cell.h"
#include "base/rw_lock.h"
#include "base/set_once.h"

namespace orvel {
namespace {

// Assigning over a held guard or borrow would drop its hold without releasing it, and a
// filled SetOnce must keep its value: none of them can be assigned.
static_assert(!std::is_move_assignable_v<RwLock<int>::ReadGuard>);
static_assert(!std::is_move_assignable_v<RwLock<int>::WriteGuard>);
static_assert(!std::is_move_assignable_v<BorrowCell<int>::Ref>);
static_assert(!std::is_move_assignable_v<BorrowCell<int>::RefMut>);
static_assert(!std::is_move_assignable_v<SetOnce<int>> && !std::is_move_constructible_v<SetOnce<int>>);

TEST(RwLock, TryLocksNeverWait) {
  RwLock<int> lock(5);
  {
    auto reader = lock.try_read();
    ASSERT_TRUE(reader);
    EXPECT_EQ(**reader, 5);
    EXPECT_TRUE(lock.try_read());  // readers share
    // The reader above is still alive, so the writer is refused at once.
    auto writer = lock.try_write();
    ASSERT_FALSE(writer);
    EXPECT_EQ(writer.error(), LockError::WouldBlock);
  }
  {
    // This call may wait, so the reader's scope has to be closed first; otherwise the thread would
    // wait for itself.
    auto writer = lock.write();
    ASSERT_TRUE(writer);
    **writer = 6;
    EXPECT_EQ(lock.try_read().error(), LockError::WouldBlock);
  }
  EXPECT_EQ(**lock.read(), 6);
}

TEST(RwLock, AWriterLeftByAnExceptionPoisonsTheLock) {
  RwLock<std::string> lock("ok");
  try {
    // The guard is destroyed while the exception unwinds the stack, which poisons the lock; the
    // writer in the previous test left its scope normally and the lock stayed usable.
    auto writer = lock.write();
    **writer = "half";
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(lock.is_poisoned());
  EXPECT_EQ(lock.read().error(), LockError::Poisoned);
  EXPECT_EQ(lock.try_write().error(), LockError::Poisoned);
  EXPECT_FALSE(lock.try_read().ok());
  // The failed attempts released the lock: the poisoned state is all that remains.
  EXPECT_EQ(lock.try_write().error(), LockError::Poisoned);
}

TEST(SetOnce, HoldsTheFirstValue) {
  SetOnce<std::string> cell;
  EXPECT_FALSE(cell.is_set());
  cell.set("first", "already");
  EXPECT_TRUE(cell.is_set());
  // The argument is the message for an empty cell, not a fallback value, as the death test below
  // shows.
  EXPECT_EQ(cell.get("missing"), "first");
}

TEST(SetOnceDeathTest, SecondSetAndEmptyReadStop) {
  EXPECT_DEATH(
      {
        SetOnce<int> cell;
        cell.set(1, "Cell already initialized");
        cell.set(2, "Cell already initialized");
      },
      "Cell already initialized");
  EXPECT_DEATH(
      {
        SetOnce<int> cell;
        (void)cell.get("Cell not initialized");
      },
      "Cell not initialized");
}

TEST(BorrowCellDeathTest, ConflictingBorrowsStop) {
  BorrowCell<int> cell(1);
  {
    auto a = cell.borrow();
    auto b = cell.borrow();
    EXPECT_EQ(*a + *b, 2);
  }
  { *cell.borrow_mut() = 3; }
  EXPECT_EQ(*cell.borrow(), 3);
  // The statement dies in a child process, so the parent's cell is left unborrowed for the next
  // check.
  EXPECT_DEATH(
      {
        auto r = cell.borrow();
        auto w = cell.borrow_mut();
      },
      "already borrowed");
  EXPECT_DEATH(
      {
        auto w = cell.borrow_mut();
        auto r = cell.borrow();
      },
      "already mutably borrowed");
}

}  // namespace
}  // namespace orvel
