/*
 * Builds the document page: a summary of the current file, file buttons, settings and export in
 * the upper part, and the undo and redo history below. Everything is read from the editor state at
 * build time, and clicks leave as toolkit messages, history messages, platform requests or new
 * layers. Nodes own their children, so parts are built bottom up and moved into their parents. The
 * formatting helpers for ages and sizes are plain functions of their arguments apart from the
 * translated texts.
 */
#include "ui/document_panel.h"

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "application/about_view.h"
#include "application/translation.h"
#include "core/document/document_controller.h"
#include "core/state/app_message.h"
#include "core/state/editor_state.h"
#include "core/state/history_message.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/icon.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/layout.h"
#include "toolkit/scroll_container.h"
#include "ui/document_dialogs.h"
#include "ui/settings_modal.h"
#include "ui/export_screens.h"

namespace orvel {
namespace {

using std::chrono::steady_clock;

std::string text(std::string_view key, std::initializer_list<Placeholder> values = {}) {
  return application_text_or_key(key, values);
}

// The buffer fits any finite float: the largest has 39 digits before the point, and sign, point,
// decimal and terminator bring that to 43 characters.
std::string one_decimal(float value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(value));
  return buffer;
}

Node label_node(std::string_view content) { return Node(std::make_unique<Label>(content)); }

// The dimmed style of explanations: text style 3 in text role 3.
Node dim_label(std::string_view content) {
  auto label = std::make_unique<Label>(content);
  label->text_style = 3;
  label->color = ColorRef::text_role(3);
  return Node(std::move(label));
}

Node column() { return Node::container(1); }
Node row() { return Node::container(0); }

// A vertical scroll area taking the free space; its content spans the width.
Node scroll_column(Node content) {
  // The ScrollContainer is created here, so the cast on the next line matches the widget's type.
  Node scroll(std::make_unique<ScrollContainer>());
  static_cast<ScrollContainer&>(*scroll.widget).fade_length = 20 * 256;
  scroll.push_child(grown(std::move(content), 1, 0));
  return grown(std::move(scroll), 1, 1);
}

FrameOutput toolkit_output(ToolkitMessage message) {
  return FrameOutput::message(std::make_unique<ToolkitMessage>(std::move(message)));
}

FrameOutput history_output(std::uint64_t kind, std::uint64_t count) {
  return FrameOutput::message(std::make_unique<HistoryMessage>(kind, count));
}

// Shows a single line when no file is current. Otherwise it gives the file name and the age of the
// last save, measured against the now passed in.
Node summary(const EditorState& state, steady_clock::time_point now) {
  Node lines = column();
  const auto& current = state.document_controller->current_file;
  if (!current) {
    lines.push_child(dim_label(text("document.summary.no_document")));
  } else {
    lines.push_child(dim_label(text("document.summary.currently_editing")));
    lines.push_child(label_node(current->file.file_name()));
    lines.push_child(label_node(format_saved_ago(current->saved_at, now,
                                                      has_unsaved_changes(*state.document_controller, state.model, state.history))));
  }
  auto box = std::make_unique<PaddedBox>();
  box->style = BoxStyleRef::overlay();
  box->block_pointer = false;
  Node node(std::move(box));
  node.push_child(std::move(lines));
  return grown(std::move(node), 1, 0);
}

// A button in the secondary text colour that does nothing when clicked.
Node disabled(Node button) {
  // The node's own widget must be a Button. Clearing its output stops the click, and the loop then
  // recolours the labels and icons at any depth below it.
  static_cast<Button&>(*button.widget).click_output.reset();
  std::vector<Node*> below{&button};
  // An explicit stack of nodes still to visit. The pointers into the children stay valid because
  // the walk changes colours and never the shape of the tree.
  while (!below.empty()) {
    Node* node = below.back();
    below.pop_back();
    if (auto* label = dynamic_cast<Label*>(node->widget.get())) label->color = ColorRef::text_role(1);
    if (auto* icon = dynamic_cast<Icon*>(node->widget.get())) icon->color = ColorRef::text_role(1);
    for (Node& child : node->children) below.push_back(&child);
  }
  return button;
}

// While the setup screen covers the window, its backdrop takes every click: Open and Save As
// show that they cannot be used rather than ignore the click.
Node file_buttons(bool has_document, bool setting_up, const std::string& extension) {
  // Just Open and Save As pass through this; the other buttons keep their output during setup.
  const auto usable = [setting_up](Node button) { return setting_up ? disabled(std::move(button)) : std::move(button); };
  Node grid = grown(Node::container(2, 3), 1, 0).with_id("document_controller");
  grid.push_child(icon_text_button(text("document.buttons.new"), "app::document_new",
                                   toolkit_output(ToolkitMessage::NewDocument{})));
  grid.push_child(usable(icon_text_button(text("document.buttons.open"), "app::document_open",
                                          FrameOutput::platform_request(open_document_request()))));
  grid.push_child(usable(icon_text_button(text("document.buttons.save_as"), "app::document_save_as",
                                          FrameOutput::platform_request(save_document_as_request(extension)))));
  // Save and Save Version act on the current file, so they appear only when there is one.
  if (has_document) {
    grid.push_child(icon_text_button(text("document.buttons.save"), "app::document_save",
                                     toolkit_output(ToolkitMessage::SaveDocument{})));
    grid.push_child(icon_text_button(text("document.buttons.save_version"), "app::document_save_version",
                                     toolkit_output(ToolkitMessage::SaveDocumentVersion{})));
  }
  return grid;
}

Node settings_row(const EditorState& state) {
  Node node = row();
  node.push_child(icon_text_button(text("settings.button"), "app::settings",
                                   open_settings_modal(state.settings, static_cast<std::uint64_t>(SettingsPageIndex::System))));
  node.push_child(icon_text_button(text("splash.about.button"), "app::about", open_about_modal()));
  return node;
}

// n is the entry's distance from the present, starting at 1 for the newest step. Clicking sends
// Undo with that count, so the third entry takes back three steps, itself included.
Node history_entry(const HistoryRecord& record, std::uint64_t n) {
  std::string description;
  std::string size;
  if (const HistoryRecorder* header = record.recorder()) {
    description = header->label;
    size = format_history_size(header->size_bytes);
  } else {
    // A record without a recorder still gets an entry, with a general description and a size of 0,
    // because leaving it out would hide a step that the counts of older entries include.
    description = text("document.history.entry.unknown_description");
    size = text("document.history.entry.size_bytes", {{"count", "0"}});
  }
  auto size_label = std::make_unique<Label>(size);
  size_label->text_style = 1;
  size_label->color = ColorRef::text_role(1);
  Node lines = column();
  lines.push_child(label_node(description));
  lines.push_child(Node(std::move(size_label)));

  auto button = std::make_unique<Button>();
  button->style = BoxStyleRef::surface(0);
  button->click_output = history_output(HistoryMessage::Undo, n);
  Node node(std::move(button));
  node.fill = {1, 0};
  node.push_child(std::move(lines));
  return node;
}

// Works only on a node whose widget is a Label.
Node centred_growing(Node node) {
  static_cast<Label&>(*node.widget).h_align = 1;
  node.fill = {1, 0};
  return node;
}

// Expects at least one redo step; history_section() calls it only then. The button redoes all of
// them with one message, and a single step gets its own wording.
Node redo_warning(std::size_t redo_count) {
  const bool one = redo_count == 1;
  const std::string count = std::to_string(redo_count);
  Node lines = column();
  lines.push_child(centred_growing(label_node(text("document.history.redo.header"))));
  lines.push_child(centred_growing(dim_label(one ? text("document.history.redo.one_action")
                                                 : text("document.history.redo.many_actions", {{"count", count}}))));
  auto button = std::make_unique<Button>();
  button->style = BoxStyleRef::surface(1);
  button->click_output = history_output(HistoryMessage::Redo, redo_count);
  Node redo(std::move(button));
  redo.fill = {1, 0};
  redo.push_child(label_node(one ? text("document.history.redo.button_one") : text("document.history.redo.button_all")));
  lines.push_child(std::move(redo).with_id("redobtn"));
  return wrap_in_row(std::move(lines)).with_id("document_redo_warning");
}

Node history_section(const DocumentHistory& history) {
  Node section = grown(column(), 1, 1);
  // With every step undone the redo steps are still there to take back.
  if (history.undo.empty() && history.redo.empty()) {
    section.push_child(label_row_node(text("document.history.empty")));
    return section;
  }
  if (!history.redo.empty()) section.push_child(redo_warning(history.redo.size()));
  Node entries = column().with_id("document_history_flexbox");
  std::uint64_t n = 0;
  // Walks from the back of the undo list, where the newest step is. The limit is tested before n
  // is raised, so the entries are numbered from 1 up to HISTORY_LIST_LIMIT at most; older steps
  // are not listed but remain in the history.
  for (auto it = history.undo.rbegin(); it != history.undo.rend() && n < HISTORY_LIST_LIMIT; ++it) {
    entries.push_child(history_entry(**it, ++n));
  }
  section.push_child(scroll_column(std::move(entries)));
  return section;
}

}  // namespace

