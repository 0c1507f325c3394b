/*
 * Turns FBX materials into IrMaterial records in two passes that share FbxImportTables.
 * resolve_fbx_textures has to run first: it decodes embedded bytes or files found near the scene,
 * appends the images and records which image index a texture stands for. convert_fbx_materials
 * then looks those indices up without decoding anything, and picks colours, factors and textures.
 * The path helpers turn the spellings stored in the file into display names and candidate paths.
 * decode_embedded_image works apart from the tables and reduces wider samples to 8-bit RGBA.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <unordered_set>

#include "../image/decoded_image.h"
#include "base/console.h"
#include "base/huge_pages.h"
#include "base/utf8.h"
#include "dedadida/fbx/fbx_import.h"
#include "dedadida/import_budget.h"
#include "dedadida/scene_import.h"
#include "scene/scene_images.h"

namespace orvel {

using fbx::MapSlot;

std::string_view albedo_source_name(AlbedoSource source) {
  switch (source) {
    case AlbedoSource::Pbr: return "Pbr";
    case AlbedoSource::Fbx: return "Fbx";
    case AlbedoSource::DefaultWhite: return "DefaultWhite";
  }
  // Reached when the value matches none of the cases, which a cast from an integer can produce.
  return "DefaultWhite";
}

namespace {

std::string utf8_lossy_path(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

// Strips outer whitespace first and quotes second, so blanks inside the quotes stay part of the
// path. The result is a view into the caller's text and must not outlive it.
std::string_view trim_quotes(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

// Appends unless an equal string is already there. The first occurrence keeps its place, which
// matters because candidates are tried in list order. The search is linear, fine for the handful
// of spellings one texture yields.
void add(std::vector<std::string>& list, std::string s) {
  for (const std::string& e : list) {
    if (e == s) return;
  }
  list.push_back(std::move(s));
}

std::string quoted_list(const std::vector<std::string>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    out += '"' + list[i] + '"';
  }
  return out + "]";
}

// Returns a view of `buf`, so each value printed in one call needs its own buffer, and that buffer
// must live until the line is written.
std::string_view display(const std::optional<std::size_t>& v, std::string& buf) {
  buf = v ? fmt::format("Some({})", *v) : "None";
  return buf;
}

std::string material_display_name(const fbx::Material& m) {
  return m.name.empty() ? fmt::format("material_{}", m.index) : m.name;
}

// Borrows the string's storage without copying; the string must stay alive and unchanged while the
// span is in use.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Where decoded images go: the scene's list (each distinct content once), the per-file cache
// and the budget. `reason` says why the last source tried gave no image.
struct ImageSink {
  FbxImportTables& tables;
  SceneImages& images;
  ImportBudget* budget;
  std::string reason;

  // Decodes and appends an image, within what the budget has left for images.
  std::optional<std::size_t> decode(std::span<const std::uint8_t> bytes, std::string name, bool full_precision) {
    // External files keep the precision they decode to, while embedded images are asked for as
    // Rgba8.
    auto added = images.add(bytes, std::move(name), full_precision ? SceneImageForm::AsDecoded : SceneImageForm::Rgba8);
    if (added) return *added;
    // Written on failure only. A success leaves an older reason in place, so the reason means
    // something only when no image came back.
    reason = std::move(added.error());
    return std::nullopt;
  }
};

// Tries the candidate paths in order and returns the index of the first one that decodes. A
// candidate that is missing or fails to decode moves on to the next; nullopt means none worked.
std::optional<std::size_t> load_external(const fbx::Texture& file_texture, const std::string& name,
                                         const PersistentFile& scene, ImageSink& sink) {
  const std::vector<std::string> candidates = fbx_texture_candidates(file_texture);
  if (candidates.empty()) {
    // An earlier failure, such as embedded bytes that did not decode, says more than a missing
    // path, so it is not overwritten.
    if (sink.reason.empty()) sink.reason = "it names no file";
    eprint_line("[dedadida::fbx] No external path candidates for texture '{}'", name);
    return std::nullopt;
  }
  eprint_line("[dedadida::fbx] Trying external candidates for '{}': {}", name, quoted_list(candidates));
  for (const std::string& c : candidates) {
    std::optional<PersistentFile> found;
    // Resolving a path does not prove the file is there, hence the separate exists() test.
    if (auto f = resolve_next_to_file(scene, c); f && f->exists()) found = f;
    std::string slashed = c;
    for (char& ch : slashed) {
      if (ch == '\\') ch = '/';
    }
    // Without a backslash the slashed form equals the candidate just tried, so a second lookup
    // would repeat it.
    if (!found && c.find('\\') != std::string::npos) {
      if (auto f = resolve_next_to_file(scene, slashed); f && f->exists()) found = f;
    }
    if (!found) {
      // Last attempt, one folder up: "tex/a.png" is also looked for as "../tex/a.png".
      if (auto f = resolve_next_to_file(scene, "../" + slashed); f && f->exists()) found = f;
    }
    if (!found) {
      if (sink.reason.empty()) sink.reason = "its file was not found";
      eprint_line("[dedadida::fbx] External candidate missing for texture '{}': '{}' (including ancestor search)", name,
                  c);
      continue;
    }
    const std::string path = utf8_lossy_path(found->path());
    // Each file is read and decoded once per import, whichever texture objects name it and
    // however their paths are spelt.
    const std::string key = utf8_lossy_path(found->path().lexically_normal());
    if (auto cached = sink.tables.files.find(key); cached != sink.tables.files.end()) {
      if (cached->second) return cached->second;
      continue;  // it failed before; its warning was given then
    }
    // The file exists, so a reason left by an earlier candidate no longer applies; a failed decode
    // below sets a new one.
    sink.reason.clear();
    const FileBytes bytes = found->read();
    if (sink.budget) sink.budget->add_input(bytes.size());
    auto index = sink.decode(bytes, found->file_name(), true);
    if (index) {
      eprint_line("[dedadida::fbx] Loaded external texture '{}' from candidate '{}' -> '{}'", name, c, path);
      sink.tables.files.emplace(key, index);
      return index;
    }
    eprint_line("[dedadida::fbx] External decode failed for texture '{}' at '{}': {}", name, c, sink.reason);
    // The empty entry remembers the failure, so a later texture naming this file skips the read
    // and the decode.
    sink.tables.files.emplace(key, std::nullopt);
  }
  return std::nullopt;
}

// Tries the texture's own embedded bytes, then those of its video object, then files on disk. A
// failed decode falls through to the next source instead of ending the search.
std::optional<std::size_t> load_file_texture(const fbx::Texture& t, const PersistentFile& scene, ImageSink& sink) {
  const std::string name = fbx_texture_name(t);
  if (!t.content.empty()) {
    if (auto index = sink.decode(bytes_of(t.content), name, false)) return index;
    eprint_line("[dedadida::fbx] Embedded decode failed for texture '{}': {}", name, sink.reason);
  }
  if (t.video) {
    std::string video_name = fbx_path_tail(t.video->relative_filename)
                                 .value_or(fbx_path_tail(t.video->filename).value_or(name));
    if (!t.video->content.empty()) {
      if (auto index = sink.decode(bytes_of(t.video->content), video_name, false)) return index;
      eprint_line("[dedadida::fbx] Video decode failed for texture '{}': {}", video_name, sink.reason);
    }
  }
  return load_external(t, name, scene, sink);
}

// Gives the image index for one map, or nullopt if the map is disabled, has no texture, or its
// texture never resolved. The usable() test comes first because the same texture may have been
// resolved through another, enabled map.
std::optional<std::size_t> slot_lookup(const fbx::Material& m, MapSlot slot, const FbxImportTables& tables) {
  const fbx::MaterialMap& map = m.map(slot);
  if (!map.usable() || !map.texture) return std::nullopt;
  auto it = tables.resolved.find(map.texture);
  if (it == tables.resolved.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// Returns the last non-empty piece of a path, splitting at both slash kinds on every platform:
// "C:\tex\wood.png" gives "wood.png" and "tex/" gives "tex". Text that is empty or holds only
// separators gives nullopt.
std::optional<std::string> fbx_path_tail(std::string_view text) {
  std::string_view s = trim_quotes(text);
  std::optional<std::string> last;
  std::size_t start = 0;
  // Runs one step past the end so that the final piece is closed like the others.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '/' || s[i] == '\\') {
      if (i > start) last = std::string(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return last;
}

std::string fbx_texture_name(const fbx::Texture& t) {
  if (auto n = fbx_path_tail(t.relative_filename)) return *n;
  if (auto n = fbx_path_tail(t.filename)) return *n;
  if (auto n = fbx_path_tail(t.absolute_filename)) return *n;
  if (!t.name.empty()) return t.name;
  return "texture";
}

// Lists the spellings to try, most specific first, for each of the three stored paths.
// "textures\sub\wood.png" gives itself, "textures/sub/wood.png", "textures/wood.png" and
// "wood.png".
std::vector<std::string> fbx_texture_candidates(const fbx::Texture& t) {
  std::vector<std::string> list;
  for (const std::string* text : {&t.relative_filename, &t.filename, &t.absolute_filename}) {
    const std::string s(trim_quotes(*text));
    if (s.empty()) continue;
    add(list, s);
    std::string sl = s;
    for (char& c : sl) {
      if (c == '\\') c = '/';
    }
    add(list, sl);
    // Drops a drive prefix so the rest can be tried relative to the scene: "C:/tex/a.png" adds
    // "tex/a.png".
    if (sl.size() >= 3 && sl[1] == ':') {
      std::string_view rest = std::string_view(sl).substr(2);
      while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
      if (!rest.empty()) add(list, std::string(rest));
    }
    if (auto n = fbx_path_tail(s)) {
      const std::size_t k = sl.find('/');
      // Joins the first folder to the file name, skipping the folders between. k > 0 leaves out
      // paths that start with a slash, and the comparison stops "tex/" from becoming "tex/tex".
      if (k != std::string::npos && k > 0 && std::string_view(sl).substr(0, k) != *n) {
        add(list, fmt::format("{}/{}", std::string_view(sl).substr(0, k), *n));
      }
      add(list, *n);
    }
  }
  return list;
}

std::optional<PersistentFile> resolve_next_to_file(const PersistentFile& scene, std::string_view relative) {
  // The same rule as OBJ references, so a scene opened by a bare file name finds its
  // textures beside it.
  return resolve_obj_reference(scene, relative);
}

Result<LoadedImage, ImageLoadError> decode_embedded_image(std::span<const std::uint8_t> bytes, std::string name) {
  using image::Layout;
  auto decoded = image::decode_any(bytes);
  if (!decoded) return Err{ImageLoadError::FormatCorrupt};
  // 8-bit layouts need no conversion and return here, so the code below handles 16-bit and float
  // samples.
  if (is_8bit_layout(decoded->layout)) return image::image_from_decoded(std::move(*decoded), std::move(name));
  const image::Decoded& d = *decoded;
  // Widened before multiplying, so the product is not computed in 32 bits.
  const std::size_t n = std::size_t{d.width} * d.height;
  const std::size_t channels = d.layout == Layout::Grey16 ? 1 : d.layout == Layout::GreyAlpha16 ? 2
                               : d.layout == Layout::Rgb16 || d.layout == Layout::RgbF32        ? 3
                                                                                                : 4;
  const bool real = d.layout == Layout::RgbF32 || d.layout == Layout::RgbaF32;
  // Reads sample number i, not byte i, and scales it to 0..255. memcpy avoids relying on the
  // buffer being aligned for wider types.
  auto sample = [&](std::size_t i) -> std::uint8_t {
    if (real) {
      float v;
      std::memcpy(&v, d.data.data() + 4 * i, 4);
      const float r = std::round(v * 255.0f);
      // Converting a NaN or out-of-range float to an integer is undefined, so NaN becomes 0 and
      // the rest is clamped first. 0.5 gives 127.5, which rounds to 128; 2.0 gives 255.
      return static_cast<std::uint8_t>(std::isnan(r) ? 0.0f : std::clamp(r, 0.0f, 255.0f));
    }
    std::uint16_t v;
    std::memcpy(&v, d.data.data() + 2 * i, 2);
    // 65535 is 255 * 257, so dividing by 257 maps the full range exactly, and adding 128 rounds to
    // nearest: 128 gives 0, 129 gives 1 and 65535 gives 255.
    return static_cast<std::uint8_t>((std::uint32_t{v} + 128) / 257);
  };
  LoadedImage out{std::move(name), {}, d.width, d.height};
  out.layout = Layout::Rgba8;
  reserve_fresh(out.samples, 4 * n);
  for (std::size_t p = 0; p < n; ++p) {
    const std::size_t b = p * channels;
    std::uint8_t r, g, bl, a = 255;
    if (channels <= 2) {
      // Grey is copied to all three colour channels, and alpha stays 255 unless the layout carries
      // its own.
      r = g = bl = sample(b);
      if (channels == 2) a = sample(b + 1);
    } else {
      r = sample(b);
      g = sample(b + 1);
      bl = sample(b + 2);
      if (channels == 4) a = sample(b + 3);
    }
    out.samples.insert(out.samples.end(), {r, g, bl, a});
  }
  return out;
}

// Fills `tables.resolved` for the textures of usable maps and appends new images to `images`.
// `budget` and `left_out` may be null. Textures that yield no image are reported and skipped, so
// the import goes on without them.
void resolve_fbx_textures(const std::vector<const fbx::Material*>& materials, const PersistentFile& scene,
                          FbxImportTables& tables, std::vector<LoadedImage>& images, ImportBudget* budget,
                          std::vector<std::string>* left_out) {
  SceneImages decoder(images, budget);
  {
    // The image each usable map tries first, when the file holds it, decoded together.
    std::vector<std::span<const std::uint8_t>> ahead;
    for (const fbx::Material* m : materials) {
      for (std::size_t s = 0; s < fbx::kMapSlotCount; ++s) {
        const fbx::MaterialMap& map = m->map(static_cast<MapSlot>(s));
        if (!map.texture || !map.usable()) continue;
        // A texture with no file textures stands for itself. The choice between own bytes and
        // video bytes follows the order in load_file_texture, and Rgba8 is the form it later
        // requests for embedded data.
        const fbx::Texture& first = map.texture->file_textures.empty() ? *map.texture : *map.texture->file_textures[0];
        if (!first.content.empty()) {
          ahead.push_back(bytes_of(first.content));
        } else if (first.video && !first.video->content.empty()) {
          ahead.push_back(bytes_of(first.video->content));
        }
      }
    }
    decoder.decode_ahead(ahead, SceneImageForm::Rgba8);
  }
  ImageSink sink{tables, decoder, budget, {}};
  std::unordered_set<const fbx::Texture*> reported;  // a texture left out is named once
  for (const fbx::Material* m : materials) {
    for (std::size_t s = 0; s < fbx::kMapSlotCount; ++s) {
      const MapSlot slot = static_cast<MapSlot>(s);
      const fbx::MaterialMap& map = m->map(slot);
      if (!map.texture) continue;
      if (!map.usable()) {
        eprint_line(
            "[dedadida::fbx] Material '{}' map '{}' has texture but is disabled (feature_disabled={}, "
            "texture_enabled={})",
            material_display_name(*m), fbx::map_slot_key(slot), map.feature_disabled, map.texture_enabled);
        continue;
      }
      // Failures are not stored in `resolved`, so another map using a failed texture tries it
      // again; `reported` keeps that to one message.
      if (tables.resolved.count(map.texture)) continue;
      std::vector<const fbx::Texture*> files = map.texture->file_textures;
      if (files.empty()) files.push_back(map.texture);
      // Points the map's texture and all its file textures at one image. With files A and B where
      // A fails and B loads as index 3, all three resolve to 3, while `loaded` records just B.
      // emplace leaves earlier entries unchanged.
      auto map_all = [&](std::size_t index) {
        tables.resolved.emplace(map.texture, index);
        for (const fbx::Texture* f : files) tables.resolved.emplace(f, index);
      };
      std::optional<std::size_t> reuse;
      // A file already loaded for another texture wins here, even if files earlier in the list
      // have not been tried.
      for (const fbx::Texture* f : files) {
        auto it = tables.loaded.find(f);
        if (it != tables.loaded.end()) {
          reuse = it->second;
          break;
        }
      }
      if (reuse) {
        map_all(*reuse);
        eprint_line("[dedadida::fbx] Reusing texture '{}' as index {}", fbx_texture_name(*map.texture), *reuse);
        continue;
      }
      sink.reason.clear();
      bool loaded = false;
      for (const fbx::Texture* f : files) {
        auto index = load_file_texture(*f, scene, sink);
        // Stops the whole pass, even if this texture just decoded. The tables keep what was
        // recorded so far, so they may be incomplete.
        if (budget && budget->exceeded()) return;
        if (!index) continue;
        loaded = true;
        // The reference is used before the next decode, which may grow the vector and move its
        // elements.
        const LoadedImage& image = images[*index];
        eprint_line("[dedadida::fbx] Loaded texture '{}' -> image '{}' ({}x{}) as index {}",
                    fbx_texture_name(*map.texture), image.name, image.width, image.height, *index);
        tables.loaded.emplace(f, *index);
        map_all(*index);
        break;
      }
      if (!loaded && reported.insert(map.texture).second) {
        // The reason can be empty when the only file found had already failed for another texture;
        // the fallback text covers that.
        std::string text = fmt::format("texture '{}' left out: {}", fbx_texture_name(*map.texture),
                                       sink.reason.empty() ? "its bytes could not be decoded" : sink.reason);
        eprint_line("[dedadida::fbx] {}", text);
        if (left_out) left_out->push_back(std::move(text));
      }
    }
  }
}

// Produces one IrMaterial per input in the same order, so out[i] belongs to materials[i] and the
// index stored in `tables.materials` addresses the result. `sources` may be null; otherwise one
// entry per material is appended to it.
std::vector<IrMaterial> convert_fbx_materials(const std::vector<const fbx::Material*>& materials,
                                              FbxImportTables& tables, std::vector<AlbedoSource>* sources) {
  std::vector<IrMaterial> out;
  out.reserve(materials.size());
  for (std::size_t i = 0; i < materials.size(); ++i) {
    const fbx::Material& m = *materials[i];
    tables.materials.emplace(&m, i);
    IrMaterial ir;
    const fbx::MaterialMap& p = m.map(MapSlot::PbrBaseColor);
    const fbx::MaterialMap& d = m.map(MapSlot::FbxDiffuseColor);
    const auto p_index = slot_lookup(m, MapSlot::PbrBaseColor, tables);
    const auto d_index = slot_lookup(m, MapSlot::FbxDiffuseColor, tables);
    // Narrows the stored values to float and fixes alpha at 1.
    auto colour = [](const fbx::MaterialMap& map) {
      return Vec4{static_cast<float>(map.value[0]), static_cast<float>(map.value[1]), static_cast<float>(map.value[2]),
                  1.0f};
    };
    AlbedoSource source = AlbedoSource::DefaultWhite;
    auto from_diffuse = [&]() -> bool {
      if (!d_index && !d.has_value) return false;
      source = AlbedoSource::Fbx;
      ir.base_color = colour(d);
      ir.albedo_texture = d_index;
      return true;
    };
    auto from_pbr_value = [&]() -> bool {
      if (!p.has_value) return false;
      source = AlbedoSource::Pbr;
      ir.base_color = colour(p);
      return true;
    };
    // A PBR texture that loaded wins outright. If it is enabled but did not load, diffuse is
    // preferred over the plain PBR colour, as it may still bring a texture. With no enabled PBR
    // texture, a stated PBR colour comes first, and the material then has no albedo texture even
    // if diffuse has one.
    if (p.usable() && p.texture && p_index) {
      source = AlbedoSource::Pbr;
      ir.base_color = colour(p);
      ir.albedo_texture = p_index;
    } else if (p.usable() && p.texture) {
      if (!from_diffuse()) from_pbr_value();
    } else {
      if (!from_pbr_value()) from_diffuse();
    }
    if (source == AlbedoSource::DefaultWhite) {
      ir.base_color = {1, 1, 1, 1};
      ir.albedo_texture.reset();
    }
    ir.roughness_texture = slot_lookup(m, MapSlot::PbrRoughness, tables);
    // A factor the file does not state keeps the material default.
    if (m.map(MapSlot::PbrRoughness).has_value) ir.roughness = static_cast<float>(m.map(MapSlot::PbrRoughness).value[0]);
    ir.metalness_texture = slot_lookup(m, MapSlot::PbrMetalness, tables);
    if (m.map(MapSlot::PbrMetalness).has_value) ir.metalness = static_cast<float>(m.map(MapSlot::PbrMetalness).value[0]);
    ir.normal_texture = slot_lookup(m, MapSlot::PbrNormalMap, tables);
    // The first of the three slots that resolved to an image wins; a disabled or failed one falls
    // through to the next.
    if (!ir.normal_texture) ir.normal_texture = slot_lookup(m, MapSlot::FbxNormalMap, tables);
    if (!ir.normal_texture) ir.normal_texture = slot_lookup(m, MapSlot::FbxBump, tables);
    ir.occlusion_texture = slot_lookup(m, MapSlot::PbrAmbientOcclusion, tables);
    // One buffer per value: all five views are alive in the same call, and a shared buffer would
    // be overwritten.
    std::string a, r, me, n, o;
    eprint_line(
        "[dedadida::fbx] Material '{}' resolved textures: albedo={} roughness={} metalness={} normal={} occlusion={} "
        "(albedo_source={})",
        material_display_name(m), display(ir.albedo_texture, a), display(ir.roughness_texture, r),
        display(ir.metalness_texture, me), display(ir.normal_texture, n), display(ir.occlusion_texture, o),
        albedo_source_name(source));
    if (sources) sources->push_back(source);
    out.push_back(std::move(ir));
  }
  return out;
}

}  // namespace orvel
