/*
 * Turns glTF accessors into typed arrays of vectors, colours and indices, all read out of one
 * block of bytes. An accessor is first resolved to a Slice, its component type then picks a
 * decoder, and read_elements runs that decoder over the elements before apply_sparse overwrites
 * some of them. Reads are clamped to the block, so a short block gives fewer elements, and an
 * unusable accessor gives an empty array rather than an error. View offsets are taken as offsets
 * into the block, so the views must already be expressed that way. find_gltf_float_run decodes
 * nothing and only tells where packed floats lie, for use in place.
 */
#include <algorithm>
#include <cstring>

#include "dedadida/import_budget.h"
#include "scene/fresh_arrays.h"
#include "gltf/gltf_internal.h"

namespace orvel {

namespace {

constexpr std::uint64_t kUnsignedByte = 5121;
constexpr std::uint64_t kUnsignedShort = 5123;
constexpr std::uint64_t kUnsignedInt = 5125;
constexpr std::uint64_t kFloat = 5126;

template <class T>
T load(const std::uint8_t* p) {
  // Offsets come from the document, so p may have any alignment; copying the bytes avoids a
  // misaligned read through a cast pointer.
  T v;
  std::memcpy(&v, p, sizeof v);  // little-endian host
  return v;
}

// Where an accessor's elements start (none: it has no view and starts as zeros), how many
// it claims and its view's "byteStride".
struct Slice {
  // Points into the accessors array given to resolve, so a Slice must not outlive that array.
  const Json* accessor = nullptr;
  std::optional<std::uint64_t> start;
  std::uint64_t count = 0;
  std::optional<std::uint64_t> stride;
};

// An accessor without a view and without a budget to count it against stays this small.
constexpr std::uint64_t kUncountedZeroElements = 1u << 20;

// The block offset of a view plus an extra offset, or none.
std::optional<std::uint64_t> view_start(const Json& views, const Json& view_index, std::uint64_t extra) {
  auto index = json_index(view_index);
  if (!index || !views.is_array() || *index >= views.size()) return std::nullopt;
  // A "byteOffset" that is absent, negative or fractional counts as 0, since json_index accepts
  // unsigned integers only.
  const std::uint64_t offset = json_index(json_member(views[*index], "byteOffset")).value_or(0);
  // Without this test the sum could wrap: an offset of UINT64_MAX plus an extra of 1 would become
  // 0 and pass the later range checks.
  if (offset > UINT64_MAX - extra) return std::nullopt;
  return offset + extra;
}

// None means the accessor cannot be read at all: its index is out of range, it is no object, its
// "count" is unusable, or its view does not resolve.
std::optional<Slice> resolve(const Json& accessors, const Json& views, std::uint64_t index) {
  if (!accessors.is_array() || index >= accessors.size()) return std::nullopt;
  const Json& accessor = accessors[index];
  if (!accessor.is_object()) return std::nullopt;
  auto count = json_index(json_member(accessor, "count"));
  if (!count) return std::nullopt;
  const Json& view_index = json_member(accessor, "bufferView");
  if (view_index.is_null()) {
    // Only sparse storage may go without a view: its elements start as zeros.
    if (!json_member(accessor, "sparse").is_object()) return std::nullopt;
    return Slice{&accessor, std::nullopt, *count, std::nullopt};
  }
  const std::uint64_t accessor_offset = json_index(json_member(accessor, "byteOffset")).value_or(0);
  auto start = view_start(views, view_index, accessor_offset);
  if (!start) return std::nullopt;
  // view_start has succeeded, so the view index is known to hold a value and to lie within the
  // array.
  const Json& view = views[*json_index(view_index)];
  return Slice{&accessor, *start, *count, json_index(json_member(view, "byteStride"))};
}

// The accessor's "componentType", or `fallback` when it is absent or not an index.
std::uint64_t component_type(const Slice& s, std::uint64_t fallback) {
  return json_index(json_member(*s.accessor, "componentType")).value_or(fallback);
}

// Size 0 marks a type that cannot hold indices; apply_sparse must test for it before dividing by
// the size.
std::uint64_t index_size(std::uint64_t type) {
  return type == kUnsignedByte ? 1 : type == kUnsignedShort ? 2 : type == kUnsignedInt ? 4 : 0;
}

// Replaces the elements that the accessor's sparse storage names by its values (tightly
// packed, of the accessor's own element type). Indices past the elements read are passed
// over; reading stops where the block ends.
template <class Out, class Decode>
void apply_sparse(const Slice& s, const Json& views, ByteSpan block, std::uint64_t element_size, Decode decode,
                  Out& out) {
  const Json& sparse = json_member(*s.accessor, "sparse");
  auto count = json_index(json_member(sparse, "count"));
  const Json& indices = json_member(sparse, "indices");
  const Json& values = json_member(sparse, "values");
  if (!count || !indices.is_object() || !values.is_object()) return;
  const std::uint64_t isize = index_size(json_index(json_member(indices, "componentType")).value_or(0));
  auto istart = view_start(views, json_member(indices, "bufferView"),
                           json_index(json_member(indices, "byteOffset")).value_or(0));
  auto vstart = view_start(views, json_member(values, "bufferView"),
                           json_index(json_member(values, "byteOffset")).value_or(0));
  if (isize == 0 || !istart || !vstart) return;
  for (std::uint64_t k = 0; k < *count; ++k) {
    // Tested by division so that the products and sums on the next line cannot wrap. The element
    // size must not be 0, and callers pass at least 1.
    if (k > (UINT64_MAX - *istart) / isize || k > (UINT64_MAX - *vstart) / element_size) return;
    const std::uint64_t ip = *istart + k * isize, vp = *vstart + k * element_size;
    // Each position is compared with the block size before it is subtracted, so the difference
    // cannot wrap. With a block of 100 bytes, vp = 92 and 12-byte elements, only 8 bytes remain
    // and reading stops; replacements already made stay.
    if (ip > block.size() || block.size() - ip < isize || vp > block.size() || block.size() - vp < element_size) return;
    const std::uint8_t* p = block.data() + ip;
    const std::uint64_t i = isize == 1 ? *p : isize == 2 ? load<std::uint16_t>(p) : load<std::uint32_t>(p);
    // When an index is listed twice, the later value wins.
    if (i < out.size()) out[i] = decode(block.data() + vp);
  }
}

// Reads the elements whose whole byte range lies in the block, at most "count" of them,
// then applies sparse storage. A stride shorter than the element (0 included) is taken as
// absent: otherwise a few bytes could stand for any number of elements.
template <class T, class Decode, class Out = std::vector<T>>
Out read_elements(const Slice& s, const Json& views, ByteSpan block, std::uint64_t element_size,
                             bool use_stride, ImportBudget* budget, Decode decode) {
  Out out;
  if (!s.start) {
    // No bytes of the block back these elements, so a tiny file could claim a huge count. The
    // claim is therefore settled before assign allocates. A budget, when given, decides alone and
    // the fixed limit is not applied.
    if (budget ? !budget->charge(s.count, sizeof(T), "a sparse accessor") : s.count > kUncountedZeroElements) {
      return {};
    }
    // Sixteen bytes cover the largest element decoded here, four floats; a wider one would need
    // more. Decoding zeros, rather than filling with T{}, lets three-component colours start with
    // alpha 1.
    const std::uint8_t zeros[16] = {};
    out.assign(s.count, decode(zeros));
  } else {
    const std::uint64_t start = *s.start;
    const std::uint64_t step = use_stride && s.stride && *s.stride >= element_size ? *s.stride : element_size;
    if (start > block.size() || block.size() - start < element_size) return {};
    // The last element needs only its own bytes, not a whole step. With a block of 100 bytes,
    // start 4, elements of 12 and step 16, this is (100 - 4 - 12) / 16 + 1 = 6, the last one
    // ending at byte 96. The test above keeps the subtraction from wrapping.
    const std::uint64_t fitting = (block.size() - start - element_size) / step + 1;
    const std::uint64_t n = std::min(s.count, fitting);
    const std::uint8_t* const first = block.data() + start;
    // Both branches read the same elements; in this one the distance is the element size, which an
    // inlining compiler can treat as fixed where the caller passes a constant.
    if (step == element_size) {
      append_made(out, n, [&](std::size_t i) { return decode(first + i * element_size); });
    } else {
      append_made(out, n, [&](std::size_t i) { return decode(first + i * step); });
    }
  }
  // Runs after the base elements exist, because apply_sparse replaces entries and never grows the
  // array.
  if (json_member(*s.accessor, "sparse").is_object()) apply_sparse(s, views, block, element_size, decode, out);
  return out;
}

// Reads one normalised component of the given type.
template <std::uint64_t Type>
float component(const std::uint8_t* p) {
  // The full integer range maps to 0..1: byte 255 gives 1.0 and byte 51 gives 0.2. Floats pass
  // through unscaled.
  if constexpr (Type == kUnsignedByte) return *p / 255.0f;
  if constexpr (Type == kUnsignedShort) return load<std::uint16_t>(p) / 65535.0f;
  if constexpr (Type == kFloat) return load<float>(p);
}

template <std::uint64_t Type, class Out>
Out texcoords(const Slice& s, const Json& views, ByteSpan block, ImportBudget* budget) {
  constexpr std::uint64_t size = Type == kUnsignedByte ? 1 : Type == kUnsignedShort ? 2 : 4;
  auto decode = [](const std::uint8_t* p) { return Vec2{component<Type>(p), component<Type>(p + size)}; };
  // Out comes after Decode in the template's parameter list, so choosing the container means
  // spelling out the decoder's type too.
  return read_elements<Vec2, decltype(decode), Out>(s, views, block, 2 * size, true, budget, decode);
}

template <std::uint64_t Type>
std::vector<Vec4> colors(const Slice& s, const Json& views, ByteSpan block, bool rgb, ImportBudget* budget) {
  constexpr std::uint64_t size = Type == kUnsignedByte ? 1 : Type == kUnsignedShort ? 2 : 4;
  return read_elements<Vec4>(s, views, block, (rgb ? 3 : 4) * size, true, budget, [rgb](const std::uint8_t* p) {
    // With three components there is no alpha to read: p + 3 * size would be the next element or
    // past the block's end.
    const float a = rgb ? 1.0f : component<Type>(p + 3 * size);
    // Colours come out multiplied by their alpha. The bytes 255, 0, 0, 51 give (0.2, 0, 0, 0.2).
    return Vec4{component<Type>(p) * a, component<Type>(p + size) * a, component<Type>(p + 2 * size) * a, a};
  });
}

}  // namespace

template <class Out>
Out read_gltf_vec3_accessor(const Json& accessors, const Json& views, ByteSpan block, std::uint64_t index,
                            ImportBudget* budget) {
  auto s = resolve(accessors, views, index);
  if (!s || component_type(*s, kFloat) != kFloat) return {};
  // Relies on Vec3 being exactly three packed floats, matching the 12 bytes passed below as the
  // element size.
  auto decode = [](const std::uint8_t* p) { return load<Vec3>(p); };
  return read_elements<Vec3, decltype(decode), Out>(*s, views, block, 12, true, budget, decode);
}
// The template's body is in this source file, so each container that other sources use has to be
// instantiated here.
template std::vector<Vec3> read_gltf_vec3_accessor(const Json&, const Json&, ByteSpan, std::uint64_t, ImportBudget*);
template ApartVector<Vec3> read_gltf_vec3_accessor(const Json&, const Json&, ByteSpan, std::uint64_t, ImportBudget*);

// Widens indices of 1, 2 or 4 bytes to 64 bits, taking an absent component type as 4 bytes. A
// view's stride is ignored, and the values are not compared with any vertex count.
std::vector<std::uint64_t> read_gltf_indices(const Json& accessors, const Json& views, ByteSpan block,
                                             std::uint64_t index, ImportBudget* budget) {
  auto s = resolve(accessors, views, index);
  if (!s) return {};
  switch (component_type(*s, kUnsignedInt)) {
    case kUnsignedByte:
      return read_elements<std::uint64_t>(*s, views, block, 1, false, budget, [](const std::uint8_t* p) { return std::uint64_t{*p}; });
    case kUnsignedShort:
      return read_elements<std::uint64_t>(*s, views, block, 2, false, budget,
                                          [](const std::uint8_t* p) { return std::uint64_t{load<std::uint16_t>(p)}; });
    case kUnsignedInt:
      return read_elements<std::uint64_t>(*s, views, block, 4, false, budget,
                                          [](const std::uint8_t* p) { return std::uint64_t{load<std::uint32_t>(p)}; });
    default: return {};
  }
}

template <class Out>
Out read_gltf_texcoords(const Json& accessors, const Json& views, ByteSpan block, std::uint64_t index,
                        ImportBudget* budget) {
  auto s = resolve(accessors, views, index);
  if (!s) return {};
  // The type is switched on once per call and becomes a template argument, so decoding an element
  // does not branch on it.
  switch (component_type(*s, kFloat)) {
    case kUnsignedByte: return texcoords<kUnsignedByte, Out>(*s, views, block, budget);
    case kUnsignedShort: return texcoords<kUnsignedShort, Out>(*s, views, block, budget);
    case kFloat: return texcoords<kFloat, Out>(*s, views, block, budget);
    default: return {};
  }
}
template std::vector<Vec2> read_gltf_texcoords(const Json&, const Json&, ByteSpan, std::uint64_t, ImportBudget*);
template ApartVector<Vec2> read_gltf_texcoords(const Json&, const Json&, ByteSpan, std::uint64_t, ImportBudget*);

template <class Out>
Out read_gltf_tangents(const Json& accessors, const Json& views, ByteSpan block, std::uint64_t index,
                       ImportBudget* budget) {
  auto s = resolve(accessors, views, index);
  if (!s || component_type(*s, kFloat) != kFloat) return {};
  auto decode = [](const std::uint8_t* p) { return load<Vec4>(p); };
  return read_elements<Vec4, decltype(decode), Out>(*s, views, block, 16, true, budget, decode);
}
template std::vector<Vec4> read_gltf_tangents(const Json&, const Json&, ByteSpan, std::uint64_t, ImportBudget*);
template ApartVector<Vec4> read_gltf_tangents(const Json&, const Json&, ByteSpan, std::uint64_t, ImportBudget*);

std::vector<Vec4> read_gltf_colors(const Json& accessors, const Json& views, ByteSpan block, std::uint64_t index,
                                   ImportBudget* budget) {
  auto s = resolve(accessors, views, index);
  if (!s) return {};
  const Json& type = json_member(*s->accessor, "type");
  // Any other "type", an absent one included, is read as four components.
  const bool rgb = type.is_string() && type.get_ref<const std::string&>() == "VEC3";
  switch (component_type(*s, kFloat)) {
    case kUnsignedByte: return colors<kUnsignedByte>(*s, views, block, rgb, budget);
    case kUnsignedShort: return colors<kUnsignedShort>(*s, views, block, rgb, budget);
    case kFloat: return colors<kFloat>(*s, views, block, rgb, budget);
    default: return {};
  }
}

// Finds elements that the block already stores exactly as read_elements would return them. Its
// conditions must stay in step with that function, or values used in place would differ from
// values read into a copy. The alignment of the start is left to the caller to check.
std::optional<GltfFloatRun> find_gltf_float_run(const Json& accessors, const Json& views, ByteSpan block,
                                                std::uint64_t index, std::uint64_t components) {
  auto s = resolve(accessors, views, index);
  if (!s || !s->start || component_type(*s, kFloat) != kFloat) return std::nullopt;
  // The block holds only the base values here; the replacements lie elsewhere, so the run would
  // not be the final data.
  if (json_member(*s->accessor, "sparse").is_object()) return std::nullopt;
  const std::uint64_t element_size = 4 * components;
  // A shorter stride counts as none (read_elements).
  if (s->stride && *s->stride > element_size) return std::nullopt;
  const std::uint64_t start = *s->start;
  if (start > block.size() || block.size() - start < element_size) return std::nullopt;
  // With a block of 100 bytes, start 4 and 3 components, 96 / 12 = 8 elements fit, the same number
  // read_elements would take.
  const std::uint64_t count = std::min(s->count, (block.size() - start) / element_size);
  if (count == 0) return std::nullopt;
  return GltfFloatRun{start, count};
}

}  // namespace orvel
