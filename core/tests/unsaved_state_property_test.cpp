// The unsaved state over random histories: saves, undo and redo, recorded actions and the
// changes that file no record. ORVEL_UNDO_SEEDS=N runs seeds 1..N instead of the fixed set;
// ORVEL_UNDO_SEED=S replays seed S alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/document_controller.h"
#include "core/state/app_message.h"
#include "core/state/editor_action.h"
#include "core/state/editor_refresh.h"
#include "core/state/editor_state.h"
#include "core/state/history_message.h"
#include "record_bytes_support.h"
#include "undo_property_support.h"

namespace orvel::undo_property {
namespace {

using testing::record_bytes;

constexpr std::string_view kSceneObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n";

// The changes that file no record, each with a probe of its effect: undo and redo of other
// steps must leave every probe true. A probe whose subject is gone (undone or renamed) holds.
struct UnrecordedChanges {
  explicit UnrecordedChanges(Session& session) : run(session) {}

  Session& run;
  PersistentFile scene = PersistentFile::file_system(run.dir.write("scene.obj", kSceneObj));
  std::vector<std::pair<std::string, std::function<bool()>>> probes;

  Model& m() { return run.m(); }
  void send(AppMessage message) { apply_editor_action(run.editor, std::move(message), nullptr, {}); }

  // A later change of the same subject takes the place of the earlier one's probe.
  void probe(std::string name, std::function<bool()> holds) {
    std::erase_if(probes, [&](const auto& p) { return p.first == name; });
    probes.emplace_back(std::move(name), std::move(holds));
  }

  // The one layer named `layer` in the one set named `set`; null when not exactly one.
  const model::CanvasLayer* layer_named(const std::string& set, const std::string& layer) {
    const model::CanvasLayer* found = nullptr;
    int count = 0;
    for (const auto& s : m().texture_sets) {
      if (s.name != set) continue;
      for (const auto& l : s.layers) {
        if (l.name == layer && ++count == 1) found = &l;
      }
    }
    return count == 1 ? found : nullptr;
  }
  const model::TextureSet* set_named(const std::string& set) {
    const model::TextureSet* found = nullptr;
    int count = 0;
    for (const auto& s : m().texture_sets) {
      if (s.name == set && ++count == 1) found = &s;
    }
    return count == 1 ? found : nullptr;
  }

