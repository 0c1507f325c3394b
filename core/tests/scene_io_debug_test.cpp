/*
 * Compares the debug text of a table of scene I/O errors with exact strings. The forms covered are
 * bare names, names with a number or a quoted string, and nested I/O errors made from an errno or
 * a custom message.
 */
#include "core/scene_io_debug.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace orvel {
namespace {

TEST(SceneIoErrorDebug, DiagnosticForms) {
  struct Case {
    SceneIoError error;
    std::string want;
  };
  const std::vector<Case> cases = {
      {SceneIoError::format_error(), "FormatError(Error)"},
      {SceneIoError::unsupported_format(), "UnsupportedFormat"},
      {SceneIoError::preview_file_limit(), "PreviewFileLimit"},
      {SceneIoError::invalid_directory(), "InvalidDirectory"},
      {SceneIoError::unsupported_gltf_version(1), "UnsupportedGltfVersion(1)"},
      {SceneIoError::invalid_obj("line 3: \"f\" at C:\\a\tb\nc"), R"(InvalidObj("line 3: \"f\" at C:\\a\tb\nc"))"},
      {SceneIoError::external_dependency(std::string("nul\0bell\x07 del\x7f c1\xc2\x85 \xc3\xa9", 22)),
       R"(ExternalDependencyUnavailable("nul\0bell\u{7} del\u{7f} c1\u{85} )" "\xc3\xa9\")"},
      {SceneIoError::invalid_gltf("x"), R"(InvalidGltf("x"))"},
      {SceneIoError::io_error(IoError::from_errno(ENOENT)),
       R"(IoError(Os { code: 2, kind: NotFound, message: "No such file or directory" }))"},
      {SceneIoError::io_error(IoError::from_errno(EACCES)),
       R"(IoError(Os { code: 13, kind: PermissionDenied, message: "Permission denied" }))"},
      {SceneIoError::io_error(IoError::invalid_input("bad \"name\"")),
       R"(IoError(Custom { kind: InvalidInput, error: "bad \"name\"" }))"},
  };
  for (const Case& c : cases) EXPECT_EQ(scene_io_error_debug(c.error), c.want);
}

}  // namespace
}  // namespace orvel
