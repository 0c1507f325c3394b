#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace orvel {
class ImportBudget;
}

namespace orvel::fbx {

// Read-only numbers that either share the parsed document's storage (arrays the file stores
// as the scene keeps them are used where they lie) or own a converted copy. Copies share.
template <class T>
class SharedArray {
 public:
  SharedArray() = default;
  SharedArray(std::shared_ptr<const T[]> data, std::size_t size) : data_(std::move(data)), size_(size) {}

  // `size` entries, not initialised: the caller writes them all through `out` first.
  static SharedArray fresh(std::size_t size, T*& out) {
    std::shared_ptr<T[]> data(size == 0 ? nullptr : new T[size]);
    out = data.get();
    return SharedArray(std::move(data), size);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T* data() const { return data_.get(); }
  const T* begin() const { return data_.get(); }
  const T* end() const { return data_.get() + size_; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  std::shared_ptr<const T[]> data_;
  std::size_t size_ = 0;
};

// A per-corner attribute: values plus, for every corner, the index of its value. Indices
// come from the file unchecked (an invalid one is kMissing or beyond the values).
template <std::size_t N>
struct CornerAttribute {
  static constexpr std::uint32_t kMissing = 0xFFFFFFFFu;
  SharedArray<std::array<double, N>> values;
  SharedArray<std::uint32_t> indices;
};

struct UvSet {
  std::string name;
  std::optional<CornerAttribute<2>> uv;
  std::optional<CornerAttribute<3>> tangent;
  std::optional<CornerAttribute<3>> bitangent;
};

struct Face {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
};

struct Mesh {
  std::string name;
  std::uint64_t corner_count = 0;  // all faces' corners added up
  std::vector<Face> faces;
  std::vector<std::int64_t> face_materials;  // per face; empty when the file has none
  std::vector<std::uint32_t> corner_vertices;  // corner -> control point
  SharedArray<std::array<double, 3>> control_points;
  std::optional<CornerAttribute<3>> normal;
  bool normals_generated = false;
  std::optional<CornerAttribute<2>> uv;  // the default set
  std::optional<CornerAttribute<3>> tangent;
  std::optional<CornerAttribute<3>> bitangent;
  std::optional<CornerAttribute<4>> color;
  std::vector<UvSet> uv_sets;
};

struct Video {
  std::string name;
  std::string filename;
  std::string relative_filename;
  std::string content;
};

struct Texture {
  std::string name;
  std::string filename;
  std::string absolute_filename;
  std::string relative_filename;
  std::string content;
  const Video* video = nullptr;
  std::vector<const Texture*> file_textures;  // the layers of a layered texture
  std::string uv_set;
  bool has_uv_transform = false;
};

struct MaterialMap {
  std::array<double, 4> value{0, 0, 0, 0};
  const Texture* texture = nullptr;
  bool has_value = false;
  bool texture_enabled = true;
  bool feature_disabled = false;

  bool usable() const { return !feature_disabled && texture_enabled; }
};

// The maps in the fixed slot order.
enum class MapSlot : std::uint8_t {
  PbrBaseColor,
  PbrRoughness,
  PbrMetalness,
  PbrNormalMap,
  PbrAmbientOcclusion,
  FbxDiffuseColor,
  FbxNormalMap,
  FbxBump,
};
inline constexpr std::size_t kMapSlotCount = 8;

struct Material {
  std::string name;
  std::size_t index = 0;  // position in the scene's material list
  std::array<MaterialMap, kMapSlotCount> maps;

  const MaterialMap& map(MapSlot slot) const { return maps[static_cast<std::size_t>(slot)]; }
  MaterialMap& map(MapSlot slot) { return maps[static_cast<std::size_t>(slot)]; }
};

// Three basis columns and a translation column.
using Affine = std::array<std::array<double, 3>, 4>;

struct Node {
  std::string name;
  const Mesh* mesh = nullptr;
  std::vector<const Material*> materials;
  Affine geometry_to_world{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
  Affine node_to_world{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
};

// The parsed scene. Objects live in the deques of `storage`; lists hold stable pointers.
struct Scene {
  std::vector<Node> nodes;
  std::vector<const Mesh*> meshes;
  std::vector<const Material*> materials;
  std::vector<const Texture*> textures;
  std::vector<const Video*> videos;
  std::uint32_t version = 0;

  struct Storage;
  std::shared_ptr<Storage> storage;
};

struct LoadOptions {
  bool load_embedded = true;       // keep embedded texture and video contents
  bool generate_missing_normals = true;
  bool blender_pbr = true;         // map legacy material properties as the Blender exporter writes them
  // Everything the parse and the scene make is counted against it; without one, a budget
  // sized for the bytes is used. Past it the load fails (and the budget says so).
  ImportBudget* budget = nullptr;
};

// Parses the bytes into a scene. Safe on untrusted input; errors are a description.
// Records that are not scene data (audio, animation, poses, takes) are passed over.
Result<Scene, std::string> load_scene(std::span<const std::uint8_t> bytes, const LoadOptions& options);

// The key of a slot in log lines, e.g. "pbr.base_color".
const char* map_slot_key(MapSlot slot);

}  // namespace orvel::fbx
