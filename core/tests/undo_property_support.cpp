/*
 * Builds random documents from a seed and puts an editor session through random edits, so that
 * tests can compare models across undo and redo. Edits reach the history as direct recorded
 * changes, as calls to editor functions or as application messages, some of which are tool strokes
 * on a small panel. The session draws its choices from one generator, so adding, removing or
 * reordering a draw changes what a seed replays. Session::action repeats its draw until an edit
 * reports success and then validates the model, while the session log keeps the attempts for a
 * failure report. The fixture notes the record folders in SetUp, before a run, to tell stray ones
 * apart later.
 */
#include "undo_property_support.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/document/model_history_record.h"
#include "core/document/document_controller.h"
#include "core/document/new_document.h"
#include "core/model/canvas_storage.h"
#include "core/model/validate.h"
#include "core/state/app_message.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/editor_action.h"
#include "core/state/editor_refresh.h"
#include "core/state/history_message.h"
#include "core/state/interaction_modal.h"
#include "core/state/layer_actions.h"
#include "core/state/scene_record.h"
#include "core/state/surface_record.h"
#include "core/state/tool/builtin_presets.h"
#include "dedadida/image_load.h"
#include "dedadida/image_write.h"
#include "document_test_support.h"
#include "editor_test_support.h"
#include "history_test_support.h"
#include "record_bytes_support.h"
#include "panel_stroke_support.h"
#include "record_failure_support.h"
#include "tool_blit_test_support.h"
#include "toolkit/platform.h"


namespace orvel::undo_property {

namespace fs = std::filesystem;

namespace {

// ---- documents --------------------------------------------------------------------------

model::MeshSurface tiny_surface(Rng& rng, std::size_t texture_sets, int n) {
  model::MeshSurface s;
  s.name = "surface " + std::to_string(n);
  // At least one triangle, because surface_action later draws a triangle index from this surface.
  const std::uint32_t triangles = 1 + static_cast<std::uint32_t>(rng.below(3));
  std::vector<model::Vec3f> positions;
  std::vector<std::uint32_t> indices;
  std::vector<model::Vec2f> uvs;
  for (std::uint32_t t = 0; t < triangles; ++t) {
    for (std::uint32_t c = 0; c < 3; ++c) {
      positions.push_back({rng.unit(), rng.unit(), rng.unit()});
      // Triangles share no vertices: triangle 1 uses positions 3, 4 and 5. Positions, indices and
      // UVs therefore all have three entries per triangle.
      indices.push_back(3 * t + c);
      uvs.push_back({rng.unit(), rng.unit()});
    }
  }
  s.source_mesh.positions = model::SharedArray<model::Vec3f>(positions);
  s.source_mesh.indices = model::SharedArray<std::uint32_t>(indices);
  s.source_mesh.uvs = model::SharedArray<model::Vec2f>(uvs);
  // One state per triangle, with both flags set to begin with.
  s.source_triangle_states.assign(triangles, model::TriangleState{1, 1});
  // The count is tested first so that an index is not drawn from an empty range. Some surfaces
  // stay without a texture set, which edits must cope with too.
  if (texture_sets > 0 && rng.chance(70)) s.texture_set_idx = rng.below(texture_sets);
  if (rng.chance(30)) {
    s.normal_map = model::NormalMapData{model::SharedArray<model::Rgb8>({{1, 2, 3}, {4, 5, 6}}), {2, 1}};
  }
  return s;
}

model::CanvasLayer random_layer(Rng& rng, const Model& m, bool small, int n) {
  // The widths include values just below, at and just above 256, and both lists reach past it.
  // Small documents stay within 17 by 17 to keep runs short.
  static const std::vector<std::int32_t> kWide = {1, 17, 255, 256, 257, 300};
  static const std::vector<std::int32_t> kHigh = {1, 9, 256, 260};
  static const std::vector<std::int32_t> kSmall = {1, 3, 17};
  const std::int32_t w = small ? rng.pick(kSmall) : rng.pick(kWide);
  const std::int32_t h = small ? rng.pick(kSmall) : rng.pick(kHigh);
  model::CanvasLayer layer = testing::patterned_layer(m, "layer " + std::to_string(n), w, h,
                                                      static_cast<std::uint32_t>(rng.next()));
  for (auto& storage : layer.domain_storages) {
    // A single roll decides, so a storage is replaced at most once: 0 disables it, 1 makes it a
    // constant colour, and the other eight values keep the pattern.
    const auto roll = rng.below(10);
    if (roll == 0) storage = model::DomainStorage::disabled();
    if (roll == 1) storage = model::DomainStorage::constant({rng.unit(), rng.unit(), rng.unit(), 1.0f});
  }
  layer.blend_factor = rng.unit();
  return layer;
}

model::TextureSet random_texture_set(Rng& rng, const Model& m, bool small, int n) {
  model::TextureSet set;
  set.name = "set " + std::to_string(n);
  // With at least one layer, the active index drawn below is valid.
  const std::size_t layers = 1 + rng.below(small ? 2 : 3);
  for (std::size_t l = 0; l < layers; ++l) set.layers.push_back(random_layer(rng, m, small, static_cast<int>(l)));
  set.active_layer_idx = rng.below(layers);
  // This size is within the limits under which editor_action adds layers and other_message uses an
  // asset, so new sets qualify for both.
  set.reference_resolution = {512, 512};
  set.padding = 8;
  return set;
}

// ---- comparison -------------------------------------------------------------------------

using testing::record_bytes;

// Every persisted field as written, so floats compare bit for bit and ids not at all.
template <class T>
bool same(const T& a, const T& b) {
  // Comparing bits also means that 0.0 and -0.0 differ, while a NaN equals another with the same
  // bits.
  return record_bytes(a) == record_bytes(b);
}

// Returns an empty string for equal lists. A difference in length is reported before any entry is
// compared; otherwise the first unequal entry is named by index. The inner function, if given,
// narrows that down, so nested calls build a path such as
// texture_sets[0].layers[2].domain_storages[1].
template <class T>
std::string first_in_list(const std::vector<T>& a, const std::vector<T>& b, const std::string& what,
                          const std::function<std::string(const T&, const T&, const std::string&)>& inner = {}) {
  if (a.size() != b.size()) return what + ": " + std::to_string(a.size()) + " entries, expected " + std::to_string(b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (same(a[i], b[i])) continue;
    const std::string at = what + "[" + std::to_string(i) + "]";
    return inner ? inner(a[i], b[i], at) : at;
  }
  return {};
}

// Side of the square panel in pixels. Pixel indices run row by row from 0 to 48 * 48 - 1 = 2303.
constexpr std::int32_t kPanelSide = 48;

// No key is held while the strokes run.
class NothingHeld final : public InputStateQuery {
 public:
  // Shift and control can change what a selection stroke does, so a key held on the machine would
  // make a seed replay differently.
  bool is_pressed(InputId) const override { return false; }
  bool shift_held() const override { return false; }
  bool alt_held() const override { return false; }
  bool ctrl_held() const override { return false; }
};

// The folder names are compared with record ids, so plain files are left out. The history root
// must exist when this is called.
std::set<std::string> record_folders() {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(*history_root_directory())) {
    if (e.is_directory()) names.insert(e.path().filename().string());
  }
  return names;
}


}  // namespace

