/*
 * Checks the export screens: the section in the editor, the profile modal, the texture rows, the
 * texture editor, the selector popups and the callbacks that turn input into messages. Many tests
 * build nodes straight from an editor state and read the output prepared on a button, so they see
 * the message, layer or folder request without a click. Tests of layout, taps and popups put a
 * widget in a Screen, which couples a harness with an application holding the state. Edits are
 * checked as messages only; no test here applies one through a dispatcher, so a test that needs
 * the result changes the state by hand and rebuilds.
 */
#include "ui/export_screens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "application/translation.h"
#include "core/state/app_message.h"
#include "support/editor_state_builder.h"
#include "support/node_queries.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/layout.h"
#include "toolkit/contextual_menu.h"
#include "toolkit/enum_selector.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/painter.h"
#include "toolkit/resolution_selector.h"
#include "toolkit/scroll_container.h"
#include "toolkit/string_input_modal.h"
#include "toolkit/view_test_kit.h"
#include "ui/ui_text.h"

namespace orvel {
namespace {

using uitest::EditorApp;
using uitest::EditorStateBuilder;
using uitest::find_node;
using uitest::label_texts;
using uitest::shows;
using uitest::widgets_in;
namespace fs = std::filesystem;

// Switches the interface language for one test.
class LocaleScope {
 public:
  // The locale is global, so it has to be set before any node is built, as texts are looked up
  // during the build. The destructor goes back to "en" whatever was set before, which means that
  // scopes must not be nested.
  explicit LocaleScope(std::string_view code) { set_current_locale(code); }
  ~LocaleScope() { set_current_locale("en"); }
};

// The RGBA policy makes the texture editor show four channel rows unless a test picks another
// policy.
model::ExportTexture texture(std::string name, bool active) {
  model::ExportTexture t;
  t.name_format = model::SharedString(std::move(name));
  t.active.value = active;
  t.channel_policy.value = model::ChannelPolicty::RGBAChannels;
  return t;
}

EditorState with_textures(std::vector<model::ExportTexture> textures, std::optional<std::size_t> selected = {}) {
  // The lambda may borrow the parameters because the whole builder chain finishes inside this
  // return statement.
  return EditorStateBuilder()
      .with([&](EditorState& s) {
        s.model.export_profile.textures = std::move(textures);
        s.selected_export_texture = selected;
      })
      .build();
}

template <class T>
const T* app_message(const Message& message) {
  // Two steps can fail, the cast to AppMessage and the choice of the variant's alternative, and
  // both give null. The result points into the message, so the message must outlive it.
  const auto* app = message_as<AppMessage>(message);
  return app ? std::get_if<T>(&app->value) : nullptr;
}

// The one message of an output, as T; null when there is not exactly one or it is another.
template <class T>
const T* sole(const FrameOutput& out) {
  return out.messages.size() == 1 ? app_message<T>(*out.messages[0]) : nullptr;
}

const FrameOutput& output_of(Node& root, std::string_view identity) {
  Node* node = find_node(root, identity);
  // Throws because a gtest ASSERT can only be used in a function returning void. The exception
  // still fails the test and names the missing node.
  if (!node) throw std::runtime_error("no node " + std::string(identity));
  return dynamic_cast<const PreparedOutputSource&>(*node->widget).prepared_output();
}

// The output of the innermost button showing a label of `text`.
const FrameOutput& button_showing(Node& root, std::string_view text) {
  Node* found = uitest::button_showing(root, text);
  if (!found) throw std::runtime_error("no button " + std::string(text));
  return dynamic_cast<Button&>(*found->widget).prepared_output();
}

// Expects exactly one layer operation that carries a layer. The reference points into the output,
// so the node tree holding that output must stay alive.
const Layer& opened_layer(const FrameOutput& out) {
  if (out.layer_ops.size() != 1 || !out.layer_ops[0].layer) throw std::runtime_error("no single opened layer");
  return *out.layer_ops[0].layer;
}

// Runs a folder request's callback as the platform would.
MessageList pick_folder(const FrameOutput& out, std::optional<fs::path> folder) {
  if (out.platform_requests.size() != 1) throw std::runtime_error("no single request");
  // A request of another kind makes std::get throw, which fails the test. A nullopt folder plays
  // the part of a cancelled picker.
  const auto& request = std::get<PickFolderRequest>(out.platform_requests[0]);
  return (*request.callback)(std::move(folder));
}

// A harness showing `root` over an application holding `state`.
struct Screen {
  // The harness keeps a pointer to app. Since app is declared first, it is built before the
  // harness and destroyed after it. For the same reason a Screen must stay where it was built: a
  // moved one would still point at the old app.
  explicit Screen(EditorState state, std::unique_ptr<Widget> root, float width = 1280, float height = 800)
      : app(std::move(state)), harness(std::move(root), width, height) {
    harness.app = &app;
    // The harness was constructed before it knew this application, so the tree has to be built
    // again to show the state.
    harness.rebuild();
  }
  EditorApp app;
  testkit::ViewHarness harness;
};

// ---- Section ----

TEST(ExportSection, ShowsTheExecuteRowOnlyForActiveTexturesAndCountsThem) {
  struct Case {
    std::vector<bool> active;
    bool row;
  };
  // The cases are no textures, none active, and two active out of five, which gives the "(2)" in
  // the labels.
  for (const Case& c : {Case{{}, false}, Case{{false, false}, false}, Case{{true, false, false, true, false}, true}}) {
    std::vector<model::ExportTexture> textures;
    for (bool a : c.active) textures.push_back(texture("T", a));
    const EditorState state = with_textures(textures);
    Node section = export_section(state);
    EXPECT_EQ(section.id, node_id("export"));
    EXPECT_TRUE(shows(section, "Configure Export Profile"));
    EXPECT_EQ(find_node(section, "Export All (2)") != nullptr, c.row) << c.active.size();
    EXPECT_EQ(find_node(section, "Share All (2)") != nullptr, c.row);
    // Asks the row builder directly as well, because a missing "(2)" label alone would not rule
    // out a row with another count.
    EXPECT_EQ(export_execute_row(state.model.export_profile.textures, state.model.texture_sets.size()).has_value(), c.row);
  }
}

TEST(ExportSection, SharesAtOnceAndExportsOnlyAfterAFolderIsPicked) {
  const EditorState state = with_textures({texture("A", true)});
  Node section = export_section(state);

  const auto* share = sole<AppMessage::ExportAllTextures>(output_of(section, "Share All (1)"));
  ASSERT_TRUE(share);
  // A message without a directory is what marks sharing; exporting carries the picked folder in
  // the same field.
  EXPECT_FALSE(share->directory);

  const FrameOutput& exporting = output_of(section, "Export All (1)");
  // The export button holds only a platform request. The message first comes into being in the
  // callback, so a cancelled picker leaves nothing to send.
  EXPECT_TRUE(exporting.messages.empty());
  EXPECT_TRUE(pick_folder(exporting, std::nullopt).empty());
  const MessageList picked = pick_folder(exporting, fs::path("/tmp/out"));
  ASSERT_EQ(picked.size(), 1u);
  const auto* message = app_message<AppMessage::ExportAllTextures>(*picked[0]);
  ASSERT_TRUE(message && message->directory);
  EXPECT_EQ(*message->directory, fs::path("/tmp/out"));

  // Several picked folders give one message each, in the order of the picks.
  const MessageList many = export_all_folder_messages({"/a", "/b"});
  ASSERT_EQ(many.size(), 2u);
  EXPECT_EQ(*app_message<AppMessage::ExportAllTextures>(*many[1])->directory, fs::path("/b"));
}

TEST(ExportSection, KeepsItsIdentityInEveryLocaleAndOpensTheModalWithItsBackdrop) {
  // Declared before the section is built, so that every text below is looked up in Japanese. The
  // section id must stay the untranslated "export", as other code and saved view state may only
  // rely on ids that don't change with the language.
  LocaleScope ja("ja");
  const EditorState state = with_textures({texture("A", true)});
  Node section = export_section(state);
  EXPECT_EQ(section.id, node_id("export"));
  EXPECT_TRUE(find_node(section, ui_text_or_key("export.execute.share_all", {{"count", "1"}})));
  const Layer& modal = opened_layer(button_showing(section, ui_text("document.export.configure")));
  EXPECT_EQ(modal.name, "export_profile_editor_modal");
  EXPECT_EQ(modal.backdrop, std::optional<std::uint32_t>(0x66000000u));
  EXPECT_TRUE(dynamic_cast<const ExportProfileEditorModal*>(modal.root_widget.get()));
}

// ---- Profile editor ----

TEST(ExportProfileEditor, AnEmptyProfileOffersTheTwoButtonsAndManualAddSelectsANewTextureInEveryLocale) {
  for (const char* locale : {"en", "ja", "zh"}) {
    LocaleScope scope(locale);
    Screen screen(with_textures({}), std::make_unique<ExportProfileEditorModal>());
    Node& root = screen.harness.root();
    EXPECT_TRUE(find_node(root, ui_text("export.profile.none_selected"))) << locale;
    EXPECT_FALSE(find_node(root, "export_textures_list_section"));
    EXPECT_TRUE(sole<AppMessage::GenerateDefaultExportProfile>(button_showing(root, ui_text("export.profile.create_default"))));

    // The pointer refers to an output inside the present tree, so it is read before the rebuild
    // further down.
    const auto* create =
        sole<AppMessage::CreateExportTexture>(button_showing(root, ui_text("export.profile.manually_add")));
    ASSERT_TRUE(create);
    // The name that goes into the document is the same fixed text in all three locales; only the
    // button that sends it is translated.
    EXPECT_EQ(create->name, "New Texture");

    // What the dispatcher does with it: an inactive texture of that name, selected.
    model::ExportTexture created;
    created.name_format = model::SharedString(create->name);
    created.channel_policy.value = model::ChannelPolicty::RGBAChannels;
    screen.app.editor.model.export_profile.textures.push_back(std::move(created));
    // Selecting index 0 is what makes the inspector for the new texture appear beside the list.
    screen.app.editor.selected_export_texture = 0;
    screen.harness.rebuild();
    // Fetches the root again, since the rebuild may have replaced the nodes seen before.
    Node& after = screen.harness.root();
    ASSERT_TRUE(find_node(after, "export_textures_list_section"));
    EXPECT_TRUE(find_node(after, "export_texture_btn_0"));
    EXPECT_TRUE(find_node(after, "export_texture_inspector_0"));
    // The new texture is inactive, so the count of active ones is 0 and the execute row must be
    // left out, not shown with a zero.
    EXPECT_FALSE(shows(after, ui_text_or_key("export.execute.export_all", {{"count", "0"}})));
    EXPECT_TRUE(shows(after, "New Texture"));
  }
}

TEST(ExportProfileEditor, CountsAllTexturesInTheHeaderAndOnlyActiveOnesInTheExecuteRow) {
  // The selection 7 lies past the three textures. The editor must then show the invalid notice in
  // place of an inspector, while the list still shows its three rows. The header counts 3, the
  // execute row only the active "A".
  const EditorState state =
      with_textures({texture("A", true), texture("B", false), texture("C", false)}, std::size_t{7});
  Node editor = export_profile_editor(state);
  EXPECT_TRUE(shows(editor, "Total textures: 3"));
  EXPECT_TRUE(find_node(editor, "Export All (1)"));
  EXPECT_TRUE(find_node(editor, "Invalid Export Texture"));
  EXPECT_FALSE(find_node(editor, "export_texture_inspector_7"));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(find_node(editor, "export_texture_btn_" + std::to_string(i)));
}

TEST(ExportProfileEditor, IsEightHundredBySixHundredAtAnyWindowSize) {
  // The smallest window, 900 by 650, still has room for the modal, and the largest must not
  // stretch it.
  for (auto size : {std::pair{1280.f, 800.f}, std::pair{900.f, 650.f}, std::pair{2560.f, 1440.f}}) {
    Screen screen(with_textures({texture("A", true)}, std::size_t{0}), std::make_unique<ExportProfileEditorModal>(),
                  size.first, size.second);
    Node* frame = screen.harness.find("export_profile_editor_modal");
    ASSERT_TRUE(frame);
    const testkit::RectPx r = testkit::rect_px(*frame);
    EXPECT_FLOAT_EQ(r.width, 800.0f) << size.first;
    EXPECT_FLOAT_EQ(r.height, 600.0f) << size.first;
  }
}

// At every spacing setting of the application: twenty textures scroll inside the modal and
// the header and "Export All" stay inside it.
TEST(ExportProfileEditor, TwentyTexturesScrollAndExportAllStaysInTheModal) {
  std::vector<model::ExportTexture> textures;
  // Every texture is active, so the header and the execute row both show 20.
  for (int i = 0; i < 20; ++i) textures.push_back(texture("T" + std::to_string(i), true));
  Screen screen(with_textures(std::move(textures), std::size_t{0}), std::make_unique<ExportProfileEditorModal>(),
                1280, 800);
  for (std::uint8_t spacing = 0; spacing <= 2; ++spacing) {
    SCOPED_TRACE(int{spacing});
    // The order matters: the record is rewritten for this spacing, the harness takes over the new
    // unit, and only then does the rebuild lay the tree out with it.
    write_theme_units(screen.harness.theme_record, spacing);
    screen.harness.spacing_unit = screen.harness.theme_record.spacing_unit;
    screen.harness.rebuild();
    const testkit::RectPx modal = testkit::rect_px(*screen.harness.find("export_profile_editor_modal"));
    EXPECT_EQ(modal.height, 600.0f);
    for (std::string_view inside : {"Total textures: 20", "Export All (20)"}) {
      // Looks for a label whose whole text matches, so that the position measured is that of the
      // text itself and not of a larger node around it.
      Node* node = nullptr;
      for (Node* n : screen.harness.all_nodes())
        if (auto* label = dynamic_cast<Label*>(n->widget.get()); label && *label->text == inside) node = n;
      ASSERT_TRUE(node) << inside;
      const testkit::RectPx r = testkit::rect_px(*node);
      EXPECT_GE(r.y, modal.y) << inside;
      EXPECT_LE(r.y + r.height, modal.y + modal.height) << inside;
    }
    Node* scroll = screen.harness.find("export_textures_list_scroll");
    ASSERT_TRUE(scroll);
    // Content taller than its viewport shows that the rows overflow into scrolling and don't push
    // the modal or the execute row.
    EXPECT_GT(testkit::rect_px(scroll->children.at(0)).height, testkit::rect_px(*scroll).height);
  }
}

// ---- Texture rows ----

TEST(ExportTextureRow, DescribesTheResolutionInTheCurrentLanguage) {
  struct Case {
    model::ResultionPolicy policy;
    model::UVec2 size;
    std::string_view key_or_text;
    bool key;
  };
  for (const char* locale : {"en", "zh"}) {
    LocaleScope scope(locale);
    // Only the Override policy shows the stored size, even when it is zero. The two others carry a
    // 4x4 override as well, which must not appear; they show a translated phrase instead.
    for (const Case& c : {Case{model::ResultionPolicy::Override, {2048, 1024}, "2048x1024", false},
                          Case{model::ResultionPolicy::Override, {0, 0}, "0x0", false},
                          Case{model::ResultionPolicy::TextureSet, {4, 4}, "export.texture.from_texture_set", true},
                          Case{model::ResultionPolicy::LargestLayer, {4, 4}, "export.texture.from_largest_layer", true}}) {
      model::ExportTexture t = texture("Albedo", true);
      t.resolution_policy.value = c.policy;
      t.resolution_override.value = c.size;
      const EditorState state = with_textures({t});
      std::optional<Node> row = export_texture_row(state, 0);
      ASSERT_TRUE(row);
      // Looked up inside the loop because the result depends on the locale scope of this pass.
      const std::string expected = c.key ? ui_text(c.key_or_text) : std::string(c.key_or_text);
      EXPECT_TRUE(shows(*row, expected)) << locale << " " << expected;
      EXPECT_TRUE(shows(*row, "Albedo"));
    }
  }
  // Index 1 is just past the only texture, so the result is an empty optional.
  EXPECT_FALSE(export_texture_row(with_textures({texture("A", true)}), 1));
}

TEST(ExportTextureRow, FollowsTheIndexAndAddsTheInactiveFillBeforeTheSelectionFill) {
  // "B" is both inactive and selected, so its row needs both fills, while "A" is neither and needs
  // none.
  const EditorState state = with_textures({texture("A", true), texture("B", false)}, std::size_t{1});
  std::optional<Node> active = export_texture_row(state, 0);
  std::optional<Node> inactive = export_texture_row(state, 1);
  ASSERT_TRUE(active && inactive);
  EXPECT_EQ(active->id, node_id("export_texture_btn_0"));
  EXPECT_EQ(inactive->id, node_id("export_texture_btn_1"));
  EXPECT_TRUE(active->paint_hooks.empty());
  ASSERT_EQ(inactive->paint_hooks.size(), 2u);

  // Paint both hooks with the dark theme: grey first, then the selection colour.
  const Theme theme(dark_theme_record());
  Painter painter;
  painter.theme = &theme;
  // A row of 100 by 20 pixels, given in 1/256 pixel.
  painter.node_frame = {0, 0, 100 * 256, 20 * 256};
  painter.open_scope(1);
  // Runs the hooks in their stored order, since a later fill covers an earlier one.
  for (auto& hook : inactive->paint_hooks) hook->paint(painter);
  ASSERT_EQ(painter.frame.shapes.size(), 2u);
  // Paints a style alone into a blank painter and returns its colour. The expected colours thus
  // follow the theme and aren't written down here.
  const auto painted = [&](BoxStyleRef ref) {
    Painter reference;
    reference.open_scope(1);
    reference.push_box(0, 0, 100 * 256, 20 * 256, theme.box_style(ref, 0));
    return reference.frame.shapes.at(0).color_primary;
  };
  EXPECT_EQ(painter.frame.shapes[0].color_primary, painted(BoxStyleRef::surface(5)));
  EXPECT_EQ(painter.frame.shapes[1].color_primary, painted(BoxStyleRef::panel_box()));
  // If both styles had the same colour, the two checks above could not tell the order of the
  // fills.
  EXPECT_NE(painted(BoxStyleRef::surface(5)), painted(BoxStyleRef::panel_box()));

  const auto* select = sole<AppMessage::SelectExportTexture>(output_of(*inactive, "export_texture_btn_1"));
  ASSERT_TRUE(select);
  EXPECT_EQ(select->texture, 1u);
  // The eye button switches the flag: the hidden texture's sends true.
  const auto buttons = widgets_in<Button>(*inactive);
  ASSERT_GE(buttons.size(), 2u);
  const auto* toggle = sole<AppMessage::SetExportTextureActive>(buttons[1]->prepared_output());
  ASSERT_TRUE(toggle);
  // Holds the texture index and the new value of the flag, not the current one.
  EXPECT_EQ(*toggle, (AppMessage::SetExportTextureActive{1, true}));
}

TEST(ExportTextureRow, MenuSharesAtOnceExportsAfterAFolderAndRenamesFromTheCurrentName) {
  const EditorState state = with_textures({texture("A", true), texture("Roughness", true)});
  std::optional<Node> row = export_texture_row(state, 1);
  ASSERT_TRUE(row);
  // The menu trigger's popup holds the entries.
  const ContextualMenuView* menu = nullptr;
  // The popup layer is already prepared on the trigger, so the menu can be found by its layer name
  // without opening it.
  for (Button* button : widgets_in<Button>(*row)) {
    const FrameOutput& out = button->prepared_output();
    if (!out.layer_ops.empty() && out.layer_ops[0].layer->name == "contextual")
      menu = dynamic_cast<const ContextualMenuView*>(out.layer_ops[0].layer->root_widget.get());
  }
  ASSERT_TRUE(menu);
  const ContextualMenuView& view = *menu;
  // The entries are addressed by position below: 0 renames, 2 exports, 3 shares, 5 duplicates and
  // 7 removes. Adding or moving a menu entry shifts these indices.
  ASSERT_EQ(view.entries.size(), 8u);

  const auto& rename = std::get<MenuEntry::Action>(view.entries[0].form);
  EXPECT_EQ(rename.label, "Rename");
  // The rename entry opens an input layer that must start from the current name of texture 1, not
  // of texture 0.
  const auto& input = dynamic_cast<const StringInputView&>(*opened_layer(rename.output).root_widget);
  EXPECT_EQ(input.property.value, "Roughness");
  EXPECT_EQ(input.title, "Texture Name");

  const auto& exporting = std::get<MenuEntry::Action>(view.entries[2].form);
  // As in the section, exporting only asks for a folder and the message follows from the callback.
  EXPECT_TRUE(exporting.output.messages.empty());
  const MessageList picked = pick_folder(exporting.output, fs::path("/tmp/x"));
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(app_message<AppMessage::ExportTexture>(*picked[0])->texture, 1u);

  const auto& share = std::get<MenuEntry::Send>(view.entries[3].form);
  const auto* shared = app_message<AppMessage::ExportTexture>(*share.message);
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->texture, 1u);
  // An empty path marks sharing, like the empty directory when all textures are shared.
  EXPECT_FALSE(shared->path);
  EXPECT_TRUE(app_message<AppMessage::DuplicateExportTexture>(*std::get<MenuEntry::Send>(view.entries[5].form).message));
  EXPECT_EQ(app_message<AppMessage::RemoveExportTexture>(*std::get<MenuEntry::Send>(view.entries[7].form).message)->texture,
            1u);
}

// ---- Texture editor ----

// A document with a mask domain, a single-channel and a colour custom domain, and one
// texture set holding a 1024 × 512 layer.
EditorState document_with(std::vector<model::ExportTexture> textures) {
  // Texture 0 is selected even when the list is empty.
  EditorState state = with_textures(std::move(textures), std::size_t{0});
  state.model.domains.mask.name = model::SharedString(std::string("Mask"));
  state.model.domains.mask.format = model::CanvasFormat::ByteChannel;
  // Export channels address domains by one running index: 0 is the mask and the custom domains
  // follow from 1. Here "Height" is therefore 1 and "Albedo" is 2, and 3 is the first index that
  // is out of range.
  state.model.domains.custom.emplace_back();
  state.model.domains.custom.back().name = model::SharedString(std::string("Height"));
  state.model.domains.custom.back().format = model::CanvasFormat::FloatChannel;
  state.model.domains.custom.emplace_back();
  state.model.domains.custom.back().name = model::SharedString(std::string("Albedo"));
  state.model.domains.custom.back().format = model::CanvasFormat::ByteColor;
  model::TextureSet set;
  set.name = "Body";
  // The reference size differs from the layer's 1024 by 512, so a check can tell which of the two
  // a text shows.
  set.reference_resolution = {1024, 1024};
  set.layers.push_back(uitest::canvas_layer("Base", 1024, 512));
  state.model.texture_sets.push_back(std::move(set));
  return state;
}

// Collects the channel marks, which are vertical separators with an explicit colour; separators
// coloured in another way are skipped. The payload bytes are packed with red lowest and alpha on
// top, so opaque red becomes 0xFF0000FF. Alpha is widened to an unsigned value before its shift by
// 24.
std::vector<std::uint32_t> mark_colours(Node& root) {
  std::vector<std::uint32_t> out;
  for (Separator* s : widgets_in<Separator>(root))
    if (s->vertical && s->color.kind == ColorRef::Rgba)
      out.push_back(s->color.payload[0] | s->color.payload[1] << 8 | s->color.payload[2] << 16 |
                    std::uint32_t{s->color.payload[3]} << 24);
  return out;
}

TEST(ExportTextureEditor, ShowsOneRowPerExportedChannelAndKeepsHiddenMappings) {
  model::ExportTexture t = texture("New Texture", false);
  EditorState state = document_with({t});
  Node editor = export_texture_editor(state, 0);
  EXPECT_EQ(editor.id, node_id("export_texture_inspector_0"));
  // No channel is mapped yet, so each of the four rows must show the empty texts and still offer
  // its domain popup.
  for (std::size_t c = 0; c < 4; ++c) {
    Node* row = find_node(editor, "channel_panel_0_" + std::to_string(c));
    ASSERT_TRUE(row) << c;
    EXPECT_TRUE(shows(*row, "Domain: None"));
    EXPECT_TRUE(shows(*row, "Channel: -"));
    EXPECT_EQ(opened_layer(button_showing(*row, "Domain: None")).name, "domain_selector");
  }
  // Red, green and blue for the first three channels and grey for alpha, in row order.
  EXPECT_EQ(mark_colours(editor), (std::vector<std::uint32_t>{0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF808080u}));

  // Channel 2 mapped to the colour domain's blue, hidden by Single Channel, back with RGBA.
  t.channels[2] = model::ExportChannel{2, 2};
  t.channel_policy.value = model::ChannelPolicty::SingleChannel;
  state = document_with({t});
  editor = export_texture_editor(state, 0);
  EXPECT_TRUE(find_node(editor, "channel_panel_0_0"));
  EXPECT_FALSE(find_node(editor, "channel_panel_0_1"));
  EXPECT_FALSE(find_node(editor, "channel_panel_0_2"));
  // Hiding a row must leave the mapping in the document, or switching the policy back would lose
  // it.
  EXPECT_TRUE(state.model.export_profile.textures[0].channels[2]);

  // RGB shows rows 0 to 2 and RGBA adds row 3. The mapping {2, 2} reads as component 2 of domain
  // 2, hence "Albedo" and "B".
  for (auto policy : {model::ChannelPolicty::RGBChannels, model::ChannelPolicty::RGBAChannels}) {
    t.channel_policy.value = policy;
    state = document_with({t});
    editor = export_texture_editor(state, 0);
    Node* row = find_node(editor, "channel_panel_0_2");
    ASSERT_TRUE(row);
    EXPECT_TRUE(shows(*row, "Domain: Albedo"));
    EXPECT_TRUE(shows(*row, "Channel: B"));
    EXPECT_EQ(find_node(editor, "channel_panel_0_3") != nullptr, policy == model::ChannelPolicty::RGBAChannels);
  }
}

TEST(ExportTextureEditor, ChannelControlsOpenTheirPopupsAndShowInvalidSources) {
  model::ExportTexture t = texture("T", true);
  t.channels[0] = model::ExportChannel{0, 0};
  // Neither index exists: the document has domains 0 to 2, and domain 9 can't supply a component
  // 7.
  t.channels[1] = model::ExportChannel{9, 7};
  const EditorState state = document_with({t, t});
  // Uses texture 1 with channel 0, so that swapped indices would show up in the row id and in the
  // popup.
  std::optional<Node> row = export_channel_row(state.model.export_profile.textures[1], state.model.domains, 1, 0);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->id, node_id("channel_panel_1_0"));
  const Layer& domains = opened_layer(button_showing(*row, "Domain: Mask"));
  EXPECT_EQ(domains.name, "domain_selector");
  EXPECT_FALSE(domains.backdrop);
  const Layer& channels = opened_layer(button_showing(*row, "Channel: R"));
  EXPECT_EQ(channels.name, "channel_selector");
  const auto& list = dynamic_cast<const ChannelList&>(*channels.root_widget);
  // The popup carries all three indices itself: texture 1, channel 0 and the mask as source domain
  // 0.
  EXPECT_EQ((std::array{list.export_texture, list.channel, list.source_domain}), (std::array<std::size_t, 3>{1, 0, 0}));

