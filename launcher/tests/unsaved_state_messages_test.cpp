// The unsaved state against the saved bytes, through the application's own message handler:
// random value messages for the fields the widgets send, editor actions, fills, strokes on a
// surface whose UVs lie tiles away from the unit square, imports, undo
// and redo (now and then of a record that can no longer be read, or while no record can be
// written), walks back to the last save and saves. After every step the document is unsaved
// exactly when its bytes (camera poses left out) differ from those of the last save, and once
// the history is back at the saved state the document is the saved one bit for bit.
// ORVEL_UNDO_SEEDS=N runs seeds 1..N instead of the fixed set; ORVEL_UNDO_SEED=S replays seed S
// alone.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <any>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/document/document_controller.h"
#include "core/document/new_document.h"
#include "core/model/byte_sink.h"
#include "core/model/canvas_storage.h"
#include "core/model/picked_color.h"
#include "core/model/record_writer.h"
#include "core/state/app_message.h"
#include "core/state/editor_refresh.h"
#include "core/state/editor_state.h"
#include "core/state/interaction_modal.h"
#include "core/state/layer_actions.h"
#include "core/state/panel_view_state.h"
#include "core/state/tool/builtin_presets.h"
#include "launcher/document_commands.h"
#include "../../core/tests/held_keys.h"
#include "../../core/tests/panel_stroke_support.h"
#include "../../core/tests/tool_blit_test_support.h"
#include "app_test_support.h"
#include "toolkit/property.h"

namespace orvel {
namespace {

// splitmix64: the same numbers everywhere.
struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }
  bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }
};

std::vector<std::uint64_t> seeds() {
  if (const char* one = std::getenv("ORVEL_UNDO_SEED")) return {std::strtoull(one, nullptr, 10)};
  std::uint64_t n = 6;
  if (const char* many = std::getenv("ORVEL_UNDO_SEEDS")) n = std::strtoull(many, nullptr, 10);
  std::vector<std::uint64_t> out;
  for (std::uint64_t s = 1; s <= n; ++s) out.push_back(s);
  return out;
}

// The document's bytes as a save writes them, with every camera at its default.
std::vector<std::byte> document_bytes(const model::Model& m) {
  model::Model copy = m;
  for (model::Panel& panel : copy.layout.panels) {
    panel.camera_3d = {};
    panel.camera_2d = {};
    panel.camera_reference_board = {};
  }
  model::MemorySink sink;
  EXPECT_TRUE(model::write_record_to(sink, copy).ok());
  return sink.take();
}

// The document's bytes with the values the widgets set outside the history (the layout and the
// paint colours, which no undo takes back) as they were in `at_save`.
std::vector<std::byte> content_bytes(const model::Model& m, const model::Model& at_save) {
  model::Model copy = m;
  copy.layout = at_save.layout;
  copy.domains.mask.paint_color = at_save.domains.mask.paint_color;
  for (std::size_t d = 0; d < copy.domains.custom.size() && d < at_save.domains.custom.size(); ++d) {
    copy.domains.custom[d].paint_color = at_save.domains.custom[d].paint_color;
  }
  return document_bytes(copy);
}

// A small painted document: a colour domain and one texture set of two 32 x 32 canvas layers.
model::Model small_document() {
  model::Model m = model::new_document_model();
  m.domains.custom.push_back(model::new_domain("Color", model::CanvasFormat::ByteColor, model::DomainUsage::Color));
  m.domains.custom.back().edit_enabled = true;
  model::TextureSet set;
  set.name = "Body";
  set.reference_resolution = {32, 32};
  for (const char* name : {"Base", "Top"}) {
    model::CanvasLayer layer;
    layer.name = name;
    layer.resolution = {32, 32};
    layer.visible = true;
    layer.blend_factor = 1.0f;
    sync_layer_storages(layer, m.domains);
    layer.domain_storages[1] = model::DomainStorage::canvas(*model::allocate_canvas(model::CanvasFormat::ByteColor, 32, 32));
    set.layers.push_back(std::move(layer));
  }
  set.active_layer_idx = 0;
  m.texture_sets.push_back(std::move(set));
  // A plane painted through the 3D panel, its UVs whole tiles away from the unit square as
  // tiling UVs are: what a stroke lays there wraps into the layers.
  model::MeshSurface plane = testing::tool_blit_plane();
  std::vector<model::Vec2f> uvs(plane.source_mesh.uvs.span().begin(), plane.source_mesh.uvs.span().end());
  for (model::Vec2f& uv : uvs) uv = {uv[0] + 3.0f, uv[1] - 2.0f};
  plane.source_mesh.uvs = model::SharedArray<model::Vec2f>(uvs);
  plane.texture_set_idx = 0;
  m.surfaces.surfaces.push_back(std::move(plane));
  m.surfaces.active_surface_idx = 0;
  m.layout.panels.push_back(model::new_default_panel());
  m.layout.panels[0].content = model::ViewportSceneContent::Scene3d;
  m.layout.panels[0].camera_3d.camera = testing::tool_blit_plane_camera(1.25f);
  m.layout.panels[0].camera_3d.camera.position = {0.5f, 0.5f, 5.0f};
  return m;
}