// The order matters: random layers are made from the model's domains, and surfaces pick from the
// number of texture sets. At least one set and one surface are made, so active surface 0 exists.
Model random_document(Rng& rng, bool small) {
  Model m = model::new_document_model();
  testing::add_format_domains(m);
  const std::size_t sets = 1 + rng.below(2);
  for (std::size_t t = 0; t < sets; ++t) m.texture_sets.push_back(random_texture_set(rng, m, small, static_cast<int>(t)));
  const std::size_t surfaces = 1 + rng.below(3);
  for (std::size_t s = 0; s < surfaces; ++s) m.surfaces.surfaces.push_back(tiny_surface(rng, sets, static_cast<int>(s)));
  m.surfaces.active_surface_idx = 0;
  m.export_profile = testing::populated_model().export_profile;
  return m;
}

// Moves the UVs by whole tiles, so (0.25, 0.5) becomes (10.25, -2.5): outside the unit square, but
// at the same place within a tile. A new array is built and put in place of the old one.
void tile_the_uvs(Model& m) {
  for (model::MeshSurface& s : m.surfaces.surfaces) {
    std::vector<model::Vec2f> uvs(s.source_mesh.uvs.span().begin(), s.source_mesh.uvs.span().end());
    for (model::Vec2f& uv : uvs) uv = {uv[0] + 10.0f, uv[1] - 3.0f};
    s.source_mesh.uvs = model::SharedArray<model::Vec2f>(uvs);
  }
}

// Returns an empty string for equal models, or the path of the first difference. Domains come
// first because a missing domain also shows up as a missing storage in the layers, and the domain
// is the more useful thing to name.
std::string first_difference(const Model& got, const Model& want) {
  if (!same(got.domains, want.domains)) return "domains";
  auto layer_diff = [](const model::CanvasLayer& a, const model::CanvasLayer& b, const std::string& at) {
    std::string d = first_in_list(a.domain_storages, b.domain_storages, at + ".domain_storages");
    // The caller has already found the layers unequal, so if their storages match, the difference
    // must lie in the layer's own properties.
    return d.empty() ? at + " (its properties)" : d;
  };
  auto set_diff = [&](const model::TextureSet& a, const model::TextureSet& b, const std::string& at) {
    // The element type is spelled out because it cannot be deduced through std::function from a
    // lambda.
    std::string d = first_in_list<model::CanvasLayer>(a.layers, b.layers, at + ".layers", layer_diff);
    return d.empty() ? at + " (its properties)" : d;
  };
  if (auto d = first_in_list<model::TextureSet>(got.texture_sets, want.texture_sets, "texture_sets", set_diff);
      !d.empty()) {
    return d;
  }
  if (auto d = first_in_list(got.surfaces.surfaces, want.surfaces.surfaces, "surfaces"); !d.empty()) return d;
  if (got.surfaces.active_surface_idx != want.surfaces.active_surface_idx) return "surfaces.active_surface_idx";
  // A pointer press (and every frame) fits the 3D cameras' clip planes to the shown surfaces,
  // outside the history: they are left out of the comparison.
  const auto without_clip_planes = [](model::PanelLayout layout) {
    // The layout is taken by value, so zeroing both planes here leaves the compared models
    // unchanged.
    for (model::Panel& panel : layout.panels) panel.camera_3d.camera.near = panel.camera_3d.camera.far = 0.0f;
    return layout;
  };
  if (!same(without_clip_planes(got.layout), without_clip_planes(want.layout))) return "layout";
  if (!same(got.references, want.references)) return "references";
  if (!same(got.export_profile, want.export_profile)) return "export_profile";
  return {};
}

// ---- the session ------------------------------------------------------------------------

