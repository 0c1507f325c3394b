// WGSL texts under shaders/wgsl, pulled into the binary at build time.
#include "shaders/shaders.h"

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

namespace orvel::shaders {

#define ORVEL_TEXT(name) std::string_view(orvel_wgsl_##name##_begin, orvel_wgsl_##name##_end)

namespace {

// Every UI shader is compiled after the shared declarations.
std::string with_ui_common(std::string_view own) {
  std::string out(ORVEL_TEXT(ui_common));
  out += "\n";
  out += own;
  return out;
}

}  // namespace

std::string_view shape() {
  static const std::string text = with_ui_common(ORVEL_TEXT(shape));
  return text;
}

std::string_view texture() {
  static const std::string text = with_ui_common(ORVEL_TEXT(texture));
  return text;
}

std::string_view tool_blit() { return ORVEL_TEXT(tool_blit); }

std::string_view display_blit() { return ORVEL_TEXT(display_blit); }

std::string viewport_overlay(ViewportOverlay kind) {
  std::string_view own;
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
  std::string out(ORVEL_TEXT(viewport_common));
  if (depth) {
    out += "\n";
    out += ORVEL_TEXT(viewport_depth);
  }
  out += "\n";
  out += own;
  return out;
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
  std::string out = with_ui_common(ORVEL_TEXT(chart_common));
  out += "\n";
  out += own;
  return out;
}

}  // namespace orvel::shaders
