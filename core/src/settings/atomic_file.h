#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace orvel::settings {

// Replaces the file at `path` with `bytes` so that the old content survives any failure:
// the bytes go to a new temporary file in the same folder (permission bits 0666 before
// the creation mask), are flushed to disk, and the temporary file is renamed over `path`.
// When `path` is a symbolic link, the file it points to is replaced and the link kept.
// Returns the first operating-system error; the temporary file is removed on failure.
std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Renames `path` to the first free name of the form "<name>.rejected", "<name>.rejected-2",
// ... in the same folder, never replacing an existing file. Returns the new path, or
// an empty path when no rename succeeded.
std::filesystem::path move_aside(const std::filesystem::path& path);

}  // namespace orvel::settings
