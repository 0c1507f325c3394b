// WGSL texts under shaders/wgsl, pulled into the binary at build time.
#include "shaders/shaders.h"

// Builds complete WGSL source strings out of text fragments stored in the executable's read-only
// data. The macro below makes the assembler copy one file between a begin and an end label, and
// the matching extern "C" arrays let C++ address those labels. The public functions then pick the
// fragments for the requested kind and concatenate them behind their shared declarations. Nothing
// is read from disk at run time, and a fragment reaches its caller either as a view of the
// embedded bytes or as part of a joined string.
#define ORVEL_EMBED_TEXT(name, file)                                \
  __asm__(".pushsection .rodata.orvel_wgsl_" #name ", \"a\", @progbits\n" \
          ".global orvel_wgsl_" #name "_begin\n"                      \
          "orvel_wgsl_" #name "_begin:\n"                              \
          ".incbin \"" ORVEL_WGSL_DIR "/" file "\"\n"                  \
          ".global orvel_wgsl_" #name "_end\n"                         \
          "orvel_wgsl_" #name "_end:\n"                                \
          ".byte 0\n"                                                  \
          ".popsection\n");                                            \
  extern "C" const char orvel_wgsl_##name##_begin[];                  \
  extern "C" const char orvel_wgsl_##name##_end[];

// Each use needs a name not used before, since the name becomes two global symbols and a section
// name. The zero byte follows the end label, so it is in memory after the text but does not count
// towards its length. The .popsection returns the assembler to the section the compiler was
// emitting into.
ORVEL_EMBED_TEXT(ui_common, "ui_common.wgsl")
ORVEL_EMBED_TEXT(shape, "shape.wgsl")
ORVEL_EMBED_TEXT(texture, "texture.wgsl")
ORVEL_EMBED_TEXT(chart_common, "chart_common.wgsl")
ORVEL_EMBED_TEXT(chart_hsv_square, "chart_hsv_square.wgsl")
ORVEL_EMBED_TEXT(chart_hsl_square, "chart_hsl_square.wgsl")
ORVEL_EMBED_TEXT(chart_sv_square, "chart_sv_square.wgsl")
ORVEL_EMBED_TEXT(chart_sl_square, "chart_sl_square.wgsl")
ORVEL_EMBED_TEXT(chart_hsv_disc, "chart_hsv_disc.wgsl")
ORVEL_EMBED_TEXT(chart_hsl_disc, "chart_hsl_disc.wgsl")
ORVEL_EMBED_TEXT(chart_h_ring, "chart_h_ring.wgsl")
ORVEL_EMBED_TEXT(chart_bars, "chart_bars.wgsl")
ORVEL_EMBED_TEXT(tool_blit, "tool_blit.wgsl")
ORVEL_EMBED_TEXT(display_blit, "display_blit.wgsl")
ORVEL_EMBED_TEXT(viewport_frame, "viewport_frame.wgsl")
ORVEL_EMBED_TEXT(viewport_panel, "viewport_panel.wgsl")
ORVEL_EMBED_TEXT(viewport_common, "viewport_common.wgsl")
ORVEL_EMBED_TEXT(viewport_depth, "viewport_depth.wgsl")
ORVEL_EMBED_TEXT(uv2d_grid, "uv2d_grid.wgsl")
ORVEL_EMBED_TEXT(uv2d_solid, "uv2d_solid.wgsl")
ORVEL_EMBED_TEXT(uv2d_solid_symmetry, "uv2d_solid_symmetry.wgsl")
ORVEL_EMBED_TEXT(uv2d_wireframe, "uv2d_wireframe.wgsl")
ORVEL_EMBED_TEXT(uv2d_wireframe_padding, "uv2d_wireframe_padding.wgsl")
ORVEL_EMBED_TEXT(surface3d_wireframe, "surface3d_wireframe.wgsl")
ORVEL_EMBED_TEXT(surface3d_solid, "surface3d_solid.wgsl")
ORVEL_EMBED_TEXT(reference_image, "reference_image.wgsl")
ORVEL_EMBED_TEXT(reference_background, "reference_background.wgsl")
ORVEL_EMBED_TEXT(draw_list_common, "draw_list_common.wgsl")
ORVEL_EMBED_TEXT(draw_list_scene, "draw_list_scene.wgsl")
ORVEL_EMBED_TEXT(draw_list_viewport, "draw_list_viewport.wgsl")
ORVEL_EMBED_TEXT(draw_list_shape, "draw_list_shape.wgsl")
ORVEL_EMBED_TEXT(draw_list_image, "draw_list_image.wgsl")
ORVEL_EMBED_TEXT(surface_math, "surface_math.wgsl")
ORVEL_EMBED_TEXT(surface_lighting, "surface_lighting.wgsl")
ORVEL_EMBED_TEXT(surface_varyings, "surface_varyings.wgsl")
ORVEL_EMBED_TEXT(surface_normal_plain, "surface_normal_plain.wgsl")
ORVEL_EMBED_TEXT(surface_normal_map, "surface_normal_map.wgsl")
ORVEL_EMBED_TEXT(surface_forward, "surface_forward.wgsl")
ORVEL_EMBED_TEXT(gbuffer_geometry, "gbuffer_geometry.wgsl")
ORVEL_EMBED_TEXT(gbuffer_geometry_normal_map, "gbuffer_geometry_normal_map.wgsl")
ORVEL_EMBED_TEXT(gbuffer_material, "gbuffer_material.wgsl")
ORVEL_EMBED_TEXT(forward_geometry, "forward_geometry.wgsl")
ORVEL_EMBED_TEXT(ppll_collect, "ppll_collect.wgsl")
ORVEL_EMBED_TEXT(ppll_resolve, "ppll_resolve.wgsl")
ORVEL_EMBED_TEXT(resolve, "resolve.wgsl")
ORVEL_EMBED_TEXT(ibl_brdf_lut, "ibl_brdf_lut.wgsl")
ORVEL_EMBED_TEXT(ibl_cube_common, "ibl_cube_common.wgsl")
ORVEL_EMBED_TEXT(ibl_downsample, "ibl_downsample.wgsl")
ORVEL_EMBED_TEXT(ibl_roughness, "ibl_roughness.wgsl")
ORVEL_EMBED_TEXT(ibl_blur, "ibl_blur.wgsl")

