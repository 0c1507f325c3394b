#pragma once

// The byte sinks that record writers write into: memory, a buffered file, and a zstd
// frame (level 3) into a file or into memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/model/io_error.h"

struct ZSTD_CCtx_s;

namespace orvel::model {

using IoResult = Result<void, IoError>;

// Something that takes bytes: all of them, or an error.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual IoResult write_all(std::span<const std::byte> bytes) = 0;
};

// One operating-system file as a write destination: each call is one write that may
// take fewer bytes than offered.
class FileWriteTarget {
 public:
  virtual ~FileWriteTarget() = default;
  virtual Result<std::size_t, IoError> write_some(std::span<const std::byte> bytes) = 0;
};

// An open file descriptor, closed when dropped. Writes at most 2^31 - 1 bytes per call.
class FdWriteTarget final : public FileWriteTarget {
 public:
  explicit FdWriteTarget(int fd) : fd_(fd) {}
  ~FdWriteTarget() override;
  FdWriteTarget(const FdWriteTarget&) = delete;
  FdWriteTarget& operator=(const FdWriteTarget&) = delete;

  // Opens a file for writing, created or truncated.
  static Result<std::unique_ptr<FdWriteTarget>, IoError> create(const std::string& path);

  Result<std::size_t, IoError> write_some(std::span<const std::byte> bytes) override;
  // Closes now and reports the result (a later drop does nothing).
  IoResult close();
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Writes every byte, repeating interrupted and short writes; a write that takes nothing
// fails with WriteZero. `written` counts the bytes that reached the target.
IoResult write_fully(FileWriteTarget& target, std::span<const std::byte> bytes,
                     std::size_t* written = nullptr);

// A growable buffer; never fails (lack of memory stops the program).
class MemorySink final : public ByteSink {
 public:
  IoResult write_all(std::span<const std::byte> bytes) override;
  const std::vector<std::byte>& bytes() const { return buffer_; }
  std::vector<std::byte> take() { return std::move(buffer_); }

 private:
  std::vector<std::byte> buffer_;
};

// Gathers small runs in a buffer; a run at least as large as the buffer goes to the
// file directly after the buffered bytes.
class BufferedFileSink final : public ByteSink {
 public:
  static constexpr std::size_t kDefaultCapacity = 8192;

  explicit BufferedFileSink(std::unique_ptr<FileWriteTarget> target,
                            std::size_t capacity = kDefaultCapacity);
  // Flushes what is left, ignoring a failure: call flush() to know.
  ~BufferedFileSink() override;

  IoResult write_all(std::span<const std::byte> bytes) override;
  // Writes the buffered bytes; after a failure the unwritten ones stay for the next flush.
  IoResult flush();
  std::size_t buffered() const { return used_; }
  FileWriteTarget& target() { return *target_; }

 private:
  std::unique_ptr<FileWriteTarget> target_;
  std::vector<std::byte> buffer_;
  std::size_t used_ = 0;
};

// A zstd encoder at level 3 (library defaults otherwise, no dictionary): one frame, ending
// with zstd's content checksum so that a damaged frame is refused when read. Small runs are
// gathered in a staging area and compressed a block at a time. A large run is compressed where
// it lies, so that its matches are found in one piece, all but its last window and block,
// which are staged: once write_all returns, no later block refers to the caller's memory.
// The frame depends on how the bytes were split into runs, not only on the bytes.
class ZstdSink : public ByteSink {
 public:
  static constexpr int kLevel = 3;
  // Compressed in slices of this size where it lies; the output buffer holds one slice's.
  static constexpr std::size_t kSliceBytes = std::size_t{1} << 20;

  ZstdSink();
  ~ZstdSink() override;
  ZstdSink(const ZstdSink&) = delete;
  ZstdSink& operator=(const ZstdSink&) = delete;

  IoResult write_all(std::span<const std::byte> bytes) override;
  // Ends the frame and hands out every compressed byte; later writes fail.
  IoResult finish();
  bool finished() const { return finished_; }

 protected:
  // Takes one run of compressed bytes for the destination.
  virtual IoResult emit(std::span<const std::byte> bytes, std::size_t& taken) = 0;

 private:
  IoResult compress(std::span<const std::byte> bytes, bool last);
  IoResult stage(std::span<const std::byte> bytes);
  IoResult compress_staged();
  IoResult write_pending();

  ZSTD_CCtx_s* context_;
  std::size_t block_;        // the largest block
  std::size_t staged_tail_;  // the end of a large run that is staged: a window and a block
  std::size_t staging_size_;
  std::unique_ptr<std::byte[]> staging_;
  std::size_t staged_begin_ = 0;  // staged bytes not compressed yet
  std::size_t staged_end_ = 0;
  std::size_t output_size_;
  std::unique_ptr<std::byte[]> output_;
  std::size_t pending_begin_ = 0;
  std::size_t pending_end_ = 0;
  bool finished_ = false;
};

// Sink A: compresses straight into a file.
class CompressedFileSink final : public ZstdSink {
 public:
  explicit CompressedFileSink(std::unique_ptr<FileWriteTarget> target) : target_(std::move(target)) {}
  FileWriteTarget& target() { return *target_; }

 protected:
  IoResult emit(std::span<const std::byte> bytes, std::size_t& taken) override;

 private:
  std::unique_ptr<FileWriteTarget> target_;
};

// Sink C: compresses into a growable buffer.
class CompressedMemorySink final : public ZstdSink {
 public:
  IoResult write_all(std::span<const std::byte> bytes) override;
  const std::vector<std::byte>& bytes() const { return buffer_; }
  std::vector<std::byte> take() { return std::move(buffer_); }

 protected:
  IoResult emit(std::span<const std::byte> bytes, std::size_t& taken) override;

 private:
  std::vector<std::byte> buffer_;
};

}  // namespace orvel::model
