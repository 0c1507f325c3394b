#include "ui/export_screens.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "application/translation.h"
#include "core/state/app_message.h"
#include "support/editor_state_builder.h"
#include "toolkit/button.h"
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
using uitest::widgets_in;
namespace fs = std::filesystem;

// Switches the interface language for one test.
class LocaleScope {
 public:
  explicit LocaleScope(std::string_view code) { set_current_locale(code); }
  ~LocaleScope() { set_current_locale("en"); }
};

model::ExportTexture texture(std::string name, bool active) {
  model::ExportTexture t;
  t.name_format = model::SharedString(std::move(name));
  t.active.value = active;
  t.channel_policy.value = model::ChannelPolicty::RGBAChannels;
  return t;
}

EditorState with_textures(std::vector<model::ExportTexture> textures, std::optional<std::size_t> selected = {}) {
  return EditorStateBuilder()
      .with([&](EditorState& s) {
        s.model.export_profile.textures = std::move(textures);
        s.selected_export_texture = selected;
      })
      .build();
}

template <class T>
const T* app_message(const Message& message) {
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
  if (!node) throw std::runtime_error("no node " + std::string(identity));
  return dynamic_cast<const PreparedOutputSource&>(*node->widget).prepared_output();
}

std::vector<std::string> label_texts(Node& root) {
  std::vector<std::string> out;
  for (Label* label : widgets_in<Label>(root)) out.push_back(*label->text);
  return out;
}

bool shows(Node& root, std::string_view text) {
  for (const std::string& t : label_texts(root))
    if (t == text) return true;
  return false;
}

// The output of the innermost button showing a label of `text`.
const FrameOutput& button_showing(Node& root, std::string_view text) {
  const FrameOutput* found = nullptr;
  std::vector<Node*> nodes;
  collect_preorder(root, nodes);
  for (Node* node : nodes)
    if (auto* button = dynamic_cast<Button*>(node->widget.get()); button && shows(*node, text))
      found = &button->prepared_output();
  if (!found) throw std::runtime_error("no button " + std::string(text));
  return *found;
}

const Layer& opened_layer(const FrameOutput& out) {
  if (out.layer_ops.size() != 1 || !out.layer_ops[0].layer) throw std::runtime_error("no single opened layer");
  return *out.layer_ops[0].layer;
}

// Runs a folder request's callback as the platform would.
MessageList pick_folder(const FrameOutput& out, std::optional<fs::path> folder) {
  if (out.platform_requests.size() != 1) throw std::runtime_error("no single request");
  const auto& request = std::get<PickFolderRequest>(out.platform_requests[0]);
  return (*request.callback)(std::move(folder));
}

// A harness showing `root` over an application holding `state`.
struct Screen {
  explicit Screen(EditorState state, std::unique_ptr<Widget> root, float width = 1280, float height = 800)
      : app(std::move(state)), harness(std::move(root), width, height) {
    harness.app = &app;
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
  for (const Case& c : {Case{{}, false}, Case{{false, false}, false}, Case{{true, false, false, true, false}, true}}) {
    std::vector<model::ExportTexture> textures;
    for (bool a : c.active) textures.push_back(texture("T", a));
    const EditorState state = with_textures(textures);
    Node section = export_section(state);
    EXPECT_EQ(section.id, node_id("export"));
    EXPECT_TRUE(shows(section, "Configure Export Profile"));
    EXPECT_EQ(find_node(section, "Export All (2)") != nullptr, c.row) << c.active.size();
    EXPECT_EQ(find_node(section, "Share All (2)") != nullptr, c.row);
    EXPECT_EQ(export_execute_row(state.model.export_profile.textures).has_value(), c.row);
  }
}

TEST(ExportSection, SharesAtOnceAndExportsOnlyAfterAFolderIsPicked) {
  const EditorState state = with_textures({texture("A", true)});
  Node section = export_section(state);

  const auto* share = sole<AppMessage::ExportAllTextures>(output_of(section, "Share All (1)"));
  ASSERT_TRUE(share);
  EXPECT_FALSE(share->directory);

  const FrameOutput& exporting = output_of(section, "Export All (1)");
  EXPECT_TRUE(exporting.messages.empty());
  EXPECT_TRUE(pick_folder(exporting, std::nullopt).empty());
  const MessageList picked = pick_folder(exporting, fs::path("/tmp/out"));
  ASSERT_EQ(picked.size(), 1u);
  const auto* message = app_message<AppMessage::ExportAllTextures>(*picked[0]);
  ASSERT_TRUE(message && message->directory);
  EXPECT_EQ(*message->directory, fs::path("/tmp/out"));

  const MessageList many = export_all_folder_messages({"/a", "/b"});
  ASSERT_EQ(many.size(), 2u);
  EXPECT_EQ(*app_message<AppMessage::ExportAllTextures>(*many[1])->directory, fs::path("/b"));
}

TEST(ExportSection, KeepsItsIdentityInEveryLocaleAndOpensTheModalWithItsBackdrop) {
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

    const auto* create =
        sole<AppMessage::CreateExportTexture>(button_showing(root, ui_text("export.profile.manually_add")));
    ASSERT_TRUE(create);
    EXPECT_EQ(create->name, "New Texture");

    // What the dispatcher does with it: an inactive texture of that name, selected.
    model::ExportTexture created;
    created.name_format = model::SharedString(create->name);
    created.channel_policy.value = model::ChannelPolicty::RGBAChannels;
    screen.app.editor.model.export_profile.textures.push_back(std::move(created));
    screen.app.editor.selected_export_texture = 0;
    screen.harness.rebuild();
    Node& after = screen.harness.root();
    ASSERT_TRUE(find_node(after, "export_textures_list_section"));
    EXPECT_TRUE(find_node(after, "export_texture_btn_0"));
    EXPECT_TRUE(find_node(after, "export_texture_inspector_0"));
    EXPECT_FALSE(shows(after, ui_text_or_key("export.execute.export_all", {{"count", "0"}})));
    EXPECT_TRUE(shows(after, "New Texture"));
  }
}

