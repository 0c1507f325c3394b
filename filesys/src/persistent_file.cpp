/*
 * Gives files on disk and embedded entries one interface, told apart by the source kind. Disk
 * reads go through read_regular_file and writes through a FileReplacement, while an embedded entry
 * reads as empty, counts as existing and refuses writes. The path sits behind a shared pointer to
 * const, so copies can share it.
 */
#include "filesys/persistent_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/utf8.h"
#include "filesys/file_replacement.h"
#include "filesys/path_names.h"
#include "filesys/regular_file.h"

namespace orvel {

IoError IoError::from_errno(int code) { return {Kind::Os, code, std::strerror(code)}; }

PersistentFile PersistentFile::file_system(std::filesystem::path path) {
  return file_system(std::make_shared<const std::filesystem::path>(std::move(path)));
}

PersistentFile PersistentFile::file_system(SharedPath path) {
  return PersistentFile(SourceKind::FileSystem, std::move(path));
}

PersistentFile PersistentFile::embedded(std::string name) {
  return PersistentFile(SourceKind::Embedded, std::make_shared<const std::filesystem::path>(std::move(name)));
}

FileBytes PersistentFile::read() const {
  // The error is dropped here: a missing file and an empty one both give no bytes. Callers that
  // must tell them apart need read_at_most.
  auto bytes = read_at_most(UINT64_MAX);
  return bytes ? std::move(*bytes) : FileBytes{};
}

Result<FileBytes, IoError> PersistentFile::read_at_most(std::uint64_t max_bytes) const {
  if (!is_file_system()) return FileBytes{};
  return read_regular_file(*path_, max_bytes);
}

IoResult PersistentFile::write(std::span<const std::uint8_t> bytes) const {
  if (!is_file_system()) return Err{IoError::other("Cannot write to non-filesystem PersistentFile")};
  auto replacement = FileReplacement::begin(*path_);
  if (!replacement) return Err{replacement.error()};
  // Returning early destroys the replacement without a commit, so the target keeps its old
  // content.
  if (auto r = replacement->write_all(bytes); !r) return r;
  return replacement->commit();
}

bool PersistentFile::exists() const {
  if (!is_file_system()) return true;
  struct stat st {};
  // stat follows symbolic links: a dangling link counts as missing, and a folder counts as
  // existing.
  return ::stat(path_->c_str(), &st) == 0;
}

std::string PersistentFile::file_stem() const { return path_file_stem(path_->native()); }

std::string PersistentFile::file_name() const {
  auto name = path_file_name(path_->native());
  return name ? utf8_lossy(*name) : std::string();
}

}  // namespace orvel
