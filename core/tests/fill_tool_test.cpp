/*
 * Runs the fill tool on flat grid meshes and checks the canvas texels it leaves behind. The
 * fixtures build domains, a layer, a mesh with its expanded geometry and islands, and then the
 * views through which a panel pixel finds a triangle; that order holds because the later parts are
 * made from the earlier ones. Stroke tests send pointer samples and read alpha as a measure of how
 * often a texel was painted. The last tests leave the pointer out: one compares the triangle fill
 * with a texel-by-texel reference, the other checks the kernel's values.
 */
#include "core/state/tool/fill_tool.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "core/model/canvas_storage.h"
#include "core/model/expand_geometry.h"
#include "core/model/plane_grid.h"
#include "core/model/texture_set_runtime.h"
#include "core/state/canvas_record.h"
#include "editor_test_support.h"
#include "history_test_support.h"
#include "plane_stroke_support.h"
#include "tool_blit_test_support.h"

namespace orvel {
namespace {

constexpr std::int32_t kLayerSide = 64;  // 16 texels per grid quad
constexpr std::int32_t kPanelSide = 32;  // 8 pixels per grid quad

// A 4 x 4-quad grid (u = x + 0.5, v = y + 0.5) seen whole by a 32 x 32 panel, filled into an
// empty 64 x 64 layer's ByteColor and FloatColor canvases. Each quad is its own UV island;
// the components pair the columns symmetrically: 0 and 3, 1 and 2.
class FillStrokes : public ::testing::Test, protected testing::PlaneStrokeScene {
 protected:
  // The views are built last, since they depend on the mesh, the camera, the symmetry and the
  // layer. The custom domains come first because the layer needs one canvas per domain.
  void SetUp() override {
    (void)testing::test_cache_folder();
    // Both colours have alpha 1, so one fill of an empty texel leaves an alpha equal to the flow,
    // and the tests can count fills by it.
    enable_custom_domains({model::Color{1, 0, 0, 1}, model::Color{0, 0, 1, 1}});
    const model::DomainContainer& domains = editor.model.domains;
    model::CanvasLayer empty;
    empty.resolution = {kLayerSide, kLayerSide};
    for (std::size_t d = 0; d < domains.domain_count(); ++d)
      empty.domain_storages.push_back(
          model::DomainStorage::canvas(std::move(*model::allocate_canvas(domains.domain(d)->format, kLayerSide,
                                                                         kLayerSide))));
    add_texture_set(std::move(empty), "", model::TextureSetDisplayMode::GpuForward);

    // 5 x 5 vertices give 4 x 4 quads and so 32 triangles, the number used for the triangle states
    // and the islands below.
    surface.record.source_mesh = model::generate_plane_grid_mesh(5, 5, 1.0f);
    surface.record.source_triangle_states.assign(32, {1, 1});
    surface.record.symmetry.axis = {false, false, false};
    // Uses the mesh and the texture sets prepared above, so it has to come after both.
    model::compute_expand_geometry(surface, editor.model.texture_sets, false);
    std::vector<TriangleIsland> topology;
    for (std::uint32_t t = 0; t < 32; ++t) {
      const std::uint32_t quad = t / 2, column = quad % 4;
      // Triangles 2q and 2q + 1 share island q. Triangle 10 gives quad 5, column 1 and component
      // min(1, 2) = 1; columns 0 to 3 map to components 0, 1, 1, 0.
      topology.push_back({quad, std::min(column, 3 - column)});
    }
    surface.runtime.triangle_islands = model::SharedArray<TriangleIsland>(std::move(topology));

    panel.render_size = {kPanelSide, kPanelSide};
    panel.blit_camera = testing::tool_blit_plane_camera(1.0f);
    build_views();
    tool().history.discard();
  }

  // The views capture the camera and the mirror transforms at this moment. A test that changes
  // either must call this again, or picks would still follow the old ones.
  void build_views() {
    panel.tool_blit_targets =
        testing::build_tool_blit_views(surface.record, panel.blit_camera, kPanelSide, kPanelSide,
                                       surface.record.symmetry.mirror_transforms(), layer());
  }

  // Refers into the current state. Replacing the state drops settings made through an earlier
  // call, so settings belong after the replacement.
  FillTool& tool() { return state.get<ToolVariant::Fill>(); }

