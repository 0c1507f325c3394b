#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfTileDescription.h>
#include <ImfThreading.h>
#include <ImfTiledOutputFile.h>

#include <exception>
#include <thread>

#include "../encoders.h"
#include "memory_stream.h"

namespace orvel::image {

// Tiled 64 x 64, one level, RLE, random-Y order; R, G, B, A as FLOAT, alpha marked
// perceptually linear. The tiles are compressed on the library's worker threads.
Encoded encode_exr(std::span<const Vec4> pixels, std::uint32_t width, std::uint32_t height) {
  try {
    Imf::Header header(static_cast<int>(width), static_cast<int>(height));
    header.compression() = Imf::RLE_COMPRESSION;
    header.lineOrder() = Imf::RANDOM_Y;
    header.setTileDescription(Imf::TileDescription(64, 64, Imf::ONE_LEVEL));
    for (const char* name : {"R", "G", "B"}) header.channels().insert(name, Imf::Channel(Imf::FLOAT, 1, 1, false));
    header.channels().insert("A", Imf::Channel(Imf::FLOAT, 1, 1, true));
    MemoryOStream stream;
    {
      const int threads = static_cast<int>(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
      // The library compresses on its global pool, which has no threads until asked: a pool
      // is made for this write and dropped after it.
      const std::lock_guard<std::mutex> lock(exr_library_mutex());
      struct WritePool {
        explicit WritePool(int n) { Imf::setGlobalThreadCount(n); }
        ~WritePool() { Imf::setGlobalThreadCount(0); }
      } pool(threads);
      Imf::TiledOutputFile file(stream, header, threads);
      char* base = reinterpret_cast<char*>(const_cast<Vec4*>(pixels.data()));
      const std::size_t xs = sizeof(Vec4), ys = sizeof(Vec4) * width;
      Imf::FrameBuffer fb;
      fb.insert("R", Imf::Slice(Imf::FLOAT, base, xs, ys));
      fb.insert("G", Imf::Slice(Imf::FLOAT, base + 4, xs, ys));
      fb.insert("B", Imf::Slice(Imf::FLOAT, base + 8, xs, ys));
      fb.insert("A", Imf::Slice(Imf::FLOAT, base + 12, xs, ys));
      file.setFrameBuffer(fb);
      file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
    }
    return std::move(stream.bytes());
  } catch (const std::exception& e) {
    return std::string("EXR encoding failed: ") + e.what();
  }
}

}  // namespace orvel::image
