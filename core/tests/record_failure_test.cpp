// Every kind of document-changing action when its history entry cannot be written: the change
// is made all the same, no entry is kept, the history before it is forgotten (it could no
// longer be restored exactly), one line goes to standard error and no record folder stays.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/state/app_message.h"
#include "core/state/editor_action.h"
#include "core/state/editor_state.h"
#include "core/state/history_message.h"
#include "document_test_support.h"
#include "editor_test_support.h"
#include "history_test_support.h"
#include "notified_editor.h"
#include "record_bytes_support.h"
#include "record_failure_support.h"

namespace orvel {
namespace {

using M = AppMessage;

std::vector<std::byte> encoded(const model::Model& m) { return testing::record_bytes(m); }

// Names of the entries directly under the history root, for a before and after comparison. The
// root must already exist: the result of `history_root_directory` is dereferenced unchecked, and
// `directory_iterator` throws on a missing path.
std::set<std::string> record_folders() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(*history_root_directory())) names.insert(e.path().filename().string());
  return names;
}

model::MeshSurface one_triangle(std::string name, model::Index texture_set) {
  model::MeshSurface s;
  s.name = std::move(name);
  s.source_mesh.positions = model::SharedArray<model::Vec3f>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  s.source_mesh.indices = model::SharedArray<std::uint32_t>({0, 1, 2});
  s.source_mesh.uvs = model::SharedArray<model::Vec2f>({{0, 0}, {1, 0}, {0, 1}});
  s.source_triangle_states = {{1, 1}};
  s.texture_set_idx = texture_set;
  return s;
}

// Two sets of two 8 x 8 layers, two surfaces (the second muted), the format domains and an export profile.
struct Document : testing::NotifiedEditor {
  // The starting values matter: the actions in the tests must each differ from them, or they would
  // change nothing. The model is filled directly, without messages, so `reset_document_runtime`
  // comes last, once the model is complete.
  Document() {
    testing::add_format_domains(editor.model);
    for (int t = 0; t < 2; ++t) {
      model::TextureSet set;
      set.name = "set " + std::to_string(t);
      // The last argument is `t * 2 + l`, so the four layers get 0, 1, 2 and 3 and no two are
      // built from the same number.
      for (int l = 0; l < 2; ++l) set.layers.push_back(testing::patterned_layer(editor.model, "layer", 8, 8, t * 2 + l));
      set.active_layer_idx = 0;
      set.reference_resolution = {64, 64};
      editor.model.texture_sets.push_back(std::move(set));
    }
    editor.model.surfaces.surfaces = {one_triangle("a", 0), one_triangle("b", 1)};
    // Gives `ShowAllSurfaces` a muted surface to change; with both surfaces visible that action
    // would have nothing to do.
    editor.model.surfaces.surfaces[1].visibility_mute = true;
    editor.model.surfaces.active_surface_idx = 0;
    editor.model.export_profile = testing::populated_model().export_profile;
    reset_document_runtime(editor);
  }
};

