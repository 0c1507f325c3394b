#include "core/model/export_run.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <array>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>

#include "application/export_packaging.h"
#include "application/translation.h"
#include "core/state/editor_state.h"
#include "core/state/layer_actions.h"
#include "core/state/viewport/layer_sampling.h"
#include "dedadida/image_write.h"

namespace orvel {

namespace {

using model::ChannelPolicty;
using model::Color;

constexpr std::size_t kNoSource = 4;

// What each output channel reads: a component of one of up to four sampled domains, or a
// constant. Each distinct domain is sampled once per texel, so slots sharing a domain (the
// usual RGBA of one colour domain) cost one lookup; the values are those of one lookup per
// slot, the sampler being pure.
struct SamplePlan {
  std::array<std::size_t, 4> domains{};
  std::size_t domain_count = 0;
  std::array<std::size_t, 4> source{kNoSource, kNoSource, kNoSource, kNoSource};  // index into domains
  std::array<std::size_t, 4> component{};
  std::array<float, 4> constant{};  // used when source is kNoSource
};

std::size_t used_slots(ChannelPolicty policy) {
  switch (policy) {
    case ChannelPolicty::SingleChannel: return 1;
    case ChannelPolicty::RGBChannels: return 3;
    case ChannelPolicty::RGBAChannels: return 4;
  }
  return 1;
}

bool is_float_format(model::CanvasFormat f) {
  return f == model::CanvasFormat::FloatColor || f == model::CanvasFormat::FloatChannel;
}

// Sets output channel `out` to read slot `slot`: an empty slot, a domain that is not there
// (removed after the slot was set) or a component above 3 reads 0 and is never sampled.
void read_slot(SamplePlan& plan, std::size_t out, const model::ExportTexture& texture, std::size_t slot,
               std::size_t domain_count) {
  const auto& channel = texture.channels[slot];
  if (!channel || channel->source_domain >= domain_count || channel->source_channel > 3) return;
  const std::size_t domain = static_cast<std::size_t>(channel->source_domain);
  std::size_t k = 0;
  while (k < plan.domain_count && plan.domains[k] != domain) ++k;
  if (k == plan.domain_count) plan.domains[plan.domain_count++] = domain;
  plan.source[out] = k;
  plan.component[out] = static_cast<std::size_t>(channel->source_channel);
}

SamplePlan make_plan(const model::ExportTexture& texture, std::size_t domain_count) {
  SamplePlan plan;
  switch (texture.channel_policy.value) {
    case ChannelPolicty::SingleChannel:
      if (!texture.channels[0]) break;  // (0, 0, 0, 0)
      for (std::size_t c = 0; c < 3; ++c) read_slot(plan, c, texture, 0, domain_count);
      plan.constant[3] = 1.0f;
      break;
    case ChannelPolicty::RGBChannels:
      for (std::size_t c = 0; c < 3; ++c) read_slot(plan, c, texture, c, domain_count);
      plan.constant[3] = 1.0f;
      break;
    case ChannelPolicty::RGBAChannels:
      for (std::size_t c = 0; c < 4; ++c) read_slot(plan, c, texture, c, domain_count);
      break;
  }
  return plan;
}

float component_of(const Color& c, std::size_t i) {
  switch (i) {
    case 0: return c.r;
    case 1: return c.g;
    case 2: return c.b;
    default: return c.a;
  }
}

bool reads_float_domain(const model::Model& model, const model::ExportTexture& texture) {
  const std::size_t k = used_slots(texture.channel_policy.value);
  for (std::size_t s = 0; s < k; ++s) {
    const auto& channel = texture.channels[s];
    if (!channel) continue;
    const model::Domain* domain = model.domains.domain(channel->source_domain);
    if (domain != nullptr && is_float_format(domain->format)) return true;
  }
  return false;
}

std::uint64_t layer_texels(const model::CanvasLayer& layer) {
  const auto side = [](std::int32_t v) { return v > 0 ? std::uint64_t(v) : 0u; };
  return side(layer.resolution[0]) * side(layer.resolution[1]);
}

model::UVec2 export_size(const model::ExportTexture& texture, const model::TextureSet& set) {
  switch (texture.resolution_policy.value) {
    case model::ResultionPolicy::Override: return texture.resolution_override.value;
    case model::ResultionPolicy::LargestLayer: {
      // The first layer of the strictly greatest area, visible or not.
      const model::CanvasLayer* largest = nullptr;
      for (const model::CanvasLayer& layer : set.layers) {
        if (largest == nullptr || layer_texels(layer) > layer_texels(*largest)) largest = &layer;
      }
      if (largest == nullptr) return set.reference_resolution;
      const auto side = [](std::int32_t v) { return v > 0 ? std::uint32_t(v) : 0u; };
      const model::UVec2 size{side(largest->resolution[0]), side(largest->resolution[1])};
      return size[0] == 0 && size[1] == 0 ? set.reference_resolution : size;
    }
    case model::ResultionPolicy::TextureSet: return set.reference_resolution;
  }
  return set.reference_resolution;
}

// Under a single layer the layer stands alone, also as the one that makes the layer mask; a
// missing or hidden layer leaves the stack empty, so every sample is zero.
LayerSampleStack export_stack(const model::ExportTexture& texture, const model::TextureSet& set) {
  if (texture.layer_policy.value == model::LayerPolicy::AllLayers) return layer_sample_stack(set);
  LayerSampleStack stack;
  const model::Index index = texture.layer_export_index.value;
  if (index < set.layers.size() && set.layers[index].visible) {
    const auto item = LayerSampleItem::of_layer(set.layers[index]);
    stack.active = item;
    stack.items.push_back(item);
  }
  return stack;
}

void sample_rows(const SamplePlan& plan, const LayerSampleStack& stack, std::uint32_t width, std::uint32_t height,
                 Vec4* out) {
  const float w = float(width), h = float(height);
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, height), [&](const tbb::blocked_range<std::uint32_t>& rows) {
    std::array<Color, 4> sampled{};
    for (std::uint32_t i = rows.begin(); i != rows.end(); ++i) {
      // Row 0 of the image is the top: v = 1.
      Vec4* row = out + std::size_t(height - 1 - i) * width;
      const float v = (float(i) + 0.5f) / h;
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::array<float, 2> uv{(float(x) + 0.5f) / w, v};
        const std::array<std::int32_t, 2> pixel{std::int32_t(x), std::int32_t(i)};
        for (std::size_t k = 0; k < plan.domain_count; ++k)
          sampled[k] = sample_layers_nearest(stack, plan.domains[k], pixel, uv);
        std::array<float, 4> value;
        for (std::size_t c = 0; c < 4; ++c) {
          value[c] = plan.source[c] == kNoSource ? plan.constant[c]
                                                 : component_of(sampled[plan.source[c]], plan.component[c]);
        }
        row[x] = {value[0], value[1], value[2], value[3]};
      }
    }
  });
}

