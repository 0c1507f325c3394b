/*
 * Sends colour messages to a guarded PaintColor and checks what is left in the cell afterwards. A
 * message names its target by id, so the tests first read the ids out of the cell and then watch
 * that only the matching slot's value moves. Foreign ids and payloads that are not a PickedColor
 * leave both slots as they were.
 */
#include "core/model/paint_color_update.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::model {
namespace {

PickedColor color(float r, float hue = 0.0f) { return PickedColor{{r, r, r, 1.0f}, {hue, 0.0f, r}, {hue, 0.0f, r}}; }

TEST(PaintColorUpdate, StoresADifferentColourAtItsIdOnly) {
  GuardedCell<PaintColor> cell;
  {
    auto hold = cell.borrow_mut();
    hold->primary.value = color(1.0f);
    hold->secondary.value = color(0.0f);
  }
  const UniqueId primary_id = cell.borrow()->primary.id;
  const UniqueId secondary_id = cell.borrow()->secondary.id;
  const UniqueId other_id = UniqueId::next();

  apply_paint_color_message(cell, secondary_id, color(0.5f));
  EXPECT_EQ(cell.borrow()->secondary.value, color(0.5f));
  EXPECT_EQ(cell.borrow()->primary.value, color(1.0f));

  // The rgba part equals the stored one, so an equality test on rgba alone would drop this change.
  apply_paint_color_message(cell, primary_id, color(1.0f, 0.25f));  // only a hue differs
  EXPECT_EQ(cell.borrow()->primary.value, color(1.0f, 0.25f));

  apply_paint_color_message(cell, other_id, color(0.2f));
  apply_paint_color_message(cell, primary_id, std::any(0.2f));
  apply_paint_color_message(cell, primary_id, std::any());
  EXPECT_EQ(cell.borrow()->primary.value, color(1.0f, 0.25f));
  EXPECT_EQ(cell.borrow()->secondary.value, color(0.5f));
  EXPECT_EQ(cell.borrow()->primary.id, primary_id);
  EXPECT_EQ(cell.borrow()->secondary.id, secondary_id);
}

TEST(PaintColorUpdate, NotANumberNeverComparesEqual) {
  GuardedCell<PaintColor> cell;
  const UniqueId primary_id = cell.borrow()->primary.id;
  PickedColor with_nan = color(0.5f);
  // NaN differs even from itself, so comparing whole colours would fail here; the fields are
  // checked one by one.
  with_nan.hsv[0] = NAN;
  apply_paint_color_message(cell, primary_id, with_nan);
  EXPECT_TRUE(std::isnan(cell.borrow()->primary.value.hsv[0]));
  EXPECT_EQ(cell.borrow()->primary.value.rgba.r, 0.5f);
  EXPECT_EQ(cell.borrow()->primary.id, primary_id);
}

TEST(PaintColorUpdate, ChangingWhileHeldStopsTheProgram) {
  GuardedCell<PaintColor> cell;
  const UniqueId primary_id = cell.borrow()->primary.id;
  EXPECT_DEATH(
      {
        auto hold = cell.borrow();
        apply_paint_color_message(cell, primary_id, color(0.5f));
      },
      "already borrowed");
}

}  // namespace
}  // namespace orvel::model
