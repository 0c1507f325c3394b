/*
 * Edits the document's surfaces together with a runtime list that is matched to them by index, and
 * replaces the lighting environment. Surface edits go through history helpers that record the old
 * state and then run the change as a callback. Files are loaded and converted before such a step
 * begins, so one that cannot be read leaves the document as it was. The runtime list may be
 * shorter than the surface list, so code that relies on matching indices syncs it first. The
 * environment is swapped without a history step.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "application/translation.h"
#include "core/document/model_history_record.h"
#include "core/model/surface_import.h"
#include "core/scene_import_error_text.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "core/state/scene_record.h"
#include "core/state/surface_actions.h"
#include "core/state/surface_record.h"
#include "dedadida/image_load.h"
#include "dedadida/scene_import.h"
#include "scene-ir/fan_triangulation.h"
#include "scene-ir/manifold.h"
#include "scene-ir/mesh_preparation.h"
#include "surface_action_support.h"

namespace orvel {

std::string notification_file_name(const PersistentFile& file) { return file.file_name(); }

// Moves each record and its runtime into one paired list, lets `use` edit that list, then splits
// it back in the new order. While `use` runs, both editor lists are empty, so the callback must
// work on the vector it is given and not look surfaces up in the editor. Because pairs move as a
// unit, adding, removing or reordering them cannot shift a runtime onto another record.
void with_live_surfaces(EditorState& editor, const std::function<void(std::vector<model::LiveMeshSurface>&)>& use) {
  auto& records = editor.model.surfaces.surfaces;
  // Without this, the loop below could read past the end of a runtime list that is still shorter
  // than the records.
  editor::sync_surface_runtimes(editor);
  std::vector<model::LiveMeshSurface> live;
  live.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    live.push_back({std::move(records[i]), std::move(editor.surface_runtimes[i])});
  }
  records.clear();
  editor.surface_runtimes.clear();
  use(live);
  records.reserve(live.size());
  editor.surface_runtimes.reserve(live.size());
  for (auto& s : live) {
    records.push_back(std::move(s.record));
    editor.surface_runtimes.push_back(std::move(s.runtime));
  }
}

namespace editor {

// Only grows the list: new entries are default runtimes at the end, and existing ones keep their
// index. A longer list is left as it is.
void sync_surface_runtimes(EditorState& editor) {
  if (editor.surface_runtimes.size() < editor.model.surfaces.surfaces.size()) {
    editor.surface_runtimes.resize(editor.model.surfaces.surfaces.size());
  }
}

// The caller must pass an index within the surface list; there is no bounds check. The reference
// is good only until the runtime list is next resized, erased from or moved out.
model::SurfaceRuntime& surface_runtime(EditorState& editor, std::size_t surface) {
  sync_surface_runtimes(editor);
  return editor.surface_runtimes[surface];
}

void notify_info(EditorState& editor, std::string_view key, std::initializer_list<Placeholder> values) {
  if (editor.notifications) editor.notifications->notify_info(core_text_or_key(key, values));
}

// Without a notification sink the message is dropped, so handlers can report without checking for
// one.
void notify_error_text(EditorState& editor, std::string_view text) {
  if (editor.notifications) editor.notifications->notify_error(text);
}

void notify_error(EditorState& editor, std::string_view key, std::initializer_list<Placeholder> values) {
  notify_error_text(editor, core_text_or_key(key, values));
}

void notify_left_out(EditorState& editor, const PersistentFile& file, const std::vector<std::string>& left_out) {
  if (left_out.empty()) return;
  std::string details;
  // The separator is added only once there is text before it, so two entries "a" and "b" give "a;
  // b".
  for (const std::string& text : left_out) details += (details.empty() ? "" : "; ") + text;
  notify_error(editor, "notification.import.scene_left_out", {{"name", notification_file_name(file)}, {"details", details}});
}

void notify_surfaces_without_texture_coordinates(EditorState& editor, std::size_t first) {
  const auto& surfaces = editor.model.surfaces.surfaces;
  for (std::size_t s = first; s < surfaces.size(); ++s) {
    if (model::has_no_texture_coordinates(surfaces[s].source_mesh))
      notify_info(editor, "notification.surface.no_texture_coordinates", {{"name", surfaces[s].name}});
  }
}

bool scene_recorded(EditorState& editor, std::string_view key, std::size_t surface, const std::function<bool()>& change,
                    std::string_view not_found) {
  // The bounds check sits inside the step and short-circuits, so `change` may index the surface
  // directly. A missing surface counts as no change, the same as a callback that returns false.
  const bool changed =
      scene_step(editor, key, [&] { return surface < editor.model.surfaces.surfaces.size() && change(); });
  if (!changed && !not_found.empty()) notify_error_text(editor, not_found);
  return changed;
}

bool surface_recorded(EditorState& editor, std::string_view key, std::size_t surface,
                      const std::function<void(model::MeshSurface&)>& change) {
  auto& surfaces = editor.model.surfaces.surfaces;
  // Unlike scene_recorded, this checks the index before any recording starts and raises no
  // message; callers see only the false result.
  if (surface >= surfaces.size()) return false;
  apply_recorded_action(
      editor.history, core_text_or_key(key),
      [&](const HistoryRecorder& r) { return record_surface(r, surfaces[surface], surface); },
      [](HistoryRecorder r) { return std::make_unique<SurfaceHistoryRecord>(std::move(r)); },
      [&] { change(surfaces[surface]); });
  return true;
}

// Records the whole model rather than one surface, since an import can change the length of lists
// and the active index, which a single surface's record would not cover.
void import_recorded(EditorState& editor, std::string_view key, const std::function<void()>& change) {
  apply_recorded_action(
      editor.history, core_text_or_key(key), [&](const HistoryRecorder& r) { return record_model(r, editor.model); },
      [](HistoryRecorder r) { return std::make_unique<ModelHistoryRecord>(std::move(r)); }, change);
}

void show_added_surfaces(EditorState& editor, std::size_t first) {
  auto& surfaces = editor.model.surfaces.surfaces;
  const auto soloed = [](const model::MeshSurface& s) { return s.visibility_solo; };
  // Only the surfaces before `first` are searched for a solo. With none soloed the new ones must
  // stay unsoloed too, or they would hide the old ones. With surface 1 soloed and `first` at 3,
  // surfaces from 3 on are soloed as well.
  if (first >= surfaces.size() || !std::any_of(surfaces.begin(), surfaces.begin() + std::ptrdiff_t(first), soloed)) {
    return;
  }
  for (std::size_t s = first; s < surfaces.size(); ++s) surfaces[s].visibility_solo = true;
}

namespace {

std::string not_found_text() { return core_text_or_key("notification.surface.not_found"); }

// Clears the three places a normal map leaves traces: the GPU slot, the stored refusal and the
// record's pixels. The GPU slot is reset only under a write guard that reports ok. The record goes
// last because its presence is what the early return tests.
void release_normal_map(EditorState& editor, std::size_t surface) {
  model::MeshSurface& record = editor.model.surfaces.surfaces[surface];
  if (!record.normal_map) return;
  model::SurfaceRuntime& runtime = surface_runtime(editor, surface);
  if (auto guard = runtime.normal_map_gpu->write(); guard.ok()) (*guard)->reset();
  runtime.normal_map_refusal.reset();
  record.normal_map.reset();
}

}  // namespace

// Runs a chain of fallible steps: read the scene, take one prepared mesh from it, split,
// triangulate, convert. Each failure notifies and returns before the document is touched; only the
// finished triangles enter the recorded step.
void import_mesh_surface(EditorState& editor, const PersistentFile& file) {
  const std::string name = notification_file_name(file);
  auto scene = import_scene_file(file, true);
  if (!scene) {
    notify_error(editor, "notification.import.mesh_surface_failed",
                 {{"name", name}, {"error", scene_import_error_text(scene.error())}});
    return;
  }
  if (scene->meshes.empty()) {
    notify_error(editor, "notification.import.mesh_surface_no_meshes", {{"name", name}});
    return;
  }
  auto prepared = take_prepared_ir_mesh(*scene);
  if (!prepared) {
    notify_error_text(editor, fmt::format("Could not import mesh: {}", prepared.error().text()));
    return;
  }
  IrMesh mesh = std::move(prepared).value();
  scene.value() = IrScene{};  // the parsed scene is no longer needed
  split_non_manifold_edges(mesh);
  triangulate_polygon_faces(mesh);
  auto triangles = model::triangle_mesh_from_ir_mesh(std::move(mesh));
  if (!triangles) {
    notify_error_text(editor, fmt::format("Could not import mesh: {}", triangles.error().text()));
    return;
  }
  notify_info(editor, "notification.import.mesh_surface_imported", {{"name", name}});
  // The new runtime is pushed at the end, so the lists must have equal length first. With 3
  // surfaces and 2 runtimes, the push would land at index 2 and belong to the wrong surface.
  sync_surface_runtimes(editor);
  model::LiveMeshSurface surface = model::LiveMeshSurface::create(std::move(triangles).value());
  import_recorded(editor, "history.import.mesh_surface", [&] {
    auto& container = editor.model.surfaces;
    container.surfaces.push_back(std::move(surface.record));
    editor.surface_runtimes.push_back(std::move(surface.runtime));
    // An existing choice is kept; the new surface becomes active only when none was.
    if (!container.active_surface_idx) container.active_surface_idx = container.surfaces.size() - 1;
    show_added_surfaces(editor, container.surfaces.size() - 1);
  });
  // The surface has no name of its own: the file names it.
  if (model::has_no_texture_coordinates(editor.model.surfaces.surfaces.back().source_mesh))
    notify_info(editor, "notification.surface.no_texture_coordinates", {{"name", name}});
}

void remove_surface(EditorState& editor, std::size_t surface) {
  auto& container = editor.model.surfaces;
  if (surface >= container.surfaces.size()) {
    notify_error_text(editor, not_found_text());
    return;
  }
  apply_recorded_action(
      editor.history, core_text_or_key("history.surface.remove"),
      [&](const HistoryRecorder& r) { return record_model(r, editor.model); },
      [](HistoryRecorder r) { return std::make_unique<ModelHistoryRecord>(std::move(r)); },
      [&] {
        // The runtime erase below needs an entry at this index, which a shorter list might lack.
        sync_surface_runtimes(editor);
        container.surfaces.erase(container.surfaces.begin() + static_cast<std::ptrdiff_t>(surface));
        editor.surface_runtimes.erase(editor.surface_runtimes.begin() + static_cast<std::ptrdiff_t>(surface));
        auto& active = container.active_surface_idx;
        // Removing the active surface selects the one before it: active 2 becomes 1. Removing
        // active surface 0 while others remain keeps index 0, which now names the next surface.
        // Only an emptied list clears the choice.
        if (active && *active == surface) {
          if (surface > 0) {
            active = surface - 1;
          } else if (container.surfaces.empty()) {
            active.reset();
          }
        } else if (active && *active > surface) {
          // Follows the same surface to its new place: with 3 active, removing 1 leaves it at 2.
          --*active;
        }
        // Panels hold an image that may still show the removed surface, so both blits are
        // requested. Views without a dirty state are skipped.
        for (auto& view : editor.panel_view_states) {
          if (view.dirty) {
            view.dirty->tool_blit_pending = true;
            view.dirty->display_blit_pending = true;
          }
        }
      });
  // The dispatcher's tail resets the tool previews.
  notify_info(editor, "notification.surface.removed");
}

void rename_surface(EditorState& editor, std::size_t surface, std::string name) {
  const bool done = scene_recorded(
      editor, "history.surface.set_name", surface,
      [&] {
        model::MeshSurface& s = editor.model.surfaces.surfaces[surface];
        // Copied, not moved, because the notification after the step still reads `name`.
        s.name = name;
        s.identity.renew();
        return true;
      },
      not_found_text());
  if (done) notify_info(editor, "notification.surface.renamed", {{"name", name}});
}

void toggle_surface_mute(EditorState& editor, std::size_t surface) {
  const bool done = scene_recorded(
      editor, "history.surface.toggle_mute", surface,
      [&] {
        auto& s = editor.model.surfaces.surfaces[surface];
        s.visibility_mute = !s.visibility_mute;
        return true;
      },
      not_found_text());
  if (done) notify_info(editor, "notification.surface.visibility_toggled");
}

void toggle_surface_solo(EditorState& editor, std::size_t surface) {
  const bool done = scene_recorded(
      editor, "history.surface.toggle_solo", surface,
      [&] {
        auto& s = editor.model.surfaces.surfaces[surface];
        s.visibility_solo = !s.visibility_solo;
        // Turning solo on also makes the surface active; turning it off leaves the active surface
        // alone.
        if (s.visibility_solo) editor.model.surfaces.active_surface_idx = surface;
        return true;
      },
      not_found_text());
  if (done) notify_info(editor, "notification.surface.solo_toggled");
}

void show_all_surfaces(EditorState& editor) {
  scene_step(editor, "history.surface.show_all", [&] {
    // The loop writes runtimes by surface index, so each surface needs an entry.
    sync_surface_runtimes(editor);
    for (std::size_t i = 0; i < editor.model.surfaces.surfaces.size(); ++i) {
      auto& s = editor.model.surfaces.surfaces[i];
      s.visibility_mute = false;
      s.visibility_solo = false;
      editor.surface_runtimes[i].visible = true;
    }
    return true;
  });
}

void clear_surface_texture_set(EditorState& editor, std::size_t surface) {
  // The one not-found text that is not translated.
  const bool done = scene_recorded(
      editor, "history.surface.clear_texture_set", surface,
      [&] {
        // Drops only this surface's link; the texture set stays in the document.
        editor.model.surfaces.surfaces[surface].texture_set_idx.reset();
        return true;
      },
      "Surface not found");
  if (done) notify_info(editor, "notification.surface.texture_set_cleared");
}

void import_surface_normal_map(EditorState& editor, std::size_t surface, const PersistentFile& file) {
  // A loaded image holds its size; one that does not counts as corrupt rather than clearing
  // the map. The image itself goes once its pixels are converted.
  std::optional<model::NormalMapData> normal_map;
  ImageLoadError error = ImageLoadError::FormatCorrupt;
  {
    auto image = load_texture_image_file(file);
    if (image) {
      normal_map = model::normal_map_from_image(*image);
    } else {
      error = image.error();
    }
  }
  // Reached with no map in two ways: the file failed to load, with its own error, or it loaded but
  // could not be converted, with the preset one.
  if (!normal_map) {
    notify_error(editor, "notification.surface.normal_map_import_failed",
                 {{"name", notification_file_name(file)}, {"error", image_load_error_name(error)}});
    return;
  }
  const bool done = surface_recorded(editor, "history.surface.import_normal_map", surface, [&](model::MeshSurface&) {
    // The old map must go first: called after the assignment, the release would clear the new map.
    release_normal_map(editor, surface);
    editor.model.surfaces.surfaces[surface].normal_map = std::move(normal_map);
  });
  if (done) notify_info(editor, "notification.surface.normal_map_imported");
}

void clear_surface_normal_map(EditorState& editor, std::size_t surface) {
  const bool done = surface_recorded(editor, "history.surface.clear_normal_map", surface,
                                     [&](model::MeshSurface&) { release_normal_map(editor, surface); });
  if (done) notify_info(editor, "notification.surface.normal_map_cleared");
}

// Builds the new environment completely before touching the current one, so a failed load or an
// unusable image changes nothing.
void import_hdr_environment(EditorState& editor, const PersistentFile& file) {
  auto image = load_image_file(file, true);
  if (!image) {
    notify_error(editor, "notification.import.hdr_failed",
                 {{"name", notification_file_name(file)}, {"error", image_load_error_name(image.error())}});
    return;
  }
  // The current environment stays until an environment can be built from the image.
  class Pixels final : public EnvironmentImage {
   public:
    explicit Pixels(const LoadedImage& image) : image_(image) {}
    std::uint32_t width() const override { return image_.width; }
    std::uint32_t height() const override { return image_.height; }
    std::array<float, 4> pixel(std::uint32_t x, std::uint32_t y) const override {
      // Pixels are stored row by row: in an image 4 wide, x 1 and y 2 give index 9. The product is
      // widened first so that large images do not wrap.
      const std::size_t i = std::size_t{y} * image_.width + x;
      // A pixel list shorter than the stated size reads as zeros instead of past its end.
      if (i >= image_.pixels.size()) return {};
      const Vec4& p = image_.pixels[i];
      return {p.x, p.y, p.z, p.w};
    }

   private:
    // Held by reference, so the loaded image must outlive this adapter; here both last through the
    // build call.
    const LoadedImage& image_;
  };
  EnvironmentMap environment = build_environment_cubemap(Pixels(*image), IblSettings{});
  if (environment.face_size == 0) {
    std::fprintf(stderr, "Environment image %ux%u is too small for a cube face; the current environment stays\n",
                 image->width, image->height);
    return;
  }
  editor.environment = std::move(environment);  // drops the previous GPU objects
  // Readiness belonged to the replaced environment, so it is withdrawn along with it.
  editor.ibl_ready = false;
}

}  // namespace editor
}  // namespace orvel
