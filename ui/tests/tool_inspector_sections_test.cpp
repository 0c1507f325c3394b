/*
 * Builds the tool inspector's sections from settings structs or a prepared editor state and checks
 * what comes out. Some tests read the finished node tree directly: its widgets, the setting each
 * one edits (matched by property id), defaults, bounds and labels. Others hand a build function to
 * a StateHarness, send it presses or taps, and compare the messages that are taken out afterwards.
 * A message reports a wish to change something and leaves the settings object held by the test as
 * it was, so a test that needs the changed look stores the value itself and rebuilds. Widgets are
 * also tested without input, by calling their bindings for the output a pick or drag would
 * produce.
 */
#include "ui/tool_inspector_sections.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "application/translation.h"
#include "core/state/app_message.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/tool/tool_options.h"
#include "editor_fixture.h"
#include "inspector_rows.h"
#include "support/editor_state_builder.h"
#include "support/node_queries.h"
#include "support/state_harness.h"
#include "toolkit/button.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/containers.h"
#include "toolkit/curve_editor.h"
#include "toolkit/drag_property.h"
#include "toolkit/enum_selector.h"
#include "toolkit/keypad.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/texture_view.h"
#include "toolkit/toggle.h"
#include "toolkit/view_test_kit.h"
#include "toolkit/widgets.h"
#include "ui/app_builders.h"
#include "ui/scene_inspector.h"
#include "ui/ui_text.h"