TEST(RecordFailures, EveryActionKindChangesWithoutAnEntryAndForgetsTheHistory) {
  const model::Color red{1, 0, 0, 1};
  // Each message must really alter a fresh `Document`. For example, `SelectSurface{1}` works
  // because surface 0 is active, and `AssignTextureSetToSurface{0, 1}` because surface 0 starts on
  // set 0.
  const std::vector<AppMessage> cases = {
      // whole-model entries
      M::CreateTextureSet{"new"},
      M::RemoveTextureSet{1},
      M::AddDomain{std::string("d"), model::DomainUsage::Roughness, model::CanvasFormat::ByteChannel},
      M::RemoveDomain{1},
      M::RenameDomain{1, "renamed"},
      M::SetDomainUsage{1, model::DomainUsage::Roughness},
      M::SetDomainFormat{1, model::CanvasFormat::FloatColor},
      M::RemoveSurface{1},
      // scene entries
      M::RenameTextureSet{0, "renamed"},
      M::AssignTextureSetToSurface{0, 1},
      M::SetTextureSetPadding{0, 9},
      M::SetTextureSetReferenceResolution{0, 100, 100},
      M::SelectSurface{1},
      M::RenameSurface{0, "renamed"},
      M::ToggleSurfaceMute{0},
      M::ShowAllSurfaces{},
      M::ActivateLayer{0, 1},
      M::RenameLayer{0, 0, "renamed"},
      // export profile entries
      M::CreateExportTexture{"new"},
      M::SetExportTextureName{0, "renamed"},
      M::ClearExportProfile{},
      // layer span entries
      M::AddLayer{0, 0},
      M::DeleteLayer{0, 1},
      M::DuplicateLayer{0, 0},
      M::ResizeLayer{0, 0, 4, 4},
      M::FillLayer{0, 0, 1, red},
      M::SetLayerDomainStorage{0, 0, 1, DomainStorageKind::Constant},
      M::AddLayerMask{0, 0, 0.5f},
      M::MergeLayerDown{0, 1},
      // surface entries
      M::SetAllTriangleSelection{0, 0},
  };
  for (const AppMessage& message : cases) {
    SCOPED_TRACE(message.index());
    // A new document for each message, so that no case sees the changes or the emptied history of
    // the one before.
    Document d;
    d.send(M::RenameLayer{1, 1, "recorded"});  // an entry the failure will not let stand
    d.send(M::RenameLayer{1, 1, "recorded again"});
    // Two recorded renames and one undo leave one entry on each side, so the checks below can tell
    // that both undo and redo are emptied.
    ASSERT_EQ(undo_history(d.editor, 1), 1u);
    ASSERT_EQ(d.editor.history.undo.size(), 1u);
    ASSERT_EQ(d.editor.history.redo.size(), 1u);
    // Taken after the undo, so the only difference the later comparison can find is the one the
    // message makes.
    const auto before = encoded(d.editor.model);
    const std::set<std::string> folders = record_folders();

    std::vector<std::string> lines;
    {
      // The pipe is set up before the limit and, as locals die in reverse order, taken down after
      // it. Standard error therefore goes to a pipe, which still accepts writes, for as long as
      // files refuse them.
      testing::StderrLines err;
      testing::FileWritesFail failing;
      ASSERT_TRUE(failing.ok());
      apply_editor_action(d.editor, message, nullptr, {});
      // Must be read inside the block, because the destructor of `err` closes the pipe.
      lines = err.lines();
    }
    EXPECT_NE(encoded(d.editor.model), before) << "the change was not made";
    EXPECT_TRUE(d.editor.history.undo.empty());
    EXPECT_TRUE(d.editor.history.redo.empty());
    std::set<std::string> now = record_folders();
    // Folders that were there before the action are allowed to remain or go; only a name that
    // appeared during it counts as left behind.
    for (const std::string& f : folders) now.erase(f);
    EXPECT_TRUE(now.empty()) << *now.begin();
    // Stops the test on a wrong count, since the next check indexes `lines[0]`.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("History record not written, no undo step for \"")) << lines[0];
  }
}

// An action that finds nothing to change says nothing and keeps the history, failing or not.
TEST(RecordFailures, NothingToChangeKeepsTheHistoryAndSaysNothing) {
  // Each message names an index beyond what `Document` holds, such as texture set 7 of two or
  // layer 9 of two.
  const std::vector<AppMessage> cases = {
      M::RenameTextureSet{7, "x"}, M::RenameDomain{9, "x"},      M::SetExportTextureName{99, "x"},
      M::RenameLayer{0, 9, "x"},   M::DeleteLayer{5, 0},          M::RemoveSurface{9},
  };
  for (const AppMessage& message : cases) {
    SCOPED_TRACE(message.index());
    Document d;
    d.send(M::RenameLayer{1, 1, "recorded"});
    const auto before = encoded(d.editor.model);
    std::vector<std::string> lines;
    {
      testing::StderrLines err;
      testing::FileWritesFail failing;
      apply_editor_action(d.editor, message, nullptr, {});
      lines = err.lines();
    }
    EXPECT_EQ(encoded(d.editor.model), before);
    // The entry from the rename above is still there and no second one has joined it.
    EXPECT_EQ(d.editor.history.undo.size(), 1u);
    EXPECT_TRUE(lines.empty()) << lines.front();
  }
}

}  // namespace
}  // namespace orvel
