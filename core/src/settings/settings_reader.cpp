// Reads settings.toml. toml++ is used header-only in this file alone, with the TOML 1.1
// additions switched on and without exceptions. Its assertions and assumptions are off:
// toml++ 3.3 asserts (and, under clang, assumes) preconditions that some malformed files
// break, and then reports those files as parse errors; a damaged settings file must give
// an error, never an abort or undefined behaviour.
#define TOML_HEADER_ONLY 1
#define TOML_ENABLE_UNRELEASED_FEATURES 1
#define TOML_EXCEPTIONS 0
#define TOML_ASSERT(expr) static_cast<void>(0)
#include <toml++/impl/preprocessor.h>
#undef TOML_ASSERT_ASSUME
#define TOML_ASSERT_ASSUME(expr) static_cast<void>(0)
#undef TOML_ASSUME
#define TOML_ASSUME(...) static_cast<void>(0)
#include <toml++/toml.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/utf8.h"
#include "core/debug_text.h"
#include "core/settings/settings_file.h"

namespace orvel::settings {
namespace {

struct Reject {
  std::string message;
};

using ReadResult = Result<std::monostate, Reject>;

ReadResult reject(std::string message) { return Err{Reject{std::move(message)}}; }

// Rounds a double to the nearest float, keeping its sign; out-of-range values become
// infinities rather than being left to an undefined conversion.
float to_f32(double value) {
  constexpr double kOverflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
  if (std::isfinite(value) && std::fabs(value) >= kOverflow) {
    return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(value));
  }
  return static_cast<float>(value);
}

std::optional<float> number_as_f32(const toml::node& node) {
  if (const auto* i = node.as_integer()) return static_cast<float>(i->get());
  if (const auto* f = node.as_floating_point()) return to_f32(f->get());
  return std::nullopt;
}

ReadResult read_value(const toml::node& node, bool& out, std::string_view key) {
  const auto* b = node.as_boolean();
  if (!b) return reject(fmt::format("`{}`: expected a boolean", key));
  out = b->get();
  return std::monostate{};
}

// A number, or an array holding exactly one number.
ReadResult read_value(const toml::node& node, float& out, std::string_view) {
  std::optional<float> value = number_as_f32(node);
  if (!value) {
    if (const auto* array = node.as_array(); array && array->size() == 1) value = number_as_f32(*array->get(0));
  }
  if (!value) return reject("data did not match any variant of untagged enum ScalarOrVector");
  out = *value;
  return std::monostate{};
}

template <class E>
  requires std::is_enum_v<E>
ReadResult read_value(const toml::node& node, E& out, std::string_view key) {
  const auto* s = node.as_string();
  if (!s) return reject(fmt::format("`{}`: expected a variant name", key));
  const auto variant = variant_from_name<E>(s->get());
  if (!variant) return reject(fmt::format("`{}`: unknown variant {}", key, debug_quoted(s->get())));
  out = *variant;
  return std::monostate{};
}

// Runs `read` for each key in order and stops at the first rejection.
template <class Keys, class F>
ReadResult for_each_key(const Keys& keys, F&& read) {
  ReadResult result = std::monostate{};
  std::apply([&](const auto&... key) { ((result.ok() ? void(result = read(key)) : void()), ...); }, keys);
  return result;
}

// A value table: a TOML table of known keys, or an array of the values in key order.
template <class Table>
Result<Table, Reject> read_table(const toml::node& node) {
  Table table;
  constexpr auto keys = Table::keys();
  constexpr std::size_t key_count = std::tuple_size_v<decltype(keys)>;
  ReadResult result = std::monostate{};
  if (const auto* t = node.as_table()) {
    result = for_each_key(keys, [&](const auto& key) -> ReadResult {
      const toml::node* value = t->get(key.name);
      if (!value) return std::monostate{};
      return read_value(*value, (table.*key.member).value, key.name);
    });
  } else if (const auto* array = node.as_array()) {
    if (array->size() != key_count) {
      return Err{Reject{fmt::format("[{}]: expected {} values, got {}", Table::table_name, key_count,
                                    array->size())}};
    }
    std::size_t index = 0;
    result = for_each_key(keys, [&](const auto& key) {
      return read_value(*array->get(index++), (table.*key.member).value, key.name);
    });
  } else {
    return Err{Reject{fmt::format("[{}]: expected a table", Table::table_name)}};
  }
  if (!result) return Err{result.error()};
  return table;
}

Result<Keymap, Reject> read_keymap(const toml::node& node) {
  const auto* t = node.as_table();
  if (!t) return Err{Reject{"[keymap]: expected a table"}};
  for (const auto& [key, value] : *t) {
    if (!value.is_string()) return Err{Reject{fmt::format("keymap {}: expected a text", debug_quoted(key.str()))}};
  }
  Keymap keymap = default_keymap();
  // toml++ keeps keys in byte order; unknown ids and unreadable bindings are skipped.
  for (const auto& [key, value] : *t) {
    KeymapEntry* entry = keymap.find(key.str());
    if (!entry) continue;
    if (auto binding = KeymapBinding::parse(value.as_string()->get())) entry->binding = *binding;
  }
  return keymap;
}

template <class Table>
ReadResult read_into(const toml::table& root, Table& out) {
  const toml::node* node = root.get(Table::table_name);
  if (!node) return reject(fmt::format("missing table [{}]", Table::table_name));
  auto table = read_table<Table>(*node);
  if (!table) return Err{table.error()};
  out = std::move(*table);
  return std::monostate{};
}

// toml++ 3.3 reaches undefined behaviour when its white-space test meets some non-ASCII
// characters, and it runs that test on characters in many places, inside strings of
// malformed files included. A text holding any of them is refused before it is parsed;
// the files we write are ASCII.
bool trips_whitespace_test(char32_t c) {
  return (c >= 0xA1 && c <= 0x499) || (c >= 0x2C5E && c <= 0x3057 && c != 0x3000) || (c >= 0xFB26 && c <= 0xFEFE);
}

std::optional<std::string> unsafe_for_toml_reader(std::string_view text) {
  std::size_t line = 1;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == '\n') ++line;
    const auto scalar = decode_utf8(text, pos);
    if (scalar && trips_whitespace_test(*scalar)) {
      return fmt::format("line {}: unsupported character U+{:04X}", line, static_cast<std::uint32_t>(*scalar));
    }
  }
  return std::nullopt;
}

