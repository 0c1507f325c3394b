#pragma once

// The edits of the export profile. Each saves the whole profile as it was into an undo entry
// first; bad indices end the edit silently and leave no entry.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/model/export_profile.h"

namespace orvel {
struct EditorState;
}

namespace orvel::editor {

void create_export_texture(EditorState& editor, std::string name);
void remove_export_texture(EditorState& editor, std::size_t texture);
void duplicate_export_texture(EditorState& editor, std::size_t texture);
void set_export_texture_name(EditorState& editor, std::size_t texture, std::string name);
void set_export_file_format(EditorState& editor, std::size_t texture, model::ImageFormat format);
void set_export_texture_set(EditorState& editor, std::size_t texture, std::size_t texture_set);
void set_export_channel_policy(EditorState& editor, std::size_t texture, model::ChannelPolicty policy);
void set_export_layer_policy(EditorState& editor, std::size_t texture, model::LayerPolicy policy);
void set_export_layer_index(EditorState& editor, std::size_t texture, std::size_t layer);
void set_export_resolution_policy(EditorState& editor, std::size_t texture, model::ResultionPolicy policy);
void set_export_resolution_override(EditorState& editor, std::size_t texture, std::uint32_t width,
                                    std::uint32_t height);
void set_export_texture_active(EditorState& editor, std::size_t texture, bool active);
void set_export_channel(EditorState& editor, std::size_t texture, std::size_t channel,
                        std::optional<model::ExportChannel> source);
void clear_export_profile(EditorState& editor);
// One active PNG per custom domain and texture set, grouped by domain; the mask domain has none.
void generate_default_export_profile(EditorState& editor);
void set_all_export_textures_active(EditorState& editor, bool active);

}  // namespace orvel::editor
