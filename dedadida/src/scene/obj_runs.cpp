#include <tbb/parallel_for.h>

#include <string>

#include "obj_reader.h"

namespace orvel::wavefront {

namespace {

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

}  // namespace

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

}  // namespace orvel::wavefront
