#pragma once

// Schema-driven record reader over MsgpackDecoder: records as maps, arrays or bin
// payloads; required, optional and defaulted fields; lists with reservation caps; unit
// and data enumerations; texts, blobs, fixed arrays and tracked values. Every reader
// family (compressed and plain documents, history records) reads through these.

#include <array>
#include <bitset>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/huge_pages.h"
#include "base/result.h"
#include "base/utf8.h"
#include "core/model/canvas.h"
#include "core/model/decode_error.h"
#include "core/model/msgpack_decoder.h"
#include "core/model/tracked_value.h"
#include "core/model/value_traits.h"
#include "record/schema.h"

namespace orvel::model {

namespace codec_detail {

// ---- texts ------------------------------------------------------------------------------

template <class T>
struct TypeText;  // static std::string_view expecting(), optional bin()

template <class T>
std::string_view expecting_text();
template <class T>
std::string_view bin_expecting_text();

template <class T>
constexpr std::string_view number_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "usize";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  else if constexpr (std::is_same_v<T, float>) return "f32";
  else return "a number";
}

template <class T>
concept Number = (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);

template <class T>
std::string_view expecting_text() {
  if constexpr (std::is_same_v<T, bool>) {
    return "a boolean";
  } else if constexpr (Number<T>) {
    return number_name<T>();
  } else if constexpr (TextValue<T>) {
    return "a string";
  } else if constexpr (BlobValue<T>) {
    return "byte array";
  } else if constexpr (ListValue<T>) {
    if constexpr (BlobValue<typename T::value_type>) return "a sequence of byte arrays";
    else return "a sequence";
  } else if constexpr (is_std_array<T>::value) {
    using E = typename T::value_type;
    constexpr std::size_t N = std::tuple_size_v<T>;
    if constexpr (Number<E>) {
      static const std::string text = ("a sequence of " + std::to_string(N) + " " + std::string(number_name<E>()) +
                (std::is_same_v<E, float> && N >= 9 ? "values" : " values"));
      return text;
    } else {
      static const std::string text = ("an array of length " + std::to_string(N));
      return text;
    }
  } else if constexpr (is_optional<T>::value) {
    return expecting_text<typename T::value_type>();
  } else if constexpr (is_tracked<T>::value) {
    return expecting_text<typename T::value_type>();
  } else if constexpr (is_guarded<T>::value) {
    return expecting_text<std::remove_cvref_t<decltype(*std::declval<T&>().borrow())>>();
  } else if constexpr (Record<T>) {
    if constexpr (has_bare_type_name<T>()) {
      return T::record_name;
    } else {
      static const std::string text = ("struct " + std::string(T::record_name));
      return text;
    }
  } else if constexpr (UnitEnum<T>) {
    static const std::string text = ("enum " + std::string(EnumInfo<T>::name));
    return text;
  } else if constexpr (DataEnum<T>) {
    static const std::string text = ("enum " + std::string(T::type_name));
    return text;
  } else {
    static_assert(sizeof(T) == 0, "not a value kind of the record schema");
  }
}

// The text when a bin byte is offered where a T is wanted.
template <class T>
std::string_view bin_expecting_text() {
  if constexpr (is_optional<T>::value) return "option";
  else if constexpr (is_tracked<T>::value) return bin_expecting_text<typename T::value_type>();
  else return expecting_text<T>();
}

template <Record R>
std::string_view length_text() {
  if constexpr (has_bare_type_name<R>()) {
    return R::record_name;
  } else {
    constexpr std::size_t n = field_count<R>();
    static const std::string text = ("struct " + std::string(R::record_name) + " with " +
                                               std::to_string(n) + (n == 1 ? " element" : " elements"));
    return text;
  }
}

template <class T>
struct is_canvas_data : std::false_type {};
template <class Texel>
struct is_canvas_data<CanvasData<Texel>> : std::true_type {};

// ---- small failures ---------------------------------------------------------------------

[[noreturn]] inline void fail_unexpected_marker(std::uint8_t m) {
  DecodeError e;
  e.kind = DecodeErrorKind::UnexpectedMarker;
  e.marker = m;
  fail(std::move(e));
}

[[noreturn]] inline void fail_count(std::uint64_t n) {
  DecodeError e;
  e.kind = DecodeErrorKind::CountMismatch;
  e.count = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX));
  fail(std::move(e));
}

