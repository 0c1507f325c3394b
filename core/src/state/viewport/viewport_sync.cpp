/*
 * Brings GPU resources in line with the editor state on each call of sync_viewport_gpu_resources,
 * and drops them again in release_viewport_gpu_resources. Changes travel as marks: dirty tile bits
 * for the layered texture sets, upload rectangles for the panel G-buffers. Marked regions are
 * resolved or packed on the CPU into temporary memory and then written to textures through
 * ViewportGpu. The release leaves empty slots, reset flags and freshly marked tiles behind, so a
 * later sync finds the gaps and builds everything anew.
 */
#include "core/state/viewport/viewport_sync.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/huge_pages.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/editor_state.h"
#include "core/state/interaction_modal.h"
#include "core/state/tool/pending_paint.h"
#include "core/state/viewport/layer_sampling.h"
#include "core/state/viewport/texture_caches.h"

namespace orvel {
namespace {

constexpr std::uint32_t kTile = model::kDisplayTileSide;
// The preview is filled as a single tile through TileScratch, which holds kTile * kTile texels, so
// this side must not exceed kTile.
constexpr std::uint32_t kPreviewSide = 128;

// Per-texel scratch of one tile, made once per preparation and reused; never zero-filled,
// the fill writes every texel of the tile it serves.
struct TileScratch {
  std::unique_ptr<std::uint32_t[]> rgba{new std::uint32_t[kTile * kTile]};
  std::unique_ptr<std::array<std::uint8_t, 4>[]> material{new std::array<std::uint8_t, 4>[kTile * kTile]};
};

// Resolves the layer stack for one rectangle of a width by height image into the scratch. Rows are
// packed at rect.width, so a narrower tile at the right edge uses only the front of the scratch
// and leaves no gaps between rows.
void fill_tile(const LayerSampleStack& stack, const DisplayDomains& domains, const TexelRect& rect,
               std::uint32_t width, std::uint32_t height, bool material, TileScratch& scratch) {
  const std::size_t texels = std::size_t{rect.width} * rect.height;
  DisplayTilePass pass;
  pass.tile_width = rect.width;
  pass.first_column = std::int32_t(rect.x);
  pass.first_row = std::int32_t(rect.y);
  pass.width = std::int32_t(width);
  pass.height = std::int32_t(height);
  pass.stack = &stack;
  pass.domains = domains;
  pass.rgba = std::span(scratch.rgba.get(), texels);
  // Without the flag the material scratch keeps whatever an earlier tile left there, so write_tile
  // must be given the same flag as the fill.
  if (material) pass.material = std::span(scratch.material.get(), texels);
  resolve_display_tile(pass, rect.height);
}

void write_tile(ViewportGpu& gpu, TextureSetTextures& textures, const TexelRect& rect, bool material,
                const TileScratch& scratch) {
  // Both planes take four bytes per texel, so one byte count serves both and bytes / 4 gives back
  // the texel count for the spans.
  const std::size_t bytes = std::size_t{rect.width} * rect.height * 4;
  gpu.write_texture_set(textures, false, rect, std::as_bytes(std::span(scratch.rgba.get(), bytes / 4)));
  if (material)
    gpu.write_texture_set(textures, true, rect, std::as_bytes(std::span(scratch.material.get(), bytes / 4)));
}

// Metalness and roughness share one material texture, so either domain alone is enough to need it.
bool has_material(const DisplayDomains& domains) { return domains.metalness || domains.roughness; }

void build_preview(const model::TextureSet& set, model::TextureSetRuntime& runtime, const DisplayDomains& domains,
                   ViewportGpu& gpu, TileScratch& scratch) {
  LayerSampleStack stack = layer_sample_stack(set);
  // Transparent areas show the checkerboard.
  stack.items.insert(stack.items.begin(), LayerSampleItem::checker());
  const TexelRect whole{0, 0, kPreviewSide, kPreviewSide};
  fill_tile(stack, domains, whole, kPreviewSide, kPreviewSide, true, scratch);
  std::unique_ptr<TextureSetTextures> textures =
      gpu.create_texture_set_textures(TextureSetTexturesKind::Preview, kPreviewSide, kPreviewSide, has_material(domains));
  // On failure display_preview stays null, and sync_texture_sets tries again on a later call.
  if (!textures) return;
  write_tile(gpu, *textures, whole, true, scratch);
  // Handed over only after the texels are written, so a preview that is present has been filled.
  runtime.display_preview = std::move(textures);
}

// Keeps the display texture of one shown set up to date: it recreates the texture when size or
// material need changed, then samples and uploads only the tiles that are both dirty and readable.
void sync_display(const model::TextureSet& set, model::TextureSetRuntime& runtime, const DisplayDomains& domains,
                  ViewportGpu& gpu, TileScratch& scratch) {
  const std::uint32_t width = runtime.display_resolution[0], height = runtime.display_resolution[1];
  if (width == 0 && height == 0) return;
  auto borrowed = runtime.display_textures.try_borrow_mut();
  // Giving up here is harmless to the pending work: no dirty bit has been cleared yet, so the
  // tiles are still due in the next call.
  if (!borrowed) {
    std::fputs("Failed to borrow display render resources\n", stdout);
    return;
  }
  std::unique_ptr<model::TextureSetPreviewGpu>& slot = **borrowed;
  const bool material = has_material(domains);
  // The slot holds a base pointer; an empty slot or an object of another type gives null here and
  // leads to a new texture.
  auto* current = dynamic_cast<TextureSetTextures*>(slot.get());
  bool recreated = false;
  if (!current || current->width != width || current->height != height || current->has_material != material) {
    // The old texture goes first, so the two do not take up memory together. If creation then
    // fails, the slot stays empty and the next call takes this branch again.
    slot.reset();
    std::unique_ptr<TextureSetTextures> made =
        gpu.create_texture_set_textures(TextureSetTexturesKind::Display, width, height, material);
    if (!made) return;
    current = made.get();
    slot = std::move(made);
    recreated = true;
  }

  // The bits are listed and cleared under the lock and nothing else: a tile marked again
  // while it is sampled stays dirty for the next frame. A stroke's worker may still be
  // painting tiles marked earlier: those (and their neighbours) stay dirty and are read in a
  // later frame, once their jobs are done. Only this thread queues jobs, so a tile readable
  // now is not written until the tiles are read.
  const std::uint32_t count = display_tile_count(width, height);
  std::vector<bool> readable;
  // The column count is rounded up so that it agrees with the row-major numbering of
  // display_tile_rect, from which neighbouring tiles follow.
  pending_layer_paint().readable_tiles(runtime.display_tile_dirty.get(), (width + kTile - 1) / kTile, count,
                                       readable);
  std::vector<std::uint32_t> tiles;
  {
    auto guard = runtime.display_tile_dirty->write();
    if (!guard) return;
    BitVec& bits = **guard;
    for (std::uint32_t k = 0; k < count; ++k) {
      if (!readable[k]) {
        // A new texture has nothing in it yet: the held tile is drawn once it can be read.
        if (recreated && k < bits.size()) bits.set(k);
        continue;
      }
      // A new texture takes every readable tile whatever its bit says. With 6 tiles of which tile
      // 2 is held, tiles 0, 1, 3, 4 and 5 are drawn now and bit 2 is set for later. Otherwise an
      // index beyond the bit vector counts as clean.
      if (recreated || (k < bits.size() && bits.get(k))) tiles.push_back(k);
    }
    for (std::uint32_t k : tiles)
      if (k < bits.size()) bits.clear(k);
  }
  if (tiles.empty()) return;

  // Built only once there is a tile to draw. Unlike the preview's stack, this one gets no
  // checkerboard.
  const LayerSampleStack stack = layer_sample_stack(set);
  std::printf("Updating %zu dirty tiles\n", tiles.size());
  for (std::uint32_t k : tiles) {
    const TexelRect rect = display_tile_rect(k, width, height);
    fill_tile(stack, domains, rect, width, height, material, scratch);
    write_tile(gpu, *current, rect, material, scratch);
  }
}

// Takes each set through the same steps: rebuild its display state, make a missing preview, then
// either drop the display texture (hidden or CpuDeferred) or sync it. Previews come before the
// visibility test, so hidden sets get one too.
void sync_texture_sets(EditorState& editor, ViewportGpu& gpu) {
  const std::vector<bool> shown = shown_texture_sets(editor);
  const DisplayDomains domains = resolve_display_domains(editor.model.domains);
  // Made at the first set that needs it and then shared by the rest, so a call with nothing to
  // sample allocates nothing.
  std::optional<TileScratch> scratch;
  // The two lists are matched by index; taking the shorter length keeps both lookups in range when
  // their sizes differ.
  const std::size_t count = std::min(editor.model.texture_sets.size(), editor.texture_set_runtimes.size());
  for (std::size_t i = 0; i < count; ++i) {
    const model::TextureSet& set = editor.model.texture_sets[i];
    model::TextureSetRuntime& runtime = editor.texture_set_runtimes[i];
    model::rebuild_display(set, runtime);
    // The preview reads every layer texel: it waits for a frame without queued painting.
    if (!runtime.display_preview && pending_layer_paint().idle()) {
      if (!scratch) scratch.emplace();
      build_preview(set, runtime, domains, gpu, *scratch);
    }
    if (!shown[i]) {
      auto borrowed = runtime.display_textures.try_borrow_mut();
      // Only a texture that still exists is dropped, so the tiles are marked once, when the set
      // goes out of view, and not again in each call while it stays hidden.
      if (borrowed && **borrowed) {
        (*borrowed)->reset();
        model::mark_all_display_tiles_dirty(runtime);
      }
      continue;
    }
    if (set.display_mode == model::TextureSetDisplayMode::CpuDeferred) {
      // No tiles need marking here: when the mode changes back, sync_display finds the slot empty
      // and draws all readable tiles.
      if (auto borrowed = runtime.display_textures.try_borrow_mut()) (*borrowed)->reset();
      continue;
    }
    if (!scratch) scratch.emplace();
    sync_display(set, runtime, domains, gpu, *scratch);
  }
}

// Gives each panel a G-buffer of its render size and uploads the changed rectangles of its CPU
// material buffer. Rectangles wait in upload_rects while there is no G-buffer to receive them.
void sync_panel_gbuffers(EditorState& editor, ViewportGpu& gpu) {
  for (PanelViewState& view : editor.panel_view_states) {
    // Both sides are cut to 16 bits so that they fit side by side in the 32-bit key.
    const std::uint32_t w = std::uint32_t(view.render_size[0]) & 0xffffu;
    const std::uint32_t h = std::uint32_t(view.render_size[1]) & 0xffffu;
    auto borrowed = view.gbuffer.try_borrow_mut();
    if (!borrowed) continue;
    std::unique_ptr<ViewportGbufferGpu>& gbuffer = **borrowed;
    // Height in the upper half, width in the lower: 800 by 600 gives 600 * 65536 + 800 = 39322400,
    // so a change of either side changes the key.
    const std::uint32_t key = h << 16 | w;
    // A panel with a zero side keeps the G-buffer it had.
    if (w != 0 && h != 0 && (!gbuffer || gbuffer->key != key)) {
      gbuffer.reset();
      gbuffer = gpu.create_gbuffer(w, h);
      if (gbuffer) gbuffer->key = key;
    }
    if (!view.dirty || !gbuffer) continue;
    const std::int64_t bw = view.buffer_size[0], bh = view.buffer_size[1];
    const std::span<const MaterialSample> samples = view.material_buffer;
    std::vector<std::byte> color, material;
    for (const model::DirtyRect& r : view.dirty->upload_rects) {
      // Clips to the buffer in 64 bits, so the sum of origin and extent cannot overflow. With bw =
      // 100, a rectangle at x = -10 and 30 wide becomes x0 = 0, x1 = 20.
      const std::int64_t x0 = std::max<std::int64_t>(r.x, 0), x1 = std::min<std::int64_t>(bw, std::int64_t(r.x) + r.w);
      const std::int64_t y0 = std::max<std::int64_t>(r.y, 0), y1 = std::min<std::int64_t>(bh, std::int64_t(r.y) + r.h);
      if (x0 >= x1 || y0 >= y1) continue;
      if (std::size_t(bw * bh) > samples.size()) break;  // the buffer is not made for this size yet
      const std::size_t rw = std::size_t(x1 - x0), rh = std::size_t(y1 - y0);
      reserve_fresh(color, rw * rh * 8);
      reserve_fresh(material, rw * rh * 4);
      // The vectors are reused between rectangles and passed on whole, so their size must be
      // exactly that of this rectangle.
      color.resize(rw * rh * 8);
      material.resize(rw * rh * 4);
      for (std::size_t row = 0; row < rh; ++row)
        for (std::size_t col = 0; col < rw; ++col) {
          // The source is strided by the full buffer width, the destination by the rectangle
          // width. With bw = 100, x0 = 5, y0 = 2, rw = 20, row 1 and column 3 read sample 200 +
          // 100 + 5 + 3 = 308 and write texel 23.
          const MaterialSample& s = samples[std::size_t(y0) * std::size_t(bw) + row * std::size_t(bw) + std::size_t(x0) + col];
          const std::size_t k = row * rw + col;
          std::memcpy(color.data() + k * 8, s.color.data(), 8);
          // The zero fills the fourth byte, as the material plane takes four bytes per texel.
          const std::byte m[4] = {std::byte{s.metalness}, std::byte{s.roughness}, std::byte{s.bump}, std::byte{0}};
          std::memcpy(material.data() + k * 4, m, 4);
        }
      const TexelRect rect{std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(rw), std::uint32_t(rh)};
      gpu.write_gbuffer(*gbuffer, false, rect, color);
      gpu.write_gbuffer(*gbuffer, true, rect, material);
      // Records the clipped rectangle, so drawn_rects names only texels that were really written.
      model::add_dirty_rect(view.dirty->drawn_rects, {std::int32_t(x0), std::int32_t(y0), std::int32_t(rw), std::int32_t(rh)});
    }
    view.dirty->upload_rects.clear();
  }
}

}  // namespace

// Rounds both sides up without adding to them first, so large sizes cannot overflow in the
// rounding. If kTile were 256, 600 by 256 would give (2 + 1) * (1 + 0) = 3 tiles; a zero side
// gives none.
std::uint32_t display_tile_count(std::uint32_t width, std::uint32_t height) {
  return (width / kTile + (width % kTile ? 1 : 0)) * (height / kTile + (height % kTile ? 1 : 0));
}

// Tiles are numbered row by row, and those at the right and bottom edges are cut to the image. If
// kTile were 256, tile 5 of a 600 by 300 image would lie in column 2, row 1: origin 512, 256 and
// size 88 by 44. An index past the last row gives an empty rectangle.
TexelRect display_tile_rect(std::uint32_t k, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t per_row = width / kTile + (width % kTile ? 1 : 0);
  // A zero width would otherwise divide by zero below.
  if (per_row == 0) return {};
  const std::uint32_t x0 = kTile * (k % per_row), y0 = kTile * (k / per_row);
  if (x0 >= width || y0 >= height) return {x0, y0, 0, 0};
  return {x0, y0, std::min(width - x0, kTile), std::min(height - y0, kTile)};
}

// A set counts as shown when some panel can display it: a 3D panel through the visible surfaces
// that use it, a UV panel through the placeholder's set. Without such panels the result is all
// false, and sync_texture_sets then drops the display textures.
std::vector<bool> shown_texture_sets(const EditorState& editor) {
  const std::size_t count = editor.model.texture_sets.size();
  std::vector<bool> shown(count, false);
  auto mark = [&](const std::optional<model::Index>& index) {
    // Surfaces without a set, or with an index beyond the list, mark nothing.
    if (index && *index < count) shown[std::size_t(*index)] = true;
  };
  const auto& surfaces = editor.model.surfaces.surfaces;
  for (const model::Panel& panel : editor.model.layout.panels) {
    if (panel.content == model::ViewportSceneContent::Scene3d) {
      for (std::size_t i = 0; i < surfaces.size(); ++i)
        if (i < editor.surface_runtimes.size() && editor.surface_runtimes[i].visible) mark(surfaces[i].texture_set_idx);
    } else if (panel.content == model::ViewportSceneContent::Uv2d) {
      mark(editor.placeholder.record.texture_set_idx);
    }
  }
  return shown;
}

bool is_tool_interaction_active(const EditorState& editor) { return editor.modal->busy(); }

void sync_viewport_gpu_resources(EditorState& editor, ViewportGpu& gpu) {
  // 1. renderer
  if (!gpu.has_renderer()) gpu.create_renderer();
  // 2. surface buffers, then the placeholder
  const std::span<const model::TextureSet> sets = editor.model.texture_sets;
  auto& surfaces = editor.model.surfaces.surfaces;
  for (std::size_t i = 0; i < surfaces.size() && i < editor.surface_runtimes.size(); ++i) {
    model::SurfaceRuntime& runtime = editor.surface_runtimes[i];
    // Read before the refresh, so the error is raised when a refusal first appears and not in each
    // call while it lasts.
    const bool refused_before = runtime.gpu_refusal.has_value();
    gpu.refresh_surface(surfaces[i], runtime, sets);
    // Without buffers the surface is not drawn at all: the user hears why when it happens.
    if (!refused_before && runtime.gpu_refusal && editor.notifications) {
      editor.notifications->notify_error(
          fmt::format("Surface \"{}\" cannot be shown: {}", surfaces[i].name, *runtime.gpu_refusal));
    }
  }
  gpu.refresh_surface(editor.placeholder.record, editor.placeholder.runtime, sets);
  // 3. reference images
  sync_reference_textures(editor.model.references, gpu);
  // 4. environment
  EnvironmentMap& environment = editor.environment;
  if (!environment.gpu) {
    // A new environment has not been through the lighting passes, so the flag must fall for step
    // 10 to run them.
    environment.ibl_processed = false;
    if (environment.face_size == 0) {
      // Nothing can be made from an image without a face texel; the lighting goes without.
    } else {
      environment.gpu = gpu.create_environment(environment);
    }
  }
  // 5-7. asset thumbnails, asset images, brush previews
  sync_asset_thumbnail_textures(editor.asset_manager->thumbnails, gpu);
  sync_asset_cache_textures(editor.asset_manager->image_cache, gpu, editor.max_texture_side);
  sync_brush_preview_textures(editor.tool_presets, gpu);
  // 8. texture sets
  sync_texture_sets(editor, gpu);
  // 9. panel G-buffers and their material rectangles
  sync_panel_gbuffers(editor, gpu);
  // 10. the one-shot lighting passes
  if (gpu.has_renderer() && !environment.ibl_processed && environment.gpu && !gpu.lighting_waits(environment)) {
    // Written at once: with the passes after the first frame, the line tells that the light is made.
    print_line("[IBL] Processing environment (one-shot)...");
    gpu.record_ibl_passes(environment);
    print_line("[IBL] Processing complete.");
    // Set only after the passes are recorded; this is what keeps them from running again until the
    // environment's GPU side is made anew.
    environment.ibl_processed = true;
  }
  editor.ibl_ready = environment.ibl_processed;
}

void release_viewport_gpu_resources(EditorState& editor, ViewportGpu& gpu) {
  gpu.drop_renderer();
  auto drop_surface = [](model::SurfaceRuntime& runtime) {
    if (auto guard = runtime.gpu_buffers->write(); guard.ok()) (*guard)->reset();
    // With the refusal forgotten, a surface refused again after the next sync is reported to the
    // user again.
    runtime.gpu_refusal.reset();
    if (auto guard = runtime.normal_map_gpu->write(); guard.ok()) (*guard)->reset();
    runtime.normal_map_refusal.reset();
  };
  for (model::SurfaceRuntime& runtime : editor.surface_runtimes) drop_surface(runtime);
  drop_surface(editor.placeholder.runtime);
  editor.environment.gpu.reset();
  editor.environment.ibl_processed = false;
  editor.ibl_ready = false;
  release_texture_caches(editor.model.references, editor.asset_manager->thumbnails, editor.asset_manager->image_cache,
                         editor.tool_presets);
  for (model::TextureSetRuntime& runtime : editor.texture_set_runtimes) {
    model::drop_texture_set_preview(runtime);
    runtime.display_textures.borrow_mut()->reset();
    // The texels went with the texture, so the whole set is due for drawing.
    model::mark_all_display_tiles_dirty(runtime);
  }
  for (PanelViewState& view : editor.panel_view_states) {
    view.gbuffer.borrow_mut()->reset();
    view.framebuffer.borrow_mut()->reset();
    view.linked_lists.borrow_mut()->reset();
    view.uniform_resources.borrow_mut()->reset();
    view.display_blit_pipeline.borrow_mut()->reset();
    view.tool_blit_pipelines.borrow_mut()->reset();
    if (view.dirty) view.reset_dirty_rects();
  }
}

}  // namespace orvel
