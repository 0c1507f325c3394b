#pragma once

// The OBJ reader's working parts: the file's text, the index and statement readers, the
// group being read, and the two readings of a text (line by line, and in runs on the pool).
// Everything here runs inside one import.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "dedadida/import_budget.h"
#include "dedadida/scene_import.h"
#include "fresh_arrays.h"
#include "scene_file_read.h"
#include "text_tokens.h"

namespace orvel::wavefront {

using scene_text::parse_number;
using scene_text::tokenize;
using scene_text::trim;

// Joins lines ending in a backslash with the next one; none when no line does.
std::optional<std::string> join_continuation_lines(std::string_view text);

std::string join_tokens(std::span<const std::string_view> tokens);

constexpr std::uint32_t kNoMaterial = 0xFFFFFFFFu;
constexpr std::size_t kMaxFaceCorners = 65535;

// An OBJ index part: optional '-' then digits. A lone '-' reads as 0; too many digits for
// 32 bits still counts as an index (one that is out of range of any real list).
struct IndexPart {
  bool valid = false;
  bool overflow = false;
  std::int32_t value = 0;
};

inline IndexPart parse_index(std::string_view part) {
  IndexPart r;
  std::size_t i = 0;
  bool negative = false;
  if (!part.empty() && part[0] == '-') negative = true, i = 1;
  std::int64_t v = 0;
  for (; i < part.size(); ++i) {
    if (part[i] < '0' || part[i] > '9') return r;
    if (!r.overflow) {
      v = v * 10 + (part[i] - '0');
      if (v > (negative ? 2147483648LL : 2147483647LL)) r.overflow = true;
    }
  }
  r.valid = true;
  if (!r.overflow) r.value = static_cast<std::int32_t>(negative ? -v : v);
  return r;
}

// The element an index refers to in a list of `count` entries read so far.
inline std::optional<std::size_t> resolve_index(const IndexPart& p, std::size_t count) {
  if (p.overflow) return std::nullopt;
  std::int64_t i = p.value >= 1 ? std::int64_t{p.value} - 1 : static_cast<std::int64_t>(count) + p.value;
  if (i < 0 || i >= static_cast<std::int64_t>(count)) return std::nullopt;
  return static_cast<std::size_t>(i);
}

struct Group {
  std::string name = "default";
  std::vector<std::uint64_t> corners;  // file-wide position indices
  std::vector<Vec2> uvs;
  std::vector<Vec3> normals;  // compact: corners that gave one
  std::vector<std::pair<std::size_t, std::size_t>> normal_ranges;
  std::vector<std::uint16_t> face_sizes;
  std::vector<std::uint32_t> face_materials;  // material name ids
  bool has_faces = false;

  // Starts the next group's arrays; the name stays.
  void clear_arrays() {
    corners.clear();
    uvs.clear();
    normals.clear();
    normal_ranges.clear();
    face_sizes.clear();
    face_materials.clear();
    has_faces = false;
  }
};

struct ObjParser {
  bool geometry_only = false;
  ImportBudget* budget = nullptr;
  std::vector<Vec3> positions;
  std::vector<Vec3> colours;
  std::vector<bool> has_colour;
  bool colours_seen = false;
  std::vector<Vec2> uvs;
  std::vector<Vec3> normals;
  Group group;
  std::uint32_t current_material = kNoMaterial;
  std::optional<std::string> library;
  std::vector<std::string> material_names;
  std::unordered_map<std::string, std::uint32_t> material_ids;
  std::vector<IrMesh> meshes;
  std::vector<std::vector<std::uint32_t>> mesh_face_materials;
  std::uint64_t group_stamp = 0;
  std::vector<std::uint64_t> remap_stamp;
  std::vector<std::uint64_t> remap_local;

  // Faces and corners of each group in file order (the first before any "g" or "o"), counted
  // ahead so that its arrays never regrow.
  struct GroupSize {
    std::size_t faces = 0, corners = 0;
  };
  std::vector<GroupSize> group_sizes;
  std::size_t next_group = 0;