[[noreturn]] inline void fail_invalid_utf8(std::string_view bytes) {
  DecodeError e;
  e.kind = DecodeErrorKind::InvalidUtf8;
  e.utf8_position = valid_utf8_prefix(bytes);
  std::size_t pos = e.utf8_position;
  (void)decode_utf8(bytes, pos);
  // A bad sequence that runs into the end may only be cut short.
  if (pos < bytes.size()) e.utf8_length = pos - e.utf8_position;
  fail(std::move(e));
}

inline std::string_view as_text(std::span<const std::byte> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// The shared refusal of a value whose marker cannot start the wanted kind: scalars are
// described by value, str payloads are read and described (or InvalidUtf8), containers
// take a depth level and are described by kind. Never returns.
[[noreturn]] inline void refuse(MsgpackDecoder& d, std::uint8_t m, std::string_view expecting) {
  switch (classify(m)) {
    case MarkerClass::Reserved:
      fail_unexpected_marker(m);
    case MarkerClass::Str: {
      const std::string_view s = as_text(d.read_payload(d.read_length(m)));
      if (!is_valid_utf8(s)) fail_invalid_utf8(s);
      fail(invalid_type_error(Unexpected::of_str(s), expecting));
    }
    case MarkerClass::Bin:
      (void)d.read_payload(d.read_length(m));
      fail(invalid_type_error(Unexpected::bytes(), expecting));
    case MarkerClass::Array: {
      (void)d.read_length(m);
      auto g = d.enter();
      fail(invalid_type_error(Unexpected::seq(), expecting));
    }
    case MarkerClass::Map: {
      (void)d.read_length(m);
      auto g = d.enter();
      fail(invalid_type_error(Unexpected::map(), expecting));
    }
    case MarkerClass::Ext: {
      (void)d.read_length(m);
      auto g = d.enter();
      fail(invalid_type_error(Unexpected::newtype(), expecting));
    }
    default:
      fail(invalid_type_error(d.describe_scalar(m), expecting));
  }
}

// Numbers and flags refuse every non-scalar marker before reading any length.
[[noreturn]] inline void refuse_scalar(MsgpackDecoder& d, std::uint8_t m, std::string_view expecting) {
  switch (classify(m)) {
    case MarkerClass::Nil:
    case MarkerClass::Bool:
    case MarkerClass::Unsigned:
    case MarkerClass::Signed:
    case MarkerClass::Float32:
    case MarkerClass::Float64:
      fail(invalid_type_error(d.describe_scalar(m), expecting));
    default:
      fail_unexpected_marker(m);
  }
}

// ---- scalars ----------------------------------------------------------------------------

template <Number T>
T read_number_value(MsgpackDecoder& d, std::string_view expecting) {
  const std::uint8_t m = d.take_marker();
  const MarkerClass c = classify(m);
  if (c != MarkerClass::Unsigned && c != MarkerClass::Signed && c != MarkerClass::Float32 &&
      c != MarkerClass::Float64) {
    refuse_scalar(d, m, expecting);
  }
  const model::Number n = d.read_number(m);
  if constexpr (std::is_same_v<T, float>) {
    return n.as_f32();
  } else if constexpr (std::is_floating_point_v<T>) {
    switch (n.kind) {
      case model::Number::Kind::Unsigned: return static_cast<T>(n.u);
      case model::Number::Kind::Signed: return static_cast<T>(n.i);
      case model::Number::Kind::Float: return static_cast<T>(n.f);
    }
    return T{};
  } else {
    if (n.kind == model::Number::Kind::Float) fail(invalid_type_error(n.unexpected(), expecting));
    if (n.kind == model::Number::Kind::Unsigned) {
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        fail(invalid_value_error(n.unexpected(), expecting));
      }
      return static_cast<T>(n.u);
    }
    if (n.i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (n.i >= 0 && static_cast<std::uint64_t>(n.i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
      fail(invalid_value_error(n.unexpected(), expecting));
    }
    return static_cast<T>(n.i);
  }
}

inline bool read_bool_value(MsgpackDecoder& d, std::string_view expecting) {
  const std::uint8_t m = d.take_marker();
  if (m == 0xc2 || m == 0xc3) return m == 0xc3;
  refuse_scalar(d, m, expecting);
}

// A tracked f32 is a bare number or a one-element array holding a number; any other
// complete value is refused after it was read whole.
inline float read_scalar_or_vector(MsgpackDecoder& d) {
  static constexpr std::string_view kNoMatch = "data did not match any variant of untagged enum ScalarOrVector";
  auto as_float = [](const model::Number& n) { return n.as_f32(); };
  auto is_number = [](MarkerClass c) {
    return c == MarkerClass::Unsigned || c == MarkerClass::Signed || c == MarkerClass::Float32 ||
           c == MarkerClass::Float64;
  };
  const std::uint8_t m = d.take_marker();
  const MarkerClass c = classify(m);
  if (is_number(c)) return as_float(d.read_number(m));
  if (c == MarkerClass::Array) {
    const std::uint64_t n = d.read_length(m);
    auto guard = d.enter();
    if (n == 1) {
      const std::uint8_t e = d.take_marker();
      if (is_number(classify(e))) return as_float(d.read_number(e));
      d.put_back(e);
    }
    for (std::uint64_t i = 0; i < n; ++i) d.skip_value();
    fail(described_error(std::string(kNoMatch)));
  }
  d.put_back(m);
  d.skip_value();
  fail(described_error(std::string(kNoMatch)));
}

// ---- payload-carrying values ------------------------------------------------------------

template <class T>
void read_value(MsgpackDecoder& d, T& out, std::string_view expecting);
template <class T>
void from_byte(std::uint8_t b, T& out, std::string_view expecting);

inline std::string read_text(MsgpackDecoder& d, std::string_view expecting) {
  const std::uint8_t m = d.take_marker();
  const MarkerClass c = classify(m);
  if (c == MarkerClass::Str) {
    const std::string_view s = as_text(d.read_payload(d.read_length(m)));
    if (!is_valid_utf8(s)) fail_invalid_utf8(s);
    return std::string(s);
  }
  if (c == MarkerClass::Bin) {
    const std::string_view s = as_text(d.read_payload(d.read_length(m)));
    if (!is_valid_utf8(s)) fail(invalid_value_error(Unexpected::bytes(), expecting));
    return std::string(s);
  }
  refuse(d, m, expecting);
}

// At most this many bytes of a blob are allocated before they arrive; past it, storage
// grows by doubling as bytes come in, so a forged length costs at most one chunk.
inline constexpr std::size_t kBlobFirstChunk = 64 * 1024;

// Moves `v` into fresh storage for `capacity` elements, advised for huge pages before
// anything touches it.
template <class E>
void grow_blob_storage(std::vector<E>& v, std::size_t capacity) {
  std::vector<E> next;
  next.reserve(capacity);
  advise_huge_pages(next.data(), capacity * sizeof(E));
  next.insert(next.end(), v.begin(), v.end());
  v.swap(next);
}

// Running out of memory while reading: a read failure, as the source would report it.
inline DecodeError out_of_memory_error() {
  DecodeError e;
  e.kind = DecodeErrorKind::DataReadFailed;
  e.io = IoError{IoErrorKind::OutOfMemory, 0, "out of memory"};
  return e;
}

// A payload of n bytes that is no whole number of elements: its last bytes are read past,
// then the value fails.
template <class E>
void refuse_ragged_tail(MsgpackDecoder& d, std::uint64_t n, bool page) {
  if (n % sizeof(E) == 0) return;
  d.skip_bytes(n % sizeof(E));
  fail(described_error(page ? "page byte length not aligned to element size"
                            : "byte length not aligned to element size"));
}

// The elements of a bin payload of n bytes, streamed into `out` (replaced) in chunks. A
// length that is no whole number of elements reads all its bytes, then fails. Every array
// of plain elements in documents and history records (canvas pages, mesh arrays, normal-map
// pixels) comes through here: the bytes land in storage typed and aligned for E, with no
// byte buffer and no second copy.
template <class E>
void read_bin_elements(MsgpackDecoder& d, std::vector<E>& out, std::uint64_t n, bool page) {
  static_assert(std::is_trivially_copyable_v<E>);
  out.clear();
  const std::uint64_t whole = n / sizeof(E);
  try {
    while (out.size() < whole) {
      const std::uint64_t missing = whole - out.size();
      const std::size_t step = static_cast<std::size_t>(
          std::min<std::uint64_t>(missing, std::max(kBlobFirstChunk / sizeof(E), out.size())));
      const std::size_t at = out.size();
      if (at + step > out.capacity()) grow_blob_storage(out, at + step);
      out.resize(at + step);
      d.read_payload_bytes(reinterpret_cast<std::byte*>(out.data() + at), step * sizeof(E));
    }
  } catch (std::bad_alloc&) {
    fail(out_of_memory_error());
  }
  refuse_ragged_tail<E>(d, n, page);
}

// The raw bytes of a str that is not UTF-8 (a UTF-8 str is refused).
inline void read_blob_str_bytes(MsgpackDecoder& d, std::uint64_t n, std::vector<std::byte>& out,
                                std::string_view expecting) {
  d.read_payload_into(out, n);
  const std::string_view s = as_text(out);
  if (is_valid_utf8(s)) fail(invalid_type_error(Unexpected::of_str(s), expecting));
}

// Whole elements past `max_bytes` fail at once; a ragged tail is left to the alignment check.
template <class E>
void check_page_fits(std::uint64_t n, std::uint64_t max_bytes) {
  if (n - n % sizeof(E) > max_bytes) fail(described_error("page byte length exceeds its canvas"));
}

// A canvas page measured against its canvas up to this size is allocated whole before its
// bytes arrive. Only the bytes that arrive touch it, but a forged length past this should
// not claim a whole 1 GiB page at once.
inline constexpr std::uint64_t kPageUpFrontBytes = std::uint64_t{256} << 20;

// The elements of a bin payload of n bytes read into a canvas page (replaced). A length
// measured against its canvas (`bounded`) is allocated once, unwritten, and the bytes land
// in it straight from the source; other lengths grow with the bytes that arrive, as
// read_bin_elements does, but without moving or zeroing what arrived.
template <class E>
void read_bin_page(MsgpackDecoder& d, CanvasPage<E>& out, std::uint64_t n, bool bounded, bool page) {
  const std::uint64_t whole = n / sizeof(E);
  try {
    if (whole > SIZE_MAX / sizeof(E)) throw std::bad_alloc();
    if (bounded && n <= kPageUpFrontBytes) {
      out = CanvasPage<E>::uninitialized(static_cast<std::size_t>(whole));
      d.read_payload_bytes(reinterpret_cast<std::byte*>(out.data()), out.size() * sizeof(E));
    } else {
      out = CanvasPage<E>();
      std::size_t done = 0;
      while (done < whole) {
        const std::size_t step = static_cast<std::size_t>(
            std::min<std::uint64_t>(whole - done, std::max(kBlobFirstChunk / sizeof(E), done)));
        out.resize_uninitialized(done + step);
        d.read_payload_bytes(reinterpret_cast<std::byte*>(out.data() + done), step * sizeof(E));
        done += step;
      }
    }
  } catch (std::bad_alloc&) {
    fail(out_of_memory_error());
  }
  refuse_ragged_tail<E>(d, n, page);
}

// A blob: the elements of a bin, or of a str that is not UTF-8. A canvas page declaring
// more than `max_bytes` fails before anything is allocated or decompressed.
template <class T>
void read_blob(MsgpackDecoder& d, T& out, std::string_view expecting, bool page,
               std::uint64_t max_bytes = UINT64_MAX) {
  using E = typename T::value_type;
  const std::uint8_t m = d.take_marker();
  const MarkerClass c = classify(m);
  if constexpr (is_canvas_page<T>::value) {
    if (c == MarkerClass::Bin) {
      const std::uint64_t n = d.read_length(m);
      check_page_fits<E>(n, max_bytes);
      read_bin_page(d, out, n, max_bytes != UINT64_MAX, page);
      return;
    }
  }
  std::vector<E> elements;
  if (c == MarkerClass::Bin) {
    const std::uint64_t n = d.read_length(m);
    check_page_fits<E>(n, max_bytes);
    read_bin_elements(d, elements, n, page);
  } else if (c == MarkerClass::Str) {
    std::vector<std::byte> bytes;
    const std::uint64_t n = d.read_length(m);
    check_page_fits<E>(n, max_bytes);
    read_blob_str_bytes(d, n, bytes, expecting);
    if (bytes.size() % sizeof(E) != 0) {
      fail(described_error(page ? "page byte length not aligned to element size"
                                : "byte length not aligned to element size"));
    }
    elements.resize(bytes.size() / sizeof(E));
    if (!bytes.empty()) std::memcpy(static_cast<void*>(elements.data()), bytes.data(), bytes.size());
  } else {
    refuse(d, m, expecting);
  }
  if constexpr (is_shared_array<T>::value) {
    out = T(std::move(elements));
  } else if constexpr (is_canvas_page<T>::value) {
    out = T(std::span<const E>(elements));
  } else {
    out = std::move(elements);
  }
}

// ---- making values to read into ---------------------------------------------------------

template <class T>
T make_for_read() {
  if constexpr (std::is_constructible_v<T, DeferIds>) {
    return T(DeferIds{});
  } else {
    return T{};
  }
}

// At most 1 MiB of elements is reserved up front, whatever a list declares.
template <class T>
constexpr std::uint64_t reservation_cap() {
  return std::max<std::uint64_t>(1, (std::uint64_t{1} << 20) / sizeof(T));
}

// ---- sequences --------------------------------------------------------------------------

// The bytes page `page` of a canvas of `texels` texels may hold: a full page or the rest
// of the canvas, none past its end.
template <class Texel>
constexpr std::uint64_t canvas_page_capacity(std::uint64_t texels, std::uint64_t page) {
  const std::uint64_t pages = texels / kTexelsPerPage<Texel> + (texels % kTexelsPerPage<Texel> != 0 ? 1 : 0);
  if (page >= pages) return 0;
  const std::uint64_t rest = texels - page * kTexelsPerPage<Texel>;
  return std::min(rest, kTexelsPerPage<Texel>) * sizeof(Texel);
}

template <class T>
void read_element(MsgpackDecoder& d, T& out, std::uint64_t max_bytes = UINT64_MAX) {
  if constexpr (BlobValue<T>) {
    read_blob(d, out, expecting_text<T>(), /*page=*/true, max_bytes);
  } else {
    read_value(d, out, expecting_text<T>());
  }
}

// `canvas_texels`, when given, is the size of the canvas whose pages the list holds: each
// page is refused before it is read if it declares more bytes than its place can hold.
template <class L>
void read_list(MsgpackDecoder& d, L& out, std::string_view expecting,
               std::optional<std::uint64_t> canvas_texels = std::nullopt) {
  using E = typename L::value_type;
  const std::uint8_t m = d.take_marker();
  const MarkerClass c = classify(m);
  L list;
  if (c == MarkerClass::Array) {
    const std::uint64_t n = d.read_length(m);
    auto guard = d.enter();
    list.reserve(static_cast<std::size_t>(std::min(n, reservation_cap<E>())));
    for (std::uint64_t i = 0; i < n; ++i) {
      E element = make_for_read<E>();
      std::uint64_t max_bytes = UINT64_MAX;
      if constexpr (BlobValue<E>) {
        if (canvas_texels) max_bytes = canvas_page_capacity<typename E::value_type>(*canvas_texels, i);
      }
      read_element(d, element, max_bytes);
      list.push_back(std::move(element));
    }
  } else if (c == MarkerClass::Bin) {
    // Offering a byte reads nothing more, so the payload stays valid meanwhile.
    const auto bytes = d.read_payload(d.read_length(m));
    for (std::byte b : bytes) {
      E element = make_for_read<E>();
      from_byte(std::to_integer<std::uint8_t>(b), element, bin_expecting_text<E>());
      list.push_back(std::move(element));
    }
  } else {
    refuse(d, m, expecting);
  }
  out = std::move(list);
}

template <class A>
void read_fixed(MsgpackDecoder& d, A& out, std::string_view expecting) {
  using E = typename A::value_type;
  constexpr std::size_t N = std::tuple_size_v<A>;
  const std::uint8_t m = d.take_marker();
  const MarkerClass c = classify(m);
  A value{};
  if (c == MarkerClass::Array) {
    const std::uint64_t n = d.read_length(m);
    auto guard = d.enter();
    for (std::size_t i = 0; i < N; ++i) {
      if (i == n) fail(invalid_length_error(n, expecting));
      read_value(d, value[i], expecting_text<E>());
    }
    if (n > N) fail_count(N);
  } else if (c == MarkerClass::Bin) {
    // Bytes are offered one by one, so an element that takes no byte refuses the first
    // one before a short payload is noticed.
    const auto bytes = d.read_payload(d.read_length(m));
    for (std::size_t i = 0; i < N; ++i) {
      if (i == bytes.size()) fail(invalid_length_error(bytes.size(), expecting));
      from_byte(std::to_integer<std::uint8_t>(bytes[i]), value[i], bin_expecting_text<E>());
    }
  } else {
    refuse(d, m, expecting);
  }
  out = std::move(value);
}

// ---- enumerations -----------------------------------------------------------------------

// Reads a variant identifier: an index, a name as str, or raw name bytes. Returns the
// variant index.
inline std::size_t read_variant_identifier(MsgpackDecoder& d, const std::string_view* names, std::size_t count) {
  static constexpr std::string_view kExpect = "variant identifier";
  const std::uint8_t m = d.take_marker();
  const MarkerClass c = classify(m);
  auto find = [&](std::string_view s) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < count; ++i) {
      if (names[i] == s) return i;
    }
    return std::nullopt;
  };
  if (c == MarkerClass::Unsigned) {
    const model::Number n = d.read_number(m);
    if (n.u >= count) {
      fail(invalid_value_error(n.unexpected(), "variant index 0 <= i < " + std::to_string(count)));
    }
    return static_cast<std::size_t>(n.u);
  }
  if (c == MarkerClass::Str || c == MarkerClass::Bin) {
    const std::string_view s = as_text(d.read_payload(d.read_length(m)));
    if (auto i = find(s)) return *i;
    if (c == MarkerClass::Str && !is_valid_utf8(s)) fail_invalid_utf8(s);
    fail(unknown_variant_error(c == MarkerClass::Str ? std::string(s) : utf8_lossy(s), names, count));
  }
  refuse(d, m, kExpect);
}