Session::Session(std::uint64_t seed, bool small) : editor(testing::make_editor()), rng(seed) {
  // The model comes first, since the runtime reset and the panel states set up below depend on it.
  editor.model = random_document(rng, small);
  reset_document_runtime(editor);
  paint_panel();
  // Checked here because dispatch only looks for a new undo step: an import that failed for want
  // of its file would pass unnoticed there.
  EXPECT_TRUE(load_texture_image_file(normal_map).ok());
  EXPECT_TRUE(load_image_file(image, true).ok());
  const fs::path library = dir.mkdir("assets");
  const std::vector<Vec4> pixels = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0.5f}, {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}};
  EXPECT_TRUE(write_image_file(LoadedImage("asset", pixels, 3, 2), PersistentFile::file_system(library / "asset.png"),
                               ImageFormat::Png, false));
  std::vector<AssetEntry> listed;
  // The asset is read back through the directory scan, so the session uses an entry of the form
  // the asset manager lists. Exactly one is expected, and the check for an empty list keeps a
  // failed scan from indexing nothing.
  scan_asset_directory(library, library, listed);
  EXPECT_EQ(listed.size(), 1u);
  if (!listed.empty()) asset = listed[0];
  editor.asset_manager->directories.push_back(
      AssetDirectory{listed, "assets", std::make_shared<const fs::path>(library)});
}

Session::~Session() = default;

// Logs the edit, then gives the history the way to record the scene, the way to wrap the recorder
// in a record, and the change itself. Logging first means that a failure during the edit still
// shows which edit it was. model_edit and surface_edit work the same way with a wider or narrower
// record.
template <class Change>
void Session::scene_edit(const std::string& what, Change&& change) {
  log << "  scene: " << what << "\n";
  apply_recorded_action(
      editor.history, "history.scene", [&](const HistoryRecorder& r) { return record_scene(r, editor); },
      [](HistoryRecorder r) { return std::make_unique<SceneHistoryRecord>(std::move(r)); }, change);
}

template <class Change>
void Session::model_edit(const std::string& what, Change&& change) {
  log << "  model: " << what << "\n";
  apply_recorded_action(
      editor.history, "history.model", [&](const HistoryRecorder& r) { return record_model(r, editor.model); },
      [](HistoryRecorder r) { return std::make_unique<ModelHistoryRecord>(std::move(r)); }, change);
  // The change may have removed a surface, and the runtimes must match the surfaces in number.
  editor.surface_runtimes.resize(m().surfaces.surfaces.size());
}

// Records surface s alone, so the change must touch nothing else in the model. The index has to be
// valid. The surface is looked up again in each step instead of being held by reference.
template <class Change>
void Session::surface_edit(std::size_t s, const std::string& what, Change&& change) {
  log << "  surface " << s << ": " << what << "\n";
  apply_recorded_action(
      editor.history, "history.surface",
      [&](const HistoryRecorder& r) { return record_surface(r, m().surfaces.surfaces[s], s); },
      [](HistoryRecorder r) { return std::make_unique<SurfaceHistoryRecord>(std::move(r)); },
      [&] { change(m().surfaces.surfaces[s]); });
}

// Prepares what strokes need: a 3D panel, a camera, a frame, a keyboard with no key held and a
// list of tools. The camera stands over (0.5, 0.5), the middle of the area in which tiny_surface
// scatters its vertices.
void Session::paint_panel() {
  model::Panel& panel = m().layout.panels.at(0);
  panel.content = model::ViewportSceneContent::Scene3d;
  panel.camera_3d.camera = testing::tool_blit_plane_camera(1.25f);
  panel.camera_3d.camera.position = {0.5f, 0.5f, 5.0f};
  editor.panel_view_states.resize(m().layout.panels.size());
  // The size is passed shifted left by 8 bits, so 48 becomes 12288.
  editor.panel_view_states[0].resize(kPanelSide << 8, kPanelSide << 8, 1.0f);
  // Taken from the panel only once its camera is in place, as blit_active_surface draws through
  // this copy.
  editor.panel_view_states[0].blit_camera = panel_blit_camera(panel);
  frame.gpu = std::make_shared<GpuContext>();
  fill_input_state_query(std::make_shared<NothingHeld>());
  services.update_brush_preview = [](EditorState& e) { refresh_editor_state(e); };
  for (const SharedToolPreset& preset : builtin_brush_presets()) {
    auto tool = preset->try_read();
    // A preset that cannot be read at the moment is skipped.
    if (tool && (*tool)->tool.variant() != ToolVariant::Sampler) tools.push_back(preset);
  }
  // Adds a default tool for the variants up to and including SmudgeBrush. A variant numbered after
  // it would need this bound raised to be tested.
  for (std::uint8_t v = 0; v <= static_cast<std::uint8_t>(ToolVariant::SmudgeBrush); ++v) {
    const auto variant = static_cast<ToolVariant>(v);
    // The sampler only picks a paint colour, which is no undo step.
    if (variant != ToolVariant::Sampler) tools.push_back(make_shared_tool_preset(make_tool_state(variant), "tool"));
  }
}

// The views show the surface as it is now, so they must be rebuilt after edits and before stroke
// points are chosen.
void Session::blit_active_surface() {
  PanelViewState& view = editor.panel_view_states[0];
  view.tool_blit_targets = testing::active_surface_blit_views(m(), view.blit_camera, kPanelSide);
}

