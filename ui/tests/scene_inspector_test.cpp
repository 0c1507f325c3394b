/*
 * Checks the scene inspector's three tabs, its surface cards and its reference rows, from the
 * nodes they build to the state changes their messages cause. Many cases build one card, row or
 * tab and read a button's prepared output; others tap in a live harness and collect the messages.
 * Shown::apply closes the loop by running a message through the dispatcher and rebuilding, so the
 * next lookup sees the new state. File dialogs are answered by choose, which calls the request's
 * callback with given paths. Tests that switch the locale set it back to English at the end,
 * because the others compare English labels.
 */
#include "ui/scene_inspector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application/translation.h"
#include "core/document/new_document.h"
#include "core/state/app_message.h"
#include "core/state/editor_action.h"
#include "core/state/viewport/reference_images_gpu.h"
#include "support/editor_state_builder.h"
#include "support/node_queries.h"
#include "toolkit/button.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/contextual_menu.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/string_input_modal.h"
#include "toolkit/texture_view.h"
#include "toolkit/view_test_kit.h"
#include "toolkit/widgets.h"
#include "ui/export_screens.h"
#include "ui/inspector_host.h"
#include "ui/tool_gallery.h"
#include "ui/ui_text.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using uitest::EditorApp;
using uitest::EditorStateBuilder;
using uitest::button_showing;
using uitest::find_node;
using uitest::label_texts;
using uitest::shows;
using uitest::StateView;
using uitest::widgets_in;

// A harness showing one view of an editor state; `apply` runs a message through the
// dispatcher and rebuilds, as the application does.
struct Shown {
  // The harness points at this member, so a Shown must not be copied or moved after construction.
  EditorApp app;
  testkit::ViewHarness harness;

  Shown(EditorState state, std::function<Node(const EditorState&)> view)
      : app(std::move(state)), harness(std::make_unique<StateView>(std::move(view)), 500, 900) {
    harness.app = &app;
    // The harness's own first build ran without an application, so the view is built again now
    // that one is set.
    harness.rebuild();
  }
  // Without a view of its own, a case shows the whole inspector, including the tab row.
  explicit Shown(EditorState state) : Shown(std::move(state), build_scene_inspector) {}

  // A failed ASSERT returns from this function only; the calling test goes on with the state
  // unchanged.
  void apply(const Message& message) {
    const auto* app_message = message_as<AppMessage>(message);
    ASSERT_NE(app_message, nullptr);
    apply_editor_action(app.editor, *app_message, nullptr, EditorFrameServices{});
    // Rebuilding replaces the nodes, so a reference obtained from find before the call must be
    // fetched again. The message may itself belong to the old tree, which is why it is not used
    // after this point.
    harness.rebuild();
  }
  Node& find(std::string_view id) {
    Node* node = harness.find(id);
    if (!node) ADD_FAILURE() << "no node " << id;
    return *node;
  }
};

// Reads what a click would send, without a harness or pointer events. The cast throws if the
// node's widget is not a Button.
const FrameOutput& click_of(Node& node) { return dynamic_cast<Button&>(*node.widget).prepared_output(); }

// Expects exactly one message and returns a reference into the output, so the button must outlive
// the result. The fallback kNone is a message that no caller expects, so a comparison with it
// fails where a null pointer would crash.
const AppMessage& sole_message(const FrameOutput& output) {
  EXPECT_EQ(output.messages.size(), 1u);
  static const AppMessage kNone(AppMessage::ShowAllSurfaces{});
  if (output.messages.empty()) return kNone;
  const auto* message = message_as<AppMessage>(*output.messages[0]);
  return message ? *message : kNone;
}

// Answers an open-file request as a dialog would with these paths.
MessageList choose(const PlatformRequest& request, std::vector<fs::path> paths) {
  // std::get throws if the request is not an open-file request, so each use of choose also checks
  // the kind of request.
  const auto& open = std::get<OpenFilesRequest>(request);
  EXPECT_TRUE(open.extensions.empty());
  EXPECT_EQ(open.multiple, 1) << "the user may choose several files";
  return (*open.callback)(std::move(paths));
}

// V is an AppMessage alternative with a file member. Messages of other kinds are left out, so
// comparing the result with the full path list also catches a file sent as the wrong kind.
template <class V>
std::vector<fs::path> imported_paths(const MessageList& messages) {
  std::vector<fs::path> out;
  for (const auto& m : messages)
    if (const auto* message = message_as<AppMessage>(*m))
      if (const V* v = message->get_if<V>()) out.push_back(v->file.path());
  return out;
}

// The names are out of alphabetical order and their extensions differ, so sorting or filtering the
// chosen files would break the comparisons.
const std::vector<fs::path> kThreeFiles = {"/tmp/c.png", "/tmp/a.png", "/tmp/b.jpg"};

// The menu a card's trigger opens.
const ContextualMenuView& menu_of(Node& card) {
  // Tries the card's buttons in turn until one opens a layer named "contextual"; buttons that open
  // nothing or another layer are passed over. The returned menu belongs to that layer, so the card
  // must stay alive while the menu is read.
  for (Button* button : widgets_in<Button>(card)) {
    const FrameOutput& out = button->prepared_output();
    if (!out.layer_ops.empty() && out.layer_ops[0].layer->name == "contextual")
      return dynamic_cast<const ContextualMenuView&>(*out.layer_ops[0].layer->root_widget);
  }
  ADD_FAILURE() << "no menu";
  static const ContextualMenuView kEmpty({});
  return kEmpty;
}

