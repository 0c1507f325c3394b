#include <cstring>

#include "base/utf8.h"
#include "dedadida/scene_import.h"
#include "fresh_arrays.h"
#include "text_tokens.h"

namespace orvel {

namespace {

Vec3 load_vec3(const std::uint8_t* p) {
  float v[3];
  std::memcpy(v, p, sizeof v);  // little-endian host
  return {v[0], v[1], v[2]};
}

// Binary when the count at offset 80 fits the data, whatever the first bytes say.
std::optional<std::uint32_t> binary_triangle_count(std::span<const std::uint8_t> data) {
  if (data.size() < 84) return std::nullopt;
  std::uint32_t n;
  std::memcpy(&n, data.data() + 80, 4);
  if (84 + 50 * std::uint64_t{n} > data.size()) return std::nullopt;
  return n;
}

IrMesh read_binary(std::span<const std::uint8_t> data, std::uint32_t n) {
  IrMesh mesh;
  const std::size_t corners = std::size_t{n} * 3;
  std::vector<Vec3> normals;
  reserve_fresh(mesh.positions, corners);
  reserve_fresh(mesh.indices, corners);
  reserve_fresh(mesh.face_sizes, n);
  reserve_fresh(normals, corners);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* rec = data.data() + 84 + 50 * i;
    const Vec3 normal = load_vec3(rec);
    for (std::size_t c = 0; c < 3; ++c) {
      mesh.positions.push_back(load_vec3(rec + 12 + 12 * c));
      mesh.indices.push_back(3 * i + c);
      normals.push_back(normal);
    }
    mesh.face_sizes.push_back(3);
  }
  mesh.normals = std::move(normals);
  return mesh;
}

bool passes_ascii_test(std::string_view text) {
  if (!is_valid_utf8(text)) return false;
  std::size_t lf = text.find('\n');
  if (lf == std::string_view::npos || lf + 1 >= text.size()) return false;  // needs a second line
  std::string_view first = text.substr(0, lf);
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  if (first.size() < 5 || first.substr(0, 5) != "solid") return false;
  return first.size() == 5 || scene_text::white_space_at(first, 5) > 0;
}

// Facets counted ahead so that the arrays never regrow.
std::size_t count_facets(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = text.find("endfacet"); at != std::string_view::npos; at = text.find("endfacet", at + 8)) ++n;
  return n;
}

IrMesh read_ascii(std::string_view text) {
  IrMesh mesh;
  std::vector<Vec3> normals;
  const std::size_t facets = count_facets(text);
  reserve_fresh(mesh.positions, 3 * facets);
  reserve_fresh(mesh.indices, 3 * facets);
  reserve_fresh(mesh.face_sizes, facets);
  reserve_fresh(normals, 3 * facets);
  Vec3 normal{0, 0, 1};
  std::vector<std::string_view> t;
  auto number = [&](std::size_t i) {
    return i < t.size() ? scene_text::parse_number(t[i]).value_or(0.0f) : 0.0f;
  };
  scene_text::for_each_line(text, [&](std::string_view raw) {
    std::string_view line = scene_text::trim(raw);
    if (line.empty()) return;
    scene_text::tokenize(line, t);
    if (t[0] == "facet") {
      if (t.size() > 1 && t[1] == "normal") normal = {number(2), number(3), number(4)};
    } else if (t[0] == "vertex") {
      mesh.indices.push_back(mesh.positions.size());
      mesh.positions.push_back({number(1), number(2), number(3)});
      normals.push_back(normal);
    } else if (t[0] == "endfacet") {
      if (!mesh.indices.empty() && mesh.indices.size() % 3 == 0) mesh.face_sizes.push_back(3);
    }
  });
  if (mesh.face_sizes.empty() && mesh.indices.size() >= 3) mesh.face_sizes.assign(mesh.indices.size() / 3, 3);
  mesh.normals = std::move(normals);
  return mesh;
}

}  // namespace

SceneImportResult import_stl_scene(const PersistentFile& file) {
  const FileBytes data = file.read();
  IrMesh mesh;
  if (auto n = binary_triangle_count(data)) {
    mesh = read_binary(data, *n);
  } else {
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    if (!passes_ascii_test(text)) return Err{SceneIoError::unsupported_format()};
    mesh = read_ascii(text);
  }
  IrScene scene;
  scene.name = file.file_stem();
  mesh.name = scene.name;
  scene.meshes.push_back(std::move(mesh));
  IrScene::create_default_nodes(scene);
  return scene;
}

}  // namespace orvel