  // Built anew for each step from the fixture's flow and colour images, so a test can change these
  // between strokes just by assigning them.
  ToolContext context() {
    auto env = std::make_shared<ToolEnvironment>();
    env->flow = flow;
    env->viewport_size = {kPanelSide, kPanelSide};
    env->colour_images = colour_images;
    ToolContext c = stroke_context(std::move(env), kLayerSide);
    c.document_surface = &surface.record;
    return c;
  }

  // The tests pass 0 to begin a stroke, 1 to continue it and 3 to end it; the outcome reports
  // finished at the last of these.
  ToolUpdateOutcome step(std::uint8_t phase, float x, float y) {
    ToolSample s;
    s.x = x;
    s.y = y;
    s.phase = static_cast<PointerPhase>(phase);
    return update_active_tool(state, context(), s);
  }

  // The panel pixel over the middle of grid quad (column, row); rows count up in v.
  static std::array<float, 2> over_quad(int column, int row) {
    // Pixel rows count downwards while v counts up, hence 3 - row. Quad (1, 2) gives (12, 12), and
    // the added 4 is half of a quad's 8 pixels.
    return {8.0f * column + 4.0f, 8.0f * (3 - row) + 4.0f};
  }

  // Reads the FloatColor canvas, which is domain 2. Indexing page 0 alone relies on the 64 x 64
  // layer fitting in one page.
  model::Rgba32FTexel texel(std::uint32_t x, std::uint32_t y) {
    return std::get<model::CanvasData<model::Rgba32FTexel>>(canvas(2).value).pages[0].data()[x + y * kLayerSide];
  }

  // Per grid quad (column + 4 row), the alpha of its FloatColor texels when they all agree, -1
  // when they differ.
  std::array<float, 16> quad_alphas() {
    std::array<float, 16> a;
    // Alphas are not negative, so -2 can mark a quad not visited yet and -1 one with mixed values.
    a.fill(-2.0f);
    for (std::uint32_t y = 0; y < kLayerSide; ++y)
      for (std::uint32_t x = 0; x < kLayerSide; ++x) {
        // A quad spans 16 texels each way: texel (20, 40) belongs to entry 20 / 16 + 4 * (40 / 16)
        // = 9.
        float& q = a[x / 16 + 4 * (y / 16)];
        const float v = texel(x, y).a;
        // The first texel sets the value and later ones must equal it. Once at -1 the entry stays
        // there, because no alpha compares equal to it.
        q = q == -2.0f ? v : (q == v ? q : -1.0f);
      }
    return a;
  }

  // Counts partly painted quads too, since their -1 differs from 0. Stray texels outside the
  // expected island therefore fail a comparison of sets.
  std::set<int> painted_quads() {
    std::set<int> out;
    const auto a = quad_alphas();
    for (int q = 0; q < 16; ++q)
      if (a[q] != 0.0f) out.insert(q);
    return out;
  }

  // Reads bit 0 and clears the bits, so a call reports what was marked since the previous call.
  // Tests call it once beforehand to drop marks left by the setup.
  bool display_tile_dirty() {
    auto bits = editor.texture_set_runtimes[0].display_tile_dirty->write();
    const bool set = (*bits)->get(0);
    (*bits)->fill(false);
    return set;
  }

