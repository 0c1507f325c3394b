#include "core/model/byte_source.h"

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/fatal.h"
#include "filesys/regular_file.h"

namespace orvel::model {

Result<std::size_t, IoError> MemorySource::read_some(std::span<std::byte> out) {
  const std::size_t n = std::min(out.size(), remaining());
  if (n) std::memcpy(out.data(), bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

BufferedFileSource::BufferedFileSource(int fd, std::size_t capacity, std::uint64_t limit, IoError limit_error)
    : fd_(fd), buffer_(std::max<std::size_t>(capacity, 1)), limit_(limit), limit_error_(std::move(limit_error)) {}

BufferedFileSource::~BufferedFileSource() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<BufferedFileSource>, IoError> BufferedFileSource::open(const std::string& path,
                                                                              std::size_t capacity) {
  auto opened = RegularFile::open(path);
  if (!opened) {
    const orvel::IoError& e = opened.error();
    if (e.kind == orvel::IoError::Kind::Os) return Err{IoError::from_errno(e.os_code)};
    return Err{IoError::other(e.message)};
  }
  const std::uint64_t limit = opened->read_limit(UINT64_MAX);
  IoError limit_error = IoError::other(read_limit_error(*opened, UINT64_MAX).message);
  return std::make_unique<BufferedFileSource>(opened->release(), capacity, limit, std::move(limit_error));
}

Result<std::size_t, IoError> BufferedFileSource::read_fd(std::span<std::byte> out) {
  // Reads stop at the limit; one more read there tells a file that is too long from one
  // that ends there.
  if (taken_ < limit_) out = out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), limit_ - taken_)));
  out = out.first(std::min<std::size_t>(out.size(), INT_MAX));
  for (;;) {
    const ssize_t r = ::read(fd_, out.data(), out.size());
    if (r >= 0) {
      taken_ += static_cast<std::uint64_t>(r);
      if (taken_ > limit_) return Err{limit_error_};
      return static_cast<std::size_t>(r);
    }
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
    : inner_(std::move(inner)), context_(context),
      input_(std::make_unique_for_overwrite<std::byte[]>(ZSTD_DStreamInSize())),
      input_size_(ZSTD_DStreamInSize()) {
  // A frame header alone could otherwise make the decoder reserve its default 128 MiB window.
  if (context_ != nullptr) (void)ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, kWindowLogMax);
}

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
      auto r = inner_->read_some(std::span<std::byte>(input_.get(), input_size_));
      if (!r) return Err{r.error()};
      in_pos_ = 0;
      in_end_ = *r;
      inner_done_ = *r == 0;
    }
    // At the end of a frame the decoder goes on into the next one and passes over
    // skippable frames by itself, so the frames read as one stream.
    ZSTD_inBuffer in{input_.get(), in_end_, in_pos_};
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    const std::size_t code = ZSTD_decompressStream(context_, &o, &in);
    if (ZSTD_isError(code)) return Err{IoError::other(ZSTD_getErrorName(code))};
    // A call that moved nothing says nothing: with no input left, zstd asks for the next
    // frame's header even at a clean end.
    if (in.pos != in_pos_ || o.pos > 0) inside_frame_ = code != 0;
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

Result<void, IoError> ZstdSource::read_to_end() {
  std::byte rest[4096];
  for (;;) {
    auto r = read_some(rest);
    if (!r) return Err{std::move(r.error())};
    if (*r == 0) break;
  }
  if (inside_frame_) return Err{IoError{IoErrorKind::UnexpectedEof, 0, "unexpected end of file"}};
  return {};
}

}  // namespace orvel::model
