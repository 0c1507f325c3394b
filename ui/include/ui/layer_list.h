#pragma once
// The layer inspector's body: the rows of the layer list (one per layer of the texture set
// shown) and, for the active layer, one storage row per domain. Rows are rebuilt every
// frame; every change leaves as an `AppMessage`, an opened layer or a file dialog request.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/picked_color.h"
#include "core/state/editor_state.h"
#include "toolkit/frame_output.h"
#include "toolkit/node.h"
#include "toolkit/property.h"
#include "toolkit/resolution_selector.h"
#include "ui/export_screens.h"

namespace orvel {

// ---- Layer list ----

// Walks the layers of one texture set, bottom (index 0) first.
struct LayerRowIter {
  const EditorState* state = nullptr;
  std::size_t texture_set = 0;
  std::size_t next_layer = 0;
  std::size_t end = 0;  // the layer count when the iterator was made

  LayerRowIter(const EditorState& state, std::size_t texture_set);
};

// The next layer's row, or none when the layers are exhausted. An out-of-range texture set
// ends the walk at once; a layer that vanished meanwhile is skipped.
std::optional<Node> next_layer_row(LayerRowIter& rows);

// "<texture set>_<layer>_<runtime id>": carried by the row and its sort handle.
std::string layer_row_identity(std::size_t texture_set, std::size_t layer, const model::CanvasLayer& record);

// Largest side the resolution selector offers for a layer.
inline constexpr std::uint32_t kMaxLayerSide = 32768;

// Closures of one layer's row.
PropertyCallback<std::string> rename_layer_confirm(std::size_t texture_set, std::size_t layer);
PropertyCallback<WidthHeight> resize_layer_confirm(std::size_t texture_set, std::size_t layer);
// Picked domain -> the open-file dialog request importing into that domain of the layer.
IndexPickCallback import_layer_dialog(std::size_t texture_set, std::size_t layer);
// One `ImportImageToLayer` per chosen path; nothing when the dialog was cancelled.
FilesCallback import_layer_dialog_done(std::size_t texture_set, std::size_t layer, std::size_t domain);
// Picked domain -> the save-file dialog request ("layer.png") exporting that domain.
IndexPickCallback export_layer_dialog(std::size_t texture_set, std::size_t layer);
// One `ExportLayerImage` for a chosen path; nothing when the dialog was cancelled.
FileCallback export_layer_dialog_done(std::size_t texture_set, std::size_t layer, std::size_t domain);
// Opens the popup "domain_selector" listing the document's domains, without "Clear".
FrameOutput domain_selector_popup(IndexPickCallback on_select);

// ---- Layer domain storage editor ----

// The storage rows of one layer, domain index 0 (the mask) first.
struct LayerDomainRowContext {
  const EditorState* state = nullptr;
  std::size_t texture_set = 0;
  std::size_t layer = 0;
};

// The row of the domain `next_domain` names, or none (no such domain, texture set, layer or
// storage); advances the counter either way.
std::optional<Node> next_layer_domain_row(const LayerDomainRowContext& context, std::size_t& next_domain);

// The id text of the constant colour's property.
std::string_view picked_color_type_name();

// Closures of one storage row. Choosing the kind the storage already has sends nothing:
// the editor would rebuild the storage and blank a painted canvas. A commit equal to the
// stored constant sends nothing either (the colour modal's Cancel commits the stored one).
FrameOutput set_storage_kind(std::size_t texture_set, std::size_t layer, std::size_t domain,
                             std::uint8_t current_kind, std::uint8_t kind);
PropertyCallback<model::PickedColor> commit_constant_color(std::size_t texture_set, std::size_t layer,
                                                           std::size_t domain, model::Color stored);
PropertyCallback<float> commit_constant_value(std::size_t texture_set, std::size_t layer, std::size_t domain,
                                              model::Color stored);

}  // namespace orvel
