/*
 * Checks the colour sampler and the pixel pencil on canvases small enough that each expected texel
 * can be worked out by hand. The lookup and averaging functions are called directly first; the
 * fixture then runs the tools on a plane seen by a panel of the layer's size, so a pointer
 * position stands for one texel. A tool finds its texel through the panel's prebuilt views, then
 * reads or writes the canvases and paint colours its context points to. Those views hold the
 * mirror transforms of the moment they were built, so a change of symmetry needs a rebuild before
 * the next stroke.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/model/canvas_storage.h"
#include "core/model/picked_color.h"
#include "core/model/plane_grid.h"
#include "core/model/texture_set_runtime.h"
#include "core/state/canvas_record.h"
#include "core/state/tool/pixel_pencil_tool.h"
#include "core/state/tool/sampler_tool.h"
#include "core/state/viewport/layer_sampling.h"
#include "editor_test_support.h"
#include "history_test_support.h"
#include "tool_blit_test_support.h"

namespace orvel {
namespace {

using model::Color;

constexpr std::int32_t kSide = 32;  // panel pixels and layer texels alike

// A one-pixel view over triangle 0 with the given UV.
PanelViewState uv_panel(float u, float v, std::uint32_t triangle = 0) {
  // The single pixel answers for pointer positions from 0 up to but not including 1. The triangle
  // can be set to an index the mesh lacks or to kNoSurface to test rejection.
  PanelViewState panel;
  ToolBlitView view = ToolBlitView::fresh(1, 1);
  ToolBlitPixel pixel;
  pixel.triangle = triangle;
  pixel.uv = {u, v};
  view.pixels.push_back(pixel);
  panel.tool_blit_targets.push_back(view);
  return panel;
}

TEST(SamplerTexel, UvsWrapOntoTheLayerAndOneIsTheLastTexel) {
  struct Case {
    float u, v;
    std::uint32_t x, y;
  };
  const Case cases[] = {
      {1.0f, 0.0f, 7, 0},          // 1 stays 1: the last column; 0 stays 0
      {2.0f, -1.0f, 7, 7},         // whole non-zero values are 1 too
      {-0.25f, 1.25f, 6, 2},       // 0.75 and 0.25 of 8 texels: round(5.5) and round(1.5), halves up
      {0.5f / 8, 7.5f / 8, 0, 7},  // texel centres
  };
  for (const Case& c : cases) {
    // The last argument bounds the triangle index: with 1, triangle 0 is accepted and triangle 1
    // is stale.
    const auto t = sampler_texel_under_pointer(uv_panel(c.u, c.v), {8, 8}, 0, 0.5f, 0.5f, 1);
    // Must stop the test on failure, because the next lines dereference the result.
    ASSERT_TRUE(t) << c.u;
    EXPECT_EQ((*t)[0], c.x) << c.u;
    EXPECT_EQ((*t)[1], c.y) << c.v;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(sampler_texel_under_pointer(uv_panel(0.5f, 0.5f), {8, 8}, 1, 0, 0, 1));   // no view 1
  EXPECT_FALSE(sampler_texel_under_pointer(uv_panel(0.5f, 0.5f, 1), {8, 8}, 0, 0, 0, 1));  // stale triangle
  EXPECT_FALSE(sampler_texel_under_pointer(uv_panel(0.5f, 0.5f, ToolBlitPixel::kNoSurface), {8, 8}, 0, 0, 0, 1));
  // 1.0 is already outside the one-pixel view, 3e9 does not fit a signed 32-bit integer, and NaN
  // fails every ordered comparison, so each needs rejecting before it becomes a pixel index.
  for (float bad : {nan, -0.5f, 1.0f, 3e9f, std::numeric_limits<float>::infinity()})
    EXPECT_FALSE(sampler_texel_under_pointer(uv_panel(0.5f, 0.5f), {8, 8}, 0, bad, 0, 1)) << bad;
}

TEST(SamplerAverage, ADiamondOfTexelsInsideTheLayer) {
  // A 4 x 4 float canvas whose texel (x, y) has red x + 4 y.
  auto canvas = *model::allocate_canvas(model::CanvasFormat::FloatColor, 4, 4);
  auto& data = std::get<model::CanvasStorage::Rgba32F>(canvas.value);
  // Index i is x + 4 y, and the whole canvas fits in the first page.
  for (std::uint32_t i = 0; i < 16; ++i) data.pages[0].data()[i] = {static_cast<float>(i), 0, 0, 1};
  struct Case {
    std::uint32_t x, y;
    std::int32_t r;
    float red;
  };
  const Case cases[] = {
      {1, 1, 0, 5.0f},
      {0, 0, 1, (0 + 1 + 4) / 3.0f},             // the corner: three texels
      {1, 1, 1, (5 + 4 + 6 + 1 + 9) / 5.0f},     // the whole diamond
      {3, 3, 2, (15 + 14 + 13 + 11 + 10 + 7) / 6.0f},
      {0, 0, 1000000, 7.5f},                     // clamped to 16: every texel
      {0, 0, -3, 0.0f},                          // below 0: the texel alone
  };
  // The divisor is the number of texels that exist, not the size of the full diamond: radius 2 at
  // (3, 3) finds 6 of 13.
  for (const Case& c : cases) {
    const Color got = sample_canvas_average(canvas, c.x, c.y, c.r, 4, 4);
    EXPECT_FLOAT_EQ(got.r, c.red) << c.x << ", " << c.y << " r " << c.r;
    EXPECT_FLOAT_EQ(got.a, 1.0f);
  }
  // A layer larger than the canvas never reads past the canvas.
  EXPECT_FLOAT_EQ(sample_canvas_average(canvas, 3, 3, 1, 8, 8).r, (15 + 14 + 11) / 3.0f);
  // The centre lies inside the 8 x 8 layer but outside the 4 x 4 canvas, so no texel is found and
  // the result is transparent black instead of a division by 0.
  EXPECT_EQ(sample_canvas_average(canvas, 6, 6, 0, 8, 8), Color{});
  // One channel reads as grey.
  auto channel = *model::allocate_canvas(model::CanvasFormat::ByteChannel, 2, 2);
  // Byte 3 is texel (1, 1) of the 2 x 2 canvas, and 51 / 255 = 0.2. Alpha reads as 1 because the
  // format stores none.
  std::get<model::CanvasStorage::R8>(channel.value).pages[0].data()[3] = 51;
  EXPECT_EQ(sample_canvas_average(channel, 1, 1, 0, 2, 2), (Color{0.2f, 0.2f, 0.2f, 1.0f}));
}

// The grid plane (u = x + 0.5, v = y + 0.5) seen whole by a 32 x 32 panel over a 32 x 32 layer:
// pixel (px, py) lies over texel (px, 31 - py). Canvases of every format, patterned.
class TexelTools : public ::testing::Test {
 protected:
  // Order matters: the domains must exist before the layer that gets a canvas for each, and the
  // views come last because they are built from the surface, the camera and the layer.
  void SetUp() override {
    (void)testing::test_cache_folder();
    testing::add_format_domains(editor.model);
    // Dithering would add noise to the stored values and break the exact comparisons; editing is
    // enabled so each domain can be a target.
    for (auto& d : editor.model.domains.custom) {
      d.edit_enabled = true;
      d.stochastic_dithering = false;
    }
    model::TextureSet set;
    set.layers.push_back(testing::patterned_layer(editor.model, "Base", kSide, kSide, 3));
    set.active_layer_idx = 0;
    editor.model.texture_sets.push_back(std::move(set));
    // Runtimes are matched to texture sets by index, so there must be one for the set just added.
    editor.texture_set_runtimes.resize(1);
    model::rebuild_display(editor.model.texture_sets[0], editor.texture_set_runtimes[0]);

    surface.source_mesh = model::generate_plane_grid_mesh(3, 3, 1.0f);
    // One state per triangle: 3 x 3 points form 2 x 2 cells of two triangles each.
    surface.source_triangle_states.assign(8, {1, 1});
    surface.symmetry.axis = {false, false, false};
    panel.render_size = {kSide, kSide};
    panel.blit_camera = testing::tool_blit_plane_camera(1.0f);
    build_views();
  }

  void build_views() {
    panel.tool_blit_targets = testing::build_tool_blit_views(surface, panel.blit_camera, kSide, kSide,
                                                             surface.symmetry.mirror_transforms(), layer());
  }

  model::CanvasLayer& layer() { return editor.model.texture_sets[0].layers[0]; }
  // Domain 0 is the 8-bit mask, 1 is 8-bit colour, 2 float colour and 3 a float channel. The tests
  // get the typed storage with std::get, so they depend on this order.
  model::CanvasStorage& canvas(std::size_t d) { return *layer().domain_storages[d].canvas_storage(); }
  // Custom domains are numbered from 1, so picked(2) is the paint colour of custom[1].
  model::PickedColor& picked(std::size_t d) {
    auto& domains = editor.model.domains;
    return (d == 0 ? domains.mask : domains.custom[d - 1]).paint_color.borrow_mut()->primary.value;
  }
  // Goes through the conversion instead of writing rgba alone, because a picked colour also
  // carries hsv and hsl coordinates.
  void set_colour(std::size_t d, Color c) { model::picked_color_from_rgba(picked(d), c); }
  Color texel(std::size_t d, std::uint32_t x, std::uint32_t y) { return canvas_texel_color(canvas(d), x, y); }

  // Holds pointers into the fixture and is built anew for each call. An empty list leaves no paint
  // targets, which the combined sampler test uses.
  ToolContext context(std::initializer_list<std::uint64_t> targets = {0, 1, 2, 3}) {
    ToolContext c;
    for (std::uint64_t d : targets) c.paint_domains.push_back({&canvas(d), d, 0, 0});
    c.panel = &panel;
    c.surface = &surface;
    c.document_surface = &surface;
    c.domains = &editor.model.domains;
    c.active_layer = &layer();
    c.texture_set = &editor.model.texture_sets[0];
    c.texture_set_runtime = &editor.texture_set_runtimes[0];
    c.layer_resolution = {kSide, kSide};
    return c;
  }

  // Panel position over the middle of texel (x, y).
  static std::array<float, 2> over(std::uint32_t x, std::uint32_t y) {
    // Panel y runs down and v runs up, so the row is flipped: texel (5, 9) lies under (5.5, 22.5).
    return {static_cast<float>(x) + 0.5f, static_cast<float>(kSide - 1 - y) + 0.5f};
  }

  // The texels of domain d that differ from `before`.
  std::vector<std::array<std::uint32_t, 2>> changed(std::size_t d, const model::CanvasStorage& before) {
    // Lists texels row by row, which the mirror test relies on when it compares whole vectors. A
    // texel repainted with its old colour is not listed.
    std::vector<std::array<std::uint32_t, 2>> out;
    for (std::uint32_t y = 0; y < kSide; ++y)
      for (std::uint32_t x = 0; x < kSide; ++x)
        if (canvas_texel_color(before, x, y) != texel(d, x, y)) out.push_back({x, y});
    return out;
  }

  EditorState editor = testing::make_editor();
  model::MeshSurface surface;
  PanelViewState panel;
};

TEST_F(TexelTools, SamplerTakesTheActiveLayersColourIntoEachTargetDomain) {
  SamplerTool tool;
  const auto [x, y] = over(5, 9);
  update_sampler_tool(tool, context({1, 2}), x, y);
  EXPECT_EQ(picked(1).rgba, texel(1, 5, 9));
  EXPECT_EQ(picked(2).rgba, texel(2, 5, 9));
  EXPECT_EQ(tool.sampled, 1u);
  // With several targets, the colour of the last one remains.
  EXPECT_EQ(tool.last_color, texel(2, 5, 9));

  // Off the surface nothing changes and the flag stays as it was.
  SamplerTool idle;
  // One position lies left of the 32-pixel panel and the other right of it.
  const model::PickedColor before = picked(1);
  update_sampler_tool(idle, context({1}), -4.0f, 3.0f);
  update_sampler_tool(idle, context({1}), 40.0f, 3.0f);
  EXPECT_EQ(picked(1), before);
  EXPECT_EQ(idle.sampled, 0u);
}

TEST_F(TexelTools, SampledTransparencyKeepsTheHueCoordinates) {
  auto& data = std::get<model::CanvasStorage::Rgba32F>(canvas(2).value);
  data.pages[0].data()[4 + 4 * kSide] = {0, 0, 0, 0};
  set_colour(2, {0.1f, 0.5f, 0.2f, 1.0f});
  const model::PickedColor before = picked(2);
  SamplerTool tool;
  const auto [x, y] = over(4, 4);
  update_sampler_tool(tool, context({2}), x, y);
  EXPECT_EQ(picked(2).rgba, Color{});
  // Transparent black has no hue, so converting it would reset the coordinates; they keep those of
  // the colour picked before.
  EXPECT_EQ(picked(2).hsv, before.hsv);
  EXPECT_EQ(picked(2).hsl, before.hsl);
}

TEST_F(TexelTools, CombinedSamplerReadsTheComposedStackOfEditableDomains) {
  // An opaque float colour under a full mask composes to itself.
  std::ranges::fill(std::get<model::CanvasStorage::R8>(canvas(0).value).pages[0], std::uint8_t{255});
  auto& data = std::get<model::CanvasStorage::Rgba32F>(canvas(2).value);
  for (auto& t : data.pages[0]) t = {0.25f, 0.5f, 0.75f, 1.0f};
  data.pages[0].data()[1 + 2 * kSide] = {1.0f, 0.0f, 0.0f, 1.0f};
  editor.model.domains.custom[0].edit_enabled = false;
  const model::PickedColor untouched = picked(1);
  SamplerTool tool;
  tool.source.value = SamplerSource::Combined;
  tool.average_radius.value = 1;
  const auto [x, y] = over(1, 2);
  // With no paint targets the tool falls back on the editable domains: domain 1, disabled above,
  // stays untouched and domain 2 is filled.
  update_sampler_tool(tool, context({}), x, y);
  EXPECT_EQ(picked(1), untouched);
  // Radius 1 covers five texels, one red and four of the fill colour: red is 2 / 5 = 0.4, blue 3 /
  // 5 = 0.6.
  EXPECT_FLOAT_EQ(picked(2).rgba.r, (1.0f + 4 * 0.25f) / 5);
  EXPECT_FLOAT_EQ(picked(2).rgba.b, 4 * 0.75f / 5);
}

TEST_F(TexelTools, PencilGrowsToSquaresAndDiamondsInsideTheLayer) {
  struct Case {
    PixelGrowShape shape;
    std::int32_t growth;
    std::uint32_t x, y;
    std::size_t texels;
  };
  // A diamond of growth 2 has 1 + 4 + 8 = 13 texels, of which 3 + 2 + 1 = 6 remain in a corner. A
  // square of growth 1 is 3 x 3, cut to 2 x 2 at (31, 0).
  const Case cases[] = {
      {PixelGrowShape::Square, 0, 7, 7, 1},  {PixelGrowShape::Diamond, 2, 0, 0, 6},
      {PixelGrowShape::Diamond, 2, 7, 7, 13}, {PixelGrowShape::Square, 1, 31, 0, 4},
      {PixelGrowShape::Square, 1000, 0, 0, 17 * 17},  // clamped to 16
      {PixelGrowShape::Square, -5, 3, 3, 1},
  };
  set_colour(1, {0.0f, 0.5f, 0.0f, 1.0f});
  for (const Case& c : cases) {
    const model::CanvasStorage before = canvas(1);
    // A fresh tool for each case, because a used one remembers its last texel and skips it.
    PixelPencilTool tool;
    tool.grow_shape.value = c.shape;
    tool.grow_pixels.value = c.growth;
    const auto [x, y] = over(c.x, c.y);
    update_pixel_pencil_tool(tool, context({1}), 0, x, y);
    const auto got = changed(1, before);
    EXPECT_EQ(got.size(), c.texels) << c.growth << " at " << c.x << ", " << c.y;
    EXPECT_NE(std::ranges::find(got, std::array<std::uint32_t, 2>{c.x, c.y}), got.end());
    // Restores the canvas so the next case counts only its own texels.
    canvas(1) = before;
  }
}

TEST_F(TexelTools, PencilPaintsSourceOverInEveryFormat) {
  const std::uint32_t x = 9, y = 20;
  const auto [px, py] = over(x, y);
  // Paints one texel in all four domains. The new tool matters: a reused one would ignore the
  // second and third run at the same position.
  auto run = [&](Color c) {
    for (std::size_t d = 0; d < 4; ++d) set_colour(d, c);
    PixelPencilTool tool;
    update_pixel_pencil_tool(tool, context(), 0, px, py);
  };
  // Transparent black leaves every texel as it was.
  const model::CanvasLayer before = layer();
  run({0, 0, 0, 0});
  EXPECT_EQ(layer(), before);

  // Opaque paint replaces it exactly (channels keep red).
  run({0.2f, 0.4f, 0.6f, 1.0f});
  EXPECT_EQ(texel(0, x, y), (Color{51 / 255.0f, 51 / 255.0f, 51 / 255.0f, 1}));
  EXPECT_EQ(texel(1, x, y), (Color{51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1}));
  EXPECT_EQ(texel(2, x, y), (Color{0.2f, 0.4f, 0.6f, 1.0f}));
  EXPECT_EQ(texel(3, x, y).r, 0.2f);

  // Half-covering paint: rgb keeps half the old colour; float rgb and channels are not clamped.
  auto& f = std::get<model::CanvasStorage::Rgba32F>(canvas(2).value).pages[0].data()[x + y * kSide];
  f = {3.0f, 0.4f, 0.6f, 1.0f};
  std::get<model::CanvasStorage::R32F>(canvas(3).value).pages[0].data()[x + y * kSide] = 3.0f;
  // The paint is premultiplied, so its rgb is added as it stands to half the old colour: 0.25 +
  // 3.0 * 0.5 = 1.75. In 8 bits, red is 63.75 + 25.5 = 89.25, stored as 89.
  run({0.25f, 0.0f, 0.0f, 0.5f});
  EXPECT_EQ(texel(2, x, y), (Color{1.75f, 0.2f, 0.3f, 1.0f}));
  EXPECT_EQ(texel(3, x, y).r, 1.75f);
  EXPECT_EQ(texel(1, x, y), (Color{89 / 255.0f, 51 / 255.0f, 77 / 255.0f, 1}));  // 76.5 rounds up
  EXPECT_EQ(texel(0, x, y).r, 89 / 255.0f);
}

TEST_F(TexelTools, PencilPaintsOneTexelOncePerPointerTexel) {
  // Half-covering paint, so a second coat would change the texel and be noticed.
  set_colour(2, {0.1f, 0.1f, 0.1f, 0.5f});
  PixelPencilTool tool;
  const auto [x, y] = over(12, 12);
  update_pixel_pencil_tool(tool, context({2}), 0, x, y);
  const Color once = texel(2, 12, 12);
  update_pixel_pencil_tool(tool, context({2}), 0, x + 0.3f, y - 0.3f);  // the same texel
  EXPECT_EQ(texel(2, 12, 12), once);
  update_pixel_pencil_tool(tool, context({2}), 0, x + 1, y);
  // The tool remembers only the last texel, so leaving and coming back lays a second coat.
  update_pixel_pencil_tool(tool, context({2}), 0, x, y);  // back again: painted again
  EXPECT_NE(texel(2, 12, 12), once);
}

TEST_F(TexelTools, PencilTagsOneDisplayTileAndLogsIt) {
  editor.model.texture_sets[0].display_mode = model::TextureSetDisplayMode::GpuForward;
  auto& runtime = editor.texture_set_runtimes[0];
  struct Case {
    model::UVec2 display;
    std::size_t bits;  // the dirty bit vector's length
    std::string line;
    std::optional<std::size_t> bit;
  };
  // Four tiles over 256 x 256 are 2 x 2 tiles of 128. Texel (30, 2) of the 32-texel layer scales
  // by 8 to (240, 16), in the second column of the first row: tile 1. The line is logged even when
  // no bit can be set.
  const Case cases[] = {
      {{256, 256}, 4, "Tagged pixel (30, 2) dirty, tile_idx 1, total_tiles 4\n", 1},
      {{0, 256}, 4, "Tagged pixel (30, 2) dirty, tile_idx 0, total_tiles 0\n", {}},  // no tile: no bit
      {{256, 256}, 1, "Tagged pixel (30, 2) dirty, tile_idx 1, total_tiles 4\n", {}},  // an older, shorter vector
  };
  for (const Case& c : cases) {
    runtime.display_resolution = c.display;
    **runtime.display_tile_dirty->write() = BitVec(c.bits);
    PixelPencilTool tool;
    const auto [x, y] = over(30, 2);
    ::testing::internal::CaptureStdout();
    update_pixel_pencil_tool(tool, context({1}), 0, x, y);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    auto bits = runtime.display_tile_dirty->read();
    // An empty optional equals no index, so for those cases every bit must be clear.
    for (std::size_t i = 0; i < c.bits; ++i) EXPECT_EQ((*bits)->get(i), c.bit == i) << i;
  }
}

TEST_F(TexelTools, PencilStrokesPaintEveryMirrorCopyIntoOneRecord) {
  surface.symmetry.axis = {true, false, false};
  // SetUp built the views with every axis off; without this call the stroke would have no mirror
  // copy.
  build_views();
  set_colour(1, {1, 0, 0, 1});
  ToolState state = make_tool_state(ToolVariant::PixelPencil);
  const model::CanvasStorage before = canvas(1);
  const auto [x, y] = over(3, 10);
  ToolSample s;
  s.x = x;
  s.y = y;
  s.phase = PointerPhase::Down;
  update_active_tool(state, context({1}), s);
  s.phase = PointerPhase::Up;
  const ToolUpdateOutcome end = update_active_tool(state, context({1}), s);
  // The mirror of column 3 is 31 - 3 = 28 in the same row. The Up sample lies on the same texel
  // and adds nothing.
  EXPECT_EQ(changed(1, before), (std::vector<std::array<std::uint32_t, 2>>{{3, 10}, {28, 10}}));
  ASSERT_TRUE(end.record);
  // Both copies fall into the same canvas tile, so the record holds that tile once.
  EXPECT_EQ(static_cast<const CanvasHistoryRecord&>(*end.record).tile_count(), 1u);
  EXPECT_EQ(panel.dirty->resample_rects, (model::DirtyRectList{{0, 0, kSide, kSide}}));
}

}  // namespace
}  // namespace orvel
