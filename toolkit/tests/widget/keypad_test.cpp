/*
 * Tests a number pad on its own, in a harness that clicks and types, and in the layer
 * `open_keypad` makes. The keypad keeps two things: the property's value, shown while nothing is
 * typed, and the typed text, which hides the value once it is there. On confirming, the text is
 * parsed and held within the bounds; text that does not parse leaves the value as it was. Confirm
 * then sends the commit and closes the layer, while Escape only closes it.
 */
#include "toolkit/keypad.h"

#include <gtest/gtest.h>

#include <limits>

#include "toolkit/key.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/view_test_kit.h"
#include "toolkit/widgets.h"

namespace orvel {
namespace {

using testkit::ViewHarness;

// Bounds that are not given stay at the property's defaults. Only the commit callback is bound.
template <class T>
NumericKeypad<T> keypad(T value, std::optional<T> lower = std::nullopt, std::optional<T> upper = std::nullopt) {
  NumericKeypad<T> k;
  k.property.value = value;
  if (lower) k.property.min = PropertyBound<T>::fixed(*lower);
  if (upper) k.property.max = PropertyBound<T>::fixed(*upper);
  k.binding.on_commit = PropertyCallback<T>(&make_property_message<T>);
  return k;
}

// Types a string, one key for each character. Four characters stand for the special keys; any
// other is passed as its own character code, so "1" is the key 1.
template <class T>
void press(NumericKeypad<T>& k, std::string_view keys) {
  for (char c : keys) {
    const std::uint32_t code = c == '.'   ? KeypadKey::kDecimal
                               : c == 'C' ? KeypadKey::kClear
                               : c == '<' ? KeypadKey::kBackspace
                               : c == '~' ? KeypadKey::kNegate
                                          : static_cast<std::uint32_t>(c);
    k.apply(KeypadKey(code));
  }
}

TEST(NumericKeypad, KeysEditTheText) {
  // Each case starts with no text over the value 7. Only Negate brings that value into the text,
  // so "~" gives "-7", while Backspace and Clear leave the text empty. Digits stop at twelve
  // characters, but the sign and the point may go beyond that.
  const struct {
    bool decimal;
    std::string keys;
    std::string text;
  } cases[] = {
      {false, "1111111111111", "111111111111"},       // thirteenth "1" dropped
      {false, "1111111111111~", "-111111111111"},     // Negate ignores the limit
      {true, "111111111111~.", "-111111111111."},     // and so does "."
      {true, ".", "0."},
      {true, "1.5.", "1.5"},
      {false, "1.", "1"},                             // no decimal point without decimal mode
      {false, "<", ""},
      {false, "C", ""},
      {false, "12<", "1"},
      {false, "12C", ""},
      {false, "~", "-7"},
      {false, "~~", "7"},
      {false, "5~", "-5"},
  };
  for (const auto& c : cases) {
    NumericKeypad<std::uint32_t> k = keypad<std::uint32_t>(7);
    k.decimal = c.decimal;
    press(k, c.keys);
    EXPECT_EQ(k.text, c.text) << c.keys;
  }
}

TEST(NumericKeypad, ConfirmParsesTheTextWithinTheBounds) {
  // Bounds are 0 to 20 and the old value is 7. "99" is cut to 20, and "~" makes −7, which becomes
  // 0 and not a huge unsigned number. 2147483648 does not fit the signed range the text is parsed
  // in, so 7 stays.
  const struct {
    std::string keys;
    std::uint32_t committed;
  } cases[] = {
      {"", 7}, {"15", 15}, {"99", 20}, {"~", 0}, {"5~", 0},  // below zero: the lower bound, never a wrap
      {"2147483648", 7},                                      // beyond the signed range
  };
  for (const auto& c : cases) {
    NumericKeypad<std::uint32_t> k = keypad<std::uint32_t>(7, 0u, 20u);
    press(k, c.keys);
    EXPECT_EQ(k.value_to_commit(), c.committed) << c.keys;
  }
  NumericKeypad<std::uint32_t> k = keypad<std::uint32_t>(7, 4u, 100u);
  // The text is set directly, without keys. A leading plus is accepted, but the whole text has to
  // be a number, so "1+2" falls back to 7. −5 parses and is raised to the lower bound 4.
  for (const auto& [text, committed] : {std::pair{"-5", 4u}, std::pair{"+", 7u}, std::pair{"+12", 12u},
                                        std::pair{"1+2", 7u}, std::pair{"-", 7u}}) {
    k.text = text;
    EXPECT_EQ(k.value_to_commit(), committed) << text;
  }
}

TEST(NumericKeypad, SignedAndUnsignedValuesShowAndNegateInTheirOwnRange) {
  NumericKeypad<std::uint32_t> big = keypad<std::uint32_t>(4294967295u);
  EXPECT_EQ(big.display_text(), "4294967295");
  press(big, "~");
  EXPECT_EQ(big.text, "-4294967295");
  EXPECT_EQ(big.value_to_commit(), 4294967295u);  // does not parse: the value stays

  NumericKeypad<std::int32_t> low = keypad<std::int32_t>(std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(low.display_text(), "-2147483648");
  // The negated minimum is one more than the signed type can hold, so the text has to be made
  // without overflow.
  press(low, "~");
  EXPECT_EQ(low.text, "2147483648");
  // The same result comes about in two ways: 2147483648 does not parse and leaves the old value,
  // while "-2147483648" below parses to it.
  EXPECT_EQ(low.value_to_commit(), std::numeric_limits<std::int32_t>::min());
  low.text = "-2147483648";
  EXPECT_EQ(low.value_to_commit(), std::numeric_limits<std::int32_t>::min());
}

TEST(NumericKeypad, DecimalModeShowsAndParsesTheScaledValue) {
  NumericKeypad<std::uint32_t> k = keypad<std::uint32_t>(250);
  k.decimal = true;
  k.scale = 0.01f;
  // The value is shown multiplied by the scale: 250 × 0.01 with two decimals. Committing divides
  // again, so "1.5" becomes 150.
  EXPECT_EQ(k.display_text(), "2.50");
  press(k, "~");
  EXPECT_EQ(k.text, "-2.5");
  // Keys add to the existing text, so "-2.5" has to go first.
  k.text.clear();
  press(k, "1.5");
  EXPECT_EQ(k.value_to_commit(), 150u);

  NumericKeypad<float> radius = keypad<float>(3.0f, -500.0f, 500.0f);
  radius.decimal = true;
  for (const auto& [text, committed] : {std::pair{"12.5", 12.5f}, std::pair{"600", 500.0f}, std::pair{"", 3.0f},
                                        std::pair{"0.", 0.0f}, std::pair{"-", 3.0f}}) {
    radius.text = text;
    EXPECT_EQ(radius.value_to_commit(), committed) << text;
  }
  radius.scale = 0;  // nothing finite to commit
  radius.text = "4";
  // Undoing the scale means 4 / 0, which is infinite, so the old value stays.
  EXPECT_EQ(radius.value_to_commit(), 3.0f);
}

TEST(NumericKeypad, APropertyMessageForItsPropertyReplacesTheShownValue) {
  NumericKeypad<std::uint32_t> k = keypad<std::uint32_t>(7);
  // Right type but another property's id: ignored. A message needs both the id and the exact value
  // type to match.
  k.apply(PropertyMessage(std::any(std::uint32_t{9}), UniqueId::next()));
  k.apply(PropertyMessage(std::any(9), k.property.id));  // a signed value: another type
  EXPECT_EQ(k.display_text(), "7");
  k.apply(PropertyMessage(std::any(std::uint32_t{9}), k.property.id));
  EXPECT_EQ(k.display_text(), "9");
  press(k, "3");
  k.apply(PropertyMessage(std::any(std::uint32_t{11}), k.property.id));
  // Typed text goes on hiding the value when a message changes it, so an update from outside does
  // not disturb the typing.
  EXPECT_EQ(k.display_text(), "3");
}

// A keypad layer over a window, as a field opens it.
struct KeypadKit {
  ViewHarness kit;
  explicit KeypadKit(NumericKeypad<std::uint32_t> k) : kit(std::make_unique<NumericKeypad<std::uint32_t>>(std::move(k)), 400, 600) {}

  std::string display() {
    Node* box = kit.find("numeric_keypad_display");
    return *dynamic_cast<Label&>(*box->children.at(0).widget).text;
  }
  // Takes the first label with this text, or null. The display is a label as well, so the test
  // clicks a digit only while the display shows something else.
  Node* key(std::string_view text) {
    for (Node* n : kit.all_nodes())
      if (auto* label = dynamic_cast<Label*>(n->widget.get()); label && *label->text == text) return n;
    return nullptr;
  }
  // One keystroke as the platform reports it: the key, then the same key as a shortcut,
  // pressed and released; true when its press reached none of the window's shortcuts.
  bool keystroke(Key key) {
    const auto code = static_cast<std::uint32_t>(key);
    bool handled = kit.key(code, true).handled;
    // `&=` does not cut the sequence short: the later events are still sent after one of them was
    // refused.
    handled &= kit.shortcut(code).handled;
    handled &= kit.key(code, false).handled;
    kit.shortcut(code, true);
    return handled;
  }
  void click(std::string_view text) {
    const testkit::RectPx r = testkit::rect_px(*key(text));
    kit.press(r.x + r.width / 2, r.y + r.height / 2);
    kit.release(r.x + r.width / 2, r.y + r.height / 2);
    // The frame makes the click visible to the next `display()`.
    kit.frame();
    kit.advance_ms(500);
  }
};

TEST(NumericKeypad, ButtonsAndKeyboardTypeAndConfirmCommitsAndCloses) {
  KeypadKit k(keypad<std::uint32_t>(7, 0u, 20u));
  EXPECT_EQ(k.display(), "7");
  EXPECT_EQ(k.key("."), nullptr);  // integer keypad: the fourth row shows only "0"
  // A tap on a key button first: the keyboard goes on typing into the keypad after it.
  k.click("1");
  EXPECT_EQ(k.display(), "1");
  EXPECT_TRUE(k.keystroke(Key::Digit5));
  // Two presses with no release between them stand for a held key, so each one types a 5.
  k.kit.key(static_cast<std::uint32_t>(Key::Digit5), true);
  k.kit.key(static_cast<std::uint32_t>(Key::Digit5), true);  // held: the repeat types again
  k.kit.key(static_cast<std::uint32_t>(Key::Digit5), false);
  EXPECT_TRUE(k.keystroke(Key::Comma));  // no decimal point in an integer
  k.kit.frame();
  // 1555 is far above the bound 20: the bounds are applied on confirming, not while typing.
  EXPECT_EQ(k.display(), "1555");
  EXPECT_TRUE(k.keystroke(Key::Backspace));
  k.kit.frame();
  EXPECT_EQ(k.display(), "155");
  EXPECT_TRUE(k.keystroke(Key::Delete));
  k.kit.frame();
  // Delete clears the text, which brings the property's value 7 back into view.
  EXPECT_EQ(k.display(), "7");
  // A key the keypad does not edit stays with the window.
  EXPECT_FALSE(k.keystroke(Key::S));
  k.click("1");
  k.click("5");
  EXPECT_EQ(k.display(), "15");
  k.click("Confirm");
  const MessageList sent = k.kit.take_messages();
  const auto commits = ViewHarness::messages_of<PropertyMessage>(sent);
  // The queue was not read before, so the single message also shows that typing and clearing send
  // nothing.
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(*commits[0]->value_as<std::uint32_t>(), 15u);
}

TEST(NumericKeypad, ReturnConfirmsWhatWasTypedAndEscapeClosesWithoutCommitting) {
  // Keys one frame apart, and keys that all arrive before the next frame (typed quickly).
  for (const auto& [confirm, frame_between] : {std::pair{true, true}, {false, true}, {true, false}, {false, false}}) {
    SCOPED_TRACE(::testing::Message() << "confirm " << confirm << ", frame between keys " << frame_between);
    ViewHarness kit(std::make_unique<Empty>(), 400, 600);
    NumericKeypad<float> k = keypad<float>(3.0f);
    FrameOutput open = open_keypad(k.binding, k.property, true);
    // The operation is queued by hand, as a field's output would do it, and the next frame opens
    // the layer.
    kit.pending_layer_ops().push_back(std::move(open.layer_ops.at(0)));
    kit.frame();
    ASSERT_EQ(kit.layers().size(), 2u);
    for (const Key key : {Key::Digit1, Key::Period, Key::Digit5, confirm ? Key::Enter : Key::Escape}) {
      const auto code = static_cast<std::uint32_t>(key);
      EXPECT_TRUE(kit.key(code, true).handled);
      EXPECT_TRUE(kit.shortcut(code).handled);  // the same keystroke: not a window shortcut
      EXPECT_TRUE(kit.key(code, false).handled);
      kit.shortcut(code, true);
      // Without frames in between, Return has to commit characters typed since the last build, so
      // it must not rely on an output prepared before them.
      if (frame_between) kit.frame();
    }
    kit.frame();
    const MessageList sent = kit.take_messages();
    const auto commits = ViewHarness::messages_of<PropertyMessage>(sent);
    if (confirm) {
      ASSERT_EQ(commits.size(), 1u);
      EXPECT_EQ(*commits[0]->value_as<float>(), 1.5f);
    } else {
      EXPECT_TRUE(commits.empty());
    }
    // Closing only starts the fade. The layer is gone after that time has passed and one more
    // frame has run.
    kit.advance_ms(1000);  // the popup fades out
    kit.frame();
    EXPECT_EQ(kit.layers().size(), 1u);
  }
}

TEST(NumericKeypad, ConfirmClosesTheLayerItWasOpenedIn) {
  ViewHarness kit(std::make_unique<Empty>(), 400, 600);
  NumericKeypad<std::uint32_t> k = keypad<std::uint32_t>(7);
  FrameOutput open = open_keypad(k.binding, k.property, false);
  kit.pending_layer_ops().push_back(std::move(open.layer_ops.at(0)));
  kit.frame();
  ASSERT_EQ(kit.layers().size(), 2u);
  EXPECT_EQ(kit.layer(1).name, "keypad");
  const FrameOutput* confirm = kit.prepared_output_of("numeric_keypad_confirm");
  ASSERT_NE(confirm, nullptr);
  ASSERT_EQ(confirm->layer_ops.size(), 1u);
  EXPECT_EQ(confirm->layer_ops[0].kind, LayerOp::kClose);

  // Without `on_commit` Confirm sends nothing and stays open.
  ViewHarness silent(std::make_unique<NumericKeypad<std::uint32_t>>(), 400, 600);
  ASSERT_NE(silent.prepared_output_of("numeric_keypad_confirm"), nullptr);
  // The button still has a prepared output, but an empty one, with neither a message nor a close.
  EXPECT_TRUE(silent.prepared_output_of("numeric_keypad_confirm")->empty());
}

}  // namespace
}  // namespace orvel
