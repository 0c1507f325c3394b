#include "launcher/document_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "application/translation.h"
#include "core/document/document_controller.h"
#include "core/document/document_load.h"
#include "core/document/document_save.h"
#include "core/document/new_document.h"
#include "core/state/editor_state.h"
#include "core/state/history_message.h"
#include "core/state/interaction_modal.h"
#include "core/model/picked_color.h"
#include "launcher/demo_document.h"
#include "scene-ir/ir_scene.h"
#include "toolkit/property.h"
#include "ui/document_question_dialogs.h"
#include "app_test_support.h"

namespace orvel {
namespace {

using testing::AppFixture;
using Tag = DocumentCommandTag;
using T = ToolkitMessage;

constexpr const char* kTagNames[] = {"None",   "Save", "Open",           "Load",            "Create",
                                     "Quit",   "Changes?", "Unsaved?", "Conflict", "OpenFailed"};

// "Save(b)>Quit": the tag, its file's name and what follows, down the chain.
std::string describe(const DocumentCommand& command) {
  std::string text = kTagNames[static_cast<int>(command.tag())];
  if (command.file()) text += "(" + command.file()->path().filename().string() + ")";
  if (command.tag() == Tag::Create && !command.prepared_model()) text += "(no model)";
  if (const DocumentCommand* next = command.follow_up()) text += ">" + describe(*next);
  return text;
}

// A value of a panel setting's type that differs from `current`.
template <class T>
T other_setting(const T& current) {
  if constexpr (std::is_same_v<T, bool>) {
    return !current;
  } else if constexpr (std::is_same_v<T, float>) {
    return current + 0.25f;
  } else if constexpr (std::is_same_v<T, model::Color>) {
    return {0.1f, 0.2f, 0.3f, 0.4f};
  } else {
    return static_cast<T>((static_cast<std::size_t>(current) + 1) % model::enum_count<T>());
  }
}

struct TableFixture : AppFixture {
  std::filesystem::path current = folder / "cur.orv";
  std::filesystem::path taken = folder / "taken.orv";

  TableFixture() { std::ofstream(taken) << "occupied"; }

  PersistentFile file(const char* name) const { return PersistentFile::file_system(folder / name); }

  DocumentCommand pending_of(Tag tag) const {
    switch (tag) {
      case Tag::None:
        return {};
      case Tag::Save:
        return DocumentCommand::save(file("s.orv"));
      case Tag::Open:
        return DocumentCommand::open(file("o.orv"));
      case Tag::Load:
        return DocumentCommand::load(file("l.orv"));
      case Tag::Create:
        return DocumentCommand::create(std::make_shared<model::Model>());
      case Tag::Quit:
        return DocumentCommand::quit();
      case Tag::UnsavedChanges:
        return DocumentCommand::unsaved_changes(DocumentCommand::quit());
      case Tag::UnsavedDocument:
        return DocumentCommand::unsaved_document(DocumentCommand::open(file("o.orv")));
      case Tag::FileNameConflict:
        return DocumentCommand::file_name_conflict(file("g.orv"),
                                                   DocumentCommand::save(file("g.orv"), DocumentCommand::quit()));
      case Tag::OpenFailed:
        return DocumentCommand::open_failed(file("bad.orv"));
    }
    return {};
  }

  ToolkitMessage message_of(std::size_t kind, const char* target) const {
    const PersistentFile f = file(target);
    switch (kind) {
      case 0:
        return T::OpenDocument{f};
      case 1:
        return T::NewDocument{};
      case 2:
        return T::SaveDocument{};
      case 3:
        return T::SaveDocumentVersion{};
      case 4:
        return T::SaveDocumentAs{f};
      case 5:
        return T::ConfirmSave{};
      case 6:
        return T::ConfirmSaveAs{f};
      case 7:
        return T::ConfirmProceed{};
      case 8:
        return T::ConfirmCancel{};
      default:
        return T::QuitRequested{};
    }
  }
};

// A document whose saves stop on the worker until the gate lets them go.
struct GatedSaveFixture : TableFixture {
  testing::SaveWorkerGate gate;

