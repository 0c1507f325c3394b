#include <algorithm>
#include <cstring>

#include "gltf/gltf_internal.h"

namespace orvel {

namespace {

constexpr std::uint64_t kUnsignedByte = 5121;
constexpr std::uint64_t kUnsignedShort = 5123;
constexpr std::uint64_t kUnsignedInt = 5125;
constexpr std::uint64_t kFloat = 5126;

template <class T>
T load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);  // little-endian host
  return v;
}

// Where an accessor's elements start, how many it claims and its view's "byteStride".
struct Slice {
  const Json* accessor = nullptr;
  std::uint64_t start = 0;
  std::uint64_t count = 0;
  std::optional<std::uint64_t> stride;
};

std::optional<Slice> resolve(const Json& accessors, const Json& views, std::uint64_t index) {
  if (!accessors.is_array() || index >= accessors.size()) return std::nullopt;
  const Json& accessor = accessors[index];
  if (!accessor.is_object()) return std::nullopt;
  auto view_index = json_index(json_member(accessor, "bufferView"));
  auto count = json_index(json_member(accessor, "count"));
  if (!view_index || !count) return std::nullopt;
  if (!views.is_array() || *view_index >= views.size()) return std::nullopt;
  const Json& view = views[*view_index];
  const std::uint64_t view_offset = json_index(json_member(view, "byteOffset")).value_or(0);
  const std::uint64_t accessor_offset = json_index(json_member(accessor, "byteOffset")).value_or(0);
  if (view_offset > UINT64_MAX - accessor_offset) return std::nullopt;
  return Slice{&accessor, view_offset + accessor_offset, *count, json_index(json_member(view, "byteStride"))};
}

// The accessor's "componentType", or `fallback` when it is absent or not an index.
std::uint64_t component_type(const Slice& s, std::uint64_t fallback) {
  return json_index(json_member(*s.accessor, "componentType")).value_or(fallback);
}

// Reads the elements whose whole byte range lies in the block, at most "count" of them.
// A stride shorter than the element (0 included) is taken as absent: otherwise a
// few bytes could stand for any number of elements.
template <class T, class Decode>
std::vector<T> read_elements(const Slice& s, ByteSpan block, std::uint64_t element_size, bool use_stride,
                             Decode decode) {
  const std::uint64_t step = use_stride && s.stride && *s.stride >= element_size ? *s.stride : element_size;
  if (s.start > block.size() || block.size() - s.start < element_size) return {};
  const std::uint64_t fitting = (block.size() - s.start - element_size) / step + 1;
  const std::uint64_t n = std::min(s.count, fitting);
  std::vector<T> out;
  out.reserve(n);
  const std::uint8_t* p = block.data() + s.start;
  for (std::uint64_t i = 0; i < n; ++i, p += step) out.push_back(decode(p));
  return out;
}

// Reads one normalised component of the given type.
template <std::uint64_t Type>
float component(const std::uint8_t* p) {
  if constexpr (Type == kUnsignedByte) return *p / 255.0f;
  if constexpr (Type == kUnsignedShort) return load<std::uint16_t>(p) / 65535.0f;
  if constexpr (Type == kFloat) return load<float>(p);
}

template <std::uint64_t Type>
std::vector<Vec2> texcoords(const Slice& s, ByteSpan block) {
  constexpr std::uint64_t size = Type == kUnsignedByte ? 1 : Type == kUnsignedShort ? 2 : 4;
  return read_elements<Vec2>(s, block, 2 * size, true, [](const std::uint8_t* p) {
    return Vec2{component<Type>(p), component<Type>(p + size)};
  });
}

template <std::uint64_t Type>
std::vector<Vec4> colors(const Slice& s, ByteSpan block, bool rgb) {
  constexpr std::uint64_t size = Type == kUnsignedByte ? 1 : Type == kUnsignedShort ? 2 : 4;
  return read_elements<Vec4>(s, block, (rgb ? 3 : 4) * size, true, [rgb](const std::uint8_t* p) {
    const float a = rgb ? 1.0f : component<Type>(p + 3 * size);
    return Vec4{component<Type>(p) * a, component<Type>(p + size) * a, component<Type>(p + 2 * size) * a, a};
  });
}

}  // namespace

std::vector<Vec3> read_gltf_vec3_accessor(const Json& accessors, const Json& views, ByteSpan block,
                                          std::uint64_t index) {
  auto s = resolve(accessors, views, index);
  if (!s || component_type(*s, kFloat) != kFloat) return {};
  return read_elements<Vec3>(*s, block, 12, true, [](const std::uint8_t* p) { return load<Vec3>(p); });
}

std::vector<std::uint64_t> read_gltf_indices(const Json& accessors, const Json& views, ByteSpan block,
                                             std::uint64_t index) {
  auto s = resolve(accessors, views, index);
  if (!s) return {};
  switch (component_type(*s, kUnsignedInt)) {
    case kUnsignedByte:
      return read_elements<std::uint64_t>(*s, block, 1, false, [](const std::uint8_t* p) { return std::uint64_t{*p}; });
    case kUnsignedShort:
      return read_elements<std::uint64_t>(*s, block, 2, false,
                                          [](const std::uint8_t* p) { return std::uint64_t{load<std::uint16_t>(p)}; });
    case kUnsignedInt:
      return read_elements<std::uint64_t>(*s, block, 4, false,
                                          [](const std::uint8_t* p) { return std::uint64_t{load<std::uint32_t>(p)}; });
    default: return {};
  }
}

std::vector<Vec2> read_gltf_texcoords(const Json& accessors, const Json& views, ByteSpan block, std::uint64_t index) {
  auto s = resolve(accessors, views, index);
  if (!s) return {};
  switch (component_type(*s, kFloat)) {
    case kUnsignedByte: return texcoords<kUnsignedByte>(*s, block);
    case kUnsignedShort: return texcoords<kUnsignedShort>(*s, block);
    case kFloat: return texcoords<kFloat>(*s, block);
    default: return {};
  }
}

std::vector<Vec4> read_gltf_tangents(const Json& accessors, const Json& views, ByteSpan block, std::uint64_t index) {
  auto s = resolve(accessors, views, index);
  if (!s || component_type(*s, kFloat) != kFloat) return {};
  return read_elements<Vec4>(*s, block, 16, true, [](const std::uint8_t* p) { return load<Vec4>(p); });
}

std::vector<Vec4> read_gltf_colors(const Json& accessors, const Json& views, ByteSpan block, std::uint64_t index) {
  auto s = resolve(accessors, views, index);
  if (!s) return {};
  const Json& type = json_member(*s->accessor, "type");
  const bool rgb = type.is_string() && type.get_ref<const std::string&>() == "VEC3";
  switch (component_type(*s, kFloat)) {
    case kUnsignedByte: return colors<kUnsignedByte>(*s, block, rgb);
    case kUnsignedShort: return colors<kUnsignedShort>(*s, block, rgb);
    case kFloat: return colors<kFloat>(*s, block, rgb);
    default: return {};
  }
}

}  // namespace orvel
