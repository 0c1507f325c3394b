/*
 * Turns the bytes of a text scene file into UTF-8 and joins its continued lines. A UTF-16 byte
 * order mark selects a strict UTF-16 decode; other bytes stay as they are when they are valid
 * UTF-8 and are read as Latin-1 if not, so only malformed UTF-16 makes decoding fail.
 * decode_obj_text and read_text share that decision: the first returns a string of its own, the
 * second keeps either the file's bytes or the decoded text. Joining is a separate step, where no
 * result means the text can be used unchanged.
 */
#include <tbb/parallel_for.h>

#include <atomic>
#include <string>

#include "base/utf8.h"
#include "obj_reader.h"

namespace orvel {

namespace {

// A large text is checked in parts on the pool, each cut right before an ASCII byte: no
// character spans such a cut, so the text is UTF-8 when every part is.
bool is_utf8_text(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kPart = std::size_t{1} << 20;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.size() <= 2 * kPart) return is_valid_utf8(text);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start < text.size()) {
    // The cut moves forward past bytes of 0x80 and above, so a part can exceed kPart, and a text
    // with no ASCII after the first cut ends up as one part.
    std::size_t end = std::min(start + kPart, text.size());
    while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
    parts.push_back(text.substr(start, end - start));
    start = end;
  }
  std::atomic<bool> valid{true};
  tbb::parallel_for(std::size_t{0}, parts.size(), [&](std::size_t i) {
    // Once a part fails, parts not yet started skip their check. Relaxed order is enough: the flag
    // only goes from true to false, and parallel_for has finished before the final load.
    if (valid.load(std::memory_order_relaxed) && !is_valid_utf8(parts[i])) {
      valid.store(false, std::memory_order_relaxed);
    }
  });
  return valid.load();
}

// The decoded text when it differs from the bytes; none when the bytes are UTF-8 as they are.
Result<std::optional<std::string>, SceneIoError> decode_text_if_needed(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE))) {
    const bool big = bytes[0] == 0xFE;
    auto body = bytes.subspan(2);
    if (body.size() % 2 != 0) return Err{SceneIoError::unsupported_format()};
    std::string out;
    out.reserve(body.size());
    auto unit = [&](std::size_t i) {
      return big ? static_cast<char16_t>((body[i] << 8) | body[i + 1])
                 : static_cast<char16_t>(body[i] | (body[i + 1] << 8));
    };
    for (std::size_t i = 0; i < body.size(); i += 2) {
      char32_t u = unit(i);
      if (u >= 0xD800 && u <= 0xDBFF) {
        // The body's length is even, so a unit that starts inside it has both its bytes there.
        if (i + 2 >= body.size()) return Err{SceneIoError::unsupported_format()};
        char32_t low = unit(i + 2);
        if (low < 0xDC00 || low > 0xDFFF) return Err{SceneIoError::unsupported_format()};
        // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        return Err{SceneIoError::unsupported_format()};
      }
      append_utf8(out, u);
    }
    return std::optional<std::string>(std::move(out));
  }
  if (is_utf8_text(bytes)) return std::optional<std::string>();
  std::string out;
  // A Latin-1 byte takes at most two bytes in UTF-8: 0xE9 becomes C3 A9.
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) append_utf8(out, b);  // Latin-1: byte value = code point
  return std::optional<std::string>(std::move(out));
}

}  // namespace

Result<std::string, SceneIoError> decode_obj_text(std::span<const std::uint8_t> bytes) {
  auto decoded = decode_text_if_needed(bytes);
  if (!decoded.ok()) return Err{decoded.error()};
  if (decoded.value()) return std::move(*decoded.value());
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

namespace wavefront {

std::optional<std::string> join_continuation_lines(std::string_view text) {
  if (text.find('\\') == std::string_view::npos) return std::nullopt;
  bool any = false;
  scene_text::for_each_line(text, [&](std::string_view line) {
    std::string_view t = scene_text::trim_end(line);
    any = any || (!t.empty() && t.back() == '\\');
  });
  if (!any) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  scene_text::for_each_line(text, [&](std::string_view line) {
    std::string_view t = scene_text::trim_end(line);
    if (!t.empty() && t.back() == '\\') {
      out.append(t.substr(0, t.size() - 1));
      // The space keeps the tokens on both sides apart: "f 1 2\" followed by "3" becomes "f 1 2
      // 3".
      out += ' ';
    } else {
      out.append(t);
      out += '\n';
    }
  });
  return out;
}

Result<FileText, SceneIoError> read_text(const PersistentFile& file) {
  auto bytes = read_scene_file(file);
  if (!bytes) return Err{std::move(bytes.error())};
  FileText text{std::move(bytes.value()), std::nullopt};
  auto decoded = decode_text_if_needed(text.bytes);
  if (!decoded.ok()) return Err{decoded.error()};
  text.decoded = std::move(decoded.value());
  // The decoded text owns its characters, so the raw bytes can go; they had to stay until decoding
  // was done.
  if (text.decoded) text.bytes = FileBytes{};
  return text;
}

}  // namespace wavefront
}  // namespace orvel