// Turns a row-by-row pixel index into the pixel's centre: 100 is column 4 of row 2, giving (4.5,
// 2.5). With nothing covered, the point may fall anywhere on the panel, so strokes that miss the
// surface are tried as well.
model::Vec2f Session::stroke_point(const std::vector<std::uint32_t>& covered) {
  const std::uint32_t at = covered.empty() ? static_cast<std::uint32_t>(rng.below(kPanelSide * kPanelSide))
                                           : covered[rng.below(covered.size())];
  return {static_cast<float>(at % kPanelSide) + 0.5f, static_cast<float>(at / kPanelSide) + 0.5f};
}

// Activates a random tool, refreshes the editor, redraws the tool blit and sends one stroke from
// press to release between two covered pixels. The order matters, because the covered pixels must
// come from the blit that the stroke itself will meet. A stroke that adds no undo step returns
// false, and action then draws again.
bool Session::tool_stroke() {
  const std::uint64_t before = newest_serial();
  const std::size_t pick = rng.below(tools.size());
  send(AppMessage::ActivateToolPreset{tools[pick]});
  refresh_editor_state(editor);  // as after every action and history message
  blit_active_surface();
  const std::vector<std::uint32_t> covered = testing::covered_pixels(editor.panel_view_states[0].tool_blit_targets);
  const model::Vec2f from = stroke_point(covered), to = stroke_point(covered);
  // The variant is read for the log alone, so an unreadable preset merely leaves it blank.
  std::string variant;
  if (auto tool = tools[pick]->try_read()) variant = std::to_string(static_cast<int>((*tool)->tool.variant()));
  log << "  stroke: tool " << pick << " (variant " << variant << ") from " << from[0] << "," << from[1] << " to "
      << to[0] << "," << to[1] << " over " << covered.size() << " covered pixels\n";
  for (const ToolSample& sample : testing::stroke_samples(from, to)) send(AppMessage::ToolInput{sample, 0});
  EXPECT_FALSE(editor.modal->busy()) << "a released stroke holds the interaction record";
  return newest_serial() != before;
}

// Changes properties but adds or removes nothing. Indices and values are drawn before the edit and
// captured by value, so the change uses what the log names. It returns false when there is nothing
// to change.
bool Session::scene_action() {
  auto& surfaces = m().surfaces.surfaces;
  auto& sets = m().texture_sets;
  const int n = ++made;
  switch (rng.below(9)) {
    case 0:
      if (surfaces.empty()) return false;
      scene_edit("select surface", [&, s = rng.below(surfaces.size())] { m().surfaces.active_surface_idx = s; });
      return true;
    case 1: {
      if (surfaces.empty()) return false;
      const auto s = rng.below(surfaces.size());
      scene_edit("rename surface " + std::to_string(s), [&, s, n] { surfaces[s].name = "renamed " + std::to_string(n); });
      return true;
    }
    case 2: {
      if (surfaces.empty()) return false;
      const auto s = rng.below(surfaces.size());
      scene_edit("mute and solo surface " + std::to_string(s), [&, s] {
        surfaces[s].visibility_mute = !surfaces[s].visibility_mute;
        surfaces[s].visibility_solo = !surfaces[s].visibility_solo;
      });
      return true;
    }
    case 3: {
      if (surfaces.empty()) return false;
      const auto s = rng.below(surfaces.size());
      // No texture set is a valid choice, and the only one when the model has none.
      const std::optional<model::Index> to =
          sets.empty() || rng.chance(30) ? std::nullopt : std::optional<model::Index>(rng.below(sets.size()));
      scene_edit("assign texture set to surface " + std::to_string(s), [&, s, to] { surfaces[s].texture_set_idx = to; });
      return true;
    }
    case 4: {
      if (surfaces.empty()) return false;
      const auto s = rng.below(surfaces.size());
      const float v = rng.unit();
      scene_edit("symmetry of surface " + std::to_string(s), [&, s, v] {
        surfaces[s].symmetry.local_space[12] = v;
        surfaces[s].symmetry.axis[1] = !surfaces[s].symmetry.axis[1];
        surfaces[s].symmetry.uv_local_space[6] = -v;
      });
      return true;
    }
    case 5: {
      if (sets.empty()) return false;
      const auto t = rng.below(sets.size());
      const auto padding = static_cast<std::uint32_t>(rng.below(64));
      // A power of two from 1 to 2048. Sides above 512 make later attempts to add a layer to this
      // set through editor_action return false.
      const std::uint32_t side = 1u << rng.below(12);
      scene_edit("padding and reference resolution of set " + std::to_string(t), [&, t, padding, side] {
        sets[t].padding = padding;
        sets[t].reference_resolution = {side, side};
        sets[t].name = "set renamed";
      });
      return true;
    }
    // Takes three of the nine draws, so layer edits are the most frequent. Several properties and
    // the active layer change in one step, and one undo must bring them all back.
    default: {
      if (sets.empty()) return false;
      const auto t = rng.below(sets.size());
      if (sets[t].layers.empty()) return false;
      const auto l = rng.below(sets[t].layers.size());
      const float opacity = rng.unit();
      const auto mode = static_cast<model::BlendMode>(rng.below(13));
      scene_edit("layer " + std::to_string(l) + " of set " + std::to_string(t), [&, t, l, opacity, mode, n] {
        auto& layer = sets[t].layers[l];
        layer.blend_factor = opacity;
        layer.blend_mode = mode;
        layer.visible = !layer.visible;
        layer.name = "layer renamed " + std::to_string(n);
        sets[t].active_layer_idx = l;
      });
      return true;
    }
  }
}

