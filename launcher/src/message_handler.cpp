// The central message handler: every queued message that is not addressed to a node.

#include <tuple>
#include <utility>

#include "application/notification_center.h"
#include "base/console.h"
#include "core/document/document_controller.h"
#include "core/model/paint_color_update.h"
#include "core/settings/keymap_message.h"
#include "core/state/app_message.h"
#include "core/state/editor_action.h"
#include "core/state/history_message.h"
#include "core/state/interaction_modal.h"
#include "core/state/notification_log.h"
#include "core/state/tool/tool_options.h"
#include "core/state/tool/tool_settings.h"
#include "core/state/tool_preset.h"
#include "launcher/document_commands.h"
#include "launcher/orvel_app.h"
#include "toolkit/property.h"
#include "ui/document_dialogs.h"
#include "ui/document_question_dialogs.h"

namespace orvel {

namespace {

// Stores the value in the tracked value with id `source` when it has the value's type and
// differs; true when it did.
template <class T>
bool store_tracked(model::TrackedValue<T>& target, UniqueId source, const std::any& value) {
  if (target.id != source) return false;
  const T* given = std::any_cast<T>(&value);
  if (!given || *given == target.value) return false;
  // A one-byte enum past its last variant is a stray byte, not a setting.
  if constexpr (model::UnitEnum<T>) {
    if (static_cast<std::size_t>(*given) >= model::enum_count<T>()) return false;
  }
  target.value = *given;
  return true;
}

template <class T>
bool store_choice(SetupChoice<T>& target, UniqueId source, const std::any& value) {
  if (target.id != source) return false;
  const T* given = std::any_cast<T>(&value);
  if (!given || *given == target.value) return false;
  target.value = *given;
  return true;
}

template <class Record, class Fields>
bool store_fields(Record& record, const Fields& fields, UniqueId source, const std::any& value) {
  return std::apply(
      [&](const auto&... field) { return (store_tracked(field.of(record), source, value) | ...); }, fields);
}

template <class Table>
bool store_setting(Table& table, UniqueId source, const std::any& value) {
  return std::apply(
      [&](const auto&... key) { return (store_tracked(table.*(key.member), source, value) | ...); }, Table::keys());
}

// Tool settings go to the preset the tool page shows, through the tool's own rules (finite
// values only, a stale brush preview dropped, the running stroke's texel cache purged);
// skipped while another holder has the preset.
void update_tool_options(const SharedToolPreset& tool, UniqueId source, const std::any& value) {
  if (!tool) return;
  auto held = tool->try_write();
  if (!held) return;
  apply_property_change((*held)->tool, PropertyChange(value, source));
}

void dismiss_notification(EditorState& editor, std::uint64_t id) {
  if (!editor.notifications) return;
  std::optional<NotificationEntry> dismissed = editor.notifications->dismiss(id);
  if (!dismissed) return;
  std::vector<NotificationEntry> moved;
  moved.push_back(std::move(*dismissed));
  append_to_notification_log(editor.notification_log, std::move(moved));
}

// A failed write keeps the values in memory (the next successful save writes them) and
// says why on standard error.
void save_settings_or_warn(const settings::SettingsStore& store) {
  const auto saved = settings::save_settings(store);
  if (!saved) eprint_line("Warning: the settings could not be saved: {}", saved.error().message);
}

}  // namespace

bool apply_setting_change(settings::UserSettings& settings, UniqueId source, const std::any& value) {
  return store_setting(settings.system, source, value) | store_setting(settings.theme, source, value) |
         store_setting(settings.camera_control, source, value) | store_setting(settings.interface, source, value) |
         store_setting(settings.performance, source, value) | store_setting(settings.tool, source, value);
}

bool OrvelApp::hold_for_running_save(const Message& message) {
  if (!editor_.document_controller->running_save && held_for_save_.empty()) return false;
  // During an interaction these requests are dropped, as ever.
  if (editor_.modal->busy()) return false;
  if (const auto* document = message_as<ToolkitMessage>(message)) {
    held_for_save_.push_back(std::make_unique<ToolkitMessage>(*document));
    return true;
  }
  const auto* action = message_as<AppMessage>(message);
  if (action && action->get_if<AppMessage::CreateDocumentFromPendingScene>()) {
    held_for_save_.push_back(std::make_unique<AppMessage>(*action));
    return true;
  }
  return false;
}

void OrvelApp::handle_held_requests(const InputState& tracks, const GpuContextSlot& gpu) {
  MessageList held = std::exchange(held_for_save_, {});
  for (std::unique_ptr<Message>& message : held) {
    // Once a quit is under way, nothing after it may call it off.
    if (should_quit()) break;
    // A save asked for while one was written, with nothing changed since, would write the same
    // document to the same file again: the finished save answers it.
    const auto* document = message_as<ToolkitMessage>(*message);
    if (document && std::holds_alternative<ToolkitMessage::SaveDocument>(document->value) &&
        editor_.document_controller->current_file &&
        !has_unsaved_changes(*editor_.document_controller, editor_.model, editor_.history)) {
      continue;
    }
    handle_message(*message, tracks, gpu);
  }
}

void OrvelApp::handle_message(const Message& message, const InputState& tracks, GpuContextSlot gpu) {
  // What a document request does depends on what the running save writes: it waits for it.
  if (hold_for_running_save(message)) return;
  if (const auto* property = message_as<PropertyMessage>(message)) {
    handle_value_change(property->id, property->value);
  } else if (const auto* document = message_as<ToolkitMessage>(message)) {
    // Saving a document that has no file yet asks where, as Save As does.
    if (std::holds_alternative<ToolkitMessage::SaveDocument>(document->value) && services_.run_platform_requests &&
        !editor_.modal->busy() && editor_.document_controller->pending_command.tag() == DocumentCommandTag::None &&
        !editor_.document_controller->current_file) {
      std::vector<PlatformRequest> requests;
      requests.push_back(save_document_as_request(editor_.document_controller->document_extension));
      services_.run_platform_requests(std::move(requests));
      return;
    }
    const bool asked = is_document_question(editor_.document_controller->pending_command.tag());
    handle_toolkit_message(editor_, *document, coalescing_services());
    // A quit from the window's close button may arrive while a modal is open; its question
    // would open under the modal and go unseen.
    if (!asked && is_document_question(editor_.document_controller->pending_command.tag()) &&
        services_.close_layers_above_questions)
      services_.close_layers_above_questions();
  } else if (const auto* history = message_as<HistoryMessage>(message)) {
    handle_history_message(editor_, *history, coalescing_services());
  } else if (const auto* dismissal = message_as<DismissNotification>(message)) {
    dismiss_notification(editor_, dismissal->id);
  } else if (const auto* action = message_as<AppMessage>(message)) {
    // A press reads the panel's blit views: what earlier messages of this frame changed is
    // drawn into them first.
    if (const auto* input = action->get_if<AppMessage::ToolInput>(); input && input->sample.phase == PointerPhase::Down)
      after_messages(tracks, gpu);
    const FrameContext frame{std::move(gpu), &tracks};
    apply_editor_action(editor_, AppMessage(*action), &frame, coalescing_services());
  } else if (message_as<settings::KeymapMessage>(message)) {
    handle_keymap_message(message);
  } else if (message_as<OpenUpdateDownload>(message)) {
    open_update_download_page();
  }
}

void OrvelApp::open_update_download_page() {
  if (!services_.update_client || !services_.update_slot || !services_.open_url) return;
  open_update_download(*services_.update_slot, services_.open_url, *services_.update_client);
}

void OrvelApp::handle_value_change(UniqueId source, const std::any& value) {
  bool setting_changed = false;
  if (auto held = store_.settings->try_borrow_mut()) setting_changed = apply_setting_change(**held, source, value);
  if (setting_changed) {
    save_settings_or_warn(store_);
    settings::apply_interface_language(store_.settings, services_.locale);
  }

  GlobalToolState& brush = editor_.global_tool_state;
  for (auto& radius : brush.radius) store_tracked(radius, source, value);
  store_tracked(brush.flow, source, value);
  store_tracked(brush.stencil_opacity, source, value);

  update_tool_options(editor_.selected_tool, source, value);

  store_tracked(editor_.model.layout.split_ratio, source, value);
  for (model::Panel& panel : editor_.model.layout.panels) {
    store_fields(panel.settings_3d, model::Scene3dPanelSettings::fields(), source, value);
    store_fields(panel.settings_2d, model::Scene2dPanelSettings::fields(), source, value);
    store_fields(panel.settings_reference_board, model::ReferenceBoardPanelSettings::fields(), source, value);
  }

  for (model::Domain& domain : editor_.model.domains.custom) {
    model::apply_paint_color_message(domain.paint_color, source, value);
  }
  model::apply_paint_color_message(editor_.model.domains.mask.paint_color, source, value);

  if (InitialDocumentSetup* setup = editor_.initial_document_setup ? &*editor_.initial_document_setup : nullptr) {
    store_choice(setup->domain_setup, source, value);
    store_choice(setup->resolution_policy, source, value);
    store_choice(setup->resolution, source, value);
    store_choice(setup->texture_set_display_policy, source, value);
  }

  if (services_.frame.update_brush_preview) services_.frame.update_brush_preview(editor_);
}

void OrvelApp::handle_keymap_message(const Message& message) {
  {
    auto held = store_.settings->try_borrow_mut();
    if (!held) return;
    settings::apply_keymap_message((*held)->keymap, *message_as<settings::KeymapMessage>(message));
  }
  save_settings_or_warn(store_);
}

}  // namespace orvel