namespace orvel::shaders {

// The length comes from the distance between the two labels, not from a search for a terminator.
// The view copies nothing and stays valid for as long as the program is loaded.
#define ORVEL_TEXT(name) std::string_view(orvel_wgsl_##name##_begin, orvel_wgsl_##name##_end)

namespace {

// Every UI shader is compiled after the shared declarations.
std::string with_ui_common(std::string_view own) {
  std::string out(ORVEL_TEXT(ui_common));
  // The newline keeps the first line of the second text from running on from the last line of the
  // first, which would be swallowed if that line were a // comment without a line end.
  out += "\n";
  out += own;
  return out;
}

}  // namespace

std::string_view shape() {
  // The joined text is built once, on the first call, and initialising a function-local static is
  // thread-safe. It has to be static because the caller gets only a view: a plain local string
  // would be gone on return.
  static const std::string text = with_ui_common(ORVEL_TEXT(shape));
  return text;
}

std::string_view texture() {
  static const std::string text = with_ui_common(ORVEL_TEXT(texture));
  return text;
}

// This text needs no shared declarations, so the view points straight at the embedded bytes and no
// string is built.
std::string_view tool_blit() { return ORVEL_TEXT(tool_blit); }

std::string_view display_blit() { return ORVEL_TEXT(display_blit); }

std::string viewport_overlay(ViewportOverlay kind) {
  std::string_view own;
  // Set only by the two Surface3d kinds, and it decides whether the depth declarations are added
  // below. A new kind that reads the scene depth has to set it too.
  bool depth = false;
  switch (kind) {
    case ViewportOverlay::Uv2dGrid: own = ORVEL_TEXT(uv2d_grid); break;
    case ViewportOverlay::Uv2dSolid: own = ORVEL_TEXT(uv2d_solid); break;
    case ViewportOverlay::Uv2dSolidSymmetry: own = ORVEL_TEXT(uv2d_solid_symmetry); break;
    case ViewportOverlay::Uv2dWireframe: own = ORVEL_TEXT(uv2d_wireframe); break;
    case ViewportOverlay::Uv2dWireframePadding: own = ORVEL_TEXT(uv2d_wireframe_padding); break;
    case ViewportOverlay::Surface3dWireframe:
      own = ORVEL_TEXT(surface3d_wireframe);
      depth = true;
      break;
    case ViewportOverlay::Surface3dSolid:
      own = ORVEL_TEXT(surface3d_solid);
      depth = true;
      break;
    case ViewportOverlay::ReferenceImage: own = ORVEL_TEXT(reference_image); break;
    case ViewportOverlay::ReferenceBackground: own = ORVEL_TEXT(reference_background); break;
  }
  // The order is frame, panel, common, then depth if wanted, then the kind's own text. Unlike
  // joined(), this adds separators only between parts, so the result ends exactly where the kind's
  // own text ends.
  std::string out(ORVEL_TEXT(viewport_frame));
  out += "\n";
  out += ORVEL_TEXT(viewport_panel);
  out += "\n";
  out += ORVEL_TEXT(viewport_common);
  if (depth) {
    out += "\n";
    out += ORVEL_TEXT(viewport_depth);
  }
  out += "\n";
  out += own;
  return out;
}

std::string draw_list(DrawListShader kind) {
  // Draw lists take the panel declarations but not the viewport_frame text that the overlays start
  // with.
  std::string out(ORVEL_TEXT(viewport_panel));
  out += "\n";
  out += ORVEL_TEXT(draw_list_common);
  out += "\n";
  switch (kind) {
    // The two shape kinds differ only in the middle fragment, scene or viewport; the
    // draw_list_shape text after it is the same for both. A change to that text therefore reaches
    // both kinds, and whatever it needs from the middle fragment must exist in both.
    case DrawListShader::SceneShapes:
      out += ORVEL_TEXT(draw_list_scene);
      out += "\n";
      out += ORVEL_TEXT(draw_list_shape);
      break;
    case DrawListShader::ViewportShapes:
      out += ORVEL_TEXT(draw_list_viewport);
      out += "\n";
      out += ORVEL_TEXT(draw_list_shape);
      break;
    case DrawListShader::Images:
      out += ORVEL_TEXT(draw_list_image);
      break;
  }
  return out;
}

namespace {

// Puts a newline after every part, the last one included, so a caller can append its own source
// directly to the result. The views are only read during the call, so a part may point into a
// local string of the caller.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) {
    out += part;
    out += "\n";
  }
  return out;
}

}  // namespace