std::string entry_label(const MenuEntry& entry) {
  if (const auto* a = std::get_if<MenuEntry::Action>(&entry.form)) return a->label;
  if (const auto* s = std::get_if<MenuEntry::Send>(&entry.form)) return s->label;
  // Separators have no text, so "-" marks their place in a list of labels.
  return "-";
}

// Only for entries that send a message; std::get throws for an action or a separator.
const AppMessage& sent_by(const MenuEntry& entry) {
  return *message_as<AppMessage>(*std::get<MenuEntry::Send>(entry.form).message);
}

// Gives the styles of the hooks of type Hook in the order they are attached to the node, so the
// comparisons also check that order.
template <class Hook>
std::vector<OutlineStyle> theme_hooks(const Node& node) {
  std::vector<OutlineStyle> out;
  for (const auto& hook : node.paint_hooks)
    if (const auto* h = dynamic_cast<const Hook*>(hook.get())) out.push_back(h->style);
  return out;
}

model::MeshSurface surface_named(std::string name) {
  model::MeshSurface s;
  s.name = std::move(name);
  return s;
}

// The surfaces are named s0, s1 and so on, which the identity test relies on when it reuses an old
// name.
EditorState with_surfaces(std::size_t count) {
  EditorStateBuilder builder;
  for (std::size_t i = 0; i < count; ++i) builder.surface("s" + std::to_string(i));
  return builder.build();
}

// ---- Tabs ----

TEST(SceneInspectorTabs, StoredByteChoosesTheContentAndTheMark) {
  // Bytes 0 to 2 name a tab. Larger ones still show the references content, but no tab button is
  // marked; 3 and 255 are the ends of that range.
  struct Case {
    std::uint8_t stored;
    const char* content;
    std::optional<std::size_t> marked;
  };
  for (const Case& c : {Case{0, "surfaces_outliner", 0}, Case{1, "texture_sets_and_domains_outliner", 1},
                        Case{2, "references_outliner", 2}, Case{3, "references_outliner", std::nullopt},
                        Case{255, "references_outliner", std::nullopt}}) {
    SCOPED_TRACE(int(c.stored));
    EditorState state = with_surfaces(1);
    state.scene_inspector_tab = c.stored;
    Shown shown(std::move(state));
    EXPECT_NE(shown.harness.find(c.content), nullptr);
    // Counting all three contents shows that the expected one is there alone.
    int contents = 0;
    for (const char* id : {"surfaces_outliner", "texture_sets_and_domains_outliner", "references_outliner"})
      contents += shown.harness.find(id) != nullptr;
    EXPECT_EQ(contents, 1);
    Node* choice = shown.harness.find_widget<ChoiceButtons<std::uint8_t>>();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(testkit::ViewHarness::widget_of<ChoiceButtons<std::uint8_t>>(*choice).selected_index(), c.marked);
  }
  EXPECT_EQ(scene_inspector_tab(1), SceneInspectorTab::TextureSets);
  EXPECT_EQ(scene_inspector_tab(200), SceneInspectorTab::References);
}

TEST(SceneInspectorTabs, NewStateShowsSurfacesAndPickingATabSendsIt) {
  Shown shown(EditorStateBuilder().build());
  EXPECT_NE(shown.harness.find("surfaces_outliner"), nullptr);
  // Index 2 of the inspector host leads to the scene inspector.
  EXPECT_EQ(build_inspector_host(shown.app.editor, 2).id, node_id("scene_inspector"));
  struct Case {
    const char* label;
    std::uint8_t tab;
  };
  // The messages are taken but not applied, so the stored tab stays 0 throughout. The last pick is
  // therefore the tab already shown, and it must send its message all the same.
  for (const Case& c : {Case{"References", 2}, Case{"Texture Sets", 1}, Case{"Surfaces", 0}}) {
    shown.harness.tap(c.label);
    const MessageList sent = shown.harness.take_messages();
    ASSERT_EQ(sent.size(), 1u) << c.label;
    EXPECT_EQ(*message_as<AppMessage>(*sent[0]), AppMessage(AppMessage::SetSceneInspectorTab{c.tab}));
  }
}

// ---- Surfaces tab ----

TEST(SurfacesTab, EmptyDocumentHasOnlyTheImportButtonAboveAnEmptyList) {
  Shown shown(EditorStateBuilder().build());
  Node& content = shown.find("surfaces_outliner");
  ASSERT_EQ(content.children.size(), 2u) << "no callout, no placeholder";
  EXPECT_EQ(content.children[0].id, node_id("inspector.scene.surface.import"));
  EXPECT_TRUE(shows(content.children[0], "Import Mesh Surface"));
  EXPECT_EQ(content.children[1].id, node_id("outliner_scroll"));
  EXPECT_TRUE(shown.find("outliner").children.empty());

  shown.harness.tap("inspector.scene.surface.import");
  // The tap leaves a platform request; the import messages exist only once its callback is called
  // with paths.
  ASSERT_EQ(shown.harness.platform_requests().size(), 1u);
  const MessageList chosen = choose(shown.harness.platform_requests()[0], kThreeFiles);
  EXPECT_EQ(imported_paths<AppMessage::ImportScene>(chosen), kThreeFiles);
  // The same request is answered a second time, now with no paths, as when the user cancels.
  EXPECT_TRUE(choose(shown.harness.platform_requests()[0], {}).empty()) << "a cancelled dialog sends nothing";
}