  // Sizes the file-wide lists from a count of their statements, so they never regrow.
  void reserve_for(std::string_view text) {
    std::size_t v = 0, vt = 0, vn = 0;
    group_sizes.assign(1, {});
    scene_text::for_each_line(text, [&](std::string_view line) {
      if (line == "g" || line == "o") group_sizes.emplace_back();
      if (line.size() < 2) return;
      const char c = line[1];
      const bool blank = c == ' ' || c == '\t';
      if (line[0] == 'v') {
        if (blank) ++v;
        else if (c == 't') ++vt;
        else if (c == 'n') ++vn;
      } else if (line[0] == 'f' && blank) {
        GroupSize& g = group_sizes.back();
        ++g.faces;
        for (std::size_t i = 1; i + 1 < line.size(); ++i) g.corners += (line[i] == ' ' || line[i] == '\t') && line[i + 1] > ' ';
      } else if ((line[0] == 'g' || line[0] == 'o') && blank) {
        group_sizes.emplace_back();
      }
    });
    reserve_fresh(positions, v);
    reserve_fresh(uvs, vt);
    reserve_fresh(normals, vn);
    start_group();
  }

  // The arrays of the next group sized from the count ahead.
  void start_group() {
    if (next_group >= group_sizes.size()) return;
    const GroupSize size = group_sizes[next_group++];
    reserve_fresh(group.corners, size.corners);
    reserve_fresh(group.face_sizes, size.faces);
    if (!geometry_only) reserve_fresh(group.face_materials, size.faces);
    group_corners = size.corners;
  }
  std::size_t group_corners = 0;

  std::optional<SceneIoError> face(std::size_t line_no, std::span<const std::string_view> tokens);
  // Completes the group as it stands after `positions_now` positions, colours seen by then or not.
  std::optional<SceneIoError> finish_group(std::size_t positions_now, bool colours_now);
  std::optional<SceneIoError> finish_group() { return finish_group(positions.size(), colours_seen); }
  void statement(std::span<const std::string_view> t);
};

// The file-wide lists as a face line sees them: the entries read before it.
struct ListsSoFar {
  std::size_t positions = 0;
  const Vec2* uvs = nullptr;
  std::size_t uv_count = 0;
  const Vec3* normals = nullptr;
  std::size_t normal_count = 0;
};

// One face into `g`; `material` is none when faces record no material. `group_corners` sizes
// the group's texture coordinates and normals when their first one comes.
std::optional<SceneIoError> read_face(Group& g, std::size_t group_corners, const ListsSoFar& lists,
                                      std::optional<std::uint32_t> material, std::size_t line_no,
                                      std::span<const std::string_view> tokens);

inline float number_at(std::span<const std::string_view> t, std::size_t i, float fallback) {
  if (i >= t.size()) return fallback;
  return parse_number(t[i]).value_or(fallback);
}
inline Vec3 position_statement(std::span<const std::string_view> t) {
  return {number_at(t, 1, 0), number_at(t, 2, 0), number_at(t, 3, 0)};
}
// A "v" statement with a fourth token has a colour.
inline bool has_colour_statement(std::span<const std::string_view> t) { return t.size() > 4; }
inline Vec3 colour_statement(std::span<const std::string_view> t) {
  return {number_at(t, 4, 1), number_at(t, 5, 1), number_at(t, 6, 1)};
}
inline Vec2 uv_statement(std::span<const std::string_view> t) { return {number_at(t, 1, 0), number_at(t, 2, 0)}; }
inline Vec3 normal_statement(std::span<const std::string_view> t) {
  return {number_at(t, 1, 0), number_at(t, 2, 0), number_at(t, 3, 0)};
}

// Reads the lines in order into `parser`, completing each group as its end is read.
std::optional<SceneIoError> read_lines_in_order(std::string_view text, ObjParser& parser);

// Reads `text` in runs into `parser`, completing its groups in order: the first error, if any.
// None when a face fails: then `parser` is spent and the text is to be read in order.
std::optional<std::optional<SceneIoError>> read_runs(std::string_view text, ObjParser& parser,
                                                     std::size_t run_bytes);

// A file's text: its bytes when they are UTF-8 already, else the decoded copy.
struct FileText {
  FileBytes bytes;
  std::optional<std::string> decoded;
  std::string_view view() const {
    return decoded ? std::string_view(*decoded)
                   : std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
};

// A file that cannot be read is an IoError; a text that cannot be decoded ends the import.
Result<FileText, SceneIoError> read_text(const PersistentFile& file);

}  // namespace orvel::wavefront