  GatedSaveFixture() { editor().document_controller->save_worker_started = gate.hook(); }
  void save_to(const std::filesystem::path& path) {
    editor().document_controller->current_file = CurrentDocumentFile{PersistentFile::file_system(path), {}};
  }
};

// Every (pending, message, file, undo) combination against the transition table; the
// commands are not run. Combinations not listed leave nothing pending.
TEST(DocumentCommands, TransitionTable) {
  using Key = std::tuple<Tag, std::size_t, bool, bool>;  // pending, kind, has file, has undo
  const bool any[] = {false, true};
  std::map<Key, std::string> expected;
  for (bool u : any) {
    for (bool f : any) {
      const std::string ask = f ? "Changes?>" : "Unsaved?>";
      expected[{Tag::None, 0, f, u}] = u ? ask + "Open(new.orv)" : "Open(new.orv)";
      expected[{Tag::None, 1, f, u}] = u ? ask + "Create" : "Create";
      expected[{Tag::None, 9, f, u}] = u ? ask + "Quit" : "Quit";
      expected[{Tag::None, 2, f, u}] = f ? "Save(cur.orv)>None" : "None";
      expected[{Tag::None, 3, f, u}] = f ? "Save(cur_001.orv)>None" : "None";
      expected[{Tag::None, 4, f, u}] = "Save(new.orv)>None";
      expected[{Tag::UnsavedChanges, 5, f, u}] = f ? "Save(cur.orv)>Quit" : "None";
      expected[{Tag::UnsavedChanges, 7, f, u}] = "Quit";
      expected[{Tag::UnsavedDocument, 6, f, u}] = f ? "None" : "Save(new.orv)>Open(o.orv)";
      expected[{Tag::UnsavedDocument, 7, f, u}] = "Open(o.orv)";
      expected[{Tag::FileNameConflict, 7, f, u}] = "Save(g.orv)>Quit";
      expected[{Tag::FileNameConflict, 6, f, u}] = f ? "None" : "Save(new.orv)>Quit";
      // A second quit request keeps the open question.
      expected[{Tag::UnsavedChanges, 9, f, u}] = "Kept";
      expected[{Tag::UnsavedDocument, 9, f, u}] = "Kept";
      expected[{Tag::FileNameConflict, 9, f, u}] = "Kept";
    }
  }

  TableFixture fx;
  EditorState& editor = fx.editor();
  for (int p = 0; p <= 9; ++p) {
    for (std::size_t kind = 0; kind <= 9; ++kind) {
      for (bool f : any) {
        for (bool u : any) {
          const Tag tag = static_cast<Tag>(p);
          editor.document_controller->pending_command = fx.pending_of(tag);
          editor.document_controller->current_file.reset();
          if (f) editor.document_controller->current_file = CurrentDocumentFile{PersistentFile::file_system(fx.current), {}};
          editor.history = DocumentHistory{};
          if (u) editor.history.push(testing::fake_record("step"));

          const auto next = next_document_command(editor, fx.message_of(kind, "new.orv"));
          const auto found = expected.find({tag, kind, f, u});
          EXPECT_EQ(next ? describe(*next) : "Kept", found == expected.end() ? "None" : found->second)
              << "pending " << kTagNames[p] << ", kind " << kind << ", file " << f << ", undo " << u;
        }
      }
    }
  }
}

TEST(DocumentCommands, SavingOverAnExistingFileAsksFirst) {
  TableFixture fx;
  EditorState& editor = fx.editor();
  auto next = next_document_command(editor, fx.message_of(4, "taken.orv"));
  EXPECT_EQ(describe(*next), "Conflict(taken.orv)>Save(taken.orv)>None");

  // Answering the unsaved-document question with an existing name asks again.
  editor.document_controller->pending_command = fx.pending_of(Tag::UnsavedDocument);
  next = next_document_command(editor, fx.message_of(6, "taken.orv"));
  EXPECT_EQ(describe(*next), "Conflict(taken.orv)>Save(taken.orv)>Open(o.orv)");

  // So does a new name that is taken too, keeping what follows the save.
  editor.document_controller->pending_command = fx.pending_of(Tag::FileNameConflict);
  next = next_document_command(editor, fx.message_of(6, "taken.orv"));
  EXPECT_EQ(describe(*next), "Conflict(taken.orv)>Save(taken.orv)>Quit");

  // A file outside the file system counts as existing.
  editor.document_controller->pending_command = {};
  next = next_document_command(editor, T::SaveDocumentAs{PersistentFile::embedded("demo.orv")});
  EXPECT_EQ(describe(*next), "Conflict(demo.orv)>Save(demo.orv)>None");
}

TEST(DocumentCommands, SceneFilesRaiseTheOpenMeshNoticeEvenDuringAnInteraction) {
  for (const bool busy : {false, true}) {
    TableFixture fx;
    EditorState& editor = fx.editor();
    editor.document_controller->pending_command = fx.pending_of(Tag::UnsavedChanges);
    if (busy) editor.modal->state = InteractionModal::kAtPointer;

    handle_toolkit_message(editor, T::OpenDocument{fx.file("scene.FBX")}, fx.app->services().frame);

    EXPECT_EQ(describe(editor.document_controller->pending_command), "Changes?>Quit");
    EXPECT_TRUE(fx.calls->empty());  // nothing ran, nothing refreshed
    const auto entries = fx.center->snapshot();
    ASSERT_EQ(entries.size(), 1u);
    const Notification& notice = entries[0].notification;
    EXPECT_EQ(notice.message, "To open this file, create a new Orvel document first, then import scene geometry.");
    EXPECT_EQ(notice.detail, "Incompatible Orvel Document");
    ASSERT_EQ(notice.actions.size(), 1u);
    EXPECT_EQ(notice.actions[0].label, "Create New Document");
    ASSERT_EQ(notice.actions[0].output.messages.size(), 1u);
    const auto* sent = message_as<ToolkitMessage>(*notice.actions[0].output.messages[0]);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->kind(), 1u);
  }
}

TEST(DocumentCommands, DuringAnInteractionNothingChangesOrRuns) {
  TableFixture fx;
  EditorState& editor = fx.editor();
  editor.modal->state = InteractionModal::kCentered;
  handle_toolkit_message(editor, T::NewDocument{}, fx.app->services().frame);
  EXPECT_EQ(describe(editor.document_controller->pending_command), "None");
  EXPECT_TRUE(fx.calls->empty());
}

TEST(DocumentCommands, EveryMessageRunsTheControllerAndRefreshes) {
  TableFixture fx;
  EditorState& editor = fx.editor();
  const model::Model before = editor.model;

  // Nothing pending and nothing to do: only the refresh.
  handle_toolkit_message(editor, T::ConfirmSave{}, fx.app->services().frame);
  EXPECT_EQ(*fx.calls, (std::vector<std::string>{"brush", "reset"}));

  // A new document without undo steps is made at once.
  editor.model.layout.panels.clear();
  handle_toolkit_message(editor, T::NewDocument{}, fx.app->services().frame);
  EXPECT_EQ(describe(editor.document_controller->pending_command), "None");
  EXPECT_EQ(editor.model.layout.panels.size(), 1u);
  EXPECT_EQ(fx.count("reset"), 2);

  // Quit with unsaved changes in a saved document: asks, then saves and quits.
  editor.document_controller->current_file = CurrentDocumentFile{PersistentFile::file_system(fx.current), {}};
  editor.history.push(testing::fake_record("step"));
  handle_toolkit_message(editor, T::QuitRequested{}, fx.app->services().frame);
  EXPECT_EQ(describe(editor.document_controller->pending_command), "Changes?>Quit");
  EXPECT_FALSE(fx.app->should_quit());
  handle_toolkit_message(editor, T::ConfirmSave{}, fx.app->services().frame);
  fx.finish_save();
  EXPECT_TRUE(std::filesystem::exists(fx.current));
  EXPECT_EQ(describe(editor.document_controller->pending_command), "Quit");
  EXPECT_TRUE(fx.app->should_quit());
  EXPECT_EQ(fx.count("reset"), 5);  // the save's pick-up on a later frame refreshes too
}

TEST(DocumentCommands, OnlyStepsSinceTheLastSaveAskBeforeQuitting) {
  TableFixture fx;
  EditorState& editor = fx.editor();
  editor.document_controller->current_file = CurrentDocumentFile{PersistentFile::file_system(fx.current), {}};
  editor.history.push(testing::fake_record("step"));
  editor.history.mark_saved();
  handle_toolkit_message(editor, T::QuitRequested{}, fx.app->services().frame);
  EXPECT_EQ(describe(editor.document_controller->pending_command), "Quit");

  editor.document_controller->pending_command = DocumentCommand{};
  undo_history(editor, 1);  // undone after the save
  handle_toolkit_message(editor, T::QuitRequested{}, fx.app->services().frame);
  EXPECT_EQ(describe(editor.document_controller->pending_command), "Changes?>Quit");

  // Redone, the document is its file again.
  editor.document_controller->pending_command = DocumentCommand{};
  redo_history(editor, 1);
  handle_toolkit_message(editor, T::QuitRequested{}, fx.app->services().frame);
  EXPECT_EQ(describe(editor.document_controller->pending_command), "Quit");
}

// Every document value the widgets send (the split, each panel setting, each domain's two
// paint colours) makes a saved document ask before quitting, and sending the saved value back
// makes it its file again. Moving a camera is not work and asks nothing.
TEST(DocumentCommands, AValueChangedAfterSavingAsksBeforeQuittingUntilItIsTakenBack) {
  TableFixture fx;
  EditorState& editor = fx.editor();
  model::Model& m = editor.model;
  m.domains.custom.push_back(model::new_domain("Color", model::CanvasFormat::ByteColor, model::DomainUsage::Color));
  handle_toolkit_message(editor, T::SaveDocumentAs{PersistentFile::file_system(fx.current)}, fx.app->services().frame);
  fx.finish_save();
  ASSERT_FALSE(has_unsaved_changes(*editor.document_controller, m, editor.history));

  auto quit_asks = [&] {
    editor.document_controller->pending_command = DocumentCommand{};
    handle_toolkit_message(editor, T::QuitRequested{}, fx.app->services().frame);
    const bool asked = describe(editor.document_controller->pending_command) == "Changes?>Quit";
    editor.document_controller->pending_command = DocumentCommand{};
    return asked;
  };
  // Sends a changed value to the tracked value `field()` names, then its saved value again.
  auto change_and_take_back = [&](const std::string& name, auto field, const auto& changed) {
    const auto saved = field().value;
    const UniqueId id = field().id;
    fx.send(PropertyMessage(std::any(changed), id, property_tag::kChange));
    ASSERT_EQ(field().value, changed) << name;
    EXPECT_TRUE(quit_asks()) << name;
    fx.send(PropertyMessage(std::any(saved), id, property_tag::kCommit));
    EXPECT_FALSE(quit_asks()) << name;
  };

  change_and_take_back("split ratio", [&]() -> auto& { return m.layout.split_ratio; }, 0.75f);
  auto each_panel_setting = [&](auto record_of) {
    using Record = std::remove_reference_t<decltype(record_of(m.layout.panels[0]))>;
    std::apply(
        [&](const auto&... field) {
          (change_and_take_back(std::string(field.name), [&]() -> auto& { return field.of(record_of(m.layout.panels[0])); },
                                other_setting(field.of(record_of(m.layout.panels[0])).value)),
           ...);
        },
        Record::fields());
  };
  each_panel_setting([](model::Panel& p) -> model::Scene3dPanelSettings& { return p.settings_3d; });
  each_panel_setting([](model::Panel& p) -> model::Scene2dPanelSettings& { return p.settings_2d; });
  each_panel_setting([](model::Panel& p) -> model::ReferenceBoardPanelSettings& { return p.settings_reference_board; });

  const model::PickedColor red = model::build_picked_color_from_rgba({1, 0, 0, 1});
  for (model::Domain* domain : {&m.domains.custom[0], &m.domains.mask}) {
    auto colour = [domain](bool primary) { return primary ? domain->paint_color.borrow()->primary : domain->paint_color.borrow()->secondary; };
    for (bool primary : {true, false}) {
      const model::TrackedValue<model::PickedColor> saved = colour(primary);
      fx.send(PropertyMessage(std::any(red), saved.id, property_tag::kChange));
      ASSERT_EQ(colour(primary).value, red);
      EXPECT_TRUE(quit_asks()) << domain->name.view() << primary;
      fx.send(PropertyMessage(std::any(saved.value), saved.id));
      EXPECT_FALSE(quit_asks()) << domain->name.view() << primary;
    }
  }

  m.layout.panels[0].camera_3d.origin = {3, 4, 5};
  m.layout.panels[0].camera_2d.camera.size = 4.0f;
  m.layout.panels[0].camera_reference_board.camera.position = {1, 2};
  EXPECT_FALSE(quit_asks());
}

// The saved state trimmed off the history is no longer the current one: 101 steps after a
// save, all 100 kept steps undone, the first step is still applied and quitting asks.
TEST(DocumentCommands, QuitAfterTrimmingAndUndoingAllKeptStepsAsks) {
  TableFixture fx;
  EditorState& editor = fx.editor();
  handle_toolkit_message(editor, T::SaveDocumentAs{PersistentFile::file_system(fx.current)}, fx.app->services().frame);
  fx.finish_save();
  ASSERT_TRUE(std::filesystem::exists(fx.current));
  ASSERT_FALSE(editor.history.has_unsaved_changes());
  for (int i = 0; i <= 100; ++i) fx.send(AppMessage(AppMessage::CreateTextureSet{"set " + std::to_string(i)}));
  ASSERT_EQ(editor.model.texture_sets.size(), 101u);
  ASSERT_EQ(editor.history.undo.size(), 100u);
  fx.send(HistoryMessage(HistoryMessage::Undo, 100));
  ASSERT_EQ(editor.model.texture_sets.size(), 1u);  // the first step stays applied

  handle_toolkit_message(editor, T::QuitRequested{}, fx.app->services().frame);
  EXPECT_EQ(describe(editor.document_controller->pending_command), "Changes?>Quit");
  // Asking again while the question is open keeps it.
  handle_toolkit_message(editor, T::QuitRequested{}, fx.app->services().frame);
  EXPECT_EQ(describe(editor.document_controller->pending_command), "Changes?>Quit");
  EXPECT_FALSE(fx.app->should_quit());
  handle_toolkit_message(editor, T::ConfirmProceed{}, fx.app->services().frame);
  EXPECT_TRUE(fx.app->should_quit());
}

// Save As of a name without the extension beside the file with it: the question is about
// the file that will be written, asked once, and the document then belongs to that file.
TEST(DocumentCommands, SaveAsWithoutTheExtensionAsksAboutTheFileWritten) {
  TableFixture fx;
  EditorState& editor = fx.editor();
  const std::filesystem::path scene = fx.folder / "scene.orv";
  std::ofstream(scene) << "the first file";
  const T save_as = T::SaveDocumentAs{PersistentFile::file_system(fx.folder / "scene")};

  handle_toolkit_message(editor, save_as, fx.app->services().frame);
  EXPECT_EQ(describe(editor.document_controller->pending_command), "Conflict(scene.orv)>Save(scene.orv)>None");
  handle_toolkit_message(editor, T::ConfirmCancel{}, fx.app->services().frame);
  EXPECT_EQ(describe(editor.document_controller->pending_command), "None");
  std::ifstream kept(scene);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the first file");
  EXPECT_FALSE(std::filesystem::exists(fx.folder / "scene"));

  handle_toolkit_message(editor, save_as, fx.app->services().frame);
  handle_toolkit_message(editor, T::ConfirmProceed{}, fx.app->services().frame);
  fx.finish_save();
  EXPECT_EQ(describe(editor.document_controller->pending_command), "None");
  EXPECT_GT(std::filesystem::file_size(scene), std::string("the first file").size());
  EXPECT_FALSE(std::filesystem::exists(fx.folder / "scene"));
  ASSERT_TRUE(editor.document_controller->current_file.has_value());
  EXPECT_EQ(editor.document_controller->current_file->file.file_name(), "scene.orv");

  // The unsaved-document question's Save As is held to the same name.
  editor.document_controller->current_file.reset();
  editor.document_controller->pending_command = fx.pending_of(Tag::UnsavedDocument);
  handle_toolkit_message(editor, T::ConfirmSaveAs{PersistentFile::file_system(fx.folder / "scene")},
                         fx.app->services().frame);
  EXPECT_EQ(describe(editor.document_controller->pending_command), "Conflict(scene.orv)>Save(scene.orv)>Open(o.orv)");
}

// A save that fails (here its folder was deleted) keeps its lines on standard error, is shown
// in the window with its reason, and the quit it was to be followed by does not happen.
TEST(DocumentCommands, AFailedSaveIsShownAndTheQuitWaits) {
  TableFixture fx;
  EditorState& editor = fx.editor();
  const std::filesystem::path gone = fx.folder / "gone";
  std::filesystem::create_directories(gone);
  editor.document_controller->current_file = CurrentDocumentFile{PersistentFile::file_system(gone / "work.orv"), {}};
  fx.send(AppMessage(AppMessage::CreateTextureSet{"set"}));
  std::filesystem::remove_all(gone);

  handle_toolkit_message(editor, T::QuitRequested{}, fx.app->services().frame);
  ASSERT_EQ(describe(editor.document_controller->pending_command), "Changes?>Quit");
  ::testing::internal::CaptureStderr();
  handle_toolkit_message(editor, T::ConfirmSave{}, fx.app->services().frame);
  fx.finish_save();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("Document write failed: "), std::string::npos) << printed;
  EXPECT_NE(printed.find("Document controller error: FileWriteFailed"), std::string::npos) << printed;
  EXPECT_FALSE(fx.app->should_quit());
  EXPECT_TRUE(editor.history.has_unsaved_changes());

