#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <unordered_map>

#include "base/console.h"
#include "base/utf8.h"
#include "../image/decoded_image.h"
#include "dedadida/image_load.h"
#include "dedadida/import_budget.h"
#include "dedadida/scene_import.h"
#include "scene-ir/normals.h"
#include "fresh_arrays.h"
#include "scene_file_read.h"
#include "text_tokens.h"
#include "format_wavefront.h"

namespace orvel {

using scene_text::parse_number;
using scene_text::tokenize;
using scene_text::trim;

// ---------------------------------------------------------------------------------------------
// Text decoding

namespace {

// A large text is checked in parts on the pool, each cut right before an ASCII byte: no
// character spans such a cut, so the text is UTF-8 when every part is.
bool is_utf8_text(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kPart = std::size_t{1} << 20;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.size() <= 2 * kPart) return is_valid_utf8(text);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(start + kPart, text.size());
    while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
    parts.push_back(text.substr(start, end - start));
    start = end;
  }
  std::atomic<bool> valid{true};
  tbb::parallel_for(std::size_t{0}, parts.size(), [&](std::size_t i) {
    if (valid.load(std::memory_order_relaxed) && !is_valid_utf8(parts[i])) {
      valid.store(false, std::memory_order_relaxed);
    }
  });
  return valid.load();
}

// The decoded text when it differs from the bytes; none when the bytes are UTF-8 as they are.
Result<std::optional<std::string>, SceneIoError> decode_text_if_needed(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE))) {
    const bool big = bytes[0] == 0xFE;
    auto body = bytes.subspan(2);
    if (body.size() % 2 != 0) return Err{SceneIoError::unsupported_format()};
    std::string out;
    out.reserve(body.size());
    auto unit = [&](std::size_t i) {
      return big ? static_cast<char16_t>((body[i] << 8) | body[i + 1])
                 : static_cast<char16_t>(body[i] | (body[i + 1] << 8));
    };
    for (std::size_t i = 0; i < body.size(); i += 2) {
      char32_t u = unit(i);
      if (u >= 0xD800 && u <= 0xDBFF) {
        if (i + 2 >= body.size()) return Err{SceneIoError::unsupported_format()};
        char32_t low = unit(i + 2);
        if (low < 0xDC00 || low > 0xDFFF) return Err{SceneIoError::unsupported_format()};
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        return Err{SceneIoError::unsupported_format()};
      }
      append_utf8(out, u);
    }
    return std::optional<std::string>(std::move(out));
  }
  if (is_utf8_text(bytes)) return std::optional<std::string>();
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) append_utf8(out, b);  // Latin-1: byte value = code point
  return std::optional<std::string>(std::move(out));
}

}  // namespace

Result<std::string, SceneIoError> decode_obj_text(std::span<const std::uint8_t> bytes) {
  auto decoded = decode_text_if_needed(bytes);
  if (!decoded.ok()) return Err{decoded.error()};
  if (decoded.value()) return std::move(*decoded.value());
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

namespace {

// Joins lines ending in a backslash with the next one; none when no line does.
std::optional<std::string> join_continuation_lines(std::string_view text) {
  if (text.find('\\') == std::string_view::npos) return std::nullopt;
  bool any = false;
  scene_text::for_each_line(text, [&](std::string_view line) {
    std::string_view t = scene_text::trim_end(line);
    any = any || (!t.empty() && t.back() == '\\');
  });
  if (!any) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  scene_text::for_each_line(text, [&](std::string_view line) {
    std::string_view t = scene_text::trim_end(line);
    if (!t.empty() && t.back() == '\\') {
      out.append(t.substr(0, t.size() - 1));
      out += ' ';
    } else {
      out.append(t);
      out += '\n';
    }
  });
  return out;
}

std::string join_tokens(std::span<const std::string_view> tokens) {
  std::string out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i) out += ' ';
    out.append(tokens[i]);
  }
  return out;
}