  std::optional<Node> invalid = export_channel_row(state.model.export_profile.textures[1], state.model.domains, 1, 1);
  ASSERT_TRUE(invalid);
  EXPECT_TRUE(shows(*invalid, "Domain: Invalid"));
  EXPECT_TRUE(shows(*invalid, "Channel: ?"));
}

TEST(ExportTextureEditor, ShowsTheLayerAndCustomRowsOnlyForTheirPolicies) {
  struct Case {
    model::LayerPolicy layers;
    model::ResultionPolicy resolution;
    model::Index layer;
    const char* layer_text;  // null: no layer row
    bool custom;
  };
  // The last case points at layer 3 of a set that has one layer. The row must stay, with the
  // invalid text, so that the user can still open the list and pick another layer.
  for (const Case& c : {Case{model::LayerPolicy::AllLayers, model::ResultionPolicy::TextureSet, 0, nullptr, false},
                        Case{model::LayerPolicy::SingleLayer, model::ResultionPolicy::LargestLayer, 0, "Base - 1024x512", false},
                        Case{model::LayerPolicy::SingleLayer, model::ResultionPolicy::Override, 3, "Invalid - 0x0", true}}) {
    model::ExportTexture t = texture("T", true);
    t.layer_policy.value = c.layers;
    t.resolution_policy.value = c.resolution;
    t.layer_export_index.value = c.layer;
    // Set in all cases, so a missing custom row shows that the policy decides and not the stored
    // size.
    t.resolution_override.value = {300, 200};
    const EditorState state = document_with({t});
    Node editor = export_texture_editor(state, 0);
    EXPECT_EQ(find_node(editor, "Layer") != nullptr, c.layer_text != nullptr);
    if (c.layer_text) {
      const Layer& popup = opened_layer(button_showing(editor, c.layer_text));
      EXPECT_EQ(popup.name, "layer_selector");
    }
    const auto custom = widgets_in<ResolutionValueButton>(editor);
    ASSERT_EQ(custom.size(), c.custom ? 1u : 0u);
    if (c.custom) {
      EXPECT_EQ(custom[0]->property.value, (WidthHeight{300, 200}));
      // Both resolution rows carry the one label, and each build draws a fresh id.
      std::vector<Node*> nodes;
      collect_preorder(editor, nodes);
      EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(), [](Node* n) { return n->id == node_id("Resolution"); }), 2);
      // Drawn from the counter during the build: newer than an id drawn just before it, and
      // never the texture's tracked override, which other widgets could address.
      const UniqueId before = UniqueId::next();
      Node again = export_texture_editor(state, 0);
      const UniqueId drawn = widgets_in<ResolutionValueButton>(again)[0]->property.id;
      EXPECT_GT(drawn, before);
      EXPECT_NE(drawn, custom[0]->property.id);
      EXPECT_NE(drawn, t.resolution_override.id);
      // The edited size stays within 1 and the texture-set limit.
      Property<WidthHeight> edited;
      // Both ends are out of range on purpose: the width 0 is raised to 1 and the height 100000 is
      // cut to 65536. The leading 0 in the expected message is the texture index.
      edited.value = WidthHeight{0, 100000};
      const auto message = (*custom[0]->binding.on_commit)(edited);
      EXPECT_EQ(*app_message<AppMessage::SetExportResolutionOverride>(*message),
                (AppMessage::SetExportResolutionOverride{0, 1, 65536}));
    }
    // The texture set row doesn't depend on either policy, so it is checked in each case.
    EXPECT_TRUE(shows(editor, "Body"));
    const Layer& sets = opened_layer(button_showing(editor, "Body"));
    EXPECT_EQ(sets.name, "texture_set_selector");
  }
}

