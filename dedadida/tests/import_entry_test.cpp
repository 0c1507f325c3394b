/*
 * Tests the single entry point that picks a scene reader from a file's extension. The extension
 * rule is checked by itself first, then the dispatch built on it, using tiny files written to a
 * temporary directory. After that come paths that exist but can't be read as files, where the
 * formats must agree on the kind of error, its system code and its message. The last test runs a
 * folder of installed sample models through the same call and is skipped where the folder is
 * absent.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>

#include "dedadida/scene_import.h"
#include "test_dir.h"

namespace orvel {
namespace {

using testing::TestDir;

// The rule takes what follows the last dot of the final path component and lowers ASCII letters
// only, so the two bytes of the accented letter stay while TL becomes tl. A trailing slash is
// ignored. There is no extension for a name that merely starts with its dot, ends in one, is
// dot-dot, or has an extension that is not valid UTF-8. Support is not judged here: zip comes back
// like any other.
TEST(SceneImportEntry, ExtensionRule) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Model.FBX", "fbx"},          {"model.Fbx", "fbx"},        {"SCENE.GLTF", "gltf"},
      {"robot.vrm", "vrm"},          {"/a/.obj", std::nullopt},   {"name.", std::nullopt},
      {"noext", std::nullopt},       {"archive.obj.zip", "zip"},  {"my.model.obj", "obj"},
      {"/x/model.stl/", "stl"},      {"/", std::nullopt},         {"", std::nullopt},
      {"..", std::nullopt},          {"a/b.OBJ/..", std::nullopt}, {"m.\xC3\x89TL", "\xC3\x89tl"},
      {"m.st\xFF", std::nullopt},
  };
  for (const auto& [path, want] : cases) {
    EXPECT_EQ(scene_file_extension(PersistentFile::file_system(path)), want) << path;
  }
}

TEST(SceneImportEntry, Dispatch) {
  TestDir dir;
  const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  for (const char* name : {"Model.OBJ", "my.model.obj"}) {
    auto r = import_scene_file(PersistentFile::file_system(dir.write(name, obj)), false);
    ASSERT_TRUE(r.ok()) << name;
    EXPECT_EQ(r->meshes.size(), 1u);
  }
  // A binary STL is an 80-byte header followed by a 4-byte triangle count, so 84 zero bytes form a
  // complete file with no triangles. The scene takes its name from the file, without the
  // extension.
  auto stl = import_scene_file(PersistentFile::file_system(dir.write("a.STL", std::string(84, '\0'))), true);
  ASSERT_TRUE(stl.ok());
  EXPECT_EQ(stl->name, "a");
  // Nothing is read for an unknown extension, even when the content is a valid scene.
  for (const char* name : {"archive.obj.zip", ".obj", "noext", "x.\xC3\x89TL"}) {
    auto r = import_scene_file(PersistentFile::file_system(dir.write(name, obj)), false);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error().kind, SceneIoError::Kind::UnsupportedFormat) << name;
  }
  // Every extension the list names reaches a reader: a missing file is an I/O error there.
  for (std::string_view extension : kSceneFileExtensions) {
    // These files are not created. An extension in the list without a reader would give
    // UnsupportedFormat instead of IoError, so adding a name to the list without wiring it up
    // fails here.
    auto r = import_scene_file(PersistentFile::file_system(dir / ("gone." + std::string(extension))), false);
    ASSERT_FALSE(r.ok()) << extension;
    EXPECT_EQ(r.error().kind, SceneIoError::Kind::IoError) << extension;
  }
  // Importer errors come back unchanged.
  auto bad = import_scene_file(PersistentFile::file_system(dir.write("bad.obj", "f 1 2 3\n")), false);
  ASSERT_FALSE(bad.ok());
  // The text is the OBJ reader's own, with its line number, and the entry point must not wrap or
  // reword it.
  EXPECT_EQ(bad.error().text, "line 1: position index 1 is out of range");
}

// A scene file that cannot be read is an IoError with the reason in every format, never an
// empty scene; a readable empty file is judged by its content as before.
TEST(SceneImportEntry, UnreadableFilesAreIoErrors) {
  TestDir dir;
  // A regular file used as if it were a folder by the last case below; resolving a path through it
  // gives ENOTDIR.
  dir.write("plain", "");
  const struct {
    std::string name;
    // Creates whatever the case needs and returns the path to import. It runs once per format, as
    // each format uses its own file name.
    std::function<std::filesystem::path(const std::string&)> make;
    int os_code;  // 0: not a regular file
    std::string message;
  } cases[] = {
      {"missing", [&](const std::string& file) { return dir / file; }, ENOENT, "No such file or directory"},
      {"folder", [&](const std::string& file) { return dir.mkdir(file); }, 0, "not a regular file"},
      {"fifo",
       [&](const std::string& file) {
         const auto p = dir / file;
         // EXPECT is used because a fatal assertion can't appear in a lambda that returns a value.
         EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0) << file;
         return p;
       },
       0, "not a regular file"},
      {"below a file", [&](const std::string& file) { return dir / "plain" / file; }, ENOTDIR, "Not a directory"},
  };
  const struct {
    const char* extension;
    // The formats differ on empty input: an OBJ with no statements is a scene with no meshes,
    // while the others need at least a header or some structure.
    std::optional<SceneIoError::Kind> empty_file;  // what a readable empty file gives; none: an empty scene
  } formats[] = {
      {"obj", std::nullopt},
      {"stl", SceneIoError::Kind::UnsupportedFormat},
      {"gltf", SceneIoError::Kind::InvalidGltf},
      {"glb", SceneIoError::Kind::InvalidGltf},
      {"vrm", SceneIoError::Kind::InvalidGltf},
      {"fbx", SceneIoError::Kind::InvalidFbx},
  };
  for (const auto& format : formats) {
    for (const auto& c : cases) {
      // Gives names such as fifo.glb, so a folder or FIFO made for one format does not collide
      // with the next.
      const std::string file = c.name + "." + format.extension;
      ::testing::internal::CaptureStderr();
      auto r = import_scene_file(PersistentFile::file_system(c.make(file)), false);
      ::testing::internal::GetCapturedStderr();
      ASSERT_FALSE(r.ok()) << file;
      EXPECT_EQ(r.error().kind, SceneIoError::Kind::IoError) << file;
      // Zero marks a path that exists but is of the wrong type, where no system call has failed;
      // otherwise this is the errno value.
      EXPECT_EQ(r.error().io.os_code, c.os_code) << file;
      EXPECT_EQ(r.error().io.message, c.message) << file;
    }
    const std::string empty = std::string("empty.") + format.extension;
    ::testing::internal::CaptureStderr();
    auto r = import_scene_file(PersistentFile::file_system(dir.write(empty, "")), false);
    ::testing::internal::GetCapturedStderr();
    if (!format.empty_file) {
      ASSERT_TRUE(r.ok()) << empty;
      EXPECT_TRUE(r->meshes.empty()) << empty;
    } else {
      ASSERT_FALSE(r.ok()) << empty;
      EXPECT_EQ(r.error().kind, *format.empty_file) << empty;
    }
  }
}

// Every OBJ and STL file of Debian's assimp-testmodels imports or fails with an error.
TEST(SceneImportEntry, RealWorldSampleFilesNeverCrash) {
  const std::filesystem::path root = "/usr/share/assimp/models";
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "assimp-testmodels is not installed";
  int imported = 0, refused = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    auto file = PersistentFile::file_system(entry.path());
    auto ext = scene_file_extension(file);
    // An optional without a value is unequal to both strings, so files with no extension are
    // passed over too.
    if (ext != "obj" && ext != "stl") continue;
    ::testing::internal::CaptureStderr();
    auto r = import_scene_file(file, false);
    // The capture has to be ended on each pass, because GoogleTest allows one stderr capture at a
    // time.
    std::string warnings = ::testing::internal::GetCapturedStderr();
    if (r.ok()) {
      ++imported;
      for (const IrMesh& m : r->meshes) EXPECT_TRUE(IrMesh::is_valid(m) || !m.face_sizes.empty()) << entry.path();
    } else {
      ++refused;
      auto kind = r.error().kind;
      // The refusals accepted are about content or something the scene depends on. An IoError
      // would be a failure, since these are regular files.
      EXPECT_TRUE(kind == SceneIoError::Kind::InvalidObj || kind == SceneIoError::Kind::UnsupportedFormat ||
                  kind == SceneIoError::Kind::ExternalDependencyUnavailable)
          << entry.path();
      std::printf("refused %s: %s %s\n", entry.path().c_str(), std::string(scene_io_error_name(kind)).c_str(),
                  r.error().text.c_str());
    }
  }
  // Without a lower bound the test would pass on an empty folder, or with a reader that refuses
  // nearly everything.
  EXPECT_GT(imported, 20);
  std::printf("imported %d, refused %d\n", imported, refused);
}

}  // namespace
}  // namespace orvel
