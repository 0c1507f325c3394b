/*
 * Checks the inspector's layer list: what a row shows, which commands its menu offers, how rows
 * are identified, and the path through the rename, resolution, import and export dialogs. The
 * first tests build a single row and read the outputs its buttons have prepared, following a
 * button's layer operation to the menu or modal it would open. The frame tests share LayerPage,
 * which lays out the whole inspector and taps or drags on it. Messages are compared and not
 * applied, so the state stays as it was built. They name the texture set first and then the layer.
 */
#include "ui/layer_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/state/app_message.h"
#include "support/editor_state_builder.h"
#include "toolkit/button.h"
#include "toolkit/contextual_menu.h"
#include "toolkit/icon.h"
#include "toolkit/label.h"
#include "toolkit/resolution_selector.h"
#include "toolkit/sort_container.h"
#include "toolkit/string_input_modal.h"
#include "toolkit/view_test_kit.h"
#include "ui/inspector_host.h"
#include "ui/tool_gallery.h"
#include "ui/ui_text.h"

namespace orvel {
namespace {

using uitest::EditorApp;
using uitest::EditorStateBuilder;
using uitest::StateView;
using uitest::widgets_in;
namespace fs = std::filesystem;

// Here the domains matter for their names, which the import and export selector lists as its
// choices.
model::Domain domain(std::string name, model::CanvasFormat format) {
  model::Domain d;
  d.name = model::SharedString(std::move(name));
  d.format = format;
  return d;
}

// Texture set 1 (set 0 is an empty decoy, so swapped indices show) of a document with the
// mask, "Height" and "Albedo" domains, shown by the active surface.
EditorState document(std::vector<model::CanvasLayer> layers, std::optional<std::size_t> active) {
  return EditorStateBuilder()
      .texture_set({}, std::nullopt)
      .texture_set(std::move(layers), active)
      .surface("Body", 1)
      .with([](EditorState& s) {
        // This order fixes the indices the import and export messages carry: Mask 0, Height 1,
        // Albedo 2.
        s.model.domains.mask = domain("Mask", model::CanvasFormat::ByteChannel);
        s.model.domains.custom = {domain("Height", model::CanvasFormat::FloatChannel),
                                  domain("Albedo", model::CanvasFormat::ByteColor)};
      })
      .build();
}

// The sides differ on purpose, so a swapped width and height shows in the size label and in the
// resolution selector.
model::CanvasLayer layer(std::string name, bool visible = true) {
  model::CanvasLayer l = uitest::canvas_layer(std::move(name), 2048, 1024);
  l.visible = visible;
  return l;
}

// The names carry the index, L0 being the bottom of the stack, so a value read from the wrong
// layer is easy to spot.
std::vector<model::CanvasLayer> layers(std::size_t count) {
  std::vector<model::CanvasLayer> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(layer("L" + std::to_string(i)));
  return out;
}

// Null for a message of another type, which lets callers filter a mixed list.
const AppMessage* app_message(const Message& message) { return message_as<AppMessage>(message); }

// The one message of an output; null when there is not exactly one.
const AppMessage* sole(const FrameOutput& out) {
  return out.messages.size() == 1 ? app_message(*out.messages[0]) : nullptr;
}

// Builds one row without the page around it. The last argument is the set index that ends up in
// the row's messages and identity, so it has to match the set the layers come from.
Node row_of(const EditorState& state, std::size_t index) {
  return build_layer_row(state.model.texture_sets[1].layers, index, state, 1);
}

// The button holding the icon `name` (the innermost one), or null.
Button* button_with_icon(Node& root, std::string_view name) {
  Button* found = nullptr;
  // `inside` is passed by value, so the enclosing button holds for a subtree only, and a sibling
  // goes back to the outer one. That matters here because the row is itself a button holding other
  // buttons. The first match in preorder is kept.
  std::function<void(Node&, Button*)> walk = [&](Node& node, Button* inside) {
    if (auto* b = dynamic_cast<Button*>(node.widget.get())) inside = b;
    if (auto* icon = dynamic_cast<Icon*>(node.widget.get()); icon && icon->name == name && !found) found = inside;
    for (Node& child : node.children) walk(child, inside);
  };
  walk(root, nullptr);
  return found;
}

// Reaches the menu without a press, through the layer the button is prepared to open. The
// reference points into that output and lasts only as long as the row. A missing button or
// operation throws, which fails the test, since a reference has no null to return.
const ContextualMenuView& menu_of(Node& row) {
  Button* trigger = button_with_icon(row, "app::contextual");
  if (!trigger) throw std::runtime_error("no menu button");
  const FrameOutput& out = trigger->prepared_output();
  return dynamic_cast<const ContextualMenuView&>(*out.layer_ops.at(0).layer->root_widget);
}

// Any form other than Action or Send gives "-", the same mark the expected lists use for a
// separator.
std::string label_of(const MenuEntry& entry) {
  if (const auto* a = std::get_if<MenuEntry::Action>(&entry.form)) return a->label;
  if (const auto* s = std::get_if<MenuEntry::Send>(&entry.form)) return s->label;
  return "-";
}

// Finds an entry by its displayed text, so `key` is resolved through ui_text first. The result
// refers into the menu.
const MenuEntry& entry(const ContextualMenuView& menu, std::string_view key) {
  for (const MenuEntry& e : menu.entries)
    if (label_of(e) == ui_text(key)) return e;
  throw std::runtime_error("no entry " + std::string(key));
}

// The layer an output opens.
const Layer& opened(const FrameOutput& out) { return *out.layer_ops.at(0).layer; }

// A missing node gives a visible marker instead of a crash, so the failing comparison tells what
// went wrong. A node that is not a label throws.
std::string text_of(Node& root, std::string_view id) {
  Node* node = uitest::find_node(root, id);
  return node ? *dynamic_cast<Label&>(*node->widget).text : "<none>";
}

// Two things vary the menu. Merging down and collapsing need a layer below, so index 0 lacks them;
// the mask storage decides between adding a mask and inverting or clearing one.
TEST(LayerList, MenuOffersTheCommandsThatFitTheLayer) {
  const auto kCanvasMask = model::DomainStorage::canvas(model::CanvasStorage{model::CanvasStorage::R8{}});
  const auto kConstantMask = model::DomainStorage::constant({1, 1, 1, 1});
  struct Case {
    const char* what;
    std::size_t count, index;
    // Entry 0 is the mask's storage. An empty list must be treated like a disabled mask.
    std::vector<model::DomainStorage> storages;
    std::vector<std::string_view> keys;  // "-" a separator
  };
  // The end of the menu is the same in every case, so the cases spell out just the part before it.
  const std::vector<std::string_view> tail = {"-", "inspector.layer.import_image", "inspector.layer.export_image",
                                              "inspector.layer.change_resolution", "-", "inspector.layer.delete"};
  const auto with_tail = [&tail](std::vector<std::string_view> head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // In the second case domain 1 holds a canvas while the mask is disabled, and the menu still
  // offers to add a mask: only storage 0 counts. A canvas mask and a constant mask lead to the
  // same commands.
  const Case cases[] = {
      {"single layer, no storages", 1, 0, {},
       with_tail({"inspector.layer.rename", "inspector.layer.duplicate", "-", "inspector.layer.add_white_mask",
                  "inspector.layer.add_black_mask"})},
      {"bottom of three, mask disabled", 3, 0, {model::DomainStorage::disabled(), kCanvasMask},
       with_tail({"inspector.layer.rename", "inspector.layer.duplicate", "-", "inspector.layer.add_white_mask",
                  "inspector.layer.add_black_mask"})},
      {"top of three, canvas mask", 3, 2, {kCanvasMask},
       with_tail({"inspector.layer.rename", "inspector.layer.duplicate", "inspector.layer.merge_down",
                  "inspector.layer.collapse_below", "-", "inspector.layer.invert_mask", "inspector.layer.clear_mask"})},
      {"middle, constant mask", 3, 1, {kConstantMask},
       with_tail({"inspector.layer.rename", "inspector.layer.duplicate", "inspector.layer.merge_down",
                  "inspector.layer.collapse_below", "-", "inspector.layer.invert_mask", "inspector.layer.clear_mask"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<model::CanvasLayer> stack = layers(c.count);
    stack[c.index].domain_storages = c.storages;
    const EditorState state = document(std::move(stack), 0);
    Node row = row_of(state, c.index);
    const ContextualMenuView& menu = menu_of(row);

    std::vector<std::string> shown, expected;
    for (const MenuEntry& e : menu.entries) shown.push_back(label_of(e));
    // The separator mark is no text key and passes through untranslated.
    for (std::string_view key : c.keys) expected.push_back(key == "-" ? "-" : ui_text(key));
    EXPECT_EQ(shown, expected);

    const std::size_t i = c.index;
    // Keyed by displayed label, since that is what a Send entry has beside its message. A white
    // mask is sent as 1.0 and a black one as 0.0.
    const std::map<std::string, AppMessage> sends = {
        {ui_text("inspector.layer.duplicate"), AppMessage(AppMessage::DuplicateLayer{1, i})},
        {ui_text("inspector.layer.merge_down"), AppMessage(AppMessage::MergeLayerDown{1, i})},
        {ui_text("inspector.layer.collapse_below"), AppMessage(AppMessage::CollapseAllBelow{1, i})},
        {ui_text("inspector.layer.invert_mask"), AppMessage(AppMessage::InvertLayerMask{1, i})},
        {ui_text("inspector.layer.clear_mask"), AppMessage(AppMessage::ClearLayerMask{1, i})},
        {ui_text("inspector.layer.add_white_mask"), AppMessage(AppMessage::AddLayerMask{1, i, 1.0f})},
        {ui_text("inspector.layer.add_black_mask"), AppMessage(AppMessage::AddLayerMask{1, i, 0.0f})},
        {ui_text("inspector.layer.delete"), AppMessage(AppMessage::DeleteLayer{1, i})},
    };
    for (const MenuEntry& e : menu.entries) {
      const auto* send = std::get_if<MenuEntry::Send>(&e.form);
      // Rename, resolution, import and export are Action entries, which open another layer instead
      // of sending a message, so they are passed over here.
      if (!send) continue;
      SCOPED_TRACE(send->label);
      ASSERT_TRUE(sends.count(send->label));
      EXPECT_EQ(*app_message(*send->message), sends.at(send->label));
    }
  }
}

// Each case replaces one of three layers and checks its row. Visibility drives the icon, the fill
// and the eye's message, while the active index drives the tint.
TEST(LayerList, RowShowsNameSizeVisibilityAndHighlights) {
  struct Case {
    std::string name;
    std::size_t index;
    bool visible;
    std::optional<std::size_t> active;
    std::string shown_name;
    std::string_view icon;
    // Order counts: on a row that is both active and hidden, the accent tint comes before the
    // neutral fill.
    std::vector<OutlineStyle> hooks;
  };
  // An unnamed layer is shown under its position counted from 1, so index 0 reads "Layer 1" and
  // index 2 reads "Layer 3".
  const Case cases[] = {
      {"Base", 0, true, 0, "Base", "app::show", {OutlineStyle::AccentTint}},
      {"", 0, true, std::nullopt, "Layer 1", "app::show", {}},
      {"", 2, true, 0, "Layer 3", "app::show", {}},
      {"Dirt", 1, false, 0, "Dirt", "app::hide", {OutlineStyle::NeutralFill}},
      {"Dirt", 1, false, 1, "Dirt", "app::hide", {OutlineStyle::AccentTint, OutlineStyle::NeutralFill}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown_name + " at " + std::to_string(c.index));
    std::vector<model::CanvasLayer> stack = layers(3);
    stack[c.index] = layer(c.name, c.visible);
    const EditorState state = document(std::move(stack), c.active);
    Node row = row_of(state, c.index);

    EXPECT_EQ(text_of(row, "layer_name"), c.shown_name);
    EXPECT_EQ(text_of(row, "resolution_label"), "2048x1024");
    // The eye is found by the icon of its current state and sends the opposite one: a hidden layer
    // shows app::hide and sends true.
    Button* eye = button_with_icon(row, c.icon);
    ASSERT_NE(eye, nullptr);
    ASSERT_NE(sole(eye->prepared_output()), nullptr);
    EXPECT_EQ(*sole(eye->prepared_output()), AppMessage(AppMessage::SetLayerVisibility{1, c.index, !c.visible}));

    // The row's own widget is a button that answers to the press through `press_output`, unlike
    // the eye, whose message is in its prepared output. It may be unset, so it is tested before
    // use.
    auto& press = dynamic_cast<Button&>(*row.widget);
    ASSERT_TRUE(press.press_output);
    ASSERT_NE(sole(*press.press_output), nullptr);
    EXPECT_EQ(*sole(*press.press_output), AppMessage(AppMessage::ActivateLayer{1, c.index}));

    std::vector<OutlineStyle> hooks;
    for (const auto& hook : row.paint_hooks) hooks.push_back(dynamic_cast<ThemeOutlineHook&>(*hook).style);
    EXPECT_EQ(hooks, c.hooks);
  }
}

TEST(LayerList, RowAndHandleShareAnIdentityFromTheLayersRuntimeId) {
  const EditorState state = document(layers(3), 0);
  const model::CanvasLayer& top = state.model.texture_sets[1].layers[2];
  // The identity joins set, layer index and runtime id, such as "1_2_" followed by the id. A row's
  // node id therefore changes when its layer moves to another index, even though the runtime id
  // stays.
  const std::string identity = layer_row_identity(1, 2, top);
  EXPECT_EQ(identity, "1_2_" + std::to_string(top.runtime_id.id.value));

  Node row = row_of(state, 2);
  EXPECT_EQ(row.id, node_id(identity));
  std::vector<Node*> nodes;
  collect_preorder(row, nodes);
  // The handle must carry the same node id as its row. A lookup by identity then finds both, which
  // the drag test relies on.
  std::size_t handles = 0;
  for (Node* n : nodes)
    if (dynamic_cast<SortHandle*>(n->widget.get())) {
      ++handles;
      EXPECT_EQ(n->id, row.id);
    }
  EXPECT_EQ(handles, 1u);
  EXPECT_EQ(row_of(state, 2).id, row.id) << "a rebuild keeps the identity";
  EXPECT_NE(row_of(state, 1).id, row.id);

  // A copy (a duplicate, a layer read back by undo) is another object; a move is the same one.
  model::CanvasLayer copy = top;
  EXPECT_NE(copy.runtime_id.id, top.runtime_id.id);
  EXPECT_EQ(copy, top) << "the id is no part of the layer's value";
  // Saved before the move, because `copy` must not be read for its id afterwards.
  const model::CardId before = copy.runtime_id.id;
  model::CanvasLayer moved = std::move(copy);
  EXPECT_EQ(moved.runtime_id.id, before);
  std::vector<model::CanvasLayer> grown;
  grown.push_back(std::move(moved));
  // Forty more layers force the vector to reallocate. A vector moves its elements then only if
  // their move constructor cannot throw, or if they cannot be copied; otherwise it copies them. A
  // copied layer would get a new id, so the move constructor of CanvasLayer has to stay noexcept.
  for (int i = 0; i < 40; ++i) grown.push_back(layer("x"));
  EXPECT_EQ(grown[0].runtime_id.id, before) << "growing the list moves the layers";
}

TEST(LayerList, IteratorYieldsEveryLayerInOrderAndNothingForAMissingSet) {
  const EditorState state = document(layers(3), 0);
  // The iterator keeps its own position, and the walk ends at the first empty result. Rows come in
  // stack order, starting from index 0.
  LayerRowIter rows(state, 1);
  std::vector<NodeId> ids;
  while (std::optional<Node> row = next_layer_row(rows)) ids.push_back(row->id);
  ASSERT_EQ(ids.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(ids[i], node_id(layer_row_identity(1, i, state.model.texture_sets[1].layers[i])));

  // Set 7 does not exist and set 0 exists without layers; both must end at the first call.
  LayerRowIter missing(state, 7);
  EXPECT_FALSE(next_layer_row(missing));
  LayerRowIter empty(state, 0);
  EXPECT_FALSE(next_layer_row(empty));
}

// Opens both dialogs from the menu of layer 1 without frames, checks what they start with, and
// commits a new value through their bindings.
TEST(LayerList, RenameAndResolutionOpenOnTheLayersValues) {
  const EditorState state = document(layers(2), 0);
  Node row = row_of(state, 1);
  const ContextualMenuView& menu = menu_of(row);

  const auto& rename = std::get<MenuEntry::Action>(entry(menu, "inspector.layer.rename").form);
  const auto& input = dynamic_cast<const StringInputView&>(*opened(rename.output).root_widget);
  EXPECT_EQ(input.title, ui_text("inspector.layer.rename_modal"));
  EXPECT_EQ(input.property.value, "L1");
  // A blank property with only a value set is enough to commit, so the set and layer indices in
  // the message must come from the binding.
  Property<std::string> typed;
  typed.value = "Roof";
  EXPECT_EQ(*app_message(*(*input.binding.on_commit)(typed)), AppMessage(AppMessage::RenameLayer{1, 1, "Roof"}));

  const auto& resize = std::get<MenuEntry::Action>(entry(menu, "inspector.layer.change_resolution").form);
  EXPECT_EQ(opened(resize.output).name, "resolution_selector");
  const auto& selector = dynamic_cast<const ResolutionSelector&>(*opened(resize.output).root_widget);
  // The size appears twice, as the property and as the two separate side fields, and both have to
  // start from the layer's 2048 by 1024.
  EXPECT_EQ(selector.property.value, (WidthHeight{2048, 1024}));
  EXPECT_EQ(selector.width.value, 2048u);
  EXPECT_EQ(selector.height.value, 1024u);
  EXPECT_EQ(selector.max_width, 32768u);
  EXPECT_EQ(selector.max_height, 32768u);
  Property<WidthHeight> chosen;
  // Unequal sides again, to fix that the message takes the width before the height.
  chosen.value = {512, 256};
  EXPECT_EQ(*app_message(*(*selector.binding.on_commit)(chosen)), AppMessage(AppMessage::ResizeLayer{1, 1, 512, 256}));
}

// ---- Through the toolkit's frames ----

struct LayerPage {
  // Declared before the harness, which keeps a pointer to it: members are destroyed in reverse
  // order, so the harness goes first. Copying or moving a page would leave that pointer on the old
  // app.
  EditorApp app;
  testkit::ViewHarness harness;

  explicit LayerPage(EditorState state, float width = 360, float height = 900)
      : app(std::move(state)),
        harness(std::make_unique<StateView>([](const EditorState& e) { return build_inspector_host(e, 1); }), width,
                height) {
    // The view builds from the app's state, so the app has to be attached before the first
    // rebuild.
    harness.app = &app;
    harness.rebuild();
  }

  // Presses and releases at the node's centre, then runs a frame so that whatever the tap opened
  // is laid out. Node pointers taken before the tap should be looked up again.
  void tap_at(const Node& node) {
    const testkit::RectPx r = testkit::rect_px(node);
    const float x = r.x + r.width / 2, y = r.y + r.height / 2;
    harness.press(x, y);
    harness.advance_ms(50);
    harness.release(x, y);
    harness.frame();
  }

  // The entry button of an open popup whose label reads `text`.
  Node* button_reading(std::size_t layer, const std::string& text) {
    // Preorder reaches a button before the label it holds, so the last button passed is the one
    // wanted. The result is null if no label matches, or if the match comes before any button.
    std::vector<Node*> nodes;
    collect_preorder(harness.root(layer), nodes);
    Node* button = nullptr;
    for (Node* n : nodes) {
      if (dynamic_cast<Button*>(n->widget.get())) button = n;
      if (auto* label = dynamic_cast<Label*>(n->widget.get()); label && *label->text == text) return button;
    }
    return nullptr;
  }

  // The menu button of the row of layer `index` of texture set 1.
  Node* menu_button(std::size_t index) {
    // This must be a reference: a copied layer has a new runtime id, and its identity would match
    // no row.
    const model::CanvasLayer& l = app.editor.model.texture_sets[1].layers[index];
    // The handle shares this identity, but the row encloses it and is found first.
    Node* row = harness.find(layer_row_identity(1, index, l));
    if (!row) return nullptr;
    std::vector<Node*> nodes;
    collect_preorder(*row, nodes);
    Node* button = nullptr;
    for (Node* n : nodes) {
      if (dynamic_cast<Button*>(n->widget.get())) button = n;
      if (auto* icon = dynamic_cast<Icon*>(n->widget.get()); icon && icon->name == "app::contextual") return button;
    }
    return nullptr;
  }
};

TEST(LayerListFrames, PressingARowActivatesItsLayerButItsEyeOnlyTogglesVisibility) {
  LayerPage page(document(layers(3), 0));
  const std::vector<Node*> names = page.harness.find_all("layer_name");
  // With three rows the middle one is index 1 whichever way the list runs, so the tap does not
  // depend on the drawing direction.
  ASSERT_EQ(names.size(), 3u);
  // The tap lands on the name label inside the row, so this also shows that the label lets the
  // press through to the row's button.
  page.tap_at(*names[1]);
  MessageList sent = page.harness.take_messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(*app_message(*sent[0]), AppMessage(AppMessage::ActivateLayer{1, 1}));

  Node* row = page.harness.find(layer_row_identity(1, 2, page.app.editor.model.texture_sets[1].layers[2]));
  ASSERT_NE(row, nullptr);
  std::vector<Node*> nodes;
  collect_preorder(*row, nodes);
  Node* eye = nullptr;
  for (Node* n : nodes)
    if (auto* icon = dynamic_cast<Icon*>(n->widget.get()); icon && icon->name == "app::show") eye = n;
  ASSERT_NE(eye, nullptr);
  page.tap_at(*eye);
  // Exactly one message: the eye lies within the row's button, and its tap must not activate the
  // layer as well.
  sent = page.harness.take_messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(*app_message(*sent[0]), AppMessage(AppMessage::SetLayerVisibility{1, 2, false}));
}

TEST(LayerListFrames, DraggingAHandleRepositionsTheLayer) {
  LayerPage page(document(layers(3), 0));
  // A reference to the live layers, since copies would have other runtime ids and so other
  // identities.
  const auto& stack = page.app.editor.model.texture_sets[1].layers;
  const std::vector<Node*> first = page.harness.find_all(layer_row_identity(1, 0, stack[0]));
  ASSERT_EQ(first.size(), 2u) << "the row and its handle";
  // The lookup gives the enclosing row first and its handle second, hence index 1.
  const testkit::RectPx handle = testkit::rect_px(*first[1]);
  const testkit::RectPx last = testkit::rect_px(*page.harness.find(layer_row_identity(1, 2, stack[2])));
  const float x = handle.x + handle.width / 2;
  page.harness.press(x, handle.y + handle.height / 2);
  page.harness.frame();
  // Moves down 8 pixels at a time with a frame after each step, so the list can follow the
  // pointer. The loop expects row 2 to lie lower on the page than row 0.
  for (float y = handle.y + handle.height / 2; y < last.y + last.height / 2; y += 8) {
    page.harness.drag(x, y);
    page.harness.frame();
  }
  // The steps can stop short of the target, so a last move puts the pointer on the centre of row 2
  // before the release.
  page.harness.drag(x, last.y + last.height / 2);
  page.harness.frame();
  page.harness.release(x, last.y + last.height / 2);
  page.harness.frame();
  std::vector<AppMessage> moves;
  // Other messages are ignored, but there may be just one reposition for the whole drag, not one
  // for every frame. Its fields are the set, the old index and the new index.
  for (const auto& m : page.harness.take_messages())
    if (const AppMessage* a = app_message(*m); a && a->get_if<AppMessage::RepositionLayer>()) moves.push_back(*a);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0], AppMessage(AppMessage::RepositionLayer{1, 0, 2}));
}

TEST(LayerListFrames, TheListTakesThePagesFreeHeight) {
  LayerPage page(document(layers(2), 0), 360, 900);
  Node* inspector = page.harness.find("layer_inspector");
  Node* section = page.harness.find("layer_list_inspector");
  Node* list = page.harness.find("layers_list");
  ASSERT_TRUE(inspector && section && list);
  const testkit::RectPx outer = testkit::rect_px(*inspector), inner = testkit::rect_px(*list);
  // Of the page's 900 pixels, 880 must go to the inspector, which leaves at most 20 for margins.
  EXPECT_GE(outer.height, 880.0f);
  // Bottom edges are compared as well as heights, so a list that is tall enough but runs past the
  // page also fails. The tolerance of 12 pixels leaves room for padding.
  EXPECT_NEAR(inner.y + inner.height, outer.y + outer.height, 12.0f);
  EXPECT_GT(inner.height, 600.0f) << "two rows, yet the list fills the rest";
  EXPECT_NEAR(testkit::rect_px(*section).y + testkit::rect_px(*section).height, outer.y + outer.height, 12.0f);
}

// Follows the path of a user: menu button, menu entry, domain choice, then the file request, whose
// callback the test answers itself. Each case starts from a new page, so no popup or request
// carries over.
TEST(LayerListFrames, ImportAndExportAskForADomainThenAFile) {
  struct Case {
    std::string_view entry;
    std::string domain_name;
    std::size_t domain;
  };
  for (const Case& c : {Case{"inspector.layer.import_image", "Height", 1}, Case{"inspector.layer.export_image", "Albedo", 2},
                        Case{"inspector.layer.export_image", "Mask", 0}}) {
    SCOPED_TRACE(std::string(c.entry) + " " + c.domain_name);
    LayerPage page(document(layers(2), 0));
    Node* menu = page.menu_button(1);
    ASSERT_NE(menu, nullptr);
    page.tap_at(*menu);
    ASSERT_EQ(page.harness.layers().size(), 2u);
    EXPECT_EQ(page.harness.layer(1).name, "contextual");
    Node* item = page.button_reading(1, ui_text(c.entry));
    ASSERT_NE(item, nullptr);
    page.tap_at(*item);
    // The index is computed because the check does not depend on whether the domain selector
    // replaces the menu or opens above it.
    const std::size_t top = page.harness.layers().size() - 1;
    ASSERT_EQ(page.harness.layer(top).name, "domain_selector");
    Node* pick = page.button_reading(top, c.domain_name);
    ASSERT_NE(pick, nullptr);
    page.tap_at(*pick);
    EXPECT_TRUE(page.harness.take_messages().empty()) << "nothing before the dialog answers";

    // Choosing the domain must lead to exactly one request; its callback has to remember the set,
    // layer and domain, as it is given paths only.
    ASSERT_EQ(page.harness.platform_requests().size(), 1u);
    PlatformRequest& request = page.harness.platform_requests()[0];
    const fs::path a("/tmp/a.png"), b("/tmp/b.png");
    if (auto* open = std::get_if<OpenFilesRequest>(&request)) {
      EXPECT_TRUE(open->extensions.empty());
      EXPECT_EQ(open->multiple, 0);
      EXPECT_FALSE(open->start_directory);
      EXPECT_TRUE((*open->callback)({}).empty()) << "cancelled";
      // Each chosen path becomes an import message of its own, in the order given and for the same
      // layer and domain.
      const MessageList sent = (*open->callback)({a, b});
      ASSERT_EQ(sent.size(), 2u);
      EXPECT_EQ(*app_message(*sent[0]),
                AppMessage(AppMessage::ImportImageToLayer{1, 1, c.domain, PersistentFile::file_system(a)}));
      EXPECT_EQ(*app_message(*sent[1]),
                AppMessage(AppMessage::ImportImageToLayer{1, 1, c.domain, PersistentFile::file_system(b)}));
    } else {
      // Exports ask for a single file, so the answer is one optional path and one message. A
      // request of any other type makes std::get throw and fails the test.
      auto& save = std::get<SaveFileRequest>(request);
      EXPECT_EQ(save.proposed_name, "layer.png");
      EXPECT_EQ(save.required_extension, "png");
      EXPECT_FALSE(save.start_directory);
      EXPECT_TRUE((*save.callback)(std::nullopt).empty()) << "cancelled";
      const MessageList sent = (*save.callback)(a);
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(*app_message(*sent[0]),
                AppMessage(AppMessage::ExportLayerImage{1, 1, c.domain, PersistentFile::file_system(a)}));
    }
  }
}

}  // namespace
}  // namespace orvel