// Edits a single surface's triangle flags or normal map through the surface record. It reports
// success whenever a surface exists, even when there was no normal map to clear.
bool Session::surface_action() {
  auto& surfaces = m().surfaces.surfaces;
  if (surfaces.empty()) return false;
  const auto s = rng.below(surfaces.size());
  switch (rng.below(3)) {
    case 0: {
      const auto tri = rng.below(surfaces[s].source_triangle_states.size());
      surface_edit(s, "toggle triangle " + std::to_string(tri), [tri](model::MeshSurface& surface) {
        // Flips both flags between 0 and 1, so toggling the same triangle twice restores it.
        surface.source_triangle_states[tri].selected ^= 1;
        surface.source_triangle_states[tri].visible ^= 1;
      });
      return true;
    }
    case 1:
      surface_edit(s, "import normal map", [v = std::uint8_t(rng.next())](model::MeshSurface& surface) {
        surface.normal_map = model::NormalMapData{model::SharedArray<model::Rgb8>({{v, 0, 0}}), {1, 1}};
      });
      return true;
    default:
      surface_edit(s, "clear normal map", [](model::MeshSurface& surface) { surface.normal_map.reset(); });
      return true;
  }
}

// Changes the number of layers, domains, texture sets or surfaces, and so needs the record of the
// whole model. New layers and sets are built before the edit and moved in, which is why those
// lambdas are mutable.
bool Session::model_action(bool small) {
  auto& sets = m().texture_sets;
  const int n = ++made;
  switch (rng.below(6)) {
    case 0: {
      if (sets.empty()) return false;
      const auto t = rng.below(sets.size());
      model::CanvasLayer layer = random_layer(rng, m(), small, n);
      model_edit("add layer to set " + std::to_string(t),
                 [&, t, layer = std::move(layer)]() mutable { sets[t].layers.push_back(std::move(layer)); });
      return true;
    }
    case 1: {
      // One layer must remain, and the active index goes back to 0 because it may have named the
      // removed one.
      if (sets.empty() || sets[0].layers.size() < 2) return false;
      model_edit("remove the top layer of set 0", [&] {
        sets[0].layers.pop_back();
        sets[0].active_layer_idx = 0;
      });
      return true;
    }
    case 2:
      // Keeps the custom domains to six at most, since each one adds a storage to each layer.
      if (m().domains.custom.size() > 5) return false;
      model_edit("add domain", [&, n] {
        m().domains.custom.push_back(model::new_domain("d" + std::to_string(n), model::CanvasFormat::ByteChannel,
                                                       model::DomainUsage::Roughness));
        // A layer holds its storages in domain order, so a domain added at the end needs a storage
        // at the end of each layer. The removal below takes both from the end for the same reason.
        for (auto& set : sets) {
          for (auto& layer : set.layers) layer.domain_storages.push_back(model::DomainStorage::disabled());
        }
      });
      return true;
    case 3:
      if (m().domains.custom.size() < 2) return false;
      model_edit("remove the last domain", [&] {
        m().domains.custom.pop_back();
        for (auto& set : sets) {
          for (auto& layer : set.layers) layer.domain_storages.pop_back();
        }
      });
      return true;
    case 4: {
      model::TextureSet set = random_texture_set(rng, m(), small, n);
      model_edit("create texture set", [&, set = std::move(set)]() mutable { sets.push_back(std::move(set)); });
      return true;
    }
    default: {
      // One surface must remain. Erasing the first shifts the others down, so index 0 then names
      // the next one.
      if (m().surfaces.surfaces.size() < 2) return false;
      model_edit("remove surface 0", [&] {
        auto& surfaces = m().surfaces.surfaces;
        surfaces.erase(surfaces.begin());
        m().surfaces.active_surface_idx = 0;
      });
      return true;
    }
  }
}

// Calls the editor's own functions, which do their own recording. A call may change nothing, such
// as moving a layer to its present place, so success is judged by a new serial at the top of the
// undo list.
bool Session::editor_action() {
  auto& sets = m().texture_sets;
  if (sets.empty()) return false;
  const std::size_t t = rng.below(sets.size());
  const std::size_t layers = sets[t].layers.size();
  const std::size_t l = rng.below(layers);
  const std::uint64_t before = newest_serial();
  switch (rng.below(9)) {
    case 0:
      if (layers < 2) return false;
      log << "  delete layer " << l << " of set " << t << "\n";
      editor::delete_layer(editor, t, l);
      break;
    case 1:
      if (layers == 0) return false;
      log << "  duplicate layer " << l << " of set " << t << "\n";
      editor::duplicate_layer(editor, t, l);
      break;
    case 2: {
      const auto ref = sets[t].reference_resolution;
      // Refuses sets with an empty reference resolution or a side over 512; 1024 by 64 is turned
      // down for its width, for example. This keeps the canvases small.
      if (ref[0] > 512 || ref[1] > 512 || ref[0] * ref[1] == 0) return false;
      const auto kind = static_cast<std::uint8_t>(rng.below(2));
      log << "  add layer (kind " << int(kind) << ") to set " << t << "\n";
      editor::add_layer(editor, t, kind);
      break;
    }
    case 3: {
      if (layers == 0) return false;
      // Sides run from 0 to 39, so an empty size is tried too.
      const auto w = static_cast<std::uint32_t>(rng.below(40)), h = static_cast<std::uint32_t>(rng.below(40));
      log << "  resize layer " << l << " of set " << t << " to " << w << "x" << h << "\n";
      editor::resize_layer(editor, t, l, w, h);
      break;
    }
    case 4: {
      const std::size_t to = rng.below(layers);
      log << "  move layer " << l << " of set " << t << " to " << to << "\n";
      editor::reposition_layer(editor, t, l, to);
      break;
    }
    case 5:
      if (m().domains.custom.size() > 5) return false;
      log << "  add domain\n";
      editor::add_domain(editor, std::nullopt, static_cast<model::CanvasFormat>(rng.below(4)),
                         model::DomainUsage::Roughness);
      break;
    case 6: {
      if (m().domains.custom.empty()) return false;
      // Domain indices count from 1 for the custom ones: with three of them, 1, 2 or 3 is drawn.
      // Index 0 is not drawn for removal or for a change of format, but renaming below does
      // include it.
      const std::size_t d = 1 + rng.below(m().domains.custom.size());
      log << "  remove domain " << d << "\n";
      editor::remove_domain(editor, d);
      break;
    }
    case 7: {
      if (m().domains.custom.empty()) return false;
      const std::size_t d = 1 + rng.below(m().domains.custom.size());
      const auto format = static_cast<model::CanvasFormat>(rng.below(4));
      log << "  domain " << d << " format " << int(format) << "\n";
      editor::set_domain_format(editor, d, format);
      break;
    }
    default: {
      const std::size_t d = rng.below(m().domains.custom.size() + 1);
      log << "  rename domain " << d << "\n";
      editor::rename_domain(editor, d, "renamed " + std::to_string(++made));
      break;
    }
  }
  return newest_serial() != before;
}

