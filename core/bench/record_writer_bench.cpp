#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstdint>
#include <vector>

#include "core/model/byte_sink.h"
#include "core/model/model.h"
#include "core/model/record_writer.h"
#include "big_document.h"

namespace orvel::model {
namespace {

using bench::big_document;

const std::vector<std::byte>& plain_bytes() {
  static const std::vector<std::byte> bytes = [] {
    MemorySink sink;
    if (!write_record_to(sink, big_document()).ok()) std::abort();
    return sink.take();
  }();
  return bytes;
}

void BM_WriteDocumentToMemory(benchmark::State& state) {
  const Document& doc = big_document();
  for (auto _ : state) {
    MemorySink sink;
    if (!write_record_to(sink, doc).ok()) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(sink.bytes().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain_bytes().size()));
}
BENCHMARK(BM_WriteDocumentToMemory)->Unit(benchmark::kMillisecond);

void BM_WriteDocumentCompressed(benchmark::State& state) {
  const Document& doc = big_document();
  for (auto _ : state) {
    CompressedMemorySink sink;
    if (!write_record_to(sink, doc).ok() || !sink.finish().ok()) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(sink.bytes().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain_bytes().size()));
}
BENCHMARK(BM_WriteDocumentCompressed)->Unit(benchmark::kMillisecond);

// The floor: zstd level 3 over the same bytes in one call.
void BM_RawZstdLevel3(benchmark::State& state) {
  const auto& input = plain_bytes();
  std::vector<std::byte> out(ZSTD_compressBound(input.size()));
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 3);
  for (auto _ : state) {
    const std::size_t n = ZSTD_compress2(cctx, out.data(), out.size(), input.data(), input.size());
    if (ZSTD_isError(n)) state.SkipWithError("zstd failed");
    benchmark::DoNotOptimize(n);
  }
  ZSTD_freeCCtx(cctx);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_RawZstdLevel3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvel::model