  void change() {
    auto& sets = m().texture_sets;
    switch (run.rng.below(8)) {
      case 0: {
        if (sets.empty()) return change();
        const std::size_t t = run.rng.below(sets.size());
        if (sets[t].layers.empty()) return change();
        const std::size_t l = run.rng.below(sets[t].layers.size());
        const bool locked = !sets[t].layers[l].alpha_lock;
        const std::string set = sets[t].name, layer = sets[t].layers[l].name;
        run.log << "  unrecorded: alpha lock " << locked << " on " << set << "/" << layer << "\n";
        send(AppMessage::SetLayerAlphaLock{t, l, locked});
        probe("alpha lock of " + set + "/" + layer, [this, set, layer, locked] {
          const model::CanvasLayer* found = layer_named(set, layer);
          return !found || found->alpha_lock == locked;
        });
        return;
      }
      case 1: {
        const std::size_t d = run.rng.below(m().domains.domain_count());
        const model::Domain& domain = *m().domains.domain(d);
        const bool enabled = !domain.edit_enabled;
        const std::string name(domain.name.view());
        run.log << "  unrecorded: domain " << d << " editing " << enabled << "\n";
        send(AppMessage::SetDomainEditEnabled{d, enabled});
        probe("editing of domain " + name, [this, d, name, enabled] {
          const model::Domain* now = m().domains.domain(d);
          return !now || now->name.view() != name || now->edit_enabled == enabled;
        });
        return;
      }
      case 2: {
        if (sets.empty()) return change();
        const std::size_t t = run.rng.below(sets.size());
        const auto mode = sets[t].interpolation_mode == model::TextureSetInterpolationMode::Nearest
                              ? model::TextureSetInterpolationMode::Linear
                              : model::TextureSetInterpolationMode::Nearest;
        const std::string set = sets[t].name;
        run.log << "  unrecorded: interpolation of set " << set << "\n";
        send(AppMessage::SetTextureSetInterpolationMode{t, mode});
        probe("interpolation of " + set, [this, set, mode] {
          const model::TextureSet* found = set_named(set);
          return !found || found->interpolation_mode == mode;
        });
        return;
      }
      case 3: {
        run.log << "  unrecorded: import reference\n";
        send(AppMessage::ImportReferenceImage{run.image});
        const std::size_t count = m().references.images.size();
        probe("imported reference", [this, count] { return m().references.images.size() >= count; });
        return;
      }
      case 4: {
        if (m().references.images.empty()) return change();
        run.log << "  unrecorded: toggle reference 0\n";
        send(AppMessage::ToggleReferenceImageVisibility{0});
        return;
      }
      // An import is a step of its own, which undo takes away: the probes no longer hold.
      case 5: {
        run.log << "  import scene\n";
        send(AppMessage::ImportScene{scene});
        probes.clear();
        return;
      }
      case 6: {
        run.log << "  import mesh surface\n";
        send(AppMessage::ImportMeshSurface{scene});
        probes.clear();
        return;
      }
      default: {
        const bool split = m().layout.panels.size() < 2;
        run.log << "  unrecorded: panel split " << split << "\n";
        send(AppMessage::SetPanelSplit{split});
        return;
      }
    }
  }
};

// After every step, "unsaved" is true exactly when the model's encoding differs from the
// bytes last saved, save where undo and redo lead back to a saved state by another road
// (then either answer is sound); and no undo or redo takes away a change no record covers.
TEST_F(UndoProperty, UnsavedStateFollowsTheSavedBytes) {
  for (const std::uint64_t seed : seeds()) {
    Session run(seed + 3000, true);
    run.editor.history = DocumentHistory{};  // the document as opened from its file
    // Short histories trim often; one seed keeps the real limit.
    if (seed % 2 == 0) run.editor.history.max_entries = 6 + seed % 5;
    UnrecordedChanges unrecorded{run};
    const PersistentFile file = PersistentFile::file_system(run.dir.path() / "saved.orv");
    std::vector<std::byte> saved = record_bytes(run.m());
    // The test's own account of undo and redo: the number of steps undone since the state
    // the saved one is, which stays reachable while no new change comes between.
    std::int64_t saved_offset = 0;
    bool saved_reachable = true;
    const int steps = seed % 2 == 0 ? 90 : 140;
    for (int step = 0; step < steps; ++step) {
      const auto roll = run.rng.below(20);
      std::string what;
      if (roll < 4) {
        what = "undo";
        const std::size_t before = run.editor.history.undo.size();
        const auto effects = unrecorded.probes;
        if (undo_history(run.editor, 1) == 1) ++saved_offset;
        if (before == 0) what = "undo (nothing)";
        refresh_editor_state(run.editor);
        for (const auto& [name, holds] : effects) {
          EXPECT_TRUE(holds()) << "seed " << seed << " step " << step << ": undo took away the " << name << "\n"
                               << run.log.str();
        }
      } else if (roll < 6) {
        what = "redo";
        if (redo_history(run.editor, 1) == 1) --saved_offset;
        refresh_editor_state(run.editor);
        for (const auto& [name, holds] : unrecorded.probes) {
          EXPECT_TRUE(holds()) << "seed " << seed << " step " << step << ": redo took away the " << name << "\n"
                               << run.log.str();
        }
      } else if (roll < 8) {
        what = "save";
        run.editor.document_controller->pending_command = DocumentCommand::save(file);
        ASSERT_TRUE(handle_document_command(run.editor).ok());
        ASSERT_TRUE(finish_running_save(run.editor).ok());
        saved = record_bytes(run.m());
        saved_offset = 0;
        saved_reachable = true;
      } else if (roll < 11) {
        what = "unrecorded change";
        unrecorded.change();
        saved_reachable = false;
      } else {
        what = "action";
        unrecorded.probes.clear();  // a later step may change what they look at
        run.action(true);
        // The saved state, when it was undone to, is gone with the redo list; else it is
        // one step further back.
        if (saved_offset > 0) saved_reachable = false;
        --saved_offset;
      }
      run.log << what << "\n";
      const bool differs = record_bytes(run.m()) != saved;
      const bool unsaved = run.editor.history.has_unsaved_changes();
      if (differs || (saved_reachable && saved_offset == 0)) {
        EXPECT_EQ(unsaved, differs) << "seed " << seed << " (replay: ORVEL_UNDO_SEED=" << seed << ") step " << step
                                    << " after " << what << "\n" << run.log.str();
      }
      if (HasFailure()) return;
    }
    expect_no_stray_folders(run, seed);
  }
}

}  // namespace
}  // namespace orvel::undo_property
