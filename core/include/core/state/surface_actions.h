#pragma once

// The surface, symmetry, triangle and scene import actions of the editor, one handler per
// message. Recorded ones open an undo entry labelled with their translated history key;
// all report through the editor's notification centre.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/model/surface.h"
#include "core/model/surface_runtime.h"
#include "dedadida/scene_io_error.h"
#include "filesys/persistent_file.h"
#include "scene-ir/ir_scene.h"

namespace orvel {

struct EditorState;
struct InitialDocumentSetup;

// The file name notifications show: the path's last normal component as lossy UTF-8; empty
// for the root, "." and a path ending in "..".
std::string notification_file_name(const PersistentFile& file);

// Runs `use` over the editor's surfaces as one list of live surfaces (record and runtime
// side by side), then puts them back. A runtime list shorter than the surfaces is filled
// with fresh runtimes first.
void with_live_surfaces(EditorState& editor, const std::function<void(std::vector<model::LiveMeshSurface>&)>& use);

// The setup record made from a scene: default choices, fresh identifiers.
InitialDocumentSetup setup_from_scene(IrScene scene);

namespace editor {

// Surfaces.
void import_mesh_surface(EditorState& editor, const PersistentFile& file);
void remove_surface(EditorState& editor, std::size_t surface);
void rename_surface(EditorState& editor, std::size_t surface, std::string name);
void toggle_surface_mute(EditorState& editor, std::size_t surface);
void toggle_surface_solo(EditorState& editor, std::size_t surface);
void show_all_surfaces(EditorState& editor);
void clear_surface_texture_set(EditorState& editor, std::size_t surface);
void import_surface_normal_map(EditorState& editor, std::size_t surface, const PersistentFile& file);
void clear_surface_normal_map(EditorState& editor, std::size_t surface);
// Loads the image premultiplied and reports a load error; the environment build is not
// there yet, so a loaded image is dropped.
void import_hdr_environment(EditorState& editor, const PersistentFile& file);

// Symmetry. Angles in degrees.
void set_surface_symmetry(EditorState& editor, std::size_t surface, std::uint8_t axis, bool on);
void set_surface_uv_symmetry(EditorState& editor, std::size_t surface, std::uint8_t axis, bool on);
void clear_symmetry_translation(EditorState& editor, std::size_t surface);
void center_symmetry_origin(EditorState& editor, std::size_t surface);
void translate_symmetry_to_selection(EditorState& editor, std::size_t surface);
void clear_symmetry_rotation(EditorState& editor, std::size_t surface);
void set_symmetry_rotation(EditorState& editor, std::size_t surface, float degrees);
void translate_uv_symmetry_to_selection(EditorState& editor, std::size_t surface);
void clear_uv_symmetry_rotation(EditorState& editor, std::size_t surface);
void clear_uv_symmetry_translation(EditorState& editor, std::size_t surface);

// Triangle marks.
void set_all_triangle_selection(EditorState& editor, std::size_t surface, bool selected);
void invert_triangle_selection(EditorState& editor, std::size_t surface);
void set_all_triangle_visibility(EditorState& editor, std::size_t surface, bool visible);
void invert_triangle_visibility(EditorState& editor, std::size_t surface);
void hide_selected_triangles(EditorState& editor, std::size_t surface);

// Scene import.
void import_scene(EditorState& editor, const PersistentFile& file);
void import_received_scene_file(EditorState& editor, const PersistentFile& file);
void confirm_pending_scene_import(EditorState& editor);
void create_document_from_pending_scene(EditorState& editor);

}  // namespace editor

namespace model {

// The frame `local_space` with its columns 0 to 2 taken as a pure rotation (rebuilt through
// a quaternion, so scale and shear are lost) and `origin` as its translation.
Mat4f rebuild_symmetry_frame(const Mat4f& local_space, const Vec3f& origin);

}  // namespace model

}  // namespace orvel
