/*
 * Checks the inspector rows that show how a layer stores each domain: which rows appear, what they
 * display, and which messages their selector, constant editor and toggles send. `document` builds
 * the state, `row` takes a single card from it, and the tests then read widgets, paint hooks and
 * bindings straight from the node tree. The two frame tests instead press on a page laid out in a
 * ViewHarness and apply the sent messages to the state themselves. One numbering runs through
 * storages, row ids and messages: 0 is the mask, and the custom domains follow from 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state/app_message.h"
#include "core/state/editor_action.h"
#include "core/state/editor_frame_update.h"
#include "support/editor_state_builder.h"
#include "toolkit/button.h"
#include "toolkit/drag_property.h"
#include "toolkit/enum_selector.h"
#include "toolkit/label.h"
#include "toolkit/view_test_kit.h"
#include "ui/color_widgets.h"
#include "ui/inspector_host.h"
#include "ui/layer_list.h"
#include "ui/tool_gallery.h"
#include "ui/ui_text.h"

namespace orvel {
namespace {

using uitest::EditorApp;
using uitest::EditorStateBuilder;
using uitest::StateView;
using uitest::widgets_in;
using model::CanvasFormat;
using model::DomainStorage;

// The edit flag is off unless asked for, so a card built from such a domain has no outline on its
// paint toggle.
model::Domain domain(std::string name, CanvasFormat format, bool edit_enabled = false) {
  model::Domain d;
  d.name = model::SharedString(std::move(name));
  d.format = format;
  d.edit_enabled = edit_enabled;
  return d;
}

// Wraps a value-initialised pixel storage of the matching type, which is enough because the tests
// look at the kind of storage and not at pixels. FloatChannel has no case of its own and takes the
// default.
DomainStorage canvas(CanvasFormat format) {
  switch (format) {
    case CanvasFormat::ByteColor: return DomainStorage::canvas({model::CanvasStorage::Rgba8{}});
    case CanvasFormat::FloatColor: return DomainStorage::canvas({model::CanvasStorage::Rgba32F{}});
    case CanvasFormat::ByteChannel: return DomainStorage::canvas({model::CanvasStorage::R8{}});
    default: return DomainStorage::canvas({model::CanvasStorage::R32F{}});
  }
}

// Layer 1 of texture set 1 (an empty set 0 and a layer 0 before it, so swapped indices
// show) holding `storages`, in a document with the mask ("Mask", one byte channel) and
// the custom domains given.
EditorState document(std::vector<model::Domain> custom, std::vector<DomainStorage> storages) {
  // Only the top layer gets `storages`, and their number is not tied to the number of domains:
  // passing fewer is how a test makes rows go missing.
  std::vector<model::CanvasLayer> stack = {uitest::canvas_layer("Under", 64, 64), uitest::canvas_layer("Top", 64, 64)};
  stack[1].domain_storages = std::move(storages);
  return EditorStateBuilder()
      .texture_set({}, std::nullopt)
      .texture_set(std::move(stack), 1)
      .surface("Body", 1)
      .with([&custom](EditorState& s) {
        // `custom` is captured by reference and moved from, so this callback can fill the state
        // only once, and has to run while `document` is still executing.
        s.model.domains.mask = domain("Mask", CanvasFormat::ByteChannel);
        s.model.domains.custom = std::move(custom);
      })
      .build();
}

// Behind the mask these become domain 1 (one float channel) and domain 2 (byte colour). The pair
// covers both constant editors, since the domain's format decides between a value slider and a
// colour swatch.
std::vector<model::Domain> height_and_albedo() {
  return {domain("Height", CanvasFormat::FloatChannel), domain("Albedo", CanvasFormat::ByteColor)};
}

// Null both for a wrong number of messages and for a single message of another type, so one null
// check covers both. The pointer leads into `out`, which has to outlive it.
const AppMessage* sole(const FrameOutput& out) {
  return out.messages.size() == 1 ? message_as<AppMessage>(*out.messages[0]) : nullptr;
}

// Starting the counter at `d` makes a single call yield that domain's card. The counter is a local
// copy because the call advances it.
std::optional<Node> row(const EditorState& state, std::size_t d) {
  std::size_t next = d;
  return next_layer_domain_row(LayerDomainRowContext{&state, 1, 1}, next);
}

// Several matches give null just as none does, so a duplicated widget fails a test like a missing
// one. The result points into the tree under `root`.
template <class W>
W* only(Node& root) {
  const std::vector<W*> found = widgets_in<W>(root);
  return found.size() == 1 ? found[0] : nullptr;
}

// The cast is to a reference, so a hook of another type throws std::bad_cast and fails the test
// instead of being skipped. Hook order is kept, and the comparisons depend on it.
std::vector<OutlineStyle> hooks_of(const Node& node) {
  std::vector<OutlineStyle> out;
  for (const auto& hook : node.paint_hooks) out.push_back(dynamic_cast<const ThemeOutlineHook&>(*hook).style);
  return out;
}

// Steps the row iterator by hand for layers with enough, too few and no storages, then checks that
// the built page lists the same ids.
TEST(LayerDomainStorage, OneRowPerDomainTheLayerHoldsAStorageFor) {
  struct Case {
    const char* what;
    std::vector<model::Domain> custom;
    std::size_t storages;
    // Where the iterator is pointed. The document holds two sets of which set 1 has two layers, so
    // layer 5 and set 4 are both out of range and must yield no rows.
    std::size_t texture_set, layer;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"mask alone", {}, 1, 1, 1, {"layer_domain_0"}},
      {"two custom domains", height_and_albedo(), 3, 1, 1, {"layer_domain_0", "layer_domain_1", "layer_domain_2"}},
      {"fewer storages than domains", height_and_albedo(), 2, 1, 1, {"layer_domain_0", "layer_domain_1"}},
      {"no such layer", height_and_albedo(), 3, 1, 5, {}},
      {"no such texture set", height_and_albedo(), 3, 4, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EditorState state = document(c.custom, std::vector<DomainStorage>(c.storages, canvas(CanvasFormat::ByteChannel)));
    const LayerDomainRowContext context{&state, c.texture_set, c.layer};
    std::vector<std::string> ids;
    std::size_t next = 0;
    // One call beyond the domain count, so the walk also covers stepping past the last domain.
    const std::size_t calls = state.model.domains.domain_count() + 1;
    // An empty result does not end the walk, because the counter advances even when a call yields
    // no row; hence a fixed number of calls. With two storages for three domains, the call for
    // domain 2 returns nothing and still moves `next` on. A row is recognised by comparing its id
    // with ids made from the candidate names.
    for (std::size_t call = 0; call < calls; ++call)
      if (std::optional<Node> r = next_layer_domain_row(context, next))
        for (std::size_t d = 0; d < 4; ++d)
          if (r->id == node_id("layer_domain_" + std::to_string(d))) ids.push_back("layer_domain_" + std::to_string(d));
    EXPECT_EQ(ids, c.rows);
    EXPECT_EQ(next, calls) << "every call moves the counter on";
  }

  // The host keeps them in domain order under the active layer's properties.
  EditorState state = document(height_and_albedo(), std::vector<DomainStorage>(3, canvas(CanvasFormat::ByteChannel)));
  Node page = build_inspector_host(state, 1);
  Node* list = uitest::find_node(page, "domains_list");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->children.size(), 3u);
  for (std::size_t d = 0; d < 3; ++d) EXPECT_EQ(list->children[d].id, node_id("layer_domain_" + std::to_string(d)));
}

// Puts one storage at a time into a domain and checks the card's selector, editor and fill. The
// editor follows the domain's format: a constant gets a slider in the mask and in Height, but a
// swatch in Albedo.
TEST(LayerDomainStorage, SelectorShowsTheStorageKindAndConstantsGetAnEditor) {
  enum class Editor { None, Colour, Value };
  struct Case {
    const char* what;
    std::size_t domain;
    DomainStorage storage;
    std::uint8_t kind;
    Editor editor;
    // A disabled storage fills the whole card with NeutralFill; constants and canvases leave it
    // without hooks.
    std::vector<OutlineStyle> card_hooks;
  };
  // The kind comes from the storage alone: a float colour canvas in the byte channel mask still
  // reports 2, the canvas kind.
  const Case cases[] = {
      {"disabled mask", 0, DomainStorage::disabled(), 0, Editor::None, {OutlineStyle::NeutralFill}},
      {"constant mask", 0, DomainStorage::constant({0.5f, 0.5f, 0.5f, 1}), 1, Editor::Value, {}},
      {"canvas in another format", 0, canvas(CanvasFormat::FloatColor), 2, Editor::None, {}},
      {"float channel canvas", 1, canvas(CanvasFormat::FloatChannel), 2, Editor::None, {}},
      {"float channel constant", 1, DomainStorage::constant({0.25f, 0.25f, 0.25f, 1}), 1, Editor::Value, {}},
      {"colour canvas", 2, canvas(CanvasFormat::ByteColor), 2, Editor::None, {}},
      {"colour constant", 2, DomainStorage::constant({0.2f, 0.4f, 0.6f, 1}), 1, Editor::Colour, {}},
      {"disabled colour", 2, DomainStorage::disabled(), 0, Editor::None, {OutlineStyle::NeutralFill}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The other storages stay disabled, so a card that read a neighbour's storage would report
    // kind 0 and fail the constant and canvas cases.
    std::vector<DomainStorage> storages(3, DomainStorage::disabled());
    storages[c.domain] = c.storage;
    const EditorState state = document(height_and_albedo(), storages);
    std::optional<Node> card = row(state, c.domain);
    ASSERT_TRUE(card);

    auto* selector = only<EnumSelector<std::uint8_t>>(*card);
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->binding.current(), c.kind);
    ASSERT_EQ(selector->choices.size(), 3u);
    const char* keys[] = {"inspector.layer.storage.disabled", "inspector.layer.storage.constant",
                          "inspector.layer.storage.canvas"};
    // The position of a choice, its reported value and its label key must agree: 0 disabled, 1
    // constant, 2 canvas.
    for (std::uint8_t v = 0; v < 3; ++v) {
      EXPECT_EQ(selector->choices[v].reported_value(), v);
      EXPECT_EQ(enum_selector_text(&selector->choices[v].label), ui_text(keys[v]));
    }

    // The editor is found by widget type, and its label must then match: a slider goes with the
    // fill value text and a swatch with the fill colour text, while a card without an editor has
    // neither.
    const bool colour = widgets_in<ColorSwatch<model::PickedColor>>(*card).size() == 1;
    const bool value = widgets_in<PropertySlider>(*card).size() == 1;
    EXPECT_EQ(colour, c.editor == Editor::Colour);
    EXPECT_EQ(value, c.editor == Editor::Value);
    EXPECT_EQ(uitest::find_node(*card, ui_text("inspector.tool.utils.fill_color")) != nullptr, colour);
    EXPECT_EQ(uitest::find_node(*card, ui_text("inspector.tool.utils.fill_value")) != nullptr, value);
    EXPECT_EQ(hooks_of(*card), c.card_hooks);
  }
}

// Drives the slider's binding directly, without frames. No message is applied, so 0.25 stays the
// stored value throughout.
TEST(LayerDomainStorage, ChannelConstantCommitsAsAnOpaqueGrey) {
  const EditorState state =
      document(height_and_albedo(), {DomainStorage::disabled(), DomainStorage::constant({0.25f, 0.25f, 0.25f, 1}),
                                     DomainStorage::disabled()});
  std::optional<Node> card = row(state, 1);
  ASSERT_TRUE(card);
  auto* slider = only<PropertySlider>(*card);
  ASSERT_NE(slider, nullptr);
  EXPECT_FLOAT_EQ(slider->property.value, 0.25f);
  EXPECT_EQ(slider->property.min.get(), 0.0f);
  EXPECT_EQ(slider->property.max.get(), 1.0f);

  // Copying the slider's property keeps its id and range, so only the value differs from what the
  // card was built with.
  Property<float> committed = slider->property;
  committed.value = 0.6f;
  std::unique_ptr<Message> sent = (*slider->binding.on_commit)(committed);
  ASSERT_TRUE(sent);
  // The fields are texture set, layer, domain and colour. The one slider value fills red, green
  // and blue, and alpha is 1, so 0.6 becomes {0.6, 0.6, 0.6, 1}.
  EXPECT_EQ(*message_as<AppMessage>(*sent),
            AppMessage(AppMessage::SetLayerDomainConstantColor{1, 1, 1, {0.6f, 0.6f, 0.6f, 1.0f}}));
  committed.value = 0.25f;
  EXPECT_FALSE((*slider->binding.on_commit)(committed)) << "committing the stored value changes nothing";

  // Edits in progress name a setting no one has: a fresh id every build.
  std::optional<Node> again = row(state, 1);
  EXPECT_NE(only<PropertySlider>(*again)->property.id, slider->property.id);
  // `committed` is a copy of the slider's property, so the message that begins the edit must carry
  // the slider's own id.
  const auto begin = (*slider->binding.on_begin)(committed);
  ASSERT_TRUE(begin);
  EXPECT_EQ(message_as<PropertyMessage>(*begin)->id, slider->property.id);
}

// The stored colour has its channels multiplied by alpha, while the swatch shows them divided by
// it and opaque. The swatch therefore holds both forms, and the commit compares with the stored
// one.
TEST(LayerDomainStorage, ColourConstantShowsTheStraightOpaqueColourAndCommitsRgba) {
  struct Case {
    model::Color stored;
    model::Color shown;
  };
  // With alpha 0.5 the channels double: 0.2 / 0.5 = 0.4, 0.4 / 0.5 = 0.8 and 0.6 / 0.5 = 1.2,
  // which is not clamped to 1. With alpha 0 there is nothing to divide by and black is shown. With
  // alpha 1 the colour passes unchanged.
  for (const Case& c : {Case{{0.2f, 0.4f, 0.6f, 0.5f}, {0.4f, 0.8f, 1.2f, 1.0f}},
                        Case{{0.3f, 0.3f, 0.3f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
                        Case{{0.1f, 0.2f, 0.3f, 1.0f}, {0.1f, 0.2f, 0.3f, 1.0f}}}) {
    SCOPED_TRACE(c.stored.a);
    const EditorState state = document(height_and_albedo(), {DomainStorage::disabled(), DomainStorage::disabled(),
                                                             DomainStorage::constant(c.stored)});
    std::optional<Node> card = row(state, 2);
    ASSERT_TRUE(card);
    auto* swatch = only<ColorSwatch<model::PickedColor>>(*card);
    ASSERT_NE(swatch, nullptr);
    const model::Color& shown = swatch->property.value.rgba;
    EXPECT_FLOAT_EQ(shown.r, c.shown.r);
    EXPECT_FLOAT_EQ(shown.g, c.shown.g);
    EXPECT_FLOAT_EQ(shown.b, c.shown.b);
    EXPECT_FLOAT_EQ(shown.a, 1.0f);
    // The original has to be kept beside the shown colour because it cannot be worked back: {0.3,
    // 0.3, 0.3, 0} is shown as opaque black.
    ASSERT_TRUE(swatch->stored);
    EXPECT_EQ(swatch->stored->rgba, c.stored) << "the modal's Cancel goes back to the colour as stored";
    ASSERT_NE(swatch->property.id_text, nullptr);
    EXPECT_EQ(swatch->property.id_text(), "mathlib::types::color::PickedColor");

    Property<model::PickedColor> picked = swatch->property;
    picked.value = model::build_picked_color_from_rgba({0.9f, 0.1f, 0.1f, 1.0f});
    std::unique_ptr<Message> sent = (*swatch->binding.on_commit)(picked);
    ASSERT_TRUE(sent);
    EXPECT_EQ(*message_as<AppMessage>(*sent),
              AppMessage(AppMessage::SetLayerDomainConstantColor{1, 1, 2, {0.9f, 0.1f, 0.1f, 1.0f}}));
    // For the first case this commits {0.2, 0.4, 0.6, 0.5} although the swatch shows {0.4, 0.8,
    // 1.2, 1}. It must count as no change, or cancelling would send a message.
    picked.value = *swatch->stored;
    EXPECT_FALSE((*swatch->binding.on_commit)(picked)) << "a cancelled modal commits the stored colour";
  }
}

// Covers all nine pairs of current and picked kind: three give an empty output, the other six one
// message each.
TEST(LayerDomainStorage, PickingAKindSendsItUnlessItIsTheCurrentOne) {
  for (std::uint8_t current = 0; current < 3; ++current) {
    std::vector<DomainStorage> storages(3, DomainStorage::disabled());
    // The order matters: the index in this array is the number the selector reports for that kind.
    const DomainStorage kinds[] = {DomainStorage::disabled(), DomainStorage::constant({0, 0, 0, 1}),
                                   canvas(CanvasFormat::FloatChannel)};
    storages[1] = kinds[current];
    const EditorState state = document(height_and_albedo(), storages);
    std::optional<Node> card = row(state, 1);
    ASSERT_TRUE(card);
    auto* selector = only<EnumSelector<std::uint8_t>>(*card);
    ASSERT_NE(selector, nullptr);
    for (std::uint8_t picked = 0; picked < 3; ++picked) {
      SCOPED_TRACE(std::to_string(current) + " -> " + std::to_string(picked));
      // Asks the popup's binding for its output directly, so no popup layer has to be opened.
      const FrameOutput out = selector->popup().binding.pick_output(picked);
      if (picked == current) {
        EXPECT_TRUE(out.empty());
      } else {
        ASSERT_NE(sole(out), nullptr);
        EXPECT_EQ(*sole(out), AppMessage(AppMessage::SetLayerDomainStorage{1, 1, 1, static_cast<DomainStorageKind>(picked)}));
      }
    }
  }
}

TEST(LayerDomainStorage, PaintAndPreviewTogglesAreOutlinedWhileOn) {
  struct Case {
    bool edit_enabled;
    std::optional<std::size_t> override_domain;
    std::vector<OutlineStyle> paint, preview;
  };
  // The row under test is domain 1. In the second case the override names domain 2, so the preview
  // button must stay plain: the row compares the index and not just whether an override is set.
  const Case cases[] = {
      {false, std::nullopt, {}, {}},
      {true, 2, {OutlineStyle::AccentOutline}, {}},
      {false, 1, {}, {OutlineStyle::AccentOutline}},
  };
  for (const Case& c : cases) {
    EditorState state = document({domain("Height", CanvasFormat::FloatChannel, c.edit_enabled)},
                                 std::vector<DomainStorage>(2, DomainStorage::disabled()));
    state.model.domains.display_color_override = c.override_domain;
    std::optional<Node> card = row(state, 1);
    ASSERT_TRUE(card);
    Node* paint = uitest::find_node(*card, "app::paint");
    Node* preview = uitest::find_node(*card, "app::preview");
    ASSERT_TRUE(paint && preview);
    EXPECT_EQ(hooks_of(*paint), c.paint);
    EXPECT_EQ(hooks_of(*preview), c.preview);
    // Both buttons send the same message whether on or off. Turning the preview off is decided
    // when the message is applied, as the test with two taps shows.
    const auto& paint_out = dynamic_cast<Button&>(*paint->widget).prepared_output();
    const auto& preview_out = dynamic_cast<Button&>(*preview->widget).prepared_output();
    ASSERT_TRUE(sole(paint_out) && sole(preview_out));
    EXPECT_EQ(*sole(paint_out), AppMessage(AppMessage::ToggleDomainEditEnabled{1}));
    EXPECT_EQ(*sole(preview_out), AppMessage(AppMessage::SetDisplayColorOverride{1}));
  }
}

TEST(LayerDomainStorageFrames, PreviewTwiceSetsThenClearsTheOverrideAndRepickingSendsNothing) {
  EditorApp app(document(height_and_albedo(), {DomainStorage::disabled(), canvas(CanvasFormat::FloatChannel),
                                               DomainStorage::disabled()}));
  testkit::ViewHarness harness(std::make_unique<StateView>([](const EditorState& e) { return build_inspector_host(e, 1); }),
                               360, 900);
  // The view builds its page from the app's state, so the app is attached before the first
  // rebuild. It is declared before the harness and so outlives the pointer.
  harness.app = &app;
  harness.rebuild();
  // Taps the centre of a node. The rectangle is copied first, so the node is not needed again once
  // the press has begun.
  const auto tap_at = [&harness](const Node& node) {
    const testkit::RectPx r = testkit::rect_px(node);
    harness.press(r.x + r.width / 2, r.y + r.height / 2);
    harness.advance_ms(50);
    harness.release(r.x + r.width / 2, r.y + r.height / 2);
    harness.frame();
  };
  // The harness only collects messages; this applies them to the state and rebuilds the page.
  // Nodes found earlier must not be used afterwards, which is why the loop below looks the button
  // up on each pass.
  const auto apply_sent = [&] {
    for (const auto& m : harness.take_messages())
      if (const auto* a = message_as<AppMessage>(*m)) apply_editor_action(app.editor, *a, nullptr, EditorFrameServices{});
    harness.rebuild();
  };

  // The override after each tap: the first sets it to domain 0, the second sends the same message
  // and clears it.
  const std::optional<std::size_t> expected[] = {0, std::nullopt};
  for (const std::optional<std::size_t>& after : expected) {
    Node* preview = harness.find("app::preview");  // the mask's row comes first
    ASSERT_NE(preview, nullptr);
    tap_at(*preview);
    apply_sent();
    EXPECT_EQ(app.editor.model.domains.display_color_override, after);
    EXPECT_EQ(harness.find("app::preview")->paint_hooks.size(), after ? 1u : 0u);
  }

  // The height row's selector shows Canvas; picking Canvas again in its popup sends nothing.
  Node* card = harness.find("layer_domain_1");
  ASSERT_NE(card, nullptr);
  std::vector<Node*> nodes;
  collect_preorder(*card, nodes);
  Node* selector = nullptr;
  for (Node* n : nodes)
    if (dynamic_cast<EnumSelector<std::uint8_t>*>(n->widget.get())) selector = n;
  ASSERT_NE(selector, nullptr);
  tap_at(*selector);
  // The popup is a second layer over the page, hence index 1 below.
  ASSERT_EQ(harness.layers().size(), 2u);
  std::vector<Node*> options;
  collect_preorder(harness.root(1), options);
  Node* canvas_option = nullptr;
  Node* button = nullptr;
  // Preorder visits a button before the label inside it, so the last button seen when the label
  // matches is the one to tap.
  for (Node* n : options) {
    if (dynamic_cast<Button*>(n->widget.get())) button = n;
    if (auto* label = dynamic_cast<Label*>(n->widget.get());
        label && *label->text == ui_text("inspector.layer.storage.canvas"))
      canvas_option = button;
  }
  ASSERT_NE(canvas_option, nullptr);
  tap_at(*canvas_option);
  EXPECT_TRUE(harness.take_messages().empty());
  EXPECT_TRUE(app.editor.model.texture_sets[1].layers[1].domain_storages[1].canvas_storage());
}

TEST(LayerDomainStorageFrames, DoubleTapOnThePaintToggleLeavesOnlyThatDomainEditable) {
  // Height starts off while Albedo and the mask start on, so soloing Height has to change all
  // three flags.
  std::vector<model::Domain> custom = {domain("Height", CanvasFormat::FloatChannel, false),
                                       domain("Albedo", CanvasFormat::ByteColor, true)};
  EditorApp app(document(std::move(custom), {DomainStorage::disabled(), canvas(CanvasFormat::FloatChannel),
                                             DomainStorage::disabled()}));
  app.editor.model.domains.mask.edit_enabled = true;
  testkit::ViewHarness harness(std::make_unique<StateView>([](const EditorState& e) { return build_inspector_host(e, 1); }),
                               360, 900);
  harness.app = &app;
  harness.rebuild();
  Node* card = harness.find("layer_domain_1");  // the height row
  ASSERT_NE(card, nullptr);
  Node* paint = uitest::find_node(*card, "app::paint");
  ASSERT_NE(paint, nullptr);
  const testkit::RectPx r = testkit::rect_px(*paint);
  // One position serves every tap: nothing is applied or rebuilt until the end, so the button
  // stays where it is.
  const float x = r.x + r.width / 2.0f, y = r.y + r.height / 2.0f;
  // Two taps in a row have their presses 100 ms apart (40 held, 60 released), close enough to
  // count as a double tap.
  const auto tap = [&] {
    harness.press(x, y);
    harness.advance_ms(40);
    harness.release(x, y);
    harness.advance_ms(60);
  };

  // A single tap only toggles.
  tap();
  const MessageList single = harness.take_messages();
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(*message_as<AppMessage>(*single[0]), AppMessage(AppMessage::ToggleDomainEditEnabled{1}));
  // The long pause keeps the tap above from pairing with the first of the next two.
  harness.advance_ms(2000);

  tap();
  tap();
  // The pair may send other messages before the solo one, so only the last is fixed. All are
  // applied in order, and the solo must win over whatever the earlier ones changed.
  std::vector<AppMessage> sent;
  for (const auto& m : harness.take_messages())
    if (const auto* a = message_as<AppMessage>(*m)) sent.push_back(*a);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), AppMessage(AppMessage::SoloDomainEditing{1}));
  for (const AppMessage& a : sent) apply_editor_action(app.editor, a, nullptr, EditorFrameServices{});
  const model::DomainContainer& domains = app.editor.model.domains;
  EXPECT_FALSE(domains.mask.edit_enabled);
  EXPECT_TRUE(domains.custom[0].edit_enabled);
  EXPECT_FALSE(domains.custom[1].edit_enabled);
}

}  // namespace
}  // namespace orvel