TEST(ExportTextureEditor, SelectorsOfferTheirOptionsAndSendTheirMessages) {
  for (const char* locale : {"en", "ja"}) {
    LocaleScope scope(locale);
    model::ExportTexture t = texture("T", true);
    t.file_format.value = model::ImageFormat::Tiff;
    t.resolution_policy.value = model::ResultionPolicy::Override;
    // The texture under test stands at index 1, so a selector that sent a fixed 0 would be
    // noticed.
    const EditorState state = document_with({texture("A", true), t});
    Node editor = export_texture_editor(state, 1);

    const auto formats = widgets_in<EnumSelector<model::ImageFormat>>(editor);
    ASSERT_EQ(formats.size(), 1u);
    std::vector<std::string> labels;
    for (const auto& option : formats[0]->choices) labels.emplace_back(*option.label.text());
    // The format names are the same in both languages, unlike the resolution and channel options
    // below, which are compared with the translated text.
    EXPECT_EQ(labels, (std::vector<std::string>{"PNG", "JPEG", "TIFF", "EXR"})) << locale;
    EXPECT_EQ(*formats[0]->current_option()->label.text(), "TIFF");
    // Asks the binding for the output of a pick without opening the list.
    EXPECT_EQ(*sole<AppMessage::SetExportFileFormat>(formats[0]->binding.pick_output(model::ImageFormat::Exr)),
              (AppMessage::SetExportFileFormat{1, model::ImageFormat::Exr}));

    const auto resolution = widgets_in<EnumSelector<model::ResultionPolicy>>(editor);
    ASSERT_EQ(resolution.size(), 1u);
    EXPECT_EQ(*resolution[0]->current_option()->label.text(), ui_text("export.texture.custom"));
    // Override is already the current option, and picking it again still sends its message.
    EXPECT_EQ(*sole<AppMessage::SetExportResolutionPolicy>(resolution[0]->binding.pick_output(model::ResultionPolicy::Override)),
              (AppMessage::SetExportResolutionPolicy{1, model::ResultionPolicy::Override}));
    const auto content = widgets_in<EnumSelector<model::LayerPolicy>>(editor);
    ASSERT_EQ(content.size(), 1u);
    EXPECT_EQ(*sole<AppMessage::SetExportLayerPolicy>(content[0]->binding.pick_output(model::LayerPolicy::SingleLayer)),
              (AppMessage::SetExportLayerPolicy{1, model::LayerPolicy::SingleLayer}));
    const auto channels = widgets_in<EnumSelector<model::ChannelPolicty>>(editor);
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(*channels[0]->current_option()->label.text(), ui_text("export.texture.rgba_channels"));
  }
}

