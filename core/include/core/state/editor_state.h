#pragma once

// The editor's side of the application state: the open document, its undo history, the
// panels' runtime views, the tool choice and the values every tool shares, the asset
// library and a few user-interface selections. Other parts of the editor add their fields.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application/notification_center.h"
#include "core/model/model.h"
#include "core/model/surface_runtime.h"
#include "core/model/texture_set_runtime.h"
#include "core/model/tracked_value.h"
#include "core/settings/user_settings.h"
#include "core/state/document_history.h"
#include "core/state/file_dialog_result.h"
#include "core/state/panel_view_state.h"
#include "core/state/pointer_record.h"
#include "core/state/surface_selection.h"
#include "core/state/tool_preset_handle.h"
#include "core/state/viewport/environment_map.h"
#include "core/state/viewport/viewport_panel_hooks.h"
#include "filesys/persistent_file.h"
#include "product/unique_id.h"
#include "scene-ir/ir_scene.h"

namespace orvel {

struct AssetManager;
struct DocumentController;
struct InteractionModal;

// The values every tool shares.
struct GlobalToolState {
  // One radius per radius mode; the first is in world units.
  std::array<model::TrackedValue<float>, 3> radius{0.1f, 0.1f, 0.1f};
  model::TrackedValue<float> flow{1.0f};  // 0 to 1
  model::TrackedValue<float> stencil_opacity{0.5f};
};

// Which paint domains a new document gets.
enum class DomainSetup : std::uint8_t { SingleColor, BasicPbr };
// How the first layer's resolution is chosen: 4096 x 4096, or the custom resolution.
enum class SetupResolutionPolicy : std::uint8_t { Default, Custom };

// One choice of the setup screen with the identifier its property widget addresses.
template <class T>
struct SetupChoice {
  T value{};
  UniqueId id = UniqueId::next();
};

// The record behind the new-document setup screen. Every choice gets a fresh identifier
// whenever a record is made.
struct InitialDocumentSetup {
  std::optional<IrScene> scene;
  SetupChoice<DomainSetup> domain_setup{DomainSetup::SingleColor};
  SetupChoice<SetupResolutionPolicy> resolution_policy{SetupResolutionPolicy::Default};
  SetupChoice<std::array<std::uint32_t, 2>> resolution{{4096, 4096}};
  SetupChoice<model::TextureSetDisplayMode> texture_set_display_policy{model::TextureSetDisplayMode::CpuDeferred};
};

// Which panel the pointer is over, and where (panel pixels).
struct HoveredPanel {
  std::size_t panel = 0;
  float x = 0.0f;
  float y = 0.0f;
};

struct EditorState {
  static constexpr std::size_t kToolKindCount = 15;
  static constexpr std::uint8_t kNoModalKind = 255;
  static constexpr std::uint8_t kNoInspector = 255;

  model::Model model;
  DocumentHistory history;
  // The three below are held by pointer so that this header, included nearly everywhere,
  // does without their definitions; the constructor makes each.
  std::unique_ptr<DocumentController> document_controller;
  SharedNotificationCenter notifications;
  settings::SharedSettings settings;  // none until the application hands it over

  // Answer slots of the native file dialogs, polled once per frame.
  std::vector<FileDialogResult> file_dialog_results;
  // One per panel of the model's layout, paired by position.
  std::vector<PanelViewState> panel_view_states;
  // Runtime parts of the model's surfaces, by position, and the placeholder surface that
  // shows the active layer when there is nothing else to paint on.
  std::vector<model::SurfaceRuntime> surface_runtimes;
  model::LiveMeshSurface placeholder = model::LiveMeshSurface::create_empty();
  // What the placeholder (the UV panels' canvas plane) was last built for.
  CanvasPlaneKey canvas_plane_key;
  // Runtime parts of the model's texture sets, by position.
  std::vector<model::TextureSetRuntime> texture_set_runtimes;
  // The GPU device's largest texture side, once a device exists: layer sizes past it are
  // refused.
  std::optional<std::uint32_t> max_texture_side;
  // Set by the viewport once the environment lighting is processed.
  bool ibl_ready = false;
  // The lighting environment: the grey one until an image is imported.
  EnvironmentMap environment = startup_environment();
  // Notifications whose display time ran out, oldest first (see notification_log.h).
  std::vector<NotificationEntry> notification_log;
  // Lent by the running program; empty in a state without a GPU side.
  ViewportPanelHooks viewport_panel_hooks;

