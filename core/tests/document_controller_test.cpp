/*
 * Drives document commands through an editor state with real files in a temporary folder, and
 * checks what each command leaves pending, loaded, on disk and reported. A test puts a command
 * into the controller's pending slot and calls the handler. A save goes on in a worker until
 * finish_running_save picks up its result and runs the follow-up command, and the fixture's run()
 * goes through both steps. The fixture's tests share an editor, a second model to load and a
 * notification centre. Plain tests cover copying of commands, file names and the numbering of
 * versions.
 */
#include "core/document/document_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "application/translation.h"
#include "core/document/document_file_names.h"
#include "core/document/document_save.h"
#include "core/document/document_load.h"
#include "core/document/new_document.h"
#include "core/state/editor_frame_update.h"
#include "core/state/editor_state.h"
#include "document_test_support.h"
#include "test_dir.h"

namespace orvel {
namespace {

using testing::capture_console;
using testing::captured_console;
using testing::TestDir;
using Tag = DocumentCommandTag;

// A history entry that exists only to be pushed, which makes the document count as changed. It
// restores nothing, so tests must not undo it.
class NoteRecord final : public HistoryRecord {
 public:
  std::unique_ptr<HistoryRecord> restore(HistoryRecorder, EditorState&) override { return nullptr; }
  const HistoryRecorder* recorder() const override { return &recorder_; }
  Result<void, DocumentFileError> measure_size() override { return {}; }
  std::string label() const override { return {}; }

 private:
  HistoryRecorder recorder_;
};

// Falls back to the key when there is no text, so comparing two results of this function cannot
// reveal a missing translation.
std::string text_of(std::string_view key) { return application_text_or_key(key); }

class DocumentControllerTest : public ::testing::Test {
 protected:
  // Only builds a path inside the test folder; nothing is created on disk.
  PersistentFile file(const std::string& name) const { return PersistentFile::file_system(dir / name); }
  // A document on disk holding a model that differs from the editor's.
  PersistentFile saved_document(const std::string& name) {
    // The save writes directly, without the controller, so it leaves no notification, pending
    // command or current file behind. Its console output is captured and dropped to keep it out of
    // what a test later compares.
    capture_console();
    EXPECT_TRUE(save_document({}, file(name), other).ok());
    captured_console();
    return file(name);
  }
  // The command, and the pick-up of a save it started once its worker is done.
  Result<bool, DocumentFileError> run(DocumentCommand command) {
    // Overwrites whatever was pending, so a test that needs the old command must look at it or
    // copy it first.
    editor.document_controller->pending_command = std::move(command);
    capture_console();
    auto r = handle_document_command(editor);
    // Picking up a save runs its follow-up, which may itself start another save, so this repeats
    // until none is running. An error ends the loop at once.
    while (r.ok() && editor.document_controller->running_save) {
      // The result says whether the document was replaced, and each pick-up overwrites it. For a
      // save followed by an open the save gives false and the open true, and the sum of both must
      // be true.
      const bool replaced = *r;
      r = finish_running_save(editor);
      if (r.ok()) r = replaced || *r;
    }
    console = captured_console();
    return r;
  }
  // Reads the fixture's own centre, not the controller's pointer to it, so it still works after a
  // test has taken the centre away from the controller.
  std::vector<std::string> notifications() const {
    std::vector<std::string> out;
    for (const auto& e : center->snapshot()) out.push_back(e.notification.message);
    return out;
  }
  // A reference into the controller, so it shows the next command as soon as one is set.
  const DocumentCommand& pending() const { return editor.document_controller->pending_command; }
  std::optional<std::filesystem::path> current() const {
    const auto& c = editor.document_controller->current_file;
    return c ? std::optional(c->file.path()) : std::nullopt;
  }

