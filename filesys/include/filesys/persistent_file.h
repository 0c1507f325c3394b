#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "filesys/file_bytes.h"
#include "filesys/io_error.h"

namespace orvel {

// A path shared by every copy of the handle that carries it.
using SharedPath = std::shared_ptr<const std::filesystem::path>;

// The handle of a file that a document, the settings, an import or an export lives in.
// Cheap to copy: copies share one immutable path. Safe to use from any thread.
class PersistentFile {
 public:
  enum class SourceKind : std::uint8_t { Embedded, FileSystem };

  static PersistentFile file_system(std::filesystem::path path);
  static PersistentFile file_system(SharedPath path);
  // A named resource that does not live in the file system: reads give nothing.
  static PersistentFile embedded(std::string name);

  SourceKind kind() const { return kind_; }
  bool is_file_system() const { return kind_ == SourceKind::FileSystem; }
  const std::filesystem::path& path() const { return *path_; }
  const SharedPath& shared_path() const { return path_; }

  // The whole content; empty when the file cannot be opened or read, when it is not a
  // regular file (devices, FIFOs and folders are never read), when it grows past its size
  // at open by more than the growth margin, or for an embedded source.
  FileBytes read() const;
  // The same with the reason for a failure, refusing a file of more than `max_bytes`
  // (read_regular_file). An embedded source gives no bytes.
  Result<FileBytes, IoError> read_at_most(std::uint64_t max_bytes) const;

  // Replaces the file with the bytes. The bytes go to a temporary file in the same folder
  // that is renamed over the target, so a failed write leaves the old file untouched.
  // No folder is created. An embedded source gives "Cannot write to non-filesystem
  // PersistentFile" and touches nothing.
  IoResult write(std::span<const std::uint8_t> bytes) const;

  // True when the file's status can be read (links followed; folders count);
  // always true for an embedded source.
  bool exists() const;

  // The file stem of the path or name (see path_file_stem).
  std::string file_stem() const;
  // The file name of the path as text (U+FFFD for invalid UTF-8); empty without one.
  std::string file_name() const;

  // Same source kind and equal paths (or names).
  friend bool operator==(const PersistentFile& a, const PersistentFile& b) {
    return a.kind_ == b.kind_ && (a.path_ == b.path_ || *a.path_ == *b.path_);
  }

 private:
  PersistentFile(SourceKind kind, SharedPath path) : kind_(kind), path_(std::move(path)) {}
  SourceKind kind_;
  SharedPath path_;
};

}  // namespace orvel
