#pragma once

// The layer stack actions and the domain actions of the editor, one handler per message.
// Each opens an undo entry labelled with its translated history key and reports through
// the editor's notification centre.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/model/enums.h"
#include "core/model/model.h"

namespace orvel {

struct EditorState;

namespace editor {

void activate_layer(EditorState& editor, std::size_t texture_set, std::size_t layer);
void set_layer_visibility(EditorState& editor, std::size_t texture_set, std::size_t layer, bool visible);
void reposition_layer(EditorState& editor, std::size_t texture_set, std::size_t from, std::size_t to);
void delete_layer(EditorState& editor, std::size_t texture_set, std::size_t layer);
void duplicate_layer(EditorState& editor, std::size_t texture_set, std::size_t layer);
void rename_layer(EditorState& editor, std::size_t texture_set, std::size_t layer, std::string name);
// kind 0: a canvas layer, 1: a fill layer.
void add_layer(EditorState& editor, std::size_t texture_set, std::uint8_t kind);
void set_layer_opacity(EditorState& editor, std::size_t texture_set, std::size_t layer, float opacity);
// A size the canvases cannot take (past the canvas limits, the largest texture side, or the
// memory there is) is refused with an error notification and no entry.
void resize_layer(EditorState& editor, std::size_t texture_set, std::size_t layer, std::uint32_t width,
                  std::uint32_t height);
void set_layer_blend_mode(EditorState& editor, std::size_t texture_set, std::size_t layer, model::BlendMode mode);

void add_domain(EditorState& editor, std::optional<std::string> name, model::CanvasFormat format,
                model::DomainUsage usage);
void remove_domain(EditorState& editor, std::size_t domain);
void rename_domain(EditorState& editor, std::size_t domain, std::string name);
void set_domain_usage(EditorState& editor, std::size_t domain, model::DomainUsage usage);
void set_domain_format(EditorState& editor, std::size_t domain, model::CanvasFormat format);
void set_domain_stochastic_dithering(EditorState& editor, std::size_t domain, bool enabled);
void swap_domain_paint_colors(EditorState& editor, std::size_t domain);
void swap_all_domain_paint_colors(EditorState& editor);

}  // namespace editor

// The name a duplicate of a layer named `name` takes in `set`: the name without a trailing
// " <digits>", then " 2", " 3", ... until no layer has it.
std::string duplicate_layer_name(const model::TextureSet& set, const std::string& name);

// Makes the layer's storages one per domain (dropping extras, appending Disabled ones) and
// converts every canvas whose texel type is not its domain's format.
void sync_layer_storages(model::CanvasLayer& layer, const model::DomainContainer& domains);
// sync_layer_storages over every layer of every texture set.
void sync_layer_domain_storages(model::Model& model);

// Whether canvases of width x height, one per listed format, can be had: within the canvas
// limits, the largest texture side `max_side` (when given) and the memory of the machine.
bool canvas_size_allowed(std::int64_t width, std::int64_t height, std::uint64_t bytes_per_texel_total,
                         std::optional<std::uint32_t> max_side);

}  // namespace orvel