TEST(SurfacesTab, CalloutCountsHiddenSurfaces) {
  struct Case {
    std::size_t surfaces;
    std::vector<std::size_t> muted;
    std::optional<std::size_t> soloed;
    std::optional<std::string> text;
  };
  // A mute hides its own surface and a solo hides all the others. In the last row surface 1 of 3
  // is both: the solo hides two and the mute hides the soloed one, so all 3 count as hidden. The
  // text switches to the singular for a count of one.
  const std::vector<Case> cases = {
      {5, {}, std::nullopt, std::nullopt},
      {5, {3}, std::nullopt, "1 surface in the scene is hidden"},
      {5, {0, 2, 4}, std::nullopt, "3 surfaces in the scene are hidden"},
      {5, {0, 1, 2, 3, 4}, std::nullopt, "5 surfaces in the scene are hidden"},
      {1, {0}, std::nullopt, "1 surface in the scene is hidden"},
      {5, {}, 1, "4 surfaces in the scene are hidden"},
      {3, {1}, 1, "3 surfaces in the scene are hidden"},
  };
  for (const Case& c : cases) {
    EditorState state = with_surfaces(c.surfaces);
    for (std::size_t i : c.muted) state.model.surfaces.surfaces[i].visibility_mute = true;
    if (c.soloed) state.model.surfaces.surfaces[*c.soloed].visibility_solo = true;
    Shown shown(std::move(state));
    Node* callout = shown.harness.find("outliner_visibility_warning");
    Node& content = shown.find("surfaces_outliner");
    if (!c.text) {
      EXPECT_EQ(callout, nullptr);
      // The two children left are the import button and the list.
      EXPECT_EQ(content.children.size(), 2u);
      continue;
    }
    ASSERT_NE(callout, nullptr) << *c.text;
    EXPECT_EQ(content.children.size(), 3u);
    EXPECT_EQ(content.children[1].id, callout->id) << "between the import button and the list";
    EXPECT_EQ(label_texts(*callout),
              (std::vector<std::string>{"Partial Visibility", *c.text, "Show All"}));
    // Hidden surfaces keep their cards, since the list is where they can be shown again.
    EXPECT_EQ(shown.find("outliner").children.size(), c.surfaces);
  }
}

TEST(SurfacesTab, ShowAllClearsMuteAndSoloAndTheCallout) {
  // One surface is muted and another soloed, so a message that cleared only one kind of flag would
  // fail.
  EditorState state = with_surfaces(3);
  state.model.surfaces.surfaces[0].visibility_mute = true;
  state.model.surfaces.surfaces[2].visibility_solo = true;
  Shown shown(std::move(state));
  shown.harness.tap("showallbtn");
  const MessageList sent = shown.harness.take_messages();
  ASSERT_EQ(sent.size(), 1u);
  shown.apply(*sent[0]);
  for (const model::MeshSurface& s : shown.app.editor.model.surfaces.surfaces) {
    EXPECT_FALSE(s.visibility_mute);
    EXPECT_FALSE(s.visibility_solo);
  }
  // The callout depends on the flags alone, so it disappears with the rebuild inside apply.
  EXPECT_EQ(shown.harness.find("outliner_visibility_warning"), nullptr);
}

// ---- Texture Sets tab ----

TEST(TextureSetsTab, NewTextureSetIsNamedTheSameInEveryLocale) {
  // The button's caption is translated and is looked up in the current locale, while the name
  // stored in the document must stay the same in all three.
  for (const char* locale : {"en", "ja", "zh"}) {
    SCOPED_TRACE(locale);
    set_current_locale(locale);
    EditorState editor = EditorStateBuilder().build();
    Node tab = build_scene_texture_sets_tab(editor);
    Node* button = button_showing(tab, ui_text_or_key("inspector.scene.texture_set.new"));
    ASSERT_NE(button, nullptr);
    // The second press reuses the message of the first build. Both sets get the same name, so no
    // number is added to keep them apart.
    for (int press = 0; press < 2; ++press)
      apply_editor_action(editor, sole_message(click_of(*button)), nullptr, EditorFrameServices{});
    ASSERT_EQ(editor.model.texture_sets.size(), 2u);
    for (const model::TextureSet& set : editor.model.texture_sets) EXPECT_EQ(set.name, "New Texture Set");
  }
  // Later tests search for English captions, so the locale must not stay on the last one tried.
  set_current_locale("en");
}