TEST(ExportTextureEditor, OnlyASingleTapOpensASelector) {
  Screen screen(document_with({texture("T", true)}),
                std::make_unique<uitest::StateView>([](const EditorState& s) { return export_texture_editor(s, 0); }));
  Node* selector = screen.harness.find_widget<EnumSelector<model::ImageFormat>>();
  ASSERT_TRUE(selector);
  const testkit::RectPx r = testkit::rect_px(*selector);
  const auto popups = [&] {
    std::size_t n = 0;
    for (const Layer& layer : screen.harness.layers()) n += layer.name == "enum_selector" ? 1 : 0;
    return n;
  };
  // One tap is a press, 50 ms and a release at the same point. A frame runs before the layers are
  // counted.
  screen.harness.press(r.x + r.width / 2, r.y + r.height / 2);
  screen.harness.advance_ms(50);
  screen.harness.release(r.x + r.width / 2, r.y + r.height / 2);
  screen.harness.frame();
  EXPECT_EQ(popups(), 1u);

  // A double tap: its first tap opens the list, its second (a press outside the list) closes
  // it and opens no other.
  Screen twice(document_with({texture("T", true)}),
               std::make_unique<uitest::StateView>([](const EditorState& s) { return export_texture_editor(s, 0); }));
  for (int tap = 0; tap < 2; ++tap) {
    twice.harness.press(r.x + r.width / 2, r.y + r.height / 2);
    twice.harness.advance_ms(50);
    twice.harness.release(r.x + r.width / 2, r.y + r.height / 2);
    twice.harness.advance_ms(50);
  }
  twice.harness.frame();
  std::size_t opened = 0;
  for (const Layer& layer : twice.harness.layers()) opened += layer.name == "enum_selector" ? 1 : 0;
  // A count of one shows that the second tap did not add another list on top.
  EXPECT_EQ(opened, 1u);
}

