/*
 * Turns the images, textures and materials of a glTF document into loaded textures, a table from
 * glTF texture index to loaded texture, and materials that point into those textures by position.
 * Images used by textures are read and decoded first, and `image_map` records where each one
 * landed. The texture table is then resolved from that map, and the materials look their textures
 * up in the table. A combined metallic-roughness texture is split into two grey textures appended
 * to the same list, so positions handed out earlier stay valid. Images and splits that fail are
 * reported and left as empty references, and the import goes on.
 */
#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string_view>

#include "base/console.h"
#include "base/huge_pages.h"
#include "dedadida/import_budget.h"
#include "gltf/gltf_internal.h"
#include "scene/scene_images.h"

namespace orvel {

namespace {

// The bytes of an image stored in a buffer view; none when the view or range is unusable.
std::optional<ByteSpan> image_view_bytes(const Json& document, const Json& image, ByteSpan block) {
  auto view_index = json_index(json_member(image, "bufferView"));
  const Json& views = json_member(document, "bufferViews");
  if (!view_index || !views.is_array() || *view_index >= views.size()) return std::nullopt;
  const Json& view = views[*view_index];
  const std::uint64_t offset = json_index(json_member(view, "byteOffset")).value_or(0);
  auto length = json_index(json_member(view, "byteLength"));
  // Comparing the length with what remains after the offset avoids a sum that could wrap. In a
  // block of 100 bytes, offset 90 leaves 10, so a length of 20 is refused.
  if (!length || offset > block.size() || *length > block.size() - offset) return std::nullopt;
  return block.subspan(offset, *length);
}

// The texture table entry named by `info["index"]`, when that index is inside the table.
std::optional<std::uint64_t> texture_ref(const Json& info, const std::vector<std::optional<std::uint64_t>>& table) {
  auto index = json_index(json_member(info, "index"));
  if (!index || *index >= table.size()) return std::nullopt;
  return table[*index];
}

// A missing factor, or a component that gives no number, counts as 1. Four slots are filled even
// from a shorter array.
Vec4 base_color_factor(const Json& factor) {
  if (!factor.is_array()) return {1, 1, 1, 1};
  float c[4] = {1, 1, 1, 1};
  for (std::size_t i = 0; i < 4 && i < factor.size(); ++i) c[i] = json_float(factor[i]).value_or(1.0f);
  // Colour is premultiplied by alpha when the array has a numeric fourth entry: {0.8, 0.4, 0.2,
  // 0.5} becomes {0.4, 0.2, 0.1, 0.5}.
  if (factor.size() >= 4 && factor[3].is_number()) {
    c[0] *= c[3];
    c[1] *= c[3];
    c[2] *= c[3];
  }
  return {c[0], c[1], c[2], c[3]};
}

}  // namespace

// The index comes straight from the document, so callers compare it with the size of the image
// table before using it.
std::optional<std::uint64_t> gltf_webp_source(const Json& texture) {
  return json_index(json_member(json_member(json_member(texture, "extensions"), "EXT_texture_webp"), "source"));
}

// An `image_map` slot is empty when its image gave no texture. An index past the end of the map is
// treated the same way, so a bad reference yields none instead of reading out of bounds.
std::optional<std::uint64_t> resolve_gltf_texture(const Json& texture,
                                                  const std::vector<std::optional<std::uint64_t>>& image_map) {
  auto mapped = [&](std::optional<std::uint64_t> source) -> std::optional<std::uint64_t> {
    if (!source || *source >= image_map.size()) return std::nullopt;
    return image_map[*source];
  };
  // The WebP image when it was loaded; the core "source" is its fallback.
  if (auto webp = mapped(gltf_webp_source(texture))) return webp;
  return mapped(json_index(json_member(texture, "source")));
}

// Builds an opaque grey texture of the same size from one channel, 1 for green or 2 for blue. A
// source with straight alpha is multiplied by its alpha on the way, so both kinds of source give
// premultiplied values. Integer layouts fill `samples` and float data fills `pixels`.
LoadedImage make_channel_texture(const LoadedImage& texture, int channel, std::string name) {
  LoadedImage out{std::move(name), {}, texture.width, texture.height};
  const std::size_t n = texture.texel_count();
  const bool straight = !texture.premultiplied;
  if (texture.in_samples() && texture.layout != TexelLayout::RgbF32 && texture.layout != TexelLayout::RgbaF32) {
    // Integer samples stay integers of their own width: what a premultiplied source holds,
    // rounded to the nearest step.
    const bool wide = !is_8bit_layout(texture.layout);
    out.layout = wide ? TexelLayout::Grey16 : TexelLayout::Grey8;
    const std::size_t stride = texture.texel_bytes();
    const std::size_t width = wide ? 2 : 1;
    // The channel count follows from the sizes: a 16-bit texel of 8 bytes has 8 / 2 = 4 channels.
    // Two or four channels mean that the last one is alpha.
    const std::size_t channels = stride / width;
    const bool has_alpha = channels == 2 || channels == 4;
    // With one or two channels there is a single grey value that stands for red, green and blue
    // alike, so it is taken whichever channel was asked for.
    const std::size_t pick = channels <= 2 ? 0 : static_cast<std::size_t>(channel);
    reserve_fresh(out.samples, n * width);
    const std::uint8_t* p = texture.samples.data();
    if (wide) {
      for (std::size_t i = 0; i < n; ++i, p += stride) {
        std::uint16_t c, a = 65535;
        std::memcpy(&c, p + 2 * pick, 2);
        if (has_alpha) std::memcpy(&a, p + stride - 2, 2);
        // The largest product plus the rounding term, 65535 * 65535 + 32767, still fits in 32
        // unsigned bits.
        if (straight && has_alpha) c = static_cast<std::uint16_t>((std::uint32_t{c} * a + 32767) / 65535);
        out.samples.push_back(static_cast<std::uint8_t>(c));  // host order, as decoded samples are
        out.samples.push_back(static_cast<std::uint8_t>(c >> 8));
      }
    } else {
      for (std::size_t i = 0; i < n; ++i, p += stride) {
        std::uint8_t c = p[pick];
        // Adding 127 before dividing rounds to nearest: value 200 with alpha 128 gives (25600 +
        // 127) / 255 = 100.
        if (straight && has_alpha) c = static_cast<std::uint8_t>((std::uint32_t{c} * p[stride - 1] + 127) / 255);
        out.samples.push_back(c);
      }
    }
    return out;
  }
  reserve_fresh(out.pixels, n);
  for (std::size_t i = 0; i < n; ++i) {
    const Vec4 p = texture.texel(i);
    const float c = (channel == 2 ? p.z : p.y) * (straight ? p.w : 1.0f);
    out.pixels.push_back({c, c, c, 1});
  }
  return out;
}

// `budget`, `left_out` and `images_read` may each be empty. The callback runs once, after the
// image work and before the texture table and materials are built. Both returns hand back a
// result, since trouble with a single image or split goes through `leave_out`.
Result<GltfMaterials, SceneIoError> import_gltf_materials(const Json& document, ByteSpan block,
                                                          const PersistentFile& file, ImportBudget* budget,
                                                          std::vector<std::string>* left_out,
                                                          const std::function<void()>& images_read) {
  GltfMaterials result;
  const Json& images = json_member(document, "images");
  const Json& textures = json_member(document, "textures");
  const auto leave_out = [&](std::string text) {
    // Printed before the text is moved into the list; after the move it could no longer be shown.
    eprint_line("Warning: glTF {}", text);
    if (left_out) left_out->push_back(std::move(text));
  };

  std::vector<std::optional<std::uint64_t>> image_map;
  if (images.is_array()) {
    // One slot per glTF image, empty until that image is loaded. Without an image array the map
    // stays empty and every texture resolves to none.
    image_map.resize(images.size());
    SceneImages decoder(result.textures, budget);
    std::vector<bool> tried(images.size(), false);
    // Maps a reference text to the first image loaded with it.
    std::map<std::string, std::size_t, std::less<>> first_with_uri;
    // The bytes of referenced images, read before any is decoded.
    std::vector<std::optional<decltype(load_gltf_uri(file, std::string()))>> read_ahead(images.size());
    // Loads image i once; an image that gives no texture is named with the reason, and
    // references to it give none.
    auto load_image = [&](std::size_t i) {
      if (tried[i]) return;
      // Set before the attempt, so an image that fails is neither tried nor reported a second
      // time.
      tried[i] = true;
      const Json& image = images[i];
      const Json& name = json_member(image, "name");
      std::string image_name = name.is_string() ? name.get<std::string>() : fmt::format("texture_{}", i);
      const Json& uri = json_member(image, "uri");
      std::vector<std::uint8_t> loaded;
      ByteSpan bytes;
      std::string reason;
      if (uri.is_string()) {
        const std::string& text = uri.get_ref<const std::string&>();
        // One read per reference text, however many images give it.
        if (auto seen = first_with_uri.find(text); seen != first_with_uri.end()) {
          // Takes over the outcome of the first image with this reference, including an empty slot
          // when that one failed. The failure has then been reported once already.
          image_map[i] = image_map[seen->second];
          return;
        }
        first_with_uri.emplace(text, i);
        // The read-ahead slot is filled for the first wanted image of each reference. Fallback
        // images loaded later find it empty and are read here.
        auto r = read_ahead[i] ? std::move(*read_ahead[i]) : load_gltf_uri(file, text);
        if (r.ok()) {
          // `loaded` owns the data that `bytes` views until this call ends. Moving the vector
          // keeps its buffer, so the address matches the span given to `decode_ahead`.
          loaded = std::move(*r);
          bytes = loaded;
          if (budget) budget->add_input(loaded.size());
        } else if (r.error().kind == SceneIoError::Kind::ExternalDependencyUnavailable) {
          reason = "its file was not found";
        } else if (text.starts_with("data:")) {
          reason = "its data URI could not be read";
        } else {
          reason = "its reference could not be resolved";
        }
      } else {
        auto range = image_view_bytes(document, image, block);
        if (!range) return;
        bytes = *range;
      }
      // A data URI carries its whole payload in the text, so the warning shows the image name
      // instead. This copy is made before `image_name` is moved into the decoder.
      const std::string shown =
          uri.is_string() && !uri.get_ref<const std::string&>().starts_with("data:") ? uri.get<std::string>()
                                                                                      : image_name;
      if (reason.empty()) {
        auto added = decoder.add(bytes, std::move(image_name));
        if (added) {
          image_map[i] = *added;
          return;
        }
        reason = std::move(added.error());
      }
      leave_out(fmt::format("image '{}' left out: {}", shown, reason));
    };
    // The images textures use, in image order, a WebP image in place of its fallback; then the
    // fallbacks of those whose WebP image gave nothing.
    std::vector<bool> wanted(images.size(), false);
    if (textures.is_array()) {
      for (const Json& texture : textures) {
        auto source = gltf_webp_source(texture);
        // An out-of-range WebP index counts as no WebP image. A texture with WebP image 3 and
        // source 1 marks just 3; image 1 is loaded later if 3 gives nothing.
        if (!source || *source >= images.size()) source = json_index(json_member(texture, "source"));
        if (source && *source < images.size()) wanted[*source] = true;
      }
    }
    {
      // The wanted images are decoded together first, each reference read once.
      std::vector<ByteSpan> ahead;
      // The views point into strings owned by `document`, which outlives this block.
      std::set<std::string_view> read;
      for (std::size_t i = 0; i < images.size(); ++i) {
        if (!wanted[i]) continue;
        const Json& uri = json_member(images[i], "uri");
        if (!uri.is_string()) {
          if (auto range = image_view_bytes(document, images[i], block)) ahead.push_back(*range);
        } else if (read.insert(uri.get_ref<const std::string&>()).second) {
          // The bytes stay in `read_ahead` while `ahead` holds spans over them. The vector was
          // sized up front, so no slot moves before `decode_ahead` has run.
          read_ahead[i] = load_gltf_uri(file, uri.get_ref<const std::string&>());
          if (read_ahead[i]->ok()) ahead.push_back(read_ahead[i]->value());
        }
      }
      decoder.decode_ahead(ahead);
    }
    // This must come after `decode_ahead`, because `load_image` moves the bytes out of their
    // slots.
    for (std::size_t i = 0; i < images.size(); ++i) {
      if (wanted[i]) load_image(i);
    }
    if (textures.is_array()) {
      for (const Json& texture : textures) {
        auto webp = gltf_webp_source(texture);
        auto source = json_index(json_member(texture, "source"));
        // The fallback is needed when a valid WebP index has an empty slot and the core source is
        // in range. If that source was tried before, `load_image` returns at once.
        if (!webp || *webp >= images.size() || image_map[*webp] || !source || *source >= images.size()) continue;
        load_image(*source);
      }
    }
  }
  if (images_read) images_read();

  if (textures.is_array()) {
    // Textures that resolve to nothing still get an entry, so a glTF texture index remains a
    // direct position in the table.
    result.texture_table.reserve(textures.size());
    for (const Json& texture : textures) result.texture_table.push_back(resolve_gltf_texture(texture, image_map));
  }

  const Json& materials = json_member(document, "materials");
  if (!materials.is_array()) return result;
  // -> (metallic, roughness), none when they were left out
  std::map<std::uint64_t, std::optional<std::pair<std::uint64_t, std::uint64_t>>> split_cache;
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
        // The new entry starts empty and stays so if the split is refused or fails. Later
        // materials with this texture then skip the work and the warning.
        auto [it, first_use] = split_cache.try_emplace(*t);
        if (first_use) {
          const LoadedImage& combined = result.textures[*t];
          const std::uint64_t texels = std::uint64_t{combined.width} * combined.height;
          // Size of both outputs, matching the layouts `make_channel_texture` picks: a `Vec4` per
          // texel for float data, otherwise one or two bytes. An 8-bit texture of 1024 x 1024
          // needs 2 * 1048576 = 2097152 bytes. The comparison relies on the float layouts coming
          // last in the enum.
          const std::uint64_t split_bytes =
              2 * texels * (!combined.in_samples() || combined.layout >= TexelLayout::RgbF32 ? sizeof(Vec4)
                            : is_8bit_layout(combined.layout)                               ? 1
                                                                                            : 2);
          if (budget && !budget->charge_image(split_bytes)) {
            leave_out(fmt::format("metallic and roughness textures of '{}' left out: {}", combined.name,
                                  budget->image_refusal(split_bytes)));
          } else {
            // A copy, because `combined` refers into `result.textures`, and the reserve below may
            // move the elements. The handler also needs the name.
            const std::string name = combined.name;
            try {
              LoadedImage metallic = make_channel_texture(combined, 2, name + "_metallic");
              LoadedImage roughness = make_channel_texture(result.textures[*t], 1, name + "_roughness");
              // Reserving before the positions are recorded leaves the cache entry empty if memory
              // runs out here. The two appends then need no reallocation. With 5 textures present,
              // metallic becomes 5 and roughness 6.
              result.textures.reserve(result.textures.size() + 2);
              it->second = {result.textures.size(), result.textures.size() + 1};
              result.textures.push_back(std::move(metallic));
              result.textures.push_back(std::move(roughness));
            } catch (const std::bad_alloc&) {
              leave_out(fmt::format("metallic and roughness textures of '{}' left out: there was not enough memory "
                                    "for them ({})", name, format_byte_count(split_bytes)));
            }
          }
        }
        if (it->second) {
          ir.metalness_texture = it->second->first;
          ir.roughness_texture = it->second->second;
        }
      }
    }
    ir.normal_texture = texture_ref(json_member(material, "normalTexture"), table);
    ir.occlusion_texture = texture_ref(json_member(material, "occlusionTexture"), table);
    result.materials.push_back(ir);
  }
  return result;
}

}  // namespace orvel