  // Declared first and so destroyed last, after the editor that works with files in it.
  TestDir dir;
  // Must stay above the editor, whose initialiser uses it.
  SharedNotificationCenter center = std::make_shared<NotificationCenter>();
  EditorState editor{"orv", center};
  model::Model other = testing::populated_model();
  testing::Console console;
};

TEST(DocumentCommand, TagsBuildersAndDeepCopies) {
  const auto f = PersistentFile::file_system("/a/scene.orv");
  auto prepared = std::make_shared<model::Model>();
  const DocumentCommand cases[] = {
      DocumentCommand{},
      DocumentCommand::save(f),
      DocumentCommand::open(f),
      DocumentCommand::load(f),
      DocumentCommand::create(prepared),
      DocumentCommand::quit(),
      DocumentCommand::unsaved_changes(DocumentCommand::quit()),
      DocumentCommand::unsaved_document(DocumentCommand::quit()),
      DocumentCommand::file_name_conflict(f, DocumentCommand::save(f)),
      DocumentCommand::open_failed(f),
  };
  // The cases stand in the order of the tag values 0 to 9, so a new or moved tag needs its case at
  // the same place.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(static_cast<int>(cases[i].tag()), i);
  // A save without a follow-up still carries an empty command, while an open has no follow-up
  // object at all. Code that walks a chain has to handle both.
  EXPECT_EQ(cases[1].follow_up()->tag(), Tag::None);
  EXPECT_EQ(cases[2].follow_up(), nullptr);

  const DocumentCommand original = DocumentCommand::file_name_conflict(
      f, DocumentCommand::save(f, DocumentCommand::unsaved_changes(DocumentCommand::create(prepared))));
  const DocumentCommand copy = original;
  // Copying clones the chain of follow-ups but shares the path and the prepared model, so even a
  // deeply nested copy stays cheap and no model is duplicated.
  EXPECT_NE(copy.follow_up(), original.follow_up());
  EXPECT_EQ(copy.file()->shared_path(), original.file()->shared_path());
  // The three steps lead from the name conflict to the save, then to the unsaved changes question,
  // then to the create.
  const DocumentCommand& deepest = *copy.follow_up()->follow_up()->follow_up();
  EXPECT_EQ(deepest.tag(), Tag::Create);
  EXPECT_EQ(deepest.prepared_model(), prepared);
  EXPECT_EQ(prepared.use_count(), 4);  // here, cases[4], original, copy
}

TEST_F(DocumentControllerTest, CommandsThatWaitForTheUserStayPending) {
  const DocumentCommand waiting[] = {
      DocumentCommand{},
      DocumentCommand::quit(),
      DocumentCommand::unsaved_changes(DocumentCommand::quit()),
      DocumentCommand::unsaved_document(DocumentCommand::open(file("a.orv"))),
      DocumentCommand::file_name_conflict(file("a.orv"), DocumentCommand::save(file("a.orv"))),
      DocumentCommand::open_failed(file("a.orv")),
  };
  for (const DocumentCommand& c : waiting) {
    auto r = run(c);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(*r);
    // The handler leaves these commands where they are and reports no replacement, so handling
    // them again on the next frame changes nothing.
    EXPECT_EQ(pending().tag(), c.tag());
    EXPECT_EQ(pending().file() != nullptr, c.file() != nullptr);
    EXPECT_EQ(console.out, "");
  }
  EXPECT_TRUE(notifications().empty());
}

// The document then belongs to the file really written, not to the name typed.
TEST_F(DocumentControllerTest, SaveAddsTheExtensionKeepsTheWrittenPathAndClearsUnsavedChanges) {
  editor.history.push(std::make_unique<NoteRecord>());
  ASSERT_TRUE(editor.history.has_unsaved_changes());
  auto r = run(DocumentCommand::save(file("scene")));
  ASSERT_TRUE(r.ok());
  // False means that the document was not replaced. A save gives false even when it succeeds;
  // open, load and create give true.
  EXPECT_FALSE(*r);
  EXPECT_TRUE(std::filesystem::exists(dir / "scene.orv"));
  EXPECT_FALSE(std::filesystem::exists(dir / "scene"));
  EXPECT_EQ(current(), dir / "scene.orv");
  EXPECT_EQ(pending().tag(), Tag::None);
  EXPECT_FALSE(editor.history.has_unsaved_changes());
  // Saving marks the present state as saved but does not drop the undo entry.
  EXPECT_EQ(editor.history.undo.size(), 1u);
  // The printed path already has the extension, so the name is completed before the write is
  // announced. The durations appear as a fixed mark because they differ from run to run.
  EXPECT_EQ(console.out, "Document Write PersistentFile { source: FileSystem(\"" + (dir / "scene.orv").string() +
                             "\") }\n  Serialize: <t>\n  Compress + flush: <t>\nAdding notification: " +
                             text_of("document.notifications.saved") + "\n");
  EXPECT_EQ(notifications(), std::vector<std::string>{text_of("document.notifications.saved")});
  // Guards the comparison above: with a missing translation both sides would be the bare key and
  // still match.
  EXPECT_NE(text_of("document.notifications.saved"), "document.notifications.saved");

  // A later change makes the document unsaved again.
  editor.history.push(std::make_unique<NoteRecord>());
  EXPECT_TRUE(editor.history.has_unsaved_changes());
}

// The save writes the model as it was when the command ran; what changes before the save
// is picked up is not in the file and leaves the document unsaved.
TEST_F(DocumentControllerTest, ASaveWritesTheModelAsItWasAndLaterChangesStayUnsaved) {
  const PersistentFile doc = saved_document("other.orv");
  const model::Model at_save = editor.model;
  // The first save's worker waits before writing until let go.
  std::promise<void> writing;
  // The worker blocks on this future until the promise is set. It is shared so that the callback
  // holding it can be copied.
  editor.document_controller->save_worker_started = [held = writing.get_future().share()] { held.wait(); };
  editor.document_controller->pending_command = DocumentCommand::save(file("scene.orv"));
  capture_console();
  // Returns while the worker is still held, which shows that starting a save does not wait for the
  // write.
  ASSERT_TRUE(handle_document_command(editor).ok());
  ASSERT_TRUE(editor.document_controller->running_save);
  editor.document_controller->save_worker_started = nullptr;
  EXPECT_EQ(pending().tag(), Tag::None);
  // Changed while the worker has yet to write, so the file can only hold the old model if the save
  // took its own copy.
  editor.model = other;
  editor.history.push(std::make_unique<NoteRecord>());
  // An open asked for meanwhile stays pending, without waiting for the write, and runs once
  // the save is done.
  editor.document_controller->pending_command = DocumentCommand::open(doc);
  // If this call waited for the worker, the test would hang here, because the promise is set only
  // further down.
  auto r = handle_document_command(editor);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  EXPECT_EQ(pending().tag(), Tag::Open);
  // Has to come before the pick-up, which waits for the worker; in the other order the test would
  // never end.
  writing.set_value();
  r = finish_running_save(editor);
  captured_console();
  ASSERT_TRUE(r.ok());
  // The save alone would give false; true comes from the waiting open, which ran inside the same
  // call.
  EXPECT_TRUE(*r);
  EXPECT_FALSE(editor.document_controller->running_save);
  EXPECT_EQ(notifications(), (std::vector<std::string>{text_of("document.notifications.saved"),
                                                       text_of("document.notifications.opened")}));
  auto written = load_document("orv", file("scene.orv"));
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written->model, at_save);

