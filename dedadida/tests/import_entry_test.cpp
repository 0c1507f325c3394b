#include <gtest/gtest.h>

#include <filesystem>

#include "dedadida/scene_import.h"
#include "test_dir.h"

namespace orvel {
namespace {

using testing::TestDir;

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
  auto stl = import_scene_file(PersistentFile::file_system(dir.write("a.STL", std::string(84, '\0'))), true);
  ASSERT_TRUE(stl.ok());
  EXPECT_EQ(stl->name, "a");
  // Nothing is read for an unknown extension, even when the content is a valid scene.
  for (const char* name : {"archive.obj.zip", ".obj", "noext", "x.\xC3\x89TL"}) {
    auto r = import_scene_file(PersistentFile::file_system(dir.write(name, obj)), false);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error().kind, SceneIoError::Kind::UnsupportedFormat) << name;
  }
  // Importer errors come back unchanged.
  auto bad = import_scene_file(PersistentFile::file_system(dir.write("bad.obj", "f 1 2 3\n")), false);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text, "line 1: position index 1 is out of range");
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
    if (ext != "obj" && ext != "stl") continue;
    ::testing::internal::CaptureStderr();
    auto r = import_scene_file(file, false);
    std::string warnings = ::testing::internal::GetCapturedStderr();
    if (r.ok()) {
      ++imported;
      for (const IrMesh& m : r->meshes) EXPECT_TRUE(IrMesh::is_valid(m) || !m.face_sizes.empty()) << entry.path();
    } else {
      ++refused;
      auto kind = r.error().kind;
      EXPECT_TRUE(kind == SceneIoError::Kind::InvalidObj || kind == SceneIoError::Kind::UnsupportedFormat ||
                  kind == SceneIoError::Kind::ExternalDependencyUnavailable)
          << entry.path();
      std::printf("refused %s: %s %s\n", entry.path().c_str(), std::string(scene_io_error_name(kind)).c_str(),
                  r.error().text.c_str());
    }
  }
  EXPECT_GT(imported, 20);
  std::printf("imported %d, refused %d\n", imported, refused);
}

}  // namespace
}  // namespace orvel