// Unit enums and data enums: a bare identifier, or a one-entry map {identifier: value}
// (the value nil for a unit variant). The map takes no depth level.
template <class Names, class OnVariant>
void read_enum(MsgpackDecoder& d, const Names& names, OnVariant&& on_variant) {
  const std::uint8_t m = d.take_marker();
  if (classify(m) == MarkerClass::Map) {
    std::uint64_t entries = 0;
    bool count_read = true;
    if (m >= 0x80 && m <= 0x8f) {
      entries = m - 0x80u;
    } else {
      try {
        entries = d.read_length(m);
      } catch (DecodeFailure&) {
        if (d.settings().enum_map_count_failure == EnumMapCountFailure::Propagate) throw;
        count_read = false;
      }
    }
    if (!count_read) {
      auto guard = d.enter();
      fail(invalid_type_error(Unexpected::map(), "variant identifier"));
    }
    if (entries != 1) fail_count(entries);
    const std::size_t index = read_variant_identifier(d, names.data(), names.size());
    on_variant(index, /*in_map=*/true);
    return;
  }
  d.put_back(m);
  const std::size_t index = read_variant_identifier(d, names.data(), names.size());
  on_variant(index, /*in_map=*/false);
}

inline void expect_nil(MsgpackDecoder& d) {
  const std::uint8_t m = d.take_marker();
  if (m != 0xc0) fail_unexpected_marker(m);
}

