/*
 * Checks how errors built by the SceneIoError factories are presented to a user. Each table row
 * pairs an error with the name expected from scene_io_error_name and the fields expected from
 * scene_io_user_text: either a catalogue key with at most one named parameter, or a finished
 * message. A row's position doubles as the expected numeric value of its kind, so the table also
 * pins the order of the enum.
 */
#include "dedadida/scene_io_error.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(SceneIoError, UserTextTable) {
  using K = SceneIoError::Kind;
  struct Case {
    SceneIoError error;
    std::string_view name;
    // True when text is a catalogue key such as "scene_io.io_error", false when it is the message
    // itself, as for PreviewFileLimit and InvalidExport.
    bool is_key;
    std::string text;
    // With nullopt the text takes no parameter, and value is then expected to be empty.
    std::optional<std::string_view> param;
    std::string value;
  };
  // Rows must follow the enum's order, because the loop compares each index with the kind's
  // number.
  const Case cases[] = {
      {SceneIoError::io_error(IoError::from_errno(ENOENT)), "IoError", true, "scene_io.io_error", "details",
       "No such file or directory"},
      {SceneIoError::format_error(), "FormatError", true, "scene_io.format_error", "details",
       "an error occurred when formatting an argument"},
      {SceneIoError::image_export("bad json at line 1 column 2"), "ImageExportError", true,
       "scene_io.image_export_error", "details", "bad json at line 1 column 2"},
      {SceneIoError::external_dependency("OBJ texture is not accessible: a.png"), "ExternalDependencyUnavailable", true,
       "scene_io.external_dependency_unavailable", "dependency", "OBJ texture is not accessible: a.png"},
      {SceneIoError::invalid_obj("line 3: face has incomplete normal attributes"), "InvalidObj", true,
       "scene_io.invalid_obj", "details", "line 3: face has incomplete normal attributes"},
      {SceneIoError::unsupported_format(), "UnsupportedFormat", true, "scene_io.unsupported_format", std::nullopt, ""},
      {SceneIoError::preview_file_limit(), "PreviewFileLimit", false, "Asset is too large to preview", std::nullopt,
       ""},
      {SceneIoError::unsupported_gltf_extensions("KHR_draco_mesh_compression, EXT_x"), "UnsupportedGltfExtensions",
       true, "scene_io.unsupported_gltf_extensions", "extensions", "KHR_draco_mesh_compression, EXT_x"},
      {SceneIoError::unsupported_gltf_version(3), "UnsupportedGltfVersion", true, "scene_io.unsupported_gltf_version",
       "version", "3"},
      {SceneIoError::invalid_directory(), "InvalidDirectory", true, "scene_io.invalid_directory", std::nullopt, ""},
      {SceneIoError::invalid_export("Nothing to export"), "InvalidExport", false, "Nothing to export", std::nullopt,
       ""},
      // The reason alone reaches the catalogue text, which has its own lead-in.
      {SceneIoError::scene_too_large("mesh 'a' needs more"), "SceneTooLarge", true, "scene_io.scene_too_large",
       "details", "mesh 'a' needs more"},
      {SceneIoError::invalid_fbx("truncated record header"), "InvalidFbx", true, "scene_io.invalid_fbx", "details",
       "truncated record header"},
      {SceneIoError::invalid_gltf("syntax error at line 1 column 2"), "InvalidGltf", true, "scene_io.invalid_gltf",
       "details", "syntax error at line 1 column 2"},
      {SceneIoError::no_triangles("the glTF file holds no triangles"), "NoTriangles", true, "scene_io.no_triangles",
       "details", "the glTF file holds no triangles"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // InvalidExport is the eleventh row, so i is 10 there; swapping two rows or inserting a kind
    // in the middle of the enum fails here.
    EXPECT_EQ(static_cast<std::size_t>(c.error.kind), i);
    EXPECT_EQ(scene_io_error_name(c.error.kind), c.name);
    SceneIoUserText t = scene_io_user_text(c.error);
    EXPECT_EQ(t.is_key, c.is_key) << c.name;
    EXPECT_EQ(t.text, c.text) << c.name;
    EXPECT_EQ(t.param_name, c.param) << c.name;
    EXPECT_EQ(t.param_value, c.value) << c.name;
  }
  // Moving a row and its enumerator together would still pass the loop; this fixed number catches
  // such a renumbering.
  EXPECT_EQ(static_cast<int>(K::InvalidExport), 10);
  // The error's own text does carry a lead-in, while its row above expects the bare reason as the
  // parameter.
  EXPECT_EQ(SceneIoError::scene_too_large("x").text, "scene too large: x");
}

}  // namespace
}  // namespace orvel