std::string surface_functions() {
  return joined({ORVEL_TEXT(viewport_frame), ORVEL_TEXT(surface_math), ORVEL_TEXT(surface_lighting)});
}

// Assembles each pass from the same fragments, so that a shared function has one source. The plain
// and normal-map variants of a pass swap the normal fragment, and the forward and collect variants
// otherwise keep the same list. A value outside the enumerators falls through the switch and gives
// an empty string.
std::string surface_shader(SurfaceShader kind) {
  const std::string_view frame = ORVEL_TEXT(viewport_frame);
  const std::string_view math = ORVEL_TEXT(surface_math);
  const std::string_view lighting = ORVEL_TEXT(surface_lighting);
  const std::string_view varyings = ORVEL_TEXT(surface_varyings);
  const std::string_view plain = ORVEL_TEXT(surface_normal_plain);
  const std::string_view mapped = ORVEL_TEXT(surface_normal_map);
  const std::string_view forward = ORVEL_TEXT(surface_forward);
  switch (kind) {
    case SurfaceShader::GbufferGeometry:
      return joined({frame, math, ORVEL_TEXT(gbuffer_geometry)});
    case SurfaceShader::GbufferGeometryNormalMap:
      // The constant is generated here as a line of source ahead of the shared normal-map text,
      // because the bind group differs by pass: 1 for this G-buffer pass, 3 for the forward and
      // collect passes. It must agree with the pipeline layout the caller uses.
      return joined({frame, math, varyings, "const NORMAL_MAP_GROUP: u32 = 1u;", mapped,
                     ORVEL_TEXT(gbuffer_geometry_normal_map)});
    case SurfaceShader::GbufferMaterial:
      return joined({frame, ORVEL_TEXT(gbuffer_material)});
    case SurfaceShader::ForwardGeometry:
      return joined({frame, math, lighting, varyings, plain, forward, ORVEL_TEXT(forward_geometry)});
    case SurfaceShader::ForwardGeometryNormalMap:
      return joined({frame, math, lighting, varyings, "const NORMAL_MAP_GROUP: u32 = 3u;", mapped,
                     forward, ORVEL_TEXT(forward_geometry)});
    case SurfaceShader::PpllCollect:
      // The collect pass takes the whole forward set and adds its own text. PPLL_BINDING is 0 here
      // and 2 in the normal-map variant, so the two variants need different bind group layouts.
      return joined({frame, math, lighting, varyings, plain, forward,
                     "const PPLL_BINDING: u32 = 0u;", ORVEL_TEXT(ppll_collect)});
    case SurfaceShader::PpllCollectNormalMap:
      return joined({frame, math, lighting, varyings, "const NORMAL_MAP_GROUP: u32 = 3u;", mapped,
                     forward, "const PPLL_BINDING: u32 = 2u;", ORVEL_TEXT(ppll_collect)});
    case SurfaceShader::PpllResolve:
      return joined({frame, ORVEL_TEXT(ppll_resolve)});
    case SurfaceShader::Resolve:
      return joined({frame, math, lighting, ORVEL_TEXT(resolve)});
  }
  return {};
}

