/*
 * Builds the scene inspector: a tab header above the page for surfaces, texture sets or
 * references. The chosen tab lives in the editor state as a byte; a click sends a message with the
 * new byte, and the next build reads it back to pick the page. The surface and reference pages
 * share one pattern, an import button above a scrolling list of cards. Chosen files return through
 * a callback that turns the paths into messages.
 */
#include "ui/scene_inspector.h"
#include "ui/texture_set_editor.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "core/state/editor_state.h"
#include "scene_parts.h"
#include "toolkit/button.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/containers.h"
#include "toolkit/scroll_container.h"
#include "ui/inspector_host.h"
#include "ui/paint_readiness_warnings.h"

namespace orvel {

using namespace scene_ui;

namespace {

Node tab_choice(std::uint8_t stored) {
  struct Tab {
    const char* key;
    SceneInspectorTab value;
  };
  static constexpr Tab kTabs[] = {{"inspector.scene.surfaces_tab", SceneInspectorTab::Surfaces},
                                  {"inspector.scene.texture_sets_tab", SceneInspectorTab::TextureSets},
                                  {"inspector.scene.references_tab", SceneInspectorTab::References}};
  std::vector<ChoiceOption<std::uint8_t>> tabs;
  for (const Tab& tab : kTabs) tabs.push_back(ChoiceOption<std::uint8_t>::text(text(tab.key), static_cast<std::uint8_t>(tab.value)));
  // The stored byte itself, so that a value past the tabs marks none of them.
  return grown(choice_buttons(std::move(tabs),
                              ChoiceBinding<std::uint8_t>::callback(
                                  [](const std::uint8_t& tab) { return send(AppMessage::SetSceneInspectorTab{tab}); }, stored),
                              0, std::nullopt, BoxStyleRef::outline(OutlineStyle::AccentOutline)),
               1, 0);
}

// Wraps a function from paths to messages into an open-file request, so the two import buttons
// differ just in the function they pass.
FrameOutput open_files(std::function<MessageList(std::vector<std::filesystem::path>)> to_messages) {
  OpenFilesRequest request;
  request.multiple = 1;  // the callback imports each chosen file
  request.callback =
      std::make_shared<std::function<MessageList(std::vector<std::filesystem::path>)>>(std::move(to_messages));
  return FrameOutput::platform_request(PlatformRequest(std::move(request)));
}

// The text key is also the node id, which therefore stays the same when the displayed text is
// translated.
Node add_button(std::string_view key, std::string_view icon, FrameOutput output) {
  return icon_text_button(text(key), icon, std::move(output)).with_id(key);
}

// The id goes to the scrolling node, not to the list inside, which has its own; without one the
// node is left unnamed.
Node scrolled(Node list, std::string_view id = {}) {
  auto scroll = std::make_unique<ScrollContainer>();
  scroll->vertical = 1;
  Node node(std::move(scroll));
  node.fill = {1, 1};
  node.push_child(std::move(list));
  if (!id.empty()) node.with_id(id);
  return node;
}

// Expects at least one hidden surface, as the caller ensures. One uses the singular text, which
// takes no number; 3 fills "3" into the plural.
Node visibility_callout(std::size_t hidden) {
  const std::string count =
      hidden == 1 ? text("inspector.scene.surface.hidden_singular")
                  : text("inspector.scene.surface.hidden_plural", {{"count", std::to_string(hidden)}});
  Node column = flex(1);
  column.push_child(plain_label(text("inspector.scene.surface.partial_visibility")));
  column.push_child(styled_label(count, 3, 3));
  auto button = std::make_unique<Button>();
  button->click_output = send(AppMessage::ShowAllSurfaces{});
  Node show_all(std::move(button));
  show_all.push_child(plain_label(text("inspector.scene.surface.show_all")));
  column.push_child(std::move(show_all).with_id("showallbtn"));
  return wrap_in_row(std::move(column)).with_id("outliner_visibility_warning");
}

}  // namespace

// Clamps before casting, so a byte beyond the known tabs opens the references page. This relies on
// References having the highest value; a tab added after it must become the new limit.
SceneInspectorTab scene_inspector_tab(std::uint8_t stored) {
  return static_cast<SceneInspectorTab>(std::min<std::uint8_t>(stored, static_cast<std::uint8_t>(SceneInspectorTab::References)));
}

// One message per file, in the order chosen; an empty list of files gives no messages.
MessageList import_scene_files_to_messages(std::vector<std::filesystem::path> files) {
  MessageList out;
  for (std::filesystem::path& file : files)
    out.push_back(std::make_unique<AppMessage>(AppMessage::ImportScene{PersistentFile::file_system(std::move(file))}));
  return out;
}

// Built from the record's identity rather than its position, so a card keeps its id when the list
// is reordered.
NodeId record_card_id(const model::RecordIdentity& identity) {
  return node_id("record:" + std::to_string(identity.value().value));
}

bool surface_shown(const EditorState& state, std::size_t surface) {
  return model::surface_effectively_visible(state.model.surfaces.surfaces, surface);
}

Node build_scene_surfaces_tab(const EditorState& state) {
  const std::size_t total = state.model.surfaces.surfaces.size();
  std::size_t hidden = 0;
  // Counted before any card is built because the warning goes above the list. With 5 surfaces of
  // which 3 are shown, hidden is 2 and the callout appears; at 0 it is left out.
  for (std::size_t i = 0; i < total; ++i) hidden += surface_shown(state, i) ? 0 : 1;

  Node content = flex(1, "surfaces_outliner");
  content.fill = {1, 1};
  content.push_child(add_button("inspector.scene.surface.import", "app::import", open_files(import_scene_files_to_messages)));
  if (hidden > 0) content.push_child(visibility_callout(hidden));
  Node list = flex(1, "outliner");
  for (std::size_t i = 0; i < total; ++i) list.push_child(surface_card(state, i));
  content.push_child(scrolled(std::move(list), "outliner_scroll"));
  return content;
}

Node build_scene_texture_sets_tab(const EditorState& state) { return build_texture_set_list(state); }

Node build_scene_references_tab(const EditorState& state) {
  Node list = flex(1, "references_list");
  // The loop stays within the list, so reference_image_row does return a card here.
  for (std::size_t i = 0; i < state.model.references.images.size(); ++i) list.push_child(reference_image_row(state, i));
  Node content = flex(1, "references_outliner");
  content.fill = {1, 1};
  content.push_child(
      add_button("inspector.scene.reference.import", "app::import", open_files(import_reference_files_to_messages)));
  content.push_child(scrolled(std::move(list), "references_outliner_scroll"));
  return content;
}

Node build_scene_inspector(const EditorState& state) {
  Node header = flex(1);
  // The header gets the raw byte while the switch below uses the clamped one: an unknown value
  // marks no tab, yet still shows the references page.
  header.push_child(tab_choice(state.scene_inspector_tab));
  header.push_child(Node::separator());

  Node page = flex(1);
  page.fill = {1, 1};
  page.push_child(std::move(header));
  switch (scene_inspector_tab(state.scene_inspector_tab)) {
    case SceneInspectorTab::Surfaces:
      page.push_child(build_scene_surfaces_tab(state));
      break;
    case SceneInspectorTab::TextureSets:
      page.push_child(build_scene_texture_sets_tab(state));
      break;
    case SceneInspectorTab::References:
      page.push_child(build_scene_references_tab(state));
      break;
  }
  return page;
}

}  // namespace orvel