// A save time later than now counts as 0 seconds, which also keeps the conversion to unsigned from
// wrapping. Units are cut off, not rounded: 59 shows seconds, 60 gives 1 minute, 3599 gives 59
// minutes and 7199 gives 1 hour. Hours are the largest unit.
std::string format_saved_ago(steady_clock::time_point saved_at, steady_clock::time_point now, bool unsaved_changes) {
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - saved_at).count();
  const std::uint64_t elapsed = age > 0 ? static_cast<std::uint64_t>(age) : 0;
  std::string ago;
  if (elapsed <= 59) {
    ago = text("document.summary.saved_seconds_ago", {{"count", std::to_string(elapsed)}});
  } else if (elapsed <= 3599) {
    ago = text("document.summary.saved_minutes_ago", {{"count", std::to_string(elapsed / 60)}});
  } else {
    ago = text("document.summary.saved_hours_ago", {{"count", std::to_string(elapsed / 3600)}});
  }
  // With unsaved changes the age text becomes a placeholder value inside a longer text.
  return unsaved_changes ? text("document.summary.unsaved_changes", {{"time", ago}}) : ago;
}

// The unit is picked from the byte count before rounding: 1023 stays in bytes, 1024 gives 1.0 in
// KB and 1572864 gives 1.5 in MB. Just below the MB limit, 1048575 bytes is 1023.999 KB and so
// prints as 1024.0.
std::string format_history_size(std::uint64_t bytes) {
  if (bytes <= 1023) return text("document.history.entry.size_bytes", {{"count", std::to_string(bytes)}});
  if (bytes <= 0xFFFFF) {
    return text("document.history.entry.size_kb", {{"size", one_decimal(static_cast<float>(bytes) / 1024.0f)}});
  }
  return text("document.history.entry.size_mb", {{"size", one_decimal(static_cast<float>(bytes) / 1048576.0f)}});
}