constexpr std::int32_t kPanelSide = 32;

template <class T>
T random_value(Rng& rng, const T& current) {
  if constexpr (std::is_same_v<T, bool>) {
    return !current;
  } else if constexpr (std::is_same_v<T, float>) {
    return static_cast<float>(rng.below(8)) / 8.0f;
  } else if constexpr (std::is_same_v<T, model::Color>) {
    return {static_cast<float>(rng.below(4)) / 4.0f, 0.5f, 0.25f, 1.0f};
  } else if constexpr (std::is_same_v<T, model::PickedColor>) {
    return model::build_picked_color_from_rgba({static_cast<float>(rng.below(4)) / 4.0f, 0.5f, 0.0f, 1.0f});
  } else {
    return static_cast<T>(rng.below(model::enum_count<T>()));
  }
}

// While it lives, no file of this process may grow past 16 bytes: every record file fails
// to be written, as on a full disk. Standard output and error go to /dev/null meanwhile, since
// they may be files too.
class RecordWritesFail {
 public:
  RecordWritesFail() {
    std::fflush(stdout);
    std::fflush(stderr);
    const int null = ::open("/dev/null", O_WRONLY);
    for (int fd : {1, 2}) {
      saved_[fd - 1] = ::dup(fd);
      ::dup2(null, fd);
    }
    ::close(null);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_;
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~RecordWritesFail() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, handler_);
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd : {1, 2}) {
      ::dup2(saved_[fd - 1], fd);
      ::close(saved_[fd - 1]);
    }
  }
  RecordWritesFail(const RecordWritesFail&) = delete;
  RecordWritesFail& operator=(const RecordWritesFail&) = delete;

 private:
  rlimit old_{};
  void (*handler_)(int) = SIG_DFL;
  int saved_[2] = {-1, -1};
};