// Sends one surface message through the editor's message handling. The index runs to one past the
// last surface, so with two surfaces 2 is drawn as well and the handler meets a surface that does
// not exist.
bool Session::surface_message() {
  using M = AppMessage;
  const std::size_t count = m().surfaces.surfaces.size();
  const std::size_t s = rng.below(count + 1);
  const auto byte = [&](std::uint64_t n) { return static_cast<std::uint8_t>(rng.below(n)); };
  std::optional<AppMessage> message;
  switch (rng.below(24)) {
    case 0:
      if (count < 2) return false;
      message = M::RemoveSurface{s};
      break;
    case 1: message = M::RenameSurface{s, "renamed " + std::to_string(++made)}; break;
    case 2: message = M::ToggleSurfaceMute{s}; break;
    case 3: message = M::ToggleSurfaceSolo{s}; break;
    case 4: message = M::ShowAllSurfaces{}; break;
    case 5: message = M::ClearSurfaceTextureSet{s}; break;
    case 6: message = M::ImportSurfaceNormalMap{s, normal_map}; break;
    case 7: message = M::ClearSurfaceNormalMap{s}; break;
    case 8: message = M::SetSurfaceSymmetry{s, byte(4), byte(2)}; break;
    case 9: message = M::SetSurfaceUvSymmetry{s, byte(3), byte(2)}; break;
    case 10: message = M::ClearSymmetryTranslation{s}; break;
    case 11: message = M::CenterSymmetryOrigin{s}; break;
    case 12: message = M::TranslateSymmetryToSelection{s}; break;
    case 13: message = M::ClearSymmetryRotation{s}; break;
    case 14: message = M::SetSymmetryRotation{s, rng.unit() * 360.0f}; break;
    case 15: message = M::TranslateUvSymmetryToSelection{s}; break;
    case 16: message = M::ClearUvSymmetryRotation{s}; break;
    case 17: message = M::ClearUvSymmetryTranslation{s}; break;
    case 18: message = M::SetAllTriangleSelection{s, byte(2)}; break;
    case 19: message = M::InvertTriangleSelection{s}; break;
    case 20: message = M::SetAllTriangleVisibility{s, byte(2)}; break;
    case 21: message = M::InvertTriangleVisibility{s}; break;
    case 22: message = M::HideSelectedTriangles{s}; break;
    default: message = M::SetAllTriangleSelectionOnActiveSurface{byte(2)}; break;
  }
  // The cases either set a message or return early, so there is one to send here.
  return dispatch(std::move(*message), "for surface " + std::to_string(s));
}

// Works like surface_message for the export profile, again with an index one past the end. With an
// empty profile the index is 0 and names no texture.
bool Session::export_message() {
  using M = AppMessage;
  const std::size_t count = m().export_profile.textures.size();
  const std::size_t t = rng.below(count + 1);
  const auto below = [&](std::uint64_t n) { return static_cast<std::uint32_t>(rng.below(n)); };
  std::optional<AppMessage> message;
  switch (rng.below(16)) {
    case 0: message = M::CreateExportTexture{"export " + std::to_string(++made)}; break;
    case 1: message = M::RemoveExportTexture{t}; break;
    case 2: message = M::DuplicateExportTexture{t}; break;
    case 3: message = M::SetExportTextureName{t, "named " + std::to_string(++made)}; break;
    case 4: message = M::SetExportFileFormat{t, static_cast<model::ImageFormat>(below(4))}; break;
    case 5: message = M::SetExportTextureSet{t, below(3)}; break;
    case 6: message = M::SetExportChannelPolicy{t, static_cast<model::ChannelPolicty>(below(3))}; break;
    case 7: message = M::SetExportLayerPolicy{t, static_cast<model::LayerPolicy>(below(2))}; break;
    case 8: message = M::SetExportLayerIndex{t, below(4)}; break;
    case 9: message = M::SetExportResolutionPolicy{t, static_cast<model::ResultionPolicy>(below(3))}; break;
    case 10: message = M::SetExportResolutionOverride{t, below(5000), below(5000)}; break;
    case 11: message = M::SetExportTextureActive{t, below(2) == 1}; break;
    case 12: {
      // An empty source is sent in one draw out of three; otherwise both of its numbers lie
      // between 0 and 3.
      std::optional<model::ExportChannel> source;
      if (below(3) != 0) source = model::ExportChannel{below(4), below(4)};
      message = M::SetExportChannel{t, below(5), source};
      break;
    }
    case 13: message = M::ClearExportProfile{}; break;
    case 14: message = M::GenerateDefaultExportProfile{}; break;
    default: message = M::SetAllExportTexturesActive{below(2) == 1}; break;
  }
  return dispatch(std::move(*message), "for export texture " + std::to_string(t));
}