template <UnitEnum E>
void read_unit_enum(MsgpackDecoder& d, E& out) {
  read_enum(d, EnumInfo<E>::variants, [&](std::size_t index, bool in_map) {
    if (in_map) expect_nil(d);
    out = static_cast<E>(index);
  });
}

template <DataEnum D, std::size_t... I>
void read_variant_payload(MsgpackDecoder& d, D& out, std::size_t index, bool in_map, std::index_sequence<I...>) {
  using V = decltype(out.value);
  (void)((index == I ? ([&] {
    using A = std::variant_alternative_t<I, V>;
    if constexpr (std::is_same_v<A, std::monostate>) {
      if (in_map) expect_nil(d);
      out.value.template emplace<I>();
    } else {
      if (!in_map) fail(invalid_type_error(Unexpected::unit_variant(), "newtype variant"));
      A payload = make_for_read<A>();
      read_value(d, payload, expecting_text<A>());
      out.value.template emplace<I>(std::move(payload));
    }
  }(), true) : false) || ...);
}

template <DataEnum D>
void read_data_enum(MsgpackDecoder& d, D& out) {
  read_enum(d, D::variant_names, [&](std::size_t index, bool in_map) {
    read_variant_payload(d, out, index, in_map, std::make_index_sequence<std::variant_size_v<decltype(out.value)>>{});
  });
}

