#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <map>

#include "base/console.h"
#include "dedadida/import_budget.h"
#include "gltf/gltf_internal.h"
#include "image/decoded_image.h"

namespace orvel {

namespace {

std::uint8_t from16(std::uint16_t v) { return static_cast<std::uint8_t>((std::uint32_t{v} * 255 + 32767) / 65535); }

std::uint8_t from_float(float v) {
  if (!(v > 0.0f)) return 0;  // NaN too
  if (v >= 1.0f) return 255;
  return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

// One sample of a decoded layout reduced to 8 bits.
std::uint8_t sample8(const image::Decoded& d, std::size_t sample_index) {
  using image::Layout;
  switch (d.layout) {
    case Layout::Grey8:
    case Layout::GreyAlpha8:
    case Layout::Rgb8:
    case Layout::Rgba8: return d.data[sample_index];
    case Layout::Grey16:
    case Layout::GreyAlpha16:
    case Layout::Rgb16:
    case Layout::Rgba16: {
      std::uint16_t v;
      std::memcpy(&v, d.data.data() + 2 * sample_index, 2);
      return from16(v);
    }
    case Layout::RgbF32:
    case Layout::RgbaF32: {
      float v;
      std::memcpy(&v, d.data.data() + 4 * sample_index, 4);
      return from_float(v);
    }
  }
  return 0;
}

// Reduces to 8-bit RGBA, then to premultiplied floats.
LoadedImage to_premultiplied_rgba8(const image::Decoded& d, std::string name) {
  using image::Layout;
  int channels = 4;
  switch (d.layout) {
    case Layout::Grey8:
    case Layout::Grey16: channels = 1; break;
    case Layout::GreyAlpha8:
    case Layout::GreyAlpha16: channels = 2; break;
    case Layout::Rgb8:
    case Layout::Rgb16:
    case Layout::RgbF32: channels = 3; break;
    default: break;
  }
  const std::size_t n = std::size_t{d.width} * d.height;
  LoadedImage out{std::move(name), {}, d.width, d.height};
  out.premultiplied = true;
  out.pixels.resize(n);
  constexpr float k = 1.0f / 255.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t base = i * static_cast<std::size_t>(channels);
    std::uint8_t r, g, b, a = 255;
    if (channels <= 2) {
      r = g = b = sample8(d, base);
      if (channels == 2) a = sample8(d, base + 1);
    } else {
      r = sample8(d, base);
      g = sample8(d, base + 1);
      b = sample8(d, base + 2);
      if (channels == 4) a = sample8(d, base + 3);
    }
    const float alpha = a * k;
    out.pixels[i] = {r * k * alpha, g * k * alpha, b * k * alpha, alpha};
  }
  return out;
}

// The bytes of an image stored in a buffer view; none when the view or range is unusable.
std::optional<ByteSpan> image_view_bytes(const Json& document, const Json& image, ByteSpan block) {
  auto view_index = json_index(json_member(image, "bufferView"));
  const Json& views = json_member(document, "bufferViews");
  if (!view_index || !views.is_array() || *view_index >= views.size()) return std::nullopt;
  const Json& view = views[*view_index];
  const std::uint64_t offset = json_index(json_member(view, "byteOffset")).value_or(0);
  auto length = json_index(json_member(view, "byteLength"));
  if (!length || offset > block.size() || *length > block.size() - offset) return std::nullopt;
  return block.subspan(offset, *length);
}

// The texture table entry named by `info["index"]`, when that index is inside the table.
std::optional<std::uint64_t> texture_ref(const Json& info, const std::vector<std::optional<std::uint64_t>>& table) {
  auto index = json_index(json_member(info, "index"));
  if (!index || *index >= table.size()) return std::nullopt;
  return table[*index];
}

Vec4 base_color_factor(const Json& factor) {
  if (!factor.is_array()) return {1, 1, 1, 1};
  float c[4] = {1, 1, 1, 1};
  for (std::size_t i = 0; i < 4 && i < factor.size(); ++i) c[i] = json_float(factor[i]).value_or(1.0f);
  if (factor.size() >= 4 && factor[3].is_number()) {
    c[0] *= c[3];
    c[1] *= c[3];
    c[2] *= c[3];
  }
  return {c[0], c[1], c[2], c[3]};
}

}  // namespace

std::optional<std::uint64_t> resolve_gltf_texture(const Json& texture,
                                                  const std::vector<std::optional<std::uint64_t>>& image_map) {
  auto source = json_index(json_member(texture, "source"));
  if (!source || *source >= image_map.size()) return std::nullopt;
  return image_map[*source];
}

LoadedImage make_channel_texture(const LoadedImage& texture, int channel, std::string name) {
  LoadedImage out{std::move(name), {}, texture.width, texture.height};
  out.pixels.reserve(texture.texel_count());
  for (std::size_t i = 0; i < texture.texel_count(); ++i) {
    const Vec4 p = texture.texel(i);
    const float c = channel == 2 ? p.z : p.y;
    out.pixels.push_back({c, c, c, 1});
  }
  return out;
}

Result<GltfMaterials, SceneIoError> import_gltf_materials(const Json& document, ByteSpan block,
                                                          const PersistentFile& file, ImportBudget* budget) {
  GltfMaterials result;
  const Json& images = json_member(document, "images");
  const Json& textures = json_member(document, "textures");

  std::vector<std::optional<std::uint64_t>> image_map;
  if (images.is_array()) {
    std::vector<bool> used(images.size(), false);
    if (textures.is_array()) {
      for (const Json& texture : textures) {
        auto source = json_index(json_member(texture, "source"));
        if (source && *source < images.size()) used[*source] = true;
      }
    }
    image_map.resize(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
      if (!used[i]) continue;
      const Json& image = images[i];
      const Json& name = json_member(image, "name");
      std::string image_name = name.is_string() ? name.get<std::string>() : fmt::format("texture_{}", i);
      const Json& uri = json_member(image, "uri");
      std::vector<std::uint8_t> loaded;
      ByteSpan bytes;
      if (uri.is_string()) {
        auto r = load_gltf_uri(file, uri.get_ref<const std::string&>());
        if (!r.ok()) return Err{std::move(r.error())};
        loaded = std::move(*r);
        bytes = loaded;
        if (budget) budget->add_input(loaded.size());
      } else {
        auto range = image_view_bytes(document, image, block);
        if (!range) continue;
        bytes = *range;
      }
      // An image that cannot be decoded is skipped, with a word: references to it give no texture.
      image::MaybeDecoded decoded;
      {
        const image::DecodeAllowance allowance(budget ? budget->remaining() : UINT64_MAX);
        decoded = image::decode_any(bytes);
      }
      if (!decoded || decoded->data.size() != std::size_t{decoded->width} * decoded->height *
                                                  image::bytes_per_pixel(decoded->layout)) {
        const std::string shown = uri.is_string() && !uri.get_ref<const std::string&>().starts_with("data:")
                                      ? uri.get<std::string>()
                                      : image_name;
        eprint_line("Warning: glTF image '{}' could not be decoded; the textures using it are left out", shown);
        continue;
      }
      if (budget && !budget->charge(std::uint64_t{decoded->width} * decoded->height, sizeof(Vec4),
                                    fmt::format("texture '{}'", image_name))) {
        return Err{budget->error()};
      }
      image_map[i] = result.textures.size();
      result.textures.push_back(to_premultiplied_rgba8(*decoded, std::move(image_name)));
    }
  }

  if (textures.is_array()) {
    result.texture_table.reserve(textures.size());
    for (const Json& texture : textures) result.texture_table.push_back(resolve_gltf_texture(texture, image_map));
  }

  const Json& materials = json_member(document, "materials");
  if (!materials.is_array()) return result;
  std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> split_cache;  // -> (metallic, roughness)
  const auto& table = result.texture_table;
  for (const Json& material : materials) {
    IrMaterial ir;
    // The format's own factors, also when the material has no metallic-roughness block.
    ir.metalness = 1.0f;
    ir.roughness = 1.0f;
    const Json& pbr = json_member(material, "pbrMetallicRoughness");
    if (!pbr.is_null()) {
      ir.base_color = base_color_factor(json_member(pbr, "baseColorFactor"));
      ir.albedo_texture = texture_ref(json_member(pbr, "baseColorTexture"), table);
      ir.metalness = json_float(json_member(pbr, "metallicFactor")).value_or(1.0f);
      ir.roughness = json_float(json_member(pbr, "roughnessFactor")).value_or(1.0f);
      if (auto t = texture_ref(json_member(pbr, "metallicRoughnessTexture"), table)) {
        auto [it, first_use] = split_cache.try_emplace(*t);
        if (first_use) {
          if (budget && !budget->charge(2 * result.textures[*t].texel_count(), sizeof(Vec4), "the metallic and roughness textures")) {
            return Err{budget->error()};
          }
          const std::string& name = result.textures[*t].name;
          LoadedImage metallic = make_channel_texture(result.textures[*t], 2, name + "_metallic");
          LoadedImage roughness = make_channel_texture(result.textures[*t], 1, name + "_roughness");
          it->second.first = result.textures.size();
          result.textures.push_back(std::move(metallic));
          it->second.second = result.textures.size();
          result.textures.push_back(std::move(roughness));
        }
        ir.metalness_texture = it->second.first;
        ir.roughness_texture = it->second.second;
      }
    }
    ir.normal_texture = texture_ref(json_member(material, "normalTexture"), table);
    ir.occlusion_texture = texture_ref(json_member(material, "occlusionTexture"), table);
    result.materials.push_back(ir);
  }
  return result;
}

}  // namespace orvel
