// Layer span records of one 4096 x 4096 ByteColor layer written and restored, beside zstd
// level 3 alone on the same encoded bytes; canvas format conversion of the same canvas.
// Record folders go under the product cache folder the records bench sets up.

#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstdlib>
#include <vector>

#include "big_document.h"
#include "core/model/byte_sink.h"
#include "core/model/canvas_storage.h"
#include "core/model/record_writer.h"
#include "core/state/editor_state.h"
#include "core/state/layer_record.h"

namespace orvel {
namespace {

using model::bench::big_document;
using model::bench::kBigDocumentSide;

// Times saving and restoring a layer through history records, zstd on that layer's encoded bytes,
// and canvas conversion, all on one editor built at first use. The byte rates are all counted
// against the raw canvas size, 4096 x 4096 x 4 = 67,108,864 bytes, not the encoded or packed size,
// so that they compare directly.
constexpr std::int64_t kCanvasBytes = static_cast<std::int64_t>(kBigDocumentSide * kBigDocumentSide * 4);

EditorState& big_editor() {
  // Never deleted, so the references handed out stay valid until the process ends. The runtime is
  // reset after the model is assigned, since it has to match the new document.
  static EditorState* editor = [] {
    auto* e = new EditorState("orv", nullptr);
    e->model = big_document().model;
    reset_document_runtime(*e);
    return e;
  }();
  return *editor;
}

void BM_RecordLayerSpan(benchmark::State& state) {
  auto& sets = big_editor().model.texture_sets;
  for (auto _ : state) {
    const HistoryRecorder r = new_history_recorder("history.layer.resize");
    if (record_layer_span(r, sets, 0, 0, 1, 1) != LayerSpanOutcome::Done) std::abort();
    // Each iteration makes a new recorder, so its directory is removed here to keep them from
    // piling up, with the clock stopped.
    state.PauseTiming();
    remove_recorder_directory(r.id);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kCanvasBytes);
}
BENCHMARK(BM_RecordLayerSpan)->Unit(benchmark::kMillisecond);

// Each restore first saves the span it replaces into the counter-record, as undo does.
void BM_RestoreLayerSpan(benchmark::State& state) {
  EditorState& editor = big_editor();
  std::unique_ptr<HistoryRecord> record = [&] {
    HistoryRecorder r = new_history_recorder("history.layer.resize");
    if (record_layer_span(r, editor.model.texture_sets, 0, 0, 1, 1) != LayerSpanOutcome::Done) std::abort();
    return std::make_unique<LayerSpanHistoryRecord>(std::move(r));
  }();
  for (auto _ : state) {
    // The record returned becomes the next iteration's input, so one initial recording feeds any
    // number of restores. The old record lives until restore returns and is then destroyed within
    // the timing.
    record = record->restore(new_history_recorder("history.layer.resize"), editor);
  }
  state.SetBytesProcessed(state.iterations() * kCanvasBytes);
}
BENCHMARK(BM_RestoreLayerSpan)->Unit(benchmark::kMillisecond);

const std::vector<std::byte>& span_bytes() {
  // Encoded once and kept: both zstd benchmarks fetch it before their loops, so the encoding stays
  // out of their times.
  static const std::vector<std::byte> bytes = [] {
    model::MemorySink sink;
    model::RecordEncoder out(sink);
    if (!out.write_value(big_editor().model.texture_sets[0].layers[0])) std::abort();
    return sink.take();
  }();
  return bytes;
}

void BM_RawZstdLevel3Compress(benchmark::State& state) {
  const auto& in = span_bytes();
  // The bound covers the worst case, so incompressible input still fits.
  std::vector<char> out(ZSTD_compressBound(in.size()));
  for (auto _ : state) {
    const std::size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3);
    if (ZSTD_isError(n)) std::abort();
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * kCanvasBytes);
}
BENCHMARK(BM_RawZstdLevel3Compress)->Unit(benchmark::kMillisecond);

void BM_RawZstdLevel3Decompress(benchmark::State& state) {
  const auto& in = span_bytes();
  std::vector<char> packed(ZSTD_compressBound(in.size()));
  const std::size_t n = ZSTD_compress(packed.data(), packed.size(), in.data(), in.size(), 3);
  if (ZSTD_isError(n)) std::abort();
  std::vector<char> out(in.size());
  for (auto _ : state) {
    const std::size_t got = ZSTD_decompress(out.data(), out.size(), packed.data(), n);
    // Zstd reports an error as a huge size, so this one comparison catches both a failure and a
    // short result.
    if (got != in.size()) std::abort();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kCanvasBytes);
}
BENCHMARK(BM_RawZstdLevel3Decompress)->Unit(benchmark::kMillisecond);

void BM_ConvertCanvasFormat(benchmark::State& state) {
  const auto& canvas = *big_editor().model.texture_sets[0].layers[0].domain_storages[1].canvas_storage();
  const auto target = static_cast<model::CanvasFormat>(state.range(0));
  for (auto _ : state) {
    auto converted = model::convert_canvas_format(canvas, target);
    if (!converted) std::abort();
    benchmark::DoNotOptimize(converted);
  }
  // The value is the texel total of the whole run; kIsRate divides it by the elapsed time.
  state.counters["texels/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kBigDocumentSide * kBigDocumentSide), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertCanvasFormat)
    ->Arg(static_cast<int>(model::CanvasFormat::ByteChannel))
    ->Arg(static_cast<int>(model::CanvasFormat::FloatColor))
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvel
