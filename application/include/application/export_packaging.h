#pragma once
// Where an export without a chosen folder writes its images, and how its result is offered
// to the user: one image as it is, several packed into "export.zip". Main thread.

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "filesys/io_error.h"
#include "filesys/persistent_file.h"

namespace orvel {

inline constexpr std::string_view kExportStagingName = "orvel_export";
inline constexpr std::string_view kExportArchiveName = "export.zip";

// The folder an export writes into. A chosen folder is returned unchanged when it is a
// folder (links followed); one that is missing or not a folder is an error, so the export
// fails instead of writing where nobody looks. Without one: the staging folder
// "<user cache>/<app id>/orvel_export" is removed with all its content and made again;
// it and its parent are private to the user (mode 0700) and never reached through a link.
Result<SharedPath, IoError> prepare_export_staging_directory(const std::optional<SharedPath>& chosen);

// Offers what the export left in `directory` through `pending` (the editor's pending share,
// replaced when set). No regular file: `pending` is left alone. One: that file. Two or
// more: "export.zip" in the same folder, one deflated entry per file in listing order,
// written under a temporary name and put in place only when complete. A failing listing or
// archive is returned and leaves `pending` as it was.
IoResult package_export_directory(std::optional<PersistentFile>& pending, const std::filesystem::path& directory);

// The same after the listing: `files` (full paths) as package_export_directory listed them.
// A listed file that can no longer be opened fails the packaging.
IoResult package_listed_files(std::optional<PersistentFile>& pending, const std::filesystem::path& directory,
                              std::span<const std::filesystem::path> files);

}  // namespace orvel