// toml++ descends once per dotted-key part, table-name part, array and inline table, on
// the machine stack: a key of tens of thousands of parts overflows it. Such nesting is
// counted here, outside strings and comments, before the text reaches the parser. Our
// files nest two levels at most.
constexpr int kMaxTomlNesting = 64;

std::optional<std::string> nests_too_deep(std::string_view text) {
  std::size_t line = 1;
  int brackets = 0;  // open arrays, inline tables and table headers
  int dots = 0;      // dots of the key (or value) being read
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
  const auto starts = [&](std::size_t k, std::string_view s) { return text.substr(k, s.size()) == s; };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      dots = 0;
      ++i;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (starts(i, "\"\"\"") || starts(i, "'''")) {
      // A multi-line string ends at its closing quotes, up to two more quotes being content.
      const std::string_view quotes = text.substr(i, 3);
      const bool escapes = c == '"';
      i += 3;
      while (i < text.size() && !starts(i, quotes)) {
        if (text[i] == '\n') ++line;
        i += escapes && text[i] == '\\' ? 2 : 1;
      }
      i += 3;
      for (int extra = 0; extra < 2 && at(i) == c; ++extra) ++i;
    } else if (c == '"' || c == '\'') {
      // A one-line string; a line break ends it (the parser refuses that file anyway).
      ++i;
      while (i < text.size() && text[i] != c && text[i] != '\n') i += c == '"' && text[i] == '\\' ? 2 : 1;
      if (at(i) == c) ++i;
    } else {
      if (c == '[' || c == '{') ++brackets;
      if ((c == ']' || c == '}') && brackets > 0) --brackets;
      if (c == '=' || c == ',' || c == '[' || c == ']' || c == '{' || c == '}') dots = 0;
      if (c == '.') ++dots;
      if (brackets + dots > kMaxTomlNesting) {
        return fmt::format("line {}: nested deeper than {} levels", line, kMaxTomlNesting);
      }
      ++i;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<UserSettings, SettingsReadError> load_settings(std::string_view text) {
  if (auto problem = unsafe_for_toml_reader(text)) return Err{SettingsReadError{std::move(*problem)}};
  if (auto problem = nests_too_deep(text)) return Err{SettingsReadError{std::move(*problem)}};
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    const auto& error = parsed.error();
    return Err{SettingsReadError{fmt::format("line {}, column {}: {}", error.source().begin.line,
                                             error.source().begin.column, error.description())}};
  }
  const toml::table& root = parsed.table();
  UserSettings settings;
  ReadResult result = read_into(root, settings.system);
  if (result) result = read_into(root, settings.theme);
  if (result) result = read_into(root, settings.camera_control);
  if (result) result = read_into(root, settings.interface);
  if (result) result = read_into(root, settings.performance);
  if (result) result = read_into(root, settings.tool);
  if (!result) return Err{SettingsReadError{result.error().message}};
  const toml::node* keymap_node = root.get("keymap");
  if (!keymap_node) return Err{SettingsReadError{"missing table [keymap]"}};
  auto keymap = read_keymap(*keymap_node);
  if (!keymap) return Err{SettingsReadError{keymap.error().message}};
  settings.keymap = std::move(*keymap);
  return settings;
}

}  // namespace orvel::settings
