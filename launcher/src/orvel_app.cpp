/*
 * Sits between the toolkit's application driver and the editor state, turning input, opened files,
 * size changes and finished background work into messages or direct changes to editor_. update
 * pumps the document controller and leaves two flags for later calls: display_blit_owed_, which
 * after_messages turns into a single blit, and save_settled_, which before_frame turns into a
 * refresh message. GPU work goes through optional hooks in services_, tested before they are
 * called. Settings are borrowed for each use, and a failed borrow has its own fallback.
 */
#include "launcher/orvel_app.h"

#include <cmath>
#include <limits>
#include <utility>

#include "base/console.h"
#include "core/document/document_controller.h"
#include "core/state/app_message.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/asset/asset_preview.h"
#include "core/state/history_message.h"
#include "core/state/viewport/camera_input.h"
#include "core/state/viewport/display_blit.h"
#include "filesys/path_names.h"
#include "product/product.h"
#include "launcher/document_commands.h"
#include "launcher/keymap_triggers.h"
#include "toolkit/icon_sheets.h"
#include "toolkit/property.h"

namespace orvel {

namespace {

using settings::KeymapBinding;

// Rounded half away from zero and clamped to the 16-bit range.
std::int32_t round_clamped_16(float value) {
  const float rounded = std::round(value);
  if (!(rounded >= -32768.0f)) return -32768;  // NaN lands here too
  if (rounded > 32767.0f) return 32767;
  return static_cast<std::int32_t>(rounded);
}

std::int32_t round_to_int(float value) {
  const float rounded = std::round(value);
  // The negated test sends NaN to the minimum, since each comparison with NaN is false. The upper
  // bound is 2^31, which a float holds exactly; converting that value or more to a 32-bit integer
  // would be undefined, hence >= on the next line.
  if (!(rounded >= -2147483648.0f)) return std::numeric_limits<std::int32_t>::min();
  if (rounded >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(rounded);
}

// Only inertia and travel count as motion. In any other state update_viewport_layout redraws the
// panel at once.
bool camera_at_rest(const PanelViewState& view) {
  const auto& state = view.camera_controller.state.value;
  return !std::holds_alternative<ControlState::Inertia>(state) && !std::holds_alternative<ControlState::Travel>(state);
}

// A held navigation binding keeps the keys it shares with the tool overrides (Shift pans with
// Space in the Default preset, Alt orbits in Maya's): while a camera has the pointer, an
// override's key switches no tool.
bool navigation_held(const EditorState& editor) {
  for (std::size_t panel = 0; panel < editor.panel_view_states.size(); ++panel) {
    if (panel_camera_owns_pointer(editor, panel)) return true;
  }
  return false;
}

// Whether the input is a release of the binding, or none when the entry does not match.
std::optional<bool> binding_match(const KeymapBinding& binding, const InputEvent& event) {
  if (const auto* key = std::get_if<InputEvent::Key>(&event.value)) {
    const auto* single = std::get_if<KeymapBinding::Single>(&binding.value);
    // The same code can come from a key or from another device, so the binding's is_key must agree
    // with the event's device as well as the code.
    if (!single || single->code != key->key || single->is_key != (key->device == 1)) return std::nullopt;
    return key->state == 1;
  }
  if (const auto* shortcut = std::get_if<InputEvent::Shortcut>(&event.value)) {
    const auto* combination = std::get_if<KeymapBinding::Combination>(&binding.value);
    // Modifiers must match exactly, both ways: a binding on Ctrl+S is not met by Ctrl+Shift+S. The
    // event's command flag is compared with the binding's ctrl.
    if (!combination || combination->key != static_cast<std::uint32_t>(shortcut->key) ||
        combination->shift != shortcut->shift || combination->ctrl != shortcut->command ||
        combination->alt != shortcut->alt) {
      return std::nullopt;
    }
    return shortcut->released;
  }
  return std::nullopt;
}

}  // namespace

OrvelApp::OrvelApp(EditorState editor, settings::SettingsStore store, AppServices services)
    : editor_(std::move(editor)), store_(std::move(store)), services_(std::move(services)) {
  // A store without settings gets the defaults first, so that the later borrows have an object to
  // work on and the editor shares the one the store holds.
  if (!store_.settings) store_.settings = settings::make_shared_settings(settings::UserSettings{});
  editor_.settings = store_.settings;
}

bool OrvelApp::update(Duration since_last_update, const InputState& tracks, GpuContextSlot gpu) {
  // The slot is moved into the frame here, so later steps must take it from frame.gpu and not from
  // gpu.
  const FrameContext frame{std::move(gpu), &tracks};
  // Read before the pump, which may end the save; comparing both sides is how the end of a save is
  // noticed.
  const bool was_saving = editor_.document_controller->running_save != nullptr;
  const bool changed = pump_document_controller(editor_, since_last_update, frame, coalescing_services());
  if (was_saving && !editor_.document_controller->running_save) {
    // What follows a save (a new or opened document) is refreshed as after a document message.
    refresh_after_history(editor_, services_.frame);
    // No message list is at hand here, so the flag carries the news to before_frame.
    save_settled_ = true;
  }
  // Tested again after the pump, so requests held back by a save can go on in the same update that
  // ends it.
  if (!editor_.document_controller->running_save) handle_held_requests(tracks, frame.gpu);
  return changed;
}

// A copy of the frame services in which a blit is only noted, so several requests during one pump
// cost one blit in after_messages. A missing hook stays missing, so a test for it gives the same
// answer. The copy captures this and must not outlive the app.
EditorFrameServices OrvelApp::coalescing_services() {
  EditorFrameServices services = services_.frame;
  if (services.render_display_blit) {
    services.render_display_blit = [this](EditorState&, const FrameContext&) {
      display_blit_owed_ = true;
      return false;
    };
  }
  return services;
}

bool OrvelApp::after_messages(const InputState& tracks, GpuContextSlot gpu) {
  // The exchange comes first so that the flag is cleared even when there is no blit hook.
  if (!std::exchange(display_blit_owed_, false) || !services_.frame.render_display_blit) return false;
  return services_.frame.render_display_blit(editor_, FrameContext{std::move(gpu), &tracks});
}

void OrvelApp::before_frame(MessageList& queue) {
  // A save finished on its worker changes what the window shows (the file, the history, the
  // new document or the opened one that waited for it) with no message of its own.
  if (std::exchange(save_settled_, false)) queue.push_back(std::make_unique<RefreshMessage>());
  AssetThumbnails& thumbnails = editor_.asset_manager->thumbnails;
  thumbnails.drain_finished();
  // Failures are reported before the early return below, so they show even when no thumbnail
  // changed.
  for (const std::string& failure : take_asset_preview_failures()) {
    eprint_line("{}", failure);
    editor_.notifications->notify_error(failure);
  }
  if (!thumbnails.take_updated()) return;
  print_line("Emitting AssetManagerThumbnailsUpdated message");
  queue.push_back(std::make_unique<AppMessage>(AppMessage::AssetManagerThumbnailsUpdated{}));
}

bool OrvelApp::accepts_message(const Message& message) {
  if (const auto* property = message_as<PropertyMessage>(message)) return property->tag == property_tag::kCommit;
  if (const auto* action = message_as<AppMessage>(message)) {
    // The numbers are positions in AppMessage's list of alternatives: reordering that list changes
    // what is accepted here. Position 0 has to stay ToolInput, whose get_if result is used
    // directly; it passes only when the pointer goes up. Positions 1 to 5, 7 and 8 are refused,
    // while 6 and those from 9 on pass.
    const std::size_t index = action->index();
    if (index == 0) {
      return action->get_if<AppMessage::ToolInput>()->sample.phase == PointerPhase::Up;
    }
    return !(index <= 5 || index == 7 || index == 8);
  }
  return true;
}

void OrvelApp::release_gpu_resources() {
  // Viewport GPU resources: release_viewport_gpu_resources.
  if (services_.release_viewport_gpu_resources) services_.release_viewport_gpu_resources(editor_);
}

void OrvelApp::prepare_gpu_resources(GpuResources& gpu, const webgpu::CommandEncoder& encoder) {
  // The frame's messages left their rectangles pending: resampled once, then uploaded.
  resample_pending_display_material(editor_);
  // Viewport GPU resources: sync_viewport_gpu_resources.
  if (services_.sync_viewport_gpu_resources) services_.sync_viewport_gpu_resources(editor_, gpu, encoder);
}

void OrvelApp::dispatch_shortcuts(const InputEvent& event, MessageList& out) {
  if (std::holds_alternative<InputEvent::Pointer>(event.value)) return;
  // When the settings cannot be borrowed no shortcut fires, but the camera input below is still
  // sent.
  if (auto held = store_.settings->try_borrow()) {
    const bool navigating = navigation_held(editor_);
    // The loop does not stop at the first match: entries sharing a key each add their message, in
    // keymap order.
    for (const settings::KeymapEntry& entry : (*held)->keymap.entries) {
      const std::optional<bool> released = binding_match(entry.binding, event);
      if (!released) continue;
      // The release still ends an override that began before the navigation key went down.
      if (navigating && !*released && entry.group == "keymap_group.tool_override") continue;
      const KeymapTrigger trigger = keymap_trigger(entry.action);
      // An action may have only a press or only a release half; the missing one is an empty maker
      // and is skipped.
      const KeymapTrigger::Make make = *released ? trigger.release : trigger.press;
      if (!make) continue;
      if (std::unique_ptr<Message> message = make()) out.push_back(std::move(message));
    }
  }
  // Sent for every event that is not a pointer event, matched or not, and after the shortcut
  // messages.
  out.push_back(std::make_unique<AppMessage>(AppMessage::CameraInput{event}));
}

void OrvelApp::open_file(PersistentFile file, MessageList& out) {
  const std::string& path = file.path().native();
  const std::optional<std::string_view> name = path_file_name(path);
  if (editor_.notifications) {
    editor_.notifications->notify_info("Received file: " + std::string(name.value_or(std::string_view{})));
  }
  const std::optional<std::string_view> extension = path_extension(path);
  if (!extension) return;
  if (*extension == product().document_extension) {
    // The file is copied here because the next test is independent and may still need it; only
    // that last use moves it.
    out.push_back(std::make_unique<ToolkitMessage>(ToolkitMessage::OpenDocument{file}));
  }
  if (is_scene_file_extension(*extension)) {
    out.push_back(std::make_unique<AppMessage>(AppMessage::ImportReceivedSceneFile{std::move(file)}));
  }
}

void OrvelApp::update_viewport_layout(const ViewportRecord& record, const InputState& tracks, GpuContextSlot gpu) {
  auto& panels = editor_.model.layout.panels;
  // The panel index is used on two separate lists, so it must lie within both.
  if (record.panel >= panels.size() || record.panel >= editor_.panel_view_states.size()) return;
  if (panels[record.panel].content == model::ViewportSceneContent::ReferenceBoard) return;
  PanelViewState& view = editor_.panel_view_states[record.panel];

  const float scale = record.scale;
  // Record coordinates are in 256ths of a logical unit. A width of 1000 at scale 1.5 is 3.906
  // units, or 5.86 pixels, rounded to 6.
  const std::int32_t width = round_clamped_16(static_cast<float>(record.max_x - record.min_x) / 256.0f * scale);
  const std::int32_t height = round_clamped_16(static_cast<float>(record.max_y - record.min_y) / 256.0f * scale);
  // The whole pixels are turned back into 256ths, so the view gets a size that fits them: 6 pixels
  // at scale 1.5 give 1024, not the 1000 that came in.
  const bool resized = view.resize(round_to_int(static_cast<float>(width) / scale * 256.0f),
                                   round_to_int(static_cast<float>(height) / scale * 256.0f), scale);
  // Nothing is left to do only if all three hold; a view without dirty state goes on even at an
  // unchanged size.
  if (!resized && view.render_size == view.buffer_size && view.dirty) return;

  view.tool_preview_active = false;
  if (view.dirty) {
    model::add_dirty_rect(view.dirty->resample_rects, view.whole_rect());
    view.dirty->tool_blit_pending = true;
  }
  if (camera_at_rest(view)) {
    view.init_dirty_rects();
    // Uses the real hook, not the coalescing copy, so this blit happens now and does not wait for
    // after_messages.
    if (services_.frame.render_display_blit) {
      services_.frame.render_display_blit(editor_, FrameContext{std::move(gpu), &tracks});
    }
  }
}

void OrvelApp::write_app_name(std::string& sink) const { sink += product().display_name; }

// Hands the file over once: the slot is emptied, and the next call gives none until another file
// is put there.
std::optional<PersistentFile> OrvelApp::take_pending_request() {
  return std::exchange(editor_.pending_shared_file, std::nullopt);
}

// Only queues the request. should_quit turns true later, once the controller's pending command is
// Quit.
bool OrvelApp::request_quit(MessageList& out) {
  out.push_back(std::make_unique<ToolkitMessage>(ToolkitMessage::QuitRequested{}));
  return false;
}

bool OrvelApp::should_quit() { return editor_.document_controller->pending_command.tag() == DocumentCommandTag::Quit; }

std::shared_ptr<const Theme> OrvelApp::current_theme() {
  auto held = store_.settings->try_borrow();
  // With the settings out of reach, the last spacing read is reused, so the spacing does not jump
  // for that call.
  if (!held) return themes_.current(0, true, last_spacing_);
  const bool system_dark = services_.system_dark ? services_.system_dark() : true;
  last_spacing_ = static_cast<std::uint8_t>((*held)->theme.theme_spacing.value);
  return themes_.current(static_cast<std::uint8_t>((*held)->theme.theme_variant.value), system_dark, last_spacing_);
}

std::vector<IconFontSource> OrvelApp::icon_fonts() const { return builtin_icon_fonts(); }

}  // namespace orvel