// ---- records ----------------------------------------------------------------------------

template <Record R>
const auto& field_names() {
  static const auto names = std::apply(
      [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; }, R::fields());
  return names;
}

// Index of the field a key names, or -1 for a key to ignore.
template <Record R>
long read_field_key(MsgpackDecoder& d) {
  static constexpr std::string_view kExpect = "field identifier";
  const std::uint8_t m = d.take_marker();
  const MarkerClass c = classify(m);
  const auto& names = field_names<R>();
  if (c == MarkerClass::Unsigned) {
    const model::Number n = d.read_number(m);
    return n.u < names.size() ? static_cast<long>(n.u) : -1;
  }
  if (c == MarkerClass::Str || c == MarkerClass::Bin) {
    const std::string_view s = as_text(d.read_payload(d.read_length(m)));
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == s) return static_cast<long>(i);
    }
    return -1;
  }
  refuse(d, m, kExpect);
}

template <class F>
constexpr bool field_is_tracked() {
  return is_tracked<typename F::member_type>::value;
}

template <class F>
std::string_view field_expecting(const F& f) {
  return f.expecting.empty() ? expecting_text<typename F::member_type>() : f.expecting;
}

template <class F>
std::string_view field_bin_expecting(const F& f) {
  using M = typename F::member_type;
  if constexpr (is_optional<M>::value) {
    return "option";
  } else {
    return f.expecting.empty() ? bin_expecting_text<M>() : f.expecting;
  }
}

