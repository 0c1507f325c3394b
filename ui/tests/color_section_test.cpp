/*
 * Tests the inspector's colour section, the chart menu, and the popover that offers the same
 * section while the inspector is closed. Most tests build an EditorState, add domains, note the
 * ids they need, and then move the state into a SectionKit, whose harness turns it into a node
 * tree. The checks find nodes by id or by widget type, or send pointer input and read the messages
 * that come out. A test that alters a setting rebuilds the tree and looks its nodes up again.
 */
#include "ui/color_section.h"

#include <gtest/gtest.h>

#include "core/model/picked_color.h"
#include "core/state/app_message.h"
#include "toolkit/button.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/drag_property.h"
#include "toolkit/toggle.h"
#include "toolkit/view_test_kit.h"
#include "ui/color_widgets.h"
#include "ui/domain_color_swatch.h"
#include "ui/root_view.h"
#include "ui/inspector_host.h"
#include "ui/ui_text.h"
#include "support/editor_state_builder.h"

namespace orvel {
namespace {

using model::CanvasFormat;
using model::PickedColor;
using testkit::ViewHarness;
using uitest::EditorApp;
using uitest::EditorStateBuilder;
using uitest::find_node;
using uitest::widgets_in;

// Appends one custom domain, so the first call is reachable as custom[0]. The colour is
// premultiplied: {0.4, 0.2, 0.1, 0.5} stands for a straight 0.8, 0.4, 0.2 at half alpha. Only the
// value of the primary colour is replaced; its id stays as created, which is what primary_id
// reads.
void add_domain(EditorState& state, std::string name, CanvasFormat format, model::Color primary, bool editable = true) {
  model::Domain& d = state.model.domains.custom.emplace_back();
  d.name = name;
  d.format = format;
  d.edit_enabled = editable;
  d.paint_color.borrow_mut()->primary.value = model::build_picked_color_from_rgba(primary);
}

// Has to be read before the state is moved into a kit. The tests compare it with the property id a
// widget carries, to prove that the widget edits this very colour.
UniqueId primary_id(const model::Domain& d) { return d.paint_color.borrow()->primary.id; }

// Owns the application and the harness that points at it. The constructor body sets that pointer
// and only then builds the tree, because the builder needs the application's state. The order of
// the members matters too: kit is declared last and so destroyed first, while app is still alive.
// A copied or moved kit would still point at the old app.
struct SectionKit {
  explicit SectionKit(EditorState state) : app(std::move(state)) {
    kit.app = &app;
    kit.rebuild();
  }
  Node& root() { return kit.root(); }
  EditorApp app;
  ViewHarness kit{std::make_unique<uitest::StateView>(&build_color_inspector_section), 600, 800};
};

TEST(ColorSection, WithoutAnEditableDomainShowsOnlyTheMessage) {
  EditorState state = EditorStateBuilder().build();
  add_domain(state, "Base", CanvasFormat::ByteColor, {1, 0, 0, 1}, false);
  const Node section = build_color_inspector_section(state);
  // The message node takes its id from its own text, so a new wording changes the id as well. The
  // literal compared below pins the English wording separately.
  EXPECT_EQ(section.id, node_id(ui_text("inspector.tool.color.chart.no_editable_domains")));
  EXPECT_EQ(section.fill[0], 1);
  EXPECT_EQ(ui_text("inspector.tool.color.chart.no_editable_domains"), "No Editable Domains");
}

TEST(ColorSection, OneColourDomainGetsTheFullPickerOnItsPrimaryColour) {
  EditorState state = EditorStateBuilder().build();
  add_domain(state, "Base", CanvasFormat::FloatColor, {0.5f, 0.25f, 0, 1});
  // Taken now because the next line moves the state away.
  const UniqueId id = primary_id(state.model.domains.custom[0]);
  SectionKit section(std::move(state));
  Node& root = section.root();
  Node* chart = find_node(root, "main_color_picker");
  ASSERT_NE(chart, nullptr);
  const auto& control = dynamic_cast<ColorChartControl<PickedColor>&>(*chart->widget);
  EXPECT_EQ(control.property.id, id);
  // No view setting was touched, so this is the default layout, and the container id further down
  // ends in the same layout name.
  EXPECT_EQ(control.layout, ColorChartLayout::HRingSVSquare);
  EXPECT_EQ(testkit::rect_px(*chart).width, 200.0f);
  ASSERT_NE(find_node(root, "main_color_chart_containerHRingSVSquare"), nullptr);
  Node* sliders = find_node(root, "rgb_slider");
  ASSERT_NE(sliders, nullptr);
  std::vector<ColorChannel> channels;
  for (auto* s : widgets_in<ColorChannelSlider<PickedColor>>(*sliders)) {
    channels.push_back(s->channel);
    EXPECT_EQ(s->property.id, id);
  }
  // Order counts here, since the vector is filled in tree order: red, green and blue from the
  // default slider mode, then alpha.
  EXPECT_EQ(channels, (std::vector{ColorChannel::Red, ColorChannel::Green, ColorChannel::Blue, ColorChannel::Alpha}));
  EXPECT_EQ(find_node(root, "hex_color_input"), nullptr);
  // A single colour domain is edited in place, so there is no swatch that would open a modal.
  EXPECT_TRUE(widgets_in<ColorSwatch<PickedColor>>(root).empty());
}

TEST(ColorSection, ViewSettingsChangeTheChartRowSlidersAndHexField) {
  EditorState state = EditorStateBuilder().build();
  add_domain(state, "Base", CanvasFormat::ByteColor, {0.5f, 0.25f, 0, 1});
  SectionKit section(std::move(state));
  // The settings are raw bytes: chart kind 4 is LBarHSDisc and sliders kind 2 means no sliders.
  // The kit has already built a tree with the defaults, hence the second rebuild.
  section.app.editor.color_chart_kind = 4;
  section.app.editor.color_sliders_kind = 2;
  section.app.editor.show_hex_color = true;
  section.kit.rebuild();
  Node& root = section.root();
  Node* row = find_node(root, "main_color_chart_containerLBarHSDisc");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(find_node(root, "main_color_chart_containerHRingSVSquare"), nullptr);
  ASSERT_NE(find_node(*row, "main_color_picker"), nullptr);
  EXPECT_EQ(dynamic_cast<ColorChartControl<PickedColor>&>(*find_node(root, "main_color_picker")->widget).layout,
            ColorChartLayout::LBarHSDisc);
  EXPECT_EQ(find_node(root, "rgb_slider"), nullptr);
  EXPECT_EQ(find_node(root, "hsv_slider"), nullptr);
  // The hex field follows the chart row directly and reports only on commit.
  Node* picker = &root.children.at(0);
  // Exactly two children: the chart row and the hex field. With the sliders switched off nothing
  // else may stand in the picker.
  ASSERT_EQ(picker->children.size(), 2u);
  EXPECT_EQ(picker->children[1].id, node_id("hex_color_input"));
  const auto& hex = dynamic_cast<HexColorInput<PickedColor>&>(*picker->children[1].widget);
  // With no begin or change handler, typing stays silent and one message goes out at the end of
  // the edit.
  EXPECT_FALSE(hex.binding.on_begin);
  EXPECT_FALSE(hex.binding.on_change);
  EXPECT_TRUE(hex.binding.on_commit);

  section.app.editor.color_sliders_kind = 1;
  section.app.editor.color_chart_kind = 99;  // unknown bytes read as the defaults
  // The rebuild replaces the tree, so the checks below ask for the root again and leave the
  // earlier row and picker pointers alone.
  section.kit.rebuild();
  EXPECT_NE(find_node(section.root(), "hsv_slider"), nullptr);
  EXPECT_NE(find_node(section.root(), "main_color_chart_containerHRingSVSquare"), nullptr);
}

TEST(ColorSection, ThePreviewButtonSwapsAllDomainColours) {
  EditorState state = EditorStateBuilder().build();
  add_domain(state, "Base", CanvasFormat::ByteColor, {0.5f, 0.25f, 0, 1});
  SectionKit section(std::move(state));
  const auto previews = widgets_in<DomainColorSwatch>(section.root());
  ASSERT_EQ(previews.size(), 1u);
  EXPECT_EQ(previews[0]->size, 40);
  ASSERT_EQ(previews[0]->on_click.messages.size(), 1u);
  // Compares whole message values, so the alternative held by AppMessage has to match as well as
  // its contents.
  const bool swaps = *message_as<AppMessage>(*previews[0]->on_click.messages[0]) ==
                     AppMessage(AppMessage::SwapAllDomainPaintColors{});
  EXPECT_TRUE(swaps);
}

// Two editable domains are enough to replace the full picker with one swatch per row. The mask
// comes before the custom domains, and the domain that can't be edited gets no row.
TEST(ColorSection, SeveralDomainsGiveRowsMaskFirst) {
  EditorState state = EditorStateBuilder().build();
  add_domain(state, "Base", CanvasFormat::ByteColor, {0.4f, 0.2f, 0.1f, 0.5f});
  add_domain(state, "Hidden", CanvasFormat::ByteColor, {1, 1, 1, 1}, false);
  state.model.domains.mask.edit_enabled = true;
  state.model.domains.mask.format = CanvasFormat::ByteColor;
  state.model.domains.mask.name = "Mask";
  const UniqueId mask_id = primary_id(state.model.domains.mask), base_id = primary_id(state.model.domains.custom[0]);
  // Copied before the move so that the swatch's stored colour can be compared with the exact
  // original, half alpha included.
  const PickedColor stored = state.model.domains.custom[0].paint_color.borrow()->primary.value;
  SectionKit section(std::move(state));
  Node& root = section.root();
  EXPECT_EQ(find_node(root, "main_color_picker"), nullptr);
  const auto swatches = widgets_in<ColorSwatch<PickedColor>>(root);
  ASSERT_EQ(swatches.size(), 2u);
  EXPECT_EQ(swatches[0]->property.id, mask_id);
  EXPECT_EQ(swatches[1]->property.id, base_id);
  // Shown opaque and straight; the stored colour is what the modal restores.
  const model::Color shown = swatches[1]->property.value.rgba;
  // Dividing by alpha gives the straight colour: 0.4 / 0.5 = 0.8, 0.2 / 0.5 = 0.4 and 0.1 / 0.5 =
  // 0.2. Alpha itself is shown as 1.
  EXPECT_NEAR(shown.r, 0.8f, 1e-6f);
  EXPECT_NEAR(shown.g, 0.4f, 1e-6f);
  EXPECT_NEAR(shown.b, 0.2f, 1e-6f);
  EXPECT_EQ(shown.a, 1.0f);
  ASSERT_TRUE(swatches[1]->stored);
  EXPECT_EQ(*swatches[1]->stored, stored);
}

// A ByteChannel domain holds a single number, so its row is a slider in place of a colour picker,
// even when it is the only domain.
TEST(ColorSection, AChannelDomainRowSendsOneGreyOnRelease) {
  EditorState state = EditorStateBuilder().build();
  add_domain(state, "Rough", CanvasFormat::ByteChannel, {0.7f, 0.7f, 0.7f, 1});
  const UniqueId id = primary_id(state.model.domains.custom[0]);
  SectionKit section(std::move(state));
  EXPECT_EQ(find_node(section.root(), "main_color_picker"), nullptr);
  Node* slider = section.kit.find_widget<PropertySlider>();
  ASSERT_NE(slider, nullptr);
  EXPECT_NEAR(ViewHarness::widget_of<PropertySlider>(*slider).property.value, 0.7f, 1e-6f);
  const testkit::RectPx r = testkit::rect_px(*slider);
  ViewHarness& kit = section.kit;
  // Presses at the middle and drags left to 30% of the width. The drags must stay silent; only the
  // release may report, and it reports the last position, 0.3.
  kit.press(r.x + r.width * 0.5f, r.y + r.height / 2);
  kit.drag(r.x + r.width * 0.4f, r.y + r.height / 2);
  kit.drag(r.x + r.width * 0.3f, r.y + r.height / 2);
  EXPECT_TRUE(ViewHarness::messages_of<PropertyMessage>(kit.take_messages()).empty());
  kit.release(r.x + r.width * 0.3f, r.y + r.height / 2);
  // Kept in a local so that the messages stay alive while the entries of sent are read.
  const MessageList received = kit.take_messages();
  const auto sent = ViewHarness::messages_of<PropertyMessage>(received);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->id, id);
  const PickedColor& grey = *sent[0]->value_as<PickedColor>();
  EXPECT_NEAR(grey.rgba.r, 0.3f, 1e-3f);
  // The three channels must be exactly equal, not merely close. Hue and saturation are then 0, and
  // with alpha 1 the HSV value is the channel itself.
  EXPECT_EQ(grey.rgba.r, grey.rgba.g);
  EXPECT_EQ(grey.rgba.r, grey.rgba.b);
  EXPECT_EQ(grey.rgba.a, 1.0f);
  EXPECT_EQ(grey.hsv[0], 0.0f);
  EXPECT_EQ(grey.hsv[1], 0.0f);
  EXPECT_EQ(grey.hsv[2], grey.rgba.r);
}

TEST(ColorChartMenu, MarksTheCurrentChoicesAndEmitsTheSettingMessages) {
  EditorState state = EditorStateBuilder().build();
  int other = 0;
  // The builder receives a type-erased reference, and anything other than an EditorState yields no
  // nodes.
  EXPECT_FALSE(build_color_chart_menu(AnyRef::of(&other)));
  auto nodes = build_color_chart_menu(AnyRef::of(&state));
  ASSERT_TRUE(nodes);
  ASSERT_EQ(nodes->size(), 1u);
  Node& menu = (*nodes)[0];
  EXPECT_EQ(menu.id, node_id("color_chart_contextual"));
  const auto choices = widgets_in<ChoiceButtons<std::uint8_t>>(menu);
  ASSERT_EQ(choices.size(), 2u);
  // Goes from the selected index to the label. The index is dereferenced unchecked, so the menu
  // must have a current choice.
  const auto selected_text = [](const ChoiceButtons<std::uint8_t>& c) {
    return std::string(*c.choices.at(*c.selected_index()).label.text());
  };
  EXPECT_EQ(selected_text(*choices[0]), "HSV Ring");
  EXPECT_EQ(selected_text(*choices[1]), "RGB Sliders");
  // Position and value differ in this group: the first button carries the value 2.
  EXPECT_EQ(choices[1]->choices[0].value, 2);  // "No Sliders" first

  const FrameOutput chart = choices[0]->binding.pick_output(0);
  ASSERT_EQ(chart.messages.size(), 1u);
  EXPECT_EQ(*message_as<AppMessage>(*chart.messages[0]), AppMessage(AppMessage::SetColorChartKind{0}));
  // The argument is the choice's value, not its position: 2 selects the button listed first and
  // arrives unchanged in the message.
  const FrameOutput sliders = choices[1]->binding.pick_output(2);
  EXPECT_EQ(*message_as<AppMessage>(*sliders.messages[0]), AppMessage(AppMessage::SetColorSlidersKind{2}));

  const auto switches = widgets_in<Switch>(menu);
  ASSERT_EQ(switches.size(), 1u);
  EXPECT_FALSE(switches[0]->property.value);
  // Works on a copy, because on_commit receives the property as it would be after the click. The
  // switch in the menu keeps its old value.
  Property<bool> flipped = switches[0]->property;
  flipped.value = true;
  const auto hex = (*switches[0]->binding.on_commit)(flipped);
  EXPECT_EQ(*message_as<AppMessage>(*hex), AppMessage(AppMessage::SetHexColorVisible{true}));
  EXPECT_EQ(switches[0]->property.id_text(), "bool");

  // The general boolean commit, in contrast to the switch's own handler above, sends a
  // PropertyMessage that carries the property's id and the new value.
  const auto commit = commit_bool_property(flipped);
  const auto* change = message_as<PropertyMessage>(*commit);
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->id, flipped.id);
  EXPECT_EQ(change->tag, property_tag::kCommit);
  ASSERT_NE(change->value_as<bool>(), nullptr);
  EXPECT_TRUE(*change->value_as<bool>());
}

