#pragma once
// The GPU-side records every viewport shader shares: uniform blocks, the surface vertex and the
// tool blit's blocks. Each mirrors its WGSL struct byte for byte (uniform address-space rules);
// the static_asserts below keep the two in step. All viewport code uses these definitions.

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvel {

using GpuMat4 = std::array<float, 16>;  // column-major, like WGSL's mat4x4<f32>

// Colours packed into a u32: red in bits 0-7 up to alpha in bits 24-31.
constexpr std::uint32_t pack_rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16 | std::uint32_t{a} << 24;
}

struct ViewportSettings {
  std::array<float, 3> background_color{};
  std::uint32_t shading_mode = 0;  // 0 flat, 1 simple light, 2 image-based lighting
  std::array<float, 3> theme_background_color{};
  std::uint32_t background_mode = 0;  // 1 user colour, 2 environment, other theme colour
  float light_intensity = 0;
  float ambient_intensity = 0;
  float specular = 0;
  float roughness = 0;
  std::uint32_t light_anchor = 0;  // 0 camera, other fixed world light
  float environment_intensity = 0;
  float wireframe_value = 0;
  float wireframe_opacity = 0;
  float uv_padding_opacity = 0;
  std::uint32_t overlays = 0;  // see the flags below
  std::uint32_t symm_color_x = 0;
  std::uint32_t symm_color_y = 0;
  std::uint32_t symm_color_z = 0;
  std::array<std::uint32_t, 3> _padding{};

  static constexpr std::uint32_t kSelectionActive = 1;
  static constexpr std::uint32_t kSelectionOverlay = 2;
  static constexpr std::uint32_t kSymmetryOverlay = 4;
};

struct FrameData {
  GpuMat4 view_proj{};
  GpuMat4 inv_view_proj{};
  GpuMat4 view{};
  GpuMat4 inv_view{};
  std::array<float, 4> size{};  // x, y: render target size in pixels
  std::array<float, 3> camera_position{};
  float near = 0;
  float far = 0;
  float display_scale = 0;
  std::array<float, 2> _padding{};
  ViewportSettings viewport;
};

// A panel's rectangle inside the window, in physical pixels.
struct ViewportDefinition {
  std::array<float, 2> window_size{};
  std::array<float, 2> inverse_window_size{};
  std::array<float, 2> viewport_size{};
  std::array<float, 2> inverse_viewport_size{};
  std::array<float, 2> viewport_origin{};  // top-left corner of the panel
  std::array<float, 2> _padding{};
};

// The whole 80-byte buffer of the custom-draw block; bytes after the opacity stay zero.
struct CustomDrawUniforms {
  ViewportDefinition viewport;
  float opacity_modulate = 1;
  std::array<float, 7> _padding{};
};

// One per surface.
struct OverlayData {
  GpuMat4 symm_transform{};          // world to symmetry space
  std::uint32_t color_modulate = 0;  // packed premultiplied colour laid over the surface
  // Byte 0: hovered axis (0 x, 1 y, 2 z, 4 none); bytes 1-3: axes x, y, z enabled (0 or 1).
  std::uint32_t hovered_axis = 0;
  float uv_aspect_ratio = 1;  // height over width of the UV space
  std::uint32_t _padding = 0;
};

struct GridUniforms {
  std::array<float, 2> texture_resolution{};
  float uv_aspect_ratio = 1;
  float _padding = 0;
};

// A surface vertex, read both as vertex attributes (locations 0-4) and as a storage array
// element; three per triangle, in triangle order.
struct MeshVertex {
  std::array<float, 3> position{};
  std::uint32_t flags = 0;
  std::array<float, 3> normal{};
  std::array<float, 4> tangent{};  // w: bitangent sign
  std::array<float, 2> uv{};
};

// Triangle state words, one per triangle.
inline constexpr std::uint32_t kTriangleSelected = 0;
inline constexpr std::uint32_t kTriangleUnselected = 1;
inline constexpr std::uint32_t kTriangleHidden = 2;

// The tool blit's two blocks.
struct ToolBlitCameraData {
  GpuMat4 view_proj{};
};
struct ToolBlitUniforms {
  std::array<float, 2> layer_resolution{};
  std::array<float, 2> _padding{};
};

static_assert(sizeof(ViewportSettings) == 96);
static_assert(offsetof(ViewportSettings, shading_mode) == 12);
static_assert(offsetof(ViewportSettings, theme_background_color) == 16);
static_assert(offsetof(ViewportSettings, background_mode) == 28);
static_assert(offsetof(ViewportSettings, light_anchor) == 48);
static_assert(offsetof(ViewportSettings, uv_padding_opacity) == 64);
static_assert(offsetof(ViewportSettings, overlays) == 68);
static_assert(offsetof(ViewportSettings, symm_color_z) == 80);

static_assert(sizeof(FrameData) == 400);
static_assert(offsetof(FrameData, inv_view_proj) == 64);
static_assert(offsetof(FrameData, view) == 128);
static_assert(offsetof(FrameData, inv_view) == 192);
static_assert(offsetof(FrameData, size) == 256);
static_assert(offsetof(FrameData, camera_position) == 272);
static_assert(offsetof(FrameData, near) == 284);
static_assert(offsetof(FrameData, far) == 288);
static_assert(offsetof(FrameData, display_scale) == 292);
static_assert(offsetof(FrameData, viewport) == 304);

static_assert(sizeof(ViewportDefinition) == 48);
static_assert(offsetof(ViewportDefinition, viewport_size) == 16);
static_assert(offsetof(ViewportDefinition, viewport_origin) == 32);

static_assert(sizeof(CustomDrawUniforms) == 80);
static_assert(offsetof(CustomDrawUniforms, opacity_modulate) == 48);

static_assert(sizeof(OverlayData) == 80);
static_assert(offsetof(OverlayData, color_modulate) == 64);
static_assert(offsetof(OverlayData, hovered_axis) == 68);
static_assert(offsetof(OverlayData, uv_aspect_ratio) == 72);

static_assert(sizeof(GridUniforms) == 16);
static_assert(offsetof(GridUniforms, uv_aspect_ratio) == 8);

static_assert(sizeof(MeshVertex) == 52);
static_assert(offsetof(MeshVertex, flags) == 12);
static_assert(offsetof(MeshVertex, normal) == 16);
static_assert(offsetof(MeshVertex, tangent) == 28);
static_assert(offsetof(MeshVertex, uv) == 44);

static_assert(sizeof(ToolBlitCameraData) == 64);
static_assert(sizeof(ToolBlitUniforms) == 16);

}  // namespace orvel
