/*
 * Finds the last component of a path and cuts it into stem and extension by its text alone,
 * without asking the disk. The stem and the extension are both cut at the dot that stem_cut picks,
 * so they agree on where it lies.
 */
#include "filesys/path_names.h"

#include "base/utf8.h"

namespace orvel {

std::optional<std::string_view> path_file_name(std::string_view path) {
  // Walk back over trailing separators and "." components to the last real component.
  std::size_t end = path.size();
  // "dir/model.STL/." takes two passes: the first finds "." at 14 and moves end there, the second
  // drops the slash and returns "model.STL" from 4 to 13.
  while (end > 0) {
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return std::nullopt;
    std::size_t start = path.rfind('/', end - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::string_view part = path.substr(start, end - start);
    if (part == ".") {
      end = start;
      continue;
    }
    if (part == "..") return std::nullopt;
    return part;
  }
  return std::nullopt;
}

namespace {
std::optional<std::size_t> stem_cut(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // A leading dot belongs to the name, so ".hidden" is all stem.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return dot;
}
}  // namespace

std::string path_file_stem(std::string_view path) {
  auto name = path_file_name(path);
  if (!name) return {};
  auto cut = stem_cut(*name);
  return utf8_lossy(cut ? name->substr(0, *cut) : *name);
}

std::optional<std::string_view> path_extension(std::string_view path) {
  auto name = path_file_name(path);
  if (!name) return std::nullopt;
  auto cut = stem_cut(*name);
  // "name." is cut at 4 with nothing after it: its stem is "name" and it has no extension.
  if (!cut || *cut + 1 == name->size()) return std::nullopt;
  return name->substr(*cut + 1);
}

}  // namespace orvel
