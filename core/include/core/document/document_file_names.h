#pragma once

// Name rules of document files and the debug form of a file handle in log lines.

#include <optional>
#include <string>
#include <string_view>

#include "filesys/persistent_file.h"

namespace orvel {

// The text after the last '.' of the path's file name; none when the path has no file
// name, the name is "..", has no '.', or its only '.' is the first character. The text
// may be empty ("scene." has the extension "").
std::optional<std::string> document_file_extension(std::string_view path);

// For a file-system file, the same path with the file name's extension set to
// `extension` (appended after a '.' when it has none; a path without a file name stays as
// it is). None for any other source.
std::optional<PersistentFile> with_document_extension(const PersistentFile& file, std::string_view extension);

// True when the last components of both paths are equal or neither has one.
bool same_file_name(std::string_view a, std::string_view b);

// PersistentFile { source: FileSystem("…") } or … Embedded("…"), the text as a quoted literal.
std::string persistent_file_debug(const PersistentFile& file);

}  // namespace orvel