TEST(TextureSetsTab, NewDomainIsAColourDomainNumberedByTheDispatcher) {
  EditorState editor = EditorStateBuilder().build();
  // The existing domains are byte-format albedo ones, so the float colour domain expected below
  // cannot be a copy of their settings.
  for (const char* name : {"Paint", "Gloss"})
    editor.model.domains.custom.push_back(model::new_domain(name, model::CanvasFormat::ByteColor, model::DomainUsage::Albedo));
  Node tab = build_scene_texture_sets_tab(editor);
  for (const char* id : {"texture_sets_section", "texture_sets_list", "domains_outliner", "domains_list"})
    EXPECT_NE(find_node(tab, id), nullptr) << id;
  Node* button = button_showing(tab, "New Domain");
  ASSERT_NE(button, nullptr);
  const AppMessage& add = sole_message(click_of(*button));
  ASSERT_NE(add.get_if<AppMessage::AddDomain>(), nullptr);
  // The message carries no name; the dispatcher picks one when it applies it.
  EXPECT_FALSE(add.get_if<AppMessage::AddDomain>()->name);
  apply_editor_action(editor, add, nullptr, EditorFrameServices{});
  ASSERT_EQ(editor.model.domains.custom.size(), 3u);
  const model::Domain& added = editor.model.domains.custom[2];
  // Two custom domains exist before the action, so the new one gets number 3, although neither
  // existing name holds a number.
  EXPECT_EQ(added.name, "Domain 3");
  EXPECT_EQ(added.usage, model::DomainUsage::Color);
  EXPECT_EQ(added.format, model::CanvasFormat::FloatColor);
}

// ---- References tab ----

TEST(ReferencesTab, ChosenFilesAreImportedInTheirOrder) {
  EditorState state = EditorStateBuilder().build();
  // Tab 2 is the references tab; the default tab would not build the nodes looked up here.
  state.scene_inspector_tab = 2;
  Shown shown(std::move(state));
  Node& content = shown.find("references_outliner");
  ASSERT_EQ(content.children.size(), 2u);
  EXPECT_EQ(content.children[1].id, node_id("references_outliner_scroll"));
  EXPECT_TRUE(shown.find("references_list").children.empty());

  shown.harness.tap("inspector.scene.reference.import");
  EXPECT_TRUE(shown.harness.take_messages().empty()) << "nothing before the dialog answers";
  ASSERT_EQ(shown.harness.platform_requests().size(), 1u);
  const MessageList chosen = choose(shown.harness.platform_requests()[0], kThreeFiles);
  // One message per chosen file. The count matters because imported_paths would silently skip a
  // message of another kind.
  ASSERT_EQ(chosen.size(), 3u);
  EXPECT_EQ(imported_paths<AppMessage::ImportReferenceImage>(chosen), kThreeFiles);
}

// ---- Surface cards ----

TEST(SurfaceCard, TitleRenameAndDelete) {
  // The two unnamed surfaces show titles made from their index, "Surface 0" and "Surface 1", while
  // a named one shows its own name.
  EditorStateBuilder builder;
  builder.surface("").surface("").surface("Body");
  const EditorState state = builder.build();
  const char* titles[] = {"Surface 0", "Surface 1", "Body"};
  for (std::size_t i = 0; i < 3; ++i) {
    std::optional<Node> card = surface_card(state, i);
    ASSERT_TRUE(card);
    EXPECT_EQ(label_texts(*card).front(), titles[i]);
    // The card itself is a button, and clicking it selects the surface.
    EXPECT_EQ(sole_message(click_of(*card)), AppMessage(AppMessage::SelectSurface{i}));

    const ContextualMenuView& menu = menu_of(*card);
    // The entries are read by position below, and other tests take index 3 as the texture set
    // entry, so their number and order are both fixed here.
    ASSERT_EQ(menu.entries.size(), 4u);
    std::vector<std::string> labels;
    for (const MenuEntry& e : menu.entries) labels.push_back(entry_label(e));
    EXPECT_EQ(labels, (std::vector<std::string>{"Delete", "Rename", "-", "Assign Texture Set"}));
    EXPECT_EQ(sent_by(menu.entries[0]), AppMessage(AppMessage::RemoveSurface{i}));
    // Rename is an action and not a plain message: its output opens a text modal, and the rename
    // message comes from that modal's commit callback.
    const auto& rename = std::get<MenuEntry::Action>(menu.entries[1].form);
    const auto& modal = dynamic_cast<const StringInputView&>(*rename.output.layer_ops.at(0).layer->root_widget);
    EXPECT_EQ(modal.title, "Mesh Surface Name");
    EXPECT_EQ(modal.property.value, i == 2 ? "Body" : "") << "the stored name, not the title";
    Property<std::string> typed;
    typed.value = "Arm";
    // The callback adds the surface's index to the typed text, so the message names its target
    // without asking the state again.
    EXPECT_EQ(*message_as<AppMessage>(*(*modal.binding.on_commit)(typed)),
              AppMessage(AppMessage::RenameSurface{i, "Arm"}));
  }
  // Index 3 is one past the end. The card and the axis toggle give nullopt, and the toggle row
  // comes back as a node without children.
  EXPECT_FALSE(surface_card(state, 3));
  EXPECT_FALSE(symmetry_axis_toggle(state, 3, 0));
  EXPECT_TRUE(surface_symmetry_toggles(state, 3).children.empty());
}

