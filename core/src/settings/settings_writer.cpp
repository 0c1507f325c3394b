/*
 * Turns user settings into TOML text and writes it to the store's file. Saving borrows the shared
 * settings, builds the whole text in memory and hands it over in a single write, so a failed
 * borrow leaves the file untouched. The fixed tables print the keys they list with their current
 * values, while the keymap prints just the bindings that differ from the built-in ones. Strings go
 * through one quoting function and floats through one formatter that never uses an exponent.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "core/settings/settings_file.h"

namespace orvel::settings {
namespace {

// all_of is true for an empty range, so the empty key needs its own test; it must be written as
// "". A dot is not allowed either: TOML would read a.b as a key inside a nested table.
bool is_bare_key(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// A TOML basic string. Texts of plain printable ASCII come out as they are; quotes,
// backslashes and control characters are escaped so that no text can break the file.
void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (const char c : utf8_lossy(text)) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void append_key(std::string& out, std::string_view key) {
  if (is_bare_key(key)) {
    out += key;
  } else {
    append_quoted(out, key);
  }
}

void append_value(std::string& out, bool value) { out += value ? "true" : "false"; }
void append_value(std::string& out, float value) { out += format_settings_float(value); }
template <class E>
  requires std::is_enum_v<E>
void append_value(std::string& out, E value) {
  append_quoted(out, variant_name(value));
}

template <class Table>
void append_table(std::string& out, const Table& table) {
  out += '[';
  out += Table::table_name;
  out += "]\n";
  // The comma fold runs left to right, so the lines keep the order of keys().
  std::apply(
      [&](const auto&... key) {
        ((out += key.name, out += " = ", append_value(out, (table.*key.member).value), out += '\n'), ...);
      },
      Table::keys());
  out += '\n';
}

void append_keymap(std::string& out, const Keymap& keymap, KeyCodeName key_names) {
  // The views borrow the action names from the keymap's entries, which must outlive this list.
  std::vector<std::pair<std::string_view, std::string>> changed;
  for (const KeymapEntry& entry : keymap.entries) {
    const auto built_in = keymap.defaults.find(entry.action);
    // An action without a built-in binding counts as changed too, or it would be lost on the next
    // load.
    if (built_in == keymap.defaults.end() || built_in->second.binding != entry.binding) {
      changed.emplace_back(entry.action, entry.binding.to_text(key_names));
    }
  }
  // string_view ordering compares bytes as unsigned values; a prefix sorts first.
  std::sort(changed.begin(), changed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The header is written even when nothing changed.
  out += "[keymap]\n";
  for (const auto& [action, text] : changed) {
    append_key(out, action);
    out += " = ";
    append_quoted(out, text);
    out += '\n';
  }
}

}  // namespace

// Writes a float with the fewest digits that read back to the same value, always with a decimal
// point unless it is nan or infinite.
std::string format_settings_float(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest digits come in scientific form ("-1.25e+02"); spell them out in full.
  char buffer[32];
  // The longest shortest form has nine digits, a sign, a point and a two-digit exponent, 15
  // characters in all, so the buffer cannot run out.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = scientific.find('e');
  std::string text;
  std::string digits;
  for (const char c : scientific.substr(0, e)) {
    if (c == '-') {
      text += c;
    } else if (c != '.') {
      digits += c;
    }
  }
  int exponent = 0;
  const std::string_view exponent_text = scientific.substr(e + 1);
  // from_chars takes a leading minus but not a plus, so the plus is stepped over.
  std::from_chars(exponent_text.data() + (exponent_text.front() == '+'), exponent_text.data() + exponent_text.size(),
                  exponent);
  // 12.5 arrives as 1.25e+01: digits 125, point 2, giving 12.5. For 0.05 the digits are 5 and
  // point is -1, so one zero goes in after "0.". Zero has digit 0 and point 1 and becomes 0.0.
  const int point = exponent + 1;  // digits before the decimal point
  const auto size = static_cast<int>(digits.size());
  if (point <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= size) {
    // The trailing .0 keeps a whole number a TOML float; without it the value would read as an
    // integer.
    text += digits + std::string(static_cast<std::size_t>(point - size), '0') + ".0";
  } else {
    text += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return text;
}

std::string settings_text(const UserSettings& settings, KeyCodeName key_names) {
  std::string out;
  out.reserve(1024);
  append_table(out, settings.system);
  append_table(out, settings.theme);
  append_table(out, settings.camera_control);
  append_table(out, settings.interface);
  append_table(out, settings.performance);
  append_table(out, settings.tool);
  append_keymap(out, settings.keymap, key_names);
  return out;
}

Result<void, SettingsWriteError> save_settings(const SettingsStore& store) {
  if (!store.file) return Err{SettingsWriteError{SettingsWriteError::Kind::NoFile, "No file configured"}};
  // The borrow lasts until the function returns, so it also covers the write.
  auto hold = store.settings->try_borrow();
  if (!hold) {
    return Err{SettingsWriteError{SettingsWriteError::Kind::Borrow,
                                  std::string(model::borrow_error_text(hold.error()))}};
  }
  const std::string text = settings_text(**hold, store.key_names);
  const IoResult written =
      store.file->write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!written) return Err{SettingsWriteError{SettingsWriteError::Kind::Io, written.error().message}};
  return {};
}

}  // namespace orvel::settings
