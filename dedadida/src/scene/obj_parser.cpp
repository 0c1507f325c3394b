/*
 * Builds meshes from the lines of an OBJ text, one group at a time. Vertex lines extend file-wide
 * lists, and face lines append corners to the current group by looking their indices up in those
 * lists. A "g" or "o" line, or the end of the text, makes finish_group turn the group into a mesh
 * with its own vertex numbering. Indices resolve against what has been read so far, so lines must
 * be taken in file order. Errors travel back as optional values, and the first one stops further
 * parsing.
 */
#include <fmt/format.h>

#include <string>

#include "scene-ir/normals.h"
#include "obj_reader.h"

namespace orvel::wavefront {

std::string join_tokens(std::span<const std::string_view> tokens) {
  std::string out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i) out += ' ';
    out.append(tokens[i]);
  }
  return out;
}

namespace {

// An overflowed index keeps the value 0, so the message quotes the token's own digits instead.
std::string shown_index(const IndexPart& p, std::string_view written) {
  return p.overflow ? std::string(written) : std::to_string(p.value);
}

SceneIoError obj_error(std::size_t line, const std::string& what) {
  return SceneIoError::invalid_obj(fmt::format("line {}: {}", line, what));
}

}  // namespace

std::optional<SceneIoError> ObjParser::face(std::size_t line_no, std::span<const std::string_view> tokens) {
  const ListsSoFar lists{positions.size(), uvs.data(), uvs.size(), normals.data(), normals.size()};
  return read_face(group, group_corners, lists,
                   geometry_only ? std::nullopt : std::optional<std::uint32_t>(current_material), line_no, tokens);
}

std::optional<SceneIoError> read_face(Group& g, std::size_t group_corners, const ListsSoFar& lists,
                                      std::optional<std::uint32_t> material, std::size_t line_no,
                                      std::span<const std::string_view> tokens) {
  g.has_faces = true;
  // The corner count before this face: texture-coordinate padding and the face's normal range both
  // start from it.
  const std::size_t before = g.corners.size();
  std::size_t count = 0, with_uv = 0, with_normal = 0;
  for (std::string_view token : tokens) {
    // Tested before the token is read, so 65535 corners pass and one more fails; this keeps the
    // count within the 16 bits of face_sizes.
    if (count == kMaxFaceCorners) return obj_error(line_no, "face has too many vertices");
    std::string_view parts[3];
    std::size_t n_parts = 0, start = 0;
    // Splits at each slash: "7//3" gives "7", "" and "3". Parts past the third are counted but not
    // kept.
    for (;;) {
      std::size_t slash = token.find('/', start);
      std::string_view part = token.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      if (n_parts < 3) parts[n_parts] = part;
      ++n_parts;
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
    IndexPart p = parse_index(parts[0]);
    // parse_index accepts an empty part as a valid 0, so emptiness needs its own test.
    if (parts[0].empty() || !p.valid) {
      return obj_error(line_no, fmt::format("face vertex '{}' has no valid position index", token));
    }
    // With 10 positions read, index 1 gives 0 and -1 gives 9, while 0 and 11 are out of range.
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
      // Texture coordinates run parallel to corners. If earlier faces had none, say 4 corners'
      // worth, 4 zero entries go in first so this face's values land at its own corners.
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
  // This must come before the resize below, which would otherwise fill a partly textured face with
  // zeros and hide the error.
  if (with_uv != 0 && with_uv != count) return obj_error(line_no, "face has incomplete texture-coordinate attributes");
  // Once the group has texture coordinates, a face without them gets zeros to keep the lists
  // aligned.
  if (!g.uvs.empty()) g.uvs.resize(before + count, Vec2{0, 0});
  if (with_normal != 0 && with_normal != count) return obj_error(line_no, "face has incomplete normal attributes");
  // Normals are stored without gaps, so the ranges record which corners they belong to. Faces of 4
  // and 3 corners with normals share the range 0 to 7; if a 3-corner face without normals follows,
  // the next range starts at 10.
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

// Takes the position count and colour state as arguments because read_runs has loaded the whole
// file's lists by the time it finishes a group. The group's arrays are moved into the mesh, then
// cleared for reuse.
std::optional<SceneIoError> ObjParser::finish_group(std::size_t positions_now, bool colours_now) {
  Group& g = group;
  // A group without faces makes no mesh and is no error, as when a file opens with "g" and the
  // default group stays empty.
  if (!g.has_faces || g.corners.empty()) {
    g.clear_arrays();
    return std::nullopt;
  }
  // What the mesh will hold, counted before it is made.
  const std::uint64_t per_corner = sizeof(std::uint64_t) * 2 + (g.normals.empty() ? 0 : sizeof(Vec3));
  // An upper bound on distinct vertices: 36 corners over 8 positions can use at most 8.
  const std::uint64_t vertices = std::min<std::uint64_t>(g.corners.size(), positions_now);
  // The table outlives the group, so only its growth is charged.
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
  // New slots get stamp 0, which never equals the current stamp because that was raised to at
  // least 1 just above.
  if (remap_stamp.size() < positions_now) {
    remap_stamp.resize(positions_now, 0);
    remap_local.resize(positions_now, 0);
  }
  std::vector<std::uint64_t> used;
  // The corners' file-wide indices become the local ones in place.
  mesh.indices = std::move(g.corners);
  // Corners 5, 9, 5 become 0, 1, 0, and `used` holds 5, 9, from which the positions and colours
  // are then copied in the same order.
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
      // Vertices without a colour of their own become opaque white, so the colour list matches the
      // position list in length.
      c.push_back(has_colour[i] ? Vec4{colours[i].x, colours[i].y, colours[i].z, 1} : Vec4{1, 1, 1, 1});
    }
    mesh.colors = std::move(c);
  }
  if (!g.uvs.empty()) mesh.uvs = std::move(g.uvs);
  mesh.face_sizes = std::move(g.face_sizes);
  // Counted from the mesh, since the group's corners have been moved away.
  const std::size_t corners = mesh.indices.size();
  // As many normals as corners means no gaps, so the compact list is already the per-corner list.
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
      // `next` walks the compact list while `c` walks the corners: with ranges 0 to 4 and 7 to 10,
      // stored normals 4 to 6 go to corners 7 to 9.
      for (std::size_t c = begin; c < end && next < g.normals.size(); ++c) (*mesh.normals)[c] = g.normals[next++];
    }
  }
  // Both lists grow together, so a mesh and its face materials share an index; the materials are
  // empty when only geometry is read.
  meshes.push_back(std::move(mesh));
  mesh_face_materials.push_back(std::move(g.face_materials));
  g.clear_arrays();
  return std::nullopt;
}

