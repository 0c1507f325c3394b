#pragma once

// The texture-set actions of the editor: create, remove, rename, assign to a surface, and
// the set's settings. Create and remove record the whole model; rename, assignment,
// reference resolution and padding record the scene; the three display settings keep no
// history.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/model/enums.h"

namespace orvel {

struct EditorState;

namespace editor {

// A set with the defaults: no layers, 4096 x 4096 reference resolution, padding 0, Nearest,
// CpuDeferred, ReferenceResolution. Nothing while the modal record is busy.
void create_texture_set(EditorState& editor, std::string name);
// Surfaces on the removed set lose their set; those on later sets follow the renumbering.
void remove_texture_set(EditorState& editor, std::size_t texture_set);
void rename_texture_set(EditorState& editor, std::size_t texture_set, std::string name);
// The index is not checked against the sets: the caller names an existing one.
void assign_texture_set_to_surface(EditorState& editor, std::size_t surface, std::size_t texture_set);
// Both flag the geometry of every surface naming the index, whether or not the set exists.
void set_texture_set_reference_resolution(EditorState& editor, std::size_t texture_set, std::uint32_t width,
                                          std::uint32_t height);
void set_texture_set_padding(EditorState& editor, std::size_t texture_set, std::uint32_t padding);
void set_texture_set_display_mode(EditorState& editor, std::size_t texture_set, model::TextureSetDisplayMode mode);
void set_texture_set_uv_aspect_ratio(EditorState& editor, std::size_t texture_set,
                                     model::TextureSetUvAspectRatio ratio);
void set_texture_set_interpolation_mode(EditorState& editor, std::size_t texture_set,
                                        model::TextureSetInterpolationMode mode);

}  // namespace editor
}  // namespace orvel