// ---- Selector popups ----

TEST(ExportSelectors, ChannelListOffersTheComponentsOfTheDomain) {
  struct Case {
    std::size_t domain;
    std::vector<std::string> labels;
  };
  // "Height" has one component and "Albedo" four. Domain 3 is past the last one, so the list stays
  // empty.
  for (const Case& c : {Case{1, {"Channel"}}, Case{2, {"Red", "Green", "Blue", "Alpha"}}, Case{3, {}}}) {
    Screen screen(document_with({texture("T", true)}), std::make_unique<ChannelList>(0, 3, c.domain));
    Node& root = screen.harness.root();
    if (c.labels.empty()) {
      EXPECT_TRUE(root.children.empty());
      continue;
    }
    EXPECT_EQ(label_texts(root), c.labels);
    EXPECT_EQ(mark_colours(root).size(), c.labels.size());
    EXPECT_EQ(mark_colours(root)[0], 0xFF0000FFu);
    const FrameOutput& pick = button_showing(root, c.labels.back());
    const auto* message = sole<AppMessage::SetExportChannel>(pick);
    ASSERT_TRUE(message);
    // The last label stands for the last component, so the source index is the label count less
    // one: 0 for "Height" and 3 for "Albedo".
    EXPECT_EQ(*message, (AppMessage::SetExportChannel{0, 3, model::ExportChannel{c.domain, c.labels.size() - 1}}));
    // The message and the closing of the popup sit in one output, so a single pick does both.
    ASSERT_EQ(pick.layer_ops.size(), 1u);
    EXPECT_EQ(pick.layer_ops[0].kind, LayerOp::kClose);
  }
  // Blue is source channel 2.
  Screen colour(document_with({texture("T", true)}), std::make_unique<ChannelList>(0, 1, 2));
  EXPECT_EQ(sole<AppMessage::SetExportChannel>(button_showing(colour.harness.root(), "Blue"))->source,
            (model::ExportChannel{2, 2}));
}

