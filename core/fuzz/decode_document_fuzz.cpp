// Feeds arbitrary bytes to the document reader: it must fail cleanly or return a model
// that writes, reads back and writes again to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "core/model/byte_sink.h"
#include "core/model/byte_source.h"
#include "core/model/model.h"
#include "core/model/msgpack_decoder.h"
#include "core/model/record_reader.h"
#include "core/model/record_writer.h"

namespace {

using namespace orvel::model;

void check_round_trip(const Document& doc) {
  MemorySink first;
  if (!write_record_to(first, doc).ok()) std::abort();
  auto again = decode_bytes<Document>(first.bytes());
  if (!again.ok()) std::abort();
  MemorySink second;
  if (!write_record_to(second, *again).ok()) std::abort();
  if (first.bytes() != second.bytes()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> input(reinterpret_cast<const std::byte*>(data), size);
  for (auto policy : {EnumMapCountFailure::Propagate, EnumMapCountFailure::AsIdentifier}) {
    DecoderSettings settings;
    settings.enum_map_count_failure = policy;
    auto doc = decode_bytes<Document>(input, settings);
    if (doc.ok()) check_round_trip(*doc);
  }
  // The same bytes as a zstd frame, and as a run of values to skip.
  ZstdSource zstd(std::make_unique<MemorySource>(input));
  (void)decode_value<Document>(zstd);
  MemorySource source(input);
  try {
    MsgpackDecoder decoder(source);
    for (;;) decoder.skip_value();
  } catch (DecodeFailure&) {
  }
  return 0;
}
