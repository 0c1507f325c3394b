#pragma once

// Pull decoder for MessagePack over a byte source: markers, lengths, numbers, payloads,
// the depth budget and skipping. Shared by every reader family; the record readers
// (record_reader.h) build on it. Failures are thrown as DecodeFailure inside the
// readers and turned into a DecodeError result at the entry points.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/byte_source.h"
#include "core/model/decode_error.h"

namespace orvel::model {

struct DecodeFailure : std::exception {
  explicit DecodeFailure(DecodeError e) : error(std::move(e)) {}
  const char* what() const noexcept override { return "decode failure"; }
  DecodeError error;
};

[[noreturn]] inline void fail(DecodeError e) { throw DecodeFailure(std::move(e)); }

// What an enum reader does when the entry count of a map-16 or map-32 in enum position
// cannot be read: report the read failure (compressed documents, history records), or
// take the marker as a bare variant identifier (plain documents).
enum class EnumMapCountFailure : std::uint8_t { Propagate, AsIdentifier };

struct DecoderSettings {
  std::uint16_t depth_budget = 1024;
  EnumMapCountFailure enum_map_count_failure = EnumMapCountFailure::Propagate;
};

// The classes of the 256 marker bytes.
enum class MarkerClass : std::uint8_t {
  Nil, Bool, Unsigned, Signed, Float32, Float64, Str, Bin, Array, Map, Ext, Reserved
};
MarkerClass classify(std::uint8_t marker);

// A number as it was stored.
struct Number {
  enum class Kind : std::uint8_t { Unsigned, Signed, Float } kind;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  // An f32 as stored, bit for bit: widening to double would quiet a signalling NaN.
  std::optional<std::uint32_t> f32_bits = std::nullopt;
  Unexpected unexpected() const;
  // The value as an f32: a stored f32 exactly, anything else rounded.
  float as_f32() const;
};

class MsgpackDecoder {
 public:
  explicit MsgpackDecoder(ByteSource& source, DecoderSettings settings = {});

  const DecoderSettings& settings() const { return settings_; }

  // The pending marker, else one byte from the source (MarkerReadFailed).
  std::uint8_t take_marker() {
    if (pending_) {
      const std::uint8_t m = *pending_;
      pending_.reset();
      return m;
    }
    if (pos_ < end_) return std::to_integer<std::uint8_t>(window_[pos_++]);
    return take_marker_slow();
  }
  void put_back(std::uint8_t marker);
  std::uint8_t peek_marker() {
    const std::uint8_t m = take_marker();
    put_back(m);
    return m;
  }

  // Length of a str or bin, count of an array or map, payload length of an ext (its
  // type byte is then the next byte). DataReadFailed when it cannot be read.
  std::uint64_t read_length(std::uint8_t marker);
  // The value of a number marker (Unsigned, Signed, Float32, Float64).
  Number read_number(std::uint8_t marker);

  // A payload of n bytes, valid until the next read from this decoder: in place when the
  // window holds it, else in the scratch buffer, which grows only as bytes arrive, never
  // to a declared length.
  std::span<const std::byte> read_payload(std::uint64_t n);
  // The same into a caller's buffer (replaced).
  void read_payload_into(std::vector<std::byte>& out, std::uint64_t n);
  void skip_bytes(std::uint64_t n);
  // Exactly n payload bytes into storage the caller has already grown to hold them
  // (DataReadFailed). Large reads go from the source straight into `out`.
  void read_payload_bytes(std::byte* out, std::size_t n) {
    read_exact(out, n, DecodeErrorKind::DataReadFailed, "unexpected end of file");
  }

  // One level of the depth budget for the life of the guard.
  class DepthGuard {
   public:
    explicit DepthGuard(MsgpackDecoder& d) : d_(&d) {}
    DepthGuard(DepthGuard&& o) noexcept : d_(std::exchange(o.d_, nullptr)) {}
    DepthGuard& operator=(DepthGuard&&) = delete;
    ~DepthGuard() {
      if (d_) ++d_->depth_;
    }

   private:
    MsgpackDecoder* d_;
  };
  [[nodiscard]] DepthGuard enter();
  std::uint16_t depth_budget() const { return depth_; }

  // Reads and drops one complete value of any kind, without recursion.
  void skip_value();

  // For a value that was refused: consumes what follows `marker` as far as needed to
  // describe it (a number's bytes, a str payload) and returns the description. Arrays,
  // maps and ext values are not consumed.
  Unexpected describe_scalar(std::uint8_t marker);

 private:
  void read_exact(std::byte* out, std::size_t n, DecodeErrorKind kind, const char* eof_text);
  std::uint8_t take_marker_slow();
  std::size_t fill();
  std::size_t read_source(std::span<std::byte> out);
  std::uint64_t read_be(int width);

  ByteSource& source_;
  DecoderSettings settings_;
  std::vector<std::byte> window_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::vector<std::byte> scratch_;
  std::optional<std::uint8_t> pending_;
  std::uint16_t depth_;
};

}  // namespace orvel::model