  float flow = 0.5f;
  std::vector<std::shared_ptr<const BrushImage>> colour_images;
  ToolState state = make_tool_state(ToolVariant::Fill);
};

TEST_F(FillStrokes, AnIslandIsFilledOncePerStrokeAndAgainByTheNext) {
  const auto [x, y] = over_quad(1, 2);
  (void)display_tile_dirty();
  // The first sample already paints; the fill does not wait for the pointer to be released.
  EXPECT_FALSE(step(0, x, y).is_finished());
  EXPECT_EQ(painted_quads(), (std::set<int>{1 + 4 * 2}));
  EXPECT_EQ(quad_alphas()[9], 0.5f);
  EXPECT_TRUE(display_tile_dirty());

  // Over the same island again: nothing more is painted, nothing marked.
  step(1, x + 2, y - 2);
  // The pointer moved to (14, 10), still within the quad's pixels 8 to 15. A second fill would
  // have raised alpha to 0.75.
  EXPECT_EQ(quad_alphas()[9], 0.5f);
  EXPECT_FALSE(display_tile_dirty());

  // Onto the neighbouring island: only that one.
  const auto [x2, y2] = over_quad(2, 2);
  // The closing sample fills as well: the pointer enters island 10 with this very step.
  const ToolUpdateOutcome end = step(3, x2, y2);
  EXPECT_EQ(painted_quads(), (std::set<int>{9, 10}));
  EXPECT_EQ(quad_alphas()[9], 0.5f);
  ASSERT_TRUE(end.is_finished());
  // The history record comes with the end of the stroke, and it covers at least one tile.
  ASSERT_TRUE(end.record);
  EXPECT_GT(static_cast<const CanvasHistoryRecord&>(*end.record).tile_count(), 0u);
  // The visited islands are what blocks a second fill within a stroke. If they outlived it, the
  // next stroke could not paint island 9 again.
  EXPECT_TRUE(tool().visited.empty());

  // The next stroke fills it once more.
  step(0, x, y);
  step(3, x, y);
  // The second fill mixes over the first: 0.5 + 0.5 * (1 - 0.5) = 0.75. The stroke's two samples
  // over the same island still count as one fill.
  EXPECT_EQ(quad_alphas()[9], 0.75f);
  EXPECT_EQ(quad_alphas()[10], 0.5f);
}

// A mirrored pick can reach several islands, or one island several times. The expected alpha of
// 0.5 tells the two apart from a double fill, which would give 0.75.
TEST_F(FillStrokes, MirrorPicksFillEveryCopyOnce) {
  struct Case {
    std::array<bool, 3> axes;
    MeshTopologyElement element;
    int column, row;
    std::set<int> quads;
  };
  const Case cases[] = {
      // Two axes: the four copies of a corner island.
      {{true, true, false}, MeshTopologyElement::UvIsland, 0, 0, {0, 3, 12, 15}},
      // Both copies pick the one component of the middle columns: it is painted once.
      {{true, false, false}, MeshTopologyElement::ConnectedComponent, 1, 0, {1, 2, 5, 6, 9, 10, 13, 14}},
      {{false, false, false}, MeshTopologyElement::SingleTriangle, 3, 3, {15}},
  };
  for (const Case& c : cases) {
    // Both custom canvases are emptied, so paint from the previous case cannot be taken for this
    // one's.
    for (std::uint64_t d : {1u, 2u})
      std::visit([](auto& data) { std::ranges::fill(data.pages[0], typename std::decay_t<decltype(data)>::texel_type{}); },
                 canvas(d).value);
    state = make_tool_state(ToolVariant::Fill);
    // With both axes on, quad (0, 0) has copies at (3, 0), (0, 3) and (3, 3), which are entries 3,
    // 12 and 15. The views must be rebuilt after this, as they hold the mirror transforms.
    surface.record.symmetry.axis = c.axes;
    build_views();
    // Set after the state was replaced above; a choice made earlier would have been lost with the
    // old tool.
    tool().element.value = c.element;
    const auto [x, y] = over_quad(c.column, c.row);
    step(0, x, y);
    step(3, x, y);
    const auto alphas = quad_alphas();
    EXPECT_EQ(painted_quads(), c.quads) << c.column << ", " << c.row;
    // A single triangle paints half its quad; otherwise each quad once, at the stroke's flow.
    for (int q : c.quads) EXPECT_EQ(alphas[q], c.element == MeshTopologyElement::SingleTriangle ? -1.0f : 0.5f);
  }
}

TEST_F(FillStrokes, UnselectedTrianglesAreSkippedUnderUseSelection) {
  // Quad (1, 1) holds triangles 10 (below its diagonal, v < u) and 11.
  surface.record.source_triangle_states[10].selected = 0;
  const auto [x, y] = over_quad(1, 1);
  step(0, x, y);
  step(3, x, y);
  // Offset (12, 3) within the quad has v < u and lies in triangle 10, which is not selected. The
  // fill goes by island, but selection still decides triangle by triangle.
  EXPECT_EQ(texel(16 + 12, 16 + 3).a, 0.0f);
  // The mirrored offset (3, 12) lies in the other triangle of the same island and is painted.
  EXPECT_EQ(texel(16 + 3, 16 + 12).a, 0.5f);

  tool().influence.use_selection.value = false;
  step(0, x, y);
  step(3, x, y);
  // With the selection ignored, triangle 10 gets its first fill, hence 0.5 and not 0.75.
  EXPECT_EQ(texel(16 + 12, 16 + 3).a, 0.5f);
}

// Seen at 45 degrees, the front-facing influence of the plane is cos 45: erasing takes away
// flow x influence of every component.
TEST_F(FillStrokes, EraseRemovesFlowTimesInfluence) {
  auto& data = std::get<model::CanvasData<model::Rgba32FTexel>>(canvas(2).value);
  // Erasing needs something to take away. The four components differ, so scaling them by one
  // common factor can be told from setting them to a fixed value.
  std::fill_n(data.pages[0].data(), kLayerSide * kLayerSide, model::Rgba32FTexel{0.8f, 0.6f, 0.4f, 1.0f});
  // The camera stands back and above by equal amounts and looks along the diagonal, which makes
  // the 45 degrees to the plane. All three vectors have unit length.
  panel.blit_camera.position = {0, -5, 5};
  panel.blit_camera.forward = {0, std::sqrt(0.5f), -std::sqrt(0.5f)};
  panel.blit_camera.up = {0, std::sqrt(0.5f), std::sqrt(0.5f)};
  panel.blit_camera.projection = model::ProjectionType::orthographic(1.6f);
  build_views();
  tool().kernel.surface_operation.value = SurfaceOperation::Erase;
  tool().influence.use_front_facing.value = true;
  // With the threshold at 0 the influence is the cosine itself, as the expected value below
  // requires.
  tool().influence.front_facing_threshold.value = 0.0f;
  tool().element.value = MeshTopologyElement::ConnectedComponent;

  // The middle of the panel lies on the border between columns 1 and 2. Both belong to component
  // 1, so it does not matter which one is picked.
  step(0, 16, 16);  // the middle columns' component
  step(3, 16, 16);
  // About 0.646 of a texel remains: flow 0.5 times cos 45, or 0.354, is taken away. Red goes from
  // 0.8 to about 0.517.
  const float keep = 1.0f - 0.5f * std::sqrt(0.5f);
  // Texel (20, 40) is in column 1, part of the erased component. Texel (4, 40) is in column 0,
  // part of the other, and must keep its full alpha.
  const model::Rgba32FTexel erased = texel(20, 40), kept = texel(4, 40);
  EXPECT_NEAR(erased.r, 0.8f * keep, 1e-5f);
  EXPECT_NEAR(erased.b, 0.4f * keep, 1e-5f);
  EXPECT_NEAR(erased.a, keep, 1e-5f);
  EXPECT_EQ(kept.a, 1.0f);
}

// One colour everywhere, as a tool's colour-image slot may hold.
class SolidImage final : public BrushImage {
 public:
  explicit SolidImage(model::Color c) : c_(c) {}
  std::uint32_t width() const override { return 4; }
  std::uint32_t height() const override { return 4; }
  float aspect() const override { return 1.0f; }
  std::uint8_t sample_u8(std::uint32_t, std::uint32_t) const override { return 255; }
  // Ignores the coordinates, so the painted colour can be predicted without working out how a
  // source projects the image onto the surface.
  model::Color sample_rgba(std::uint32_t, std::uint32_t) const override { return c_; }