ImageFormat writer_format(model::ImageFormat f) {
  switch (f) {
    case model::ImageFormat::Png: return ImageFormat::Png;
    case model::ImageFormat::Jpg: return ImageFormat::Jpg;
    case model::ImageFormat::Tiff: return ImageFormat::Tiff;
    case model::ImageFormat::Exr: return ImageFormat::Exr;
  }
  return ImageFormat::Png;
}

void notify_info(EditorState& editor, std::string_view key, std::initializer_list<Placeholder> values = {}) {
  if (editor.notifications) editor.notifications->notify_info(core_text_or_key(key, values));
}

void notify_error(EditorState& editor, std::string_view key, std::initializer_list<Placeholder> values = {}) {
  if (editor.notifications) editor.notifications->notify_error(core_text_or_key(key, values));
}

std::optional<SharedPath> chosen_target(const SharedPath& target) {
  return target ? std::optional<SharedPath>(target) : std::nullopt;
}

}  // namespace

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<ExportImage> render_export_texture(const model::Model& model, const model::ExportTexture& texture) {
  if (!texture.active.value || texture.texture_set >= model.texture_sets.size()) return std::nullopt;
  // The name becomes a file name in the chosen folder: it must not reach out of it.
  if (!is_plain_file_name(texture.name_format.str())) return std::nullopt;
  const model::TextureSet& set = model.texture_sets[texture.texture_set];
  const model::UVec2 size = export_size(texture, set);
  const std::uint64_t texels = std::uint64_t(size[0]) * size[1];
  if (texels > UINT32_MAX) return std::nullopt;
  if (!canvas_size_allowed(size[0], size[1], sizeof(Vec4), std::nullopt)) return std::nullopt;

  ExportImage out;
  out.image.name = texture.name_format.str();
  out.image.width = size[0];
  out.image.height = size[1];
  out.high_depth = reads_float_domain(model, texture);
  out.file_format = texture.file_format.value;
  if (texels == 0) return out;
  try {
    out.image.pixels.resize(texels);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  const SamplePlan plan = make_plan(texture, model.domains.domain_count());
  sample_rows(plan, export_stack(texture, set), size[0], size[1], out.image.pixels.data());
  return out;
}

std::string export_file_name(const model::ExportTexture& texture) {
  return texture.name_format.str() + "." +
         std::string(image_format_extension(writer_format(texture.file_format.value)));
}

std::vector<std::optional<std::string>> export_run_file_names(std::span<const model::ExportTexture> textures,
                                                              std::size_t texture_set_count) {
  std::vector<std::optional<std::string>> names(textures.size());
  std::unordered_set<std::string> taken;
  for (std::size_t i = 0; i < textures.size(); ++i) {
    const model::ExportTexture& texture = textures[i];
    if (!texture.active.value || texture.texture_set >= texture_set_count ||
        !is_plain_file_name(texture.name_format.str())) {
      continue;
    }
    const std::string extension(image_format_extension(writer_format(texture.file_format.value)));
    std::string name = texture.name_format.str() + "." + extension;
    for (std::size_t n = 2; taken.contains(name); ++n) {
      name = texture.name_format.str() + "_" + std::to_string(n) + "." + extension;
    }
    taken.insert(name);
    names[i] = std::move(name);
  }
  return names;
}

bool write_export_image(const ExportImage& image, const std::filesystem::path& file) {
  return write_image_file(image.image, PersistentFile::file_system(file), writer_format(image.file_format),
                          image.high_depth)
      .ok();
}

namespace editor {

void export_texture(EditorState& editor, std::size_t index, const SharedPath& target) {
  const auto& textures = editor.model.export_profile.textures;
  if (index >= textures.size()) return;
  // Asked for by name from its row: say why nothing is written rather than that it failed.
  if (!textures[index].active.value) {
    notify_error(editor, "notification.export.inactive", {{"name", textures[index].name_format.view()}});
    return;
  }
  const auto directory = prepare_export_staging_directory(chosen_target(target));
  if (!directory) {
    // A chosen folder that is not there is a failure, not a silent write elsewhere.
    if (target) notify_error(editor, "notification.export.no_directory");
    return;
  }
  const std::optional<ExportImage> image = render_export_texture(editor.model, textures[index]);
  if (!image || !write_export_image(*image, **directory / export_file_name(textures[index]))) {
    notify_error(editor, "notification.export.failed");
    return;
  }
  if (!target && !package_export_directory(editor.pending_shared_file, **directory)) {
    notify_error(editor, "notification.export.failed");
    return;
  }
  notify_info(editor, "notification.export.exported");
}

void export_all_textures(EditorState& editor, const SharedPath& target) {
  const auto& textures = editor.model.export_profile.textures;
  if (textures.empty()) return;
  const auto directory = prepare_export_staging_directory(chosen_target(target));
  if (!directory) {
    notify_error(editor, "notification.export.no_directory");
    return;
  }
  // Each image is written as soon as it is rendered and then dropped, so that a run holds
  // one image at a time; the files and the outcome are those of writing the list in order.
  const std::vector<std::optional<std::string>> files =
      export_run_file_names(textures, editor.model.texture_sets.size());
  std::size_t written = 0;
  for (std::size_t i = 0; i < textures.size(); ++i) {
    if (!files[i]) continue;
    std::optional<ExportImage> image = render_export_texture(editor.model, textures[i]);
    if (!image) continue;
    if (!write_export_image(*image, **directory / *files[i])) {
      notify_error(editor, "notification.export.failed_multiple");
      return;
    }
    ++written;
  }
  if (!target && !package_export_directory(editor.pending_shared_file, **directory)) {
    notify_error(editor, "notification.export.failed_multiple");
    return;
  }
  notify_info(editor, "notification.export.exported_multiple", {{"count", std::to_string(written)}});
}

}  // namespace editor

}  // namespace orvel