namespace orvel {
namespace {

using testkit::ViewHarness;
using uitest::EditorApp;
using uitest::EditorStateBuilder;
using uitest::find_node;
using uitest::label_texts;
using uitest::row_labels;
using uitest::sent_by;
using uitest::StateHarness;
using uitest::StateView;
using uitest::widgets_in;

// The result holds raw pointers rather than messages, so callers keep the MessageList in a named
// local for as long as they read it. Passing the temporary from take_messages straight in would
// leave nothing to own what the pointers refer to.
std::vector<const AppMessage*> app_messages(const MessageList& list) { return ViewHarness::messages_of<AppMessage>(list); }

// Tab values and positions on the bar differ: the values run 0, 1, 3, 2 from left to right. A
// change that treats the position as the stored number would swap Paint and Influence, and this
// test would catch it.
TEST(ToolTabs, ShowsPaintBeforeInfluenceMarksTheStoredTabAndSendsEveryPick) {
  Node tabs = build_tool_tabs(3);
  // Casting to a reference throws std::bad_cast when the widget has another type, so the test
  // stops here instead of reading a wrong object. The reference points into the tree, which must
  // stay alive as long as group is used.
  auto& group = dynamic_cast<ChoiceButtons<ToolInspectorTab>&>(*tabs.widget);
  std::vector<std::string> labels;
  std::vector<std::uint8_t> values;
  for (const auto& option : group.choices) {
    labels.emplace_back(*option.label.text());
    values.push_back(static_cast<std::uint8_t>(option.value));
  }
  EXPECT_EQ(labels, (std::vector<std::string>{ui_text("inspector.tool.tab.presets"), ui_text("inspector.tool.tab.settings"),
                                              ui_text("inspector.tool.tab.paint"), ui_text("inspector.tool.tab.influence")}));
  EXPECT_EQ(values, (std::vector<std::uint8_t>{0, 1, 3, 2}));

  // Maps the stored number to the marked position. Stored 2 is Influence, drawn last at position
  // 3, and stored 3 is Paint at position 2. Numbers that belong to no tab, such as 4 and 255, mark
  // nothing rather than falling back to the first tab.
  const struct {
    std::uint8_t stored;
    std::optional<std::size_t> marked;
  } marks[] = {{0, 0}, {1, 1}, {2, 3}, {3, 2}, {4, std::nullopt}, {255, std::nullopt}};
  for (const auto& m : marks) {
    Node node = build_tool_tabs(m.stored);
    // The cast to int makes a failure print the number; streaming a std::uint8_t would print it as
    // a character.
    EXPECT_EQ(dynamic_cast<ChoiceButtons<ToolInspectorTab>&>(*node.widget).selected_index(), m.marked) << int(m.stored);
  }

  // Every pick, the marked one included, sends the tab's value.
  for (std::uint8_t v : values) {
    const FrameOutput out = group.binding.pick_output(static_cast<ToolInspectorTab>(v));
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(*message_as<AppMessage>(*out.messages[0]), AppMessage(AppMessage::SetToolInspectorTab{v}));
  }
}

// A separator in the tab bar or the falloff shape list stands for the value 1: a
// separator put in the built bar is marked while Settings is stored, and picking it sends 1.
TEST(ToolTabs, ASeparatorCountsAsSettingsAndTheSmoothFalloff) {
  Node tabs = build_tool_tabs(1);
  auto& group = dynamic_cast<ChoiceButtons<ToolInspectorTab>&>(*tabs.widget);
  // The insertion moves the Settings tab from position 1 to 2, so two options now report the value
  // 1. The expected index 0 shows that the first match wins.
  group.choices.insert(group.choices.begin(), ChoiceOption<ToolInspectorTab>::separator());
  EXPECT_EQ(group.selected_index(), 0u);
  const FrameOutput out = group.binding.pick_output(group.choices[0].reported_value());
  ASSERT_EQ(out.messages.size(), 1u);
  EXPECT_EQ(*message_as<AppMessage>(*out.messages[0]), AppMessage(AppMessage::SetToolInspectorTab{1}));
  EXPECT_EQ(ChoiceOption<FalloffShape>::separator().reported_value(), FalloffShape::Smooth);

  // The same through the falloff list the section builds: with Smooth stored the separator
  // is the option shown, and picking it commits Smooth to the shape setting.
  const EditorState state = EditorStateBuilder().build();
  const BrushFalloff falloff;
  Node section = build_falloff_section(state, falloff, AssetSlots(4));
  const auto shapes = widgets_in<EnumSelector<FalloffShape>>(section);
  ASSERT_EQ(shapes.size(), 1u);
  shapes[0]->choices.insert(shapes[0]->choices.begin(), ChoiceOption<FalloffShape>::separator());
  // Compares addresses: the option shown must be the element inside the choices list itself, not
  // an equal copy. The address is taken after the insertion, since inserting into a vector can
  // move its elements.
  EXPECT_EQ(shapes[0]->current_option(), &shapes[0]->choices[0]);
  const FrameOutput pick = shapes[0]->binding.pick_output(shapes[0]->choices[0].reported_value());
  ASSERT_EQ(pick.messages.size(), 1u);
  const auto* change = message_as<PropertyMessage>(*pick.messages[0]);
  ASSERT_NE(change, nullptr);
  // The id ties the message to the setting it edits. It is compared with the id of the falloff the
  // section was built from.
  EXPECT_EQ(change->id, falloff.shape.id);
  ASSERT_NE(change->value_as<FalloffShape>(), nullptr);
  EXPECT_EQ(*change->value_as<FalloffShape>(), FalloffShape::Smooth);
}

TEST(ToolTabs, TappingATabThroughTheHarnessReachesTheApplication) {
  EditorState state = EditorStateBuilder().build();
  state.tool_inspector_tab = 3;
  // The state moves into the harness, and the function receives it again for each build, so the
  // bar always reflects the tab stored there.
  StateHarness h(std::move(state), [](const EditorState& s) { return build_tool_tabs(s.tool_inspector_tab); });
  // Rectangles, not nodes: every frame after an input rebuilds the tree.
  std::vector<testkit::RectPx> buttons;
  for (Node* n : h.kit.all_nodes())
    if (dynamic_cast<Button*>(n->widget.get())) buttons.push_back(testkit::rect_px(*n));
  // The loop below indexes positions 3 and 2, so a shorter list has to end the test here.
  ASSERT_EQ(buttons.size(), 4u);
  for (std::size_t i : {3u, 2u}) {  // Influence, then Paint again (already stored)
    const testkit::RectPx r = buttons[i];
    h.kit.press(r.x + r.width / 2, r.y + r.height / 2);
    h.kit.advance_ms(50);
    h.kit.release(r.x + r.width / 2, r.y + r.height / 2);
    // Messages are taken after each tap. The check for exactly one message relies on the first
    // tap's message being gone before the second is read.
    const MessageList got = h.kit.take_messages();
    const auto sent = app_messages(got);
    ASSERT_EQ(sent.size(), 1u) << i;
    // Turns the position on the bar back into the tab value: position 3 must send 2 (Influence)
    // and position 2 must send 3 (Paint).
    EXPECT_EQ(*sent[0], AppMessage(AppMessage::SetToolInspectorTab{i == 3 ? std::uint8_t{2} : std::uint8_t{3}}));
  }
}

// A section is a snapshot of the settings at the time it is built, so the off and on cases each
// need their own build. While jitter is off the switch is the one control expected; turning it on
// adds five sliders.
TEST(JitterSection, ShowsItsAmountsOnlyWhileEnabledWithTheirDefaultsAndBounds) {
  BrushJitter jitter;
  Node off = build_jitter_section(jitter);
  EXPECT_TRUE(widgets_in<PropertySlider>(off).empty());
  ASSERT_EQ(widgets_in<Switch>(off).size(), 1u);
  EXPECT_EQ(widgets_in<Switch>(off)[0]->property.id, jitter.enabled.id);
  EXPECT_FALSE(widgets_in<Switch>(off)[0]->property.value);

  jitter.enabled.value = true;
  Node on = build_jitter_section(jitter);
  const std::vector<PropertySlider*> sliders = widgets_in<PropertySlider>(on);
  // Order matters, because sliders are matched to these entries by index. The pointers refer to
  // jitter's own fields, so the ids compared are those of the instance the section was built from.
  const struct {
    const TrackedValue<float>* setting;
    float default_value;
    const char* key;
  } expected[] = {{&jitter.size, 0.5f, "inspector.tool.modules.jitter.size"},
                  {&jitter.rotation, 0.0f, "inspector.tool.modules.jitter.rotation"},
                  {&jitter.hue, 0.0f, "inspector.tool.modules.jitter.hue"},
                  {&jitter.saturation, 0.0f, "inspector.tool.modules.jitter.saturation"},
                  {&jitter.value, 0.1f, "inspector.tool.modules.jitter.value"}};
  ASSERT_EQ(sliders.size(), std::size(expected));
  for (std::size_t i = 0; i < sliders.size(); ++i) {
    const Property<float>& p = sliders[i]->property;
    EXPECT_EQ(p.id, expected[i].setting->id) << expected[i].key;
    // The default travels in a variant, and std::get throws if it holds anything but a float.
    // Exact comparison is fine here because the value is passed through without arithmetic.
    EXPECT_EQ(std::get<float>(p.default_value), expected[i].default_value) << expected[i].key;
    EXPECT_EQ(p.min.get(), 0.0f);
    EXPECT_EQ(p.max.get(), 1.0f);
    EXPECT_NE(find_node(on, ui_text(expected[i].key)), nullptr) << expected[i].key;
  }
}

TEST(JitterSection, TheSwitchSendsTheFlippedFlagAndTheSlidersReportEveryPhase) {
  EditorState state = EditorStateBuilder().build();
  BrushJitter jitter;
  jitter.enabled.value = true;
  // The build function captures jitter by reference and runs again on rebuilds. Jitter is declared
  // before the harness and therefore destroyed after it; swapping the two declarations would break
  // that.
  StateHarness h(std::move(state), [&jitter](const EditorState&) { return build_jitter_section(jitter); });
  Node* toggle = h.kit.find_widget<Switch>();
  ASSERT_NE(toggle, nullptr);
  const testkit::RectPx s = testkit::rect_px(*toggle);
  h.kit.press(s.x + s.width / 2, s.y + s.height / 2);
  h.kit.release(s.x + s.width / 2, s.y + s.height / 2);
  MessageList got = h.kit.take_messages();
  auto changes = ViewHarness::messages_of<PropertyMessage>(got);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0]->id, jitter.enabled.id);
  // The message carries the new value, not the current one: the section was built with the switch
  // on, so a tap asks for false. One tap is also a complete edit, so it arrives with the commit
  // tag alone, without a begin or change before it.
  EXPECT_EQ(*changes[0]->value_as<bool>(), false);
  EXPECT_EQ(changes[0]->tag, property_tag::kCommit);

