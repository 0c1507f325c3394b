#pragma once
// The WGSL source texts built into the program.
#include <cstdint>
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

// The viewport's draw lists, each a complete text with entry points "main_vs" and "main_fs":
// shapes with 3D points tested against the scene depth, shapes with 2D points, textured quads.
enum class DrawListShader { SceneShapes, ViewportShapes, Images };
std::string draw_list(DrawListShader kind);

// The lit surface shaders. Entry points: "vs_gbuffer_geometry"/"fs_gbuffer_geometry" (both
// geometry texts), "vs_gbuffer_material"/"fs_gbuffer_material", "vs_forward_geometry"/
// "fs_forward_geometry" (both forward texts), "vs_ppll_collect"/"fs_ppll_collect" (both
// collect texts), "vs_ppll_resolve"/"fs_ppll_resolve", "vs_resolve"/"fs_resolve".
enum class SurfaceShader {
  GbufferGeometry,
  GbufferGeometryNormalMap,
  GbufferMaterial,
  ForwardGeometry,
  ForwardGeometryNormalMap,
  PpllCollect,
  PpllCollectNormalMap,
  PpllResolve,
  Resolve,
};
std::string surface_shader(SurfaceShader kind);

// The frame declarations and every shared shading function, for a caller's own entry point.
std::string surface_functions();

// The BRDF lookup compute text (entry point "main") in workgroups of tile x tile, integrating
// `samples` directions per texel.
std::string ibl_brdf_lut(std::uint32_t tile, std::uint32_t samples);

// The environment cube-map steps, entry point "main".
enum class IblStep { Downsample, Roughness, Blur };
std::string ibl_step(IblStep step);

// The eight colour-chart texts; the bars text holds all sixteen bar entry points.
enum class ChartText { HsvSquare, HslSquare, SvSquare, SlSquare, HsvDisc, HslDisc, HRing, Bars };
// A complete chart text: the shared chart functions followed by the chart's entry points.
std::string chart(ChartText text);

}  // namespace orvel::shaders
