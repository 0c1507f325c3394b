/*
 * Checks stem and extension side by side over one table of paths, then that a stem with invalid
 * UTF-8 is repaired.
 */
#include "filesys/path_names.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(PathNames, FileNameStemAndExtension) {
  struct Case {
    const char* path;
    const char* stem;
    std::optional<std::string_view> ext;
  };
  // In "..foo" the last dot is at 1, not 0, so it does cut: stem ".", extension "foo".
  const Case cases[] = {
      {"/a/b/archive.tar.gz", "archive.tar", "gz"},
      {"/a/.hidden", ".hidden", std::nullopt},
      {"/a/noext", "noext", std::nullopt},
      {"/a/..", "", std::nullopt},
      {"", "", std::nullopt},
      {"/", "", std::nullopt},
      {".", "", std::nullopt},
      {"..", "", std::nullopt},
      {"model.stl/", "model", "stl"},
      {"dir/model.STL/.", "model", "STL"},
      {"name.", "name", std::nullopt},
      {"..foo", ".", "foo"},
      {"/models/part.final.stl", "part.final", "stl"},
      {"my.model.obj", "my.model", "obj"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_file_stem(c.path), c.stem) << c.path;
    EXPECT_EQ(path_extension(c.path), c.ext) << c.path;
  }
  // A lone E9 byte is not valid UTF-8, so it becomes U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(path_file_stem("/x/caf\xE9.png"), "caf\xEF\xBF\xBD");
}

}  // namespace
}  // namespace orvel