  std::unique_ptr<AssetManager> asset_manager;
  // The last exported file or archive, waiting to be handed to the user.
  std::optional<PersistentFile> pending_shared_file;
  std::optional<InitialDocumentSetup> initial_document_setup;
  std::optional<IrScene> pending_scene_import;
  // The export texture selected in the export dialog; below the profile's texture count.
  std::optional<std::size_t> selected_export_texture;

  std::optional<std::size_t> active_panel;  // the panel that last took tool input
  std::optional<HoveredPanel> hovered_panel;

  // Tool choice: the built-in presets in table order, the preset last chosen per tool kind,
  // the one the user chose and the one tool input is to make active (they differ while a
  // shortcut tool is held). A null handle is none.
  std::vector<SharedToolPreset> tool_presets;
  std::array<SharedToolPreset, kToolKindCount> tool_slots{};
  SharedToolPreset selected_tool;
  SharedToolPreset requested_tool;

  std::unique_ptr<InteractionModal> modal;
  std::uint8_t pending_modal_kind = kNoModalKind;
  GlobalToolState global_tool_state;
  bool low_memory = false;  // the user optimises for memory use
  std::uint8_t radius_mode = 0;  // which of the three radii is in use
  // The latest sample over a panel view, and the latest one not pressed (hover or release).
  std::optional<PointerRecord> last_pointer;
  std::optional<PointerRecord> hover_pointer;
  // The active surface and the other shown surface a stroke last painted nothing on, so the
  // reason is told once for each such pair.
  std::optional<std::pair<std::size_t, std::size_t>> told_inactive_surface;

  // User-interface selections; the widgets that send them define their values.
  bool show_hex_color = false;
  bool touch_to_paint = false;
  std::uint8_t scene_inspector_tab = 0;
  std::uint8_t color_sliders_kind = 0;
  std::uint8_t tool_inspector_tab = 1;
  std::uint8_t color_chart_kind = 0;
  std::uint8_t open_inspector = kNoInspector;

  // A new, empty document with an empty history; the controller has no file, nothing
  // pending, the given document extension, compressed saves and in-memory building off.
  EditorState(std::string document_extension, SharedNotificationCenter notifications);
  EditorState(EditorState&&) noexcept;
  EditorState& operator=(EditorState&&) noexcept;
  ~EditorState();
};

// handle_document_command over the editor's document; when it replaced the document, the
// runtime lists are rebuilt for the new one (see reset_document_runtime).
Result<bool, DocumentFileError> handle_document_command(EditorState& editor);

// After the document was replaced as a whole: one fresh surface runtime per surface, one
// fresh panel view per panel, and the selections that pointed into the old document cleared.
void reset_document_runtime(EditorState& editor);
// The scene's part of that, for a model replaced under the same panels: fresh surface runtimes,
// the UV panel's plane made again, the texture set runtimes started over, no export texture
// selected.
void reset_scene_runtime(EditorState& editor);

// The one place that keeps texture_set_runtimes in step with the model's texture sets:
// the list takes the sets' count (new runtimes fresh) and every display is brought up to
// date with its layers (rebuild_display). Run after every action and every undo or redo.
void sync_texture_set_runtimes(EditorState& editor);
// Sets every display tile bit of texture set `texture_set` (after syncing the runtimes);
// nothing for an index past the sets.
void mark_texture_set_display_dirty(EditorState& editor, std::size_t texture_set);

}  // namespace orvel
