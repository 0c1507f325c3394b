// Thumbnails per second: the thumbnail worker reading, decoding and shrinking 512 x 512 PNG
// files to 64 x 64.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "core/state/asset/asset_thumbnails.h"
#include "dedadida/image_write.h"

namespace orvel {
namespace {

// Times thumbnail making in two ways: the whole worker loop fed from files, and the shrink step
// alone on a buffer in memory, which leaves out reading and decoding. The PNG files are written
// once per process and their paths reused by later iterations. The worker runs on the benchmark's
// own thread, between a request channel filled beforehand and a result channel drained afterwards.
constexpr int kFiles = 8;

const std::vector<std::filesystem::path>& png_files() {
  static const std::vector<std::filesystem::path> files = [] {
    const auto dir = std::filesystem::temp_directory_path() / "orvel_thumbnail_bench";
    std::filesystem::create_directories(dir);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(0.0f, 0.2f);
    std::vector<std::filesystem::path> out;
    for (int i = 0; i < kFiles; ++i) {
      std::vector<Vec4> pixels(512 * 512);
      for (std::size_t k = 0; k < pixels.size(); ++k) {
        const float x = static_cast<float>(k % 512) / 512.0f, y = static_cast<float>(k / 512) / 512.0f;
        // With x and y below 1, 0.8 times either plus noise under 0.2 stays within range: at k =
        // 513 both are 1/512, so each gradient adds about 0.0016.
        pixels[k] = {x * 0.8f + noise(rng), y * 0.8f + noise(rng), 0.5f, 1.0f};
      }
      const auto path = dir / ("image" + std::to_string(i) + ".png");
      if (!write_image_file(LoadedImage("", std::move(pixels), 512, 512), PersistentFile::file_system(path),
                            ImageFormat::Png, false)) {
        std::abort();
      }
      out.push_back(path);
    }
    return out;
  }();
  return files;
}

void BM_ThumbnailWorker512Png(benchmark::State& state) {
  const auto& files = png_files();
  std::int64_t made = 0;
  for (auto _ : state) {
    auto [req_tx, req_rx] = make_channel<ThumbnailRequest>();
    auto [res_tx, res_rx] = make_channel<ThumbnailResult>();
    // The sender is destroyed right after this loop, since the worker call below blocks this
    // thread and nothing could close the channel later.
    for (std::size_t i = 0; i < files.size(); ++i) req_tx.send({PersistentFile::file_system(files[i]), i});
    { auto closing = std::move(req_tx); }
    thumbnail_worker_main(std::move(req_rx), std::move(res_tx));  // runs until the requests are served
    while (auto r = res_rx.try_recv()) {
      benchmark::DoNotOptimize(r->pixels.data());
      ++made;
    }
  }
  state.SetItemsProcessed(made);
  state.counters["thumbnails_per_second"] = benchmark::Counter(static_cast<double>(made), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ThumbnailWorker512Png)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShrinkOnly512(benchmark::State& state) {
  std::vector<std::uint8_t> rgba(512 * 512 * 4, 128);
  for (auto _ : state) benchmark::DoNotOptimize(make_thumbnail(rgba.data(), 512, 512).data());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShrinkOnly512)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvel
