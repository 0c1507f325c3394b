#pragma once

// What the surface, symmetry and triangle handlers share.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "application/translation.h"
#include "core/model/surface.h"
#include "core/model/surface_runtime.h"
#include "filesys/persistent_file.h"

namespace orvel {

struct EditorState;

namespace editor {

// Makes the runtime list at least as long as the surface list.
void sync_surface_runtimes(EditorState& editor);
model::SurfaceRuntime& surface_runtime(EditorState& editor, std::size_t surface);

void notify_info(EditorState& editor, std::string_view key, std::initializer_list<Placeholder> values = {});
void notify_error(EditorState& editor, std::string_view key, std::initializer_list<Placeholder> values = {});
void notify_error_text(EditorState& editor, std::string_view text);
// When the import of `file` left something out, says what and why; otherwise nothing.
void notify_left_out(EditorState& editor, const PersistentFile& file, const std::vector<std::string>& left_out);
// Names each surface from `first` on that has no texture coordinates: shown, never painted.
void notify_surfaces_without_texture_coordinates(EditorState& editor, std::size_t first);

// A scene step (scene_step) recorded before the surface is looked up; a failed write costs
// only the entry. A missing surface, or a `change` that returns false, discards the entry and
// raises `not_found` when it is not empty. True when the change was made.
bool scene_recorded(EditorState& editor, std::string_view key, std::size_t surface, const std::function<bool()>& change,
                    std::string_view not_found = {});

// The surface's normal map, symmetry and triangle marks are recorded first; a missing surface
// changes nothing. True when the change was made.
bool surface_recorded(EditorState& editor, std::string_view key, std::size_t surface,
                      const std::function<void(model::MeshSurface&)>& change);

// An import as one whole-model undo step: undo takes away what `change` added, and the steps
// before it stay. A failed write costs only the entry.
void import_recorded(EditorState& editor, std::string_view key, const std::function<void()>& change);

// Surfaces from index `first` on, just added, join a solo that another surface holds: left
// out of it they would be hidden, and framing them would show nothing.
void show_added_surfaces(EditorState& editor, std::size_t first);

// After an import into the document: the 3D panels travel to the surfaces from `first` on and
// the brush is sized to them, not to the whole scene. Nothing while a modal runs.
void fit_view_and_brush_to_added_surfaces(EditorState& editor, std::size_t first);

}  // namespace editor
}  // namespace orvel
