/*
 * Turns a set of facts about one panel into an ordered run of calls on a recorder: passes,
 * pipelines, bind groups and draws. The shown surfaces are split once into deferred and forward
 * ones. Deferred surfaces fill the G-buffer, then its material, and a resolve pass lights the
 * result into the picture; forward surfaces come after that, through the linked-list passes when
 * those are available and through one plain pass otherwise. Nothing is kept between calls, so the
 * facts alone decide what is recorded.
 */
#include "core/state/viewport/scene_passes.h"

namespace orvel {

namespace {

using model::TextureSetDisplayMode;
using model::ViewportSceneContent;

// `facts` points into the ScenePanelFacts it was taken from, so the panel must outlive the list.
// `index` is what the recorder gets to find the surface's buffers and bind groups.
struct PanelSurface {
  std::size_t index;
  const SceneSurfaceFacts* facts;
};

// Indices stay those of panel.surfaces, not of the filtered list: with the middle one of three
// surfaces hidden, the result holds 0 and 2. A 2D panel yields just the placeholder, whose own
// `shown` flag is left for drawable() to test.
std::vector<PanelSurface> panel_surfaces(const ScenePanelFacts& panel) {
  std::vector<PanelSurface> out;
  if (panel.content == ViewportSceneContent::Uv2d) {
    out.push_back({kPlaceholderSurface, &panel.placeholder});
  } else if (panel.content == ViewportSceneContent::Scene3d) {
    for (std::size_t i = 0; i < panel.surfaces.size(); ++i)
      if (panel.surfaces[i].shown) out.push_back({i, &panel.surfaces[i]});
  }
  return out;
}

// Null both for a surface without a texture set and for an index past the end, so callers handle
// the two cases alike.
const SceneTextureSetFacts* texture_set_of(const ScenePanelFacts& panel, const SceneSurfaceFacts& s) {
  if (!s.texture_set || *s.texture_set >= panel.texture_sets.size()) return nullptr;
  return &panel.texture_sets[*s.texture_set];
}

// A surface without a valid texture set counts as deferred: its geometry is still drawn, while its
// material is not.
bool is_forward(const ScenePanelFacts& panel, const SceneSurfaceFacts& s) {
  const SceneTextureSetFacts* set = texture_set_of(panel, s);
  return set && set->display_mode == TextureSetDisplayMode::GpuForward;
}

// The surfaces a pass draws: shown, with GPU buffers, and (when asked) with their own
// texture-set group; the rest are left out without disturbing the others.
template <class HasGroup>
std::vector<PanelSurface> drawable(const std::vector<PanelSurface>& list, HasGroup has_group) {
  std::vector<PanelSurface> out;
  for (const PanelSurface& s : list)
    if (s.facts->shown && s.facts->has_buffers && has_group(*s.facts)) out.push_back(s);
  return out;
}

// Draws are not indexed: each triangle has three vertices of its own, so 10 triangles draw 30
// vertices.
void draw_surface(ScenePassRecorder& r, const PanelSurface& s) {
  r.set_vertex_buffer(s.index);
  r.draw(3 * s.facts->triangle_count);
}

void begin_lit_pass(const ScenePanelFacts& panel, ScenePassRecorder& r, ScenePass pass, bool keep = false) {
  r.begin_pass(pass, keep);
  // The lit pipelines' layouts always hold group 2: without an environment a neutral one fills it.
  r.set_bind_group(2, panel.has_environment ? SceneBinding::Environment : SceneBinding::EnvironmentStandIn);
  r.set_bind_group(0, SceneBinding::FrameData);
}

}  // namespace

const char* scene_pass_label(ScenePass pass) {
  switch (pass) {
    case ScenePass::Gbuffer:
      return "render::passes::gbuffer_pass";
    case ScenePass::Material:
      return "render::passes::material_pass";
    case ScenePass::Resolve:
      return "render::passes::resolve_pass";
    case ScenePass::Forward:
      return "render::passes::forward_pass";
    case ScenePass::PpllCollect:
      return "render::passes::ppll_collect_pass";
    case ScenePass::PpllResolve:
      return "render::passes::ppll_resolve_pass";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new pass lacks a label.
  return "";
}

// Must agree with the `lists` condition in record_scene_passes, which also needs the buffers to
// exist. One shown forward surface is enough, even if it has no GPU buffers yet.
bool wants_ppll_buffers(const ScenePanelFacts& panel) {
  if (panel.content != ViewportSceneContent::Scene3d || !panel.has_linked_list_pipelines) return false;
  for (const PanelSurface& s : panel_surfaces(panel))
    if (is_forward(panel, *s.facts)) return true;
  return false;
}

void record_scene_passes(const ScenePanelFacts& panel, ScenePassRecorder& r) {
  // Every pass below binds the frame data as group 0, so without it there is nothing to record.
  if (panel.content == ViewportSceneContent::ReferenceBoard || !panel.has_frame_data) return;
  const std::vector<PanelSurface> list = panel_surfaces(panel);
  std::vector<PanelSurface> deferred, forward;
  for (const PanelSurface& s : list) (is_forward(panel, *s.facts) ? forward : deferred).push_back(s);
  const bool targets = panel.has_framebuffer && panel.has_gbuffer;

  // Only some of the CPU material changed: the geometry and the rest of the picture stand.
  if (panel.changed_rects && targets && forward.empty() && panel.has_dirty_rects) {
    // An empty list means that nothing changed, so no pass begins and the last picture stays; an
    // absent list leads to the full path below. Forward surfaces also rule this shortcut out,
    // since they are drawn over the resolved picture and would have to be drawn again.
    if (panel.changed_rects->empty()) return;
    begin_lit_pass(panel, r, ScenePass::Resolve, true);
    r.set_pipeline(ScenePipeline::Resolve);
    r.set_bind_group(1, SceneBinding::GbufferTextures);
    r.set_bind_group(3, SceneBinding::FramebufferDepth);
    // One draw per rectangle, so two changed rectangles cost two draws of three vertices, each cut
    // to its own area by the scissor.
    for (const SceneRect& rect : *panel.changed_rects) {
      r.set_scissor(rect);
      r.draw(3);
    }
    r.end_pass();
    return;
  }

  // Recorded even with no deferred surface, because the resolve pass reads the G-buffer either
  // way.
  if (targets) {
    r.begin_pass(ScenePass::Gbuffer, false);
    r.set_bind_group(0, SceneBinding::FrameData);
    for (const PanelSurface& s : drawable(deferred, [](const SceneSurfaceFacts&) { return true; })) {
      if (s.facts->has_normal_map) {
        r.set_pipeline(ScenePipeline::GbufferGeometryNormalMap);
        r.set_bind_group(1, SceneBinding::NormalMap, s.index);
      } else {
        r.set_pipeline(ScenePipeline::GbufferGeometry);
      }
      draw_surface(r, s);
    }
    r.end_pass();
  }

  // While the CPU material is kept, the G-buffer already holds it.
  if (targets && !panel.has_dirty_rects) {
    begin_lit_pass(panel, r, ScenePass::Material);
    const auto has_preview = [&](const SceneSurfaceFacts& s) {
      const SceneTextureSetFacts* set = texture_set_of(panel, s);
      return set && set->has_preview_textures;
    };
    // A surface whose set has no preview textures is skipped here but keeps the geometry written
    // by the pass before.
    for (const PanelSurface& s : drawable(deferred, has_preview)) {
      r.set_pipeline(ScenePipeline::GbufferMaterial);
      r.set_bind_group(1, SceneBinding::MaterialTextures, s.index);
      draw_surface(r, s);
    }
    r.end_pass();
  }

  // Has to follow the geometry and material passes, whose output it reads.
  if (targets) {
    begin_lit_pass(panel, r, ScenePass::Resolve);
    r.set_pipeline(ScenePipeline::Resolve);
    r.set_bind_group(1, SceneBinding::GbufferTextures);
    r.set_bind_group(3, SceneBinding::FramebufferDepth);
    r.draw(3);
    r.end_pass();
  }

  if (forward.empty()) return;
  const auto has_display = [&](const SceneSurfaceFacts& s) {
    const SceneTextureSetFacts* set = texture_set_of(panel, s);
    return set && set->has_display_textures;
  };
  const std::vector<PanelSurface> drawn = drawable(forward, has_display);
  const bool lists = panel.content == ViewportSceneContent::Scene3d && panel.has_linked_list_pipelines &&
                     panel.has_ppll_buffers;
  // The reset comes before the framebuffer check, so the lists are emptied even when nothing can
  // be drawn into a picture.
  if (lists) {
    r.reset_ppll_buffers();
    if (!panel.has_framebuffer) return;
    begin_lit_pass(panel, r, ScenePass::PpllCollect);
    for (const PanelSurface& s : drawn) {
      const bool mapped = s.facts->has_normal_map;
      r.set_pipeline(mapped ? ScenePipeline::PpllCollectNormalMap : ScenePipeline::PpllCollect);
      r.set_bind_group(1, SceneBinding::DisplayTextures, s.index);
      if (mapped)
        r.set_bind_group(3, SceneBinding::NormalMap, s.index);
      else
        r.set_bind_group(3, SceneBinding::Ppll);
      draw_surface(r, s);
    }
    r.end_pass();
    // Starts only once every surface has been collected, since it reads the finished lists. It
    // uses no environment, hence begin_pass rather than begin_lit_pass.
    r.begin_pass(ScenePass::PpllResolve, false);
    r.set_bind_group(0, SceneBinding::FrameData);
    r.set_pipeline(ScenePipeline::PpllResolve);
    r.set_bind_group(1, SceneBinding::PpllResolve);
    r.draw(3);
    r.end_pass();
    return;
  }
  // Fallback without linked lists: surfaces are drawn in list order, with no sorting by depth.
  if (!panel.has_framebuffer) return;
  begin_lit_pass(panel, r, ScenePass::Forward);
  for (const PanelSurface& s : drawn) {
    const bool mapped = s.facts->has_normal_map;
    r.set_pipeline(mapped ? ScenePipeline::ForwardNormalMap : ScenePipeline::Forward);
    r.set_bind_group(1, SceneBinding::DisplayTextures, s.index);
    if (mapped) r.set_bind_group(3, SceneBinding::NormalMap, s.index);
    draw_surface(r, s);
  }
  r.end_pass();
}

}  // namespace orvel
