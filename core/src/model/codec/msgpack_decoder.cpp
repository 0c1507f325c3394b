/*
 * Decodes MessagePack from a byte source through a buffered window, where pos_ to end_ marks the
 * bytes read but not yet consumed. A marker byte is taken first and classified, and the marker is
 * then handed to the reader for its number, length or payload, which consumes the bytes behind it.
 * The order matters: a length has to be read before its payload, and a payload fully read or
 * skipped before the next marker is taken. Source failures and an early end of input are reported
 * as decode errors, while a marker passed to the wrong reader is fatal.
 */
#include "core/model/msgpack_decoder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "base/fatal.h"

namespace orvel::model {

namespace {
constexpr std::size_t kWindow = 64 * 1024;
constexpr std::size_t kFirstChunk = 64 * 1024;

DecodeError io_failure(DecodeErrorKind kind, IoError io) {
  DecodeError e;
  e.kind = kind;
  e.io = std::move(io);
  return e;
}
}  // namespace

// The one-byte forms are settled by range first, so the switch sees just 0xc0 to 0xdf. For
// example, 0x85 is a map, 0xa5 a string and 0xe5 a negative integer, each with its length or value
// inside the marker.
MarkerClass classify(std::uint8_t m) {
  if (m <= 0x7f) return MarkerClass::Unsigned;
  if (m <= 0x8f) return MarkerClass::Map;
  if (m <= 0x9f) return MarkerClass::Array;
  if (m <= 0xbf) return MarkerClass::Str;
  if (m >= 0xe0) return MarkerClass::Signed;
  switch (m) {
    case 0xc0: return MarkerClass::Nil;
    case 0xc1: return MarkerClass::Reserved;
    case 0xc2:
    case 0xc3: return MarkerClass::Bool;
    case 0xc4:
    case 0xc5:
    case 0xc6: return MarkerClass::Bin;
    case 0xc7:
    case 0xc8:
    case 0xc9: return MarkerClass::Ext;
    case 0xca: return MarkerClass::Float32;
    case 0xcb: return MarkerClass::Float64;
    case 0xcc:
    case 0xcd:
    case 0xce:
    case 0xcf: return MarkerClass::Unsigned;
    case 0xd0:
    case 0xd1:
    case 0xd2:
    case 0xd3: return MarkerClass::Signed;
    case 0xd4:
    case 0xd5:
    case 0xd6:
    case 0xd7:
    case 0xd8: return MarkerClass::Ext;
    case 0xd9:
    case 0xda:
    case 0xdb: return MarkerClass::Str;
    case 0xdc:
    case 0xdd: return MarkerClass::Array;
    default: return MarkerClass::Map;  // 0xde, 0xdf
  }
}

Unexpected Number::unexpected() const {
  switch (kind) {
    case Kind::Unsigned: return Unexpected::of_unsigned(u);
    case Kind::Signed: return Unexpected::of_signed(i);
    case Kind::Float: return Unexpected::of_float(f);
  }
  return Unexpected::unit();
}

float Number::as_f32() const {
  // A value that arrived as a 32-bit float is returned from its stored bits, so it does not pass
  // through double and NaN payloads survive.
  if (f32_bits) return std::bit_cast<float>(*f32_bits);
  switch (kind) {
    case Kind::Unsigned: return static_cast<float>(u);
    case Kind::Signed: return static_cast<float>(i);
    case Kind::Float: return static_cast<float>(f);
  }
  return 0;
}

MsgpackDecoder::MsgpackDecoder(ByteSource& source, DecoderSettings settings)
    : source_(source), settings_(settings), window_(kWindow), depth_(settings.depth_budget) {
  scratch_.reserve(128);
}

// One read from the source; an I/O error is thrown as the IoError.
std::size_t MsgpackDecoder::read_source(std::span<std::byte> out) {
  auto r = source_.read_some(out);
  if (!r) throw r.error();
  // A larger count would move end_ past the window, and later copies would read beyond it.
  if (*r > out.size()) fatal("number of read bytes exceeds limit");
  return *r;
}

// Drops whatever is still unread, so it may be called only once pos_ has reached end_. Both
// indexes are cleared before the read so that a throwing source leaves an empty window instead of
// stale bytes.
std::size_t MsgpackDecoder::fill() {
  pos_ = 0;
  end_ = 0;
  end_ = read_source(window_);
  return end_;
}

// Loops because a source may return fewer bytes than asked. With 30 bytes buffered and 100 wanted,
// 30 are copied, then the window is refilled for the other 70, again if need be. A read of zero
// bytes counts as the end of input.
void MsgpackDecoder::read_exact(std::byte* out, std::size_t n, DecodeErrorKind kind, const char* eof_text) {
  // What the window holds first.
  const std::size_t buffered = std::min(n, end_ - pos_);
  if (buffered) std::memcpy(out, window_.data() + pos_, buffered);
  pos_ += buffered;
  out += buffered;
  n -= buffered;
  while (n > 0) {
    std::size_t got = 0;
    try {
      // A request at least as large as the window skips it: one copy, not two.
      got = n >= window_.size() ? read_source({out, n}) : fill();
    } catch (IoError& io) {
      fail(io_failure(kind, std::move(io)));
    }
    if (got == 0) fail(io_failure(kind, IoError{IoErrorKind::UnexpectedEof, 0, eof_text}));
    if (n >= window_.size()) {
      out += got;
      n -= got;
      continue;
    }
    const std::size_t k = std::min(n, end_ - pos_);
    std::memcpy(out, window_.data() + pos_, k);
    pos_ += k;
    out += k;
    n -= k;
  }
}

std::uint8_t MsgpackDecoder::take_marker_slow() {
  std::byte b;
  read_exact(&b, 1, DecodeErrorKind::MarkerReadFailed, "failed to fill whole buffer");
  return std::to_integer<std::uint8_t>(b);
}

void MsgpackDecoder::put_back(std::uint8_t marker) {
  // There is room for one marker, and overwriting it would lose a byte of the stream.
  if (pending_) fatal("a marker is already pending");
  pending_ = marker;
}

// Big-endian, with a width of at most 8: bytes 0x01 0x2c give 1 * 256 + 44 = 300. The bytes are
// used straight from the window when all are there, otherwise gathered in buf.
std::uint64_t MsgpackDecoder::read_be(int width) {
  const std::size_t n = static_cast<std::size_t>(width);
  std::byte buf[8];
  const std::byte* p = buf;
  if (end_ - pos_ >= n) {
    p = window_.data() + pos_;
    pos_ += n;
  } else {
    read_exact(buf, n, DecodeErrorKind::DataReadFailed, "failed to fill whole buffer");
  }
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | std::to_integer<std::uint64_t>(p[i]);
  return v;
}

// For a map the result counts key and value pairs, and for an extension it leaves out the type
// byte; skip_value adjusts for both. For example, 0x93 gives 3 without reading on, while 0xdc
// reads two more bytes.
std::uint64_t MsgpackDecoder::read_length(std::uint8_t m) {
  if (m >= 0x80 && m <= 0x8f) return m - 0x80u;
  if (m >= 0x90 && m <= 0x9f) return m - 0x90u;
  if (m >= 0xa0 && m <= 0xbf) return m - 0xa0u;
  switch (m) {
    case 0xc4: case 0xd9: case 0xc7: return read_be(1);
    case 0xc5: case 0xda: case 0xdc: case 0xde: case 0xc8: return read_be(2);
    case 0xc6: case 0xdb: case 0xdd: case 0xdf: case 0xc9: return read_be(4);
    case 0xd4: return 1;
    case 0xd5: return 2;
    case 0xd6: return 4;
    case 0xd7: return 8;
    case 0xd8: return 16;
    default: fatal("not a marker with a length");
  }
}

Number MsgpackDecoder::read_number(std::uint8_t m) {
  Number n{Number::Kind::Unsigned};
  if (m <= 0x7f) {
    n.u = m;
  } else if (m >= 0xe0) {
    n.kind = Number::Kind::Signed;
    n.i = static_cast<std::int8_t>(m);
  } else if (m >= 0xcc && m <= 0xcf) {
    // The low bits of the marker choose the width: 0xcc, 0xcd, 0xce and 0xcf give 1, 2, 4 and 8
    // bytes.
    n.u = read_be(1 << (m - 0xcc));
  } else if (m >= 0xd0 && m <= 0xd3) {
    const int width = 1 << (m - 0xd0);
    const std::uint64_t raw = read_be(width);
    n.kind = Number::Kind::Signed;
    // read_be does not extend the sign, so the value is narrowed to its own width first. Bytes
    // 0xff 0x38 are 65336 as read and become -200 through int16_t.
    switch (width) {
      case 1: n.i = static_cast<std::int8_t>(raw); break;
      case 2: n.i = static_cast<std::int16_t>(raw); break;
      case 4: n.i = static_cast<std::int32_t>(raw); break;
      default: n.i = static_cast<std::int64_t>(raw); break;
    }
  } else if (m == 0xca) {
    n.kind = Number::Kind::Float;
    n.f32_bits = static_cast<std::uint32_t>(read_be(4));
    n.f = std::bit_cast<float>(*n.f32_bits);
  } else if (m == 0xcb) {
    n.kind = Number::Kind::Float;
    n.f = std::bit_cast<double>(read_be(8));
  } else {
    fatal("not a number marker");
  }
  return n;
}

void MsgpackDecoder::read_payload_into(std::vector<std::byte>& out, std::uint64_t n) {
  out.clear();
  try {
    // Grow with the bytes that actually arrive: a forged length costs at most one chunk.
    while (out.size() < n) {
      // A step is at most the larger of the first chunk and what has already arrived, so 200 KiB
      // is read as 64, 64 and 72 KiB.
      const std::uint64_t missing = n - out.size();
      const std::size_t step =
          static_cast<std::size_t>(std::min<std::uint64_t>(missing, std::max(kFirstChunk, out.size())));
      const std::size_t at = out.size();
      out.resize(at + step);
      read_exact(out.data() + at, step, DecodeErrorKind::DataReadFailed, "unexpected end of file");
    }
  } catch (std::bad_alloc&) {
    fail(io_failure(DecodeErrorKind::DataReadFailed, IoError{IoErrorKind::OutOfMemory, 0, "out of memory"}));
  }
}

// The span points into the window or into scratch_, so it holds only until a later read refills
// the one or rewrites the other. A payload that is just partly buffered is copied whole to
// scratch_ to make it contiguous.
std::span<const std::byte> MsgpackDecoder::read_payload(std::uint64_t n) {
  if (n <= end_ - pos_) {
    const std::span<const std::byte> in_place(window_.data() + pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return in_place;
  }
  read_payload_into(scratch_, n);
  return scratch_;
}

void MsgpackDecoder::skip_bytes(std::uint64_t n) {
  while (n > 0) {
    if (pos_ == end_) {
      std::size_t got = 0;
      try {
        got = fill();
      } catch (IoError& io) {
        fail(io_failure(DecodeErrorKind::DataReadFailed, std::move(io)));
      }
      if (got == 0) {
        fail(io_failure(DecodeErrorKind::DataReadFailed,
                        IoError{IoErrorKind::UnexpectedEof, 0, "unexpected end of file"}));
      }
    }
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, end_ - pos_));
    pos_ += k;
    n -= k;
  }
}

