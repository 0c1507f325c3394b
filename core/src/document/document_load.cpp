#include "core/document/document_load.h"

#include <zstd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/console.h"
#include "core/document/document_file_names.h"
#include "core/model/byte_source.h"
#include "core/model/document_reader.h"
#include "core/model/record_reader.h"
#include "core/model/validate.h"
#include "document/document_stream.h"

namespace orvel {

namespace {

constexpr std::size_t kFileBufferCapacity = 65536;

DocumentFileError fail(DocumentFileErrorKind kind) { return DocumentFileError(kind); }

// Hands out the bytes taken to pick the family, then the rest of the file.
class PrefixedSource final : public model::ByteSource {
 public:
  PrefixedSource(std::vector<std::byte> prefix, std::unique_ptr<model::ByteSource> rest)
      : prefix_(std::move(prefix)), rest_(std::move(rest)) {}

  Result<std::size_t, model::IoError> read_some(std::span<std::byte> out) override {
    if (pos_ < prefix_.size()) {
      const std::size_t n = std::min(out.size(), prefix_.size() - pos_);
      std::memcpy(out.data(), prefix_.data() + pos_, n);
      pos_ += n;
      return n;
    }
    return rest_->read_some(out);
  }

 private:
  std::vector<std::byte> prefix_;
  std::size_t pos_ = 0;
  std::unique_ptr<model::ByteSource> rest_;
};

// Decompresses every frame of a zstd stream one after the other, skipping skippable
// frames, into the caller's buffer. Damaged data is an I/O error; a stream cut inside a
// frame ends early.
class ZstdFramesSource final : public model::ByteSource {
 public:
  ZstdFramesSource(ZSTD_DCtx* context, std::unique_ptr<model::ByteSource> inner)
      : inner_(std::move(inner)), context_(context), input_(ZSTD_DStreamInSize()) {}
  ~ZstdFramesSource() override { ZSTD_freeDCtx(context_); }
  ZstdFramesSource(const ZstdFramesSource&) = delete;
  ZstdFramesSource& operator=(const ZstdFramesSource&) = delete;

  Result<std::size_t, model::IoError> read_some(std::span<std::byte> out) override {
    if (out.empty()) return std::size_t{0};
    for (;;) {
      // Output held inside the decoder comes out before more input is read.
      ZSTD_inBuffer in{input_.data(), in_end_, in_pos_};
      ZSTD_outBuffer o{out.data(), out.size(), 0};
      const std::size_t code = ZSTD_decompressStream(context_, &o, &in);
      if (ZSTD_isError(code)) return Err{model::IoError::other(ZSTD_getErrorName(code))};
      in_pos_ = in.pos;
      if (o.pos > 0) return o.pos;
      if (in_pos_ < in_end_) continue;
      if (inner_done_) return std::size_t{0};
      auto r = inner_->read_some(input_);
      if (!r) return Err{r.error()};
      in_pos_ = 0;
      in_end_ = *r;
      if (*r == 0) {
        inner_done_ = true;
        return std::size_t{0};
      }
    }
  }

 private:
  std::unique_ptr<model::ByteSource> inner_;
  ZSTD_DCtx* context_;
  std::vector<std::byte> input_;
  std::size_t in_pos_ = 0;
  std::size_t in_end_ = 0;
  bool inner_done_ = false;
};

Result<model::Model, DocumentFileError> decode_model(model::ByteSource& source, model::DocumentFamily family) {
  auto decoded = model::decode_value<model::Document>(source, model::document_decoder_settings(family));
  if (!decoded) return Err{fail(DocumentFileErrorKind::DeserializationError)};
  if (!model::validate_model(decoded->model)) return Err{fail(DocumentFileErrorKind::DeserializationError)};
  return std::move(decoded->model);
}

DocumentFileErrorKind open_failure(const model::IoError& error) {
  switch (error.os_error) {
    case ENOENT:
    case ENOTDIR: return DocumentFileErrorKind::FileNotFound;
    case EACCES:
    case EPERM: return DocumentFileErrorKind::FileSystemPermissionDenied;
    default: return DocumentFileErrorKind::FileCorrupted;
  }
}

Result<model::Model, DocumentFileError> read_model(const PersistentFile& file) {
  std::unique_ptr<model::ByteSource> source;
  if (file.is_file_system()) {
    auto opened = model::BufferedFileSource::open(file.path().native(), kFileBufferCapacity);
    if (!opened) return Err{fail(open_failure(opened.error()))};
    source = std::move(*opened);
  } else {
    // A source outside the file system has no bytes to offer here.
    return Err{fail(DocumentFileErrorKind::FileNotFound)};
  }

  // The first fill of the buffer decides the family.
  std::vector<std::byte> head(4);
  auto first = source->read_some(head);
  if (!first) return Err{fail(DocumentFileErrorKind::FileCorrupted)};
  // An empty file exists: it is a broken document, not a missing one.
  if (*first == 0) return Err{fail(DocumentFileErrorKind::FileCorrupted)};
  head.resize(*first);
  const model::DocumentFamily family = model::document_family(head);
  auto stream = std::make_unique<PrefixedSource>(std::move(head), std::move(source));
  if (family == model::DocumentFamily::Plain) return decode_model(*stream, family);

  ZSTD_DCtx* context = ZSTD_createDCtx();
  if (context == nullptr) return Err{fail(DocumentFileErrorKind::CompressionError)};
  ZstdFramesSource frames(context, std::move(stream));
  return decode_model(frames, family);
}

}  // namespace

Result<DocumentState, DocumentFileError> load_document(std::string_view expected_extension,
                                                       const PersistentFile& file) {
  const auto extension = document_file_extension(file.path().native());
  if (!extension) {
    eprint_line("Error: File has no extension, expected '{}'", expected_extension);
    return Err{DocumentFileError::invalid_file_extension("")};
  }
  if (*extension != expected_extension) {
    eprint_line("Error: File extension '{}' does not match expected extension '{}'", *extension,
                expected_extension);
    return Err{DocumentFileError::invalid_file_extension(*extension)};
  }

  print_line("Document Read {}", persistent_file_debug(file));
  document_detail::Stopwatch clock;
  auto model = read_model(file);
  print_line("  Read + deserialize: {}", clock.text());
  if (!model) return Err{model.error()};
  return DocumentState{std::move(*model), DocumentHistory{}};
}

}  // namespace orvel
