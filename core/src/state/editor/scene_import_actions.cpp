#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <utility>

#include "core/document/new_document.h"
#include "core/document/document_controller.h"
#include "core/model/surface_import.h"
#include "core/scene_import_error_text.h"
#include "core/state/editor_state.h"
#include "core/state/interaction_modal.h"
#include "core/state/surface_actions.h"
#include "core/state/working_state_actions.h"
#include "core/state/viewport/camera_framing.h"
#include "core/state/viewport/editor_camera_scene.h"
#include "dedadida/scene_import.h"
#include "surface_action_support.h"

namespace orvel {

InitialDocumentSetup setup_from_scene(IrScene scene) {
  InitialDocumentSetup setup;
  setup.scene = std::move(scene);
  return setup;
}

namespace editor {

// The 3D panels travel to what was just added (a camera left inside a large new model shows
// one colour), and the world radius is sized to it as a radius reset sizes it to a scene: sized
// to the whole scene, a small model added beside a large one got a brush wider than itself.
void fit_view_and_brush_to_added_surfaces(EditorState& editor, std::size_t first) {
  if (editor.modal->busy() || first >= editor.surface_runtimes.size()) return;
  const std::optional<Bounds3> box =
      surface_bounds(std::span<const model::SurfaceRuntime>(editor.surface_runtimes).subspan(first), false);
  if (!box) return;
  size_brush_to_surfaces(editor, first);
  const auto& panels = editor.model.layout.panels;
  for (std::size_t k = 0; k < std::min(panels.size(), editor.panel_view_states.size()); ++k) {
    if (panels[k].content == model::ViewportSceneContent::Scene3d) frame_camera_on_bounds(editor, k, box, k);
  }
}

namespace {

std::optional<IrScene> read_scene(EditorState& editor, const PersistentFile& file) {
  auto scene = import_scene_file(file, false);
  if (scene) {
    notify_left_out(editor, file, scene->left_out);
    return std::move(scene).value();
  }
  notify_error(editor, "notification.import.scene_failed",
               {{"name", notification_file_name(file)}, {"error", scene_import_error_text(scene.error())}});
  return std::nullopt;
}

void add_scene_to_document(EditorState& editor, IrScene scene) {
  Result<void, MeshPreparationError> outcome;
  const std::size_t first = editor.model.surfaces.surfaces.size();
  // Even a failed import may have added part of the scene: it is a step either way.
  import_recorded(editor, "history.import.scene", [&] {
    with_live_surfaces(editor, [&](std::vector<model::LiveMeshSurface>& surfaces) {
      model::SurfaceImportTarget target{editor.model.domains, editor.model.texture_sets, surfaces,
                                        editor.model.surfaces.active_surface_idx, editor.placeholder};
      outcome = model::import_scene_into_surfaces(target, std::move(scene));
    });
    show_added_surfaces(editor, first);
  });
  if (!outcome) {
    notify_error_text(editor, fmt::format("Could not import scene: {}", outcome.error().text()));
    return;
  }
  notify_surfaces_without_texture_coordinates(editor, first);
  fit_view_and_brush_to_added_surfaces(editor, first);
}

bool document_is_empty(const EditorState& editor) {
  const auto& m = editor.model;
  return m.domains.custom.empty() && m.texture_sets.empty() && m.surfaces.surfaces.empty();
}

}  // namespace

void import_scene(EditorState& editor, const PersistentFile& file) {
  if (auto scene = read_scene(editor, file)) add_scene_to_document(editor, std::move(*scene));
}

void import_received_scene_file(EditorState& editor, const PersistentFile& file) {
  auto scene = read_scene(editor, file);
  if (!scene) return;
  if (document_is_empty(editor)) {
    editor.initial_document_setup = setup_from_scene(std::move(*scene));
  } else {
    editor.pending_scene_import = std::move(*scene);
  }
}

void confirm_pending_scene_import(EditorState& editor) {
  std::optional<IrScene> scene = std::exchange(editor.pending_scene_import, std::nullopt);
  if (scene) add_scene_to_document(editor, std::move(*scene));
}

void create_document_from_pending_scene(EditorState& editor) {
  if (!editor.pending_scene_import) return;
  // The new document replaces this one as New does: unsaved work is asked about first, and
  // it starts with no history and no file.
  DocumentController& controller = *editor.document_controller;
  // The application sends this only once no save runs: what is unsaved depends on its result.
  // A question first keeps the scene pending until the new document takes it: Cancel goes
  // back to the choice.
  const bool ask = has_unsaved_changes(controller, editor.model, editor.history);
  auto scene = ask ? std::make_shared<IrScene>(*editor.pending_scene_import)
                   : std::make_shared<IrScene>(std::move(*std::exchange(editor.pending_scene_import, std::nullopt)));
  DocumentCommand create =
      DocumentCommand::create_from_scene(std::make_shared<model::Model>(model::new_document_model()), std::move(scene));
  if (ask) {
    create = controller.current_file ? DocumentCommand::unsaved_changes(std::move(create))
                                     : DocumentCommand::unsaved_document(std::move(create));
  }
  controller.pending_command = std::move(create);
  if (auto ran = handle_document_command(editor); !ran) print_document_controller_error(ran.error());
}

}  // namespace editor
}  // namespace orvel
