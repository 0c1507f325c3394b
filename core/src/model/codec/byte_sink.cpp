#include "core/model/byte_sink.h"

#include <fcntl.h>
#include <unistd.h>
// The block-wise encoder takes runs where they lie; starting a frame with a checksum
// needs the advanced form of its begin call.
#define ZSTD_STATIC_LINKING_ONLY
#define ZSTD_DISABLE_DEPRECATE_WARNINGS
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "base/fatal.h"
#include "base/huge_pages.h"

namespace orvel::model {

IoError IoError::from_errno(int err) {
  IoErrorKind kind = IoErrorKind::Other;
  if (err == EINTR) kind = IoErrorKind::Interrupted;
  if (err == ENOMEM) kind = IoErrorKind::OutOfMemory;
  return {kind, err, std::strerror(err)};
}

// ---- files ------------------------------------------------------------------------------

FdWriteTarget::~FdWriteTarget() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<FdWriteTarget>, IoError> FdWriteTarget::create(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Err{IoError::from_errno(errno)};
  return std::make_unique<FdWriteTarget>(fd);
}

Result<std::size_t, IoError> FdWriteTarget::write_some(std::span<const std::byte> bytes) {
  const std::size_t n = std::min<std::size_t>(bytes.size(), INT_MAX);
  const ssize_t r = ::write(fd_, bytes.data(), n);
  if (r < 0) return Err{IoError::from_errno(errno)};
  return static_cast<std::size_t>(r);
}

IoResult FdWriteTarget::close() {
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return Err{IoError::from_errno(errno)};
  return {};
}

IoResult write_fully(FileWriteTarget& target, std::span<const std::byte> bytes, std::size_t* written) {
  std::size_t done = 0;
  IoResult result;
  while (done < bytes.size()) {
    auto r = target.write_some(bytes.subspan(done));
    if (!r) {
      if (r.error().kind == IoErrorKind::Interrupted) continue;
      result = Err{r.error()};
      break;
    }
    if (*r == 0) {
      result = Err{IoError{IoErrorKind::WriteZero, 0, "writer will not accept any more data"}};
      break;
    }
    done += std::min(*r, bytes.size() - done);
  }
  if (written) *written = done;
  return result;
}

// ---- memory -----------------------------------------------------------------------------

namespace {

// Makes room for `extra` more bytes behind the held ones, `slack` more past those when the
// storage must move. New storage is at least twice the old, advised for huge pages before
// anything touches it (first touches of fresh memory cost more than the copy), and what
// was held moves once.
void make_room(std::vector<std::byte>& buffer, std::size_t extra, std::size_t slack = 0) {
  if (extra <= buffer.capacity() - buffer.size()) return;
  const std::size_t capacity = std::max(buffer.size() + extra + slack, 2 * buffer.capacity());
  std::vector<std::byte> next;
  next.reserve(capacity);
  advise_huge_pages(next.data(), capacity);
  next.insert(next.end(), buffer.begin(), buffer.end());
  buffer.swap(next);
}

}  // namespace

IoResult MemorySink::write_all(std::span<const std::byte> bytes) {
  // A large run (a canvas page) leaves half its size of room behind it, so the small
  // runs that follow do not move it again.
  make_room(buffer_, bytes.size(), bytes.size() >= buffer_.capacity() ? bytes.size() / 2 : 0);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

// ---- buffered file ----------------------------------------------------------------------

BufferedFileSink::BufferedFileSink(std::unique_ptr<FileWriteTarget> target, std::size_t capacity)
    : target_(std::move(target)), buffer_(std::max<std::size_t>(capacity, 1)) {}

BufferedFileSink::~BufferedFileSink() { (void)flush(); }

IoResult BufferedFileSink::flush() {
  std::size_t written = 0;
  auto r = write_fully(*target_, std::span(buffer_.data(), used_), &written);
  // Keep what did not reach the file at the front, for the next flush.
  std::memmove(buffer_.data(), buffer_.data() + written, used_ - written);
  used_ -= written;
  return r;
}

IoResult BufferedFileSink::write_all(std::span<const std::byte> bytes) {
  if (bytes.empty()) return {};
  if (bytes.size() > buffer_.size() - used_) {
    if (auto r = flush(); !r) return r;
  }
  if (bytes.size() >= buffer_.size()) return write_fully(*target_, bytes);
  std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return {};
}

// ---- zstd -------------------------------------------------------------------------------

namespace {
IoError zstd_error(std::size_t code) { return IoError::other(ZSTD_getErrorName(code)); }
}  // namespace

ZstdSink::ZstdSink() : context_(ZSTD_createCCtx()), block_(ZSTD_BLOCKSIZE_MAX) {
  if (context_ == nullptr) fatal("cannot allocate a zstd compression context");
  ZSTD_parameters parameters = ZSTD_getParams(kLevel, ZSTD_CONTENTSIZE_UNKNOWN, 0);
  parameters.fParams.checksumFlag = 1;
  const std::size_t r = ZSTD_compressBegin_advanced(context_, nullptr, 0, parameters, ZSTD_CONTENTSIZE_UNKNOWN);
  if (ZSTD_isError(r)) fatal(ZSTD_getErrorName(r));
  staged_tail_ = (std::size_t{1} << parameters.cParams.windowLog) + block_;
  // Wrapping to the front overwrites only bytes that are out of the window.
  staging_size_ = staged_tail_ + 2 * block_;
  staging_.reset(new std::byte[staging_size_]);
  output_size_ = ZSTD_compressBound(kSliceBytes) + ZSTD_FRAMEHEADERSIZE_MAX;
  output_.reset(new std::byte[output_size_]);
}

ZstdSink::~ZstdSink() { ZSTD_freeCCtx(context_); }

IoResult ZstdSink::write_pending() {
  // Only the bytes not yet taken are offered again, so a failed or interrupted
  // destination never makes a byte go out twice.
  while (pending_begin_ < pending_end_) {
    std::size_t taken = 0;
    auto r = emit(std::span(output_.get() + pending_begin_, pending_end_ - pending_begin_), taken);
    pending_begin_ += taken;
    if (!r) return r;
  }
  pending_begin_ = pending_end_ = 0;
  return {};
}

IoResult ZstdSink::compress(std::span<const std::byte> bytes, bool last) {
  if (auto r = write_pending(); !r) return r;
  const std::size_t n = last ? ZSTD_compressEnd(context_, output_.get(), output_size_, bytes.data(), bytes.size())
                             : ZSTD_compressContinue(context_, output_.get(), output_size_, bytes.data(), bytes.size());
  if (ZSTD_isError(n)) return Err{zstd_error(n)};
  pending_end_ = n;
  return write_pending();
}

IoResult ZstdSink::compress_staged() {
  if (staged_begin_ == staged_end_) return {};
  const std::span<const std::byte> staged(staging_.get() + staged_begin_, staged_end_ - staged_begin_);
  staged_begin_ = staged_end_;
  return compress(staged, false);
}

IoResult ZstdSink::stage(std::span<const std::byte> bytes) {
  // The encoder reads staged bytes of earlier blocks again as long as they are in its window;
  // those overwritten when the staging area starts over from its front are out of it.
  while (!bytes.empty()) {
    if (staged_end_ == staging_size_) {
      if (auto r = compress_staged(); !r) return r;
      staged_begin_ = staged_end_ = 0;
    }
    const std::size_t take =
        std::min({bytes.size(), block_ - (staged_end_ - staged_begin_), staging_size_ - staged_end_});
    std::memcpy(staging_.get() + staged_end_, bytes.data(), take);
    staged_end_ += take;
    bytes = bytes.subspan(take);
    if (staged_end_ - staged_begin_ == block_) {
      if (auto r = compress_staged(); !r) return r;
    }
  }
  return {};
}

IoResult ZstdSink::write_all(std::span<const std::byte> bytes) {
  if (finished_) return Err{IoError::other("encoder is finished")};
  if (bytes.size() < 2 * staged_tail_) return stage(bytes);
  if (auto r = compress_staged(); !r) return r;
  const std::size_t in_place = bytes.size() - staged_tail_;
  for (std::size_t at = 0; at < in_place; at += kSliceBytes) {
    if (auto r = compress(bytes.subspan(at, std::min(kSliceBytes, in_place - at)), false); !r) return r;
  }
  // Its last window and block are compressed from the staging area, so later blocks find
  // their matches there and never in the caller's memory.
  staged_begin_ = staged_end_ = 0;
  return stage(bytes.subspan(in_place));
}

IoResult ZstdSink::finish() {
  if (finished_) return Err{IoError::other("encoder is finished")};
  finished_ = true;
  return compress(std::span(staging_.get() + staged_begin_, staged_end_ - staged_begin_), true);
}

IoResult CompressedFileSink::emit(std::span<const std::byte> bytes, std::size_t& taken) {
  return write_fully(*target_, bytes, &taken);
}

IoResult CompressedMemorySink::write_all(std::span<const std::byte> bytes) {
  // Room for the worst case of a large run before it is compressed: its output lands in
  // place, and the part of that room it does not need is never touched.
  if (bytes.size() >= kSliceBytes && !finished()) make_room(buffer_, ZSTD_compressBound(bytes.size()));
  return ZstdSink::write_all(bytes);
}

IoResult CompressedMemorySink::emit(std::span<const std::byte> bytes, std::size_t& taken) {
  make_room(buffer_, bytes.size());
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  taken = bytes.size();
  return {};
}

}  // namespace orvel::model