 private:
  model::Color c_;
};

TEST_F(FillStrokes, ImageSourcesPaintTheSlotImages) {
  // At full flow one fill replaces an empty texel entirely, so the result can be compared with the
  // image's colour directly.
  flow = 1.0f;
  const auto green = std::make_shared<SolidImage>(model::Color{0, 1, 0, 1});
  for (PaintColorSource source : {PaintColorSource::Triplanar, PaintColorSource::Stencil}) {
    std::visit([](auto& data) { std::ranges::fill(data.pages[0], typename std::decay_t<decltype(data)>::texel_type{}); },
               canvas(2).value);
    tool().kernel.paint_color_source.value = source;
    // Both slots hold the same image, so the outcome does not hinge on which slot a target reads.
    colour_images = {green, green};
    const auto [x, y] = over_quad(1, 2);
    step(0, x, y);
    step(3, x, y);
    const model::Rgba32FTexel t = texel(16 + 8, 32 + 8);
    EXPECT_NEAR(t.r, 0.0f, 1e-5f) << static_cast<int>(source);
    EXPECT_NEAR(t.g, 1.0f, 1e-5f) << static_cast<int>(source);
    // The domain colours are red and blue. Zero in both channels shows that the image took their
    // place and was not mixed with them.
    EXPECT_NEAR(t.b, 0.0f, 1e-5f) << static_cast<int>(source);
  }
}

TEST_F(FillStrokes, APickOffTheSurfaceStillMarksThePanel) {
  panel.dirty->resample_rects.clear();
  // Left of the panel, right of its 32 pixels, and not a number. NaN fails ordinary comparisons,
  // so a range check written the wrong way round would let it through.
  for (auto [x, y] : {std::array<float, 2>{-3, 4}, {40, 4}, {NAN, 4}}) {
    step(0, x, y);
    const ToolUpdateOutcome end = step(3, x, y);
    EXPECT_TRUE(painted_quads().empty());
    // The list is cleared once, before the loop, yet holds exactly one rectangle after each
    // stroke, so repeated marks of the whole panel do not pile up.
    EXPECT_EQ(panel.dirty->resample_rects, (model::DirtyRectList{{0, 0, kPanelSide, kPanelSide}}));
    ASSERT_TRUE(end.is_finished());
  }
}

// A UV panel shows the canvas plane (one quad, one island) and hands it to the tool as the
// surface it queries, the document's surface beside it: fill picks the document's triangle
// under the pointer and fills only its island, not the whole plane.
TEST_F(FillStrokes, AUvPanelFillsOneIslandOfTheDocumentSurface) {
  // A single quad of two triangles. It stands for the canvas as a UV panel shows it and has
  // nothing of the document's 16 islands.
  model::LiveMeshSurface plane;
  plane.record.source_mesh = model::generate_plane_grid_mesh(2, 2, 1.0f);
  plane.record.source_triangle_states.assign(2, {1, 1});
  model::compute_expand_geometry(plane, editor.model.texture_sets, false);
  // Both triangles share one island. Looking up islands here instead of in the document would fill
  // the whole layer.
  plane.runtime.triangle_islands = model::SharedArray<TriangleIsland>({{0, 0}, {0, 0}});
  panel.tool_blit_targets = testing::build_tool_blit_views(plane.record, panel.blit_camera, kPanelSide, kPanelSide,
                                                           {Mat4::identity()}, layer());
  // Takes the ordinary context and swaps the queried surface for the plane. The document's record
  // is already in place from context(), so its runtime has to be added beside it.
  const auto uv_step = [&](std::uint8_t phase, float x, float y) {
    ToolContext c = context();
    c.content = model::ViewportSceneContent::Uv2d;
    c.surface = &plane.record;
    c.surface_runtime = &plane.runtime;
    c.document_runtime = &surface.runtime;
    ToolSample s;
    s.x = x;
    s.y = y;
    s.phase = static_cast<PointerPhase>(phase);
    return update_active_tool(state, c, s);
  };
  const auto [x, y] = over_quad(1, 2);
  uv_step(0, x, y);
  EXPECT_TRUE(uv_step(3, x, y).is_finished());
  // Pixel (12, 12) lies at the same place in UV for the plane and the document, and there the
  // document has quad 9.
  EXPECT_EQ(painted_quads(), (std::set<int>{1 + 4 * 2}));
  EXPECT_EQ(quad_alphas()[9], 0.5f);
}

// One quad (two triangles, one component) over the whole of a layer: its query pieces are
// painted by many pool tasks at once.
class LargeTriangleFill : public ::testing::Test, protected testing::PlaneStrokeScene {
 protected:
  static constexpr std::int32_t kSide = 600;  // not a multiple of the texel locks' blocks

