/*
 * Checks which arguments command_line_document turns into a document to open: an existing regular
 * file, directly or through a link, but not a folder, a missing path or a dangling link.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "launcher/launcher.h"
#include "test_folder.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

TEST(CommandLine, OnlyAnExistingRegularFileBecomesThePendingDocument) {
  const fs::path folder = testing::make_test_folder();
  const fs::path file = folder / "scene.orv";
  std::ofstream(file) << "x";
  fs::create_symlink(file, folder / "link.orv");
  // A link can be created without its target, so this one exists while following it finds nothing.
  fs::create_symlink(folder / "gone.orv", folder / "dangling.orv");
  // The byte E9 alone is not valid UTF-8. The path must come back byte for byte, so a detour
  // through decoded text would fail the comparison below.
  const std::string raw = (folder / "caf\xE9.orv").string();  // not UTF-8
  std::ofstream(raw) << "x";
  const struct {
    std::string argument;
    bool pending;
  } cases[] = {
      {file.string(), true},
      {(folder / "link.orv").string(), true},
      {raw, true},
      {folder.string(), false},
      {(folder / "missing.orv").string(), false},
      {(folder / "dangling.orv").string(), false},
  };
  for (const auto& c : cases) {
    std::string program = "orvel", argument = c.argument;
    // argv needs writable characters, hence the string copies, and ends with a null pointer like
    // the one main receives.
    char* argv[] = {program.data(), argument.data(), nullptr};
    const std::optional<PersistentFile> pending = command_line_document(2, argv);
    EXPECT_EQ(pending.has_value(), c.pending) << c.argument;
    if (pending) {
      EXPECT_EQ(pending->path().native(), c.argument);
    }
  }
  std::string program = "orvel";
  char* only_program[] = {program.data(), nullptr};
  EXPECT_FALSE(command_line_document(1, only_program));
}

}  // namespace
}  // namespace orvel