std::string backslashes_to_slashes(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

constexpr std::uint32_t kNoMaterial = 0xFFFFFFFFu;
constexpr std::size_t kMaxFaceCorners = 65535;

// An OBJ index part: optional '-' then digits. A lone '-' reads as 0; too many digits for
// 32 bits still counts as an index (one that is out of range of any real list).
struct IndexPart {
  bool valid = false;
  bool overflow = false;
  std::int32_t value = 0;
};

IndexPart parse_index(std::string_view part) {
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
std::optional<std::size_t> resolve_index(const IndexPart& p, std::size_t count) {
  if (p.overflow) return std::nullopt;
  std::int64_t i = p.value >= 1 ? std::int64_t{p.value} - 1 : static_cast<std::int64_t>(count) + p.value;
  if (i < 0 || i >= static_cast<std::int64_t>(count)) return std::nullopt;
  return static_cast<std::size_t>(i);
}

std::string shown_index(const IndexPart& p, std::string_view written) {
  return p.overflow ? std::string(written) : std::to_string(p.value);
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

float number_at(std::span<const std::string_view> t, std::size_t i, float fallback) {
  if (i >= t.size()) return fallback;
  return parse_number(t[i]).value_or(fallback);
}
Vec3 position_statement(std::span<const std::string_view> t) {
  return {number_at(t, 1, 0), number_at(t, 2, 0), number_at(t, 3, 0)};
}
// A "v" statement with a fourth token has a colour.
bool has_colour_statement(std::span<const std::string_view> t) { return t.size() > 4; }
Vec3 colour_statement(std::span<const std::string_view> t) {
  return {number_at(t, 4, 1), number_at(t, 5, 1), number_at(t, 6, 1)};
}
Vec2 uv_statement(std::span<const std::string_view> t) { return {number_at(t, 1, 0), number_at(t, 2, 0)}; }
Vec3 normal_statement(std::span<const std::string_view> t) {
  return {number_at(t, 1, 0), number_at(t, 2, 0), number_at(t, 3, 0)};
}

SceneIoError obj_error(std::size_t line, const std::string& what) {
  return SceneIoError::invalid_obj(fmt::format("line {}: {}", line, what));
}

std::optional<SceneIoError> ObjParser::face(std::size_t line_no, std::span<const std::string_view> tokens) {
  const ListsSoFar lists{positions.size(), uvs.data(), uvs.size(), normals.data(), normals.size()};
  return read_face(group, group_corners, lists,
                   geometry_only ? std::nullopt : std::optional<std::uint32_t>(current_material), line_no, tokens);
}

std::optional<SceneIoError> read_face(Group& g, std::size_t group_corners, const ListsSoFar& lists,
                                      std::optional<std::uint32_t> material, std::size_t line_no,
                                      std::span<const std::string_view> tokens) {
  g.has_faces = true;
  const std::size_t before = g.corners.size();
  std::size_t count = 0, with_uv = 0, with_normal = 0;
  for (std::string_view token : tokens) {
    if (count == kMaxFaceCorners) return obj_error(line_no, "face has too many vertices");
    std::string_view parts[3];
    std::size_t n_parts = 0, start = 0;
    for (;;) {
      std::size_t slash = token.find('/', start);
      std::string_view part = token.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      if (n_parts < 3) parts[n_parts] = part;
      ++n_parts;
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
    IndexPart p = parse_index(parts[0]);
    if (parts[0].empty() || !p.valid) {
      return obj_error(line_no, fmt::format("face vertex '{}' has no valid position index", token));
    }
    auto pos = resolve_index(p, lists.positions);
    if (!pos) return obj_error(line_no, fmt::format("position index {} is out of range", shown_index(p, parts[0])));
    g.corners.push_back(*pos);
    if (n_parts > 1 && !parts[1].empty()) {
      IndexPart t = parse_index(parts[1]);
      if (!t.valid) return obj_error(line_no, fmt::format("texture-coordinate index '{}' is invalid", parts[1]));
      auto uv = resolve_index(t, lists.uv_count);
      if (!uv) {
        return obj_error(line_no,
                         fmt::format("texture-coordinate index {} is out of range", shown_index(t, parts[1])));
      }
      if (with_uv == 0 && g.uvs.size() < before) g.uvs.resize(before, Vec2{0, 0});
      if (g.uvs.empty()) reserve_fresh(g.uvs, group_corners);
      g.uvs.push_back(lists.uvs[*uv]);
      ++with_uv;
    }
    if (n_parts > 2 && !parts[2].empty()) {
      IndexPart q = parse_index(parts[2]);
      if (!q.valid) return obj_error(line_no, fmt::format("normal index '{}' is invalid", parts[2]));
      auto nr = resolve_index(q, lists.normal_count);
      if (!nr) return obj_error(line_no, fmt::format("normal index {} is out of range", shown_index(q, parts[2])));
      if (g.normals.empty()) reserve_fresh(g.normals, group_corners);
      g.normals.push_back(lists.normals[*nr]);
      ++with_normal;
    }
    ++count;
  }
  if (count < 3) {
    return obj_error(line_no, fmt::format("face has only {} vertices; at least 3 are required", count));
  }
  if (with_uv != 0 && with_uv != count) return obj_error(line_no, "face has incomplete texture-coordinate attributes");
  if (!g.uvs.empty()) g.uvs.resize(before + count, Vec2{0, 0});
  if (with_normal != 0 && with_normal != count) return obj_error(line_no, "face has incomplete normal attributes");
  if (with_normal == count) {
    if (!g.normal_ranges.empty() && g.normal_ranges.back().second == before) {
      g.normal_ranges.back().second = before + count;
    } else {
      g.normal_ranges.emplace_back(before, before + count);
    }
  }
  g.face_sizes.push_back(static_cast<std::uint16_t>(count));
  if (material) g.face_materials.push_back(*material);
  return std::nullopt;
}

std::optional<SceneIoError> ObjParser::finish_group(std::size_t positions_now, bool colours_now) {
  Group& g = group;
  if (!g.has_faces || g.corners.empty()) {
    g.clear_arrays();
    return std::nullopt;
  }
  // What the mesh will hold, counted before it is made.
  const std::uint64_t per_corner = sizeof(std::uint64_t) * 2 + (g.normals.empty() ? 0 : sizeof(Vec3));
  const std::uint64_t vertices = std::min<std::uint64_t>(g.corners.size(), positions_now);
  const std::uint64_t remap_growth = remap_stamp.size() < positions_now ? positions_now - remap_stamp.size() : 0;
  if (budget && (!budget->charge(g.corners.size(), per_corner, fmt::format("mesh '{}'", g.name)) ||
                 !budget->charge(vertices, sizeof(std::uint64_t) + sizeof(Vec3) + sizeof(Vec4),
                                 fmt::format("mesh '{}'", g.name)) ||
                 !budget->charge(remap_growth, 2 * sizeof(std::uint64_t), "the vertex table"))) {
    return budget->error();
  }
  IrMesh mesh;
  mesh.name = g.name;
  // Local vertices in order of first use. The file-wide index maps to its local number
  // through a table stamped with the group's number, so no group clears it.
  ++group_stamp;
  if (remap_stamp.size() < positions_now) {
    remap_stamp.resize(positions_now, 0);
    remap_local.resize(positions_now, 0);
  }
  std::vector<std::uint64_t> used;
  // The corners' file-wide indices become the local ones in place.
  mesh.indices = std::move(g.corners);
  for (std::uint64_t& index : mesh.indices) {
    const std::uint64_t file_index = index;
    if (remap_stamp[file_index] != group_stamp) {
      remap_stamp[file_index] = group_stamp;
      remap_local[file_index] = used.size();
      used.push_back(file_index);
    }
    index = remap_local[file_index];
  }
  reserve_fresh(mesh.positions, used.size());
  for (std::uint64_t i : used) mesh.positions.push_back(positions[i]);
  if (colours_now) {
    std::vector<Vec4> c;
    c.reserve(used.size());
    for (std::uint64_t i : used) {
      c.push_back(has_colour[i] ? Vec4{colours[i].x, colours[i].y, colours[i].z, 1} : Vec4{1, 1, 1, 1});
    }
    mesh.colors = std::move(c);
  }
  if (!g.uvs.empty()) mesh.uvs = std::move(g.uvs);
  mesh.face_sizes = std::move(g.face_sizes);
  const std::size_t corners = mesh.indices.size();
  if (g.normals.size() == corners) {
    mesh.normals = std::move(g.normals);
  } else if (!g.normals.empty()) {
    generate_missing_normals(mesh);
    if (!mesh.normals || mesh.normals->size() != corners) {
      return SceneIoError::invalid_obj(fmt::format("mesh '{}' could not generate missing normals", g.name));
    }
    // Corners that gave a normal in the file keep it.
    std::size_t next = 0;
    for (auto [begin, end] : g.normal_ranges) {
      for (std::size_t c = begin; c < end && next < g.normals.size(); ++c) (*mesh.normals)[c] = g.normals[next++];
    }
  }
  meshes.push_back(std::move(mesh));
  mesh_face_materials.push_back(std::move(g.face_materials));
  g.clear_arrays();
  return std::nullopt;
}

void ObjParser::statement(std::span<const std::string_view> t) {
  std::string_view key = t[0];
  if (key == "v") {
    positions.push_back(position_statement(t));
    const bool coloured = has_colour_statement(t);
    // Colour lists start with the first coloured vertex; earlier ones have none.
    if (coloured && !colours_seen) {
      colours_seen = true;
      colours.resize(positions.size() - 1);
      has_colour.resize(positions.size() - 1, false);
    }
    if (coloured) {
      colours.push_back(colour_statement(t));
      has_colour.push_back(true);
    } else if (colours_seen) {
      colours.push_back({});
      has_colour.push_back(false);
    }
  } else if (key == "vt") {
    uvs.push_back(uv_statement(t));
  } else if (key == "vn") {
    normals.push_back(normal_statement(t));
  } else if (key == "usemtl") {
    if (geometry_only) return;
    if (t.size() < 2) {
      current_material = kNoMaterial;
      return;
    }
    std::string name = join_tokens(t.subspan(1));
    auto [it, inserted] = material_ids.try_emplace(name, static_cast<std::uint32_t>(material_names.size()));
    if (inserted) material_names.push_back(name);
    current_material = it->second;
  } else if (key == "mtllib") {
    if (geometry_only) return;
    std::string ref = join_tokens(t.subspan(1));
    if (!ref.empty()) library = std::move(ref);
  }
}

// Reads the lines in order into `parser`, completing each group as its end is read.
std::optional<SceneIoError> read_lines_in_order(std::string_view text, ObjParser& parser) {
  parser.reserve_for(text);
  std::vector<std::string_view> tokens;
  std::size_t line_no = 0;
  std::optional<SceneIoError> error;
  scene_text::for_each_line(text, [&](std::string_view raw) {
    ++line_no;
    if (error) return;
    std::string_view line = trim(raw);
    if (line.empty() || line[0] == '#') return;
    tokenize(line, tokens);
    std::string_view key = tokens[0];
    if (key == "f") {
      error = parser.face(line_no, std::span(tokens).subspan(1));
    } else if (key == "g" || key == "o") {
      error = parser.finish_group();
      parser.group.name = tokens.size() > 1 ? std::string(tokens[1]) : std::string("unnamed");
      parser.start_group();
    } else {
      parser.statement(tokens);
    }
  });
  if (error) return error;
  return parser.finish_group();
}

// ---------------------------------------------------------------------------------------------
// A large text in runs of whole lines, read on the task pool. The runs are counted first: the
// statements of each list, and the faces, corners and normals of each piece (the faces of a run
// up to its next group statement). Every list and group array is then sized once, and the runs
// read their statements into their places at the same time. A face that does not read as counted
// sends the whole text to the reading in order, which gives the first error as ever.

// A material of a run's faces before its first "usemtl": the one in effect where the run starts.
constexpr std::uint32_t kRunStartMaterial = 0xFFFFFFFEu;

struct RunPiece {
  // Counted ahead.
  bool starts_group = false;
  std::string name;          // of the group it starts
  std::size_t v_before = 0;  // positions of the run before its group statement
  std::size_t faces = 0, corners = 0, normals = 0;
  bool uvs = false;
  // Where its faces go in its group's arrays.
  std::size_t group = 0, first_face = 0, first_corner = 0, first_normal = 0;
  std::vector<std::pair<std::size_t, std::size_t>> normal_ranges;  // corners of the group
};

struct ObjRun {
  std::string_view text;
  std::size_t v = 0, vt = 0, vn = 0;
  std::vector<RunPiece> pieces;
  std::size_t first_v = 0, first_vt = 0, first_vn = 0;
  std::vector<std::pair<std::size_t, Vec3>> colours;  // file-wide position index and colour
  std::vector<std::string> material_names;            // run-local ids, in order of first use
  std::optional<std::uint32_t> last_material;         // run-local id after its last "usemtl"
  std::optional<std::string> library;
  bool failed = false;
};

struct RunGroup {
  Group arrays;
  bool uvs = false;
  std::size_t faces = 0, corners = 0, normals = 0;
  std::size_t positions_now = 0;  // positions read before its end
};

// A face's corners, and whether they give texture coordinates and normals, as read_face splits them.
void count_face(RunPiece& piece, std::string_view rest) {
  constexpr std::size_t kNone = std::string_view::npos;
  ++piece.faces;
  std::size_t pos = 0;
  for (;;) {
    const std::string_view token = scene_text::next_token(rest, pos);
    if (token.empty()) break;
    ++piece.corners;
    const std::size_t a = token.find('/');
    if (a == kNone) continue;
    const std::size_t b = token.find('/', a + 1);
    if ((b == kNone ? token.size() : b) > a + 1) piece.uvs = true;
    if (b == kNone) continue;
    const std::size_t c = token.find('/', b + 1);
    if ((c == kNone ? token.size() : c) > b + 1) ++piece.normals;
  }
}

void count_run(ObjRun& run) {
  run.pieces.emplace_back();
  scene_text::for_each_line(run.text, [&](std::string_view line) {
    std::size_t pos = 0;
    const std::string_view key = scene_text::next_token(line, pos);
    if (key == "v") {
      ++run.v;
    } else if (key == "vt") {
      ++run.vt;
    } else if (key == "vn") {
      ++run.vn;
    } else if (key == "f") {
      count_face(run.pieces.back(), line.substr(pos));
    } else if (key == "g" || key == "o") {
      RunPiece& piece = run.pieces.emplace_back();
      piece.starts_group = true;
      piece.v_before = run.v;
      const std::string_view name = scene_text::next_token(line, pos);
      piece.name = name.empty() ? std::string("unnamed") : std::string(name);
    }
  });
}

void read_run_vertices(ObjRun& run, ObjParser& parser) {
  std::size_t v = run.first_v, vt = run.first_vt, vn = run.first_vn;
  std::vector<std::string_view> t;
  scene_text::for_each_line(run.text, [&](std::string_view line) {
    const std::string_view key = scene_text::first_token(line);
    if (key.empty() || key[0] != 'v') return;
    if (key == "v") {
      tokenize(trim(line), t);
      parser.positions[v] = position_statement(t);
      if (has_colour_statement(t)) run.colours.emplace_back(v, colour_statement(t));
      ++v;
    } else if (key == "vt") {
      tokenize(trim(line), t);
      parser.uvs[vt++] = uv_statement(t);
    } else if (key == "vn") {
      tokenize(trim(line), t);
      parser.normals[vn++] = normal_statement(t);
    }
  });
}

// The next free places of a piece in its group's arrays.
struct PieceCursor {
  std::size_t face = 0, corner = 0, normal = 0;
};

// One face into its place in `g`, as read_face reads it; its material is recorded when `g` has
// room for materials. False for a face that read_face refuses
// or that does not fit the room counted for it.
bool place_face(Group& g, RunPiece& piece, PieceCursor& at, const ListsSoFar& lists,
                std::uint32_t material, std::span<const std::string_view> tokens) {
  const std::size_t count = tokens.size();
  if (count < 3 || count > kMaxFaceCorners || at.face >= piece.first_face + piece.faces ||
      at.corner + count > piece.first_corner + piece.corners) {
    return false;
  }
  const std::size_t normal_end = piece.first_normal + piece.normals;
  std::size_t with_uv = 0, with_normal = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view token = tokens[k];
    std::string_view parts[3];
    std::size_t n_parts = 0, start = 0;
    for (;;) {
      const std::size_t slash = token.find('/', start);
      const bool last = slash == std::string_view::npos;
      if (n_parts < 3) parts[n_parts] = token.substr(start, last ? std::string_view::npos : slash - start);
      ++n_parts;
      if (last) break;
      start = slash + 1;
    }
    const IndexPart p = parse_index(parts[0]);
    if (parts[0].empty() || !p.valid) return false;
    const auto pos = resolve_index(p, lists.positions);
    if (!pos) return false;
    g.corners[at.corner + k] = *pos;
    if (n_parts > 1 && !parts[1].empty()) {
      const IndexPart t = parse_index(parts[1]);
      const auto uv = t.valid ? resolve_index(t, lists.uv_count) : std::nullopt;
      if (!uv || g.uvs.empty()) return false;
      g.uvs[at.corner + k] = lists.uvs[*uv];
      ++with_uv;
    }
    if (n_parts > 2 && !parts[2].empty()) {
      const IndexPart q = parse_index(parts[2]);
      const auto nr = q.valid ? resolve_index(q, lists.normal_count) : std::nullopt;
      if (!nr || at.normal + with_normal >= normal_end) return false;
      g.normals[at.normal + with_normal] = lists.normals[*nr];
      ++with_normal;
    }
  }
  if (with_uv != 0 && with_uv != count) return false;
  if (with_normal != 0 && with_normal != count) return false;
  if (with_normal == count) {
    auto& ranges = piece.normal_ranges;
    if (!ranges.empty() && ranges.back().second == at.corner) {
      ranges.back().second = at.corner + count;
    } else {
      ranges.emplace_back(at.corner, at.corner + count);
    }
  }
  g.face_sizes[at.face] = static_cast<std::uint16_t>(count);
  if (!g.face_materials.empty()) g.face_materials[at.face] = material;
  ++at.face;
  at.corner += count;
  at.normal += with_normal;
  return true;
}

void read_run_faces(ObjRun& run, const ObjParser& parser, std::vector<RunGroup>& groups) {
  std::size_t v = run.first_v, vt = run.first_vt, vn = run.first_vn;
  std::uint32_t material = kRunStartMaterial;
  std::unordered_map<std::string, std::uint32_t> material_ids;
  std::size_t piece = 0;
  PieceCursor at;
  auto enter = [&](std::size_t i) {
    piece = i;
    const RunPiece& p = run.pieces[i];
    at = {p.first_face, p.first_corner, p.first_normal};
  };
  // Whether the piece holds all that was counted for it.
  auto filled = [&] {
    const RunPiece& p = run.pieces[piece];
    return at.face == p.first_face + p.faces && at.corner == p.first_corner + p.corners &&
           at.normal == p.first_normal + p.normals;
  };
  enter(0);
  std::vector<std::string_view> t;
  scene_text::for_each_line(run.text, [&](std::string_view line) {
    if (run.failed) return;
    const std::string_view key = scene_text::first_token(line);
    if (key == "v") {
      ++v;
    } else if (key == "vt") {
      ++vt;
    } else if (key == "vn") {
      ++vn;
    } else if (key == "f") {
      tokenize(trim(line), t);
      RunPiece& p = run.pieces[piece];
      const ListsSoFar lists{v, parser.uvs.data(), vt, parser.normals.data(), vn};
      run.failed = !place_face(groups[p.group].arrays, p, at, lists, material, std::span(t).subspan(1));
    } else if (key == "g" || key == "o") {
      run.failed = !filled() || piece + 1 >= run.pieces.size();
      if (!run.failed) enter(piece + 1);
    } else if (key == "usemtl" && !parser.geometry_only) {
      tokenize(trim(line), t);
      if (t.size() < 2) {
        material = kNoMaterial;
      } else {
        std::string name = join_tokens(std::span(t).subspan(1));
        auto [it, inserted] = material_ids.try_emplace(name, static_cast<std::uint32_t>(run.material_names.size()));
        if (inserted) run.material_names.push_back(std::move(name));
        material = it->second;
      }
      run.last_material = material;
    } else if (key == "mtllib" && !parser.geometry_only) {
      tokenize(trim(line), t);
      std::string ref = join_tokens(std::span(t).subspan(1));
      if (!ref.empty()) run.library = std::move(ref);
    }
  });
  if (!run.failed) run.failed = !filled() || piece + 1 != run.pieces.size();
}

// Reads `text` in runs into `parser`, completing its groups in order: the first error, if any.
// None when a face fails: then `parser` is spent and the text is to be read in order.
std::optional<std::optional<SceneIoError>> read_runs(std::string_view text, ObjParser& parser,
                                                     std::size_t run_bytes) {
  std::vector<ObjRun> runs;
  for (std::string_view piece : scene_text::split_at_line_ends(text, run_bytes)) runs.emplace_back().text = piece;
  tbb::parallel_for(std::size_t{0}, runs.size(), [&](std::size_t i) { count_run(runs[i]); });

  // Places: of each run in the lists, of each piece in its group.
  std::size_t v = 0, vt = 0, vn = 0;
  std::vector<RunGroup> groups(1);
  groups[0].arrays.name = parser.group.name;
  for (ObjRun& run : runs) {
    run.first_v = v, run.first_vt = vt, run.first_vn = vn;
    for (RunPiece& piece : run.pieces) {
      if (piece.starts_group) {
        groups.back().positions_now = v + piece.v_before;
        groups.emplace_back().arrays.name = std::move(piece.name);
      }
      RunGroup& g = groups.back();
      piece.group = groups.size() - 1;
      piece.first_face = g.faces, piece.first_corner = g.corners, piece.first_normal = g.normals;
      g.faces += piece.faces, g.corners += piece.corners, g.normals += piece.normals;
      g.uvs = g.uvs || piece.uvs;
    }
    v += run.v, vt += run.vt, vn += run.vn;
  }
  groups.back().positions_now = v;
  reserve_fresh(parser.positions, v);
  reserve_fresh(parser.uvs, vt);
  reserve_fresh(parser.normals, vn);
  parser.positions.resize(v);
  parser.uvs.resize(vt);
  parser.normals.resize(vn);
  for (RunGroup& g : groups) {
    Group& a = g.arrays;
    a.has_faces = g.faces > 0;
    reserve_fresh(a.corners, g.corners);
    reserve_fresh(a.face_sizes, g.faces);
    reserve_fresh(a.normals, g.normals);
    a.corners.resize(g.corners);
    a.face_sizes.resize(g.faces);
    a.normals.resize(g.normals);
    if (!parser.geometry_only) {
      reserve_fresh(a.face_materials, g.faces);
      a.face_materials.resize(g.faces);
    }
    if (g.uvs) {
      reserve_fresh(a.uvs, g.corners);
      a.uvs.resize(g.corners);  // zeros for faces without them
    }
  }
  tbb::parallel_for(std::size_t{0}, runs.size(), [&](std::size_t i) { read_run_vertices(runs[i], parser); });
  tbb::parallel_for(std::size_t{0}, runs.size(), [&](std::size_t i) { read_run_faces(runs[i], parser, groups); });
  for (const ObjRun& run : runs) {
    if (run.failed) return std::nullopt;
  }

  // Colours: every vertex from the first coloured one on has an entry.
  std::optional<std::size_t> first_coloured;
  for (const ObjRun& run : runs) {
    if (run.colours.empty()) continue;
    if (!first_coloured) {
      first_coloured = run.colours.front().first;
      parser.colours.resize(v);
      parser.has_colour.resize(v, false);
    }
    for (const auto& [i, c] : run.colours) {
      parser.colours[i] = c;
      parser.has_colour[i] = true;
    }
  }
  parser.colours_seen = first_coloured.has_value();

  // Run-local material ids to file-wide ones, and the material each run starts with.
  std::vector<std::vector<std::uint32_t>> material_of(runs.size());
  std::vector<std::uint32_t> start_material(runs.size(), kNoMaterial);
  std::uint32_t material = kNoMaterial;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    start_material[r] = material;
    for (const std::string& name : runs[r].material_names) {
      auto [it, inserted] =
          parser.material_ids.try_emplace(name, static_cast<std::uint32_t>(parser.material_names.size()));
      if (inserted) parser.material_names.push_back(name);
      material_of[r].push_back(it->second);
    }
    if (runs[r].last_material) {
      const std::uint32_t m = *runs[r].last_material;
      material = m == kNoMaterial ? kNoMaterial : material_of[r][m];
    }
    if (runs[r].library) parser.library = runs[r].library;
  }
  if (!parser.geometry_only) {
    tbb::parallel_for(std::size_t{0}, runs.size(), [&](std::size_t r) {
      for (const RunPiece& piece : runs[r].pieces) {
        std::uint32_t* m = groups[piece.group].arrays.face_materials.data() + piece.first_face;
        for (std::size_t f = 0; f < piece.faces; ++f) {
          if (m[f] == kRunStartMaterial) {
            m[f] = start_material[r];
          } else if (m[f] != kNoMaterial) {
            m[f] = material_of[r][m[f]];
          }
        }
      }
    });
  }
  for (const ObjRun& run : runs) {
    for (const RunPiece& piece : run.pieces) {
      auto& ranges = groups[piece.group].arrays.normal_ranges;
      for (auto [begin, end] : piece.normal_ranges) {
        if (!ranges.empty() && ranges.back().second == begin) {
          ranges.back().second = end;
        } else {
          ranges.emplace_back(begin, end);
        }
      }
    }
  }
  runs.clear();

  for (RunGroup& g : groups) {
    parser.group = std::move(g.arrays);
    const std::size_t positions_now = g.positions_now;
    if (auto e = parser.finish_group(positions_now, first_coloured && *first_coloured < positions_now)) {
      return std::optional<SceneIoError>(std::move(*e));
    }
  }
  return std::optional<SceneIoError>();
}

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
Result<FileText, SceneIoError> read_text(const PersistentFile& file) {
  auto bytes = read_scene_file(file);
  if (!bytes) return Err{std::move(bytes.error())};
  FileText text{std::move(bytes.value()), std::nullopt};
  auto decoded = decode_text_if_needed(text.bytes);
  if (!decoded.ok()) return Err{decoded.error()};
  text.decoded = std::move(decoded.value());
  if (text.decoded) text.bytes = FileBytes{};
  return text;
}

}  // namespace

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The file name of a texture statement: the tokens after its options, joined by spaces.
// The standard options ("-bm 1.0", "-o 0 0 0", "-clamp on", ...) are read past; an option
// this reader does not know is taken as part of the name.
std::string texture_reference(std::span<const std::string_view> t) {
  struct Option {
    std::string_view name;
    std::size_t min_args, max_args;  // extra arguments are taken only while they are numbers
  };
  static constexpr Option kOptions[] = {{"-blendu", 1, 1}, {"-blendv", 1, 1}, {"-boost", 1, 1}, {"-mm", 2, 2},
                                        {"-o", 1, 3},      {"-s", 1, 3},      {"-t", 1, 3},     {"-texres", 1, 1},
                                        {"-clamp", 1, 1},  {"-bm", 1, 1},     {"-imfchan", 1, 1}, {"-type", 1, 1},
                                        {"-cc", 1, 1}};
  std::size_t i = 0;
  while (i < t.size()) {
    const Option* option = nullptr;
    for (const Option& o : kOptions) {
      if (equals_ignoring_case(t[i], o.name)) option = &o;
    }
    if (!option) break;
    std::size_t args = 0;
    while (args < option->max_args && i + 1 + args < t.size() &&
           (args < option->min_args || parse_number(t[i + 1 + args]))) {
      ++args;
    }
    i += 1 + args;
  }
  return join_tokens(t.subspan(i));
}

}  // namespace