// Set, layer and domain indices can each be one past the end, alone or together. These values and
// the colour are drawn before the kind of message, so they use up the same draws whichever message
// follows.
bool Session::layer_message() {
  using M = AppMessage;
  auto& sets = m().texture_sets;
  const std::size_t t = rng.below(sets.size() + 1);
  // A set past the end has no layers to count; testing that first avoids reading beyond the list,
  // and the layer index is then 0.
  const std::size_t layers = t < sets.size() ? sets[t].layers.size() : 0;
  const std::size_t l = rng.below(layers + 1);
  const std::size_t d = rng.below(m().domains.domain_count() + 1);
  // Red runs from -0.5 to 1.5, so colours outside the usual range are sent too. The mask value
  // further down does likewise, from -0.25 to 1.25.
  const model::Color colour{rng.unit() * 2 - 0.5f, rng.unit(), rng.unit(), rng.unit()};
  std::optional<AppMessage> message;
  switch (rng.below(16)) {
    case 0: message = M::CreateTextureSet{"created " + std::to_string(++made)}; break;
    case 1:
      if (sets.size() < 2) return false;
      message = M::RemoveTextureSet{t};
      break;
    case 2: message = M::RenameTextureSet{t, "renamed " + std::to_string(++made)}; break;
    case 3: {
      if (sets.empty() || m().surfaces.surfaces.empty()) return false;
      message = M::AssignTextureSetToSurface{rng.below(m().surfaces.surfaces.size()), rng.below(sets.size())};
      break;
    }
    case 4:
      message = M::SetTextureSetReferenceResolution{t, static_cast<std::uint32_t>(rng.below(600)),
                                                    static_cast<std::uint32_t>(rng.below(600))};
      break;
    case 5: message = M::SetTextureSetPadding{t, static_cast<std::uint32_t>(rng.below(32))}; break;
    case 6: message = M::SetLayerDomainStorage{t, l, d, static_cast<DomainStorageKind>(rng.below(4))}; break;
    case 7: message = M::SetLayerDomainConstantColor{t, l, d, colour}; break;
    case 8: message = M::FillLayer{t, l, d, colour}; break;
    case 9: message = M::AddLayerMask{t, l, rng.unit() * 1.5f - 0.25f}; break;
    case 10: message = M::InvertLayerMask{t, l}; break;
    case 11: message = M::ClearLayerMask{t, l}; break;
    case 12: message = M::MergeLayerDown{t, l}; break;
    case 13: message = M::CollapseAllBelow{t, l}; break;
    // The broken image is sent now and then to exercise an import that fails.
    default: message = M::ImportImageToLayer{t, l, d, rng.chance(80) ? image : broken_image}; break;
  }
  return dispatch(std::move(*message),
                  "for set " + std::to_string(t) + " layer " + std::to_string(l) + " domain " + std::to_string(d));
}

bool Session::other_message() {
  using M = AppMessage;
  auto& sets = m().texture_sets;
  const std::size_t t = rng.below(sets.size() + 1);
  const std::size_t l = rng.below((t < sets.size() ? sets[t].layers.size() : 0) + 1);
  const std::size_t d = rng.below(m().domains.domain_count() + 1);
  std::optional<AppMessage> message;
  switch (rng.below(9)) {
    case 0: message = M::ActivateLayer{t, l}; break;
    case 1: message = M::SetLayerVisibility{t, l, rng.chance(50)}; break;
    case 2: message = M::RenameLayer{t, l, "renamed " + std::to_string(++made)}; break;
    case 3: message = M::SetLayerOpacity{t, l, rng.unit()}; break;
    case 4: message = M::SetLayerBlendMode{t, l, static_cast<model::BlendMode>(rng.below(13))}; break;
    case 5: message = M::SetDomainUsage{d, static_cast<model::DomainUsage>(1 + rng.below(5))}; break;
    case 6: message = M::SetDomainStochasticDithering{d, rng.chance(50)}; break;
    case 7: message = M::SelectSurface{rng.below(m().surfaces.surfaces.size() + 1)}; break;
    default: {
      // Large reference resolutions cost a full canvas each; the small ones show the same.
      const auto& active = m().surfaces.active_surface_idx;
      const auto& surfaces = m().surfaces.surfaces;
      // The asset goes to the texture set of the active surface, so both must exist. The tests run
      // in this order because each one relies on those before it.
      if (!active || *active >= surfaces.size() || !surfaces[*active].texture_set_idx) return false;
      const std::size_t target = *surfaces[*active].texture_set_idx;
      // The limit is on the area: 1024 by 256 still passes, being equal to 512 by 512, while 1024
      // by 512 does not.
      if (target < sets.size() && sets[target].reference_resolution[0] * sets[target].reference_resolution[1] > 512 * 512) {
        return false;
      }
      message = M::UseAsset{asset, 6};
      break;
    }
  }
  return dispatch(std::move(*message),
                  "for set " + std::to_string(t) + " layer " + std::to_string(l) + " domain " + std::to_string(d));
}

