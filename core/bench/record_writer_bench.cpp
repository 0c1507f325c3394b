#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/huge_pages.h"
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

// The peer: zstd level 3 over the same bytes in one call, into a fresh buffer of the bound
// size, as a save that keeps its output in memory would have it. Its untouched tail costs
// nothing; `huge` asks for huge pages for it as our sink does. The goal compares with the
// huge-page row: the same backing on both sides, so that the ratio is the compressors' alone.
void raw_zstd_level3(benchmark::State& state, bool huge) {
  const auto& input = plain_bytes();
  const std::size_t bound = ZSTD_compressBound(input.size());
  for (auto _ : state) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 3);
    std::unique_ptr<std::byte[]> out(new std::byte[bound]);
    if (huge) advise_huge_pages(out.get(), bound);
    const std::size_t n = ZSTD_compress2(cctx, out.get(), bound, input.data(), input.size());
    if (ZSTD_isError(n)) state.SkipWithError("zstd failed");
    benchmark::DoNotOptimize(out.get());
    ZSTD_freeCCtx(cctx);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_RawZstdLevel3(benchmark::State& state) { raw_zstd_level3(state, false); }
BENCHMARK(BM_RawZstdLevel3)->Unit(benchmark::kMillisecond);

void BM_RawZstdLevel3HugePages(benchmark::State& state) { raw_zstd_level3(state, true); }
BENCHMARK(BM_RawZstdLevel3HugePages)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvel::model
