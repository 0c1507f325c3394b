/*
 * Decodes WebP data held in memory through libwebp. The features read from the header choose the
 * path: a still image is decoded straight into the result's buffer, while for an animation the
 * first frame is copied from the decoder's canvas. Either way the size must pass admit before
 * pixel memory is allocated.
 */
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "decoded_image.h"

namespace orvel::image {

namespace {

// Animated files: the first frame, composited by the library onto the canvas.
MaybeDecoded first_animation_frame(Bytes bytes) {
  // This refers to the caller's bytes without copying them, so they must stay alive until the
  // decoder is deleted.
  WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return std::nullopt;
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &options);
  if (dec == nullptr) return std::nullopt;
  MaybeDecoded result;
  WebPAnimInfo info;
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  // The order matters: info is filled first, then its size is checked, and a frame is decoded
  // last.
  if (WebPAnimDecoderGetInfo(dec, &info) && admit(info.canvas_width, info.canvas_height, Layout::Rgba8) &&
      WebPAnimDecoderGetNext(dec, &frame, &timestamp)) {
    // The canvas was checked from the header already; this guards a decoder that disagrees.
    Decoded out = make_decoded(Layout::Rgba8, info.canvas_width, info.canvas_height);
    // frame points into memory owned by the decoder, so it must be copied before the delete below.
    std::memcpy(out.data.data(), frame, out.data.size());
    result = std::move(out);
  }
  // Reached on success and on failure once the decoder exists; result is still empty if a step
  // failed.
  WebPAnimDecoderDelete(dec);
  return result;
}

}  // namespace

MaybeDecoded decode_webp(Bytes bytes) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return std::nullopt;
  if (features.has_animation) {
    // The features carry the canvas size; the animation decoder allocates canvases up front.
    if (features.width <= 0 || features.height <= 0 ||
        !admit(static_cast<std::uint64_t>(features.width), static_cast<std::uint64_t>(features.height),
               Layout::Rgba8)) {
      return std::nullopt;
    }
    return first_animation_frame(bytes);
  }
  const Layout layout = features.has_alpha ? Layout::Rgba8 : Layout::Rgb8;
  // The dimensions are signed, so they are tested before the casts, which would turn a negative
  // one into a huge size.
  if (features.width <= 0 || features.height <= 0 ||
      !admit(static_cast<std::uint64_t>(features.width), static_cast<std::uint64_t>(features.height), layout)) {
    return std::nullopt;
  }
  Decoded out = make_decoded(layout, static_cast<std::uint32_t>(features.width),
                             static_cast<std::uint32_t>(features.height));
  // The stride is in bytes: 100 pixels take 400 with alpha and 300 without. The buffer size passed
  // along with it lets the library refuse a buffer that is too small.
  const int stride = features.width * static_cast<int>(bytes_per_pixel(layout));
  const std::uint8_t* ok =
      features.has_alpha
          ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), out.data.data(), out.data.size(), stride)
          : WebPDecodeRGBInto(bytes.data(), bytes.size(), out.data.data(), out.data.size(), stride);
  if (ok == nullptr) return std::nullopt;
  return out;
}

}  // namespace orvel::image