// Reads field `index` of `record`. Records that take their ids up front keep the ids of
// their tracked values; the others draw one right after each value.
template <Record R>
void read_field(MsgpackDecoder& d, R& record, std::size_t index) {
  std::size_t i = 0;
  for_each_field<R>([&](const auto& f) {
    if (i++ != index) return;
    auto& member = f.of(record);
    using M = std::remove_cvref_t<decltype(member)>;
    if constexpr (is_tracked<M>::value) {
      if constexpr (std::is_same_v<typename M::value_type, float>) {
        member.value = read_scalar_or_vector(d);
      } else {
        read_value(d, member.value, field_expecting(f));
      }
      if constexpr (!takes_ids_up_front<R>()) member.id = UniqueId::next();
    } else if constexpr (is_canvas_data<R>::value) {
      if constexpr (is_vector<M>::value) {
        // Pages are measured against the width and height read before them (0 when not yet
        // read); a product past 64 bits leaves every page its full size.
        const std::uint64_t texels = canvas_texel_count(record.width, record.height).value_or(UINT64_MAX);
        read_list(d, member, field_expecting(f), texels);
      } else {
        read_value(d, member, field_expecting(f));
      }
    } else {
      read_value(d, member, field_expecting(f));
    }
  });
}

template <Record R>
void field_from_byte(std::uint8_t b, R& record, std::size_t index) {
  std::size_t i = 0;
  for_each_field<R>([&](const auto& f) {
    if (i++ != index) return;
    auto& member = f.of(record);
    using M = std::remove_cvref_t<decltype(member)>;
    if constexpr (is_tracked<M>::value) {
      from_byte(b, member.value, field_bin_expecting(f));
      if constexpr (!takes_ids_up_front<R>()) member.id = UniqueId::next();
    } else {
      from_byte(b, member, field_bin_expecting(f));
    }
  });
}

