/*
 * Encodes values as MessagePack into a sink, choosing the shortest integer and length form that
 * holds the value. The write functions pick a marker, and marker_and_be sends it followed by the
 * big-endian bytes. A header written on its own must be followed by exactly the bytes or items it
 * announces, since nothing here keeps count of them.
 */
#include "core/model/record_writer.h"

#include <fmt/format.h>

namespace orvel::model {

RecordWriteError make_already_borrowed_error() {
  return {RecordWriteErrorKind::TextError, {}, std::string(borrow_error_text(BorrowError::AlreadyMutablyBorrowed))};
}

namespace {
RecordWriteError too_long(std::string_view what, std::uint64_t n) {
  return {RecordWriteErrorKind::LengthTooLarge, {},
          fmt::format("{} of {} does not fit a 32-bit length", what, n)};
}
}  // namespace

// The marker and the bytes behind it go to the sink in separate runs, so that a failure
// tells which of the two the sink refused.
WriteResult RecordEncoder::marker(std::uint8_t byte) {
  const std::byte b{byte};
  if (auto r = sink_->write_all(std::span(&b, 1)); !r) {
    return Err{RecordWriteError{RecordWriteErrorKind::MarkerWrite, r.error(), {}}};
  }
  return {};
}

WriteResult RecordEncoder::data(std::span<const std::byte> bytes) {
  // An empty run succeeds without calling the sink.
  if (bytes.empty()) return {};
  if (auto r = sink_->write_all(bytes); !r) {
    return Err{RecordWriteError{RecordWriteErrorKind::DataWrite, r.error(), {}}};
  }
  return {};
}

// The highest byte goes first: v = 300 with width 2 puts out 0x01, then 0x2c. The width may not
// exceed the 8 bytes of the buffer.
WriteResult RecordEncoder::marker_and_be(std::uint8_t m, std::uint64_t v, int width) {
  ORVEL_WRITE_TRY(marker(m));
  std::array<std::byte, 8> out{};
  for (int i = 0; i < width; ++i) {
    out[static_cast<std::size_t>(i)] = std::byte(static_cast<std::uint8_t>(v >> (8 * (width - 1 - i))));
  }
  return data(std::span(out.data(), static_cast<std::size_t>(width)));
}

WriteResult RecordEncoder::write_uint(std::uint64_t v) {
  if (v < 0x80) return marker(static_cast<std::uint8_t>(v));
  if (v <= 0xff) return marker_and_be(0xcc, v, 1);
  if (v <= 0xffff) return marker_and_be(0xcd, v, 2);
  if (v <= 0xffffffffu) return marker_and_be(0xce, v, 4);
  return marker_and_be(0xcf, v, 8);
}

WriteResult RecordEncoder::write_sint(std::int64_t v) {
  // Non-negative values share the unsigned forms, so 5 is the single byte 0x05.
  if (v >= 0) return write_uint(static_cast<std::uint64_t>(v));
  const auto bits = static_cast<std::uint64_t>(v);
  // The low byte of the two's complement value is itself the marker: -1 gives 0xff and -32 gives
  // 0xe0.
  if (v >= -32) return marker(static_cast<std::uint8_t>(bits));
  if (v >= -128) return marker_and_be(0xd0, bits, 1);
  if (v >= -32768) return marker_and_be(0xd1, bits, 2);
  if (v >= INT32_MIN) return marker_and_be(0xd2, bits, 4);
  return marker_and_be(0xd3, bits, 8);
}

WriteResult RecordEncoder::write_f32(float v) { return marker_and_be(0xca, std::bit_cast<std::uint32_t>(v), 4); }

WriteResult RecordEncoder::write_str_header(std::uint64_t n) {
  // Checked before anything is sent, so a refused length leaves the sink untouched.
  if (n > kMaxEncodedLength) return Err{too_long("a string", n)};
  // A length of 31 fits in the marker as 0xbf, while 32 needs 0xd9 0x20.
  if (n < 32) return marker(static_cast<std::uint8_t>(0xa0 + n));
  if (n <= 0xff) return marker_and_be(0xd9, n, 1);
  if (n <= 0xffff) return marker_and_be(0xda, n, 2);
  return marker_and_be(0xdb, n, 4);
}

WriteResult RecordEncoder::write_bin_header(std::uint64_t n) {
  if (n > kMaxEncodedLength) return Err{too_long("a blob", n)};
  // Blobs have no form with the length inside the marker, so an empty one is 0xc4 0x00.
  if (n <= 0xff) return marker_and_be(0xc4, n, 1);
  if (n <= 0xffff) return marker_and_be(0xc5, n, 2);
  return marker_and_be(0xc6, n, 4);
}

WriteResult RecordEncoder::write_array_header(std::uint64_t n) {
  if (n > kMaxEncodedLength) return Err{too_long("a list", n)};
  if (n < 16) return marker(static_cast<std::uint8_t>(0x90 + n));
  // Lists and maps have no one-byte length form: 16 items are written as 0xdc 0x00 0x10.
  if (n <= 0xffff) return marker_and_be(0xdc, n, 2);
  return marker_and_be(0xdd, n, 4);
}

// n counts key and value pairs, not single items.
WriteResult RecordEncoder::write_map_header(std::uint64_t n) {
  if (n > kMaxEncodedLength) return Err{too_long("a map", n)};
  if (n < 16) return marker(static_cast<std::uint8_t>(0x80 + n));
  if (n <= 0xffff) return marker_and_be(0xde, n, 2);
  return marker_and_be(0xdf, n, 4);
}

WriteResult RecordEncoder::write_str(std::string_view text) {
  // The length is in bytes, not characters.
  ORVEL_WRITE_TRY(write_str_header(text.size()));
  return data(std::as_bytes(std::span(text.data(), text.size())));
}

WriteResult RecordEncoder::write_bin(std::span<const std::byte> bytes) {
  ORVEL_WRITE_TRY(write_bin_header(bytes.size()));
  return data(bytes);
}

}  // namespace orvel::model
