#pragma once

// Pieces the document file operations share: the Document wrapper writer, a write
// target over a descriptor owned elsewhere, and the stopwatch of the timing lines.

#include <chrono>
#include <optional>
#include <string>

#include "core/model/byte_sink.h"
#include "core/model/model.h"
#include "core/model/record_writer.h"

namespace orvel::document_detail {

// The one-entry map {"model": Model}, records as maps, tracked floats as one-element arrays.
model::WriteResult write_document(model::ByteSink& sink, const model::Model& model);

// Writes to a descriptor without owning it (the caller closes it). Keeps the first failure
// of the file itself, so that a full disk can be told apart from an encoding failure.
class BorrowedFdTarget final : public model::FileWriteTarget {
 public:
  explicit BorrowedFdTarget(int fd) : fd_(fd) {}
  Result<std::size_t, model::IoError> write_some(std::span<const std::byte> bytes) override;
  const std::optional<model::IoError>& failure() const { return failure_; }

 private:
  int fd_;
  std::optional<model::IoError> failure_;
};

// Elapsed time as the timing lines print it: two decimals and a unit (12.34ms, 1.50s).
std::string elapsed_text(std::chrono::nanoseconds elapsed);

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  void restart() { start_ = std::chrono::steady_clock::now(); }
  std::string text() const { return elapsed_text(std::chrono::steady_clock::now() - start_); }

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace orvel::document_detail
