#pragma once
// The WGSL source texts built into the program.
#include <string>
#include <string_view>

namespace orvel::shaders {

// Shapes of the user interface: entry points "toolkit_shape_vs" and "toolkit_shape_fs".
std::string_view shape();

// A draw event's texture in its placeholder shape: entry points "vs_toolkit_texture" and
// "fs_toolkit_texture".
std::string_view texture();

// The viewport's tool blit: entry points "vs_main" and "fs_main".
std::string_view tool_blit();

// The viewport's display blit (texture set and UV per pixel): entry points "vs_main" and
// "fs_main".
std::string_view display_blit();

// The viewport's overlay kinds, each a complete text over the shared viewport declarations;
// the 3D kinds also read the scene depth. Entry points are named after the kind ("vs_uv2d_grid",
// ...); both UV wireframe texts use "vs_uv2d_wireframe" and "fs_uv2d_wireframe".
enum class ViewportOverlay {
  Uv2dGrid,
  Uv2dSolid,
  Uv2dSolidSymmetry,
  Uv2dWireframe,
  Uv2dWireframePadding,
  Surface3dWireframe,
  Surface3dSolid,
  ReferenceImage,
  ReferenceBackground,
};
std::string viewport_overlay(ViewportOverlay kind);

// The eight colour-chart texts; the bars text holds all sixteen bar entry points.
enum class ChartText { HsvSquare, HslSquare, SvSquare, SlSquare, HsvDisc, HslDisc, HRing, Bars };
// A complete chart text: the shared chart functions followed by the chart's entry points.
std::string chart(ChartText text);

}  // namespace orvel::shaders