  // The sliders report each phase of a drag with the phase's tag.
  Node* slider = h.kit.find_widget<PropertySlider>();
  ASSERT_NE(slider, nullptr);
  const auto& bar = ViewHarness::widget_of<PropertySlider>(*slider);
  // Pointers to the optionals avoid copying the callbacks into the table. In the loop the first
  // dereference reaches the optional and the second the callback inside it.
  const std::pair<const std::optional<PropertyCallback<float>>*, std::uint8_t> phases[] = {
      {&bar.binding.on_begin, property_tag::kBegin},
      {&bar.binding.on_change, property_tag::kChange},
      {&bar.binding.on_commit, property_tag::kCommit}};
  for (const auto& [callback, tag] : phases) {
    ASSERT_TRUE(callback->has_value());
    // Calls the callback with the slider's own property, as a stand-alone step without a drag. The
    // id check below also shows that the slider found is the size row, the first of the five.
    const std::unique_ptr<Message> sent = (**callback)(bar.property);
    const auto* change = message_as<PropertyMessage>(*sent);
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->id, jitter.size.id);
    EXPECT_EQ(change->tag, tag);
  }
}

// The option cards of the influence section, in order, with the setting each switch edits.
struct CardCase {
  const char* key;
  // A pointer to member lets one table serve any provider instance: settings.*c.member picks the
  // option out of whichever object a test builds from.
  TrackedValue<bool> SurfaceInfluenceProvider::*member;
  // Doubles as the option's expected default, since a card is highlighted exactly when its option
  // is on. The test compares both the paint hooks and the switch value with it.
  bool highlighted_by_default;
};
// Kept in the order the cards appear on screen, because the test walks the column and this table
// side by side. A card added to the section needs an entry at the same place here.
const CardCase kCards[] = {
    {"inspector.tool.influence.selected_triangles", &SurfaceInfluenceProvider::use_selection, true},
    {"inspector.tool.influence.front_facing", &SurfaceInfluenceProvider::use_front_facing, false},
    {"inspector.tool.influence.polygon", &SurfaceInfluenceProvider::use_initial_polygon, false},
    {"inspector.tool.influence.uv_island", &SurfaceInfluenceProvider::use_initial_island, false},
    {"inspector.tool.influence.coplanar", &SurfaceInfluenceProvider::use_initial_coplanar, false},
    {"inspector.tool.influence.surface_normal", &SurfaceInfluenceProvider::use_initial_normal, false},
    {"inspector.tool.influence.triplanar", &SurfaceInfluenceProvider::use_triplanar, true},
    {"inspector.tool.influence.stencil", &SurfaceInfluenceProvider::use_stencil, true}};

