#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/utf8.h"
#include "dedadida/scene_import.h"
#include "fresh_arrays.h"
#include "scene_file_read.h"
#include "text_tokens.h"

namespace orvel {

namespace {

Vec3 load_vec3(const std::uint8_t* p) {
  float v[3];
  std::memcpy(v, p, sizeof v);  // little-endian host
  return {v[0], v[1], v[2]};
}

// Binary when the count at offset 80 fits the data, whatever the first bytes say.
std::optional<std::uint32_t> binary_triangle_count(std::span<const std::uint8_t> data) {
  if (data.size() < 84) return std::nullopt;
  std::uint32_t n;
  std::memcpy(&n, data.data() + 80, 4);
  if (84 + 50 * std::uint64_t{n} > data.size()) return std::nullopt;
  return n;
}

IrMesh read_binary(std::span<const std::uint8_t> data, std::uint32_t n) {
  IrMesh mesh;
  const std::size_t corners = std::size_t{n} * 3;
  std::vector<Vec3> normals;
  reserve_fresh_on_pool(mesh.positions, corners);
  reserve_fresh_on_pool(mesh.indices, corners);
  reserve_fresh_on_pool(normals, corners);
  mesh.face_sizes.assign(n, 3);
  // Each array is appended to in record order, never sized (and so cleared) first; a large
  // file's three arrays are written side by side (a small one is quick on this thread, and
  // starting the pool's threads costs the process memory).
  const std::uint8_t* const records = data.data() + 84;
  auto positions = [&] {
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t c = 0; c < 3; ++c) mesh.positions.push_back(load_vec3(records + 50 * i + 12 + 12 * c));
  };
  auto indices = [&] {
    for (std::size_t c = 0; c < corners; ++c) mesh.indices.push_back(c);
  };
  auto corner_normals = [&] {
    for (std::size_t i = 0; i < n; ++i) {
      const Vec3 normal = load_vec3(records + 50 * i);
      for (std::size_t c = 0; c < 3; ++c) normals.push_back(normal);
    }
  };
  constexpr std::size_t kSmall = std::size_t{1} << 18;
  if (n < kSmall) {
    positions();
    indices();
    corner_normals();
  } else {
    tbb::parallel_invoke(positions, indices, corner_normals);
  }
  mesh.normals = std::move(normals);
  return mesh;
}

// The first line: "solid", alone or followed by white space, and a second line after it.
bool has_ascii_header(std::string_view text) {
  std::size_t lf = text.find('\n');
  if (lf == std::string_view::npos || lf + 1 >= text.size()) return false;  // needs a second line
  std::string_view first = text.substr(0, lf);
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  if (first.size() < 5 || first.substr(0, 5) != "solid") return false;
  return first.size() == 5 || scene_text::white_space_at(first, 5) > 0;
}

// One run of whole lines, read in parallel with the others into its place in the mesh. The normal
// in effect at its start is not known until the runs before it are read: its first `inherited`
// vertices take that one.
struct AsciiRun {
  std::string_view text;
  bool valid_utf8 = true;
  std::size_t vertices = 0;  // counted ahead
  std::size_t first = 0;     // where its vertices go
  std::size_t inherited = 0;
  std::optional<Vec3> last_normal;
  std::vector<std::uint32_t> facet_ends;  // vertices read in the run before each "endfacet"
};

// Lines whose first word is "vertex", as for_each_line and first_token would count them, found
// from the word's last letter: 'x' is rare elsewhere in the format, so most lines are skipped
// whole rather than split. Every byte is looked at a bounded number of times, whatever the lines.
std::size_t count_vertex_lines(std::string_view text) {
  constexpr std::string_view kWord = "vertex";
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t count = 0;
  std::size_t line = 0;       // start of the line of the last candidate
  std::size_t word = kNone;   // where that line's first word starts, once looked for
  std::size_t scanned = 0;    // text before this is searched for line ends already
  const std::size_t n = text.size();
  std::size_t from = kWord.size() - 1;
  while (from < n) {
    const void* hit = std::memchr(text.data() + from, 'x', n - from);
    if (hit == nullptr) break;
    const std::size_t x = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    from = x + 1;
    const std::size_t start = x + 1 - kWord.size();
    if (text.compare(start, kWord.size(), kWord) != 0) continue;
    // The word ends at the line's end or at white space ('\r' is white space too).
    if (x + 1 < n && text[x + 1] != '\n' && scene_text::white_space_at(text, x + 1) == 0) continue;
    if (start > scanned) {
      const std::size_t lf = text.substr(scanned, start - scanned).rfind('\n');
      if (lf != kNone) line = scanned + lf + 1, word = kNone;
      scanned = start;
    }
    if (word == kNone) {
      word = line;
      while (word < n && text[word] != '\n') {
        const std::size_t w = scene_text::white_space_at(text, word);
        if (w == 0) break;
        word += w;
      }
    }
    count += word == start;
  }
  return count;
}

void count_ascii_run(AsciiRun& run) {
  run.valid_utf8 = is_valid_utf8(run.text);
  if (!run.valid_utf8) return;
  run.vertices = count_vertex_lines(run.text);
}

// Tokens are taken one at a time: a line's first word decides whether any more are read.
void read_ascii_run(AsciiRun& run, Vec3* positions, Vec3* normals) {
  std::size_t read = 0;
  scene_text::for_each_line(run.text, [&](std::string_view line) {
    std::size_t pos = 0;
    // A missing or malformed number reads as 0.
    auto number = [&] { return scene_text::parse_number(scene_text::next_token(line, pos)).value_or(0.0f); };
    const std::string_view word = scene_text::next_token(line, pos);
    if (word == "facet") {
      if (scene_text::next_token(line, pos) == "normal") run.last_normal = Vec3{number(), number(), number()};
    } else if (word == "vertex") {
      positions[read] = Vec3{number(), number(), number()};
      if (run.last_normal) {
        normals[read] = *run.last_normal;
      } else {
        ++run.inherited;
      }
      ++read;
    } else if (word == "endfacet") {
      run.facet_ends.push_back(static_cast<std::uint32_t>(read));
    }
  });
}

// Runs of about this many bytes, cut after a line end, are read in parallel; a small file is one run.
constexpr std::size_t kAsciiRunBytes = std::size_t{256} << 10;

// None when the text is not UTF-8: then it is no ASCII STL.
std::optional<IrMesh> read_ascii(std::string_view text) {
  std::vector<AsciiRun> runs;
  for (std::string_view piece : scene_text::split_at_line_ends(text, kAsciiRunBytes)) runs.emplace_back().text = piece;
  tbb::parallel_for(std::size_t{0}, runs.size(), [&](std::size_t i) { count_ascii_run(runs[i]); });
  std::size_t vertices = 0;
  for (AsciiRun& run : runs) {
    if (!run.valid_utf8) return std::nullopt;
    run.first = vertices;
    vertices += run.vertices;
  }
  IrMesh mesh;
  std::vector<Vec3> normals;
  // Sized (and so zero-filled) once, then written in place by every run at once; the indices,
  // which need no run, are appended meanwhile.
  reserve_fresh_on_pool(mesh.positions, vertices);
  reserve_fresh_on_pool(normals, vertices);
  reserve_fresh_on_pool(mesh.indices, vertices);
  mesh.positions.resize(vertices);
  normals.resize(vertices);
  tbb::parallel_invoke(
      [&] {
        tbb::parallel_for(std::size_t{0}, runs.size(), [&](std::size_t i) {
          read_ascii_run(runs[i], mesh.positions.data() + runs[i].first, normals.data() + runs[i].first);
        });
      },
      [&] {
        for (std::size_t i = 0; i < vertices; ++i) mesh.indices.push_back(i);
      });
  Vec3 normal{0, 0, 1};
  std::size_t faces = 0;
  for (const AsciiRun& run : runs) {
    std::fill_n(normals.begin() + static_cast<std::ptrdiff_t>(run.first), run.inherited, normal);
    if (run.last_normal) normal = *run.last_normal;
    for (std::uint32_t end : run.facet_ends) {
      const std::size_t read = run.first + end;
      faces += (read != 0 && read % 3 == 0) ? 1 : 0;
    }
  }
  if (faces == 0 && vertices >= 3) faces = vertices / 3;
  mesh.face_sizes.assign(faces, 3);
  mesh.normals = std::move(normals);
  return mesh;
}

}  // namespace

SceneImportResult import_stl_scene(const PersistentFile& file) {
  auto file_bytes = read_scene_file(file);
  if (!file_bytes) return Err{std::move(file_bytes.error())};
  const FileBytes& data = *file_bytes;
  IrMesh mesh;
  if (auto n = binary_triangle_count(data)) {
    mesh = read_binary(data, *n);
  } else {
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    std::optional<IrMesh> read = has_ascii_header(text) ? read_ascii(text) : std::nullopt;
    if (!read) return Err{SceneIoError::unsupported_format()};
    mesh = std::move(*read);
  }
  IrScene scene;
  scene.name = file.file_stem();
  mesh.name = scene.name;
  scene.meshes.push_back(std::move(mesh));
  IrScene::create_default_nodes(scene);
  return scene;
}

}  // namespace orvel
