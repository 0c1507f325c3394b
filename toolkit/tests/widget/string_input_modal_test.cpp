/*
 * Opens the text input modal on top of an empty view and checks what its keys and buttons send and
 * when it closes. The modal arrives as layer operations in a FrameOutput, which the fixture queues
 * and applies with a frame, making it layer 1. Typed text reaches the modal's view as a property
 * message, and the view then rebuilds its buttons around the new value. A frame must therefore run
 * between typing and confirming.
 */
#include <gtest/gtest.h>

#include "../test_widgets.h"
#include "toolkit/key.h"
#include "toolkit/label.h"
#include "toolkit/line_edit.h"
#include "toolkit/string_input_modal.h"
#include "toolkit/view_test_kit.h"

namespace orvel {
namespace {

using testkit::ViewHarness;

// The prefix keeps a confirmed empty text, "confirmed:", distinct from no message at all.
PropertyCallback<std::string> confirmed() {
  return PropertyCallback<std::string>(PropertyCallback<std::string>::Closure(
      [](const Property<std::string>& p) { return std::make_unique<test::Clicked>("confirmed:" + p.value); }));
}

struct Fixture {
  ViewHarness kit{std::make_unique<test::View>([] { return std::vector<Node>{}; })};

  void open(FrameOutput output) {
    // The output is taken by value, so its operations can be moved into the harness's queue; they
    // take effect in the frame that follows.
    for (LayerOp& op : output.layer_ops) kit.pending_layer_ops().push_back(std::move(op));
    kit.frame();
  }
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    const MessageList list = kit.take_messages();
    for (const auto* c : ViewHarness::messages_of<test::Clicked>(list)) out.push_back(c->name);
    return out;
  }
  // The base view has no nodes, so a node with this id can only come from the modal.
  bool is_open() { return kit.find("textfield") != nullptr; }
  // Focuses the field (a tap) and moves the caret to its end.
  void focus_field() {
    testing::internal::CaptureStdout();
    kit.tap("textfield");
    testing::internal::GetCapturedStdout();
    // With the caret at the end, typed text is appended: "Layer" and " 2" give "Layer 2".
    kit.shortcut(static_cast<std::uint32_t>(Key::End));
    kit.frame();
  }
  // Valid only while the modal is open, since it reads the root of layer 1.
  StringInputView& view() { return ViewHarness::widget_of<StringInputView>(kit.root(1)); }
};

TEST(StringInputModal, ReturnConfirmsTheTextOfTheLastRebuild) {
  Fixture f;
  f.open(string_input_modal("Rename", "Layer", confirmed()));
  // Stops the test here if the modal did not open, because the next line indexes layer 1.
  ASSERT_EQ(f.kit.layers().size(), 2u);
  EXPECT_EQ(f.kit.layer(1).name, "string_input_modal");
  f.focus_field();
  f.kit.text(" 2");
  f.kit.frame();  // the field's edit reaches the view, which rebuilds its buttons
  EXPECT_EQ(f.view().property.value, "Layer 2");
  EXPECT_TRUE(f.kit.shortcut(static_cast<std::uint32_t>(Key::Enter)).handled);
  f.kit.frame();
  EXPECT_EQ(f.sent(), std::vector<std::string>{"confirmed:Layer 2"});
  EXPECT_FALSE(f.is_open());
}

TEST(StringInputModal, EscapeCancelsWithoutAMessage) {
  Fixture f;
  f.open(string_input_modal("Rename", "Layer", confirmed()));
  f.focus_field();
  // The edit is there to show that Escape discards changed text as well.
  f.kit.text("x");
  f.kit.shortcut(static_cast<std::uint32_t>(Key::Escape));
  f.kit.frame();
  EXPECT_TRUE(f.sent().empty());
  EXPECT_FALSE(f.is_open());
}

TEST(StringInputModal, ModifiedKeysGoToTheField) {
  Fixture f;
  f.open(string_input_modal("Rename", "abc", confirmed()));
  f.focus_field();
  f.kit.shortcut(static_cast<std::uint32_t>(Key::Enter), false, true);  // Shift+Return
  f.kit.shortcut(static_cast<std::uint32_t>(Key::Escape), false, false, true);  // Command+Escape
  f.kit.frame();
  EXPECT_TRUE(f.sent().empty());
  EXPECT_TRUE(f.is_open());
  // Neither matched a button; the field took them and still edits.
  f.kit.shortcut(static_cast<std::uint32_t>(Key::Backspace));
  f.kit.frame();
  // One Backspace turning "abc" into "ab" also shows that Shift+Return inserted nothing.
  EXPECT_EQ(f.view().property.value, "ab");
}

TEST(StringInputModal, AnEmptyTextConfirmsAtOnce) {
  Fixture f;
  f.open(string_input_modal("Name", "", confirmed()));
  // No edit came before the tap, so the buttons of the first build already carry the right text.
  // An empty value is accepted.
  f.kit.tap("confirm_button");
  EXPECT_EQ(f.sent(), std::vector<std::string>{"confirmed:"});
  EXPECT_FALSE(f.is_open());
}

TEST(StringInputModal, TwoModalsTakeOnlyTheirOwnEdits) {
  // Both outputs stay alive as locals because the view references below point into their layers.
  const FrameOutput a = string_input_modal("A", "a", confirmed());
  const FrameOutput b = string_input_modal("B", "b", confirmed());
  const auto& view_a = dynamic_cast<const StringInputView&>(*a.layer_ops[0].layer->root_widget);
  const auto& view_b = dynamic_cast<const StringInputView&>(*b.layer_ops[0].layer->root_widget);
  EXPECT_NE(view_a.property.id, view_b.property.id);
  // The view inside the output is const, so a copy receives the messages. It keeps the same
  // property id, which is what decides whether an edit is accepted: the message with the id of `b`
  // leaves "a" in place.
  StringInputView copy = view_a;
  Property<std::string> other = view_b.property;
  other.value = "changed";
  copy.handle_node_message(*make_property_message(other));
  EXPECT_EQ(copy.property.value, "a");
  Property<std::string> own = view_a.property;
  own.value = "mine";
  copy.handle_node_message(*make_property_message(own));
  EXPECT_EQ(copy.property.value, "mine");
}

TEST(StringInputModal, ButtonTextsAreShownAsTheyAre) {
  Fixture f;
  f.open(string_input_modal("Name", "", confirmed()));
  // Relies on the label being the button's first child; at() throws if the button has no children.
  auto label_under = [&](std::string_view button) {
    return *ViewHarness::widget_of<Label>(f.kit.find(button)->children.at(0)).text;
  };
  EXPECT_EQ(label_under("cancel_button"), "Cancel");
  EXPECT_EQ(label_under("confirm_button"), "Confirm");
  EXPECT_EQ(testkit::rect_px(f.kit.root(1).children.at(0)).width, 300.0f);
}

}  // namespace
}  // namespace orvel