TEST(SurfaceCard, MuteSoloActiveHighlightAndHiddenShade) {
  using O = std::vector<OutlineStyle>;
  // The accent tint marks the active card and a switched-on Mute or Solo button, and the neutral
  // fill shades a card whose surface is hidden.
  const O tint{OutlineStyle::AccentTint};
  struct Case {
    const char* what;
    std::optional<std::size_t> muted;
    std::optional<std::size_t> soloed;
    std::size_t active;
    // Per card: the mute and solo buttons' highlights and the card's decorations.
    std::vector<O> mute, solo, card;
  };
  const O none;
  const O shaded{OutlineStyle::NeutralFill};
  // A card can carry both decorations. The lists are compared in order, so the tint has to come
  // before the shade.
  const O active_shaded{OutlineStyle::AccentTint, OutlineStyle::NeutralFill};
  // In the last row the two unsoloed cards are shaded although neither is muted, and their Mute
  // buttons stay plain. Shading follows whether a surface is visible, while the buttons follow the
  // surface's own flags.
  const std::vector<Case> cases = {
      {"plain", std::nullopt, std::nullopt, 0, {none, none, none}, {none, none, none}, {tint, none, none}},
      {"muted", 1, std::nullopt, 0, {none, tint, none}, {none, none, none}, {tint, shaded, none}},
      {"muted and active", 0, std::nullopt, 0, {tint, none, none}, {none, none, none}, {active_shaded, none, none}},
      {"soloed shades the others", std::nullopt, 2, 2, {none, none, none}, {none, none, tint},
       {shaded, shaded, tint}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditorState state = with_surfaces(3);
    if (c.muted) state.model.surfaces.surfaces[*c.muted].visibility_mute = true;
    if (c.soloed) state.model.surfaces.surfaces[*c.soloed].visibility_solo = true;
    state.model.surfaces.active_surface_idx = c.active;
    for (std::size_t i = 0; i < 3; ++i) {
      std::optional<Node> card = surface_card(state, i);
      ASSERT_TRUE(card);
      EXPECT_EQ(theme_hooks<ThemeOutlineHook>(*card), c.card[i]) << i;
      Node* mute = button_showing(*card, "Mute");
      Node* solo = button_showing(*card, "Solo");
      ASSERT_TRUE(mute && solo);
      EXPECT_EQ(theme_hooks<ThemeOutlineHook>(*mute), c.mute[i]) << i;
      EXPECT_EQ(theme_hooks<ThemeOutlineHook>(*solo), c.solo[i]) << i;
      // These sizes count 256 units to the pixel, so both buttons prefer a width of 50 px.
      EXPECT_EQ(mute->preferred_override, (Size2{50 * 256, 0}));
      EXPECT_EQ(sole_message(click_of(*mute)), AppMessage(AppMessage::ToggleSurfaceMute{i}));
      EXPECT_EQ(sole_message(click_of(*solo)), AppMessage(AppMessage::ToggleSurfaceSolo{i}));
    }
  }
}

// In the inspector's 320 px column, in every language: a long surface name is cut before the
// Mute and Solo switches, which hold their whole words.
TEST(SurfaceCard, ALongNameStopsBeforeTheSwitchesWhichHoldTheirWords) {
  const std::string name = "node_damagedHelmet_-6514_mat0_with_a_longer_tail";
  for (const char* locale : {"en", "ja", "zh"}) {
    SCOPED_TRACE(locale);
    set_current_locale(locale);
    EditorState state = with_surfaces(1);
    state.model.surfaces.surfaces[0].name = name;
    uitest::EditorApp app(std::move(state));
    // The view is the card alone at 320 px, the width of the column it has to fit. Dereferencing
    // the optional is valid because surface 0 exists.
    testkit::ViewHarness kit(std::make_unique<StateView>([](const EditorState& s) { return *surface_card(s, 0); }),
                    320, 400);
    kit.app = &app;
    kit.rebuild();
    Node* title = nullptr;
    // The label keeps the full name as its text even where the drawing is cut, so the title can be
    // found by comparing the whole string.
    for (Node* n : kit.all_nodes())
      if (auto* label = dynamic_cast<Label*>(n->widget.get()); label && *label->text == name) title = n;
    ASSERT_NE(title, nullptr);
    Node* mute = button_showing(kit.root(), ui_text("inspector.scene.surface.mute"));
    Node* solo = button_showing(kit.root(), ui_text("inspector.scene.surface.solo"));
    ASSERT_TRUE(mute && solo);
    const testkit::RectPx t = testkit::rect_px(*title);
    EXPECT_LE(t.x + t.width, testkit::rect_px(*mute).x);
    // A title squeezed to nothing would also end before the switches, so some width has to be left
    // for reading it.
    EXPECT_GT(t.width, 50.0f);
    const testkit::RectPx s = testkit::rect_px(*solo);
    // The Solo switch must still end inside the 320 px column; otherwise a long name could pass by
    // pushing the switches out.
    EXPECT_LE(s.x + s.width, 320.0f);
    for (Node* button : {mute, solo}) {
      // The button's first child is its caption. Its measured minimum width depends on the
      // language, so the button has to be at least that wide in each one.
      const Node& word = button->children.at(0);
      EXPECT_GE(button->size[0], word.measured_min[0]);
    }
  }
  set_current_locale("en");
}

TEST(SurfaceCard, DetailTexts) {
  struct Case {
    std::size_t indices;
    std::optional<model::Index> texture_set;
    const char* triangles;
    const char* texture_set_text;
  };
  // Three indices make a triangle and a remainder is dropped: 3002 / 3 gives 1000 with 2 left
  // over. With three sets the valid indices are 0 to 2, so index 3 reads "Invalid", while an unset
  // index reads "None".
  for (const Case& c : {Case{3000, std::nullopt, "Triangles: 1000", "Texture Set: None"},
                        Case{3002, 1, "Triangles: 1000", "Texture Set: Texture Set 1"},
                        Case{0, 2, "Triangles: 0", "Texture Set: Texture Set 2"},
                        Case{3, 3, "Triangles: 1", "Texture Set: Invalid"}}) {
    EditorStateBuilder builder;
    // The sets are given no name, so their titles come from their index, as with unnamed surfaces.
    for (int s = 0; s < 3; ++s) builder.texture_set({}, std::nullopt);
    builder.with([&](EditorState& e) {
      model::MeshSurface surface = surface_named("m");
      // Only the number of indices matters for the text, so they are all zero and no vertices are
      // needed.
      surface.source_mesh.indices = model::SharedArray<std::uint32_t>(std::vector<std::uint32_t>(c.indices, 0));
      surface.texture_set_idx = c.texture_set;
      e.model.surfaces.surfaces.push_back(std::move(surface));
    });
    std::optional<Node> card = surface_card(builder.state(), 0);
    ASSERT_TRUE(card);
    EXPECT_TRUE(shows(*card, c.triangles)) << c.triangles;
    EXPECT_TRUE(shows(*card, c.texture_set_text)) << c.texture_set_text;
  }
}

TEST(SurfaceCard, NormalMapRowImportsReplacesAndClears) {
  EditorStateBuilder builder;
  builder.surface("plain").surface("mapped");
  builder.with([](EditorState& e) {
    model::NormalMapData map;
    // The two sides differ, so swapping width and height in the text would fail.
    map.resolution = {2048, 1024};
    e.model.surfaces.surfaces[1].normal_map = map;
  });
  // A surface without a normal map offers only the import button; one with a map gets a clear
  // button as well.
  struct Case {
    std::size_t surface;
    const char* text;
    std::size_t buttons;
  };
  for (const Case& c : {Case{0, "Normal Map: None", 1}, Case{1, "Normal Map: 2048x1024", 2}}) {
    std::optional<Node> card = surface_card(builder.state(), c.surface);
    ASSERT_TRUE(card);
    // The row holding the text holds the buttons after it.
    Node* row = nullptr;
    // Walks the card depth first and remembers the parent of the matching label, since that parent
    // also holds the buttons. It is a std::function because the lambda has to call itself.
    std::function<void(Node&)> walk = [&](Node& node) {
      for (Node& child : node.children) {
        if (auto* label = dynamic_cast<Label*>(child.widget.get()); label && *label->text == c.text) row = &node;
        walk(child);
      }
    };
    walk(*card);
    ASSERT_NE(row, nullptr) << c.text;
    // The label is child 0 and the buttons follow it, which is what the indices 1 and 2 below
    // depend on.
    ASSERT_EQ(row->children.size(), 1 + c.buttons);
    const FrameOutput& import = click_of(row->children[1]);
    ASSERT_EQ(import.platform_requests.size(), 1u);
    const MessageList chosen = choose(import.platform_requests[0], {"/n/a.png", "/n/b.png"});
    ASSERT_EQ(chosen.size(), 2u);
    // Each chosen file becomes a message of its own, and the later ones must name the same surface
    // as the first.
    EXPECT_EQ(message_as<AppMessage>(*chosen[1])->get_if<AppMessage::ImportSurfaceNormalMap>()->surface, c.surface);
    EXPECT_EQ(imported_paths<AppMessage::ImportSurfaceNormalMap>(chosen), (std::vector<fs::path>{"/n/a.png", "/n/b.png"}));
    if (c.buttons == 2) {
      EXPECT_EQ(sole_message(click_of(row->children[2])), AppMessage(AppMessage::ClearSurfaceNormalMap{c.surface}));
    }
  }
}

TEST(SurfaceCard, SymmetryToggleFlipsItsAxis) {
  EditorState state = with_surfaces(2);
  // X starts switched on and Y off, so the row shows a highlighted and a plain button at the same
  // time.
  state.model.surfaces.surfaces[1].symmetry.axis = {true, false, false};
  Shown shown(std::move(state), [](const EditorState& s) { return *surface_card(s, 1); });
  Node& row = shown.find("symm_row");
  ASSERT_EQ(row.children.size(), 3u);
  EXPECT_EQ(label_texts(row), (std::vector<std::string>{"X", "Y", "Z"}));
  ASSERT_EQ(row.children[0].paint_hooks.size(), 1u);
  // The cast also checks that the one hook on the X button is the axis highlight.
  EXPECT_EQ(dynamic_cast<AxisHighlightHook&>(*row.children[0].paint_hooks[0]).color, 0xFF4646BEu);
  EXPECT_TRUE(row.children[1].paint_hooks.empty());

  // The first tap on Y switches it on and the second switches it off again. The second works only
  // because apply changed the state and rebuilt the row in between.
  for (std::uint8_t flag : {1, 0}) {
    shown.harness.tap("Y");
    const MessageList sent = shown.harness.take_messages();
    ASSERT_EQ(sent.size(), 1u) << "the card under the toggle stays silent";
    // The message carries the surface, the axis and the new value, not a request to flip, so
    // sending it twice would give the same state as sending it once.
    EXPECT_EQ(*message_as<AppMessage>(*sent[0]), AppMessage(AppMessage::SetSurfaceSymmetry{1, 1, flag}));
    shown.apply(*sent[0]);
    EXPECT_EQ(shown.app.editor.model.surfaces.surfaces[1].symmetry.axis[1], flag == 1);
    // The flag is also the expected number of hooks: one highlight when the axis is on, none when
    // it is off.
    EXPECT_EQ(shown.find("Y").paint_hooks.size(), flag);
  }
}

TEST(SurfaceCard, SelectorOffersEveryTextureSetAndNoNone) {
  // Surface "b" already has texture set 0, the case in which an entry for clearing it might be
  // expected.
  EditorStateBuilder builder;
  builder.texture_set({}, std::nullopt).texture_set({}, std::nullopt).surface("a").surface("b", 0);
  std::optional<Node> card = surface_card(builder.state(), 1);
  ASSERT_TRUE(card);
  // Entry 3 is the texture set action; its output opens the selector as a popup layer.
  const auto& assign = std::get<MenuEntry::Action>(menu_of(*card).entries[3].form);
  ASSERT_EQ(assign.output.layer_ops.size(), 1u);
  const Layer& popup = *assign.output.layer_ops[0].layer;
  EXPECT_EQ(popup.name, "texture_set_selector");
  const auto& list = dynamic_cast<const TextureSetList&>(*popup.root_widget);

  EditorApp app(builder.build());
  // The list in the layer has no built children yet, so a second list with the same select
  // callback is mounted in a harness. The callback already knows surface 1, as the messages below
  // show.
  testkit::ViewHarness harness(std::make_unique<TextureSetList>(list.on_select), 400, 600);
  harness.app = &app;
  harness.rebuild();
  std::vector<Button*> entries = widgets_in<Button>(harness.root());
  ASSERT_EQ(entries.size(), 2u) << "one entry per texture set, nothing to clear";
  for (std::size_t j = 0; j < 2; ++j) {
    const FrameOutput& pick = entries[j]->prepared_output();
    EXPECT_EQ(sole_message(pick), AppMessage(AppMessage::AssignTextureSetToSurface{1, j}));
    // The pick must carry a layer operation besides its message; without one the popup would stay
    // open.
    EXPECT_FALSE(pick.layer_ops.empty()) << "a pick closes the popup";
  }
}

// A card's node id must follow its surface record, not its position or its name, so that the
// toolkit does not take one surface's card for another's after a change.
TEST(SurfaceCard, IdentityBelongsToTheRecord) {
  EditorState editor = with_surfaces(3);
  // Each call builds the card anew from the current state, so equal results mean that the id does
  // not depend on a particular build.
  auto card_id = [&](std::size_t i) { return surface_card(editor, i)->id; };
  const NodeId first = card_id(0), second = card_id(1), third = card_id(2);
  EXPECT_NE(first, 0u);
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
  EXPECT_EQ(card_id(1), second) << "stable from one build to the next";

  // Through the dispatcher, which also keeps the runtimes.
  reset_document_runtime(editor);
  apply_editor_action(editor, AppMessage(AppMessage::RemoveSurface{0}), nullptr, EditorFrameServices{});
  // Removing surface 0 moves the others down by one, and their ids move with them: index 0 now has
  // the id that index 1 had.
  EXPECT_EQ(card_id(0), second);
  EXPECT_EQ(card_id(1), third);
  // Index 0 now holds the surface named "s1", so this rename writes the text that is already
  // there.
  apply_editor_action(editor, AppMessage(AppMessage::RenameSurface{0, "s1"}), nullptr, EditorFrameServices{});
  EXPECT_NE(card_id(0), second) << "a rename renews it, even to the same text";
  EXPECT_EQ(card_id(1), third);
  // A new surface, even under an old name, never takes an old identity.
  editor.model.surfaces.surfaces.push_back(surface_named("s0"));
  // The new surface has the name of the removed one, so an id derived from the name would come out
  // as an old id.
  const NodeId fresh = card_id(2);
  for (NodeId old : {first, second, third}) EXPECT_NE(fresh, old);
}

// ---- Reference rows ----

model::ImageReference reference(std::string name, std::uint32_t width, std::uint32_t height, bool visible) {
  model::ImageReference r;
  r.name = std::move(name);
  r.resolution = {width, height};
  r.visible = visible;
  return r;
}

// Stores tab 2 as well, so a Shown made from this state opens on the references list.
EditorState with_references(std::vector<model::ImageReference> images) {
  EditorState state = EditorStateBuilder().build();
  state.model.references.images = std::move(images);
  state.scene_inspector_tab = 2;
  return state;
}

TEST(ReferenceRow, NameResolutionAndMenu) {
  // The images differ in visibility and neither is square, so a wrong menu label or a swapped
  // resolution shows up.
  const EditorState state =
      with_references({reference("front.png", 1920, 1080, true), reference("side.png", 64, 48, false)});
  struct Case {
    std::size_t index;
    const char* name;
    const char* resolution;
    const char* visibility;
  };
  // The first menu entry names what a click will do, not the present state: a visible image offers
  // "Hide" and a hidden one "Show".
  for (const Case& c : {Case{0, "front.png", "1920x1080", "Hide"}, Case{1, "side.png", "64x48", "Show"}}) {
    std::optional<Node> row = reference_image_row(state, c.index);
    ASSERT_TRUE(row);
    EXPECT_EQ(label_texts(*row), (std::vector<std::string>{c.name, c.resolution}));
    // The row itself is a button whose click focuses the image; hiding and deleting are reached
    // through its menu.
    EXPECT_EQ(sole_message(click_of(*row)), AppMessage(AppMessage::FocusReferenceImage{c.index}));
    const ContextualMenuView& menu = menu_of(*row);
    ASSERT_EQ(menu.entries.size(), 3u);
    EXPECT_EQ(entry_label(menu.entries[0]), c.visibility);
    EXPECT_EQ(sent_by(menu.entries[0]), AppMessage(AppMessage::ToggleReferenceImageVisibility{c.index}));
    EXPECT_TRUE(std::holds_alternative<MenuEntry::Separator>(menu.entries[1].form));
    EXPECT_EQ(entry_label(menu.entries[2]), "Delete");
    EXPECT_EQ(sent_by(menu.entries[2]), AppMessage(AppMessage::DeleteReferenceImage{c.index}));
  }
  // Index 2 is one past the last image and gives no row.
  EXPECT_FALSE(reference_image_row(state, 2));
}

TEST(ReferenceRow, HiddenImageRowOffersShowAfterTheToggle) {
  Shown shown(with_references({reference("a", 8, 8, true)}));
  const ContextualMenuView& before = menu_of(shown.find("references_list"));
  EXPECT_EQ(entry_label(before.entries[0]), "Hide");
  // The menu belongs to the tree that apply replaces, so the menu checked below is looked up again
  // and the old reference is not read any more.
  shown.apply(*std::get<MenuEntry::Send>(before.entries[0].form).message);
  EXPECT_FALSE(shown.app.editor.model.references.images[0].visible);
  EXPECT_EQ(entry_label(menu_of(shown.find("references_list")).entries[0]), "Show");
}

TEST(ReferenceRow, ThumbnailIsA64PxAreaShowingTheTextureOnceItExists) {
  EditorState state = with_references({reference("a", 200, 100, true)});
  // The texture holds no image data; the test only compares the pointer to see that this very
  // texture reaches the widget.
  auto texture = std::make_shared<const TextureResource>();
  // Both rounds use the same state. The first runs while the cache slot is still empty, the second
  // after a thumbnail has been put in.
  for (bool made : {false, true}) {
    SCOPED_TRACE(made);
    if (made) {
      auto cache = std::make_unique<GpuReferenceImageCache>();
      cache->thumbnail = texture;
      *state.model.references.images[0].gpu_cache.cell().borrow_mut() = std::move(cache);
    }
    std::optional<Node> row = reference_image_row(state, 0);
    ASSERT_TRUE(row);
    Node* inner = find_node(*row, "reference_image_0");
    ASSERT_NE(inner, nullptr);
    Node& thumbnail = inner->children.at(0);
    // The minimum and the preferred size are both 64 px, at 256 units to the pixel, with or
    // without a texture. The row therefore keeps its layout when the thumbnail arrives.
    EXPECT_EQ(thumbnail.min_override, (Size2{64 * 256, 64 * 256}));
    EXPECT_EQ(thumbnail.preferred_override, (Size2{64 * 256, 64 * 256}));
    ASSERT_EQ(thumbnail.children.size(), 1u);
    auto* image = dynamic_cast<TextureImage*>(thumbnail.children[0].widget.get());
    if (made) {
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->texture, texture);
    } else {
      // The placeholder is an Empty widget, so the area always has exactly one child.
      EXPECT_EQ(image, nullptr);
      EXPECT_NE(dynamic_cast<Empty*>(thumbnail.children[0].widget.get()), nullptr);
    }
  }
  // While the viewport writes the slot the row shows the empty area rather than stopping.
  auto writing = state.model.references.images[0].gpu_cache.cell().borrow_mut();
  // The mutable borrow taken just above lasts to the end of the test, so this row is built while
  // the slot is in use. The code that reads the slot has to accept a refused borrow and fall back
  // to the placeholder, even though a thumbnail is stored there.
  std::optional<Node> row = reference_image_row(state, 0);
  ASSERT_TRUE(row);
  EXPECT_NE(dynamic_cast<Empty*>(find_node(*row, "reference_image_0")->children.at(0).children.at(0).widget.get()),
            nullptr);
}