std::string ibl_brdf_lut(std::uint32_t tile, std::uint32_t samples) {
  // The sizes become WGSL constants because a workgroup size has to be known when the pipeline is
  // created. With tile 8 and samples 1024 the text starts with "const BRDF_TILE: u32 = 8u;" and
  // "const BRDF_SAMPLES: u32 = 1024u;". Another pair of values gives another text, which needs a
  // pipeline of its own.
  const std::string constants = "const BRDF_TILE: u32 = " + std::to_string(tile) +
                                "u;\nconst BRDF_SAMPLES: u32 = " + std::to_string(samples) + "u;";
  return joined({constants, ORVEL_TEXT(surface_math), ORVEL_TEXT(ibl_brdf_lut)});
}

std::string ibl_step(IblStep step) {
  std::string_view own;
  switch (step) {
    case IblStep::Downsample: own = ORVEL_TEXT(ibl_downsample); break;
    case IblStep::Roughness: own = ORVEL_TEXT(ibl_roughness); break;
    case IblStep::Blur: own = ORVEL_TEXT(ibl_blur); break;
  }
  // The three steps share the maths and cube-map texts and differ only in the last part.
  return joined({ORVEL_TEXT(surface_math), ORVEL_TEXT(ibl_cube_common), own});
}

std::string chart(ChartText text) {
  std::string_view own;
  switch (text) {
    case ChartText::HsvSquare: own = ORVEL_TEXT(chart_hsv_square); break;
    case ChartText::HslSquare: own = ORVEL_TEXT(chart_hsl_square); break;
    case ChartText::SvSquare: own = ORVEL_TEXT(chart_sv_square); break;
    case ChartText::SlSquare: own = ORVEL_TEXT(chart_sl_square); break;
    case ChartText::HsvDisc: own = ORVEL_TEXT(chart_hsv_disc); break;
    case ChartText::HslDisc: own = ORVEL_TEXT(chart_hsl_disc); break;
    case ChartText::HRing: own = ORVEL_TEXT(chart_h_ring); break;
    case ChartText::Bars: own = ORVEL_TEXT(chart_bars); break;
  }
  // Gives ui_common followed by chart_common; the chart's own text is appended after both.
  std::string out = with_ui_common(ORVEL_TEXT(chart_common));
  out += "\n";
  out += own;
  return out;
}

}  // namespace orvel::shaders