TEST(InfluenceSection, CardsFollowTheTableAndDefaultsHighlightSelectionTriplanarAndStencil) {
  const EditorState state = EditorStateBuilder().build();
  const Theme theme(dark_theme_record());
  const SurfaceInfluenceProvider settings;
  const AssetSlots slots(4);
  Node section = build_influence_section(state, settings, slots, theme);
  EXPECT_EQ(section.id, node_id("influence_inspector"));
  ASSERT_EQ(section.children.size(), 1u);
  Node& column = section.children[0];
  // Three headings plus eight cards. The headings sit at 0, 3 and 8, which splits the cards into
  // groups of two, four and two.
  ASSERT_EQ(column.children.size(), 11u);
  const std::size_t heading_at[] = {0, 3, 8};
  const char* headings[] = {"inspector.tool.influence.affect_only", "inspector.tool.influence.same_initial",
                            "inspector.tool.influence.texture_mask"};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::vector<std::string> texts = label_texts(column.children[heading_at[i]]);
    EXPECT_EQ(texts, std::vector<std::string>{ui_text(headings[i])});
  }
  // Counts cards separately from column items, since headings use up an item but no table entry.
  // Item 1 is card 0, item 4 after the second heading is card 2, and item 9 after the third is
  // card 6, the triplanar one.
  std::size_t card = 0;
  for (std::size_t item = 0; item < column.children.size(); ++item) {
    if (item == 0 || item == 3 || item == 8) continue;
    const CardCase& c = kCards[card++];
    Node& node = column.children[item];
    // A card's id is made from its translated title rather than its key, which is why the lookups
    // further down go through ui_text as well.
    EXPECT_EQ(node.id, node_id(ui_text(c.key))) << c.key;
    // The highlight is drawn by paint hooks, so a card without any is a plain one.
    EXPECT_EQ(!node.paint_hooks.empty(), c.highlighted_by_default) << c.key;
    // The card's own switch comes first and edits its option.
    const std::vector<Switch*> switches = widgets_in<Switch>(node);
    ASSERT_EQ(switches.size(), 1u) << c.key;
    EXPECT_EQ(switches[0]->property.id, (settings.*c.member).id) << c.key;
    EXPECT_EQ(switches[0]->property.value, c.highlighted_by_default) << c.key;
  }

  // Changes one option in each direction, selection from on to off and UV island from off to on.
  // This proves that the highlight follows the stored value and is not fixed per card.
  SurfaceInfluenceProvider flipped;
  flipped.use_selection.value = false;
  flipped.use_initial_island.value = true;
  Node changed = build_influence_section(state, flipped, slots, theme);
  EXPECT_TRUE(find_node(changed, ui_text("inspector.tool.influence.selected_triangles"))->paint_hooks.empty());
  EXPECT_FALSE(find_node(changed, ui_text("inspector.tool.influence.uv_island"))->paint_hooks.empty());
}

