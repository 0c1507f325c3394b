/*
 * Turns an OBJ text, and the material library and textures it names, into a scene. The geometry is
 * parsed first, in runs when the text is long and in line order otherwise. The library is read
 * next, its maps are loaded, and material names end up as one byte per face. One budget is shared
 * by the parser and the image loading. A parse error ends the import, while a texture that cannot
 * be loaded costs only a warning and an entry in the scene's list of things left out.
 */
#include <fmt/format.h>

#include <unordered_map>

#include "base/console.h"
#include "dedadida/image_load.h"
#include "dedadida/import_budget.h"
#include "dedadida/scene_import.h"
#include "obj_reader.h"
#include "format_wavefront.h"
#include "scene_images.h"

namespace orvel {

using wavefront::kNoMaterial;
using wavefront::ObjParser;
using wavefront::join_continuation_lines;
using wavefront::read_lines_in_order;
using wavefront::read_runs;
using wavefront::read_text;

namespace {

// Lets references written with Windows separators resolve: "tex\wood.png" becomes "tex/wood.png".
std::string backslashes_to_slashes(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace

std::optional<PersistentFile> resolve_obj_reference(const PersistentFile& base, std::string_view reference) {
  if (!base.is_file_system()) return std::nullopt;
  const std::filesystem::path& p = base.path();
  if (!p.has_relative_path()) return std::nullopt;  // empty or only a root
  // References are relative to the folder of the OBJ: "/a/b.obj" with "c/d.mtl" gives
  // "/a/c/d.mtl".
  return PersistentFile::file_system(p.parent_path() / std::filesystem::path(std::string(reference)));
}

SceneImportResult import_obj_scene(const PersistentFile& file, bool geometry_only) {
  return import_obj_scene_in_runs(file, geometry_only, kObjRunBytes);
}

SceneImportResult import_obj_scene_in_runs(const PersistentFile& file, bool geometry_only, std::size_t run_bytes) {
  auto file_text = read_text(file);
  if (!file_text.ok()) return Err{file_text.error()};
  const std::optional<std::string> joined = join_continuation_lines(file_text->view());
  // `text` may view into `joined`, so that string has to live as long as the parsing does.
  const std::string_view text = joined ? std::string_view(*joined) : file_text->view();

  ImportBudget budget(file_text->view().size());
  ObjParser parser;
  parser.geometry_only = geometry_only;
  parser.budget = &budget;
  // Two levels: the outer optional is empty while no reader has given an answer, the inner one is
  // empty when the text was read without error.
  std::optional<std::optional<SceneIoError>> read;
  // A run length of 0 is raised to 1. A text of exactly `run_bytes` is not split.
  if (text.size() > std::max<std::size_t>(run_bytes, 1)) read = read_runs(text, parser, std::max<std::size_t>(run_bytes, 1));
  if (!read) {
    // When the runs gave no answer, the whole text is read again from a new parser, so nothing
    // they stored in the old one is counted twice. The assignment also resets the settings, hence
    // the repeat of them.
    parser = ObjParser{};
    parser.geometry_only = geometry_only;
    parser.budget = &budget;
    read = read_lines_in_order(text, parser);
  }
  if (*read) return Err{std::move(**read)};

  IrScene scene;
  scene.name = file.file_stem();
  scene.meshes = std::move(parser.meshes);

  // The material library.
  std::vector<MtlMaterial> library;
  // Set whenever `library` has entries, which is why the texture code below dereferences it
  // without a check.
  std::optional<PersistentFile> library_file;
  if (parser.library) {
    library_file = resolve_obj_reference(file, backslashes_to_slashes(*parser.library));
    if (!library_file) {
      eprint_line("Warning: OBJ material library could not be resolved: {}", *parser.library);
    } else {
      // A library that is missing or cannot be read (a folder, a FIFO, no permission) costs
      // the materials, not the geometry.
      auto mtl = read_text(*library_file);
      if (!mtl.ok() && mtl.error().kind == SceneIoError::Kind::IoError) {
        eprint_line("Warning: OBJ material library is not accessible: {}", *parser.library);
      } else if (!mtl.ok()) {
        // Other kinds of error are not forgiven as an inaccessible file is: they refuse the whole
        // import.
        return Err{mtl.error()};
      } else {
        library = parse_mtl_materials(mtl->view());
      }
    }
  }

  // Textures, each reference text loaded once. One that cannot be had is left out and named
  // with the reason: a side file never costs the geometry.
  std::unordered_map<std::string, std::optional<std::uint64_t>> texture_at;
  SceneImages images(scene.textures, &budget);
  // The files of the maps, read before any is decoded so that they decode together.
  std::unordered_map<std::string, FileBytes> read_ahead;
  {
    std::vector<std::span<const std::uint8_t>> ahead;
    for (const MtlMaterial& m : library) {
      for (const auto* map : {&m.diffuse_map, &m.bump_map}) {
        if (!*map || read_ahead.count(**map)) continue;
        auto resolved = resolve_obj_reference(*library_file, backslashes_to_slashes(**map));
        if (!resolved || !resolved->exists()) continue;
        // An unordered_map keeps its elements in place as it grows, so the spans gathered in
        // `ahead` stay valid while more files are added.
        const FileBytes& bytes = read_ahead[**map] = resolved->read();
        ahead.push_back(bytes);
      }
    }
    images.decode_ahead(ahead);
  }
  auto load_texture = [&](const std::string& ref) {
    if (texture_at.count(ref)) return;
    // The entry is made, empty, before anything can fail. It stops a second attempt and a second
    // warning for the same reference, and the at() calls below rely on it even for a texture left
    // out.
    auto& at = texture_at[ref];
    std::string reason;
    auto resolved = resolve_obj_reference(*library_file, backslashes_to_slashes(ref));
    if (!resolved) {
      reason = "its reference could not be resolved";
    } else if (!resolved->exists()) {
      reason = "its file was not found";
    } else {
      const auto read = read_ahead.find(ref);
      FileBytes fresh;
      // A file that was not there during the read-ahead but is now gets read here; `fresh` keeps
      // its bytes alive until the image is added.
      const FileBytes& bytes = read != read_ahead.end() ? read->second : (fresh = resolved->read());
      // Texture bytes count as input, so they can raise the budget's limit; this comes before the
      // image is added.
      budget.add_input(bytes.size());
      auto image = images.add(bytes, resolved->file_name());
      if (image) {
        at = *image;
        return;
      }
      reason = std::move(image.error());
    }
    std::string text = fmt::format("texture '{}' left out: {}", ref, reason);
    eprint_line("Warning: OBJ {}", text);
    scene.left_out.push_back(std::move(text));
  };
  for (const MtlMaterial& m : library) {
    for (const auto* map : {&m.diffuse_map, &m.bump_map}) {
      if (*map) load_texture(**map);
    }
  }

  // Library materials, then names used only by "usemtl".
  std::unordered_map<std::string, std::size_t> material_at;
  for (const MtlMaterial& m : library) {
    IrMaterial ir;
    if (m.diffuse_map) ir.albedo_texture = texture_at.at(*m.diffuse_map);
    if (m.bump_map) ir.normal_texture = texture_at.at(*m.bump_map);
    ir.base_color = m.base_color;
    ir.roughness = m.roughness;
    ir.metalness = m.metallic;
    // When two library materials share a name, both stay in the list but faces get the later one.
    material_at[m.name] = scene.materials.size();
    scene.materials.push_back(ir);
  }
  // A name the library lacks gets a plain grey material, once, in the order faces first use it.
  for (const auto& faces : parser.mesh_face_materials) {
    for (std::uint32_t id : faces) {
      if (id == kNoMaterial) continue;
      const std::string& name = parser.material_names[id];
      if (material_at.count(name)) continue;
      IrMaterial ir;
      ir.base_color = {0.8f, 0.8f, 0.8f, 1};
      ir.roughness = 0;
      ir.metalness = 0;
      material_at[name] = scene.materials.size();
      scene.materials.push_back(ir);
    }
  }
  // Per-face indices are one byte: a scene that needs more is refused rather than
  // giving faces the wrong material.
  if (scene.materials.size() > 256) {
    return Err{SceneIoError::invalid_obj(
        fmt::format("scene uses {} materials; at most 256 are supported", scene.materials.size()))};
  }
  // Without any material the meshes' material arrays are left as the parser made them.
  if (!material_at.empty()) {
    for (std::size_t i = 0; i < scene.meshes.size(); ++i) {
      const auto& faces = parser.mesh_face_materials[i];
      // Faces without a material, or past the end of the parser's list, keep index 0, which is the
      // scene's first material.
      std::vector<std::uint8_t> indices(scene.meshes[i].face_sizes.size(), 0);
      for (std::size_t f = 0; f < faces.size() && f < indices.size(); ++f) {
        if (faces[f] != kNoMaterial) {
          // at() finds every name because the loop above added those the library lacks, and the
          // cast loses nothing because at most 256 materials give indices 0 to 255.
          indices[f] = static_cast<std::uint8_t>(material_at.at(parser.material_names[faces[f]]));
        }
      }
      scene.meshes[i].materials = std::move(indices);
    }
  }
  IrScene::create_default_nodes(scene);
  return scene;
}

}  // namespace orvel