template <Record R>
constexpr auto field_presences() {
  return std::apply([](const auto&... f) { return std::array<Presence, sizeof...(f)>{f.presence...}; },
                    R::fields());
}

// True when fields from `first` on may all be left out of an array or bin form.
template <Record R>
bool rest_defaults_in_arrays(std::size_t first) {
  constexpr auto presences = field_presences<R>();
  for (std::size_t i = first; i < presences.size(); ++i) {
    if (presences[i] != Presence::Default) return false;
  }
  return true;
}

template <Record R>
R make_record() {
  if constexpr (takes_ids_up_front<R>()) {
    return R{};  // the ids of a new record, in declaration order
  } else {
    return make_for_read<R>();
  }
}

template <Record R>
void read_record(MsgpackDecoder& d, R& out, std::string_view expecting) {
  constexpr std::size_t N = field_count<R>();
  static_assert(N <= 64);
  const std::uint8_t m = d.take_marker();
  const MarkerClass c = classify(m);
  if (c == MarkerClass::Map) {
    const std::uint64_t entries = d.read_length(m);
    auto guard = d.enter();
    R record = make_record<R>();
    std::bitset<64> seen;
    const auto& names = field_names<R>();
    for (std::uint64_t e = 0; e < entries; ++e) {
      const long index = read_field_key<R>(d);
      if (index < 0) {
        d.skip_value();
        continue;
      }
      if (seen[static_cast<std::size_t>(index)]) fail(duplicate_field_error(names[static_cast<std::size_t>(index)]));
      seen.set(static_cast<std::size_t>(index));
      read_field(d, record, static_cast<std::size_t>(index));
    }
    constexpr auto presences = field_presences<R>();
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i] && presences[i] == Presence::Required) fail(missing_field_error(names[i]));
    }
    out = std::move(record);
  } else if (c == MarkerClass::Array) {
    const std::uint64_t n = d.read_length(m);
    auto guard = d.enter();
    R record = make_record<R>();
    for (std::size_t i = 0; i < N; ++i) {
      if (i == n) {
        if (!rest_defaults_in_arrays<R>(i)) fail(invalid_length_error(n, length_text<R>()));
        break;
      }
      read_field(d, record, i);
    }
    if (n > N) fail_count(N);
    out = std::move(record);
  } else if (c == MarkerClass::Bin) {
    const auto bytes = d.read_payload(d.read_length(m));
    R record = make_record<R>();
    for (std::size_t i = 0; i < N; ++i) {
      if (i == bytes.size()) {
        if (!rest_defaults_in_arrays<R>(i)) fail(invalid_length_error(bytes.size(), length_text<R>()));
        break;
      }
      field_from_byte(std::to_integer<std::uint8_t>(bytes[i]), record, i);
    }
    out = std::move(record);
  } else {
    refuse(d, m, expecting);
  }
}

