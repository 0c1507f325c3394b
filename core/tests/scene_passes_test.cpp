// The scene passes of one panel, recorded as text: which passes run, which surfaces each draws
// and with which pipeline variant and groups.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/state/viewport/scene_passes.h"

namespace orvel {
namespace {

using model::TextureSetDisplayMode;
using model::ViewportSceneContent;
using Lines = std::vector<std::string>;

// Turns each call of the pass recorder into one line of text, kept in call order, so that a test
// can compare a complete recording with a literal list. A change of order, an extra call or a lost
// one then shows up as a plain difference in the list.
class Recorder final : public ScenePassRecorder {
 public:
  Lines lines;
  void begin_pass(ScenePass pass, bool keep) override {
    // The suffix appears when the old contents are kept. It is part of the text that passes()
    // returns, while pass() looks for the label without it.
    lines.push_back(std::string("begin ") + scene_pass_label(pass) + (keep ? " keeping" : ""));
  }
  void set_scissor(const SceneRect& r) override {
    lines.push_back("scissor " + std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) + " " +
                    std::to_string(r.height));
  }
  void set_pipeline(ScenePipeline p) override { lines.push_back("pipeline " + std::to_string(int(p))); }
  void set_bind_group(std::uint32_t group, SceneBinding b, std::size_t surface) override {
    std::string line = "group " + std::to_string(group) + " " + name(b);
    // The surface index is written for these three bindings, where the expected text names the
    // surface. For the others the argument is dropped.
    if (b == SceneBinding::NormalMap || b == SceneBinding::MaterialTextures || b == SceneBinding::DisplayTextures)
      line += " of " + surface_name(surface);
    lines.push_back(line);
  }
  void set_vertex_buffer(std::size_t surface) override { lines.push_back("vertices of " + surface_name(surface)); }
  void draw(std::uint32_t n) override { lines.push_back("draw " + std::to_string(n)); }
  void end_pass() override { lines.push_back("end"); }
  void reset_ppll_buffers() override { lines.push_back("reset lists"); }

  // The begun passes in order.
  Lines passes() const {
    Lines out;
    for (const std::string& l : lines)
      if (l.rfind("begin ", 0) == 0) out.push_back(l.substr(6));
    return out;
  }
  // Lines of the first pass with this label, between begin and end.
  Lines pass(ScenePass p) const {
    Lines out;
    bool in = false;
    for (const std::string& l : lines) {
      // The comparison is of the whole line. A pass begun with keep reads "begin ... keeping",
      // does not match, and gives an empty list here; such a pass is checked through the full
      // recording instead.
      if (l == std::string("begin ") + scene_pass_label(p)) {
        in = true;
      } else if (in && l == "end") {
        // Stopping at the first end keeps a later pass out of the result. Lines recorded between
        // passes, such as the list reset, do not belong to either pass.
        break;
      } else if (in) {
        out.push_back(l);
      }
    }
    return out;
  }