  // Without the open: the change made during the save keeps the document unsaved.
  editor.document_controller->pending_command = DocumentCommand::save(file("scene.orv"));
  capture_console();
  ASSERT_TRUE(handle_document_command(editor).ok());
  // Pushed between start and pick-up. The pick-up may mark as saved only what was there when the
  // save started, or this change would be lost without a question on closing.
  editor.history.push(std::make_unique<NoteRecord>());
  ASSERT_TRUE(finish_running_save(editor).ok());
  captured_console();
  EXPECT_TRUE(editor.history.has_unsaved_changes());
}

TEST_F(DocumentControllerTest, SaveAsIntoAnotherFolderMovesTheDocumentThere) {
  ASSERT_TRUE(run(DocumentCommand::save(file("scene.orv"))).ok());
  const auto first_saved = editor.document_controller->current_file->saved_at;
  const auto other_folder = PersistentFile::file_system(dir.mkdir("copies") / "scene.orv");
  ASSERT_TRUE(run(DocumentCommand::save(other_folder)).ok());
  EXPECT_EQ(current(), dir / "copies" / "scene.orv");
  // Not strictly greater, since two saves close together may read the same clock value.
  EXPECT_GE(editor.document_controller->current_file->saved_at, first_saved);
  // Saving the same path again only refreshes the time.
  ASSERT_TRUE(run(DocumentCommand::save(other_folder)).ok());
  EXPECT_EQ(editor.document_controller->current_file->file.shared_path(), other_folder.shared_path());
}

TEST_F(DocumentControllerTest, SaveThenOpenRunsBothAndAFailedSaveStopsTheChain) {
  const auto doc = saved_document("other.orv");
  // The open hangs on the save as its follow-up, so it runs only after the pick-up, and the
  // pick-up of the save is what replaces the model.
  auto r = run(DocumentCommand::save(file("mine.orv"), DocumentCommand::open(doc)));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
  EXPECT_EQ(editor.model, other);
  EXPECT_EQ(current(), dir / "other.orv");
  EXPECT_EQ(notifications(), (std::vector<std::string>{text_of("document.notifications.saved"),
                                                       text_of("document.notifications.opened")}));

  const model::Model before = editor.model;
  // The folder is missing, so the write fails. The file to open next does exist, so only the
  // stopped chain can keep the model as it was.
  r = run(DocumentCommand::save(file("missing/x.orv"), DocumentCommand::open(file("mine.orv"))));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), DocumentFileErrorKind::FileWriteFailed);
  // A failed save drops its follow-up too; nothing is left pending that could run later without
  // the save.
  EXPECT_EQ(pending().tag(), Tag::None);
  EXPECT_EQ(current(), dir / "other.orv");
  EXPECT_EQ(editor.model, before);

  // A non-file target without the extension fails before anything is printed.
  r = run(DocumentCommand::save(PersistentFile::embedded("demo")));
  // An extension can be added to a file path but not to an embedded name, so this fails before a
  // worker starts.
  EXPECT_EQ(r.error().kind(), DocumentFileErrorKind::FileExtensionError);
  EXPECT_EQ(console.out, "");
}