// ---- dispatch ---------------------------------------------------------------------------

template <class T>
void read_value(MsgpackDecoder& d, T& out, std::string_view expecting) {
  if constexpr (std::is_same_v<T, bool>) {
    out = read_bool_value(d, expecting);
  } else if constexpr (UnitEnum<T>) {
    read_unit_enum(d, out);
  } else if constexpr (Number<T>) {
    out = read_number_value<T>(d, expecting);
  } else if constexpr (std::is_same_v<T, std::string>) {
    out = read_text(d, expecting);
  } else if constexpr (std::is_same_v<T, SharedString>) {
    out = SharedString(read_text(d, expecting));
  } else if constexpr (is_optional<T>::value) {
    const std::uint8_t m = d.take_marker();
    if (m == 0xc0) {
      out.reset();
    } else {
      d.put_back(m);
      auto value = make_for_read<typename T::value_type>();
      read_value(d, value, expecting);
      out = std::move(value);
    }
  } else if constexpr (is_tracked<T>::value) {
    // A tracked value outside a record field: value, then its id.
    if constexpr (std::is_same_v<typename T::value_type, float>) {
      out.value = read_scalar_or_vector(d);
    } else {
      read_value(d, out.value, expecting);
    }
    out.id = UniqueId::next();
  } else if constexpr (is_guarded<T>::value) {
    using V = std::remove_cvref_t<decltype(*out.borrow())>;
    V value = make_for_read<V>();
    read_value(d, value, expecting);
    *out.borrow_mut() = std::move(value);
  } else if constexpr (BlobValue<T>) {
    read_blob(d, out, expecting, /*page=*/false);
  } else if constexpr (ListValue<T>) {
    read_list(d, out, expecting);
  } else if constexpr (is_std_array<T>::value) {
    read_fixed(d, out, expecting);
  } else if constexpr (Record<T>) {
    read_record(d, out, expecting);
  } else if constexpr (DataEnum<T>) {
    read_data_enum(d, out);
  } else {
    static_assert(sizeof(T) == 0, "not a value kind of the record schema");
  }
}

// One byte of a bin payload offered as an unsigned integer to a T.
template <class T>
void from_byte(std::uint8_t b, T& out, std::string_view expecting) {
  if constexpr (Number<T>) {
    out = static_cast<T>(b);
  } else if constexpr (is_tracked<T>::value) {
    from_byte(b, out.value, expecting);
    out.id = UniqueId::next();
  } else {
    (void)out;
    fail(invalid_type_error(Unexpected::of_unsigned(b), expecting));
  }
}

}  // namespace codec_detail

// ---- entry points -----------------------------------------------------------------------

// Reads one value of type T (usually a root record) from the decoder. Errors are thrown
// as DecodeFailure; use decode_value to get a result instead.
template <class T>
void read_value(MsgpackDecoder& d, T& out) {
  codec_detail::read_value(d, out, codec_detail::expecting_text<T>());
}

// Reads one value from a source. Every failure, running out of memory included, is a
// DecodeError; whatever was built before it is released.
template <class T>
Result<T, DecodeError> decode_value(ByteSource& source, DecoderSettings settings = {}) {
  try {
    MsgpackDecoder decoder(source, settings);
    T value = codec_detail::make_for_read<T>();
    read_value(decoder, value);
    return value;
  } catch (DecodeFailure& f) {
    return Err{std::move(f.error)};
  } catch (std::bad_alloc&) {
    return Err{codec_detail::out_of_memory_error()};
  }
}

// Reads one value from a zstd stream, then the stream to its end: a frame's checksum
// comes after its content, and damage there or a cut past the value's last byte would
// otherwise pass unseen.
template <class T>
Result<T, DecodeError> decode_compressed_value(ZstdSource& source, DecoderSettings settings = {}) {
  auto value = decode_value<T>(source, settings);
  if (!value.ok()) return value;
  if (auto end = source.read_to_end(); !end.ok()) {
    DecodeError e;
    e.kind = DecodeErrorKind::DataReadFailed;
    e.io = std::move(end.error());
    return Err{std::move(e)};
  }
  return value;
}

template <class T>
Result<T, DecodeError> decode_bytes(std::span<const std::byte> bytes, DecoderSettings settings = {}) {
  MemorySource source(bytes);
  return decode_value<T>(source, settings);
}

}  // namespace orvel::model
