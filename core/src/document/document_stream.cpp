/*
 * Encodes the document wrapper, writes to a borrowed descriptor and formats elapsed times. The
 * write target may take fewer bytes than offered and relies on its caller, such as write_fully, to
 * loop.
 */
#include "document/document_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fmt/format.h>

namespace orvel::document_detail {

model::WriteResult write_document(model::ByteSink& sink, const model::Model& model) {
  model::RecordEncoder encoder(sink);
  ORVEL_WRITE_TRY(encoder.write_record_header(1));
  ORVEL_WRITE_TRY(encoder.write_key("model"));
  return encoder.write_record(model);
}

Result<std::size_t, model::IoError> BorrowedFdTarget::write_some(std::span<const std::byte> bytes) {
  const ssize_t n = ::write(fd_, bytes.data(), std::min<std::size_t>(bytes.size(), INT_MAX));
  if (n < 0) {
    const model::IoError error = model::IoError::from_errno(errno);
    // An interrupted write is retried by write_fully, so recording it would turn a later encoding
    // error into a false disk failure.
    if (error.kind != model::IoErrorKind::Interrupted && !failure_) failure_ = error;
    return Err{error};
  }
  if (n == 0 && !bytes.empty() && !failure_) {
    failure_ = model::IoError{model::IoErrorKind::WriteZero, 0, "the file took no bytes"};
  }
  return static_cast<std::size_t>(n);
}

// Negative durations count as zero. The unit is picked before rounding: 1,500,000 ns gives
// "1.50ms", but 999,999 ns gives "1000.00" in microseconds.
std::string elapsed_text(std::chrono::nanoseconds elapsed) {
  const double ns = static_cast<double>(std::max<std::int64_t>(elapsed.count(), 0));
  if (ns >= 1e9) return fmt::format("{:.2f}s", ns / 1e9);
  if (ns >= 1e6) return fmt::format("{:.2f}ms", ns / 1e6);
  if (ns >= 1e3) return fmt::format("{:.2f}\u00b5s", ns / 1e3);
  return fmt::format("{:.2f}ns", ns);
}

}  // namespace orvel::document_detail