TEST(ReferenceRow, RowsRenumberAfterADeleteAndKeepTheirIdentity) {
  Shown shown(with_references({reference("a", 1, 1, true), reference("b", 2, 2, true), reference("c", 3, 3, true)}));
  Node& list = shown.find("references_list");
  ASSERT_EQ(list.children.size(), 3u);
  // The ids are copied out because the delete rebuilds the tree and the nodes behind list go away.
  const NodeId b = list.children[1].id, c = list.children[2].id;
  EXPECT_NE(b, c);
  // Entry 2 of the first row's menu deletes image 0, which moves b and c up by one.
  shown.apply(*std::get<MenuEntry::Send>(menu_of(list.children[0]).entries[2].form).message);
  Node& after = shown.find("references_list");
  ASSERT_EQ(after.children.size(), 2u);
  EXPECT_EQ(after.children[0].id, b);
  EXPECT_EQ(after.children[1].id, c);
  // The inner node's id is made from the position, so it is renumbered after the delete, while the
  // row's own id stays with its image. After the delete b is found under number 0 and c under
  // number 1, and number 2 is gone.
  EXPECT_NE(find_node(after.children[0], "reference_image_0"), nullptr);
  EXPECT_NE(find_node(after.children[1], "reference_image_1"), nullptr);
  EXPECT_EQ(shown.harness.find("reference_image_2"), nullptr);
  EXPECT_EQ(label_texts(after.children[0]).front(), "b");
}

}  // namespace
}  // namespace orvel
