// Reads arbitrary bytes as an undo history record file, the first byte choosing which: the
// "model" file, the "layers" file (alone and checked against a document), or the export
// profile (its LZ4-framed file, and the bytes as the decompressed profile itself).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "core/model/byte_source.h"
#include "core/model/history_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvel::model;
  if (size == 0) return 0;
  const std::span<const std::byte> input(reinterpret_cast<const std::byte*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      auto read = read_model_history_record(std::make_unique<MemorySource>(input));
      // A model handed out has passed validation.
      if (read && !validate_model(*read).ok()) std::abort();
      break;
    }
    case 1: {
      (void)read_layer_span_record(std::make_unique<MemorySource>(input));
      static const Model empty;
      (void)read_layer_span_record(std::make_unique<MemorySource>(input), empty);
      break;
    }
    default:
      (void)read_export_profile_record(input);
      (void)read_export_profile_slice(input);
      break;
  }
  return 0;
}
