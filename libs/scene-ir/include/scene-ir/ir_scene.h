#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mathlib/vec.h"

namespace orvel {

// How the samples of a decoded image are stored: channels, then bits per channel. 16-bit
// samples and floats are in host order.
enum class TexelLayout : uint8_t { Grey8, GreyAlpha8, Rgb8, Rgba8, Grey16, GreyAlpha16, Rgb16, Rgba16, RgbF32, RgbaF32 };

constexpr uint32_t texel_layout_bytes(TexelLayout layout) {
  constexpr uint32_t kSizes[] = {1, 2, 3, 4, 2, 4, 6, 8, 12, 16};
  return kSizes[static_cast<size_t>(layout)];
}
constexpr bool is_8bit_layout(TexelLayout layout) { return layout <= TexelLayout::Rgba8; }

// A decoded image, rows from top to bottom, each row left to right, in one of two forms:
// four f32 per pixel (RGBA) in `pixels`, or the samples as the decoder gave them in
// `samples`, laid out as `layout` says (then `pixels` is empty). Integer samples stand for
// value / 255 or value / 65535; grey is copied to red, green and blue, a missing alpha is 1.
// The form in use holds width * height pixels when the loader produced it.
struct LoadedImage {
  // Float images are written {name, pixels, width, height}; a decoded one fills samples after.
  LoadedImage(std::string name = {}, std::vector<Vec4> pixels = {}, uint32_t width = 0, uint32_t height = 0)
      : name(std::move(name)), pixels(std::move(pixels)), width(width), height(height) {}

  std::string name;
  std::vector<Vec4> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  TexelLayout layout = TexelLayout::RgbaF32;
  std::vector<uint8_t> samples;
  // Whether colour is already multiplied by alpha; the file loaders give straight alpha
  // unless asked to premultiply.
  bool premultiplied = false;

  bool in_samples() const { return pixels.empty() && !samples.empty(); }
  bool is_8bit() const { return in_samples() && is_8bit_layout(layout); }
  size_t texel_bytes() const { return in_samples() ? texel_layout_bytes(layout) : sizeof(Vec4); }
  size_t texel_count() const { return in_samples() ? samples.size() / texel_layout_bytes(layout) : pixels.size(); }
  // The bytes the pixels take, whichever the form.
  size_t stored_bytes() const { return in_samples() ? samples.size() : pixels.size() * sizeof(Vec4); }
  // Texel i (below texel_count()) as floats, whichever the form.
  Vec4 texel(size_t i) const;
  // Texel i as RGBA bytes: 8-bit samples as they are, others rounded to the nearest byte.
  std::array<uint8_t, 4> texel8(size_t i) const;
};

// One imported polygon mesh. Corners are the uses of vertices by faces, in face order; a face is a
// run of face_sizes[f] consecutive corners. Optional arrays have three states: absent (nullopt),
// present and empty, present with entries.
struct IrMesh {
  std::string name;
  std::vector<Vec3> positions;   // one per vertex
  std::vector<uint64_t> indices;  // one per corner, a vertex index
  std::vector<uint16_t> face_sizes;  // one per face
  std::optional<std::vector<Vec4>> colors;       // one per vertex
  std::optional<std::vector<uint8_t>> materials;  // one per face, index into IrScene::materials
  std::optional<std::vector<Vec2>> uvs;          // one per corner
  std::optional<std::vector<Vec3>> normals;      // one per corner
  std::optional<std::vector<Vec4>> tangents;     // one per corner; w is the handedness sign

  size_t vertex_count() const { return positions.size(); }
  size_t corner_count() const { return indices.size(); }
  size_t face_count() const { return face_sizes.size(); }

  // True when every index is below the vertex count, the face sizes add up to the corner count,
  // and every present optional array has one entry per vertex (colors), per corner (uvs,
  // normals, tangents) or per face (materials). Positions are not checked for finiteness.
  // Safe on untrusted meshes; changes nothing.
  static bool is_valid(const IrMesh& mesh);
};

// A placement of a mesh: transform is 4 x 4, column-major, translation in the last column.
struct IrNode {
  Mat4 transform = Mat4::identity();
  uint64_t mesh = 0;
  std::string name;
};

struct IrMaterial {
  std::optional<uint64_t> albedo_texture;
  std::optional<uint64_t> roughness_texture;
  std::optional<uint64_t> metalness_texture;
  std::optional<uint64_t> normal_texture;
  std::optional<uint64_t> occlusion_texture;  // carried, not used by the surface build
  Vec4 base_color{1, 1, 1, 1};  // straight alpha
  // What a material that states no roughness or metalness gets: fully rough, not metallic.
  // Importers set a factor only when the file states one (or its format defines one).
  float roughness = 1;
  float metalness = 0;
};

// The neutral, format-independent form of an imported scene. Importers hand it over whole.
struct IrScene {
  std::string name;  // the file name without its extension
  std::vector<IrMesh> meshes;
  std::vector<IrMaterial> materials;
  std::vector<LoadedImage> textures;
  std::vector<IrNode> nodes;
  // What the import left out that the file asks for (a texture, with the reason), one
  // sentence each; empty when the scene is whole.
  std::vector<std::string> left_out;

  // Replaces the nodes by one identity node per mesh, in mesh order, named after its mesh.
  // For formats without a scene graph (STL, OBJ).
  static void create_default_nodes(IrScene& scene);
};

}  // namespace orvel
