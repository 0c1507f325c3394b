// Undo record speed: every tile of a 4096 x 4096 ByteColor canvas saved and restored, and the
// readers of the "model", "layers" and export-profile records.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "big_document.h"
#include "core/document/model_history_record.h"
#include "core/model/byte_sink.h"
#include "core/model/history_reader.h"
#include "core/model/lz4_frame.h"
#include "core/model/record_writer.h"
#include "core/state/canvas_record.h"
#include "core/state/editor_state.h"
#include "product/product.h"

namespace orvel {
namespace {

using model::bench::big_document;
using model::bench::kBigDocumentSide;

// Record folders go under the product's cache folder, as in the application.
const bool product_set = [] {
  set_product(orvel_product());
  return true;
}();

// Tiles are 256 texels on a side, so this is 16 x 16 = 256.
constexpr std::uint64_t kTiles = (kBigDocumentSide / 256) * (kBigDocumentSide / 256);

// Holds its own copy of the big document's model, shared by the save and restore benchmarks. The
// runtime state is reset after the model is assigned, because it has to match the new document.
EditorState& big_editor() {
  static EditorState* editor = [] {
    auto* e = new EditorState("orv", nullptr);
    e->model = big_document().model;
    reset_document_runtime(*e);
    return e;
  }();
  return *editor;
}

// Domain 1 of the only layer is the colour canvas; domain 0 is the disabled mask and has no
// canvas. The indices 0, 0, 1 passed when recording must name this same canvas.
const model::CanvasStorage& big_canvas() {
  return *big_editor().model.texture_sets[0].layers[0].domain_storages[1].canvas_storage();
}

// Any outcome but Recorded aborts, so the tile rate can count kTiles per pass without checking how
// many were really saved.
void save_all(CanvasRecorder& recorder) {
  constexpr auto side = static_cast<std::int32_t>(kBigDocumentSide);
  for (std::uint64_t t = 0; t < kTiles; ++t) {
    if (record_canvas_pages(recorder, 0, 0, 1, side, side, big_canvas(), t) != RecordTileOutcome::Recorded) {
      std::abort();
    }
  }
}

void BM_SaveCanvasTiles(benchmark::State& state) {
  // Makes the document and editor now, so that their construction is not timed with the first
  // save.
  big_canvas();
  for (auto _ : state) {
    // A new recorder for each pass gives it a record of its own; the folder is removed with the
    // clock stopped, so records do not pile up on disk.
    CanvasRecorder recorder(new_history_recorder("history.tool.brush"));
    save_all(recorder);
    state.PauseTiming();
    remove_recorder_directory(recorder.header.id);
    state.ResumeTiming();
  }
  state.counters["tiles/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kTiles),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SaveCanvasTiles)->Unit(benchmark::kMillisecond);

// Each restore first saves the tile it overwrites into the counter-record, as undo does.
void BM_RestoreCanvasTiles(benchmark::State& state) {
  // One record serves all iterations. It holds the canvas as it already is, so each restore writes
  // back the same texels and leaves the shared editor unchanged for the next.
  CanvasRecorder recorder(new_history_recorder("history.tool.brush"));
  save_all(recorder);
  for (auto _ : state) {
    auto counter = restore_canvas_record(recorder.header, new_history_recorder("history.tool.brush"), big_editor());
    state.PauseTiming();
    counter.reset();  // its folder goes
    state.ResumeTiming();
  }
  remove_recorder_directory(recorder.header.id);
  state.counters["tiles/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kTiles),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RestoreCanvasTiles)->Unit(benchmark::kMillisecond);

// Called after the record has been written, so it relies on create_recorder_directory giving the
// path of a folder that already exists.
std::filesystem::path record_path(const HistoryRecorder& r, const char* name) {
  return *create_recorder_directory(r) / name;
}

void BM_ReadModelHistoryFile(benchmark::State& state) {
  const HistoryRecorder r = new_history_recorder("history.domain.add");
  if (!record_model(r, big_document().model)) std::abort();
  const std::string path = record_path(r, "model").string();
  for (auto _ : state) {
    auto model = model::read_model_history_file(path);
    if (!model) std::abort();
    benchmark::DoNotOptimize(model);
  }
  // Counts the canvas texels only, 4096 x 4096 x 4 = 67,108,864 bytes per read, not the size of
  // the file on disk.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigDocumentSide * kBigDocumentSide * 4));
  remove_recorder_directory(r.id);
}
BENCHMARK(BM_ReadModelHistoryFile)->Unit(benchmark::kMillisecond);

void BM_ReadLayerSpanFile(benchmark::State& state) {
  const HistoryRecorder r = new_history_recorder("history.layer.delete");
  model::LayerSpanData span;
  span.layers = big_document().model.texture_sets[0].layers;
  {
    auto file = create_record_file(r, "layers");
    if (!file) std::abort();
    // The sink takes over the file and lives only in this block. It has to be finished and
    // destroyed before the path is read below, or the reader could meet an incomplete stream.
    model::CompressedFileSink sink(std::move(*file));
    if (!model::write_record_to(sink, span) || !sink.finish()) std::abort();
  }
  const std::string path = record_path(r, "layers").string();
  for (auto _ : state) {
    auto read = model::read_layer_span_file(path);
    if (!read) std::abort();
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigDocumentSide * kBigDocumentSide * 4));
  remove_recorder_directory(r.id);
}
BENCHMARK(BM_ReadLayerSpanFile)->Unit(benchmark::kMillisecond);

// A profile of 200 export textures, read from its LZ4 frame and from the plain bytes.
const std::vector<std::byte>& profile_bytes() {
  static const std::vector<std::byte> bytes = [] {
    model::ExportProfile profile;
    for (int i = 0; i < 200; ++i) {
      model::ExportTexture t;
      t.name_format = "texture_" + std::to_string(i) + "_{}";
      profile.textures.push_back(t);
    }
    // These plain bytes are both the input of the slice reader and the source of the LZ4 frame, so
    // the two profile benchmarks decode the same record.
    model::MemorySink sink;
    if (!model::write_record_to(sink, profile)) std::abort();
    return sink.take();
  }();
  return bytes;
}

void BM_ReadExportProfileSlice(benchmark::State& state) {
  for (auto _ : state) {
    auto read = model::read_export_profile_slice(profile_bytes());
    if (!read) std::abort();
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * profile_bytes().size()));
}
BENCHMARK(BM_ReadExportProfileSlice);

void BM_ReadExportProfileRecord(benchmark::State& state) {
  // Compressed once outside the loop, so an iteration covers decompression and parsing but not
  // compression.
  const model::ByteBuffer frame = model::lz4_frame_compress(profile_bytes());
  for (auto _ : state) {
    auto read = model::read_export_profile_record(frame.bytes());
    if (!read) std::abort();
    benchmark::DoNotOptimize(read);
  }
  // Uses the uncompressed size, as the slice benchmark does, so the difference between the two
  // rates shows what the LZ4 frame costs.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * profile_bytes().size()));
}
BENCHMARK(BM_ReadExportProfileRecord);

}  // namespace
}  // namespace orvel