FrameOutput open_about_modal() {
  Layer layer("about_modal", std::make_unique<AboutView>());
  layer.placement = 1;
  layer.input_policy = InputPolicy::kPopup;  // as the settings modal: a press on the backdrop closes it
  layer.animation_timing = {0.05f, 0.05f, 0.15f};
  layer.animate_rebuilds = 1;
  // Black at about half opacity, with alpha in the highest byte.
  layer.backdrop = 0x7F000000u;
  return FrameOutput::open_layer(std::move(layer));
}

// The upper part scrolls on its own, and the history below has its own scroll area. Both grow in
// height, so they share the panel and a long history does not push the file buttons away.
Node build_document_panel(const EditorState& state, const DocumentPanelInputs& inputs) {
  const bool has_document = state.document_controller->current_file.has_value();
  Node upper = column();
  upper.push_child(summary(state, inputs.now));
  upper.push_child(file_buttons(has_document, state.initial_document_setup.has_value(),
                                state.document_controller->document_extension));
  upper.push_child(Node::separator());
  upper.push_child(settings_row(state));
  upper.push_child(Node::separator());
  upper.push_child(export_section(state));

  Node root = grown(column(), 1, 1);
  root.push_child(scroll_column(std::move(upper)));
  root.push_child(Node::separator());
  root.push_child(history_section(state.history));
  return root;
}

// Uses the default inputs; pass them explicitly to fix the time that the save age is measured
// against.
Node build_document_panel(const EditorState& state) { return build_document_panel(state, DocumentPanelInputs{}); }

}  // namespace orvel
