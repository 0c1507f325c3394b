#pragma once

// MessagePack writer for the document records. One encoder serves every sink; the record
// schema (schema.h) decides field order, keys and which fields are written, so the
// bytes of a record are the same through every sink.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/result.h"
#include "core/model/byte_sink.h"
#include "core/model/guarded_cell.h"
#include "core/model/io_error.h"
#include "core/model/value_traits.h"
#include "record/schema.h"

namespace orvel::model {

struct RecordWriteSettings {
  std::uint16_t depth_limit = 1024;  // carried along; no writer nests that deep
  bool bare_values = false;          // a tracked f32 alone instead of a one-element array
  bool records_as_maps = true;       // records keyed by field name instead of arrays
  std::uint8_t byte_arrays = 0;      // no list or group of the model holds single bytes, so
                                     // no value of it changes the bytes
  bool blob_lengths_only = false;    // a blob as its bin header alone, for comparing the
                                     // small fields of a model without its bulk data
};

enum class RecordWriteErrorKind : std::uint8_t {
  MarkerWrite,     // the sink failed on the marker byte of a value or header
  DataWrite,       // the sink failed on the bytes behind a marker
  TextError,       // a writer refused without a sink error ("already mutably borrowed")
  LengthTooLarge,  // a string, blob or list of 2^32 or more; nothing of it was written
};

struct RecordWriteError {
  RecordWriteErrorKind kind = RecordWriteErrorKind::TextError;
  IoError io;        // MarkerWrite, DataWrite
  std::string text;  // TextError, LengthTooLarge

  friend bool operator==(const RecordWriteError&, const RecordWriteError&) = default;
};

using WriteResult = Result<void, RecordWriteError>;

RecordWriteError make_already_borrowed_error();

// The largest length a MessagePack header can carry.
inline constexpr std::uint64_t kMaxEncodedLength = 0xffffffffu;

#define ORVEL_WRITE_TRY(expr)          \
  do {                                 \
    if (auto r_ = (expr); !r_) return r_; \
  } while (0)

class RecordEncoder {
 public:
  RecordEncoder(ByteSink& sink, RecordWriteSettings settings = {}) : sink_(&sink), settings_(settings) {}

  const RecordWriteSettings& settings() const { return settings_; }
  ByteSink& sink() { return *sink_; }

  // ---- primitives: the smallest form of each value ----
  WriteResult write_nil() { return marker(0xc0); }
  WriteResult write_bool(bool v) { return marker(v ? 0xc3 : 0xc2); }
  WriteResult write_uint(std::uint64_t v);
  WriteResult write_sint(std::int64_t v);
  WriteResult write_f32(float v);
  WriteResult write_str(std::string_view text);
  WriteResult write_bin(std::span<const std::byte> bytes);
  // Headers only; lengths past 32 bits are refused before any byte is written.
  WriteResult write_str_header(std::uint64_t n);
  WriteResult write_bin_header(std::uint64_t n);
  WriteResult write_array_header(std::uint64_t n);
  WriteResult write_map_header(std::uint64_t n);

  // A record's header: a map or an array of its written field count.
  WriteResult write_record_header(std::size_t written_fields) {
    return settings_.records_as_maps ? write_map_header(written_fields) : write_array_header(written_fields);
  }
  // A field key; nothing when records are arrays.
  WriteResult write_key(std::string_view name) {
    return settings_.records_as_maps ? write_str(name) : WriteResult{};
  }
  // 0x91 and the f32, or the bare f32 with bare_values on.
  WriteResult write_tracked_f32(float v) {
    if (!settings_.bare_values) ORVEL_WRITE_TRY(write_array_header(1));
    return write_f32(v);
  }

  // ---- schema-driven ----
  template <class T>
  WriteResult write_value(const T& value);

  template <Record R>
  WriteResult write_record(const R& record);

  // Key (maps only), then the value.
  template <class T>
  WriteResult write_field(std::string_view name, const T& value) {
    ORVEL_WRITE_TRY(write_key(name));
    return write_value(value);
  }

 private:
  WriteResult marker(std::uint8_t byte);
  WriteResult data(std::span<const std::byte> bytes);
  WriteResult marker_and_be(std::uint8_t m, std::uint64_t v, int width);

  template <class D, std::size_t... I>
  WriteResult write_data_enum(const D& d, std::index_sequence<I...>);

  ByteSink* sink_;
  RecordWriteSettings settings_;
};

template <Record R>
WriteResult RecordEncoder::write_record(const R& record) {
  ORVEL_WRITE_TRY(write_record_header(written_field_count<R>()));
  WriteResult result;
  std::apply(
      [&](const auto&... f) {
        // Stops at the first failure: later fields are not touched.
        (void)((!f.written || (result = write_field(f.name, f.of(record))).ok()) && ...);
      },
      R::fields());
  return result;
}

template <class D, std::size_t... I>
WriteResult RecordEncoder::write_data_enum(const D& d, std::index_sequence<I...>) {
  WriteResult result;
  (void)((d.value.index() == I
              ? (result =
                     [&]() -> WriteResult {
                       using A = std::variant_alternative_t<I, decltype(d.value)>;
                       const std::string_view name = D::variant_names[I];
                       if constexpr (std::is_same_v<A, std::monostate>) {
                         return write_str(name);
                       } else {
                         ORVEL_WRITE_TRY(write_map_header(1));
                         ORVEL_WRITE_TRY(write_str(name));
                         return write_value(std::get<I>(d.value));
                       }
                     }(),
                 true)
              : false) ||
         ...);
  return result;
}

template <class T>
WriteResult RecordEncoder::write_value(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return write_bool(value);
  } else if constexpr (UnitEnum<T>) {
    return write_str(enum_name(value));
  } else if constexpr (std::is_same_v<T, float>) {
    return write_f32(value);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    return write_uint(value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return write_sint(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return write_str(value);
  } else if constexpr (std::is_same_v<T, SharedString>) {
    return write_str(value.view());
  } else if constexpr (is_optional<T>::value) {
    return value ? write_value(*value) : write_nil();
  } else if constexpr (is_tracked<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, float>) {
      return write_tracked_f32(value.value);
    } else {
      return write_value(value.value);
    }
  } else if constexpr (is_guarded<T>::value) {
    auto hold = value.try_borrow();
    if (!hold) return Err{make_already_borrowed_error()};
    return write_value(**hold);
  } else if constexpr (BlobValue<T>) {
    static_assert(!std::is_same_v<typename T::value_type, bool>, "a blob holds plain numbers");
    if (settings_.blob_lengths_only) return write_bin_header(value.size() * sizeof(typename T::value_type));
    return write_bin(std::as_bytes(std::span(value.data(), value.size())));
  } else if constexpr (ListValue<T> || is_std_array<T>::value) {
    ORVEL_WRITE_TRY(write_array_header(value.size()));
    for (const auto& element : value) ORVEL_WRITE_TRY(write_value(element));
    return {};
  } else if constexpr (Record<T>) {
    return write_record(value);
  } else if constexpr (DataEnum<T>) {
    return write_data_enum(value, std::make_index_sequence<std::variant_size_v<decltype(value.value)>>{});
  } else {
    static_assert(sizeof(T) == 0, "not a value kind of the record schema");
  }
}

// A whole record stream into one sink (the caller finishes the sink).
template <Record R>
WriteResult write_record_to(ByteSink& sink, const R& record, RecordWriteSettings settings = {}) {
  RecordEncoder encoder(sink, settings);
  return encoder.write_record(record);
}

}  // namespace orvel::model