  const auto entries = fx.center->snapshot();
  ASSERT_FALSE(entries.empty());
  const Notification& shown = entries.back().notification;
  EXPECT_EQ(shown.kind, NotificationKind::Error);
  EXPECT_EQ(shown.detail, "work.orv");
  EXPECT_EQ(shown.message.rfind("File read/write error: ", 0), 0u) << shown.message;
  EXPECT_GT(shown.message.size(), std::string("File read/write error: ").size());
}

int saved_notices(const NotificationCenter& center) {
  int n = 0;
  for (const auto& entry : center.snapshot()) n += entry.notification.message == application_text_or_key("document.notifications.saved");
  return n;
}

std::vector<std::string> written_set_names(const std::filesystem::path& path) {
  auto written = load_document("orv", PersistentFile::file_system(path));
  EXPECT_TRUE(written.ok()) << path;
  std::vector<std::string> names;
  if (written.ok()) {
    for (const auto& set : written->model.texture_sets) names.push_back(set.name);
  }
  return names;
}

// A save is written on a worker: the request returns before the write, frames go on, and a
// change made meanwhile is not in the file and keeps the document unsaved.
TEST(DocumentCommands, ASaveReturnsBeforeItsWriteAndChangesMadeMeanwhileStayUnsaved) {
  GatedSaveFixture fx;
  testing::SaveWorkerGate& gate = fx.gate;
  EditorState& editor = fx.editor();
  fx.save_to(fx.current);
  fx.send(AppMessage(AppMessage::CreateTextureSet{"before"}));

  fx.send(ToolkitMessage(T::SaveDocument{}));
  ASSERT_TRUE(gate.wait_reached());
  fx.frame();
  EXPECT_FALSE(std::filesystem::exists(fx.current));
  EXPECT_TRUE(editor.document_controller->running_save);
  EXPECT_EQ(saved_notices(*fx.center), 0);
  fx.send(AppMessage(AppMessage::CreateTextureSet{"during"}));
  gate.release();
  fx.finish_save();

  EXPECT_EQ(written_set_names(fx.current), std::vector<std::string>{"before"});
  EXPECT_EQ(editor.model.texture_sets.size(), 2u);
  EXPECT_EQ(saved_notices(*fx.center), 1);
  EXPECT_TRUE(editor.history.has_unsaved_changes());
  fx.send(HistoryMessage(HistoryMessage::Undo, 1));  // back to what the file holds
  EXPECT_FALSE(editor.history.has_unsaved_changes());
}