MsgpackDecoder::DepthGuard MsgpackDecoder::enter() {
  // The last level is not handed out: a budget of 3 lets two containers nest, and entering a third
  // fails.
  if (depth_ <= 1) {
    depth_ = 0;
    DecodeError e;
    e.kind = DecodeErrorKind::DepthExceeded;
    fail(std::move(e));
  }
  --depth_;
  return DepthGuard(*this);
}

void MsgpackDecoder::skip_value() {
  // Each open container holds one depth level and the number of items still to skip.
  std::vector<std::pair<std::uint64_t, DepthGuard>> open;
  // Nesting is kept in a vector, not in recursion, so deep input does not use up the call stack.
  // For 0x92 0x01 0x91 0x02, the outer count goes from 2 to 1 at 0x01 and to 0 at 0x91, which
  // opens an inner count of 1. 0x02 brings that to 0, and both are then popped.
  do {
    if (!open.empty()) --open.back().first;  // this value is an item of the innermost container
    const std::uint8_t m = take_marker();
    switch (classify(m)) {
      case MarkerClass::Nil:
      case MarkerClass::Bool:
        break;
      case MarkerClass::Unsigned:
      case MarkerClass::Signed:
      case MarkerClass::Float32:
      case MarkerClass::Float64:
        (void)read_number(m);
        break;
      case MarkerClass::Str:
      case MarkerClass::Bin:
        skip_bytes(read_length(m));
        break;
      case MarkerClass::Ext: {
        const std::uint64_t n = read_length(m);
        auto guard = enter();
        skip_bytes(n + 1);  // type byte and payload
        break;
      }
      case MarkerClass::Array:
      case MarkerClass::Map: {
        std::uint64_t n = read_length(m);
        // A pair is two values to skip. The length has at most 32 bits, so doubling it cannot
        // overflow.
        if (classify(m) == MarkerClass::Map) n *= 2;
        // Taken for an empty container too, so it must also fit the depth budget; its guard then
        // ends with this case.
        auto guard = enter();
        if (n > 0) open.emplace_back(n, std::move(guard));
        break;
      }
      case MarkerClass::Reserved: {
        DecodeError e;
        e.kind = DecodeErrorKind::UnexpectedMarker;
        e.marker = m;
        fail(std::move(e));
      }
    }
    while (!open.empty() && open.back().first == 0) open.pop_back();
  } while (!open.empty());
}

// A number is read from the input to be described, so its bytes are consumed afterwards.
Unexpected MsgpackDecoder::describe_scalar(std::uint8_t m) {
  switch (classify(m)) {
    case MarkerClass::Nil: return Unexpected::unit();
    case MarkerClass::Bool: return Unexpected::of_bool(m == 0xc3);
    case MarkerClass::Unsigned:
    case MarkerClass::Signed:
    case MarkerClass::Float32:
    case MarkerClass::Float64: return read_number(m).unexpected();
    default: fatal("not a scalar marker");
  }
}

}  // namespace orvel::model
