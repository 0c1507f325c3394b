#pragma once

// The glTF reader's working parts: JSON handling, the binary data block, URI loading,
// accessor readers, materials and transforms. Everything here runs inside one import.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/mman.h>

#include "../scene/fresh_arrays.h"

#include "base/result.h"
#include "dedadida/scene_io_error.h"
#include "filesys/persistent_file.h"
#include "scene-ir/ir_scene.h"

namespace orvel {

class ImportBudget;

using Json = nlohmann::json;
using ByteSpan = std::span<const std::uint8_t>;

// ---- Memory ----

// Large blocks in mappings of their own, handed back to the system when freed. The program's
// allocator keeps freed memory for reuse, so a large short-lived array freed under larger
// ones would stay resident as a hole; these never join the heap. Small blocks use the heap.
template <class T>
struct ApartAllocator {
  using value_type = T;
  static constexpr std::size_t kApartBytes = std::size_t{1} << 20;
  ApartAllocator() = default;
  template <class U>
  ApartAllocator(const ApartAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kApartBytes) return std::allocator<T>().allocate(n);
    void* p = ::mmap(nullptr, whole_huge_pages(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    // The arrays are filled whole: backed in one step, not a page fault per 4 KiB.
    prepare_fresh_memory_on_pool(p, bytes);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) < kApartBytes) return std::allocator<T>().deallocate(p, n);
    ::munmap(p, whole_huge_pages(n * sizeof(T)));
  }
  template <class U>
  bool operator==(const ApartAllocator<U>&) const noexcept { return true; }
};
template <class T>
using ApartVector = std::vector<T, ApartAllocator<T>>;

// ---- JSON ----

inline constexpr int kGltfJsonMaxDepth = 128;

// One JSON value followed by white space only (space, tab, LF, CR), nested at most 128
// levels. A failure is InvalidGltf with "{description} at line {L} column {C}".
Result<Json, SceneIoError> parse_gltf_json(ByteSpan text);

// The member `key` of an object, or a null value when `v` is not an object or lacks it.
const Json& json_member(const Json& v, std::string_view key);
// A JSON number written as a non-negative integer (no sign, fraction or exponent).
std::optional<std::uint64_t> json_index(const Json& v);
// Any JSON number as a 32-bit float.
std::optional<float> json_float(const Json& v);

// ---- Container and document checks ----

struct GltfInput {
  Json document;
  ByteSpan binary;  // the BIN chunk of a GLB container; empty for JSON text
  bool is_glb = false;
  bool binary_cut_short = false;  // a GLB whose BIN chunk runs past the end of the data
};

// How errors about a file that ends too early begin.
inline constexpr std::string_view kGltfTruncatedLead = "the file is truncated or damaged: ";

// Splits GLB containers (their BIN chunk stays a view into `data`) and parses the JSON.
Result<GltfInput, SceneIoError> read_gltf_container(ByteSpan data);

Result<void, SceneIoError> check_gltf_asset_version(const Json& document);

// The required extensions the importer cannot honour, joined by ", "; none when all can be.
std::optional<std::string> find_unsupported_gltf_extensions(const Json& document, bool geometry_only);

// ---- Primitives ----

// The primitive modes that hold triangles: 4 (triangles), 5 (strip) and 6 (fan).
inline bool gltf_mode_has_triangles(std::uint64_t mode) { return mode >= 4 && mode <= 6; }

// Corner indices of a strip (mode 5) or fan (mode 6) as a triangle list, wound as the glTF
// rules give: strip triangle i is (i, i+1, i+2) for even i and (i, i+2, i+1) for odd i; fan
// triangle i is (i+1, i+2, 0).
std::vector<std::uint64_t> gltf_triangle_list(std::uint64_t mode, const std::vector<std::uint64_t>& corners);

// ---- Binary data ----

// The one block every buffer view points into: a view of a GLB's BIN chunk, or the
// assembled buffers of a JSON file.
struct GltfBlock {
  std::vector<std::uint8_t> owned;
  ByteSpan bytes;
};

// Loads the buffers that used views refer to, joins them and rewrites those views to
// buffer 0 with offsets into the block. JSON input only. A document without "buffers" has
// none: only a view that needs one is an error. With a budget, the files read widen it
// and the block is counted against it.
Result<GltfBlock, SceneIoError> assemble_gltf_buffers(Json& document, const PersistentFile& file, bool geometry_only,
                                                      ImportBudget* budget = nullptr);

// The bytes behind a "uri": a data URI (strict base64 when marked so) or a file next to the glTF file.
Result<std::vector<std::uint8_t>, SceneIoError> load_gltf_uri(const PersistentFile& file, std::string_view uri);

// Replaces %XX escapes (two hex digits) by their byte; other '%' stay. Returns `text`
// itself when it holds no '%', else the decoded bytes placed in `storage`.
std::string_view percent_decode_uri(std::string_view text, std::string& storage);

// RFC 4648 base64 with the standard alphabet: canonical '=' padding to whole groups,
// zero unused bits, no other characters (no white space). None on any violation.
std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text);

