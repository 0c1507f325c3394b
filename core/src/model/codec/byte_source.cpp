#include "core/model/byte_source.h"

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/fatal.h"

namespace orvel::model {

Result<std::size_t, IoError> MemorySource::read_some(std::span<std::byte> out) {
  const std::size_t n = std::min(out.size(), remaining());
  if (n) std::memcpy(out.data(), bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

BufferedFileSource::BufferedFileSource(int fd, std::size_t capacity)
    : fd_(fd), buffer_(std::max<std::size_t>(capacity, 1)) {}

BufferedFileSource::~BufferedFileSource() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<BufferedFileSource>, IoError> BufferedFileSource::open(const std::string& path,
                                                                              std::size_t capacity) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Err{IoError::from_errno(errno)};
  return std::make_unique<BufferedFileSource>(fd, capacity);
}

Result<std::size_t, IoError> BufferedFileSource::read_fd(std::span<std::byte> out) {
  for (;;) {
    const ssize_t r = ::read(fd_, out.data(), std::min<std::size_t>(out.size(), INT_MAX));
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR) return Err{IoError::from_errno(errno)};
  }
}

Result<std::size_t, IoError> BufferedFileSource::read_some(std::span<std::byte> out) {
  if (out.empty()) return std::size_t{0};
  if (pos_ == end_) {
    // A large read bypasses the buffer.
    if (out.size() >= buffer_.size()) return read_fd(out);
    auto r = read_fd(buffer_);
    if (!r) return r;
    pos_ = 0;
    end_ = *r;
  }
  const std::size_t n = std::min(out.size(), end_ - pos_);
  std::memcpy(out.data(), buffer_.data() + pos_, n);
  pos_ += n;
  return n;
}

Result<std::size_t, IoError> PrefixedSource::read_some(std::span<std::byte> out) {
  if (pos_ < prefix_.size()) {
    const std::size_t n = std::min(out.size(), prefix_.size() - pos_);
    if (n) std::memcpy(out.data(), prefix_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  return rest_->read_some(out);
}

ZstdSource::ZstdSource(ZSTD_DCtx* context, std::unique_ptr<ByteSource> inner)
    : inner_(std::move(inner)), context_(context), input_(ZSTD_DStreamInSize()) {}

ZstdSource::ZstdSource(std::unique_ptr<ByteSource> inner) : ZstdSource(ZSTD_createDCtx(), std::move(inner)) {
  if (context_ == nullptr) fatal("cannot allocate a zstd decompression context");
}

Result<std::unique_ptr<ZstdSource>, IoError> ZstdSource::create(std::unique_ptr<ByteSource> inner) {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  if (context == nullptr) {
    return Err{IoError{IoErrorKind::OutOfMemory, 0, "cannot allocate a zstd decompression context"}};
  }
  return std::unique_ptr<ZstdSource>(new ZstdSource(context, std::move(inner)));
}

ZstdSource::~ZstdSource() { ZSTD_freeDCtx(context_); }

Result<std::size_t, IoError> ZstdSource::read_some(std::span<std::byte> out) {
  if (out.empty() || ended_) return std::size_t{0};
  for (;;) {
    if (in_pos_ == in_end_ && !inner_done_) {
      auto r = inner_->read_some(input_);
      if (!r) return Err{r.error()};
      in_pos_ = 0;
      in_end_ = *r;
      inner_done_ = *r == 0;
    }
    // At the end of a frame the decoder goes on into the next one and passes over
    // skippable frames by itself, so the frames read as one stream.
    ZSTD_inBuffer in{input_.data(), in_end_, in_pos_};
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    const std::size_t code = ZSTD_decompressStream(context_, &o, &in);
    if (ZSTD_isError(code)) return Err{IoError::other(ZSTD_getErrorName(code))};
    in_pos_ = in.pos;
    if (o.pos > 0) return o.pos;
    // Nothing came out of all the input there is: the end, clean or inside a frame. It
    // stays the end, as zstd refuses calls that make no progress.
    if (inner_done_ && in_pos_ == in_end_) {
      ended_ = true;
      return std::size_t{0};
    }
  }
}

}  // namespace orvel::model
