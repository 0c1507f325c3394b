#pragma once
// Draws shape records with the shape shader into an offscreen target and reads the pixels
// back, for golden comparisons.
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/gpu_resources.h"
#include "toolkit/resource_database.h"
#include "toolkit/shape_buffer.h"

namespace orvel::testing {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // premultiplied, rows top first

  std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

// Draws the layer through the frame renderer into the headless target, resized to the image,
// over transparent black.
Image render_shapes(GpuResources& gpu, ResourceDatabase& resources, ShapeAnimation& layer,
                    std::uint32_t width, std::uint32_t height);

// Compares with tests/goldens/<name>.png: at most `tolerance` per channel. With
// ORVEL_UPDATE_GOLDENS set the reference is written instead.
void expect_matches_golden(const Image& image, const std::string& name, int tolerance = 3);

}  // namespace orvel::testing