TEST(ExportSelectors, DomainListStartsWithClearThenListsEveryDomain) {
  Screen screen(document_with({texture("T", true)}), std::make_unique<DomainList>(export_select_domain_callback(0, 2),
                                                                                  export_clear_channel_callback(0, 2)));
  Node& root = screen.harness.root();
  // Each domain gives two texts, its name and its format, with the mask ahead of the custom
  // domains.
  EXPECT_EQ(label_texts(root), (std::vector<std::string>{"Clear", "Mask", "Channel (8 bits)", "Height", "Channel (32 bits)",
                                                         "Albedo", "Color (8 bits)"}));
  Node* list = nullptr;
  for (Node* n : screen.harness.all_nodes())
    if (dynamic_cast<ScrollContainer*>(n->widget.get())) list = &n->children.at(0);
  ASSERT_TRUE(list);
  // Five children are the clear row, the separator and the three domains.
  ASSERT_EQ(list->children.size(), 5u);
  EXPECT_TRUE(dynamic_cast<Separator*>(list->children[1].widget.get()));

  const FrameOutput& clear = button_showing(root, "Clear");
  EXPECT_EQ(*sole<AppMessage::SetExportChannel>(clear), (AppMessage::SetExportChannel{0, 2, std::nullopt}));
  EXPECT_EQ(clear.layer_ops.at(0).kind, LayerOp::kClose);
  // Picking a domain starts at its component 0; the component is chosen in a list of its own.
  EXPECT_EQ(sole<AppMessage::SetExportChannel>(button_showing(root, "Height"))->source, (model::ExportChannel{1, 0}));

  // Without a clear callback the list must leave out the clear row and still show the domains.
  Screen no_clear(document_with({}), std::make_unique<DomainList>(export_select_domain_callback(0, 0), std::nullopt));
  EXPECT_FALSE(shows(no_clear.harness.root(), "Clear"));
  EXPECT_TRUE(shows(no_clear.harness.root(), "Mask"));
}

