#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.h"
#include "filesys/io_error.h"

namespace orvel {

// New content for a file, written to a fresh temporary file in the same folder and put in
// the target's place by one rename, so that the old file stays whole until the new one is
// complete on disk. Through a symbolic link the file it names is replaced, not the link; a
// link that leads to no file (dangling, looping) is refused. Dropping a replacement that was
// not committed removes the temporary file.
//
// The temporary file is named "<target name>.saving-<12 letters or digits>", the target name
// cut short when the whole would pass the folder's limit on name length, and stays locked
// while the replacement lives. A process killed while saving leaves it behind: the next
// replacement of the same target removes such leftovers (regular files of this user with
// exactly that name pattern that no live replacement holds), and nothing else.
class FileReplacement {
 public:
  // Creates the temporary file (permission bits 0o666 before the creation mask, or those of
  // the file it replaces). An existing target that may not be written is refused. No folder
  // is created.
  static Result<FileReplacement, IoError> begin(const std::filesystem::path& target);

  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();

  // The open temporary file, for writing; the replacement keeps ownership.
  int fd() const { return fd_; }
  const std::filesystem::path& temporary_path() const { return temp_; }

  // Every byte, repeating interrupted and short writes.
  IoResult write_all(std::span<const std::uint8_t> bytes);

  // Syncs and closes the temporary file, renames it over the target and syncs the folder.
  // On failure the temporary file is removed and the target is as it was.
  IoResult commit();

 private:
  FileReplacement(std::filesystem::path target, std::filesystem::path temp, int fd)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
};

// Removes the files that killed replacements left in `folder` for any target whose name ends
// with `target_suffix` (the same rule as above: regular files of this user with the
// temporary name pattern that no live replacement, of this process or another, holds).
void remove_replacement_leftovers(const std::filesystem::path& folder, std::string_view target_suffix);

}  // namespace orvel