// The quit question's Save: the program ends only once the write succeeded; a failed write
// is shown and the program stays open with the work unsaved.
TEST(DocumentCommands, QuitAfterSaveWaitsForTheWriteAndStaysOpenWhenItFails) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failed write" : "written");
    GatedSaveFixture fx;
    testing::SaveWorkerGate& gate = fx.gate;
    EditorState& editor = fx.editor();
    const std::filesystem::path work = fx.folder / "work";
    std::filesystem::create_directories(work);
    fx.save_to(work / "w.orv");
    fx.send(AppMessage(AppMessage::CreateTextureSet{"set"}));
    fx.send(ToolkitMessage(T::QuitRequested{}));
    ASSERT_EQ(describe(editor.document_controller->pending_command), "Changes?>Quit");

    ::testing::internal::CaptureStderr();
    fx.send(ToolkitMessage(T::ConfirmSave{}));
    ASSERT_TRUE(gate.wait_reached());
    if (fails) std::filesystem::remove_all(work);
    fx.frame();
    EXPECT_FALSE(fx.app->should_quit());
    gate.release();
    fx.finish_save();
    const std::string printed = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(fx.app->should_quit(), !fails);
    EXPECT_EQ(std::filesystem::exists(work / "w.orv"), !fails);
    EXPECT_EQ(editor.history.has_unsaved_changes(), fails);
    EXPECT_EQ(printed.find("Document controller error: FileWriteFailed") != std::string::npos, fails) << printed;
    const auto entries = fx.center->snapshot();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().notification.kind, fails ? NotificationKind::Error : NotificationKind::Info);
  }
}

