/*
 * Joins the buffers that a document's triangles and textures need into one block, and rewrites the
 * views to point into it. The needed views are marked first, then the buffers behind them are
 * loaded and appended, and finally each marked view is checked against its buffer and shifted to
 * where that buffer begins. Unused views and buffers are neither loaded nor checked, so a missing
 * file that nothing reads does not fail the import. The document is changed in place: accessors
 * must be read after this step, and it must run only once per document.
 */
#include "dedadida/import_budget.h"
#include "gltf/gltf_internal.h"

namespace orvel {

namespace {

// These must cover each attribute read_primitive reads; the view of one left out here might keep
// an offset that does not fit the block.
constexpr const char* kPrimitiveAttributes[] = {"POSITION", "NORMAL", "TEXCOORD_0", "TANGENT", "COLOR_0"};

SceneIoError broken() { return SceneIoError::invalid_directory(); }

// Marks the view of an accessor or image that has a "bufferView"; false when that value
// is not an index of an existing view.
bool mark_view(const Json& holder, std::vector<bool>& used_views) {
  // A holder without a view needs nothing marked. That includes the null json_member returns when
  // there is no sparse storage.
  if (!holder.is_object() || !holder.contains("bufferView")) return true;
  auto view = json_index(holder["bufferView"]);
  if (!view || *view >= used_views.size()) return false;
  used_views[*view] = true;
  return true;
}

bool mark_accessor(const Json& document, const Json& reference, std::vector<bool>& used_views) {
  auto index = json_index(reference);
  // An absent attribute arrives as null. It is no error, as the code that reads primitives skips
  // such references too.
  if (!index) return true;
  const Json& accessors = json_member(document, "accessors");
  if (!accessors.is_array() || *index >= accessors.size()) return false;
  const Json& accessor = accessors[*index];
  // Sparse storage reads its indices and values from views of its own.
  const Json& sparse = json_member(accessor, "sparse");
  if (!mark_view(json_member(sparse, "indices"), used_views) || !mark_view(json_member(sparse, "values"), used_views)) {
    return false;
  }
  return mark_view(accessor, used_views);
}

// The views that primitives (and, unless geometry only, textured images) read from.
Result<std::vector<bool>, SceneIoError> find_used_views(const Json& document, bool geometry_only) {
  const Json& views = json_member(document, "bufferViews");
  // Without "bufferViews" this is empty, so mark_view then refuses any view index.
  std::vector<bool> used(views.is_array() ? views.size() : 0, false);
  const Json& meshes = json_member(document, "meshes");
  if (meshes.is_array()) {
    for (const Json& mesh : meshes) {
      const Json& primitives = json_member(mesh, "primitives");
      if (!primitives.is_array()) continue;
      for (const Json& primitive : primitives) {
        auto mode = json_index(json_member(primitive, "mode"));
        // A primitive without a "mode" is kept, as read_primitive takes it for a triangle list.
        if (mode && !gltf_mode_has_triangles(*mode)) continue;
        if (!mark_accessor(document, json_member(primitive, "indices"), used)) return Err{broken()};
        const Json& attributes = json_member(primitive, "attributes");
        for (const char* name : kPrimitiveAttributes) {
          if (!mark_accessor(document, json_member(attributes, name), used)) return Err{broken()};
        }
      }
    }
  }
  const Json& textures = json_member(document, "textures");
  if (!geometry_only && textures.is_array()) {
    for (const Json& texture : textures) {
      auto source = json_index(json_member(texture, "source"));
      if (!source) continue;
      const Json& images = json_member(document, "images");
      if (!images.is_array() || *source >= images.size()) return Err{broken()};
      // Only images that a texture names get here; one without a "bufferView" marks nothing.
      if (!mark_view(images[*source], used)) return Err{broken()};
    }
  }
  return used;
}

// The place of one buffer within the block; it stays 0, 0 for a buffer that is not loaded.
struct Range {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};

}  // namespace

Result<GltfBlock, SceneIoError> assemble_gltf_buffers(Json& document, const PersistentFile& file, bool geometry_only,
                                                      ImportBudget* budget) {
  auto used_views = find_used_views(document, geometry_only);
  if (!used_views.ok()) return Err{std::move(used_views.error())};
  // Without "buffers" the document has none; a view that needs one then fails below.
  static const Json kNoBuffers = Json::array();
  const Json& listed = json_member(document, "buffers");
  if (!listed.is_null() && !listed.is_array()) return Err{broken()};
  const Json& buffers = listed.is_array() ? listed : kNoBuffers;

  // "bufferViews" is an array whenever a view is used; it is not touched otherwise.
  Json* views = used_views->empty() ? nullptr : &document["bufferViews"];
  std::vector<bool> used_buffers(buffers.size(), false);
  for (std::size_t v = 0; v < used_views->size(); ++v) {
    if (!(*used_views)[v]) continue;
    auto buffer = json_index(json_member((*views)[v], "buffer"));
    if (!buffer || *buffer >= buffers.size()) return Err{broken()};
    used_buffers[*buffer] = true;
  }

  GltfBlock block;
  std::vector<Range> ranges(buffers.size());
  for (std::size_t b = 0; b < buffers.size(); ++b) {
    if (!used_buffers[b]) continue;
    const Json& buffer = buffers[b];
    auto length = json_index(json_member(buffer, "byteLength"));
    const Json& uri = json_member(buffer, "uri");
    if (!length || *length == 0 || !uri.is_string()) return Err{broken()};
    auto bytes = load_gltf_uri(file, uri.get_ref<const std::string&>());
    if (!bytes.ok()) return Err{std::move(bytes.error())};
    // A file longer than "byteLength" is accepted and cut to it below; a shorter one is an error.
    if (bytes->size() < *length) return Err{broken()};
    if (budget) {
      budget->add_input(bytes->size());
      if (!budget->charge(*length, 1, "the glTF buffers")) return Err{budget->error()};
    }
    // Taken before the append, while the block's size is still this buffer's start. Used buffers
    // of 100 and 40 bytes get {0, 100} and {100, 40}, and an unused one between them takes no
    // room.
    ranges[b] = {block.owned.size(), *length};
    // Empty means no buffer has been placed yet, since lengths of 0 were refused above.
    if (block.owned.empty()) {
      block.owned = std::move(*bytes);  // the first buffer becomes the block without a copy
      block.owned.resize(*length);
    } else {
      block.owned.insert(block.owned.end(), bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(*length));
    }
  }

  for (std::size_t v = 0; v < used_views->size(); ++v) {
    if (!(*used_views)[v]) continue;
    Json& view = (*views)[v];
    auto buffer = json_index(json_member(view, "buffer"));
    if (!buffer || *buffer >= buffers.size()) return Err{broken()};
    std::uint64_t offset = 0;
    // An absent offset means 0, but one that is present and not an index is an error.
    if (view.contains("byteOffset")) {
      auto given = json_index(view["byteOffset"]);
      if (!given) return Err{broken()};
      offset = *given;
    }
    auto length = json_index(json_member(view, "byteLength"));
    if (!length || *length == 0) return Err{broken()};
    const Range& range = ranges[*buffer];
    // The offset is tested first so that the subtraction cannot wrap. In a buffer of 100 bytes, a
    // view of 20 at offset 90 fails because only 10 remain.
    if (offset > range.length || *length > range.length - offset) return Err{broken()};
    view["buffer"] = 0u;
    // A view at offset 8 of a buffer that starts at 100 in the block now says 108, which is what
    // view_start expects.
    view["byteOffset"] = range.start + offset;
  }
  // Set only after the last append, as growing the vector can move its storage.
  block.bytes = block.owned;
  return block;
}

}  // namespace orvel