// Unlike the jitter amounts, these sliders stay in place when their option is off. Hiding the rows
// of disabled options would drop the count below four.
TEST(InfluenceSection, SlidersAreShownWhateverTheirOptionAndCarryTheirBounds) {
  const EditorState state = EditorStateBuilder().build();
  const Theme theme(dark_theme_record());
  const SurfaceInfluenceProvider settings;  // front facing and surface normal are off
  const AssetSlots slots(4);
  Node section = build_influence_section(state, settings, slots, theme);
  const std::vector<PropertySlider*> sliders = widgets_in<PropertySlider>(section);
  // Listed in card order and matched by index. The triplanar scale is the exception among the
  // bounds: it runs from 0.01 to 100 and excludes zero, while the others cover 0 to 1.
  const struct {
    const TrackedValue<float>* setting;
    float default_value, min, max;
  } expected[] = {{&settings.front_facing_threshold, 0.0f, 0.0f, 1.0f},
                  {&settings.initial_normal_threshold, 0.5f, 0.0f, 1.0f},
                  {&settings.triplanar_scale, 1.0f, 0.01f, 100.0f},
                  {&settings.triplanar_fade, 0.5f, 0.0f, 1.0f}};
  ASSERT_EQ(sliders.size(), std::size(expected));
  for (std::size_t i = 0; i < sliders.size(); ++i) {
    EXPECT_EQ(sliders[i]->property.id, expected[i].setting->id) << i;
    EXPECT_EQ(std::get<float>(sliders[i]->property.default_value), expected[i].default_value) << i;
    EXPECT_EQ(sliders[i]->property.min.get(), expected[i].min) << i;
    EXPECT_EQ(sliders[i]->property.max.get(), expected[i].max) << i;
  }
  // The mask cards hold the slot rows of their images.
  Node* triplanar = find_node(section, ui_text("inspector.tool.influence.triplanar"));
  Node* stencil = find_node(section, ui_text("inspector.tool.influence.stencil"));
  // Searches inside the card rather than the whole section, so a slot row placed under the wrong
  // card fails. The number in the id is the slot kind, not the position on screen: triplanar comes
  // first but has slot 3.
  EXPECT_NE(find_node(*triplanar, "asset_slot_3"), nullptr);
  EXPECT_NE(find_node(*stencil, "asset_slot_2"), nullptr);
}

// Makes an entry with just a key and a name; the other fields keep their defaults. The key matters
// most, because thumbnails are stored under it and the image cell of a filled slot uses it as its
// id.
AssetEntry asset(std::uint64_t key, std::string name) {
  AssetEntry entry;
  entry.key = key;
  entry.name = model::SharedString(std::move(name));
  return entry;
}

TEST(AssetSlotRow, AnEmptySlotShowsItsLabelOverNoImageAndASlotTheSetLacksIsNotBuilt) {
  const EditorState state = EditorStateBuilder().build();
  const AssetSlots four(4);
  const struct {
    AssetSlotKind kind;
    const char* key;
  } cases[] = {{AssetSlotKind::PaintColor, "asset_slot.paint_color"},
               {AssetSlotKind::BrushAlpha, "asset_slot.brush_alpha"},
               {AssetSlotKind::StencilInfluence, "asset_slot.stencil_influence"},
               {AssetSlotKind::TriplanarInfluence, "asset_slot.triplanar_influence"}};
  for (const auto& c : cases) {
    // The builder returns an optional, empty when the set has no slot of that kind. It has to be
    // checked before the row is dereferenced.
    std::optional<Node> row = build_asset_slot_row(state, four, c.kind);
    ASSERT_TRUE(row) << c.key;
    EXPECT_EQ(label_texts(*row), (std::vector<std::string>{core_text_or_key(c.key), ui_text("inspector.tool.assets.no_image")}));
  }
  // A set of two does not simply hold the first two kinds: paint color and brush alpha are absent,
  // while the stencil slot, which has a higher number, is there. Code that takes the kind as an
  // index into the set would get this wrong.
  const AssetSlots two(2);
  EXPECT_FALSE(build_asset_slot_row(state, two, AssetSlotKind::PaintColor));
  EXPECT_FALSE(build_asset_slot_row(state, two, AssetSlotKind::BrushAlpha));
  EXPECT_TRUE(build_asset_slot_row(state, two, AssetSlotKind::StencilInfluence));
}

TEST(AssetSlotRow, AFilledSlotShowsTheThumbnailOnceReadyAndItsClearButtonEmptiesTheSlot) {
  // Shared between the test and the build function, which keeps the slots alive for as long as the
  // harness may build the row.
  auto slots = std::make_shared<AssetSlots>(4);
  slots->set_slot(AssetSlotKind::BrushAlpha, asset(77, "brushes/dots.png"));
  StateHarness h(EditorStateBuilder().build(), [slots](const EditorState& s) {
    // Dereferencing without a check is fine because a set of four has a brush alpha slot, as the
    // test above establishes.
    return *build_asset_slot_row(s, *slots, AssetSlotKind::BrushAlpha);
  });
  Node* cell = h.kit.find("77");
  ASSERT_NE(cell, nullptr);
  // Until the thumbnail is there, an Empty widget fills the cell at 64 by 64, so the row already
  // has its space for the image.
  EXPECT_NE(dynamic_cast<Empty*>(cell->widget.get()), nullptr);
  EXPECT_EQ(testkit::rect_px(*cell).width, 64.0f);
  EXPECT_EQ(testkit::rect_px(*cell).height, 64.0f);
  Node* row = h.kit.find("asset_slot_1");
  ASSERT_NE(row, nullptr);
  // In a filled slot the asset's name is the sole label; it replaces both the slot's title and the
  // text for no image.
  EXPECT_EQ(label_texts(*row), std::vector<std::string>{"brushes/dots.png"});

  // The thumbnail arrives; the next frame shows it without any input.
  h.app.editor.asset_manager->thumbnails.textures().borrow_mut()->emplace(77, std::make_shared<TextureResource>());
  h.kit.rebuild();
  // The earlier pointer belongs to the tree from before the rebuild, so the cell has to be looked
  // up again. Its id is still the asset's key; just the widget inside has changed.
  cell = h.kit.find("77");
  ASSERT_NE(cell, nullptr);
  EXPECT_NE(dynamic_cast<TextureImage*>(cell->widget.get()), nullptr);

  h.kit.tap("asset_slot_clear_1");
  const MessageList got = h.kit.take_messages();
  const auto sent = app_messages(got);
  ASSERT_EQ(sent.size(), 1u);
  // Clearing is a request that carries the slot number, 1 for brush alpha. The slots object in
  // this test still holds the asset afterwards.
  EXPECT_EQ(*sent[0], AppMessage(AppMessage::ClearToolAssetSlot{1}));
}

