#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/huge_pages.h"
#include "core/model/byte_sink.h"
#include "core/model/byte_source.h"
#include "core/model/document_reader.h"
#include "core/model/model.h"
#include "core/model/record_writer.h"
#include "big_document.h"

namespace orvel::model {
namespace {

// The big document's plain body, and the same as a compressed file.
struct BigDocument {
  std::vector<std::byte> body;
  std::vector<std::byte> frame;
  std::string path;

  BigDocument() {
    const Document& d = bench::big_document();
    MemorySink plain;
    CompressedMemorySink compressed;
    if (!write_record_to(plain, d).ok() || !write_record_to(compressed, d).ok() || !compressed.finish().ok()) {
      std::abort();
    }
    body = plain.take();
    frame = compressed.take();
    path = "/tmp/orvel_document_reader_bench_" + std::to_string(::getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(frame.data(), 1, frame.size(), f) != frame.size()) std::abort();
    std::fclose(f);
  }
  ~BigDocument() { std::remove(path.c_str()); }
};

// Built on first use; every benchmark touches it before its timed loop.
const BigDocument& big() {
  static const BigDocument doc;
  return doc;
}

// Decoded document bytes per second, so the figures compare with raw decompression.
void report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big().body.size()));
}

void BM_ReadCompressedDocumentFile(benchmark::State& state) {
  (void)big();
  for (auto _ : state) {
    auto doc = read_document_file(big().path);
    if (!doc.ok()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(doc);
  }
  report(state);
}
BENCHMARK(BM_ReadCompressedDocumentFile)->Unit(benchmark::kMillisecond);

void BM_ReadCompressedDocumentFromMemory(benchmark::State& state) {
  (void)big();
  for (auto _ : state) {
    auto doc = read_document_zstd(std::make_unique<MemorySource>(big().frame));
    if (!doc.ok()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(doc);
  }
  report(state);
}
BENCHMARK(BM_ReadCompressedDocumentFromMemory)->Unit(benchmark::kMillisecond);

void BM_ReadPlainDocumentFromMemory(benchmark::State& state) {
  (void)big();
  for (auto _ : state) {
    MemorySource source(big().body);
    auto doc = read_document_plain(source);
    if (!doc.ok()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(doc);
  }
  report(state);
}
BENCHMARK(BM_ReadPlainDocumentFromMemory)->Unit(benchmark::kMillisecond);

// The peer: zstd decompression of the same frame into a fresh buffer of the body's real
// size, as an open that keeps the texels would have it; `huge` asks for huge pages for it as
// our reader does. The goal compares with the huge-page row, the same backing as ours.
void raw_zstd_decompression(benchmark::State& state, bool huge) {
  (void)big();
  const std::size_t size = big().body.size();
  for (auto _ : state) {
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    std::unique_ptr<std::byte[]> out(new std::byte[size]);
    if (huge) advise_huge_pages(out.get(), size);
    const std::size_t n = ZSTD_decompressDCtx(dctx, out.get(), size, big().frame.data(), big().frame.size());
    if (ZSTD_isError(n) || n != size) state.SkipWithError("zstd failed");
    benchmark::DoNotOptimize(out.get());
    ZSTD_freeDCtx(dctx);
  }
  report(state);
}

void BM_RawZstdDecompression(benchmark::State& state) { raw_zstd_decompression(state, false); }
BENCHMARK(BM_RawZstdDecompression)->Unit(benchmark::kMillisecond);

void BM_RawZstdDecompressionHugePages(benchmark::State& state) { raw_zstd_decompression(state, true); }
BENCHMARK(BM_RawZstdDecompressionHugePages)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvel::model
