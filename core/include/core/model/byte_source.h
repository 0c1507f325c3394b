#pragma once

// Byte sources the record readers decode from: memory, a buffered file, and a zstd
// stream decoder over another source.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/model/io_error.h"

struct ZSTD_DCtx_s;

namespace orvel::model {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to out.size() bytes; 0 only at the end of input. Interrupted reads are repeated
  // inside the source.
  virtual Result<std::size_t, IoError> read_some(std::span<std::byte> out) = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::byte> bytes) : bytes_(bytes) {}
  Result<std::size_t, IoError> read_some(std::span<std::byte> out) override;
  std::size_t remaining() const { return bytes_.size() - pos_; }

 private:
  std::span<const std::byte> bytes_;
  std::size_t pos_ = 0;
};

// An open file read through a buffer; closes the descriptor when dropped. A read that
// would take the file past `limit` bytes fails with `limit_error` instead.
class BufferedFileSource final : public ByteSource {
 public:
  static constexpr std::size_t kDefaultCapacity = 8192;

  explicit BufferedFileSource(int fd, std::size_t capacity = kDefaultCapacity,
                              std::uint64_t limit = UINT64_MAX, IoError limit_error = {});
  ~BufferedFileSource() override;
  BufferedFileSource(const BufferedFileSource&) = delete;
  BufferedFileSource& operator=(const BufferedFileSource&) = delete;

  // Opens a regular file a user named (RegularFile::open: never waits on a FIFO, refuses
  // folders and devices with "not a regular file") and reads it no further than the growth
  // margin past its size at open. Open failures keep the operating system's errno.
  static Result<std::unique_ptr<BufferedFileSource>, IoError> open(const std::string& path,
                                                                   std::size_t capacity = kDefaultCapacity);
  Result<std::size_t, IoError> read_some(std::span<std::byte> out) override;

 private:
  Result<std::size_t, IoError> read_fd(std::span<std::byte> out);

  int fd_;
  std::vector<std::byte> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t limit_;
  std::uint64_t taken_ = 0;
  IoError limit_error_;
};

// Hands out `prefix` (bytes already taken from a source, e.g. to look at its first
// bytes) and then the rest of that source.
class PrefixedSource final : public ByteSource {
 public:
  PrefixedSource(std::vector<std::byte> prefix, std::unique_ptr<ByteSource> rest)
      : prefix_(std::move(prefix)), rest_(std::move(rest)) {}

  Result<std::size_t, IoError> read_some(std::span<std::byte> out) override;

 private:
  std::vector<std::byte> prefix_;
  std::size_t pos_ = 0;
  std::unique_ptr<ByteSource> rest_;
};

// Decompresses a zstd stream from an inner source, straight into the caller's buffer:
// every frame in turn, skippable frames passed over. Damaged data, a content checksum
// that does not match included, is an I/O error with zstd's text; a stream cut inside a
// frame ends early, so the reader fails on the bytes it misses. A reader that has all it
// wants calls read_to_end, which finds the damage past its last byte.
class ZstdSource final : public ByteSource {
 public:
  // The largest window a frame may ask for: our writer's level uses 2^21 bytes, and two
  // steps of margin cover other writers of the format. Larger frames fail with zstd's
  // "Frame requires too much memory for decoding".
  static constexpr int kWindowLogMax = 23;

  // Stops the program when no decompression context can be had.
  explicit ZstdSource(std::unique_ptr<ByteSource> inner);
  // The same, with a context that cannot be had as an OutOfMemory error.
  static Result<std::unique_ptr<ZstdSource>, IoError> create(std::unique_ptr<ByteSource> inner);
  ~ZstdSource() override;
  ZstdSource(const ZstdSource&) = delete;
  ZstdSource& operator=(const ZstdSource&) = delete;

  Result<std::size_t, IoError> read_some(std::span<std::byte> out) override;

  // Decompresses the rest of the stream, passing over its content, so that every frame's
  // checksum is checked; a stream that ends inside a frame is an UnexpectedEof error.
  Result<void, IoError> read_to_end();

 private:
  ZstdSource(ZSTD_DCtx_s* context, std::unique_ptr<ByteSource> inner);

  std::unique_ptr<ByteSource> inner_;
  ZSTD_DCtx_s* context_;
  // zstd's recommended input size, left uninitialised: every read writes before it is used.
  std::unique_ptr<std::byte[]> input_;
  std::size_t input_size_ = 0;
  std::size_t in_pos_ = 0;
  std::size_t in_end_ = 0;
  bool inner_done_ = false;
  bool ended_ = false;  // input and decoder both drained
  bool inside_frame_ = false;  // the decoder has taken part of a frame it has not finished
};

}  // namespace orvel::model
