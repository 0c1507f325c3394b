#pragma once

#include <functional>
#include <string_view>

#include "filesys/io_error.h"

namespace orvel {

// True for an absolute http or https URL (scheme in any case, "//" and a host after it)
// without control characters, spaces or NUL bytes. Anything else could make the system
// opener run a local file or read the text as one of its options.
bool is_openable_url(std::string_view url);

// Hands the URL to the system's opener (sdl3::OpenURL) when is_openable_url accepts it.
// Fails with InvalidInput for a refused URL and with Other when the opener fails.
IoResult open_url(std::string_view url);
// The same through another opener (tests); the opener gets a NUL-terminated text.
IoResult open_url(std::string_view url, const std::function<bool(const char*)>& opener);

}  // namespace orvel
