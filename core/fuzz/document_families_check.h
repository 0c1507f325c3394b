#pragma once

// The two document families must agree: the same body read plain, and read from a zstd
// frame around it, either both fail or both give the same document.

#include <zstd.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/model/byte_sink.h"
#include "core/model/byte_source.h"
#include "core/model/document_reader.h"
#include "core/model/record_writer.h"

namespace orvel::model::fuzzing {

// Empty when the families agree, else what differed.
inline std::string families_disagree(std::span<const std::byte> body) {
  MemorySource plain_source(body);
  auto plain = read_document_plain(plain_source);

  std::vector<std::byte> frame(ZSTD_compressBound(body.size()));
  const std::size_t n = ZSTD_compress(frame.data(), frame.size(), body.data(), body.size(), 1);
  if (ZSTD_isError(n)) return "zstd could not compress the body";
  frame.resize(n);
  auto compressed = read_document_zstd(std::make_unique<MemorySource>(frame));

  if (plain.ok() != compressed.ok()) {
    return plain.ok() ? "only the plain family read it: " + compressed.error().to_string()
                      : "only the compressed family read it: " + plain.error().to_string();
  }
  if (!plain.ok()) return {};
  MemorySink a;
  MemorySink b;
  if (!write_record_to(a, *plain).ok() || !write_record_to(b, *compressed).ok()) return "a read document did not write";
  if (a.bytes() != b.bytes()) return "the families read different documents";
  return {};
}

}  // namespace orvel::model::fuzzing