struct Session {
  explicit Session(std::uint64_t seed) : rng{seed} {
    testing::release_all_keys();
    std::ofstream(fx.folder / "triangle.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n";
    EditorState& editor = fx.editor();
    // As the running program: the surfaces' stroke geometry follows every message.
    fx.app->services().frame.update_brush_preview = [](EditorState& e) { refresh_editor_state(e); };
    editor.model = small_document();
    reset_document_runtime(editor);
    refresh_editor_state(editor);
    // The round brush the strokes paint with.
    fx.send(AppMessage(AppMessage::ActivateToolPreset{builtin_brush_presets().front()}));
    save();
  }

  model::Model& m() { return fx.editor().model; }

  bool has_rough() {
    for (const model::Domain& d : m().domains.custom) {
      if (d.name.view() == "Rough") return true;
    }
    return false;
  }

  void save() {
    // A new file each time: Save As over an existing one would ask first.
    const auto file = fx.folder / ("d" + std::to_string(++saves) + ".orv");
    handle_toolkit_message(fx.editor(), ToolkitMessage::SaveDocumentAs{PersistentFile::file_system(file)},
                           fx.app->services().frame);
    fx.finish_save();
    saved = document_bytes(m());
    rough_at_save = has_rough();
    saved_depth = fx.editor().history.undo.size();
    saved_blend.clear();
    for (const model::CanvasLayer& layer : m().texture_sets[0].layers) saved_blend.push_back(layer.blend_mode);
    exact = true;
    log << "save\n";
  }

  // Sends `value` to a tracked value as its widget does; `back` sends the value it had at the
  // last save instead, when it had one.
  template <class T>
  void send_value(const model::TrackedValue<T>& target, const T* saved_value) {
    const T value = saved_value && rng.chance(50) ? *saved_value : random_value(rng, target.value);
    fx.send(PropertyMessage(std::any(value), target.id, property_tag::kChange));
  }

  // A value message for one of the fields the widgets send, picked at random.
  void value_message(const model::Model& at_save) {
    const std::uint64_t pick = rng.below(5);
    if (pick == 0) {
      log << "split ratio\n";
      return send_value(m().layout.split_ratio, &at_save.layout.split_ratio.value);
    }
    if (pick == 1) {
      std::vector<model::Domain*> domains{&m().domains.mask};
      for (model::Domain& d : m().domains.custom) domains.push_back(&d);
      model::Domain& domain = *domains[rng.below(domains.size())];
      const bool primary = rng.chance(50);
      const model::PaintColor colours = *domain.paint_color.borrow();
      const model::TrackedValue<model::PickedColor>& target = primary ? colours.primary : colours.secondary;
      // The same domain at the save, found by name.
      const model::Domain* then = &at_save.domains.mask;
      if (domain.name.view() != then->name.view()) {
        then = nullptr;
        for (const model::Domain& d : at_save.domains.custom) {
          if (d.name.view() == domain.name.view()) then = &d;
        }
      }
      std::optional<model::PaintColor> saved_colours;
      if (then) saved_colours = *then->paint_color.borrow();
      log << "paint colour of " << domain.name.view() << "\n";
      return send_value(target, saved_colours ? &(primary ? saved_colours->primary : saved_colours->secondary).value
                                              : nullptr);
    }
    const std::size_t p = rng.below(m().layout.panels.size());
    const model::Panel* saved_panel = p < at_save.layout.panels.size() ? &at_save.layout.panels[p] : nullptr;
    auto field_of = [&](auto record_of) {
      using Record = std::remove_cvref_t<decltype(record_of(m().layout.panels[p]))>;
      const std::size_t n = std::tuple_size_v<decltype(Record::fields())>;
      const std::size_t k = rng.below(n);
      std::size_t i = 0;
      std::apply(
          [&](const auto&... field) {
            (
                [&] {
                  if (i++ != k) return;
                  log << "panel " << p << " " << field.name << "\n";
                  send_value(field.of(record_of(m().layout.panels[p])),
                             saved_panel ? &field.of(record_of(*saved_panel)).value : nullptr);
                }(),
                ...);
          },
          Record::fields());
    };
    if (pick == 2) field_of([](auto& panel) -> auto& { return panel.settings_3d; });
    if (pick == 3) field_of([](auto& panel) -> auto& { return panel.settings_2d; });
    if (pick == 4) field_of([](auto& panel) -> auto& { return panel.settings_reference_board; });
  }

  // Most actions change the document; some ask for what it already holds, as a click on the
  // active layer does, and must leave a saved document saved.
  void editor_action() {
    if (rng.chance(10)) {
      // The change stands without a record: no undo takes it back.
      RecordWritesFail full_disk;
      log << "(writes fail) ";
      exact = false;
      return recorded_action();
    }
    recorded_action();
  }

  void recorded_action() {
    using A = AppMessage;
    const model::TextureSet& set = m().texture_sets[0];
    const std::size_t layer = rng.below(2);
    switch (rng.below(8)) {
      case 5:
      case 6:
        return stroke();
      case 7:
        return unchanging_action(layer);
      case 0:
        log << "fill\n";
        ++fills;
        return fx.send(A(A::FillLayer{0, layer, 1, {static_cast<float>(fills % 200) / 200.0f, 0, 0, 1}}));
      case 1:
        // Never a name the set had: new steps that come back to the saved value are not
        // known as the saved state (content versions follow the history, not the values).
        log << "rename set\n";
        return fx.send(A(A::RenameTextureSet{0, "Set " + std::to_string(++renames)}));
      case 2: {
        log << "blend mode\n";
        const auto mode =
            static_cast<model::BlendMode>((static_cast<std::size_t>(set.layers[layer].blend_mode) + 1) % 3);
        if (layer < saved_blend.size() && mode == saved_blend[layer]) exact = false;
        return fx.send(A(A::SetLayerBlendMode{0, layer, mode}));
      }
      case 3:
        log << "import\n";
        return fx.send(A(A::ImportMeshSurface{PersistentFile::file_system(fx.folder / "triangle.obj")}));
      default:
        // Adding it again where the save had it comes back to the saved value by a new step.
        if (rough_at_save && !has_rough()) exact = false;
        log << "add domain\n";
        return fx.send(A(A::AddDomain{"Rough", model::DomainUsage::Roughness, model::CanvasFormat::ByteChannel}));
    }
  }

  // An action that sets what the document already holds.
  void unchanging_action(std::size_t layer) {
    using A = AppMessage;
    const model::TextureSet& set = m().texture_sets[0];
    const model::CanvasLayer& l = set.layers[layer];
    switch (rng.below(5)) {
      case 0:
        log << "activate the active layer\n";
        return fx.send(A(A::ActivateLayer{0, set.active_layer_idx.value_or(0)}));
      case 1:
        log << "visibility as it is\n";
        return fx.send(A(A::SetLayerVisibility{0, layer, l.visible}));
      case 2:
        log << "opacity as it is\n";
        return fx.send(A(A::SetLayerOpacity{0, layer, l.blend_factor}));
      case 3:
        log << "blend mode as it is\n";
        return fx.send(A(A::SetLayerBlendMode{0, layer, l.blend_mode}));
      default:
        log << "the set's own name\n";
        return fx.send(A(A::RenameTextureSet{0, set.name}));
    }
  }

  // A stroke of the active tool through the panel, over the active surface as the frame's tool
  // blit sees it (built on the CPU here), from press to release.
  void stroke() {
    EditorState& editor = fx.editor();
    const model::Panel& panel = m().layout.panels.at(0);
    editor.panel_view_states.resize(m().layout.panels.size());
    PanelViewState& view = editor.panel_view_states[0];
    view.resize(kPanelSide << 8, kPanelSide << 8, 1.0f);
    view.blit_camera = panel_blit_camera(panel);
    view.tool_blit_targets = testing::active_surface_blit_views(m(), view.blit_camera, kPanelSide);
    // The stroke starts and ends over the surface, as a user's does.
    const std::vector<std::uint32_t> covered = testing::covered_pixels(view.tool_blit_targets);
    auto point = [&] {
      const std::uint32_t at = covered.empty() ? static_cast<std::uint32_t>(rng.below(kPanelSide * kPanelSide))
                                               : covered[rng.below(covered.size())];
      return model::Vec2f{static_cast<float>(at % kPanelSide) + 0.5f, static_cast<float>(at / kPanelSide) + 0.5f};
    };
    const model::Vec2f from = point(), to = point();
    log << "stroke from " << from[0] << "," << from[1] << " to " << to[0] << "," << to[1] << " over "
        << covered.size() << " covered pixels\n";
    const std::vector<std::byte> before = document_bytes(m());
    const std::uint64_t newest = newest_serial();
    for (const ToolSample& sample : testing::stroke_samples(from, to)) {
      fx.send(AppMessage(AppMessage::ToolInput{sample, 0}));
    }
    EXPECT_FALSE(editor.modal->busy()) << "a released stroke holds the interaction";
    ++strokes;
    const bool painted = document_bytes(m()) != before, filed = newest_serial() != newest;
    log << "  " << (painted ? "painted" : "painted nothing") << (filed ? ", filed a step\n" : "\n");
    // Paint over texels that already hold it: a step, and the same bytes (content versions
    // follow the history, not the texels).
    if (filed && !painted) exact = false;
    strokes_painted += painted;
    strokes_filed += filed;
  }

  std::uint64_t newest_serial() {
    const auto& undo = fx.editor().history.undo;
    return undo.empty() ? 0 : undo.back()->serial();
  }

  void undo_or_redo() {
    const bool undo = rng.chance(60);
    auto& list = undo ? fx.editor().history.undo : fx.editor().history.redo;
    if (!list.empty() && rng.chance(15)) {
      // The record is gone from the disk: the step cannot be restored.
      remove_recorder_directory(list.back()->recorder()->id);
      exact = false;
      log << "(record lost) ";
    }
    const std::uint64_t count = 1 + rng.below(2);
    log << (undo ? "undo " : "redo ") << count << "\n";
    const HistoryMessage message(undo ? HistoryMessage::Undo : HistoryMessage::Redo, count);
    if (rng.chance(10)) {
      // The way back cannot be written: the step is not taken, or cannot be taken back.
      RecordWritesFail full_disk;
      log << "  (writes fail)\n";
      exact = false;
      return fx.send(message);
    }
    fx.send(message);
  }

  // Undo or redo, one step at a time, towards the step the last save was taken at. Walking
  // past it would cross steps that cannot be taken back, and never return to the saved state.
  void back_to_save() {
    log << "back to the save\n";
    DocumentHistory& history = fx.editor().history;
    for (;;) {
      const std::size_t depth = history.undo.size();
      if (!history.has_unsaved_changes()) break;
      if (depth > saved_depth) {
        fx.send(HistoryMessage(HistoryMessage::Undo, 1));
      } else if (depth < saved_depth && !history.redo.empty()) {
        fx.send(HistoryMessage(HistoryMessage::Redo, 1));
      } else {
        break;
      }
      if (history.undo.size() == depth) break;  // a step that could not be taken
    }
  }

  testing::AppFixture fx;
  Rng rng;
  std::vector<std::byte> saved;
  int saves = 0;
  int fills = 0;
  int renames = 0;
  std::vector<model::BlendMode> saved_blend;
  bool rough_at_save = false;
  int strokes = 0;
  int strokes_painted = 0;  // the layers' bytes changed
  int strokes_filed = 0;    // and an undo step came with it
  std::size_t saved_depth = 0;
  // Since the last save nothing has left the document in a state no record describes: the
  // answer must then be exact both ways.
  bool exact = true;
  std::ostringstream log;
};

TEST(UnsavedStateThroughMessages, UnsavedIsExactlyBytesThatDifferFromTheLastSave) {
  int strokes = 0, painted = 0, filed = 0;
  for (const std::uint64_t seed : seeds()) {
    Session run(seed);
    model::Model at_save = run.m();
    for (int step = 0; step < 60; ++step) {
      const std::uint64_t roll = run.rng.below(10);
      if (roll < 4) {
        run.value_message(at_save);
      } else if (roll < 7) {
        run.editor_action();
      } else if (roll < 8) {
        run.undo_or_redo();
      } else if (roll < 9) {
        run.back_to_save();
      } else {
        run.save();
        at_save = run.m();
      }
      const bool differs = document_bytes(run.m()) != run.saved;
      EditorState& editor = run.fx.editor();
      const bool unsaved = has_unsaved_changes(*editor.document_controller, editor.model, editor.history);
      if (differs) {
        EXPECT_TRUE(unsaved) << "seed " << seed << " step " << step << "\n" << run.log.str();
      } else if (run.exact) {
        EXPECT_FALSE(unsaved) << "seed " << seed << " step " << step << "\n" << run.log.str();
      }
      if (!editor.history.has_unsaved_changes()) {
        EXPECT_TRUE(content_bytes(run.m(), at_save) == run.saved)
            << "back at the saved state but not at its bytes: seed " << seed << " step " << step << "\n"
            << run.log.str();
      }
      if (::testing::Test::HasFailure()) return;
    }
    strokes += run.strokes;
    painted += run.strokes_painted;
    filed += run.strokes_filed;
  }
  // The strokes must keep reaching the layers: most change texels and file an undo step (some
  // run while no record can be written, or paint over paint of their colour).
  std::fprintf(stderr, "strokes %d, painted %d, filed %d\n", strokes, painted, filed);
  EXPECT_GT(strokes, 0);
  EXPECT_GE(2 * painted, strokes);
  EXPECT_GE(2 * filed, strokes);
}

// An undo or redo that cannot put its record back (the record is gone, or the way back could
// not be written first) leaves the document where it was: saved or not as its bytes say.
TEST(UnsavedStateThroughMessages, AStepThatCannotBePutBackLeavesTheDocumentWhereItWas) {
  auto fill = [](Session& run, float red) {
    run.fx.send(AppMessage(AppMessage::FillLayer{0, 0, 1, {red, 0, 0, 1}}));
  };
  auto unsaved = [](Session& run) {
    EditorState& editor = run.fx.editor();
    return has_unsaved_changes(*editor.document_controller, editor.model, editor.history);
  };
  {
    SCOPED_TRACE("the record of the undone step is lost");
    Session run(1);
    fill(run, 0.25f);
    run.save();
    fill(run, 0.5f);
    const std::vector<std::byte> filled = document_bytes(run.m());
    remove_recorder_directory(run.fx.editor().history.undo.back()->recorder()->id);
    run.fx.send(HistoryMessage(HistoryMessage::Undo, 1));
    ASSERT_EQ(document_bytes(run.m()), filled);
    EXPECT_TRUE(unsaved(run));
  }
  {
    SCOPED_TRACE("the undo cannot write the way back, so it changes nothing");
    Session run(1);
    fill(run, 0.25f);
    fill(run, 0.5f);
    run.save();
    {
      RecordWritesFail full_disk;
      run.fx.send(HistoryMessage(HistoryMessage::Undo, 1));
    }
    ASSERT_EQ(document_bytes(run.m()), run.saved);
    EXPECT_FALSE(unsaved(run));
    run.fx.send(HistoryMessage(HistoryMessage::Redo, 1));
    ASSERT_EQ(document_bytes(run.m()), run.saved);
    EXPECT_FALSE(unsaved(run));
  }
}

}  // namespace
}  // namespace orvel
