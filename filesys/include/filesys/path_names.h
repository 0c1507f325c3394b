#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvel {

// Name rules on the raw text of a path ('/' separated). None of them touches the disk.

// The last component when it is an ordinary name: trailing separators and "." components
// are skipped; an empty path, a root, "." and a last component ".." give none.
std::optional<std::string_view> path_file_name(std::string_view path);

// The file name cut before its last '.'; kept whole when it has no '.' or its only
// candidate '.' is the first character. Empty when the path has no file name.
// Invalid UTF-8 is replaced by U+FFFD.
std::string path_file_stem(std::string_view path);

// The raw text after the last '.' of the file name; none without a file name, without a
// '.', when that '.' is the first character, or when nothing follows it.
std::optional<std::string_view> path_extension(std::string_view path);

}  // namespace orvel