std::vector<MtlMaterial> parse_mtl_materials(std::string_view text) {
  std::vector<MtlMaterial> out;
  std::optional<MtlMaterial> current;
  std::vector<std::string_view> t;
  scene_text::for_each_line(text, [&](std::string_view raw) {
    std::string_view line = trim(raw);
    if (line.empty() || line[0] == '#') return;
    tokenize(line, t);
    // Exporters differ in letter case ("map_Bump", "map_kd"): keywords are matched without it.
    auto is = [&](std::string_view keyword) { return equals_ignoring_case(t[0], keyword); };
    // A number that is missing, not a number or not finite takes the default.
    auto number_or = [&](std::size_t i, float fallback) {
      const auto v = i < t.size() ? parse_number(t[i]) : std::nullopt;
      return v && std::isfinite(*v) ? *v : fallback;
    };
    if (is("newmtl")) {
      if (current) out.push_back(std::move(*current));
      current = MtlMaterial{};
      current->name = join_tokens(std::span(t).subspan(1));
      return;
    }
    if (!current) return;
    if (is("Kd")) {
      current->base_color = {number_or(1, 0.8f), number_or(2, 0.8f), number_or(3, 0.8f), 1};
    } else if (is("Ks")) {
      current->metallic = (number_or(1, 0) + number_or(2, 0) + number_or(3, 0)) / 3;
    } else if (is("Ns")) {
      // A value that is not finite says nothing: the material keeps its roughness.
      if (t.size() > 1 && parse_number(t[1]) && !std::isfinite(*parse_number(t[1]))) return;
      float n = number_or(1, 0);
      current->roughness = 1 - std::min(std::max(n / 1000, 0.0f), 1.0f);
    } else if (is("map_Kd") || is("bump") || is("map_bump")) {
      std::string ref = texture_reference(std::span(t).subspan(1));
      if (ref.empty()) return;
      (is("map_Kd") ? current->diffuse_map : current->bump_map) = std::move(ref);
    }
  });
  if (current) out.push_back(std::move(*current));
  return out;
}

