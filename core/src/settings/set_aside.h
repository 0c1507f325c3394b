#pragma once

#include <filesystem>

namespace orvel::settings {

// Renames `path` to the first free name of the form "<name>.rejected", "<name>.rejected-2",
// ... in the same folder, never replacing an existing file. Returns the new path, or
// an empty path when no rename succeeded.
std::filesystem::path move_aside(const std::filesystem::path& path);

}  // namespace orvel::settings
