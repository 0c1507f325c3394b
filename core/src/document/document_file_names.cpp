/*
 * Splits document paths at the extension of their file name and puts them back together with
 * another one. A single rule for finding the dot serves both reading and replacing an extension,
 * so the two agree on names such as ".orv" or "plan.". Nothing here touches the disk.
 */
#include "core/document/document_file_names.h"

#include "core/debug_text.h"
#include "filesys/path_names.h"

namespace orvel {

namespace {

// Where the extension's '.' sits in the file name, under the rule above.
std::optional<std::size_t> extension_dot(std::string_view name) {
  // The last dot of ".." is at index 1, so the test for a leading dot would not catch it.
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return dot;
}

}  // namespace

std::optional<std::string> document_file_extension(std::string_view path) {
  const auto name = path_file_name(path);
  if (!name) return std::nullopt;
  const auto dot = extension_dot(*name);
  if (!dot) return std::nullopt;
  // "plan." yields an empty string, which callers can tell from the nullopt of "plan".
  return std::string(name->substr(*dot + 1));
}

std::optional<PersistentFile> with_document_extension(const PersistentFile& file, std::string_view extension) {
  if (!file.is_file_system()) return std::nullopt;
  const std::string& text = file.path().native();
  const auto name = path_file_name(text);
  if (!name) return file;
  // The name is a view into `text`: keep everything before it and its stem, drop the rest.
  const std::size_t name_start = static_cast<std::size_t>(name->data() - text.data());
  // For "/d/plan.old" and "new", 3 + 4 characters are kept, giving "/d/plan.new"; a name without
  // an extension is kept whole.
  const std::size_t stem_length = extension_dot(*name).value_or(name->size());
  std::string result = text.substr(0, name_start + stem_length);
  result += '.';
  result += extension;
  return PersistentFile::file_system(std::filesystem::path(std::move(result)));
}

bool same_file_name(std::string_view a, std::string_view b) { return path_file_name(a) == path_file_name(b); }

std::string persistent_file_debug(const PersistentFile& file) {
  const char* kind = file.is_file_system() ? "FileSystem" : "Embedded";
  return std::string("PersistentFile { source: ") + kind + "(" + debug_quoted(file.path().native()) + ") }";
}

}  // namespace orvel