TEST(ExportSelectors, LayerAndTextureSetListsShowSizesAsMagnitudes) {
  // Builds a new state on each call, because a Screen takes its state over.
  const auto state = [] {
    EditorState s = document_with({texture("T", true)});
    s.model.texture_sets[0].layers.push_back(uitest::canvas_layer("Flipped", -2048, -2048));
    // The magnitude of INT32_MIN is 2147483648, one more than a 32-bit signed integer can hold, so
    // the size has to be worked out in a wider or unsigned type.
    s.model.texture_sets[0].layers.push_back(uitest::canvas_layer("Extreme", INT32_MIN, 1));
    s.model.texture_sets.emplace_back().name = "Empty";
    s.model.texture_sets.back().reference_resolution = {512, 256};
    s.model.texture_sets.back().layers.push_back(uitest::canvas_layer("Only", 8, 8));
    return s;
  };

  Screen layers(state(), std::make_unique<LayerList>(0, 0));
  EXPECT_EQ(label_texts(layers.harness.root()),
            (std::vector<std::string>{"Base", "1024x512", "Flipped", "2048x2048", "Extreme", "2147483648x1"}));
  const FrameOutput& pick = button_showing(layers.harness.root(), "Flipped");
  // "Flipped" is the second layer, so its index is 1; the leading 0 is the texture.
  EXPECT_EQ(*sole<AppMessage::SetExportLayerIndex>(pick), (AppMessage::SetExportLayerIndex{0, 1}));
  EXPECT_EQ(pick.layer_ops.at(0).kind, LayerOp::kClose);
  // Set 5 doesn't exist, as the state has two, and the list must then show nothing.
  Screen past(state(), std::make_unique<LayerList>(0, 5));
  EXPECT_TRUE(past.harness.root().children.empty());

  // The state has no texture 4. The callback passes the index on as given, which shows that the
  // message takes it from the callback and not from the state.
  Screen sets(state(), std::make_unique<TextureSetList>(export_texture_set_callback(4)));
  EXPECT_EQ(label_texts(sets.harness.root()),
            (std::vector<std::string>{"Body", "1024x1024 - 3 layers", "Empty", "512x256 - 1 layers"}));
  const FrameOutput& chosen = button_showing(sets.harness.root(), "Empty");
  EXPECT_EQ(*sole<AppMessage::SetExportTextureSet>(chosen), (AppMessage::SetExportTextureSet{4, 1}));
  EXPECT_EQ(chosen.layer_ops.at(0).kind, LayerOp::kClose);
}

