/*
 * Builds a popup menu and its trigger, partly in a harness that lays out frames and replays taps,
 * partly by calling the widgets directly. Opening travels as data: the trigger holds a prepared
 * output whose layer operation carries the popup's root widget, and each entry that can be picked
 * holds its own output followed by a close. The tests share one list with a message, a separator
 * and an action, so both kinds of pick and the plain line between them are covered.
 */
#include "toolkit/contextual_menu.h"

#include <gtest/gtest.h>

#include "../test_widgets.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/label.h"
#include "toolkit/view_test_kit.h"

namespace orvel {
namespace {

using test::Clicked;
using testkit::ViewHarness;

std::vector<MenuEntry> entries() {
  std::vector<MenuEntry> out;
  out.push_back(MenuEntry::message("Rename", std::make_unique<Clicked>("rename")));
  out.push_back(MenuEntry::separator());
  out.push_back(MenuEntry::action(
      "Details", FrameOutput::open_layer(Layer("details", std::make_unique<test::View>([] { return std::vector<Node>{}; })))));
  return out;
}

ViewHarness menu_harness(std::vector<MenuEntry> list) {
  // The builder captures a shared pointer, so each rebuild reads the same list without consuming
  // it, and the list outlives this function's parameter.
  auto shared = std::make_shared<std::vector<MenuEntry>>(std::move(list));
  return ViewHarness(std::make_unique<test::View>([shared] {
                       std::vector<Node> v;
                       v.push_back(contextual_menu(*shared).with_id("menu"));
                       return v;
                     }),
                     400, 300);
}

TEST(ContextualMenu, TheTriggerIsA24PxButtonOpeningThePopup) {
  ViewHarness kit = menu_harness(entries());
  // At every spacing setting of the application: its padding is 2 + 4 × s px, so the
  // padded icon alone would be taller than 24 px at Default and Spacious.
  for (std::uint8_t spacing = 0; spacing <= 2; ++spacing) {
    // The record is written first, then its unit is copied to the harness, and the rebuild comes
    // last so that the layout sees both.
    write_theme_units(kit.theme_record, spacing);
    kit.spacing_unit = kit.theme_record.spacing_unit;
    kit.rebuild();
    EXPECT_EQ(testkit::rect_px(*kit.find("menu")), (testkit::RectPx{0, 0, 24, 24})) << int{spacing};
  }
  const FrameOutput* open = kit.prepared_output_of("menu");
  ASSERT_NE(open, nullptr);
  ASSERT_EQ(open->layer_ops.size(), 1u);
  const Layer& layer = *open->layer_ops[0].layer;
  EXPECT_EQ(layer.name, "contextual");
  EXPECT_EQ(layer.animate_rebuilds, 1);
  EXPECT_EQ(dynamic_cast<const ContextualMenuView&>(*layer.root_widget).entries.size(), 3u);
}

TEST(ContextualMenu, APickSendsOneCopyHoweverOftenTheMenuWasOpened) {
  ViewHarness kit = menu_harness(entries());
  for (int i = 0; i < 3; ++i) {
    kit.tap("menu");
    kit.advance_ms(1000);
    kit.frame();
  }
  std::size_t open_menus = 0;
  // The lifecycle is tested along with the name, so a contextual layer in another state than 1 is
  // not counted as open.
  for (Layer& l : kit.layers()) open_menus += l.name == "contextual" && l.lifecycle == 1;
  ASSERT_EQ(open_menus, 1u);
  // Drops what the three taps queued; the list taken after the pick then holds only what the pick
  // sent.
  kit.take_messages();
  const Node* rename = nullptr;
  for (Node* n : kit.all_nodes())
    if (auto* label = dynamic_cast<Label*>(n->widget.get()); label && *label->text == "Rename") rename = n;
  ASSERT_NE(rename, nullptr);
  const testkit::RectPx r = testkit::rect_px(*rename);
  // The press lands on the label, 2 px inside its corner, and still has to reach the button around
  // it.
  kit.press(r.x + 2, r.y + 2);
  kit.release(r.x + 2, r.y + 2);
  const MessageList sent = kit.take_messages();
  const auto picked = ViewHarness::messages_of<Clicked>(sent);
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0]->name, "rename");
}

TEST(ContextualMenu, EntriesEmitWhatTheyCarryThenCloseTheMenu) {
  ContextualMenuView view(entries());
  std::vector<Node> built = *view.build_children(nullptr, {});
  ASSERT_EQ(built.size(), 1u);
  Node& panel = built[0];
  EXPECT_EQ(dynamic_cast<PaddedBox&>(*panel.widget).style, BoxStyleRef::panel_box());
  // The tree is panel, then column, then one child for each entry, the separator included.
  Node& column = panel.children.at(0);
  ASSERT_EQ(column.children.size(), 3u);
  const FrameOutput& rename = dynamic_cast<Button&>(*column.children[0].widget).prepared_output();
  ASSERT_EQ(rename.messages.size(), 1u);
  ASSERT_EQ(rename.layer_ops.size(), 1u);
  EXPECT_EQ(rename.layer_ops[0].kind, LayerOp::kClose);
  EXPECT_NE(dynamic_cast<Separator*>(column.children[1].widget.get()), nullptr);
  const FrameOutput& details = dynamic_cast<Button&>(*column.children[2].widget).prepared_output();
  ASSERT_EQ(details.layer_ops.size(), 2u);
  EXPECT_EQ(details.layer_ops[0].kind, LayerOp::kOpen);  // the entry's own layer first
  EXPECT_EQ(details.layer_ops[0].layer->name, "details");
  EXPECT_EQ(details.layer_ops[1].kind, LayerOp::kClose);

  ContextualMenuView empty({});
  // An empty list still gives a panel and a column: `at(0)` would throw if either were absent.
  EXPECT_TRUE(empty.build_children(nullptr, {})->at(0).children.at(0).children.empty());
}

TEST(ContextualMenu, TheOpenMenuKeepsItsOwnCopyOfTheEntries) {
  std::vector<MenuEntry> list = entries();
  const Node trigger = contextual_menu(list);
  // Clearing the source after the trigger exists shows that the popup does not refer back to the
  // caller's list.
  list.clear();
  const auto& button = dynamic_cast<const Button&>(*trigger.widget);
  const FrameOutput opened = button.prepared_output().clone();
  EXPECT_EQ(dynamic_cast<const ContextualMenuView&>(*opened.layer_ops.at(0).layer->root_widget).entries.size(), 3u);
}

}  // namespace
}  // namespace orvel
