#include "core/model/byte_sink.h"

#include <fcntl.h>
#include <unistd.h>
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

ZstdSink::ZstdSink() : context_(ZSTD_createCCtx()), output_(kOutputBufferSize) {
  if (context_ == nullptr) fatal("cannot allocate a zstd compression context");
  for (const auto& [parameter, value] : {std::pair{ZSTD_c_compressionLevel, kLevel}, std::pair{ZSTD_c_checksumFlag, 1}}) {
    const std::size_t r = ZSTD_CCtx_setParameter(context_, parameter, value);
    if (ZSTD_isError(r)) fatal(ZSTD_getErrorName(r));
  }
}

ZstdSink::~ZstdSink() { ZSTD_freeCCtx(context_); }

IoResult ZstdSink::write_pending() {
  // Only the bytes not yet taken are offered again, so a failed or interrupted
  // destination never makes a byte go out twice.
  while (pending_begin_ < pending_end_) {
    std::size_t taken = 0;
    auto r = emit(std::span(output_.data() + pending_begin_, pending_end_ - pending_begin_), taken);
    pending_begin_ += taken;
    if (!r) return r;
  }
  pending_begin_ = pending_end_ = 0;
  return {};
}

IoResult ZstdSink::write_all(std::span<const std::byte> bytes) {
  if (finished_) return Err{IoError::other("encoder is finished")};
  if (bytes.empty()) return {};
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  // Each step consumes input exactly once: the input position only moves forward, and
  // an error leaves consumed input consumed.
  while (in.pos < in.size) {
    if (auto r = write_pending(); !r) return r;
    ZSTD_outBuffer out{output_.data(), output_.size(), 0};
    const std::size_t code = ZSTD_compressStream2(context_, &out, &in, ZSTD_e_continue);
    if (ZSTD_isError(code)) return Err{zstd_error(code)};
    pending_end_ = out.pos;
  }
  return {};
}

IoResult ZstdSink::finish() {
  finished_ = true;
  for (;;) {
    if (auto r = write_pending(); !r) return r;
    ZSTD_outBuffer out{output_.data(), output_.size(), 0};
    ZSTD_inBuffer none{nullptr, 0, 0};
    const std::size_t left = ZSTD_compressStream2(context_, &out, &none, ZSTD_e_end);
    if (ZSTD_isError(left)) return Err{zstd_error(left)};
    pending_end_ = out.pos;
    if (left == 0) return write_pending();
    if (out.pos == 0) return Err{IoError{IoErrorKind::UnexpectedEof, 0, "incomplete frame"}};
  }
}

IoResult CompressedFileSink::emit(std::span<const std::byte> bytes, std::size_t& taken) {
  return write_fully(*target_, bytes, &taken);
}

IoResult CompressedMemorySink::write_all(std::span<const std::byte> bytes) {
  // Room for the worst case of a large run before it is compressed: its output lands in
  // place, and the part of that room it does not need is never touched.
  if (bytes.size() >= kOutputBufferSize && !finished()) make_room(buffer_, ZSTD_compressBound(bytes.size()));
  return ZstdSink::write_all(bytes);
}

IoResult CompressedMemorySink::emit(std::span<const std::byte> bytes, std::size_t& taken) {
  make_room(buffer_, bytes.size());
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  taken = bytes.size();
  return {};
}

}  // namespace orvel::model