// The swatch of the closed inspector's strip, in the main window.
TEST(ColorPopoverSwatch, OpensTheColourSectionInAPopover) {
  EditorState state = EditorStateBuilder().build();
  add_domain(state, "Base", CanvasFormat::ByteColor, {0.5f, 0.25f, 0, 1});
  // Closing the inspector is what brings up the strip with the swatch. The picker must be absent
  // before the click, or finding it afterwards would prove nothing.
  state.open_inspector = EditorState::kNoInspector;
  EditorApp app(std::move(state));
  ViewHarness kit(std::make_unique<RootView>(), 1280, 800);
  kit.app = &app;
  kit.rebuild();
  Node* swatch = kit.find_widget<DomainColorSwatch>();
  ASSERT_NE(swatch, nullptr);
  ASSERT_EQ(kit.find("main_color_picker"), nullptr);
  const testkit::RectPx r = testkit::rect_px(swatch->children.at(0));  // its button
  EXPECT_EQ(r.width, 60.0f);
  kit.press(r.x + 5, r.y + 5);
  kit.release(r.x + 5, r.y + 5);
  // The popover is looked up only after another frame has run.
  kit.frame();
  EXPECT_NE(kit.find("main_color_picker"), nullptr);
}

}  // namespace
}  // namespace orvel