// Opens the gate after five seconds unless called off first: a request that waits for the
// save on the calling thread returns only once the timer fired.
class GateTimer {
 public:
  explicit GateTimer(const testing::SaveWorkerGate& gate)
      : thread_([this, &gate] {
          std::unique_lock held(lock_);
          if (changed_.wait_for(held, std::chrono::seconds(5), [this] { return called_off_; })) return;
          fired_ = true;
          gate.release();
        }) {}
  ~GateTimer() { (void)call_off(); }
  // Stops the timer; true when it had fired.
  bool call_off() {
    {
      std::lock_guard held(lock_);
      called_off_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool called_off_ = false;
  bool fired_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

std::vector<std::byte> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::byte> out(raw.size());
  std::memcpy(out.data(), raw.data(), raw.size());
  return out;
}

// Document requests made while a save is written wait for it without holding the window: each
// returns at once and frames go on; once the save is picked up they run in order, as they
// would have right after it. A second Save writes what changed meanwhile, or is the finished
// save when nothing did; a quit ends the program once nothing is left unsaved.
TEST(DocumentCommands, RequestsDuringASaveRunAfterItWithoutWaitingForTheWrite) {
  struct Case {
    const char* during;  // c: a change, s: Save, q: Quit
    int saves;
    std::vector<std::string> written;
    bool quits;
    const char* pending;
  };
  const Case cases[] = {
      {"ss", 1, {"first"}, false, "None"},
      {"css", 2, {"first", "second"}, false, "None"},
      {"q", 1, {"first"}, true, "Quit"},
      {"cq", 1, {"first"}, false, "Changes?>Quit"},
      {"csq", 2, {"first", "second"}, true, "Quit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.during);
    GatedSaveFixture fx;
    EditorState& editor = fx.editor();
    fx.save_to(fx.current);
    fx.send(AppMessage(AppMessage::CreateTextureSet{"first"}));
    ::testing::internal::CaptureStdout();
    fx.send(ToolkitMessage(T::SaveDocument{}));
    ASSERT_TRUE(fx.gate.wait_reached());

    GateTimer timer(fx.gate);
    for (const char* step = c.during; *step; ++step) {
      if (*step == 'c') fx.send(AppMessage(AppMessage::CreateTextureSet{"second"}));
      if (*step == 's') fx.send(ToolkitMessage(T::SaveDocument{}));
      if (*step == 'q') fx.send(ToolkitMessage(T::QuitRequested{}));
      fx.frame();
    }
    EXPECT_FALSE(timer.call_off()) << "a request waited for the write";
    EXPECT_FALSE(std::filesystem::exists(fx.current));
    EXPECT_FALSE(fx.app->should_quit());

    fx.gate.release();
    fx.finish_save();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    int writes = 0;
    for (std::size_t at = printed.find("Document Write"); at != std::string::npos;
         at = printed.find("Document Write", at + 1))
      ++writes;
    EXPECT_EQ(writes, c.saves);
    EXPECT_EQ(written_set_names(fx.current), c.written);
    EXPECT_EQ(fx.app->should_quit(), c.quits);
    EXPECT_EQ(describe(editor.document_controller->pending_command), c.pending);
    if (!has_unsaved_changes(*editor.document_controller, editor.model, editor.history)) {
      // The file is what a save of the document writes, whichever way the requests came.
      const std::filesystem::path direct = fx.folder / "direct.orv";
      ASSERT_TRUE(save_document({}, PersistentFile::file_system(direct), editor.model).ok());
      EXPECT_EQ(file_bytes(fx.current), file_bytes(direct));
    }
  }
}

// New, then Save at the question: the new document replaces the saved one once the worker is
// done, between messages, and the next frame rebuilds the window for it (its history, undo
// arrow, status bar and setup screen) instead of showing the old document until a click.
TEST(DocumentCommands, TheDocumentANewAfterSaveMadeIsShownOnTheNextFrame) {
  GatedSaveFixture fx;
  EditorState& editor = fx.editor();
  fx.save_to(fx.current);
  fx.send(AppMessage(AppMessage::CreateTextureSet{"painted"}));
  fx.send(ToolkitMessage(T::NewDocument{}));
  ASSERT_EQ(describe(editor.document_controller->pending_command), "Changes?>Create");
  fx.send(ToolkitMessage(T::ConfirmSave{}));
  ASSERT_TRUE(fx.gate.wait_reached());
  const int brush_refreshes = fx.count("brush");
  MessageList quiet;
  fx.app->before_frame(quiet);
  EXPECT_TRUE(quiet.empty()) << "nothing to rebuild while the save runs";
  fx.gate.release();
  fx.finish_save();

  EXPECT_EQ(written_set_names(fx.current), std::vector<std::string>{"painted"});
  EXPECT_TRUE(editor.model.texture_sets.empty());
  EXPECT_TRUE(editor.history.undo.empty());
  EXPECT_EQ(fx.count("brush"), brush_refreshes + 1) << "the new document's state is not refreshed";
  MessageList next;
  fx.app->before_frame(next);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_TRUE(fx.app->accepts_message(*next[0]));
  next.clear();
  fx.app->before_frame(next);
  EXPECT_TRUE(next.empty()) << "one rebuild per finished save";
}

// "Create new" from a pending scene is a new document like New: unsaved work is asked about
// first, and the new document has no history and no file.
TEST(DocumentCommands, CreateNewFromAPendingSceneAsksFirstAndStartsAfresh) {
  TableFixture fx;
  EditorState& editor = fx.editor();
  editor.document_controller->current_file = CurrentDocumentFile{PersistentFile::file_system(fx.current), {}};
  fx.send(AppMessage(AppMessage::CreateTextureSet{"painted"}));
  editor.pending_scene_import = IrScene{};

  fx.send(AppMessage(AppMessage::CreateDocumentFromPendingScene{}));
  EXPECT_EQ(describe(editor.document_controller->pending_command), "Changes?>Create");
  EXPECT_EQ(editor.model.texture_sets.size(), 1u);  // nothing replaced yet
  EXPECT_FALSE(editor.initial_document_setup.has_value());

  handle_toolkit_message(editor, T::ConfirmProceed{}, fx.app->services().frame);
  EXPECT_EQ(describe(editor.document_controller->pending_command), "None");
  EXPECT_TRUE(editor.model.texture_sets.empty());
  EXPECT_TRUE(editor.history.undo.empty());
  EXPECT_TRUE(editor.history.redo.empty());
  EXPECT_FALSE(editor.history.has_unsaved_changes());
  EXPECT_FALSE(editor.document_controller->current_file.has_value());
  ASSERT_TRUE(editor.initial_document_setup.has_value());
  EXPECT_TRUE(editor.initial_document_setup->scene.has_value());
  EXPECT_FALSE(editor.pending_scene_import.has_value());

  // Without unsaved work it is made at once.
  editor.pending_scene_import = IrScene{};
  fx.send(AppMessage(AppMessage::CreateDocumentFromPendingScene{}));
  EXPECT_EQ(describe(editor.document_controller->pending_command), "None");
  EXPECT_TRUE(editor.initial_document_setup.has_value());
}

TEST(DocumentCommands, AFailedVersionNameIsPrintedAndLeavesThePendingCommand) {
  TableFixture fx;
  EditorState& editor = fx.editor();
  // A document extension on a file outside the file system has no next version.
  editor.document_controller->current_file = CurrentDocumentFile{PersistentFile::embedded("demo.orv"), {}};
  ::testing::internal::CaptureStderr();
  handle_toolkit_message(editor, T::SaveDocumentVersion{}, fx.app->services().frame);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed.rfind("Document controller error: ", 0), 0u) << printed;
  EXPECT_EQ(describe(editor.document_controller->pending_command), "None");
  EXPECT_EQ(fx.count("reset"), 1);
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::byte>& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

// The saved demo, damaged by one flipped bit or cut short, is refused with the damaged-file
// question and the open document stays; a frame written without a checksum still opens.
TEST(DocumentCommands, ADamagedSavedDocumentIsRefusedAndOneWithoutChecksumOpens) {
  TableFixture fx;
  EditorState& editor = fx.editor();
  const auto generated = [](const std::string& name) -> std::optional<PersistentFile> {
    const std::filesystem::path path = std::filesystem::path(ORVEL_BUILTIN_ASSET_DIR) / name;
    if (!std::filesystem::exists(path)) return std::nullopt;
    return PersistentFile::file_system(path);
  };
  ::testing::internal::CaptureStdout();
  build_demo_document(editor, generated, fx.app->services().frame);
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(editor.model.texture_sets.empty());
  const std::filesystem::path saved = fx.folder / "demo.orv";
  editor.document_controller->current_file = CurrentDocumentFile{PersistentFile::file_system(saved), {}};
  fx.send(ToolkitMessage(T::SaveDocument{}));
  fx.finish_save();
  const model::Model demo = editor.model;
  const std::vector<std::byte> frame = file_bytes(saved);
  ASSERT_GT(frame.size(), 1000u);
  ASSERT_NE(frame[4] & std::byte{0x04}, std::byte{0}) << "the frame carries no content checksum";

  // Opens `content` as a file: true when it replaced the document, false when it was refused
  // with the damaged-file question and the document stayed.
  const std::filesystem::path other = fx.folder / "other.orv";
  const auto opens = [&](const std::vector<std::byte>& content) {
    write_bytes(other, content);
    fx.send(ToolkitMessage(T::OpenDocument{PersistentFile::file_system(other)}));
    DocumentController& controller = *editor.document_controller;
    if (controller.pending_command.tag() == Tag::None && controller.current_file->file.path() == other) {
      controller.current_file = CurrentDocumentFile{PersistentFile::file_system(saved), {}};
      return true;
    }
    EXPECT_EQ(controller.pending_command.tag(), Tag::OpenFailed);
    EXPECT_TRUE(is_damaged_document_name(controller.pending_command.file()->path(), controller.document_extension));
    EXPECT_EQ(controller.current_file->file.path(), saved);
    EXPECT_EQ(editor.model, demo);
    fx.send(ToolkitMessage(T::ConfirmCancel{}));
    return false;
  };

  // Single bits over the whole file, the frame header and the checksum at its end included:
  // each is refused, or reads back exactly what was saved (a few bits of a frame, such as its
  // window size, do not change its content).
  std::vector<std::size_t> positions = {4, 5, frame.size() - 4, frame.size() - 1};
  for (std::size_t k = 0; k < 60; ++k) positions.push_back(6 + k * (frame.size() - 10) / 60);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    std::vector<std::byte> damaged = frame;
    damaged[positions[i]] ^= std::byte(static_cast<std::uint8_t>(1u << (i % 8)));
    if (opens(damaged)) {
      EXPECT_EQ(editor.model, demo) << "bit " << i % 8 << " of byte " << positions[i];
    }
  }
  for (const std::size_t cut : {std::size_t{1}, std::size_t{4}, std::size_t{5}, frame.size() / 2}) {
    EXPECT_FALSE(opens({frame.begin(), frame.end() - static_cast<std::ptrdiff_t>(cut)})) << "cut by " << cut;
  }

  // The same frame as written before checksums: the flag cleared and the four bytes gone.
  std::vector<std::byte> old = frame;
  old[4] &= ~std::byte{0x04};
  old.resize(old.size() - 4);
  ASSERT_TRUE(opens(old));
  EXPECT_EQ(editor.model, demo);
  EXPECT_EQ(editor.document_controller->pending_command.tag(), Tag::None);
}

}  // namespace
}  // namespace orvel
