#pragma once

#include <array>
#include <optional>
#include <tuple>
#include <vector>

#include "core/model/enums.h"
#include "core/model/shared.h"
#include "core/model/tracked_value.h"
#include "core/model/values.h"
#include "record/schema.h"

namespace orvel::model {

// The source of one output channel: a domain (domain index space) and a component of
// its texel. Not renumbered when domains are removed; readers treat a domain index at
// or past the domain count as no domain.
struct ExportChannel {
  static constexpr std::string_view record_name = "ExportChannel";

  Index source_domain = 0;
  Index source_channel = 0;

  static constexpr auto fields() {
    return std::tuple{field("source_domain", &ExportChannel::source_domain),
                      field("source_channel", &ExportChannel::source_channel)};
  }
  friend bool operator==(const ExportChannel&, const ExportChannel&) = default;
};

// One exported image. `texture_set` and `layer_export_index` may name nothing (the
// texture set or layer was removed later); the export and its inspector check them.
struct ExportTexture {
  static constexpr std::string_view record_name = "ExportTexture";

  SharedString name_format;
  TrackedValue<ImageFormat> file_format{ImageFormat::Png};
  Index texture_set = 0;
  TrackedValue<ChannelPolicty> channel_policy{ChannelPolicty::SingleChannel};
  TrackedValue<LayerPolicy> layer_policy{LayerPolicy::AllLayers};
  TrackedValue<Index> layer_export_index{0};
  TrackedValue<ResultionPolicy> resolution_policy{ResultionPolicy::TextureSet};
  TrackedValue<UVec2> resolution_override{UVec2{0, 0}};
  TrackedValue<bool> active{false};
  std::array<std::optional<ExportChannel>, 4> channels{};  // red, green, blue, alpha

  ExportTexture() = default;
  explicit ExportTexture(DeferIds)
      : file_format(DeferIds{}),
        channel_policy(DeferIds{}),
        layer_policy(DeferIds{}),
        layer_export_index(DeferIds{}),
        resolution_policy(DeferIds{}),
        resolution_override(DeferIds{}),
        active(DeferIds{}) {}

  static constexpr auto fields() {
    using T = ExportTexture;
    return std::tuple{field("name_format", &T::name_format), field("file_format", &T::file_format),
                      field("texture_set", &T::texture_set),
                      field("channel_policy", &T::channel_policy),
                      field("layer_policy", &T::layer_policy),
                      field("layer_export_index", &T::layer_export_index),
                      field("resolution_policy", &T::resolution_policy),
                      field("resolution_override", &T::resolution_override),
                      field("active", &T::active), field("channels", &T::channels)};
  }
  friend bool operator==(const ExportTexture&, const ExportTexture&) = default;
};

struct ExportProfile {
  static constexpr std::string_view record_name = "ExportProfile";

  std::vector<ExportTexture> textures;

  static constexpr auto fields() { return std::tuple{field("textures", &ExportProfile::textures)}; }
  friend bool operator==(const ExportProfile&, const ExportProfile&) = default;
};

}  // namespace orvel::model