TEST_F(DocumentControllerTest, OpenReplacesTheDocumentOrLeavesOpenFailedPending) {
  editor.history.push(std::make_unique<NoteRecord>());
  const model::Model before = editor.model;
  for (const char* bad : {"missing.orv", "wrong.txt"}) {
    auto r = run(DocumentCommand::open(file(bad)));
    // A failed open is no error for the caller. It turns into a pending command that carries the
    // path for the user to see, with model, history and current file untouched.
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(*r);
    EXPECT_EQ(pending().tag(), Tag::OpenFailed);
    EXPECT_EQ(pending().file()->path(), dir / bad);
  }
  EXPECT_EQ(editor.model, before);
  EXPECT_EQ(editor.history.undo.size(), 1u);
  EXPECT_FALSE(current());

  const auto doc = saved_document("other.orv");
  auto r = run(DocumentCommand::open(doc));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
  EXPECT_EQ(editor.model, other);
  EXPECT_TRUE(editor.history.undo.empty());
  EXPECT_EQ(current(), dir / "other.orv");
  // One message in all, so the two failed opens above added none.
  EXPECT_EQ(notifications(), std::vector<std::string>{text_of("document.notifications.opened")});
}

// An opened document was saved when its file was written, minutes before it was opened:
// "Saved … ago" counts from then.
TEST_F(DocumentControllerTest, AnOpenedDocumentWasSavedWhenItsFileWasWritten) {
  const auto doc = saved_document("earlier.orv");
  // Moves the file's write time back so that the time of writing and the time of opening can be
  // told apart.
  std::filesystem::last_write_time(doc.path(), std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
  ASSERT_TRUE(run(DocumentCommand::open(doc)).ok());
  ASSERT_TRUE(editor.document_controller->current_file);
  // The age is measured on the steady clock while the file's time is on the file clock, so the
  // controller has to carry the age over, not the time point itself.
  const auto age = std::chrono::steady_clock::now() - editor.document_controller->current_file->saved_at;
  EXPECT_GE(age, std::chrono::minutes(5));
  // The 30 seconds leave room for a slow machine.
  EXPECT_LT(age, std::chrono::minutes(5) + std::chrono::seconds(30));
}

TEST_F(DocumentControllerTest, LoadAsksFirstWhenThereAreUnsavedChanges) {
  const auto doc = saved_document("other.orv");
  editor.history.push(std::make_unique<NoteRecord>());
  const model::Model before = editor.model;

  ASSERT_TRUE(run(DocumentCommand::load(doc)).ok());
  // With no current file the question is about a document never saved. Once a file is set below,
  // the same load asks about unsaved changes instead. In both cases the load is kept as the
  // follow-up.
  EXPECT_EQ(pending().tag(), Tag::UnsavedDocument);
  EXPECT_EQ(pending().follow_up()->tag(), Tag::Load);
  EXPECT_EQ(pending().follow_up()->file()->path(), doc.path());
  EXPECT_EQ(editor.model, before);

  // Only the presence of a current file matters here; nothing is written at that path.
  editor.document_controller->current_file = CurrentDocumentFile{file("mine.orv"), {}};
  ASSERT_TRUE(run(DocumentCommand::load(doc)).ok());
  EXPECT_EQ(pending().tag(), Tag::UnsavedChanges);
  EXPECT_EQ(editor.model, before);
  EXPECT_TRUE(notifications().empty());

  // The answer "do not save" makes the held load pending; it loads and keeps the file.
  editor.history.mark_saved();  // clean again, as after the answer
  // The conditional makes a copy of the held load before run() overwrites the pending command that
  // owns it.
  auto r = run(pending().follow_up() ? *pending().follow_up() : DocumentCommand{});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
  EXPECT_EQ(editor.model, other);
  // This is how load differs from open: it takes the content of the other file, but the document
  // still belongs to its own file and the next save goes there.
  EXPECT_EQ(current(), dir / "mine.orv");
  EXPECT_EQ(notifications(), std::vector<std::string>{text_of("document.notifications.loaded")});

  ASSERT_TRUE(run(DocumentCommand::load(file("missing.orv"))).ok());
  EXPECT_EQ(pending().tag(), Tag::OpenFailed);
}

TEST_F(DocumentControllerTest, CreateInstallsThePreparedModelWithAnEmptyHistory) {
  editor.document_controller->current_file = CurrentDocumentFile{file("mine.orv"), {}};
  editor.history.push(std::make_unique<NoteRecord>());
  auto r = run(DocumentCommand::create(std::make_shared<model::Model>(other)));
  ASSERT_TRUE(r.ok());
  // Create asks nothing, although the history has an unsaved entry. The question has to come
  // earlier, with the create as its follow-up.
  EXPECT_TRUE(*r);
  EXPECT_EQ(editor.model, other);
  EXPECT_TRUE(editor.history.undo.empty());
  EXPECT_EQ(editor.history.max_entries, 100u);
  // A new document has no file yet, so the old path must go, or the next save would overwrite the
  // previous document.
  EXPECT_FALSE(current());
  EXPECT_EQ(notifications(), std::vector<std::string>{text_of("document.notifications.created")});

  // Still held elsewhere: a copy is installed and the other holder keeps its model.
  auto shared = std::make_shared<model::Model>(model::new_document_model());
  const model::Model expected = *shared;
  ASSERT_TRUE(run(DocumentCommand::create(shared)).ok());
  EXPECT_EQ(editor.model, expected);
  EXPECT_EQ(*shared, expected);
  // The command has let go of its reference, so the test is the only holder again.
  EXPECT_EQ(shared.use_count(), 1);
}

TEST_F(DocumentControllerTest, WithoutACentreNothingIsShown) {
  // Only the controller loses its centre. The save has to succeed without one, and the fixture's
  // centre stays readable and empty.
  editor.document_controller->notifications = nullptr;
  ASSERT_TRUE(run(DocumentCommand::save(file("a.orv"))).ok());
  EXPECT_TRUE(notifications().empty());
}

TEST(DocumentFileNames, ExtensionsAndFileNames) {
  EXPECT_EQ(with_document_extension(PersistentFile::file_system("/a/scene"), "orv")->path(), "/a/scene.orv");
  // An existing extension is replaced, not added to. A leading dot does not start an extension, so
  // .hidden keeps its whole name, and a path without a file name comes back unchanged.
  EXPECT_EQ(with_document_extension(PersistentFile::file_system("/a/scene.txt"), "orv")->path(), "/a/scene.orv");
  EXPECT_EQ(with_document_extension(PersistentFile::file_system("/a/.hidden"), "orv")->path(), "/a/.hidden.orv");
  EXPECT_EQ(with_document_extension(PersistentFile::file_system("/"), "orv")->path(), "/");
  EXPECT_FALSE(with_document_extension(PersistentFile::embedded("demo"), "orv"));
  EXPECT_TRUE(same_file_name("/a/scene.orv", "/b/scene.orv"));
  EXPECT_FALSE(same_file_name("/a/scene.orv", "/a/other.orv"));
  // Neither path ends in a usable file name, and two missing names count as the same.
  EXPECT_TRUE(same_file_name("/", ".."));
  EXPECT_EQ(persistent_file_debug(PersistentFile::file_system("/a/say \"hi\".orv")),
            "PersistentFile { source: FileSystem(\"/a/say \\\"hi\\\".orv\") }");
  EXPECT_EQ(persistent_file_debug(PersistentFile::embedded("demo")), "PersistentFile { source: Embedded(\"demo\") }");
}

TEST(NextVersionPath, CountsOnFromTheStemToTheFirstFreeName) {
  TestDir dir;
  // These entries take up names that the search would try. Directories count as taken just as
  // files do.
  dir.write("scene_008.orv", "");
  dir.mkdir("taken_001.orv");
  dir.write("full_999.orv", "");
  dir.write("last_1000.orv", "");
  struct Case {
    std::string current;
    std::string expected;  // file name, or the error's debug text
  };
  // Counting starts after the number in the current name, so scene_007 finds 008 taken and gets
  // 009. Two digits, as in scene_12, are part of the name and not a version. From x_999 the free
  // 1000 is used, but full_998 fails because the search does not go past a taken 999, and last_999
  // fails because 1000 is taken.
  const Case cases[] = {
      {"scene.orv", "scene_001.orv"},     {"scene_007.orv", "scene_009.orv"}, {"scene_12.orv", "scene_12_001.orv"},
      {"scene_abc.orv", "scene_abc_001.orv"}, {"scene", "scene_001.orv"},   {"scene.txt", "scene_001.orv"},
      {"taken.orv", "taken_002.orv"},     {"full_998.orv", "FileVersioningError"},
      {"x_999.orv", "x_1000.orv"},        {"last_999.orv", "FileVersioningError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    DocumentController controller("orv", nullptr);
    // None of these current files exists on disk; only the name is used, and the extension of the
    // result comes from the controller.
    controller.current_file = CurrentDocumentFile{PersistentFile::file_system(dir / c.current), {}};
    auto r = next_version_path(controller);
    if (r.ok()) {
      EXPECT_EQ(r->path(), dir / c.expected);
    } else {
      EXPECT_EQ(r.error().debug_text(), c.expected);
    }
  }
  DocumentController controller("orv", nullptr);
  controller.current_file = CurrentDocumentFile{PersistentFile::embedded("demo.orv"), {}};
  // An embedded document has no folder to look for free names in. Without the extension it fails
  // one check earlier, with a different error, and the root path has no stem to count from.
  EXPECT_EQ(next_version_path(controller).error().kind(), DocumentFileErrorKind::FileVersioningError);
  controller.current_file = CurrentDocumentFile{PersistentFile::embedded("demo"), {}};
  EXPECT_EQ(next_version_path(controller).error().kind(), DocumentFileErrorKind::FileExtensionError);
  controller.current_file = CurrentDocumentFile{PersistentFile::file_system("/"), {}};
  EXPECT_EQ(next_version_path(controller).error().kind(), DocumentFileErrorKind::FileVersioningError);

  ::testing::internal::CaptureStderr();
  print_document_controller_error(DocumentFileError::invalid_file_extension("a\"b"));
  // Quotes inside the name are escaped, so the printed error stays unambiguous.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Document controller error: InvalidFileExtension(\"a\\\"b\")\n");
}

}  // namespace
}  // namespace orvel
