/*
 * Reads single texels of a decoded image as floats or bytes, checks a mesh's arrays against each
 * other, and gives a scene one node per mesh. Both texel readers branch on in_samples(): float
 * pixels are indexed directly, while raw samples are found by texel size and decoded by layout.
 * Neither checks its index, so callers must stay below texel_count().
 */
#include "scene-ir/ir_scene.h"

#include <cstring>

namespace orvel {

namespace {

// An absent array passes; a present but empty one passes only when count is 0.
template <class T>
bool matches_count(const std::optional<std::vector<T>>& array, size_t count) {
  return !array || array->size() == count;
}

// Copies bytes because reading the uint8_t buffer through a T pointer would break the aliasing
// rules.
template <class T>
T load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint8_t byte_of(float v) {
  // Written as a negated test because v <= 0 is false for NaN, which would then reach the integer
  // cast, undefined for NaN.
  if (!(v > 0.0f)) return 0;  // NaN too
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

// Adding half the divisor rounds to nearest: 32768 gives 8388607 / 65535 = 128. The largest sum,
// 16744192, fits in 32 bits.
uint8_t byte_of16(uint16_t v) { return static_cast<uint8_t>((uint32_t{v} * 255 + 32767) / 65535); }

}  // namespace

Vec4 LoadedImage::texel(size_t i) const {
  if (!in_samples()) return pixels[i];
  const uint8_t* p = samples.data() + i * texel_layout_bytes(layout);
  constexpr float k8 = 1.0f / 255.0f;
  constexpr float k16 = 1.0f / 65535.0f;
  const auto s16 = [&](int c) { return load<uint16_t>(p + 2 * c) * k16; };
  const auto f32 = [&](int c) { return load<float>(p + 4 * c); };
  switch (layout) {
    case TexelLayout::Grey8: return {p[0] * k8, p[0] * k8, p[0] * k8, 1};
    case TexelLayout::GreyAlpha8: return {p[0] * k8, p[0] * k8, p[0] * k8, p[1] * k8};
    case TexelLayout::Rgb8: return {p[0] * k8, p[1] * k8, p[2] * k8, 1};
    case TexelLayout::Rgba8: return {p[0] * k8, p[1] * k8, p[2] * k8, p[3] * k8};
    case TexelLayout::Grey16: return {s16(0), s16(0), s16(0), 1};
    case TexelLayout::GreyAlpha16: return {s16(0), s16(0), s16(0), s16(1)};
    case TexelLayout::Rgb16: return {s16(0), s16(1), s16(2), 1};
    case TexelLayout::Rgba16: return {s16(0), s16(1), s16(2), s16(3)};
    case TexelLayout::RgbF32: return {f32(0), f32(1), f32(2), 1};
    case TexelLayout::RgbaF32: return {f32(0), f32(1), f32(2), f32(3)};
  }
  return {};
}

std::array<uint8_t, 4> LoadedImage::texel8(size_t i) const {
  if (!in_samples()) {
    const Vec4& v = pixels[i];
    return {byte_of(v.x), byte_of(v.y), byte_of(v.z), byte_of(v.w)};
  }
  const uint8_t* p = samples.data() + i * texel_layout_bytes(layout);
  const auto s16 = [&](int c) { return byte_of16(load<uint16_t>(p + 2 * c)); };
  // Float samples are clamped, so values above 1 become 255 here, whereas texel() returns them
  // unchanged.
  const auto f32 = [&](int c) { return byte_of(load<float>(p + 4 * c)); };
  switch (layout) {
    case TexelLayout::Grey8: return {p[0], p[0], p[0], 255};
    case TexelLayout::GreyAlpha8: return {p[0], p[0], p[0], p[1]};
    case TexelLayout::Rgb8: return {p[0], p[1], p[2], 255};
    case TexelLayout::Rgba8: return {p[0], p[1], p[2], p[3]};
    case TexelLayout::Grey16: return {s16(0), s16(0), s16(0), 255};
    case TexelLayout::GreyAlpha16: return {s16(0), s16(0), s16(0), s16(1)};
    case TexelLayout::Rgb16: return {s16(0), s16(1), s16(2), 255};
    case TexelLayout::Rgba16: return {s16(0), s16(1), s16(2), s16(3)};
    case TexelLayout::RgbF32: return {f32(0), f32(1), f32(2), 255};
    case TexelLayout::RgbaF32: return {f32(0), f32(1), f32(2), f32(3)};
  }
  return {};
}

bool IrMesh::is_valid(const IrMesh& mesh) {
  const size_t vertices = mesh.vertex_count();
  for (uint64_t index : mesh.indices)
    if (index >= vertices) return false;
  // Sizes {3, 4} need exactly 7 indices. Only the sum is tested, so faces of zero, one or two
  // corners pass.
  uint64_t corner_sum = 0;
  for (uint16_t size : mesh.face_sizes) corner_sum += size;
  if (corner_sum != mesh.corner_count()) return false;
  return matches_count(mesh.colors, vertices) && matches_count(mesh.uvs, mesh.corner_count()) &&
         matches_count(mesh.normals, mesh.corner_count()) &&
         matches_count(mesh.tangents, mesh.corner_count()) &&
         matches_count(mesh.materials, mesh.face_count());
}

void IrScene::create_default_nodes(IrScene& scene) {
  scene.nodes.clear();
  scene.nodes.reserve(scene.meshes.size());
  // The loop index becomes the node's mesh reference, so reordering meshes afterwards would break
  // the pairing.
  for (size_t i = 0; i < scene.meshes.size(); ++i)
    scene.nodes.push_back(IrNode{Mat4::identity(), i, scene.meshes[i].name});
}

}  // namespace orvel