TEST(AssetSlotRow, TheRowOpensAnAssetPopoverAndAPickFillsTheSlotOfItsKind) {
  const EditorState state = EditorStateBuilder().build();
  const AssetSlots slots(4);
  Node row = *build_asset_slot_row(state, slots, AssetSlotKind::StencilInfluence);
  // Reads the output the button has ready for a tap, so no harness or pointer input is needed. It
  // is a reference, and the row must outlive it.
  const FrameOutput& open = dynamic_cast<Button&>(*row.widget).prepared_output();
  ASSERT_EQ(open.layer_ops.size(), 1u);
  EXPECT_EQ(open.layer_ops[0].layer->name, "popover");

  // The popover holds the asset browser; picking there fills the slot of the row's kind.
  const AssetEntry picked = asset(5, "alpha.png");
  EditorState library = EditorStateBuilder().build();
  // The browser needs a directory that has finished loading and is selected by index, here the
  // first one. The thumbnail is stored under 5, the key of the picked asset.
  library.asset_manager->directories.push_back(
      AssetDirectory{AssetDirectory::Loaded({picked}), "Brushes", std::make_shared<const std::filesystem::path>("/lib")});
  library.asset_manager->selected_directory = 0;
  library.asset_manager->thumbnails.textures().borrow_mut()->emplace(5, std::make_shared<TextureResource>());
  Node content = asset_slot_browser_content(library, AssetSlotKind::BrushAlpha);
  std::vector<AppMessage> picks;
  // Visits the tree depth first. It is a std::function because the lambda calls itself by name,
  // which needs a variable with a known type. Other buttons in the browser may send messages of
  // their own, so the walk keeps UseAsset alone, as copies.
  std::function<void(Node&)> walk = [&](Node& n) {
    if (auto* button = dynamic_cast<Button*>(n.widget.get()))
      for (const auto& m : button->prepared_output().messages)
        if (const auto* a = message_as<AppMessage>(*m); a && std::holds_alternative<AppMessage::UseAsset>(a->value))
          picks.push_back(*a);
    for (Node& child : n.children) walk(child);
  };
  walk(content);
  ASSERT_EQ(picks.size(), 1u);
  // One asset in the library gives one pick. Its slot number is 1 because the content was built
  // for brush alpha, whatever row was opened above.
  EXPECT_EQ(picks[0], AppMessage(AppMessage::UseAsset{picked, 1}));

  // Covers all four kinds, since the number in the message must equal the kind for each of them. A
  // pick sent with another number would fill the wrong slot.
  for (std::uint8_t kind = 0; kind < 4; ++kind) {
    const FrameOutput out = use_slot_asset(static_cast<AssetSlotKind>(kind), picked);
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(*message_as<AppMessage>(*out.messages[0]), AppMessage(AppMessage::UseAsset{picked, kind}));
  }
}

