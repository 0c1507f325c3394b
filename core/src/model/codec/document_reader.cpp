#include "core/model/document_reader.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "core/model/record_reader.h"

namespace orvel::model {

namespace {

constexpr std::size_t kFileBufferCapacity = 65536;

// Hands out the bytes already taken to pick the family, then the rest of the file.
class PrefixedSource final : public ByteSource {
 public:
  PrefixedSource(std::vector<std::byte> prefix, std::unique_ptr<ByteSource> rest)
      : prefix_(std::move(prefix)), rest_(std::move(rest)) {}

  Result<std::size_t, IoError> read_some(std::span<std::byte> out) override {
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
  std::unique_ptr<ByteSource> rest_;
};

Result<Document, DocumentReadError> finish(Result<Document, DecodeError> decoded) {
  if (!decoded.ok()) return Err{DocumentReadError{std::move(decoded.error()), std::nullopt}};
  if (auto valid = validate_model(decoded->model); !valid.ok()) {
    return Err{DocumentReadError{std::nullopt, std::move(valid.error())}};
  }
  return std::move(*decoded);
}

}  // namespace

DocumentFamily document_family(std::span<const std::byte> first_bytes) {
  if (first_bytes.size() < 4) return DocumentFamily::Plain;
  std::uint32_t magic = 0;
  for (int i = 3; i >= 0; --i) magic = (magic << 8) | std::to_integer<std::uint32_t>(first_bytes[i]);
  if (magic == 0xFD2FB528u || (magic >= 0x184D2A50u && magic <= 0x184D2A5Fu)) return DocumentFamily::Compressed;
  return DocumentFamily::Plain;
}

DecoderSettings document_decoder_settings(DocumentFamily family) {
  DecoderSettings settings;
  settings.enum_map_count_failure = family == DocumentFamily::Compressed ? EnumMapCountFailure::Propagate
                                                                         : EnumMapCountFailure::AsIdentifier;
  return settings;
}

std::string DocumentReadError::to_string() const {
  if (decode) return decode->to_string();
  if (invariant) return invariant->message;
  return {};
}

Result<Document, DocumentReadError> read_document_zstd(std::unique_ptr<ByteSource> file) {
  ZstdSource source(std::move(file));
  return finish(decode_value<Document>(source, document_decoder_settings(DocumentFamily::Compressed)));
}

Result<Document, DocumentReadError> read_document_plain(ByteSource& file) {
  return finish(decode_value<Document>(file, document_decoder_settings(DocumentFamily::Plain)));
}

Result<Document, DocumentFileError> read_document_file(const std::string& path) {
  auto opened = BufferedFileSource::open(path, kFileBufferCapacity);
  if (!opened.ok()) {
    switch (opened.error().os_error) {
      case ENOENT:
      case ENOTDIR:
        return Err{DocumentFileError(DocumentFileErrorKind::FileNotFound)};
      case EACCES:
      case EPERM:
        return Err{DocumentFileError(DocumentFileErrorKind::FileSystemPermissionDenied)};
      default:
        return Err{DocumentFileError(DocumentFileErrorKind::FileCorrupted)};
    }
  }
  std::unique_ptr<ByteSource> file = std::move(*opened);
  // Up to four bytes pick the family; they are handed back to the reader in front.
  std::vector<std::byte> head(4);
  std::size_t got = 0;
  while (got < head.size()) {
    auto n = file->read_some(std::span(head).subspan(got));
    if (!n.ok()) return Err{DocumentFileError(DocumentFileErrorKind::DeserializationError)};
    if (*n == 0) break;
    got += *n;
  }
  head.resize(got);
  const DocumentFamily family = document_family(head);
  auto source = std::make_unique<PrefixedSource>(std::move(head), std::move(file));
  auto read = family == DocumentFamily::Compressed ? read_document_zstd(std::move(source))
                                                   : read_document_plain(*source);
  if (!read.ok()) return Err{DocumentFileError(DocumentFileErrorKind::DeserializationError)};
  return std::move(*read);
}

}  // namespace orvel::model
