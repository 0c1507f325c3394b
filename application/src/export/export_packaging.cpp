/*
 * Prepares a folder for an export and turns the files written there into one pending file.
 * prepare_export_staging_directory() comes first and yields either the folder the caller chose or
 * a freshly emptied private one in the user's cache. After the export has filled it,
 * package_export_directory() lists the files and hands them to package_listed_files(), which
 * passes on a lone file as it is and zips several into an archive inside the same folder. Failures
 * come back as IoError, and `pending` is set only once its file is complete.
 */
#include "application/export_packaging.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "application/zip_writer.h"
#include "base/utf8.h"
#include "filesys/file_replacement.h"
#include "filesys/locations.h"
#include "filesys/regular_file.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

// The error with the path it concerns in front of its message, for the log.
IoError about(const fs::path& path, IoError error) {
  error.message = path.string() + ": " + error.message;
  return error;
}

// Makes `dir` (mode 0700) unless it exists, then checks it is a real folder of ours that
// nobody else can enter: a name another user made first, or a link, is refused.
IoResult make_private_folder(const fs::path& dir) {
  // An existing name is no failure yet: the checks below decide whether it can be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Err{IoError::from_errno(errno)};
  struct stat st {};
  // lstat looks at the name itself, so a link to a folder fails the S_ISDIR test instead of
  // passing as its target.
  if (::lstat(dir.c_str(), &st) != 0) return Err{IoError::from_errno(errno)};
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return Err{IoError::invalid_input("not a private folder: " + dir.string())};
  }
  // Only a folder we own gets this far, so chmod may tighten it: one left at 0755 becomes 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return Err{IoError::from_errno(errno)};
  return {};
}

Result<SharedPath, IoError> fresh_staging_folder() {
  const auto base = cache_dir();
  if (!base) return Err{IoError::other("no user cache folder")};
  std::error_code ec;
  fs::create_directories(base->parent_path(), ec);
  // The base is made private before anything is removed or created inside it, so no other user can
  // swap the staging name between those steps.
  if (auto made = make_private_folder(*base); !made) return Err{made.error()};
  const fs::path staging = *base / kExportStagingName;
  // remove_all takes a link away without following it.
  fs::remove_all(staging, ec);
  if (auto made = make_private_folder(staging); !made) return Err{made.error()};
  return std::make_shared<const fs::path>(staging);
}

// Names are relative to the export folder: /a/b/c.png under /a becomes "b/c.png". For /x/d.png the
// relative path would be "../x/d.png", so the full path is used and no entry name starts by
// climbing out of the folder.
std::string entry_name(const fs::path& file, const fs::path& directory) {
  const fs::path relative = file.lexically_relative(directory);
  const bool below = !relative.empty() && *relative.begin() != "..";
  return utf8_lossy((below ? relative : file).native());
}

// Any error returns before commit(), so a half-written archive is never committed under the final
// name. finish() has to come before commit(), since it writes the directory that makes the archive
// readable.
IoResult write_archive(std::span<const fs::path> files, const fs::path& directory, const fs::path& archive) {
  auto replacement = FileReplacement::begin(archive);
  if (!replacement) return Err{about(archive, replacement.error())};
  ZipWriter writer(replacement->fd());
  for (const fs::path& file : files) {
    auto source = RegularFile::open(file);
    if (!source) return Err{about(file, source.error())};
    if (auto added = writer.add(entry_name(file, directory), source->fd()); !added) return added;
  }
  if (auto finished = writer.finish(); !finished) return finished;
  return replacement->commit();
}

}  // namespace

Result<SharedPath, IoError> prepare_export_staging_directory(const std::optional<SharedPath>& chosen) {
  if (!chosen) return fresh_staging_folder();
  if (!*chosen) return Err{IoError::invalid_input("no export folder")};
  struct stat st {};
  // Unlike the staging folder, a chosen folder may be a link, because stat follows it.
  if (::stat((*chosen)->c_str(), &st) != 0) return Err{about(**chosen, IoError::from_errno(errno))};
  if (!S_ISDIR(st.st_mode)) return Err{about(**chosen, IoError::from_errno(ENOTDIR))};
  return *chosen;
}

IoResult package_export_directory(std::optional<PersistentFile>& pending, const fs::path& directory) {
  auto files = list_files(directory);
  if (!files) return Err{about(directory, files.error())};
  return package_listed_files(pending, directory, *files);
}

IoResult package_listed_files(std::optional<PersistentFile>& pending, const fs::path& directory,
                              std::span<const fs::path> files) {
  // With no files, `pending` keeps whatever it held and the call still succeeds.
  if (files.empty()) return {};
  if (files.size() == 1) {
    pending = PersistentFile::file_system(files.front());
    return {};
  }
  const fs::path archive = directory / kExportArchiveName;
  if (auto written = write_archive(files, directory, archive); !written) return written;
  pending = PersistentFile::file_system(archive);
  return {};
}

}  // namespace orvel