// ---- Accessor readers ----
// Lenient: an unusable reference gives nothing, and data that ends early gives the elements
// that fit. Sparse storage is applied: its values replace the elements its indices name,
// and an accessor without a view starts as "count" zero elements. No reader holds more
// elements than the block's bytes can describe, except such zero-started ones, which are
// counted against the budget when one is given (and kept small otherwise).

// Each reader returns a std::vector or, asked for one, an ApartVector.
template <class Out = std::vector<Vec3>>
Out read_gltf_vec3_accessor(const Json& accessors, const Json& views, ByteSpan block, std::uint64_t index,
                            ImportBudget* budget = nullptr);
std::vector<std::uint64_t> read_gltf_indices(const Json& accessors, const Json& views, ByteSpan block,
                                             std::uint64_t index, ImportBudget* budget = nullptr);
template <class Out = std::vector<Vec2>>
Out read_gltf_texcoords(const Json& accessors, const Json& views, ByteSpan block, std::uint64_t index,
                        ImportBudget* budget = nullptr);
template <class Out = std::vector<Vec4>>
Out read_gltf_tangents(const Json& accessors, const Json& views, ByteSpan block, std::uint64_t index,
                       ImportBudget* budget = nullptr);
std::vector<Vec4> read_gltf_colors(const Json& accessors, const Json& views, ByteSpan block, std::uint64_t index,
                                   ImportBudget* budget = nullptr);

// Where the block stores an accessor's elements as the readers give them, when they are 32-bit
// floats of `components` to an element, packed (no stride longer than the element) and without
// sparse storage: the offset of the first and as many as the readers read (at most "count", as
// many as fit). None otherwise, or when there are none.
struct GltfFloatRun {
  std::uint64_t offset = 0;
  std::uint64_t count = 0;
};
std::optional<GltfFloatRun> find_gltf_float_run(const Json& accessors, const Json& views, ByteSpan block,
                                                std::uint64_t index, std::uint64_t components);

// ---- Materials and textures ----

struct GltfMaterials {
  std::vector<LoadedImage> textures;
  std::vector<std::optional<std::uint64_t>> texture_table;  // per element of "textures"
  std::vector<IrMaterial> materials;
};

// Images are kept as decoded, each distinct content once. One that cannot be had (a missing
// file, bytes that do not decode, a size the budget or the memory refuses) is left out with a
// warning naming it and the reason, also added to `left_out`. With a budget, the files read
// widen it and the images are counted against it. `images_read`, when given, is called once no
// image needs `block` any more, before the materials' own textures are made.
Result<GltfMaterials, SceneIoError> import_gltf_materials(const Json& document, ByteSpan block,
                                                          const PersistentFile& file, ImportBudget* budget = nullptr,
                                                          std::vector<std::string>* left_out = nullptr,
                                                          const std::function<void()>& images_read = {});

// The texture list position of one element of "textures", through the image map: its
// EXT_texture_webp image when that was loaded, else its "source".
std::optional<std::uint64_t> resolve_gltf_texture(const Json& texture,
                                                  const std::vector<std::optional<std::uint64_t>>& image_map);
// The image index of a texture's EXT_texture_webp extension, when it gives one.
std::optional<std::uint64_t> gltf_webp_source(const Json& texture);

// A grey texture of one channel (1 green, 2 blue) of a texture, multiplied by its alpha: grey
// samples of the source's integer width, or (c, c, c, 1) floats for a float source.
LoadedImage make_channel_texture(const LoadedImage& texture, int channel, std::string name);

// ---- Nodes ----

struct GltfNode {
  std::optional<std::string> name;
  std::optional<std::uint64_t> mesh;
  std::vector<std::uint64_t> children;
  Mat4 local = Mat4::identity();
};

Mat4 gltf_node_local_matrix(const Json& node);
Mat4 mat4_multiply(const Mat4& a, const Mat4& b);

// Sets the world matrix of `root` and of everything below it not visited before, in
// depth-first order (children in order). Uses its own stack, so chains of any length work.
void compute_gltf_world_transforms(std::uint64_t root, const Mat4& parent, const std::vector<GltfNode>& nodes,
                                   std::vector<Mat4>& world, std::vector<bool>& visited);

// ---- Whole import ----

// What the owner of a GLB's bytes lets the import do with them besides reading: `writable` is the
// same bytes to write into, and `release_part` hands back the pages that lie wholly in a range of
// them (offset and length in the data), which are not read again.
struct GltfDataAccess {
  std::span<std::uint8_t> writable;
  std::function<void(std::size_t offset, std::size_t length)> release_part;
};

// Imports a glTF or GLB held in memory; `file` locates external references. `release_data`,
// when given, is called once `data` is read no more, so that its owner can free it early. With
// `access`, a GLB's per-vertex attributes awaiting expansion may stay where the file stores them
// and be adjusted there, each part of the data handed back once it is read no more.
Result<IrScene, SceneIoError> import_gltf_bytes(ByteSpan data, const PersistentFile& file, bool geometry_only,
                                                const std::function<void()>& release_data = {},
                                                const GltfDataAccess* access = nullptr);

}  // namespace orvel