std::optional<PersistentFile> resolve_obj_reference(const PersistentFile& base, std::string_view reference) {
  if (!base.is_file_system()) return std::nullopt;
  const std::filesystem::path& p = base.path();
  if (!p.has_relative_path()) return std::nullopt;  // empty or only a root
  return PersistentFile::file_system(p.parent_path() / std::filesystem::path(std::string(reference)));
}

SceneImportResult import_obj_scene(const PersistentFile& file, bool geometry_only) {
  return import_obj_scene_in_runs(file, geometry_only, kObjRunBytes);
}

SceneImportResult import_obj_scene_in_runs(const PersistentFile& file, bool geometry_only, std::size_t run_bytes) {
  auto file_text = read_text(file);
  if (!file_text.ok()) return Err{file_text.error()};
  const std::optional<std::string> joined = join_continuation_lines(file_text->view());
  const std::string_view text = joined ? std::string_view(*joined) : file_text->view();

  ImportBudget budget(file_text->view().size());
  ObjParser parser;
  parser.geometry_only = geometry_only;
  parser.budget = &budget;
  std::optional<std::optional<SceneIoError>> read;
  if (text.size() > std::max<std::size_t>(run_bytes, 1)) read = read_runs(text, parser, std::max<std::size_t>(run_bytes, 1));
  if (!read) {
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
        return Err{mtl.error()};
      } else {
        library = parse_mtl_materials(mtl->view());
      }
    }
  }

  // Textures, each reference text loaded once.
  std::unordered_map<std::string, std::uint64_t> texture_at;
  auto load_texture = [&](const std::string& ref) -> std::optional<SceneIoError> {
    if (texture_at.count(ref)) return std::nullopt;
    auto resolved = resolve_obj_reference(*library_file, backslashes_to_slashes(ref));
    if (!resolved) {
      return SceneIoError::external_dependency(fmt::format("OBJ texture reference could not be resolved: {}", ref));
    }
    if (!resolved->exists()) {
      return SceneIoError::external_dependency(fmt::format("OBJ texture is not accessible: {}", ref));
    }
    const FileBytes bytes = resolved->read();
    budget.add_input(bytes.size());
    Result<LoadedImage, ImageLoadError> image = Err{ImageLoadError::FormatCorrupt};
    std::uint64_t refused = 0;
    {
      const image::DecodeAllowance allowance(budget.image_bytes_left());
      image = decode_texture_image(bytes, resolved->file_name());
      refused = allowance.refused_bytes();
    }
    if (!image.ok() && refused != 0) {
      return SceneIoError::scene_too_large(fmt::format("texture '{}': {}", ref, budget.image_refusal(refused)));
    }
    if (image.ok()) budget.charge_image(image->stored_bytes());  // admitted within what was left
    if (!image.ok()) {
      return SceneIoError::external_dependency(fmt::format("OBJ texture could not be accessed/decoded: {} ({})", ref,
                                                           image_load_error_name(image.error())));
    }
    texture_at.emplace(ref, scene.textures.size());
    scene.textures.push_back(std::move(image.value()));
    return std::nullopt;
  };
  for (const MtlMaterial& m : library) {
    for (const auto* map : {&m.diffuse_map, &m.bump_map}) {
      if (*map) {
        if (auto e = load_texture(**map)) return Err{std::move(*e)};
      }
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
    material_at[m.name] = scene.materials.size();
    scene.materials.push_back(ir);
  }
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
  if (!material_at.empty()) {
    for (std::size_t i = 0; i < scene.meshes.size(); ++i) {
      const auto& faces = parser.mesh_face_materials[i];
      std::vector<std::uint8_t> indices(scene.meshes[i].face_sizes.size(), 0);
      for (std::size_t f = 0; f < faces.size() && f < indices.size(); ++f) {
        if (faces[f] != kNoMaterial) {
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