// Keywords are matched in exact letter case, and a line with any other keyword is ignored.
void ObjParser::statement(std::span<const std::string_view> t) {
  std::string_view key = t[0];
  if (key == "v") {
    positions.push_back(position_statement(t));
    const bool coloured = has_colour_statement(t);
    // Colour lists start with the first coloured vertex; earlier ones have none.
    if (coloured && !colours_seen) {
      colours_seen = true;
      // The current position is already in the list, hence the minus one: if the third vertex is
      // the first coloured one, 2 fillers precede its entry.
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
    // An id is the name's place in material_names, so the map and the list must grow together; a
    // repeated name gets its first id back.
    auto [it, inserted] = material_ids.try_emplace(name, static_cast<std::uint32_t>(material_names.size()));
    if (inserted) material_names.push_back(name);
    current_material = it->second;
  } else if (key == "mtllib") {
    if (geometry_only) return;
    std::string ref = join_tokens(t.subspan(1));
    // The last non-empty reference wins.
    if (!ref.empty()) library = std::move(ref);
  }
}

// Reads the lines in order into `parser`, completing each group as its end is read.
std::optional<SceneIoError> read_lines_in_order(std::string_view text, ObjParser& parser) {
  // Also starts the first group, which has no "g" or "o" line to do so.
  parser.reserve_for(text);
  std::vector<std::string_view> tokens;
  std::size_t line_no = 0;
  std::optional<SceneIoError> error;
  scene_text::for_each_line(text, [&](std::string_view raw) {
    ++line_no;
    // The walk over the lines goes on after an error, so the remaining ones are skipped here to
    // keep the first error.
    if (error) return;
    std::string_view line = trim(raw);
    if (line.empty() || line[0] == '#') return;
    tokenize(line, tokens);
    std::string_view key = tokens[0];
    if (key == "f") {
      error = parser.face(line_no, std::span(tokens).subspan(1));
    } else if (key == "g" || key == "o") {
      // The finished mesh takes the group's old name, so this must precede the renaming. Only the
      // first token becomes the new name: "g wheel front" gives "wheel".
      error = parser.finish_group();
      parser.group.name = tokens.size() > 1 ? std::string(tokens[1]) : std::string("unnamed");
      parser.start_group();
    } else {
      parser.statement(tokens);
    }
  });
  if (error) return error;
  // No statement closes the last group, so the end of the text does.
  return parser.finish_group();
}

}  // namespace orvel::wavefront