TEST(ModuleSections, TheStabilizerShowsItsRowsOnlyOnceItsSwitchIsOn) {
  auto stabilizer = std::make_shared<PointerStabilizer>();
  StateHarness h(EditorStateBuilder().build(),
                 [stabilizer](const EditorState&) { return build_stabilizer_section(*stabilizer); });
  // With the stabilizer off by default, neither the sample count nor the rope length has a row
  // yet. Both are looked up by widget type, and the id checks at the end confirm which setting
  // each one edits.
  EXPECT_EQ(h.kit.find_widget<IntDragProperty<std::uint32_t>>(), nullptr);
  EXPECT_EQ(h.kit.find_widget<FloatDragProperty>(), nullptr);
  Node* toggle = h.kit.find_widget<Switch>();
  ASSERT_NE(toggle, nullptr);
  const testkit::RectPx s = testkit::rect_px(*toggle);
  h.kit.press(s.x + s.width / 2, s.y + s.height / 2);
  h.kit.release(s.x + s.width / 2, s.y + s.height / 2);
  const MessageList got = h.kit.take_messages();
  const auto changes = ViewHarness::messages_of<PropertyMessage>(got);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0]->id, stabilizer->enabled.id);
  EXPECT_EQ(*changes[0]->value_as<bool>(), true);
  EXPECT_EQ(changes[0]->tag, property_tag::kCommit);

  stabilizer->enabled.value = true;  // as the application stores it
  h.kit.rebuild();
  Node* smoothness = h.kit.find_widget<IntDragProperty<std::uint32_t>>();
  Node* rope = h.kit.find_widget<FloatDragProperty>();
  ASSERT_NE(smoothness, nullptr);
  ASSERT_NE(rope, nullptr);
  const auto& samples = ViewHarness::widget_of<IntDragProperty<std::uint32_t>>(*smoothness).property;
  EXPECT_EQ(samples.id, stabilizer->average_samples.id);
  EXPECT_EQ(samples.min.get(), 0u);
  EXPECT_EQ(samples.max.get(), 20u);
  const auto& length = ViewHarness::widget_of<FloatDragProperty>(*rope);
  EXPECT_EQ(length.property.id, stabilizer->rope_length.id);
  EXPECT_EQ(length.property.max.get(), 100.0f);
  // Double tapping the rope length is expected to open a keypad for typing a value, so the row has
  // to be built with this flag set.
  EXPECT_TRUE(length.keypad_on_double_tap);
}

TEST(ModuleSections, TipRowsFollowTheRadiusAndFlowModes) {
  // All four combinations of the two modes. A custom row belongs directly after its own mode row,
  // so a custom radius pushes the flow rows down, and each mode must affect its own row alone.
  const struct {
    TipValueMode radius, flow;
    std::vector<std::string> rows;
  } cases[] = {
      {TipValueMode::Global, TipValueMode::Global, {"inspector.tool.modules.tip.radius", "inspector.tool.modules.tip.flow"}},
      {TipValueMode::Global, TipValueMode::Custom,
       {"inspector.tool.modules.tip.radius", "inspector.tool.modules.tip.flow", "inspector.tool.modules.tip.custom_flow"}},
      {TipValueMode::Custom, TipValueMode::Global,
       {"inspector.tool.modules.tip.radius", "inspector.tool.modules.tip.custom_radius", "inspector.tool.modules.tip.flow"}},
      {TipValueMode::Custom, TipValueMode::Custom,
       {"inspector.tool.modules.tip.radius", "inspector.tool.modules.tip.custom_radius", "inspector.tool.modules.tip.flow",
        "inspector.tool.modules.tip.custom_flow"}}};
  for (const auto& c : cases) {
    BrushTip tip;
    tip.radius_mode.value = c.radius;
    tip.flow_mode.value = c.flow;
    Node node = build_tip_section(tip);
    // Asks for all four labels each time, so a custom row shown in the wrong mode is reported too
    // and makes the comparison fail.
    EXPECT_EQ(row_labels(node, {"inspector.tool.modules.tip.radius", "inspector.tool.modules.tip.custom_radius",
                                "inspector.tool.modules.tip.flow", "inspector.tool.modules.tip.custom_flow"}),
              c.rows);
    const auto selectors = widgets_in<EnumSelector<TipValueMode>>(node);
    ASSERT_EQ(selectors.size(), 2u);
    // The radius selector comes first and the flow selector second. The mixed cases, such as
    // Global radius with Custom flow, would expose the two being swapped.
    EXPECT_EQ(selectors[0]->binding.current(), c.radius);
    EXPECT_EQ(selectors[1]->binding.current(), c.flow);
  }
}

TEST(ModuleSections, FalloffShowsTheStoredShapeSendsAPickInTheSettingsTypeAndEndsWithTheBrushAlphaSlot) {
  const EditorState state = EditorStateBuilder().build();
  const BrushFalloff falloff;  // shape Smooth (1)
  const AssetSlots slots(4);
  Node node = build_falloff_section(state, falloff, slots);
  const auto shapes = widgets_in<EnumSelector<FalloffShape>>(node);
  ASSERT_EQ(shapes.size(), 1u);
  ASSERT_NE(shapes[0]->current_option(), nullptr);
  EXPECT_EQ(*shapes[0]->current_option()->label.text(), ui_text("inspector.tool.modules.falloff.smooth"));
  const FrameOutput pick = shapes[0]->binding.pick_output(FalloffShape::SharpPower);
  ASSERT_EQ(pick.messages.size(), 1u);
  const auto* change = message_as<PropertyMessage>(*pick.messages[0]);
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->id, falloff.shape.id);
  // value_as yields null when the message holds a different type, so this proves that the shape is
  // sent as a FalloffShape and not as a plain number. The integer 5 below pins the numeric value
  // of SharpPower.
  ASSERT_NE(change->value_as<FalloffShape>(), nullptr);
  EXPECT_EQ(static_cast<int>(*change->value_as<FalloffShape>()), 5);
  EXPECT_EQ(change->tag, property_tag::kCommit);

  const auto sliders = widgets_in<PropertySlider>(node);
  ASSERT_EQ(sliders.size(), 2u);
  EXPECT_EQ(sliders[0]->property.id, falloff.roundness.id);
  EXPECT_EQ(sliders[1]->property.id, falloff.hardness.id);
  EXPECT_EQ(std::get<float>(sliders[1]->property.default_value), 0.8f);
  EXPECT_NE(find_node(node, "asset_slot_1"), nullptr);
}

