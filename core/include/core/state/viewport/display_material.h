#pragma once
// What a panel keeps for showing CPU-sampled material: the material sampled under each render
// pixel, the display blit's per-pixel word pair and its pipeline.

#include <array>
#include <cstdint>
#include <vector>

#include "webgpu/handles.h"

namespace orvel {

// The material under one render pixel, 12 bytes, laid out as the G-buffer upload reads it.
struct DisplayPixel {
  std::array<std::uint16_t, 4> color{};  // each channel x 65535
  std::uint8_t metalness = 0;            // x 255
  std::uint8_t roughness = 0;
  std::uint8_t bump = 0;
  std::uint8_t spare = 0;  // never written by the samplers
};
static_assert(sizeof(DisplayPixel) == 12);
using MaterialSample = DisplayPixel;

// Per pixel of the display blit: texture set index in the low 6 bits of word 0 over the
// UV's float bits (see pack_display_uv).
using DisplayUvPair = std::array<std::uint32_t, 2>;

// Made on a panel's first display blit and kept with it.
struct DisplayBlitPipeline {
  webgpu::BindGroupLayout camera_layout;
  webgpu::RenderPipeline pipeline;
  // A texture set past the packable indices was met: said once per panel.
  bool unpackable_reported = false;
  // The last blit's targets, kept for the next one of the same size: the driver zero-fills
  // every fresh texture and buffer, which on a software device costs more than the render.
  std::uint32_t width = 0, height = 0, stride = 0;
  webgpu::Texture target, depth;
  webgpu::TextureView target_view, depth_view;
  webgpu::Buffer staging;
  // What the UV buffer holds: a blit of the same camera, size and surfaces keeps it (a stroke,
  // a layer edit or an undo changes none of them). The vertex buffers are held, so that no
  // new buffer can take one's handle.
  struct DrawnSurface {
    webgpu::Buffer vertices;
    std::uint64_t triangles = 0;
    std::uint32_t instance = 0;
  };
  bool drawn = false;
  std::array<float, 16> drawn_view_proj{};
  std::vector<DrawnSurface> drawn_surfaces;
};

}  // namespace orvel
