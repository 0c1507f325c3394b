#pragma once

// The one error of every MessagePack reader family (compressed and plain documents,
// history records). Other names the kinds go by:
//   MarkerReadFailed  MarkerRead
//   DataReadFailed    DataRead
//   CountMismatch     ElementCountMismatch
//   Described         Rejected, TextError
//   DepthExceeded     DepthExhausted, NestingTooDeep

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/io_error.h"

namespace orvel::model {

enum class DecodeErrorKind : std::uint8_t {
  MarkerReadFailed,  // a marker byte could not be read (end of input included)
  DataReadFailed,    // a length, number, ext type byte or payload could not be read
  UnexpectedMarker,  // 0xc1, or a marker the target cannot start with
  CountMismatch,     // surplus array elements (count taken), or an enum map of != 1 entries
  Described,         // a refusal with its text
  InvalidUtf8,       // a str payload that is not UTF-8 where text is required
  DepthExceeded,     // too many containers open at once
};

struct DecodeError {
  DecodeErrorKind kind = DecodeErrorKind::Described;
  IoError io;                                // MarkerReadFailed, DataReadFailed
  std::uint8_t marker = 0;                   // UnexpectedMarker
  std::uint32_t count = 0;                   // CountMismatch
  std::string text;                          // Described
  std::size_t utf8_position = 0;             // InvalidUtf8: first bad byte
  std::optional<std::size_t> utf8_length;    // InvalidUtf8: bad sequence, none when cut short

  // One line for logs and tests.
  std::string to_string() const;

  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

// What a reader met where it wanted something else, for the texts below.
struct Unexpected {
  enum class Kind : std::uint8_t {
    Bool, Unsigned, Signed, Float, Str, Bytes, Unit, Newtype, Seq, Map, UnitVariant
  };
  Kind kind = Kind::Unit;
  bool boolean = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string_view str;

  static Unexpected make(Kind k) {
    Unexpected u;
    u.kind = k;
    return u;
  }
  static Unexpected unit() { return make(Kind::Unit); }
  static Unexpected seq() { return make(Kind::Seq); }
  static Unexpected map() { return make(Kind::Map); }
  static Unexpected newtype() { return make(Kind::Newtype); }
  static Unexpected bytes() { return make(Kind::Bytes); }
  static Unexpected unit_variant() { return make(Kind::UnitVariant); }
  static Unexpected of_bool(bool b) {
    Unexpected u = make(Kind::Bool);
    u.boolean = b;
    return u;
  }
  static Unexpected of_unsigned(std::uint64_t v) {
    Unexpected u = make(Kind::Unsigned);
    u.u = v;
    return u;
  }
  static Unexpected of_signed(std::int64_t v) {
    Unexpected u = make(Kind::Signed);
    u.i = v;
    return u;
  }
  static Unexpected of_float(double v) {
    Unexpected u = make(Kind::Float);
    u.f = v;
    return u;
  }
  static Unexpected of_str(std::string_view s) {
    Unexpected u = make(Kind::Str);
    u.str = s;
    return u;
  }

  std::string describe() const;
};

DecodeError invalid_type_error(const Unexpected& found, std::string_view expecting);
DecodeError invalid_value_error(const Unexpected& found, std::string_view expecting);
DecodeError invalid_length_error(std::uint64_t length, std::string_view expecting);
// `names` joined as "`A`", "`A` or `B`", "one of `A`, `B`, `C`".
DecodeError unknown_variant_error(std::string_view name, const std::string_view* names, std::size_t count);
DecodeError missing_field_error(std::string_view field);
DecodeError duplicate_field_error(std::string_view field);
DecodeError described_error(std::string text);

// Shortest round-trip decimal; ".0" added to finite values without a point.
std::string float_text(double value);
// Between double quotes, with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text);

}  // namespace orvel::model
