/*
 * Builds decode errors and turns them into text. The helpers for type, value, length, variant and
 * field problems format their message at once and store it through described_error, while the
 * other kinds keep raw values that to_string formats on demand. Unexpected::describe supplies the
 * "found" half of a message, with float_text and debug_quoted rendering its numbers and strings.
 */
#include "core/model/decode_error.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace orvel::model {

// Prints fixed notation, without an exponent, and keeps a decimal point so a float is not mistaken
// for an integer: 1 gives "1.0", 0.5 stays "0.5". The buffer has room for the longest doubles,
// which take over 300 characters in this form.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string out(buf, ec == std::errc{} ? end : buf);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        // The cast matters where char is signed: without it, bytes from 0x80 up would compare as
        // negative and be escaped as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string Unexpected::describe() const {
  switch (kind) {
    case Kind::Bool: return fmt::format("boolean `{}`", boolean);
    case Kind::Unsigned: return fmt::format("integer `{}`", u);
    case Kind::Signed: return fmt::format("integer `{}`", i);
    case Kind::Float: return fmt::format("floating point `{}`", float_text(f));
    case Kind::Str: return "string " + debug_quoted(str);
    case Kind::Bytes: return "byte array";
    case Kind::Unit: return "unit value";
    case Kind::Newtype: return "newtype struct";
    case Kind::Seq: return "sequence";
    case Kind::Map: return "map";
    case Kind::UnitVariant: return "unit variant";
  }
  return {};
}

DecodeError described_error(std::string text) {
  DecodeError e;
  e.kind = DecodeErrorKind::Described;
  e.text = std::move(text);
  return e;
}

// For an unsigned 5 and expecting "a string" the text is: invalid type: integer `5`, expected a
// string.
DecodeError invalid_type_error(const Unexpected& found, std::string_view expecting) {
  return described_error(fmt::format("invalid type: {}, expected {}", found.describe(), expecting));
}

DecodeError invalid_value_error(const Unexpected& found, std::string_view expecting) {
  return described_error(fmt::format("invalid value: {}, expected {}", found.describe(), expecting));
}

DecodeError invalid_length_error(std::uint64_t length, std::string_view expecting) {
  return described_error(fmt::format("invalid length {}, expected {}", length, expecting));
}

// The wording follows the count: `a`, then `a` or `b`, then one of `a`, `b`, `c`. names must point
// to at least count entries.
DecodeError unknown_variant_error(std::string_view name, const std::string_view* names, std::size_t count) {
  std::string list;
  if (count == 1) {
    list = fmt::format("`{}`", names[0]);
  } else if (count == 2) {
    list = fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    list = "one of ";
    for (std::size_t i = 0; i < count; ++i) list += fmt::format("{}`{}`", i ? ", " : "", names[i]);
  }
  return described_error(fmt::format("unknown variant `{}`, expected {}", name, list));
}

DecodeError missing_field_error(std::string_view field) {
  return described_error(fmt::format("missing field `{}`", field));
}

DecodeError duplicate_field_error(std::string_view field) {
  return described_error(fmt::format("duplicate field `{}`", field));
}

std::string DecodeError::to_string() const {
  switch (kind) {
    case DecodeErrorKind::MarkerReadFailed: return "marker read failed: " + io.message;
    case DecodeErrorKind::DataReadFailed: return "data read failed: " + io.message;
    case DecodeErrorKind::UnexpectedMarker: return fmt::format("unexpected marker 0x{:02x}", marker);
    case DecodeErrorKind::CountMismatch: return fmt::format("element count mismatch: {}", count);
    case DecodeErrorKind::Described: return text;
    case DecodeErrorKind::InvalidUtf8:
      // A missing length means the input stopped in the middle of a character, so only the
      // position can be given.
      return utf8_length ? fmt::format("invalid utf-8 at {} ({} bytes)", utf8_position, *utf8_length)
                         : fmt::format("incomplete utf-8 at {}", utf8_position);
    case DecodeErrorKind::DepthExceeded: return "depth limit exceeded";
  }
  return {};
}

}  // namespace orvel::model
