// Feeds arbitrary bytes to the document file reader, as a file: whatever it holds, the
// read ends in a document that passes the cross-reference checks or in a clean error.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/model/document_reader.h"
#include "core/model/validate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/orvel_read_document_fuzz_" + std::to_string(::getpid());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  auto doc = orvel::model::read_document_file(path);
  if (doc.ok() && !orvel::model::validate_model(doc->model).ok()) std::abort();
  // An empty file is a corrupted one; anything else that fails, fails to decode.
  const auto expected =
      size == 0 ? orvel::DocumentFileErrorKind::FileCorrupted : orvel::DocumentFileErrorKind::DeserializationError;
  if (!doc.ok() && doc.error().kind() != expected) std::abort();
  std::remove(path.c_str());
  return 0;
}
