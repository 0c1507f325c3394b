#pragma once

// The application state as the toolkit's driver sees it: the editor, the settings store
// and the themes behind the eighteen delegate operations, and the central message handler
// that every queued message passes.

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application/update_check.h"
#include "core/settings/settings_file.h"
#include "core/state/editor_frame_update.h"
#include "core/state/editor_state.h"
#include "toolkit/app_delegate.h"
#include "toolkit/theme.h"

namespace orvel {

// What the application asks of its neighbours besides the editor's own.
struct AppServices {
  EditorFrameServices frame;
  settings::LocaleServices locale;
  // The platform's light or dark appearance; unknown counts as dark.
  std::function<bool()> system_dark;
  // The viewport's GPU resources, made or refreshed before each frame is encoded and
  // dropped with the device.
  std::function<void(EditorState&, GpuResources&, const webgpu::CommandEncoder&)> sync_viewport_gpu_resources;
  std::function<void(EditorState&)> release_viewport_gpu_resources;
  // Makes one viewport pipeline not made yet; false when none is left.
  std::function<bool(GpuResources&)> prepare_next_viewport_pipeline;
  // Makes what the viewport draws with that needs only the device; touches no editor state, so
  // it may run while the first document is built.
  std::function<void(GpuResources&)> prepare_viewport_renderer;
  // Opens the platform's dialogs the handler asks for; their answers come back as messages.
  std::function<void(std::vector<PlatformRequest>)> run_platform_requests;
  // Closes the layers open above the document questions (modals, popups), so that a
  // question raised while one is open is not hidden under it.
  std::function<void()> close_layers_above_questions;
  // The update check's client and result, kept for the notice's Download button, and what
  // hands its address to the system browser. Without a client or a slot the button does
  // nothing.
  std::shared_ptr<const UpdateServiceClient> update_client;
  std::shared_ptr<UpdateResultSlot> update_slot;
  UrlOpener open_url;
};

class OrvelApp final : public AppDelegate {
 public:
  // The editor's settings become the store's record.
  OrvelApp(EditorState editor, settings::SettingsStore store, AppServices services);

  AnyRef as_any() const override { return AnyRef::of(&editor_); }
  AnyMut as_any_mut() override { return AnyMut::of(&editor_); }
  bool update(Duration since_last_update, const InputState& tracks, GpuContextSlot gpu) override;
  void before_frame(MessageList& queue) override;
  bool accepts_message(const Message& message) override;
  void handle_message(const Message& message, const InputState& tracks, GpuContextSlot gpu) override;
  // The display blit that the frame's update and messages asked for, run once: a queue of
  // pointer moves costs one blit a frame, not one each. True when it drew.
  bool after_messages(const InputState& tracks, GpuContextSlot gpu) override;
  void release_gpu_resources() override;
  void prepare_gpu_resources(GpuResources& gpu, const webgpu::CommandEncoder& encoder) override;
  void dispatch_shortcuts(const InputEvent& event, MessageList& out) override;
  void open_file(PersistentFile file, MessageList& out) override;
  void update_viewport_layout(const ViewportRecord& record, const InputState& tracks, GpuContextSlot gpu) override;
  void write_app_name(std::string& sink) const override;
  std::optional<PersistentFile> take_pending_request() override;
  bool request_quit(MessageList& out) override;
  bool should_quit() override;
  std::shared_ptr<const Theme> current_theme() override;
  std::vector<IconFontSource> icon_fonts() const override;

  EditorState& editor() { return editor_; }
  settings::SettingsStore& settings_store() { return store_; }
  AppServices& services() { return services_; }

 private:
  void handle_value_change(UniqueId source, const std::any& value);
  void handle_keymap_message(const Message& message);
  void open_update_download_page();
  // The frame services with the display blit held back for after_messages.
  EditorFrameServices coalescing_services();
  // Keeps a copy of a document request that came while a save is written (or behind others
  // kept so), to be handled once the save is picked up; true when kept.
  bool hold_for_running_save(const Message& message);
  // Handles the kept requests in order once no save runs; those behind a save one of them
  // starts are kept again.
  void handle_held_requests(const InputState& tracks, const GpuContextSlot& gpu);

  EditorState editor_;
  settings::SettingsStore store_;
  AppServices services_;
  ThemeSet themes_;
  bool display_blit_owed_ = false;
  bool save_settled_ = false;  // a save finished on its worker since the last before_frame
  MessageList held_for_save_;  // document requests waiting for the running save, in order
  std::uint8_t last_spacing_ = 1;  // the spacing handed out while the settings are held
};

// Stores `value` in the one of the 21 settings whose id is `source` when it has that
// setting's type and differs; true when a setting changed. The caller holds the record.
bool apply_setting_change(settings::UserSettings& settings, UniqueId source, const std::any& value);

}  // namespace orvel
