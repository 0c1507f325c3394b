#pragma once
// A panel's two uniform blocks: the frame block (camera, target size, viewport settings) and
// the custom-draw block (the panel's rectangle in the window and an opacity), with the
// projection constants the scene shape shader reads. The custom-draw block is uploaded only
// when it changes.

#include <cstdint>
#include <optional>

#include "base/borrow_cell.h"
#include "core/state/viewport/viewport_layouts.h"
#include "webgpu/handles.h"

namespace orvel {

class GpuResources;

struct ProjectConstants {
  float near = 0.1f;
  float far = 1000.0f;
};

struct ViewportFrameData {
  webgpu::Buffer custom_draw_buffer;  // 80 bytes
  webgpu::Buffer project_constants_buffer;
  webgpu::BindGroupLayout custom_draw_layout;
  webgpu::BindGroup custom_draw_bind_group;
  webgpu::Buffer frame_buffer;  // 400 bytes, written by the frame's uniform upload
  webgpu::BindGroupLayout frame_layout;
  webgpu::BindGroup frame_bind_group;
  CustomDrawUniforms custom_draw;  // the contents last uploaded
  ProjectConstants project_constants;
  FrameData frame_data;  // the frame block last written
};

// The block a new record starts with: no real window has these sizes or this opacity, so
// the first update always uploads.
CustomDrawUniforms initial_custom_draw_uniforms();

ViewportFrameData create_viewport_uniform_resources(const GpuResources& gpu);

// The panel's rectangle inside the window in physical pixels, its opacity, and whether the
// layout could compute it at all.
struct ShapeRect {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t opacity = 255;
  bool invalid = false;
};

// The uniform record of a panel's render state, absent until its first update.
using ViewportUniformCell = BorrowCell<std::optional<ViewportFrameData>>;

// Brings the custom-draw block up to date for the panel, recording the upload in `encoder`
// (through the staging belt) only when a value changed. Failures go to standard error and
// keep the previous block. True when it uploaded.
bool update_custom_draw_data(ViewportUniformCell& cell, GpuResources& gpu,
                             const webgpu::CommandEncoder& encoder, const ShapeRect& rect);

}  // namespace orvel
