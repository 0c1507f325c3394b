// The notices generator run on made-up copyright files, with versions given instead of
// asked of dpkg.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class NoticesGenerator : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvel-notices-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Package, printed name and version: "pkg-a a 1.0" appears in the output as "a 1.0".
    write("versions.txt", "pkg-a a 1.0\npkg-b b 3\npkg-c c 2.0\n");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void write(const std::string& name, const std::string& text) const {
    fs::create_directories((root_ / name).parent_path());
    std::ofstream(root_ / name, std::ios::binary) << text;
  }

  // The generator's exit status; its output in `output`.
  int run(const std::string& components) {
    write("components.txt", components);
    const std::string command = std::string(ORVEL_PYTHON) + " " + ORVEL_NOTICES_GEN + " " +
                                (root_ / "components.txt").string() + " " + (root_ / "out.txt").string() + " " +
                                (root_ / "doc").string() + " " + (root_ / "versions.txt").string() + " 2>/dev/null";
    const int status = std::system(command.c_str());
    // If the generator wrote no file, the stream does not open and output becomes empty.
    std::ifstream in(root_ / "out.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    output = text.str();
    // A child that did not exit normally gives -1, which no exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path root_;
  std::string output;
};

// One licence line names three licences joined by "or" and "and", while the custom one carries its
// text in place. A line holding only a dot stands for an empty line.
constexpr const char* kMachineReadable = R"(Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: a

Files: *
Copyright: 2020 A
License: Expat or BSD-2-clause, and zlib

Files: extra/*
Copyright: 2021 A
License: Custom Thing
 Custom text, line one.
 .
 Line three.

License: Expat
 Expat text.

License: BSD-2-clause
 BSD text.

License: zlib
 Zlib text.
)";

// Sections are sorted by printed identifier, so Expat appears as MIT, after
// LicenseRef-Custom-Thing. Packages a and c both use it and share one copy of the text.
TEST_F(NoticesGenerator, SplitsLicencesIntoSortedSectionsSharedByTheirUsers) {
  write("doc/pkg-a/copyright", kMachineReadable);
  // The tab must come out as four spaces and the trailing blank line must vanish.
  write("doc/pkg-b/copyright", "Free-form copyright\n\tof package b.\n\n");
  write("doc/pkg-c/copyright",
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\n"
        "Files: *\nCopyright: 2022 C\nLicense: Expat\n Expat text.\n");
  // Comments and blank lines are skipped. The identifier after pkg-b is needed because its
  // free-form file names no licence.
  ASSERT_EQ(run("# comment\npkg-a\npkg-b BSD-3-Clause\n\npkg-c\n"), 0);
  EXPECT_EQ(output,
            "== BSD-2-Clause ==\n\nUsed by:\n  a 1.0\n\nBSD text.\n\n---\n\n"
            "== BSD-3-Clause ==\n\nUsed by:\n  b 3\n\nFree-form copyright\n    of package b.\n\n---\n\n"
            "== LicenseRef-Custom-Thing ==\n\nUsed by:\n  a 1.0\n\nCustom text, line one.\n\nLine three.\n\n---\n\n"
            "== MIT ==\n\nUsed by:\n  a 1.0\n  c 2.0\n\nExpat text.\n\n---\n\n"
            "== Zlib ==\n\nUsed by:\n  a 1.0\n\nZlib text.\n\n---\n");
}

TEST_F(NoticesGenerator, FailsTheBuildRatherThanLeaveALicenceOut) {
  const struct {
    const char* what;
    const char* copyright;
    const char* components;
  } cases[] = {
      {"missing copyright file", nullptr, "pkg-a\n"},
      {"free-form file without an identifier", "Free-form.\n", "pkg-a\n"},
      {"licence without text",
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\n"
       "Files: *\nCopyright: 2020 A\nLicense: Nowhere-1.0\n",
       "pkg-a\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "doc");
    if (c.copyright) write("doc/pkg-a/copyright", c.copyright);
    EXPECT_NE(run(c.components), 0);
  }
}

}  // namespace