// Makes one successful edit. Of 22 draws, 4 go to strokes, 3 each to scene edits, editor calls and
// surface messages, 2 each to surface edits and the other three message kinds, and 1 to model
// edits. Attempts that fail still use random numbers and may leave log lines, so a replay has to
// go through them too.
void Session::action(bool small) {
  for (;;) {
    const auto kind = rng.below(22);
    const bool done = kind < 4    ? tool_stroke()
                      : kind < 7  ? scene_action()
                      : kind < 9  ? surface_action()
                      : kind < 10 ? model_action(small)
                      : kind < 13 ? editor_action()
                      : kind < 16 ? surface_message()
                      : kind < 18 ? export_message()
                      : kind < 20 ? layer_message()
                                  : other_message();
    if (done) break;
  }
  auto valid = model::validate_model(m());
  EXPECT_TRUE(valid.ok()) << (valid.ok() ? "" : valid.error().message);
}

// Tries one edit while files cannot be written and returns whether its record was dropped. It does
// not repeat the draw, so false can also mean that the edit made no record. The model must be
// valid either way.
bool Session::attempt_with_writes_failing(bool small) {
  testing::StderrLines err;
  {
    // Writes fail only within this block, so they work again before the captured error lines are
    // counted.
    testing::FileWritesFail failing;
    EXPECT_TRUE(failing.ok());
    log << " (record writes failing)\n";
    const auto kind = rng.below(22);
    (void)(kind < 4    ? tool_stroke()
           : kind < 7  ? scene_action()
           : kind < 9  ? surface_action()
           : kind < 10 ? model_action(small)
           : kind < 13 ? editor_action()
           : kind < 16 ? surface_message()
           : kind < 18 ? export_message()
           : kind < 20 ? layer_message()
                       : other_message());
  }
  std::size_t dropped = 0;
  for (const std::string& line : err.lines()) dropped += line.starts_with("History record not written");
  // One edit makes at most one record, so a second such line means a write was tried twice.
  EXPECT_LE(dropped, 1u);
  auto valid = model::validate_model(m());
  EXPECT_TRUE(valid.ok()) << (valid.ok() ? "" : valid.error().message);
  return dropped == 1;
}

// An empty undo list counts as 0. Callers read this before and after an edit and take a change as
// a new step.
std::uint64_t Session::newest_serial() const {
  return editor.history.undo.empty() ? 0 : editor.history.undo.back()->serial();
}

// Includes the redo list, because undone records still own their folders.
std::set<std::string> Session::listed_ids() const {
  std::set<std::string> ids;
  for (const auto* list : {&editor.history.undo, &editor.history.redo}) {
    for (const auto& r : *list) ids.insert(r->recorder()->id);
  }
  return ids;
}

// Strokes need the frame and services set up by paint_panel; dispatch sends its messages without
// either.
void Session::send(AppMessage message) { apply_editor_action(editor, std::move(message), &frame, services); }

bool Session::dispatch(AppMessage message, const std::string& about) {
  const std::uint64_t before = newest_serial();
  // Logged before the message is moved away, as its index is read here.
  log << "  message " << message.value.index() << " " << about << "\n";
  apply_editor_action(editor, std::move(message), nullptr, {});
  return newest_serial() != before;
}

// ORVEL_UNDO_SEED replays that one seed and takes precedence. Otherwise the seeds run from 1 to
// ORVEL_UNDO_SEEDS, or to 6 by default. Text that is not a number reads as 0, which as a count
// gives no seeds at all.
std::vector<std::uint64_t> seeds() {
  if (const char* one = std::getenv("ORVEL_UNDO_SEED")) return {std::strtoull(one, nullptr, 10)};
  std::uint64_t count = 6;
  if (const char* many = std::getenv("ORVEL_UNDO_SEEDS")) count = std::strtoull(many, nullptr, 10);
  std::vector<std::uint64_t> out;
  for (std::uint64_t s = 1; s <= count; ++s) out.push_back(s);
  return out;
}

// Folders already present belong to earlier tests and must not be held against this one.
void UndoProperty::SetUp() { before_ = record_folders(); }

// A folder made since SetUp must belong to a record in the undo or redo list; any other was left
// behind by a record that is gone.
void UndoProperty::expect_no_stray_folders(const Session& run, std::uint64_t seed) {
  const std::set<std::string> listed = run.listed_ids();
  for (const std::string& name : record_folders()) {
    if (!before_.contains(name) && !listed.contains(name)) {
      ADD_FAILURE() << "seed " << seed << ": record folder " << name << " belongs to no listed record";
    }
  }
}

// Reports the first difference together with the seed to replay and the full list of actions. The
// failure does not end the test, so later checks still run.
void UndoProperty::expect_model(const Session& run, const Model& want, std::uint64_t seed, const std::string& when) {
  const std::string diff = first_difference(run.editor.model, want);
  if (!diff.empty()) {
    ADD_FAILURE() << "seed " << seed << " (replay: ORVEL_UNDO_SEED=" << seed << "), " << when
                  << ": first difference at " << diff << "\nactions:\n"
                  << run.log.str();
  }
}

}  // namespace orvel::undo_property
