#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/model/canvas.h"
#include "core/model/enums.h"
#include "core/model/record_identity.h"
#include "core/model/values.h"
#include "product/unique_id.h"
#include "record/schema.h"

namespace orvel::model {

// Names one layer object for the views (their rows keep hover and menu state by it): a new
// or copied layer gets a fresh id, a moved one keeps its id. It is never saved and is no
// part of a layer's value, so two layers that differ only in it compare equal.
struct LayerRuntimeId {
  CardId id = CardId::next();

  LayerRuntimeId() = default;
  LayerRuntimeId(const LayerRuntimeId&) : id(CardId::next()) {}
  LayerRuntimeId(LayerRuntimeId&&) noexcept = default;
  LayerRuntimeId& operator=(const LayerRuntimeId& other) {
    if (this != &other) id = CardId::next();
    return *this;
  }
  LayerRuntimeId& operator=(LayerRuntimeId&&) noexcept = default;
  ~LayerRuntimeId() = default;

  friend bool operator==(const LayerRuntimeId&, const LayerRuntimeId&) { return true; }
};

struct CanvasLayer {
  static constexpr std::string_view record_name = "CanvasLayer";

  std::string name;
  bool visible = true;
  float blend_factor = 1.0f;  // the layer's opacity
  BlendMode blend_mode = BlendMode::Mix;
  IVec2 resolution{};  // width and height of the layer's canvases (signed values)
  std::vector<DomainStorage> domain_storages;  // one per domain, in the domain index space
  bool alpha_lock = false;
  LayerRuntimeId runtime_id;  // not a field: never read or written

  static constexpr auto fields() {
    return std::tuple{field("name", &CanvasLayer::name), field("visible", &CanvasLayer::visible),
                      field("blend_factor", &CanvasLayer::blend_factor),
                      field("blend_mode", &CanvasLayer::blend_mode),
                      field("resolution", &CanvasLayer::resolution),
                      field("domain_storages", &CanvasLayer::domain_storages),
                      field("alpha_lock", &CanvasLayer::alpha_lock, Presence::Default)};
  }
  friend bool operator==(const CanvasLayer&, const CanvasLayer&) = default;
};
// Growing a layer list moves the layers, so their ids stay.
static_assert(std::is_nothrow_move_constructible_v<CanvasLayer>);

// One layer stack.
struct TextureSet {
  static constexpr std::string_view record_name = "TextureSet";

  std::string name;
  std::optional<Index> active_layer_idx;
  std::vector<CanvasLayer> layers;
  UVec2 reference_resolution{};
  std::uint32_t padding = 0;
  bool transparent = false;  // accepted from stored documents and kept, never written
  TextureSetInterpolationMode interpolation_mode = TextureSetInterpolationMode::Nearest;
  TextureSetDisplayMode display_mode = TextureSetDisplayMode::CpuDeferred;
  TextureSetUvAspectRatio uv_aspect_ratio = TextureSetUvAspectRatio::ReferenceResolution;
  RecordIdentity identity;  // run time only; renewed by a rename

  static constexpr auto fields() {
    return std::tuple{
        field("name", &TextureSet::name),
        field("active_layer_idx", &TextureSet::active_layer_idx, Presence::Optional),
        field("layers", &TextureSet::layers),
        field("reference_resolution", &TextureSet::reference_resolution),
        field("padding", &TextureSet::padding),
        read_only_field("transparent", &TextureSet::transparent),
        field("interpolation_mode", &TextureSet::interpolation_mode, Presence::Default),
        field("display_mode", &TextureSet::display_mode, Presence::Default),
        field("uv_aspect_ratio", &TextureSet::uv_aspect_ratio, Presence::Default)};
  }
  friend bool operator==(const TextureSet&, const TextureSet&) = default;
};

}  // namespace orvel::model