TEST(ExportSelectors, TwentyTextureSetsScrollInsideTheFixedPanel) {
  EditorState state = document_with({});
  // Together with "Body" from the helper this makes twenty sets.
  for (int i = 0; i < 19; ++i) state.model.texture_sets.emplace_back().name = "Set " + std::to_string(i);
  Screen screen(std::move(state), std::make_unique<TextureSetList>(export_texture_set_callback(0)));
  Node& panel = screen.harness.root().children.at(0);
  EXPECT_EQ(testkit::rect_px(panel).width, 300.0f);
  EXPECT_EQ(testkit::rect_px(panel).height, 400.0f);
  Node* scroll = screen.harness.find_widget<ScrollContainer>();
  ASSERT_TRUE(scroll);
  EXPECT_GT(testkit::rect_px(scroll->children.at(0)).height, testkit::rect_px(*scroll).height);
}

TEST(ExportSelectors, ShowNothingWithoutTheEditorState) {
  std::vector<std::unique_ptr<Widget>> roots;
  roots.push_back(std::make_unique<ExportProfileEditorModal>());
  roots.push_back(std::make_unique<ChannelList>(0, 0, 0));
  roots.push_back(std::make_unique<DomainList>(export_select_domain_callback(0, 0), export_clear_channel_callback(0, 0)));
  roots.push_back(std::make_unique<LayerList>(0, 0));
  roots.push_back(std::make_unique<TextureSetList>(export_texture_set_callback(0)));
  for (const auto& root : roots) {
    // Works on a clone, so the widgets are also checked to build after being copied.
    testkit::ViewHarness harness(root->clone_box(), 800, 600);
    harness.frame();  // the harness's own application holds no editor state
    EXPECT_TRUE(harness.root().children.empty());
  }
}

// ---- Edit callbacks ----

TEST(ExportCallbacks, TurnTheirInputIntoOneMessageEach) {
  const MessageList three = export_texture_folder_messages(5, {"/a", "/b", "/c"});
  ASSERT_EQ(three.size(), 3u);
  // One message per folder in the given order, each with the same texture index 5.
  for (std::size_t i = 0; i < 3; ++i) {
    const auto* m = app_message<AppMessage::ExportTexture>(*three[i]);
    ASSERT_TRUE(m && m->path);
    EXPECT_EQ(m->texture, 5u);
    EXPECT_EQ(*m->path, fs::path(std::string("/") + char('a' + i)));
  }
  EXPECT_TRUE(export_texture_folder_messages(5, {}).empty());

  Property<std::string> typed;
  typed.value = "Normal";
  const auto renamed = export_rename_callback(2)(typed);
  // The message was made before this change, so it must hold its own copy of the name.
  typed.value = "changed afterwards";
  EXPECT_EQ(*app_message<AppMessage::SetExportTextureName>(*renamed), (AppMessage::SetExportTextureName{2, "Normal"}));

  // The callback takes only a domain index and fills in component 0 itself.
  EXPECT_EQ(*sole<AppMessage::SetExportChannel>((*export_select_domain_callback(1, 3))(4)),
            (AppMessage::SetExportChannel{1, 3, model::ExportChannel{4, 0}}));
  const FrameOutput cleared = (*export_clear_channel_callback(1, 3))();
  EXPECT_EQ(*sole<AppMessage::SetExportChannel>(cleared), (AppMessage::SetExportChannel{1, 3, std::nullopt}));
  // The callback returns the bare message. The closing seen on the "Clear" row of the domain list
  // is added by the list, so a callback that closed as well would do it twice.
  EXPECT_TRUE(cleared.layer_ops.empty() && cleared.platform_requests.empty() && cleared.node_messages.empty());
}

}  // namespace
}  // namespace orvel