TEST(ModuleSections, AStoredValueOutsideTheRowsRangeIsShownAndCurvesPassUnchanged) {
  BrushStrokeSampler sampler;
  // Lies above the row's upper bound of 100. The row must show 150 as stored: the bounds are
  // carried along with the value, and building the section does not clamp it.
  sampler.max_samples_per_event.value = 150;
  Node node = build_sampler_module_section(sampler);
  const auto fields = widgets_in<IntDragProperty<std::uint32_t>>(node);
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0]->property.value, 150u);
  EXPECT_EQ(fields[0]->property.min.get(), 1u);
  EXPECT_EQ(fields[0]->property.max.get(), 100u);
  EXPECT_EQ(widgets_in<FloatDragProperty>(node)[0]->property.min.get(), 0.1f);

  const BrushInputDynamics dynamics;
  Node curves = build_dynamics_section(dynamics);
  const auto editors = widgets_in<CurveEditor>(curves);
  ASSERT_EQ(editors.size(), 2u);
  EXPECT_EQ(editors[0]->property.id, dynamics.radius.id);
  EXPECT_EQ(editors[1]->property.id, dynamics.flow.id);
  // A copy, so the odd curve never reaches the editor in the tree; just the callbacks see it.
  Property<ResponseCurve> odd = editors[0]->property;
  // Negative numbers and numbers above one in all six fields. With no minimum or maximum on the
  // property, each phase has to hand the curve on exactly, and comparing whole curves would reveal
  // a single altered field.
  odd.value = ResponseCurve{-3.0f, 9.0f, 2.5f, -1.0f, 7.0f, -2.0f};
  EXPECT_FALSE(odd.min.get());
  EXPECT_FALSE(odd.max.get());
  const std::pair<const std::optional<PropertyCallback<ResponseCurve>>*, std::uint8_t> phases[] = {
      {&editors[0]->binding.on_begin, property_tag::kBegin},
      {&editors[0]->binding.on_change, property_tag::kChange},
      {&editors[0]->binding.on_commit, property_tag::kCommit}};
  for (const auto& [callback, tag] : phases) {
    ASSERT_TRUE(callback->has_value());
    const std::unique_ptr<Message> sent = (**callback)(odd);
    const auto* change = message_as<PropertyMessage>(*sent);
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->tag, tag);
    ASSERT_NE(change->value_as<ResponseCurve>(), nullptr);
    EXPECT_EQ(*change->value_as<ResponseCurve>(), odd.value);
  }
}

TEST(VisibilitySection, EachButtonSendsItsMessageForTheSurface) {
  // Two surfaces, with the section built for index 1. A message that always named the first
  // surface would carry 0 and fail.
  EditorState state = EditorStateBuilder().surface("a").surface("b").build();
  StateHarness h(std::move(state), [](const EditorState&) { return build_visibility_section(1); });
  // The first number in each message is the surface. In the visibility messages the second is the
  // state to set, 1 to show all triangles and 0 to hide them.
  const struct {
    const char* key;
    AppMessage message;
  } cases[] = {{"inspector.tool.visibility.show_all", AppMessage::SetAllTriangleVisibility{1, 1}},
               {"inspector.tool.visibility.hide_all", AppMessage::SetAllTriangleVisibility{1, 0}},
               {"inspector.tool.visibility.hide_selected", AppMessage::HideSelectedTriangles{1}},
               {"inspector.tool.visibility.invert", AppMessage::InvertTriangleVisibility{1}}};
  for (const auto& c : cases) {
    // These buttons are found by the text key itself, not by the translated text as the influence
    // cards are.
    h.kit.tap(c.key);
    const MessageList got = h.kit.take_messages();
    const auto sent = app_messages(got);
    ASSERT_EQ(sent.size(), 1u) << c.key;
    EXPECT_EQ(*sent[0], c.message) << c.key;
  }
}

}  // namespace
}  // namespace orvel
