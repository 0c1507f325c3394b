#include "core/state/editor_frame_update.h"

#include <algorithm>
#include <cstddef>

#include "core/document/document_controller.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/editor_state.h"
#include "core/state/file_dialog_result.h"
#include "core/state/notification_log.h"
#include "gpu/gpu_resources.h"

namespace orvel {
namespace {

bool tick_cameras(EditorState& editor, Duration frame_time, const InputState* tracks,
                  const EditorFrameServices& services) {
  if (!services.tick_camera_navigation) return false;
  auto& panels = editor.model.layout.panels;
  const std::size_t pairs = std::min(panels.size(), editor.panel_view_states.size());
  bool changed = false;
  for (std::size_t i = 0; i < pairs; ++i) {
    // Every pair is ticked, whatever the earlier ones reported.
    changed |= services.tick_camera_navigation(panels[i], editor.panel_view_states[i], frame_time, tracks);
  }
  return changed;
}

// Lowers the strength by the elapsed seconds; true when it was still showing.
bool fade_highlight(model::SurfaceRuntime& runtime, float elapsed_seconds) {
  const bool showing = runtime.highlight_strength > 0.0f;
  model::tick_selection_highlight(runtime, elapsed_seconds);
  return showing;
}

}  // namespace

Result<bool, DocumentFileError> finish_running_save(EditorState& editor) {
  if (!editor.document_controller->running_save) return false;
  wait_for_running_save(*editor.document_controller);
  return handle_document_command(editor);
}

bool pump_document_controller(EditorState& editor, Duration frame_time, const FrameContext& frame,
                              const EditorFrameServices& services) {
  // A save asked for may start and finish within this call when it fails at once.
  const bool was_saving = editor.document_controller->running_save != nullptr ||
                          editor.document_controller->pending_command.tag() == DocumentCommandTag::Save;
  if (auto replaced = handle_document_command(editor); !replaced) {
    print_document_controller_error(replaced.error());
  }
  // A save that finished changes the document's file line and raises its notification.
  const bool save_finished = was_saving && !editor.document_controller->running_save;

  // Layer sizes are held to what the device can show, once there is a device.
  if (!editor.max_texture_side && frame.gpu) {
    if (auto guard = frame.gpu->try_read(); guard && (*guard)->has_value()) {
      editor.max_texture_side = (*guard)->value().limits().maxTextureDimension2D;
    }
  }

  poll_file_dialog_results(editor.file_dialog_results);
  editor.asset_manager->collect_finished_scans();
  // Slot images converted on workers: the overlays show them on the frame they arrive, and
  // frames go on while one is still being converted.
  AssetCache& images = editor.asset_manager->image_cache;
  const bool images_arrived = images.collect_finished() || images.converting();

  const bool camera_changed = tick_cameras(editor, frame_time, frame.tracks, services);
  const bool blit_drew = services.render_display_blit && services.render_display_blit(editor, frame);

  const float elapsed = static_cast<float>(frame_time.nanos) / 1e9f + static_cast<float>(frame_time.secs);
  bool surface_highlighted = false;
  for (auto& runtime : editor.surface_runtimes) surface_highlighted |= fade_highlight(runtime, elapsed);
  const bool placeholder_highlighted = fade_highlight(editor.placeholder.runtime, elapsed);

  const bool notifications_moved =
      editor.notifications && expire_notifications_into_log(*editor.notifications, editor.notification_log);

  return save_finished || placeholder_highlighted || blit_drew || surface_highlighted || !editor.ibl_ready ||
         notifications_moved || camera_changed || images_arrived;
}

}  // namespace orvel