  void SetUp() override {
    (void)testing::test_cache_folder();
    enable_custom_domains({model::Color{1, 0.5f, 0.25f, 1}, model::Color{0.2f, 0.4f, 0.8f, 1}});
    model::CanvasLayer empty;
    empty.resolution = {kSide, kSide};
    for (std::size_t d = 0; d < editor.model.domains.domain_count(); ++d)
      empty.domain_storages.push_back(model::DomainStorage::canvas(
          std::move(*model::allocate_canvas(editor.model.domains.domain(d)->format, kSide, kSide))));
    add_texture_set(std::move(empty), "");
    surface.record.source_mesh = model::generate_plane_grid_mesh(2, 2, 1.0f);
    surface.record.source_triangle_states.assign(2, {1, 1});
    surface.record.symmetry.axis = {false, false, false};
    model::compute_expand_geometry(surface, editor.model.texture_sets, false);
    // Both triangles belong to the same component, so one pick covers the whole layer.
    surface.runtime.triangle_islands = model::SharedArray<TriangleIsland>(std::vector<TriangleIsland>{{0, 0}, {0, 0}});
    panel.render_size = {8, 8};
    panel.blit_camera = testing::tool_blit_plane_camera(1.0f);
    panel.tool_blit_targets = testing::build_tool_blit_views(surface.record, panel.blit_camera, 8, 8,
                                                             surface.record.symmetry.mirror_transforms(), layer());
  }

