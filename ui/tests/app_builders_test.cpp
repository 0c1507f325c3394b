/*
 * Tests the small node builders shared by the interface: warning items, label rows, text buttons
 * and two theme styles. Plain values are checked directly, while the tests that need layout or
 * input put the node in a ViewHarness, press it there and read back the messages it sent. The Tag
 * message carries a number, so a test can tell which action produced a message.
 */
#include "ui/app_builders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/button.h"
#include "toolkit/label.h"
#include "toolkit/view_test_kit.h"
#include "node_view.h"

namespace orvel {
namespace {

using testkit::ViewHarness;

struct Tag : MessageOf<Tag> {
  int value = 0;
  explicit Tag(int v) : value(v) {}
};
FrameOutput tag(int value) { return FrameOutput::message(std::make_unique<Tag>(value)); }

// Texts come out in preorder, parents before children and siblings in order, so a comparison also
// checks the order of the labels.
std::vector<std::string> label_texts(Node& node) {
  std::vector<Node*> nodes;
  collect_preorder(node, nodes);
  std::vector<std::string> out;
  for (Node* n : nodes)
    if (auto* label = dynamic_cast<Label*>(n->widget.get())) out.push_back(*label->text);
  return out;
}

TEST(WarningItem, ASecondActionReplacesTheFirst) {
  // The two actions differ in both label and tag, so a mix of the old label with the new output
  // would be noticed.
  WarningItem item = WarningItem::make("Title", "Info").with_action(tag(1), "First").with_action(tag(2), "Second");
  ASSERT_EQ(item.actions.size(), 1u);
  EXPECT_EQ(*item.actions[0].label, "Second");
  EXPECT_EQ(message_as<Tag>(*item.actions[0].output.messages.at(0))->value, 2);
}

TEST(WarningItem, NodeShowsTitleInfoAndActionsAndTheirButtonsEmit) {
  ViewHarness kit(uitest::node_view([] {
                    Theme theme(dark_theme_record());
                    return warning_item_node(theme, WarningItem::make("No mesh", "Import one").with_action(tag(7), "Import"),
                                             true);
                  }),
                  600, 400);
  // The item is found by its title, which serves as its id.
  Node* item = kit.find("No mesh");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(label_texts(*item), (std::vector<std::string>{"No mesh", "Import one", "Import"}));
  ASSERT_EQ(item->paint_hooks.size(), 1u);
  Node* button = nullptr;
  // The loop keeps the last button it meets; the item has a single action, so that is the Import
  // button.
  for (Node* n : kit.all_nodes())
    if (dynamic_cast<Button*>(n->widget.get())) button = n;
  ASSERT_NE(button, nullptr);
  const testkit::RectPx r = testkit::rect_px(*button);
  // Pressing and releasing at the centre of the laid-out rectangle goes through real hit testing,
  // unlike reading the button's output.
  kit.press(r.x + r.width / 2, r.y + r.height / 2);
  kit.release(r.x + r.width / 2, r.y + r.height / 2);
  const MessageList received = kit.take_messages();
  auto tags = ViewHarness::messages_of<Tag>(received);
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0]->value, 7);

  Theme theme(dark_theme_record());
  // Without actions only the two texts remain, with no leftover label for a button.
  Node plain = warning_item_node(theme, WarningItem::make("Plain", "Only text"), false);
  EXPECT_EQ(label_texts(plain), (std::vector<std::string>{"Plain", "Only text"}));
}

TEST(LabelRow, SameTextSameIdentity) {
  EXPECT_EQ(label_row_node("Opacity").id, label_row_node("Opacity").id);
  EXPECT_NE(label_row_node("Opacity").id, label_row_node("Blend").id);
  // Pins the identity to the hash of the text itself, so other code can compute it from the label.
  EXPECT_EQ(label_row_node("Opacity").id, node_id("Opacity"));
}

TEST(TextButton2, IsAtLeast120PixelsWideAndSendsItsMessageOnce) {
  ViewHarness kit(uitest::node_view([] {
                    Node row = Node::container(0);
                    row.push_child(text_button_with_handler("OK", ToolkitMessage::ConfirmSave{}).with_id("ok"));
                    return row;
                  }),
                  600, 400);
  Node* ok = kit.find("ok");
  ASSERT_NE(ok, nullptr);
  const testkit::RectPx r = testkit::rect_px(*ok);
  EXPECT_GE(r.width, 120.0f);
  // Nothing may be sent on press: with an output there as well, one tap could send the message
  // twice.
  EXPECT_FALSE(ViewHarness::widget_of<Button>(*ok).press_output.has_value());
  kit.tap("ok");
  const MessageList received = kit.take_messages();
  auto sent = ViewHarness::messages_of<ToolkitMessage>(received);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->kind(), 5u);
}

TEST(ThemeStyles, SubtleFillFillsAndAccentOutlineStrokes) {
  Theme theme(dark_theme_record());
  ASSERT_TRUE(theme_subtle_fill(theme).has_value());
  EXPECT_NE(theme_subtle_fill(theme)->fill, 0u);
  ASSERT_TRUE(theme_accent_outline(theme).has_value());
  EXPECT_EQ(theme_accent_outline(theme)->stroke, theme.record().accent);
  // A fill of 0 means the outline leaves the inside of its box unpainted.
  EXPECT_EQ(theme_accent_outline(theme)->fill, 0u);
}

}  // namespace
}  // namespace orvel
