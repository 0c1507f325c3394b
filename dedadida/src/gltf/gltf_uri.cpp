/*
 * Turns a reference found in a glTF document into bytes. `load_gltf_uri` decodes a data URI in
 * memory, through percent decoding and, when marked so, strict base64. Any other reference is
 * percent-decoded, checked as UTF-8 and joined to the folder of the glTF file before the target is
 * read. Malformed text and an unavailable file give different errors, which lets the caller word
 * its warning.
 */
#include <algorithm>

#include "base/utf8.h"
#include "gltf/gltf_internal.h"

namespace orvel {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The folder part of a path's text, or none for an empty path or a root. A bare file
// name has the empty folder.
std::optional<std::string> parent_folder(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty() || path == "/") return std::nullopt;
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  std::string_view folder = path.substr(0, slash);
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  // The slash was the leading one, as in "/scene.gltf", so the folder is the root and not the
  // empty folder of a bare name.
  if (folder.empty()) return std::string("/");
  return std::string(folder);
}

}  // namespace

// Returns `text` itself when it has no escape, otherwise a view of `storage`, so both must outlive
// the result. A malformed escape is kept as written.
std::string_view percent_decode_uri(std::string_view text, std::string& storage) {
  if (text.find('%') == std::string_view::npos) return text;
  storage.clear();
  storage.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "a%4" the test is 1 + 2 < 3, so the '%' is copied
    // literally.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        storage.push_back(static_cast<char>(hi * 16 + lo));
        // Together with the loop's own step this passes all three characters; "%20" gives 2 * 16 +
        // 0 = 32, a space.
        i += 2;
        continue;
      }
    }
    storage.push_back(text[i]);
  }
  return storage;
}

// Accepts whole groups of four characters, with padding allowed just at the end; whitespace is
// refused. Empty text gives an empty vector.
std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // Non-empty text has at least four characters here, so the second to last can be read.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  const std::size_t data_chars = text.size() - padding;
  std::uint32_t acc = 0;
  for (std::size_t i = 0; i < data_chars; ++i) {
    const int v = base64_value(text[i]);
    if (v < 0) return std::nullopt;  // also a '=' before the end
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    if (i % 4 == 3) {
      out.push_back(static_cast<std::uint8_t>(acc >> 16));
      out.push_back(static_cast<std::uint8_t>(acc >> 8));
      out.push_back(static_cast<std::uint8_t>(acc));
      acc = 0;
    }
  }
  // The last group: two characters carry one byte, three carry two; unused bits must be zero.
  if (padding == 2) {
    // Two characters hold 12 bits, of which the low 4 are spare: "TQ==" gives 0x4D0, so the byte
    // is 0x4D.
    if (acc & 0xF) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(acc >> 4));
  } else if (padding == 1) {
    // Three characters hold 18 bits with 2 spare: "TWE=" gives the bytes 0x4D and 0x61.
    if (acc & 0x3) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(acc >> 10));
    out.push_back(static_cast<std::uint8_t>(acc >> 2));
  }
  return out;
}

Result<std::vector<std::uint8_t>, SceneIoError> load_gltf_uri(const PersistentFile& file, std::string_view uri) {
  std::string storage;
  if (uri.size() >= 5 && uri.starts_with("data:")) {
    const std::string_view rest = uri.substr(5);
    const auto comma = rest.find(',');
    if (comma == std::string_view::npos) return Err{SceneIoError::invalid_directory()};
    std::string_view params = rest.substr(0, comma);
    bool base64 = false;
    while (true) {
      const auto semi = params.find(';');
      // The marker may stand anywhere among the parameters. For "image/png;base64" the first pass
      // sees the media type and the second finds the marker.
      if (params.substr(0, semi) == "base64") base64 = true;
      if (semi == std::string_view::npos) break;
      params.remove_prefix(semi + 1);
    }
    // Percent decoding comes first, so padding written as "%3D" reaches the base64 decoder as '='.
    const std::string_view data = percent_decode_uri(rest.substr(comma + 1), storage);
    if (!base64) return std::vector<std::uint8_t>(data.begin(), data.end());
    auto bytes = decode_base64_strict(data);
    if (!bytes) return Err{SceneIoError::invalid_directory()};
    return std::move(*bytes);
  }

  std::string reference(percent_decode_uri(uri, storage));
  // Checked after decoding, since escapes can produce bytes that are not valid UTF-8.
  if (!is_valid_utf8(reference)) return Err{SceneIoError::invalid_directory()};
  std::replace(reference.begin(), reference.end(), '\\', '/');
  // The error carries the reference as the document wrote it, not the decoded path.
  auto missing = [&] { return Err{SceneIoError::external_dependency(std::string(uri))}; };
  // No file name holds a NUL byte; passed on, it would cut the path short and name another file.
  if (!file.is_file_system() || reference.find('\0') != std::string::npos) return missing();
  auto folder = parent_folder(file.path().native());
  if (!folder) return missing();
  std::string joined;
  if (reference.starts_with('/')) {
    joined = std::move(reference);
  } else if (folder->empty() || folder->back() == '/') {
    joined = *folder + reference;
  } else {
    // "models/scene.gltf" with the reference "tex/a.png" gives "models/tex/a.png".
    joined = *folder + "/" + reference;
  }
  const PersistentFile target = PersistentFile::file_system(std::filesystem::path(joined));
  if (!target.exists()) return missing();
  // Only regular files are read; anything else (a folder, a device) reads as empty bytes.
  return target.read().to_vector();
}

}  // namespace orvel
