/*
 * Renders a layer to pixels in memory and compares images with stored PNG files. Each render uses
 * a new renderer and shape buffer, so nothing carries over except what the GPU context and the
 * resources hold. Setting the environment variable turns a comparison into a write of the
 * reference.
 */
#include "shape_render_fixture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>

#include "toolkit/frame_renderer.h"

namespace orvel::testing {

Image render_shapes(GpuResources& gpu, ResourceDatabase& resources, ShapeAnimation& layer,
                    std::uint32_t width, std::uint32_t height) {
  gpu.resize(width, height);
  FrameRenderer renderer;
  ShapeBuffer buffer;
  const FrameLayer frame_layer{&layer, {}, &buffer};
  renderer.render_frame(gpu, resources, std::span(&frame_layer, 1), {0, 0, 0, 0});
  EXPECT_TRUE(renderer.last_frame.presented);
  auto pixels = gpu.read_frame();
  EXPECT_TRUE(pixels) << (pixels ? "" : pixels.error());
  // After a failed read the caller still gets a zeroed image of full size, so its pixel lookups
  // stay in range.
  Image image{width, height, pixels ? std::move(pixels).value() : std::vector<std::uint8_t>(width * height * 4)};
  return image;
}

void expect_matches_golden(const Image& image, const std::string& name, int tolerance) {
  const std::string path = std::string(ORVEL_GOLDEN_DIR) + "/" + name + ".png";
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (std::getenv("ORVEL_UPDATE_GOLDENS")) {
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr)) << path;
    return;
  }
  ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str())) << "missing golden " << path;
  // Reading the header fills in the file's own format, so RGBA has to be requested after it and
  // before the buffer size is computed.
  png.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> expected(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, expected.data(), 0, nullptr)) << path;
  ASSERT_EQ(png.width, image.width);
  // Equal dimensions keep the loop below within the bounds of both buffers.
  ASSERT_EQ(png.height, image.height);
  int worst = 0;
  std::size_t worst_at = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const int d = std::abs(int(expected[i]) - int(image.rgba[i]));
    if (d > worst) {
      worst = d;
      worst_at = i;
    }
  }
  EXPECT_LE(worst, tolerance) << name << ": pixel (" << (worst_at / 4) % image.width << ", "
                              << (worst_at / 4) / image.width << ") channel " << worst_at % 4;
}

}  // namespace orvel::testing