  // Uses a tool and an environment of its own in each call, so no visited island or setting
  // carries over between the runs that are compared.
  void fill_once() {
    auto env = std::make_shared<ToolEnvironment>();
    env->flow = 0.5f;
    env->viewport_size = {8, 8};
    FillTool tool;
    tool.element.value = MeshTopologyElement::ConnectedComponent;
    // The middle of the 8 x 8 panel, which the quad covers.
    fill_step(tool, stroke_context(std::move(env), kSide), 4.0f, 4.0f);
  }

  // Joins the canvas pages one after another, since a layer of this size need not fit in the
  // first. The order is that of the pages, which is enough for counting and comparing.
  template <class Texel>
  std::vector<Texel> texels(std::size_t domain) {
    std::vector<Texel> out;
    for (const auto& page : std::get<model::CanvasData<Texel>>(canvas(domain).value).pages)
      out.insert(out.end(), page.begin(), page.end());
    return out;
  }
  std::vector<model::Rgba8Texel> bytes() { return texels<model::Rgba8Texel>(1); }
  std::vector<model::Rgba32FTexel> floats() { return texels<model::Rgba32FTexel>(2); }
};

// Each texel of the layer lies in exactly one query piece: painted once at flow 0.5, every
// texel holds the same value, whatever the number of pool threads.
TEST_F(LargeTriangleFill, EveryTexelIsPaintedOnceWhateverThePoolsWidth) {
  // 360000 texels and no padding: otherwise unpainted filler in the pages would count as differing
  // texels below.
  ASSERT_EQ(bytes().size(), std::size_t{kSide} * kSide);
  std::vector<model::Rgba8Texel> first_bytes;
  for (std::size_t threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    for (std::size_t d : {1, 2})
      canvas(d) = std::move(*model::allocate_canvas(editor.model.domains.domain(d)->format, kSide, kSide));
    {
      // The limit lasts until the end of this block, so it covers the fill alone and is lifted
      // before the next run sets its own.
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
      fill_once();
    }
    const std::vector<model::Rgba32FTexel> fs = floats();
    const std::vector<model::Rgba8Texel> bs = bytes();
    const model::Rgba32FTexel f = fs[0];
    // A texel painted twice would hold 0.75 and one missed 0. Together with the count of differing
    // texels below, this shows that all were painted exactly once.
    EXPECT_EQ(f.a, 0.5f);
    EXPECT_EQ(std::ranges::count_if(fs, [&](const model::Rgba32FTexel& t) { return t != f; }), 0);
    const model::Rgba8Texel b = bs[0];
    // 0.5 * 255 is 127.5, which is stored rounded up.
    EXPECT_EQ(b.a, 128);
    EXPECT_EQ(std::ranges::count_if(bs, [&](const model::Rgba8Texel& t) { return t != b; }), 0);
    // The single-threaded run becomes the reference for the other two.
    if (first_bytes.empty()) first_bytes = bs;
    EXPECT_EQ(bs, first_bytes);
  }
}

// The fill paints a triangle's texels a run at a time with the canvas format and texel rule
// fixed; whatever the settings it paints exactly what the step run texel by texel does.
TEST(FillTriangle, PaintsWhatThePerTexelStepPaints) {
  constexpr std::int32_t kSide = 96;
  // Corner normals that differ, so that the normal read per texel matters.
  const model::LiveMeshSurface plane = testing::unmirrored_live_plane(model::SharedArray<model::Vec3f>(
      {{0, 0, 1}, {0.2f, 0, 0.98f}, {0, 0.3f, 0.95f}, {0, 0, 1}, {-0.3f, 0.1f, 0.95f}, {0.1f, -0.2f, 0.97f}}));
  const model::ExpandedGeometry& g = plane.runtime.expanded;
  const auto grey = std::make_shared<SolidImage>(model::Color{0.6f, 0.6f, 0.6f, 1});
  const auto teal = std::make_shared<SolidImage>(model::Color{0.1f, 0.7f, 0.6f, 0.8f});

  struct Case {
    const char* name;
    // Changes the paint settings only. It is applied to both passes alike, so the two ways of
    // painting differ in nothing but their loops.
    std::function<void(BrushPass&)> set;
  };
  const Case cases[] = {
      {"mix", [](BrushPass&) {}},
      {"multiply", [](BrushPass& p) { p.kernel.blend_mode.value = model::BlendMode::Multiply; }},
      {"overlay", [](BrushPass& p) { p.kernel.blend_mode.value = model::BlendMode::Overlay; }},
      {"erase", [](BrushPass& p) { p.kernel.surface_operation.value = SurfaceOperation::Erase; }},
      {"alpha lock", [](BrushPass& p) {
         auto env = std::make_shared<ToolEnvironment>();
         env->alpha_lock = true;
         p.environment = env;
       }},
      {"dithered writes", [](BrushPass& p) { p.dithering = {1, 1, 1, 1}; }},
      {"dithered erase", [](BrushPass& p) {
         p.dithering = {1, 1, 1, 1};
         p.kernel.surface_operation.value = SurfaceOperation::Erase;
       }},
      {"stencil", [&](BrushPass& p) {
         p.influence.use_stencil.value = true;
         p.influence_env.stencil = grey.get();
         // The identity matrix uses the surface position directly as the projected one.
         p.influence_env.view_projections = {model::Mat4f{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
         p.influence_env.viewport = {kSide, kSide};
       }},
      {"front facing", [](BrushPass& p) {
         p.influence.use_front_facing.value = true;
         p.influence_env.view_directions = {{0.3f, 0.0f, -0.95f}};
       }},
      {"colour image", [&](BrushPass& p) {
         p.kernel.paint_color_source.value = PaintColorSource::Image;
         // Some slots are left empty, so targets with and without an image are covered in the same
         // run.
         p.colour_images = {teal.get(), nullptr, teal.get(), nullptr};
       }},
      {"triplanar colour", [&](BrushPass& p) {
         p.kernel.paint_color_source.value = PaintColorSource::Triplanar;
         p.colour_images = {teal.get(), teal.get(), nullptr, teal.get()};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<model::CanvasStorage> filled = testing::patterned_canvases(kSide);
    // Both copies start from the same pattern, not from empty canvases, because blend modes,
    // erasing and alpha lock depend on what is already there. The third copy below shows whether
    // anything changed.
    std::vector<model::CanvasStorage> stepped = filled;
    const std::vector<model::CanvasStorage> was = filled;
    auto make = [&](std::vector<model::CanvasStorage>& canvases) {
      auto pass = std::make_unique<FillPass>();
      // The targets point at the vector's elements, so it must not be resized while the pass is in
      // use.
      for (auto& canvas : canvases) pass->paint.targets.push_back({&canvas, 1, 0, 0});
      // Dithering is off and the environment plain before the case is applied; set afterwards,
      // they would undo what the case asks for.
      pass->paint.dithering = {0, 0, 0, 0};
      pass->paint.environment = std::make_shared<ToolEnvironment>();
      c.set(pass->paint);
      pass->expanded = &g;
      pass->normals.source_normals = plane.record.source_mesh.normals;
      pass->normals.source_indices = plane.record.source_mesh.indices;
      pass->kernel.flow = 0.6f;
      // The seed is fixed so that both passes dither alike; with different seeds the exact
      // comparison would fail.
      pass->kernel.seed = 77;
      pass->kernel.colours.assign(4, model::Color{0.9f, 0.4f, 0.2f, 0.7f});
      pass->resolution = {kSide, kSide};
      return pass;
    };
    const auto fill = make(filled);
    const auto step = make(stepped);
    const InfluencePainter painter(fill->paint, fill->kernel, fill->normals);
    for (std::uint32_t t = 0; t < g.triangle_map.size(); ++t) fill_triangle(*fill, painter, t);

    const BrushPass& p = step->paint;
    for (std::uint32_t t = 0; t < g.triangle_map.size(); ++t) {
      // The expanded geometry holds three entries per triangle, so triangle 2 uses entries 6, 7
      // and 8 for its positions, barycentrics and UVs.
      const std::size_t k = 3 * std::size_t{t};
      const Vec3 v[3] = {g.query_positions[k], g.query_positions[k + 1], g.query_positions[k + 2]};
      const Vec2 b[3] = {g.barycentrics[k], g.barycentrics[k + 1], g.barycentrics[k + 2]};
      const model::Vec2f uv[3] = {{g.query_uvs[k].x, g.query_uvs[k].y},
                                  {g.query_uvs[k + 1].x, g.query_uvs[k + 1].y},
                                  {g.query_uvs[k + 2].x, g.query_uvs[k + 2].y}};
      for (const TexelRecord& r : rasterize_triangle_to_texels(uv, kSide, kSide)) {
        const SurfacePoint sp = surface_point_at(v, b, g.triangle_map[t], r);
        // The normal is read for each texel from its barycentrics, so it varies across the
        // triangle. One normal per triangle would give other influences in the front-facing case.
        const model::Vec3f normal = step->normals.source_normal(sp.triangle, sp.b0, sp.b1);
        const float s = brush_influence(p.influence, p.influence_env, step->kernel.mirror, sp.position, normal);
        // Written as a negation so that a NaN influence is skipped together with zero and negative
        // ones.
        if (!(s > 0.0f)) continue;
        for (std::size_t d = 0; d < stepped.size(); ++d)
          paint_canvas_texel(p, step->kernel, d, stepped[d], sp, normal, s);
      }
    }
    for (std::size_t d = 0; d < filled.size(); ++d) {
      EXPECT_TRUE(filled[d] == stepped[d]) << "target " << d;
      // Equal results alone would also pass if neither way painted anything; this demands that the
      // target changed.
      EXPECT_FALSE(filled[d] == was[d]) << "target " << d << " unpainted";
    }
  }
}

TEST(SurfaceDabKernel, CoversTheSurfaceWithTheEditorsValues) {
  model::DomainContainer domains;
  domains.custom.push_back(model::new_domain("Color", model::CanvasFormat::ByteColor, model::DomainUsage::Color));
  // The first custom domain has index 1, because index 0 is the mask. The target list below refers
  // to it by that number.
  domains.custom[0].paint_color.borrow_mut()->primary.value.rgba = {0.2f, 0.4f, 0.6f, 1.0f};
  ToolEnvironment env;
  env.flow = 0.25f;
  env.radius = {0.1f, 0.2f, 0.3f};
  // Picks the middle one of the three radii, the 0.2 expected below.
  env.radius_mode = 1;
  // The second value is the domain index. Domain 9 does not exist, and its target gets a fully
  // zero colour, so colours and targets stay in step.
  const PaintTarget targets[] = {{nullptr, 1}, {nullptr, 9}};
  const DabKernel a = build_surface_dab_kernel(&env, targets, &domains, 3);
  const DabKernel b = build_surface_dab_kernel(&env, targets, &domains, 3);
  // A surface fill has no dab to place, so both transforms stay the identity.
  EXPECT_EQ(a.local_to_world, model::kIdentity4);
  EXPECT_EQ(a.world_to_local, model::kIdentity4);
  EXPECT_EQ(a.colours, (std::vector<model::Color>{{0.2f, 0.4f, 0.6f, 1.0f}, {0, 0, 0, 0}}));
  EXPECT_EQ(a.flow, 0.25f);
  EXPECT_EQ(a.radius, 0.2f);
  EXPECT_EQ(a.mirror, 3u);
  // The arguments were the same, yet the seeds differ: two fills do not repeat the same noise.
  EXPECT_NE(a.seed, b.seed);
}

}  // namespace
}  // namespace orvel
