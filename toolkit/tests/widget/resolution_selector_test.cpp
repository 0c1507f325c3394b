/*
 * Opens the resolution selector as a popup layer and works it with clicks and messages, checking
 * which presets it offers, how it limits sizes and what it commits. SelectorKit supplies the
 * window, the edited property and helpers that find widgets by caption. Confirming sends one
 * message with the property's id and closes the popup. The last test skips the window and drives
 * the button that opens the selector with track events.
 */
#include "toolkit/resolution_selector.h"

#include <gtest/gtest.h>

#include "toolkit/choice_buttons.h"
#include "toolkit/drag_property.h"
#include "toolkit/keypad.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/view_test_kit.h"
#include "toolkit/widgets.h"
#include "widget_sink.h"

namespace orvel {
namespace {

using testkit::ViewHarness;

// A window with the selector popup open over `size`.
struct SelectorKit {
  // The root widget is empty, so layer 0 is just a base: the selector sits on layer 1 and a keypad
  // opened from it on layer 2.
  ViewHarness kit{std::make_unique<Empty>(), 800, 800};
  Property<WidthHeight> property;

  SelectorKit(WidthHeight size, std::uint32_t max_width, std::uint32_t max_height) {
    property.value = size;
    PropertyBinding<WidthHeight> binding;
    binding.on_commit = PropertyCallback<WidthHeight>(&make_property_message<WidthHeight>);
    FrameOutput open = open_resolution_selector(binding, property, max_width, max_height);
    // Opening only returns a layer operation; it has to be handed to the harness, and a frame run,
    // before the popup can be found.
    kit.pending_layer_ops().push_back(std::move(open.layer_ops.at(0)));
    kit.frame();
  }
  ResolutionSelector& selector() { return ViewHarness::widget_of<ResolutionSelector>(*kit.find_widget<ResolutionSelector>()); }
  // The match is on the whole caption, and the result is null when no label has it.
  Node* labelled(std::string_view text) {
    for (Node* n : kit.all_nodes())
      if (auto* label = dynamic_cast<Label*>(n->widget.get()); label && *label->text == text) return n;
    return nullptr;
  }
  // An empty result means either that no preset grid is present or that the grid has no choices.
  std::vector<std::string> presets() {
    std::vector<std::string> out;
    Node* grid = kit.find("preset");
    if (!grid) return out;
    for (const auto& option : ViewHarness::widget_of<ChoiceButtons<WidthHeight>>(*grid).choices)
      out.emplace_back(*option.label.text());
    return out;
  }
  void click(std::string_view text) {
    Node* n = labelled(text);
    // A failed ASSERT leaves only this helper, not the calling test, which goes on without the
    // click.
    ASSERT_NE(n, nullptr) << text;
    const testkit::RectPx r = testkit::rect_px(*n);
    kit.press(r.x + r.width / 2, r.y + r.height / 2);
    kit.release(r.x + r.width / 2, r.y + r.height / 2);
    kit.frame();
    // Half a second passes after each click, far more than the 60 ms between the two taps that
    // open the keypad below.
    kit.advance_ms(500);
  }
  void send(const Message& message) {
    // The message is cloned and wrapped with the selector's address, so it reaches that widget
    // directly. For a PropertyMessage the clone is tagged as a commit whatever tag the original
    // had.
    kit.queue()->try_write().value()->push_back(
        std::make_unique<NodeMessage>(message.clone_box(), kit.find_widget<ResolutionSelector>()->address));
    kit.frame();
  }
};

TEST(ResolutionSelector, OffersThePresetsWithinTheLimits) {
  SelectorKit at16k({1000, 1000}, 16384, 16384);
  EXPECT_EQ(at16k.kit.layer(1).name, "resolution_selector");
  EXPECT_EQ(at16k.presets(), (std::vector<std::string>{"256 x 256", "512 x 512", "1K Square", "2K Square",
                                                         "4K Square", "8K Square", "16K Square"}));
  // 1000 × 1000 is no preset: nothing is marked.
  EXPECT_EQ(ViewHarness::widget_of<ChoiceButtons<WidthHeight>>(*at16k.kit.find("preset")).selected_index(),
            std::nullopt);
  EXPECT_NE(at16k.labelled("Confirm (1000 x 1000)"), nullptr);

  // Both sides must fit: a width limit of 255 rules out even 256 x 256, although the height limit
  // would allow it.
  SelectorKit small({100, 100}, 255, 4096);
  EXPECT_TRUE(small.presets().empty());
  small.click("Custom");
  EXPECT_NE(small.kit.find("custom"), nullptr);
  EXPECT_EQ(small.kit.find("preset"), nullptr);
}

TEST(ResolutionSelector, APresetIsHeldWithinOneAndTheLimits) {
  SelectorKit s({1000, 1000}, 4096, 2048);
  // Each side is limited on its own, without keeping the proportions: 4096 x 4096 under a 4096 x
  // 2048 limit becomes 4096 x 2048, and zero is raised to 1.
  for (const auto& [w, h, expected] : {std::tuple{0u, 0u, WidthHeight{1, 1}},
                                       std::tuple{4096u, 4096u, WidthHeight{4096, 2048}},
                                       std::tuple{512u, 512u, WidthHeight{512, 512}}}) {
    s.send(ResolutionPreset(w, h));
    EXPECT_EQ((WidthHeight{s.selector().width.value, s.selector().height.value}), expected) << w;
  }
  s.click("1K Square");
  EXPECT_EQ(s.selector().width.value, 1024u);
  // The index counts from zero, so 2 is the third choice, after 256 x 256 and 512 x 512.
  EXPECT_EQ(ViewHarness::widget_of<ChoiceButtons<WidthHeight>>(*s.kit.find("preset")).selected_index(), 2u);
}

TEST(ResolutionSelector, ACustomSizeAboveTheLimitIsShownButConfirmUsesTheLimit) {
  SelectorKit s({1000, 1000}, 16384, 16384);
  s.click("Custom");
  s.send(PropertyMessage(std::any(std::uint32_t{20000}), s.selector().width.id));
  Node* field = s.kit.find_widget<IntDragProperty<std::uint32_t>>();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(ViewHarness::widget_of<IntDragProperty<std::uint32_t>>(*field).property.value, 20000u);
  // Finding the button by this caption also checks that it names the limited width while the field
  // still shows 20000.
  s.click("Confirm (16384 x 1000)");
  const MessageList sent = s.kit.take_messages();
  const auto commits = ViewHarness::messages_of<PropertyMessage>(sent);
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(*commits[0]->value_as<WidthHeight>(), (WidthHeight{16384, 1000}));
  EXPECT_EQ(commits[0]->id, s.property.id);
  s.kit.frame();
  EXPECT_EQ(s.kit.layers().size(), 1u);
}

TEST(ResolutionSelector, ZeroTypedOnTheWidthKeypadCommitsOne) {
  SelectorKit s({1000, 1000}, 16384, 16384);
  s.click("Custom");
  Node* field = s.kit.find_widget<IntDragProperty<std::uint32_t>>();
  const testkit::RectPx r = testkit::rect_px(*field);
  // Two quick taps on the field open the keypad.
  for (int i = 0; i < 2; ++i) {
    s.kit.press(r.x + 5, r.y + r.height / 2);
    s.kit.release(r.x + 5, r.y + r.height / 2);
    s.kit.advance_ms(60);
  }
  s.kit.frame();
  ASSERT_EQ(s.kit.layers().size(), 3u);
  EXPECT_EQ(s.kit.layer(2).name, "keypad");
  s.click("0");
  // This reaches the keypad's button, since the selector's own caption also contains the size and
  // so does not match exactly.
  s.click("Confirm");
  EXPECT_EQ(s.kit.layers().size(), 2u);
  EXPECT_EQ(s.selector().width.value, 1u);
}

TEST(ResolutionValueButton, PaintsTheSizeAndATapOpensOneSelectorWithItsLimits) {
  const Theme theme(dark_theme_record());
  ResolutionValueButton button;
  button.property.value = {4096, 4096};
  button.max_width = 65536;
  button.max_height = 65536;
  Painter p = test::painter_for(theme, {0, 0, 200 * 256, 24 * 256});
  button.paint(p, 0);
  EXPECT_EQ(test::count_of_type(p.frame.shapes, shape_type::kGlyph), 9u);  // "4096 x 4096" less its spaces

  test::WidgetSink sink;
  TrackEvent twice;
  twice.kind = TrackEventKind::DoubleTapClick;
  // A double tap is left unhandled and opens nothing, so it cannot stack a second selector on the
  // first.
  EXPECT_EQ(button.handle_track_event(sink.node(), twice), 0);
  EXPECT_TRUE(sink.layer_ops.empty());
  TrackEvent once;
  once.kind = TrackEventKind::TapClick;
  EXPECT_EQ(button.handle_track_event(sink.node(), once), 1);
  ASSERT_EQ(sink.layer_ops.size(), 1u);
  EXPECT_EQ(sink.layer_ops[0].layer->name, "resolution_selector");
  auto& selector = dynamic_cast<ResolutionSelector&>(*sink.layer_ops[0].layer->root_widget);
  EXPECT_EQ(selector.max_width, 65536u);
  EXPECT_EQ(selector.max_height, 65536u);
  EXPECT_EQ(selector.width.value, 4096u);
  EXPECT_FALSE(selector.tab.value);
  // Opening the selector leaves the button's own value as it was.
  EXPECT_EQ(button.property.value, (WidthHeight{4096, 4096}));
}

}  // namespace
}  // namespace orvel