 private:
  static std::string surface_name(std::size_t s) {
    // The placeholder has a reserved index, tested first so that it is not printed as a number.
    return s == kPlaceholderSurface ? "placeholder" : "surface " + std::to_string(s);
  }
  static std::string name(SceneBinding b) {
    // Indexed by the integer value of SceneBinding, so the order must follow the enumerators. A
    // binding inserted in the middle of the enumeration needs its name at the same place, or the
    // later names shift.
    static const char* names[] = {"frame",    "environment",   "normal map", "material", "display",
                                  "gbuffer",  "depth",         "lists",      "list resolve", "stand-in environment"};
    return names[int(b)];
  }
};

// A surface that can be drawn, belonging to texture set number `set`. The draws in these tests are
// three vertices per triangle, so the default of 2 triangles is expected as "draw 6". Giving
// surfaces different counts tells their draws apart.
SceneSurfaceFacts surface(std::optional<std::size_t> set, std::uint32_t triangles = 2) {
  SceneSurfaceFacts s;
  s.texture_set = set;
  s.has_buffers = true;
  s.triangle_count = triangles;
  return s;
}

// Both texture flags start true; a test that needs a set without textures clears the one it means.
SceneTextureSetFacts texture_set(TextureSetDisplayMode mode) {
  return {mode, true, true};
}

ScenePanelFacts panel() {
  ScenePanelFacts p;
  p.has_frame_data = p.has_framebuffer = p.has_gbuffer = true;
  p.has_linked_list_pipelines = p.has_ppll_buffers = true;
  return p;
}

// For tests that compare the complete recording, including the order of the passes among
// themselves.
Lines record(const ScenePanelFacts& p) {
  Recorder r;
  record_scene_passes(p, r);
  return r.lines;
}

// Returns the recorder itself, so that one recording can be asked for several passes.
Recorder recorded(const ScenePanelFacts& p) {
  Recorder r;
  record_scene_passes(p, r);
  return r;
}

// Must build the same text as Recorder::set_pipeline, since the two are compared as strings.
std::string pipeline(ScenePipeline p) { return "pipeline " + std::to_string(int(p)); }

// With the only surface hidden, the geometry and material passes still begin and end without a
// draw. The resolve still draws its three vertices, with no vertex buffer, and that draw is the
// background.
TEST(ScenePasses, NothingShownStillDrawsTheBackgroundAndAReferenceBoardNothing) {
  ScenePanelFacts p = panel();
  p.surfaces = {surface(0)};
  p.surfaces[0].shown = false;
  p.texture_sets = {texture_set(TextureSetDisplayMode::CpuDeferred)};
  p.has_environment = true;
  EXPECT_EQ(record(p), (Lines{"begin render::passes::gbuffer_pass", "group 0 frame", "end",
                              "begin render::passes::material_pass", "group 2 environment", "group 0 frame", "end",
                              "begin render::passes::resolve_pass", "group 2 environment", "group 0 frame",
                              pipeline(ScenePipeline::Resolve), "group 1 gbuffer", "group 3 depth", "draw 3",
                              "end"}));

  // Before the lighting exists every lit pass still fills group 2, with the stand-in.
  p.has_environment = false;
  const Recorder without = recorded(p);
  for (ScenePass lit : {ScenePass::Material, ScenePass::Resolve})
    EXPECT_EQ(without.pass(lit).front(), "group 2 stand-in environment");

  p.content = ViewportSceneContent::ReferenceBoard;
  // The surface is shown again, so the empty recording comes from the kind of content and not from
  // having nothing to draw.
  p.surfaces[0].shown = true;
  EXPECT_TRUE(record(p).empty());
  // Starts from a fresh panel, so the missing frame data is the only reason left for recording
  // nothing.
  p = panel();
  p.has_frame_data = false;
  EXPECT_TRUE(record(p).empty());
}

TEST(ScenePasses, TheCpuMaterialReplacesTheMaterialPassAndMissingTargetsSkipTheirPasses) {
  ScenePanelFacts p = panel();
  p.surfaces = {surface(0)};
  p.texture_sets = {texture_set(TextureSetDisplayMode::CpuDeferred)};
  // With dirty rectangles present, the material of a CpuDeferred set comes from the CPU, and the
  // material pass is left out entirely, not merely left empty.
  p.has_dirty_rects = true;
  EXPECT_EQ(recorded(p).passes(), (Lines{"render::passes::gbuffer_pass", "render::passes::resolve_pass"}));
  // The same panel without them gets the material pass back, and the surface is drawn in it with
  // the material of its own index.
  p.has_dirty_rects = false;
  EXPECT_EQ(recorded(p).pass(ScenePass::Material),
            (Lines{"group 2 stand-in environment", "group 0 frame", pipeline(ScenePipeline::GbufferMaterial), "group 1 material of surface 0",
                   "vertices of surface 0", "draw 6"}));
  // Without the G-buffer even the resolve is gone: the recording is empty, with no background
  // draw.
  p.has_gbuffer = false;
  EXPECT_TRUE(record(p).empty());
}

// A picture of which only some CPU material changed keeps its geometry and the rest of its
// pixels: the resolve alone redraws the changed rectangles, or nothing runs when none changed.
// Anything drawn forward, or a panel without the CPU material, is drawn whole.
TEST(ScenePasses, AChangeOfSomeMaterialRedrawsOnlyItsRectangles) {
  ScenePanelFacts p = panel();
  p.surfaces = {surface(0)};
  p.texture_sets = {texture_set(TextureSetDisplayMode::CpuDeferred)};
  p.has_dirty_rects = true;
  p.has_environment = true;
  // Two rectangles give one resolve pass with a scissor and a draw for each. The groups and the
  // pipeline are set once before them. The pass has to keep its contents, since the pixels outside
  // the rectangles are not drawn again.
  p.changed_rects = std::vector<SceneRect>{{10, 20, 30, 40}, {100, 0, 5, 6}};
  EXPECT_EQ(record(p), (Lines{"begin render::passes::resolve_pass keeping", "group 2 environment", "group 0 frame",
                              pipeline(ScenePipeline::Resolve), "group 1 gbuffer", "group 3 depth",
                              "scissor 10 20 30 40", "draw 3", "scissor 100 0 5 6", "draw 3", "end"}));
  // The optional still holds a value, an empty list, which means that nothing changed. That
  // differs from reset() further down, where no list exists and everything is drawn.
  p.changed_rects->clear();
  EXPECT_TRUE(record(p).empty());

  const Lines whole{"render::passes::gbuffer_pass", "render::passes::resolve_pass"};
  // The copies below inherit the empty list. Any pass they record therefore shows that the list
  // was set aside, because p itself records nothing.
  ScenePanelFacts forward = p;
  forward.surfaces.push_back(surface(1));
  forward.texture_sets.push_back(texture_set(TextureSetDisplayMode::GpuForward));
  EXPECT_EQ(recorded(forward).passes(), (Lines{"render::passes::gbuffer_pass", "render::passes::resolve_pass",
                                               "render::passes::ppll_collect_pass",
                                               "render::passes::ppll_resolve_pass"}));
  ScenePanelFacts gpu_material = p;
  // Without the CPU material the list of changed rectangles does not count, so all three deferred
  // passes run.
  gpu_material.has_dirty_rects = false;
  EXPECT_EQ(recorded(gpu_material).passes(),
            (Lines{"render::passes::gbuffer_pass", "render::passes::material_pass", "render::passes::resolve_pass"}));
  ScenePanelFacts no_gbuffer = p;
  // A missing G-buffer wins over the fallback to a whole redraw.
  no_gbuffer.has_gbuffer = false;
  EXPECT_TRUE(recorded(no_gbuffer).passes().empty());
  // No list at all means the extent of the change is unknown, so the panel is drawn whole.
  p.changed_rects.reset();
  EXPECT_EQ(recorded(p).passes(), whole);
}

TEST(ScenePasses, SwitchingATextureSetToForwardMovesItsSurfacesInTheSameFrame) {
  ScenePanelFacts p = panel();
  // Surfaces 0 and 2 share set 0, and the triangle counts 1, 2 and 3 become draws of 3, 6 and 9
  // vertices, so a draw paired with the wrong surface is noticed.
  p.surfaces = {surface(0, 1), surface(1, 2), surface(0, 3)};
  p.texture_sets = {texture_set(TextureSetDisplayMode::CpuDeferred), texture_set(TextureSetDisplayMode::CpuDeferred)};
  // The pipeline is set again before each surface even when it is the same one as before; the
  // expected list relies on that.
  const Lines all_deferred{"group 0 frame",          pipeline(ScenePipeline::GbufferGeometry),
                           "vertices of surface 0",  "draw 3",
                           pipeline(ScenePipeline::GbufferGeometry), "vertices of surface 1",
                           "draw 6",                 pipeline(ScenePipeline::GbufferGeometry),
                           "vertices of surface 2",  "draw 9"};
  EXPECT_EQ(recorded(p).pass(ScenePass::Gbuffer), all_deferred);
  EXPECT_EQ(recorded(p).passes().size(), 3u);

  // Only the set changes, no surface is touched. Surfaces 0 and 2 must leave the G-buffer and
  // appear in the collect pass of the very next recording, so that they are neither drawn twice
  // nor missing for a frame.
  p.texture_sets[0].display_mode = TextureSetDisplayMode::GpuForward;
  const Recorder r = recorded(p);
  EXPECT_EQ(r.pass(ScenePass::Gbuffer),
            (Lines{"group 0 frame", pipeline(ScenePipeline::GbufferGeometry), "vertices of surface 1", "draw 6"}));
  EXPECT_EQ(r.passes(), (Lines{"render::passes::gbuffer_pass", "render::passes::material_pass",
                               "render::passes::resolve_pass", "render::passes::ppll_collect_pass",
                               "render::passes::ppll_resolve_pass"}));
  // Group 3 is bound again for each surface, after its own display textures. Surfaces keep their
  // order and their index, 0 and 2, although surface 1 between them is left out.
  const Lines collect{"group 2 stand-in environment", "group 0 frame",
                      pipeline(ScenePipeline::PpllCollect),
                      "group 1 display of surface 0",
                      "group 3 lists",
                      "vertices of surface 0",
                      "draw 3",
                      pipeline(ScenePipeline::PpllCollect),
                      "group 1 display of surface 2",
                      "group 3 lists",
                      "vertices of surface 2",
                      "draw 9"};
  EXPECT_EQ(r.pass(ScenePass::PpllCollect), collect);
  // The lists are emptied before anything is collected into them.
  const auto reset = std::find(r.lines.begin(), r.lines.end(), "reset lists");
  const auto begin = std::find(r.lines.begin(), r.lines.end(), "begin render::passes::ppll_collect_pass");
  // If no reset was recorded, the search gives end(), which does not lie before begin, so the
  // check fails in that case too.
  EXPECT_TRUE(reset < begin);
  // This pass does not fill group 2; it reads the collected lists and covers the picture with one
  // draw of three vertices.
  EXPECT_EQ(r.pass(ScenePass::PpllResolve),
            (Lines{"group 0 frame", pipeline(ScenePipeline::PpllResolve), "group 1 list resolve", "draw 3"}));
}

TEST(ScenePasses, ForwardWithoutListsAndTheNormalMapVariantComesAndGoes) {
  ScenePanelFacts p = panel();
  p.surfaces = {surface(0), surface(1)};
  p.surfaces[0].has_normal_map = true;
  p.texture_sets = {texture_set(TextureSetDisplayMode::CpuDeferred), texture_set(TextureSetDisplayMode::GpuForward)};
  p.surfaces[1].has_normal_map = true;
  // In the geometry pass the normal map sits in group 1, while the plain variant binds nothing
  // there.
  EXPECT_EQ(recorded(p).pass(ScenePass::Gbuffer),
            (Lines{"group 0 frame", pipeline(ScenePipeline::GbufferGeometryNormalMap), "group 1 normal map of surface 0",
                   "vertices of surface 0", "draw 6"}));
  // In the collect pass the map takes group 3, where the plain variant has the lists, because
  // group 1 already holds the display textures.
  EXPECT_EQ(recorded(p).pass(ScenePass::PpllCollect),
            (Lines{"group 2 stand-in environment", "group 0 frame", pipeline(ScenePipeline::PpllCollectNormalMap), "group 1 display of surface 1",
                   "group 3 normal map of surface 1", "vertices of surface 1", "draw 6"}));

  // No list buffers (or pipelines): the plain forward pass, same variant choice.
  p.has_ppll_buffers = false;
  Recorder r = recorded(p);
  EXPECT_EQ(r.passes().back(), "render::passes::forward_pass");
  EXPECT_EQ(r.pass(ScenePass::Forward),
            (Lines{"group 2 stand-in environment", "group 0 frame", pipeline(ScenePipeline::ForwardNormalMap), "group 1 display of surface 1",
                   "group 3 normal map of surface 1", "vertices of surface 1", "draw 6"}));

  p.surfaces[0].has_normal_map = p.surfaces[1].has_normal_map = false;
  r = recorded(p);
  EXPECT_EQ(r.pass(ScenePass::Gbuffer)[1], pipeline(ScenePipeline::GbufferGeometry));
  // The plain forward variant leaves group 3 unbound.
  EXPECT_EQ(r.pass(ScenePass::Forward),
            (Lines{"group 2 stand-in environment", "group 0 frame", pipeline(ScenePipeline::Forward), "group 1 display of surface 1",
                   "vertices of surface 1", "draw 6"}));
}

TEST(ScenePasses, ASurfaceMissingBuffersOrTexturesIsLeftOutAndTheOthersKeepTheirOwn) {
  ScenePanelFacts p = panel();
  p.texture_sets = {texture_set(TextureSetDisplayMode::GpuForward), texture_set(TextureSetDisplayMode::GpuForward),
                    texture_set(TextureSetDisplayMode::CpuDeferred), texture_set(TextureSetDisplayMode::CpuDeferred)};
  // Each kind of pass asks for its own textures: the forward ones need the display textures, the
  // material pass the preview textures.
  p.texture_sets[1].has_display_textures = false;
  p.texture_sets[3].has_preview_textures = false;
  // 0: forward without buffers; 1: forward, set without textures; 2: forward, drawn;
  // 3: deferred, set without preview; 4: deferred, drawn; 5: texture set out of range.
  p.surfaces = {surface(0), surface(1), surface(0), surface(3), surface(2), surface(9)};
  p.surfaces[0].has_buffers = false;
  const Recorder r = recorded(p);
  // Surface 2 uses the same set as surface 0, which was dropped for its missing buffers. It must
  // still be named "surface 2", so indices are positions in p.surfaces and not in a filtered list.
  EXPECT_EQ(r.pass(ScenePass::PpllCollect),
            (Lines{"group 2 stand-in environment", "group 0 frame", pipeline(ScenePipeline::PpllCollect), "group 1 display of surface 2",
                   "group 3 lists", "vertices of surface 2", "draw 6"}));
  // Surface 3 lacks preview textures and surface 5 has set 9 of only 4, so surface 4 alone has a
  // material to draw.
  EXPECT_EQ(r.pass(ScenePass::Material),
            (Lines{"group 2 stand-in environment", "group 0 frame", pipeline(ScenePipeline::GbufferMaterial), "group 1 material of surface 4",
                   "vertices of surface 4", "draw 6"}));
  // Out-of-range sets count as deferred: geometry only.
  const Lines gbuffer = r.pass(ScenePass::Gbuffer);
  EXPECT_EQ(std::count(gbuffer.begin(), gbuffer.end(), "vertices of surface 5"), 1);
  // Missing preview textures cost a surface its material, not its geometry.
  EXPECT_EQ(std::count(gbuffer.begin(), gbuffer.end(), "vertices of surface 3"), 1);
}

TEST(ScenePasses, AUvPanelDrawsThePlaceholderAloneAndNeverThroughLists) {
  ScenePanelFacts p = panel();
  p.content = ViewportSceneContent::Uv2d;
  p.surfaces = {surface(0)};
  p.placeholder = surface(0, 2);
  p.texture_sets = {texture_set(TextureSetDisplayMode::CpuDeferred)};
  // Surface 0 has the same triangle count as the placeholder, so it is the vertex line that proves
  // which one was drawn.
  EXPECT_EQ(recorded(p).pass(ScenePass::Gbuffer),
            (Lines{"group 0 frame", pipeline(ScenePipeline::GbufferGeometry), "vertices of placeholder", "draw 6"}));
  p.texture_sets[0].display_mode = TextureSetDisplayMode::GpuForward;
  // The panel has both list buffers and list pipelines, so the refusal comes from the UV content
  // alone. The forward set then falls back to the plain forward pass.
  EXPECT_FALSE(wants_ppll_buffers(p));
  EXPECT_EQ(recorded(p).passes().back(), "render::passes::forward_pass");
  // Changing nothing but the content makes the lists wanted, and taking the pipelines away
  // afterwards makes them unwanted again.
  p.content = ViewportSceneContent::Scene3d;
  EXPECT_TRUE(wants_ppll_buffers(p));
  p.has_linked_list_pipelines = false;
  EXPECT_FALSE(wants_ppll_buffers(p));
}

}  // namespace
}  // namespace orvel
