#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>

#include <cstring>
#include <exception>
#include <mutex>

#include "../decoded_image.h"
#include "memory_stream.h"

namespace orvel::image {

namespace {
// The header's size claims bound the offset tables the library reads before any pixel;
// these caps make it refuse absurd claims before allocating them. The library keeps them
// process-wide, so they hold only while a decode holds the library's lock, and the writer
// (which takes the same lock) never sees them.
class HeaderClaimCaps {
 public:
  HeaderClaimCaps() : lock_(exr_library_mutex()) {
    Imf::Header::setMaxImageSize(1 << 17, 1 << 17);
    Imf::Header::setMaxTileSize(1 << 13, 1 << 13);
  }
  ~HeaderClaimCaps() {
    Imf::Header::setMaxImageSize(0, 0);  // the library's own default: no cap
    Imf::Header::setMaxTileSize(0, 0);
  }

 private:
  std::lock_guard<std::mutex> lock_;
};
}  // namespace

std::mutex& exr_library_mutex() {
  static std::mutex mutex;
  return mutex;
}

MaybeDecoded decode_exr(Bytes bytes) {
  const HeaderClaimCaps caps;
  try {
    MemoryIStream stream(bytes);
    Imf::InputFile file(stream, 1);
    const Imath::Box2i dw = file.header().dataWindow();
    const std::int64_t w = std::int64_t{dw.max.x} - dw.min.x + 1;
    const std::int64_t h = std::int64_t{dw.max.y} - dw.min.y + 1;
    if (w <= 0 || h <= 0 || !admit(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), Layout::RgbaF32)) {
      return std::nullopt;
    }
    const Imf::ChannelList& channels = file.header().channels();
    const bool has_rgb = channels.findChannel("R") || channels.findChannel("G") || channels.findChannel("B");
    const bool has_y = channels.findChannel("Y") != nullptr;
    Decoded out = make_decoded(Layout::RgbaF32, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    // Slices address the pixel of data-window origin; the library converts HALF and UINT.
    char* base = reinterpret_cast<char*>(out.data.data()) - (std::int64_t{dw.min.x} + std::int64_t{dw.min.y} * w) * 16;
    const std::size_t xs = 16, ys = static_cast<std::size_t>(w) * 16;
    Imf::FrameBuffer fb;
    if (has_rgb || !has_y) {
      fb.insert("R", Imf::Slice(Imf::FLOAT, base, xs, ys, 1, 1, 0.0));
      fb.insert("G", Imf::Slice(Imf::FLOAT, base + 4, xs, ys, 1, 1, 0.0));
      fb.insert("B", Imf::Slice(Imf::FLOAT, base + 8, xs, ys, 1, 1, 0.0));
    } else {
      // Luminance-only images: grey into all three.
      fb.insert("Y", Imf::Slice(Imf::FLOAT, base, xs, ys, 1, 1, 0.0));
    }
    fb.insert("A", Imf::Slice(Imf::FLOAT, base + 12, xs, ys, 1, 1, 1.0));
    file.setFrameBuffer(fb);
    file.readPixels(dw.min.y, dw.max.y);
    if (!has_rgb && has_y) {
      for (std::size_t i = 0; i < static_cast<std::size_t>(w * h); ++i) {
        std::memcpy(out.data.data() + 16 * i + 4, out.data.data() + 16 * i, 4);
        std::memcpy(out.data.data() + 16 * i + 8, out.data.data() + 16 * i, 4);
      }
    }
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace orvel::image
