// Writes a document for trying the program with a large mesh: the demo document plus a
// generated wavy sheet of the given number of triangles (2,000,000 by default), imported as
// an OBJ through the editor's own import action and given the demo's texture set.
//
//   big_mesh_document OUT.orv [TRIANGLES]

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "core/document/document_save.h"
#include "core/state/app_message.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "launcher/demo_document.h"
#include "product/product.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// A sheet of side x side quads (two triangles each) beside the ring, one UV square over it.
bool write_sheet(const fs::path& path, std::uint64_t side) {
  // Writes (side + 1) squared vertices, row by row, each with its texture coordinate. A side of 2
  // gives 9 vertices, 4 quads and 8 triangles.
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return false;
  std::string line;
  const auto n = static_cast<double>(side);
  for (std::uint64_t j = 0; j <= side; ++j) {
    for (std::uint64_t i = 0; i <= side; ++i) {
      const double u = static_cast<double>(i) / n, v = static_cast<double>(j) / n;
      const double height = 0.05 * std::sin(u * 40.0) * std::cos(v * 33.0);
      line = fmt::format("v {:.5f} {:.5f} {:.5f}\nvt {:.6f} {:.6f}\n", 1.2 + 2.0 * u, height, 2.0 * v - 1.0, u, v);
      std::fputs(line.c_str(), out);
    }
  }
  const std::uint64_t row = side + 1;
  for (std::uint64_t j = 0; j < side; ++j) {
    for (std::uint64_t i = 0; i < side; ++i) {
      // OBJ indices start at 1. With side 1000 a row holds 1001 vertices, so the quad at j = 1, i
      // = 0 has the corners 1002, 1003, 2003 and 2004.
      const std::uint64_t a = j * row + i + 1, b = a + 1, c = a + row, d = c + 1;
      // Both triangles share the diagonal a-d and wind the same way. One number serves position
      // and texture coordinate because the two were written in pairs.
      line = fmt::format("f {0}/{0} {1}/{1} {3}/{3}\nf {0}/{0} {3}/{3} {2}/{2}\n", a, b, c, d);
      std::fputs(line.c_str(), out);
    }
  }
  // The last buffered text is written on closing, so that result decides success too.
  return std::fclose(out) == 0;
}

// Returns 2 for bad arguments, 1 when a step fails and 0 once the document is saved.
int run(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s OUT.orv [TRIANGLES]\n", argv[0]);
    return 2;
  }
  const fs::path target = fs::absolute(argv[1]);
  const std::uint64_t triangles = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 2'000'000;
  // Rounds up to a whole square: 2,000,000 gives side 1000 exactly, while 7 gives side 2 and so 8
  // triangles.
  const auto side = static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(triangles) / 2.0)));
  // Also catches text that is not a number, which strtoull turns into 0.
  if (side == 0) {
    std::fprintf(stderr, "the triangle count must be positive\n");
    return 2;
  }

  set_product(orvel_product());
  char scratch_name[] = "/tmp/orvel-big-mesh-XXXXXX";
  if (!mkdtemp(scratch_name)) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path scratch = scratch_name;
  setenv("XDG_CACHE_HOME", scratch.c_str(), 1);  // the history records go here
  const fs::path sheet = scratch / "sheet.obj";
  if (!write_sheet(sheet, side)) {
    std::fprintf(stderr, "could not write %s\n", sheet.c_str());
    return 1;
  }

  auto editor = std::make_unique<EditorState>(std::string(product().document_extension),
                                              std::make_shared<NotificationCenter>());
  const BuiltinFileLookup lookup = [](const std::string& name) -> std::optional<PersistentFile> {
    const fs::path path = fs::path(ORVEL_BUILTIN_ASSET_DIR) / name;
    if (!fs::exists(path)) return std::nullopt;
    return PersistentFile::file_system(path);
  };
  build_demo_document(*editor, lookup, {});
  // Taken before the import, the count is the index the new surface gets when it is appended.
  const std::size_t sheet_index = editor->model.surfaces.surfaces.size();
  apply_editor_action(*editor, AppMessage(AppMessage::ImportMeshSurface{PersistentFile::file_system(sheet)}), nullptr,
                      {});
  // The import's outcome is read from the model: exactly one more surface means it worked.
  if (editor->model.surfaces.surfaces.size() != sheet_index + 1) {
    std::fprintf(stderr, "the sheet was not imported\n");
    return 1;
  }
  apply_editor_action(*editor, AppMessage(AppMessage::AssignTextureSetToSurface{sheet_index, 0}), nullptr, {});

  const auto saved = save_document(SaveOptions{}, PersistentFile::file_system(target), editor->model);
  // Runs before the result is checked, so a failed save also leaves no scratch folder behind.
  fs::remove_all(scratch);
  if (!saved) {
    std::fprintf(stderr, "could not save %s\n", target.c_str());
    return 1;
  }
  // Reports the triangles really written, which can exceed the number asked for.
  std::printf("%s: the demo and a sheet of %llu triangles\n", target.c_str(),
              static_cast<unsigned long long>(2 * side * side));
  return 0;
}

}  // namespace
}  // namespace orvel

int main(int argc, char** argv) { return orvel::run(argc, argv); }