TEST(ExportProfileEditor, CountsAllTexturesInTheHeaderAndOnlyActiveOnesInTheExecuteRow) {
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
      const std::string expected = c.key ? ui_text(c.key_or_text) : std::string(c.key_or_text);
      EXPECT_TRUE(shows(*row, expected)) << locale << " " << expected;
      EXPECT_TRUE(shows(*row, "Albedo"));
    }
  }
  EXPECT_FALSE(export_texture_row(with_textures({texture("A", true)}), 1));
}

TEST(ExportTextureRow, FollowsTheIndexAndAddsTheInactiveFillBeforeTheSelectionFill) {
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
  painter.node_frame = {0, 0, 100 * 256, 20 * 256};
  painter.open_scope(1);
  for (auto& hook : inactive->paint_hooks) hook->paint(painter);
  ASSERT_EQ(painter.frame.shapes.size(), 2u);
  const auto painted = [&](BoxStyleRef ref) {
    Painter reference;
    reference.open_scope(1);
    reference.push_box(0, 0, 100 * 256, 20 * 256, theme.box_style(ref, 0));
    return reference.frame.shapes.at(0).color_primary;
  };
  EXPECT_EQ(painter.frame.shapes[0].color_primary, painted(BoxStyleRef::surface(5)));
  EXPECT_EQ(painter.frame.shapes[1].color_primary, painted(BoxStyleRef::panel_box()));
  EXPECT_NE(painted(BoxStyleRef::surface(5)), painted(BoxStyleRef::panel_box()));

  const auto* select = sole<AppMessage::SelectExportTexture>(output_of(*inactive, "export_texture_btn_1"));
  ASSERT_TRUE(select);
  EXPECT_EQ(select->texture, 1u);
  // The eye button switches the flag: the hidden texture's sends true.
  const auto buttons = widgets_in<Button>(*inactive);
  ASSERT_GE(buttons.size(), 2u);
  const auto* toggle = sole<AppMessage::SetExportTextureActive>(buttons[1]->prepared_output());
  ASSERT_TRUE(toggle);
  EXPECT_EQ(*toggle, (AppMessage::SetExportTextureActive{1, true}));
}

TEST(ExportTextureRow, MenuSharesAtOnceExportsAfterAFolderAndRenamesFromTheCurrentName) {
  const EditorState state = with_textures({texture("A", true), texture("Roughness", true)});
  std::optional<Node> row = export_texture_row(state, 1);
  ASSERT_TRUE(row);
  // The menu trigger's popup holds the entries.
  const ContextualMenuView* menu = nullptr;
  for (Button* button : widgets_in<Button>(*row)) {
    const FrameOutput& out = button->prepared_output();
    if (!out.layer_ops.empty() && out.layer_ops[0].layer->name == "contextual")
      menu = dynamic_cast<const ContextualMenuView*>(out.layer_ops[0].layer->root_widget.get());
  }
  ASSERT_TRUE(menu);
  const ContextualMenuView& view = *menu;
  ASSERT_EQ(view.entries.size(), 8u);

  const auto& rename = std::get<MenuEntry::Action>(view.entries[0].form);
  EXPECT_EQ(rename.label, "Rename");
  const auto& input = dynamic_cast<const StringInputView&>(*opened_layer(rename.output).root_widget);
  EXPECT_EQ(input.property.value, "Roughness");
  EXPECT_EQ(input.title, "Texture Name");

  const auto& exporting = std::get<MenuEntry::Action>(view.entries[2].form);
  EXPECT_TRUE(exporting.output.messages.empty());
  const MessageList picked = pick_folder(exporting.output, fs::path("/tmp/x"));
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(app_message<AppMessage::ExportTexture>(*picked[0])->texture, 1u);

  const auto& share = std::get<MenuEntry::Send>(view.entries[3].form);
  const auto* shared = app_message<AppMessage::ExportTexture>(*share.message);
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->texture, 1u);
  EXPECT_FALSE(shared->path);
  EXPECT_TRUE(app_message<AppMessage::DuplicateExportTexture>(*std::get<MenuEntry::Send>(view.entries[5].form).message));
  EXPECT_EQ(app_message<AppMessage::RemoveExportTexture>(*std::get<MenuEntry::Send>(view.entries[7].form).message)->texture,
            1u);
}

}  // namespace
}  // namespace orvel
