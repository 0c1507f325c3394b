/*
 * Runs platform requests against scripted dialogs and against a fake dialog program, and checks
 * what ends up in the message queue. In the scripted tests a Runner works synchronously: a request
 * takes the next scripted answer, its callback turns that into messages, and the test reads them
 * back. The zenity tests put a shell script first on PATH, so real processes start, and script and
 * test talk through files in the test folder. Where a DialogRunner is used the answers arrive
 * later, so a test waits for idle or for an event before it relies on them. The Xlib code stands
 * at the end because of that library's macros.
 */
#include "launcher/platform_requests.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <string>
#include <fstream>
#include <sstream>

#include "app_test_support.h"
#include "core/document/document_controller.h"
#include "core/state/app_message.h"
#include "core/state/editor_state.h"
#include "launcher/dialog_runner.h"
#include "sdl3/sdl3.h"
#include "toolkit/view_test_kit.h"
#include "toolkit/message.h"
#include "toolkit/button.h"
#include "ui/document_dialogs.h"
#include "ui/export_screens.h"
#include "ui/layer_list.h"
#include "xvfb_server.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// A message that is nothing but a text, so a test can compare what a callback queued with a plain
// list of strings.
struct Note : MessageOf<Note> {
  explicit Note(std::string t) : text(std::move(t)) {}
  std::string text;
};

// Answers the dialogs from a script and notes each one it was shown.
class ScriptedDialogs final : public FileDialogs {
 public:
  // Answers are used from the front, one per dialog. An empty deque answers as if the user had
  // cancelled, so a test scripts just the answers it cares about.
  std::deque<std::vector<fs::path>> open_answers;
  std::deque<std::optional<fs::path>> save_answers;
  std::deque<std::optional<fs::path>> folder_answers;
  std::deque<bool> replace_answers;  // none left: no
  std::vector<fs::path> replace_asked;
  std::vector<std::pair<fs::path, std::size_t>> replace_files_asked;  // answered from replace_answers
  std::vector<OpenDialog> opened;
  std::vector<SaveDialog> saved;
  std::vector<FolderDialog> folders;
  // Borrowed from the test; null means the order is not recorded. Runner writes its opened
  // addresses to the same list, which is what makes the order between dialogs and addresses
  // visible.
  std::vector<std::string>* log = nullptr;

  std::vector<fs::path> open_files(const OpenDialog& dialog) override {
    opened.push_back(dialog);
    note("open");
    return take(open_answers);
  }
  std::optional<fs::path> save_file(const SaveDialog& dialog) override {
    saved.push_back(dialog);
    note("save");
    return take(save_answers);
  }
  std::optional<fs::path> pick_folder(const FolderDialog& dialog) override {
    folders.push_back(dialog);
    note("folder");
    return take(folder_answers);
  }
  bool confirm_replace(const fs::path& file) override {
    replace_asked.push_back(file);
    note("replace?");
    return take(replace_answers);
  }
  bool confirm_replace_files(const fs::path& folder, std::size_t count) override {
    replace_files_asked.emplace_back(folder, count);
    note("replace files?");
    return take(replace_answers);
  }

 private:
  void note(const char* what) {
    if (log) log->push_back(what);
  }
  // The default value doubles as the cancel of each dialog kind: an empty list for open, nullopt
  // for save and folder, false for the replace questions.
  template <class T>
  static T take(std::deque<T>& answers) {
    if (answers.empty()) return T{};
    T answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
};

// Reads the queue without emptying it, so a later call sees the earlier messages again. It fits
// queues holding Notes: the result of the cast is used without a check.
std::vector<std::string> texts(MessageQueue& queue) {
  std::vector<std::string> out;
  auto guard = queue.write();
  for (const auto& message : **guard) out.push_back(message_as<Note>(*message)->text);
  return out;
}

// The count comes first, so a cancelled dialog shows up as "files 0" and can be told from a
// callback that was not called at all.
FilesCallback files_callback() {
  return std::make_shared<std::function<MessageList(std::vector<fs::path>)>>([](std::vector<fs::path> files) {
    MessageList out;
    out.push_back(std::make_unique<Note>("files " + std::to_string(files.size())));
    for (const fs::path& file : files) out.push_back(std::make_unique<Note>(file.string()));
    return out;
  });
}

// A cancel is queued as "none", again to tell it from a callback that did not run.
FileCallback file_callback() {
  return std::make_shared<std::function<MessageList(std::optional<fs::path>)>>([](std::optional<fs::path> file) {
    MessageList out;
    out.push_back(std::make_unique<Note>(file ? file->string() : "none"));
    return out;
  });
}

// One scripted session: the answers, the queue the callbacks fill and the addresses that were
// opened. run() returns when the whole list has been worked through, so results can be checked
// right after it.
struct Runner {
  ScriptedDialogs dialogs;
  SharedMessageQueue queue = std::make_shared<MessageQueue>(MessageList{});
  std::vector<std::string> urls;
  void run(std::vector<PlatformRequest> requests) {
    run_platform_requests(std::move(requests), queue, dialogs, [this](const std::string& url) {
      urls.push_back(url);
      if (dialogs.log) dialogs.log->push_back("url");
    });
  }
};

TEST(PlatformRequests, OpenDialogOffersOneFilterPerExtensionAndCancelStillCallsBack) {
  Runner r;
  // The second answer is an empty list, which is how a cancelled open dialog looks to the caller.
  r.dialogs.open_answers = {{"/a/one.png"}, {}};
  auto start = std::make_shared<const fs::path>("/start");
  std::vector<PlatformRequest> requests;
  // The two requests differ in their third field, 0 and 1, which must come out as a single and a
  // multiple selection in the dialogs shown.
  requests.push_back(OpenFilesRequest{{"png", "jpg"}, start, 0, files_callback()});
  requests.push_back(OpenFilesRequest{{"orv"}, nullptr, 1, files_callback()});
  r.run(std::move(requests));

  ASSERT_EQ(r.dialogs.opened.size(), 2u);
  const OpenDialog& first = r.dialogs.opened[0];
  ASSERT_EQ(first.filters.size(), 2u);
  EXPECT_EQ(first.filters[0].name, "png");
  EXPECT_EQ(first.filters[0].extensions, std::vector<std::string>{"png"});
  EXPECT_EQ(first.filters[1].name, "jpg");
  EXPECT_EQ(first.filters[1].extensions, std::vector<std::string>{"jpg"});
  EXPECT_EQ(*first.start_directory, "/start");
  EXPECT_FALSE(first.multiple);
  EXPECT_TRUE(r.dialogs.opened[1].multiple);
  EXPECT_EQ(texts(*r.queue), (std::vector<std::string>{"files 1", "/a/one.png", "files 0"}));
}

TEST(PlatformRequests, MultipleSelectionLeavesOutPathsWithoutAName) {
  Runner r;
  // Three paths are chosen but one is delivered. The other two end in ".." and in the root, which
  // name no file to open, so the count in the first note must be 1 and not 3.
  r.dialogs.open_answers = {{"/a/one.png", "/a/..", "/"}};
  std::vector<PlatformRequest> requests;
  requests.push_back(OpenFilesRequest{{"png"}, nullptr, 1, files_callback()});
  r.run(std::move(requests));
  EXPECT_EQ(texts(*r.queue), (std::vector<std::string>{"files 1", "/a/one.png"}));
}

TEST(PlatformRequests, SaveDialogSetsTheRequiredExtension) {
  // The required extension replaces the last one typed, compared with case: "a.b.c" becomes
  // "a.b.orv" and ".ORV" becomes ".orv". A leading dot belongs to the name, so ".hidden" gets an
  // extension added; a dot in the folder name does not count, and a trailing dot is not doubled.
  const struct {
    const char* typed;
    const char* delivered;
  } cases[] = {
      {"/d/picture", "/d/picture.orv"},       {"/d/picture.png", "/d/picture.orv"},
      {"/d/picture.orv", "/d/picture.orv"},   {"/d/picture.ORV", "/d/picture.orv"},
      {"/d/.hidden", "/d/.hidden.orv"},       {"/d/a.b.c", "/d/a.b.orv"},
      {"/d.x/name", "/d.x/name.orv"},         {"/d/name.", "/d/name.orv"},
  };
  for (const auto& c : cases) {
    Runner r;
    r.dialogs.save_answers = {fs::path(c.typed)};
    std::vector<PlatformRequest> requests;
    requests.push_back(SaveFileRequest{"Untitled", "orv", nullptr, file_callback()});
    r.run(std::move(requests));
    EXPECT_EQ(texts(*r.queue), std::vector<std::string>{c.delivered}) << c.typed;
    ASSERT_EQ(r.dialogs.saved.size(), 1u);
    // The proposal reaches the dialog as it was given; the extension is applied to the answer, not
    // to the proposed name.
    EXPECT_EQ(r.dialogs.saved[0].proposed_name, "Untitled");
  }
  // With no scripted answers both dialogs are cancelled, and each callback still runs once with no
  // file. No extension is put on a missing answer.
  Runner cancelled;
  std::vector<PlatformRequest> requests;
  requests.push_back(SaveFileRequest{std::nullopt, "orv", nullptr, file_callback()});
  requests.push_back(PickFolderRequest{file_callback(), nullptr, {}});
  cancelled.run(std::move(requests));
  EXPECT_EQ(texts(*cancelled.queue), (std::vector<std::string>{"none", "none"}));
}

// The layer list's export: "albedo" typed beside "albedo.png" asks once, about albedo.png,
// and a No writes nothing; a name with the extension asks once too; a free name asks nothing.
TEST(PlatformRequests, LayerExportAsksOnceAboutTheFileWritten) {
  const fs::path folder = testing::make_test_folder();
  std::ofstream(folder / "albedo.png") << "older";
  // The file named by the export message at the front of the queue, or nullopt when the queue is
  // empty or holds something else first. An answer of No leaves it empty, which is the nullopt
  // expected in the table.
  auto exported = [](MessageQueue& queue) -> std::optional<fs::path> {
    auto guard = queue.write();
    if ((*guard)->empty()) return std::nullopt;
    const auto* message = message_as<AppMessage>(*(*guard)->front());
    const auto* export_image = message ? std::get_if<AppMessage::ExportLayerImage>(&message->value) : nullptr;
    return export_image ? std::optional<fs::path>(export_image->file.path()) : std::nullopt;
  };
  // Only albedo.png exists. Typing "albedo" must therefore ask about "albedo.png", which shows
  // that the extension is added before the check for an existing file; "roughness" becomes a free
  // name and asks nothing.
  const struct {
    const char* typed;
    std::deque<bool> answers;
    std::size_t asked;
    std::optional<fs::path> written;
  } cases[] = {
      {"albedo", {false}, 1, std::nullopt},
      {"albedo", {true}, 1, folder / "albedo.png"},
      {"albedo.png", {true}, 1, folder / "albedo.png"},
      {"roughness", {}, 0, folder / "roughness.png"},
  };
  for (const auto& c : cases) {
    Runner r;
    r.dialogs.save_answers = {folder / c.typed};
    r.dialogs.replace_answers = c.answers;
    // The requests are taken from the export dialog's own output, so the test covers the request
    // as the layer list builds it.
    FrameOutput pick = (*export_layer_dialog(0, 0))(1);
    r.run(std::move(pick.platform_requests));
    // Asserted, because the next check reads the first entry of this list.
    ASSERT_EQ(r.dialogs.replace_asked.size(), c.asked) << c.typed;
    if (c.asked) {
      EXPECT_EQ(r.dialogs.replace_asked[0], folder / "albedo.png") << c.typed;
    }
    EXPECT_EQ(exported(*r.queue), c.written) << c.typed;
  }
}

// The document's Save As answers with the name the controller writes and asks nothing
// itself: the controller's question is the only one.
TEST(PlatformRequests, DocumentSaveAsLeavesTheQuestionToTheController) {
  testing::AppFixture fx;
  std::ofstream(fx.folder / "scene.orv") << "the first file";
  Runner r;
  // The user types "scene" while "scene.orv" exists. The message must already carry the full name,
  // or the controller would look for a conflict on the wrong file.
  r.dialogs.save_answers = {fx.folder / "scene"};
  std::vector<PlatformRequest> requests;
  requests.push_back(save_document_as_request(fx.editor().document_controller->document_extension));
  r.run(std::move(requests));
  EXPECT_TRUE(r.dialogs.replace_asked.empty());
  auto guard = r.queue->write();
  ASSERT_EQ((*guard)->size(), 1u);
  const auto* chosen = message_as<ToolkitMessage>(*(*guard)->front());
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(*chosen, ToolkitMessage(ToolkitMessage::SaveDocumentAs{PersistentFile::file_system(fx.folder / "scene.orv")}));
  // Handing the message to the application is what raises the question: the controller now holds a
  // pending name conflict for scene.orv instead of having saved.
  fx.send(*chosen);
  const DocumentCommand& pending = fx.editor().document_controller->pending_command;
  EXPECT_EQ(pending.tag(), DocumentCommandTag::FileNameConflict);
  ASSERT_NE(pending.file(), nullptr);
  EXPECT_EQ(pending.file()->path(), fx.folder / "scene.orv");
}

TEST(PlatformRequests, RequestsRunInListOrderAndTheInertOneDoesNothing) {
  Runner r;
  std::vector<std::string> log;
  r.dialogs.log = &log;
  r.dialogs.save_answers = {fs::path("/d/kept")};
  std::vector<PlatformRequest> requests;
  requests.push_back(OpenUrlRequest{"https://example.org"});
  // Sits between two requests that leave a trace, so the log of "url" and "save" shows both that
  // it does nothing and that it does not stop the list.
  requests.push_back(InertRequest{"a", "b", 7});
  // Without a required extension the path is delivered as typed: "/d/kept" gains nothing.
  requests.push_back(SaveFileRequest{std::nullopt, std::nullopt, nullptr, file_callback()});
  r.run(std::move(requests));
  EXPECT_EQ(log, (std::vector<std::string>{"url", "save"}));
  EXPECT_EQ(r.urls, std::vector<std::string>{"https://example.org"});
  EXPECT_EQ(texts(*r.queue), std::vector<std::string>{"/d/kept"});
}

TEST(PlatformRequests, APoisonedQueueDropsTheAnswer) {
  Runner r;
  // Poisoned before the run, so the answer meets a queue that can no longer be locked. The
  // dialog's callback still runs, its message is dropped, and the run ends normally.
  r.queue->poison();
  bool called = false;
  auto callback = std::make_shared<std::function<MessageList(std::optional<fs::path>)>>([&](auto) {
    called = true;
    MessageList out;
    out.push_back(std::make_unique<Note>("lost"));
    return out;
  });
  std::vector<PlatformRequest> requests;
  requests.push_back(PickFolderRequest{callback, nullptr, {}});
  r.run(std::move(requests));
  EXPECT_TRUE(called);
  auto guard = r.queue->try_write();
  EXPECT_FALSE(guard);
}

// Sharing copies a file into a folder the user picks. Source and target folders are separate, so
// whatever appears in the target was put there by the share or by the test itself.
class ShareFile : public ::testing::Test {
 protected:
  fs::path folder = testing::make_test_folder();
  fs::path source = folder / "src" / "report.png";
  fs::path target = folder / "out";
  Runner r;

  void SetUp() override {
    fs::create_directories(source.parent_path());
    fs::create_directories(target);
    std::ofstream(source) << "pixels";
  }
  // Returns what the share printed to stderr. An empty string means no failure was told, which
  // holds for a written file and for a cancel alike; the tests look at the target folder to tell
  // them apart.
  std::string run_share(PersistentFile file) {
    std::vector<PlatformRequest> requests;
    requests.push_back(ShareFileRequest{std::move(file), 0, 0});
    ::testing::internal::CaptureStderr();
    r.run(std::move(requests));
    return ::testing::internal::GetCapturedStderr();
  }
  static std::string content(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(ShareFile, AFreeNameIsWrittenWithoutASecondDialog) {
  r.dialogs.folder_answers = {target};
  EXPECT_EQ(run_share(PersistentFile::file_system(source)), "");
  ASSERT_EQ(r.dialogs.folders.size(), 1u);
  EXPECT_EQ(r.dialogs.folders[0].title, "Save file to...");
  EXPECT_TRUE(r.dialogs.saved.empty());
  EXPECT_EQ(content(target / "report.png"), "pixels");
}

TEST_F(ShareFile, ATakenNameAsksWhereToSaveInstead) {
  std::ofstream(target / "report.png") << "older";
  r.dialogs.folder_answers = {target};
  // The folder dialog is answered first; because report.png is taken there, a save dialog follows,
  // starting in that folder with the same name proposed. The older file must keep its content.
  r.dialogs.save_answers = {target / "copy.png"};
  EXPECT_EQ(run_share(PersistentFile::file_system(source)), "");
  ASSERT_EQ(r.dialogs.saved.size(), 1u);
  EXPECT_EQ(r.dialogs.saved[0].title, "Save as...");
  EXPECT_EQ(r.dialogs.saved[0].proposed_name, "report.png");
  ASSERT_TRUE(r.dialogs.saved[0].start_directory);
  EXPECT_EQ(*r.dialogs.saved[0].start_directory, target);
  EXPECT_EQ(content(target / "report.png"), "older");
  EXPECT_EQ(content(target / "copy.png"), "pixels");
}

TEST_F(ShareFile, CancellingEitherDialogWritesNothing) {
  // No folder is scripted yet, so this run is cancelled at the first dialog. The second run below
  // picks a folder with the name taken and is cancelled at the save dialog, which is why one save
  // dialog is counted over both runs.
  EXPECT_EQ(run_share(PersistentFile::file_system(source)), "");
  std::ofstream(target / "report.png") << "older";
  r.dialogs.folder_answers = {target};
  EXPECT_EQ(run_share(PersistentFile::file_system(source)), "");
  EXPECT_EQ(r.dialogs.saved.size(), 1u);
  EXPECT_EQ(content(target / "report.png"), "older");
  // One entry, the older file: neither cancel left a partial or renamed copy behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1);
}

TEST_F(ShareFile, FailuresArePrintedAndAskNothing) {
  // Opening and closing the stream creates a file of zero bytes. It is reported like a missing
  // file.
  std::ofstream(folder / "empty.png").close();
  const struct {
    PersistentFile file;
    std::string line;
  } unreadable[] = {
      {PersistentFile::embedded("report.png"), "File share: could not read file data\n"},
      {PersistentFile::file_system(folder / "missing.png"), "File share: could not read file data\n"},
      {PersistentFile::file_system(folder / "empty.png"), "File share: could not read file data\n"},
  };
  for (const auto& c : unreadable) EXPECT_EQ(run_share(c.file), c.line) << c.file.path();
  // The data is read before the user is asked for a folder, so an unreadable file shows no dialog.
  EXPECT_TRUE(r.dialogs.folders.empty());

  r.dialogs.folder_answers = {folder / "no-such-folder"};
  const std::string printed = run_share(PersistentFile::file_system(source));
  // Just the start of the line is fixed, along with its newline below; the reason in between is
  // left open.
  EXPECT_EQ(printed.rfind("File share: failed to write file: ", 0), 0u) << printed;
  EXPECT_EQ(printed.back(), '\n');
}

// A stand-in zenity on PATH that records its argument vector and answers from a file.
class FakeZenity : public ::testing::Test {
 protected:
  fs::path folder = testing::make_test_folder();
  fs::path log = folder / "arguments";
  std::string saved_path;

  // The folder goes in front of PATH, so the script is found before an installed zenity while the
  // cat it calls is still found behind it. The two variables tell the script where its files are.
  void SetUp() override {
    const fs::path script = folder / "zenity";
    // The script ends each argument with byte 036 and each call with 035. Spaces and newlines
    // inside an argument therefore survive the log, which matters because one expected argument is
    // itself "--separator=" with a newline. It then prints the answer file and exits with the
    // noted status, or 0 if there is none.
    std::ofstream(script) << "#!/bin/sh\n"
                             "for a in \"$@\"; do printf '%s\\036' \"$a\"; done >> \"$FAKE_ZENITY_LOG\"\n"
                             "printf '\\035' >> \"$FAKE_ZENITY_LOG\"\n"
                             "cat \"$FAKE_ZENITY_DIR/answer\" 2>/dev/null\n"
                             "exit $(cat \"$FAKE_ZENITY_DIR/status\" 2>/dev/null || echo 0)\n";
    fs::permissions(script, fs::perms::owner_all);
    const char* path = getenv("PATH");
    saved_path = path ? path : "";
    setenv("PATH", (folder.string() + ":" + saved_path).c_str(), 1);
    setenv("FAKE_ZENITY_LOG", log.c_str(), 1);
    setenv("FAKE_ZENITY_DIR", folder.c_str(), 1);
  }
  // The environment belongs to the whole test process, so PATH must be put back or later tests
  // would search this test's folder.
  void TearDown() override { setenv("PATH", saved_path.c_str(), 1); }

  // Sets what the script prints and its exit status until the next call. Both files are rewritten,
  // so nothing from the previous answer is left; call it before the dialog it is meant for.
  void answer(const std::string& text, int status) {
    std::ofstream(folder / "answer") << text;
    std::ofstream(folder / "status") << status;
  }
  // Each recorded call's argument vector, program name left out.
  std::vector<std::vector<std::string>> calls() const {
    std::ifstream in(log);
    std::stringstream all;
    all << in.rdbuf();
    std::vector<std::vector<std::string>> out;
    std::vector<std::string> current;
    std::string argument;
    // Undoes the script's framing: 036 closes an argument and 035 closes a call. An empty argument
    // is kept as an empty string, so the number of arguments is the real one.
    for (char c : all.str()) {
      if (c == '\036') {
        current.push_back(std::exchange(argument, {}));
      } else if (c == '\035') {
        out.push_back(std::exchange(current, {}));
      } else {
        argument += c;
      }
    }
    return out;
  }
};

TEST_F(FakeZenity, EachDialogRunsWithItsOwnArgumentVector) {
  int asked = 0;
  // Stands for the runner's cancel check. It says no, and the count at the end shows that the
  // dialogs do ask it while they run.
  std::unique_ptr<FileDialogs> dialogs = make_zenity_dialogs([&] {
    ++asked;
    return false;
  });
  auto start = std::make_shared<const fs::path>("/home/u/my files");

  // The answer is split at newlines alone, so the space in the first name and the bar in the
  // second stay part of their paths.
  answer("/x/a b.png\n/x/c|d.png\n", 0);
  EXPECT_EQ(dialogs->open_files({{{"png", {"png"}}, {"jpg", {"jpg"}}}, start, true}),
            (std::vector<fs::path>{"/x/a b.png", "/x/c|d.png"}));
  answer("/x/doc.orv\n", 0);
  // The proposed name contains characters a shell would act on. It must arrive inside a single
  // --filename argument, unchanged.
  EXPECT_EQ(dialogs->save_file({"Save as...", "doc; rm -rf ~.orv", start}), fs::path("/x/doc.orv"));
  // Status 1 with no output is the user's cancel; for the question below, status 0 is the yes.
  answer("", 1);
  EXPECT_EQ(dialogs->pick_folder({"Save file to...", nullptr}), std::nullopt);
  answer("", 0);
  // The name looks like markup, so the question is run with --no-markup and the text must reach
  // the program literally.
  EXPECT_TRUE(dialogs->confirm_replace("/x/<b>old</b>.png"));
  // A path is printed, but the status is neither success nor cancel. The status decides, so the
  // printed path is not taken.
  answer("/x/chosen\n", 5);
  EXPECT_TRUE(dialogs->open_files({}).empty());

  // One list per call, in the order above. A start folder alone gets a trailing slash; with a
  // proposed name the two are joined. Where title, filter or start is absent its option is left
  // out, so the empty open dialog is a bare --file-selection.
  const std::vector<std::vector<std::string>> expected = {
      {"--file-selection", "--multiple", "--separator=\n", "--file-filter=png | *.png", "--file-filter=jpg | *.jpg",
       "--filename=/home/u/my files/"},
      {"--file-selection", "--save", "--title=Save as...",
       "--filename=/home/u/my files/doc; rm -rf ~.orv"},
      {"--file-selection", "--directory", "--title=Save file to..."},
      {"--question", "--no-markup", "--title=File Name Conflict",
       "--text=/x/<b>old</b>.png\nFile already exists and will be overwritten"},
      {"--file-selection"},
  };
  EXPECT_EQ(calls(), expected);
  EXPECT_GT(asked, 0);
}

TEST_F(FakeZenity, AMissingProgramIsToldOnceAndCountsAsCancelled) {
  // Points PATH at a folder that does not exist, so neither the script nor an installed zenity can
  // be started.
  setenv("PATH", (folder / "empty").c_str(), 1);
  int told = 0;
  std::unique_ptr<FileDialogs> dialogs = make_zenity_dialogs([] { return false; }, [&] { ++told; });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(dialogs->save_file({}), std::nullopt);
  EXPECT_TRUE(dialogs->open_files({}).empty());
  EXPECT_EQ(dialogs->pick_folder({}), std::nullopt);
  EXPECT_FALSE(dialogs->confirm_replace("/x/old.png"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "File dialogs unavailable: the program zenity could not be started\n");
  // Four dialogs failed to start, yet the callback ran once, just as the line on stderr was
  // printed once.
  EXPECT_EQ(told, 1);
}

TEST_F(FakeZenity, WithoutTheProgramEveryDialogIsCancelledAndTheUserToldOnce) {
  setenv("PATH", (folder / "empty").c_str(), 1);
  auto notifications = std::make_shared<NotificationCenter>();
  std::shared_ptr<DialogRunner> dialogs = make_zenity_dialog_runner(notifications, {});
  SharedMessageQueue queue = std::make_shared<MessageQueue>(MessageList{});
  ::testing::internal::CaptureStderr();
  // Two separate submissions of two requests each: the once-only notice must hold across
  // submissions, while each of the four callbacks still gets its cancelled answer, in order.
  for (int i = 0; i < 2; ++i) {
    std::vector<PlatformRequest> requests;
    requests.push_back(OpenFilesRequest{{"orv"}, nullptr, 0, files_callback()});
    requests.push_back(SaveFileRequest{std::nullopt, std::nullopt, nullptr, file_callback()});
    submit_to(dialogs)(std::move(requests), queue);
  }
  // The dialogs run apart from the test, so both the captured stderr and the queue are complete
  // only after this wait.
  ASSERT_TRUE(dialogs->wait_idle(std::chrono::seconds(10)));
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(texts(*queue), (std::vector<std::string>{"files 0", "none", "files 0", "none"}));
  const std::vector<NotificationEntry> shown = notifications->snapshot();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].notification.message, kDialogProgramMissing);
  EXPECT_EQ(shown[0].notification.kind, NotificationKind::Error);
  EXPECT_EQ(printed, "File dialogs unavailable: the program zenity could not be started\n");
}

// The frame loop sleeps in its wait for input while a dialog is open; the answer ends the wait
// (not the wait's timeout), and by then it is queued and the window takes input again.
TEST_F(FakeZenity, AnAnswerWakesTheFrameLoopOnceItIsQueued) {
  ASSERT_TRUE(sdl3::Init(sdl3::INIT_EVENTS)) << sdl3::GetError();
  sdl3::Event drained;
  // Events left from start-up would end the wait below at once and make the test pass without the
  // runner's own event.
  while (sdl3::PollEvent(&drained)) {
  }
  answer("/x/chosen.orv\n", 0);
  std::shared_ptr<DialogRunner> dialogs = make_zenity_dialog_runner(std::make_shared<NotificationCenter>(), {});
  SharedMessageQueue queue = std::make_shared<MessageQueue>(MessageList{});
  std::vector<PlatformRequest> requests;
  requests.push_back(SaveFileRequest{std::nullopt, std::nullopt, nullptr, file_callback()});
  submit_to(dialogs)(std::move(requests), queue);
  // True means an event arrived, false that ten seconds ran out. The queue is read right
  // afterwards, without waiting for idle, so the answer must have been queued before the event was
  // sent.
  const bool woken = sdl3::WaitEventTimeout(10'000);
  EXPECT_TRUE(woken);
  EXPECT_EQ(texts(*queue), std::vector<std::string>{"/x/chosen.orv"});
  EXPECT_FALSE(dialogs->busy());
  // The runner must be finished before SDL is shut down under it.
  ASSERT_TRUE(dialogs->wait_idle(std::chrono::seconds(10)));
  sdl3::Quit();
}

// A dialog program that never answers and leaves a child of its own behind, the way a zenity
// whose window was destroyed lives on; it notes its process ids.
// A window that claims to belong to process `pid`, as a dialog program's window does.
class DialogWindow {
 public:
  explicit DialogWindow(pid_t pid);
  // Defined where Connection is complete, at the end: a unique_ptr cannot delete a type that is
  // merely declared.
  ~DialogWindow();
  bool shown() const { return window_ != 0; }
  // Needs a window that was shown, and is meant to be called once: window_ keeps its value, so
  // shown() does not tell whether the window still exists.
  void destroy() const;

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
  unsigned long window_ = 0;
};

class HangingZenity : public FakeZenity {
 protected:
  void SetUp() override {
    // The base has already made the script executable; writing it anew keeps those permissions.
    // The new script adds a line to "shown" per dialog, starts a child, notes both process ids and
    // then waits.
    FakeZenity::SetUp();
    std::ofstream(folder / "zenity") << "#!/bin/sh\n"
                                        "echo shown >> \"$FAKE_ZENITY_DIR/shown\"\n"
                                        "sleep 600 &\n"
                                        "echo $$ $! > \"$FAKE_ZENITY_DIR/pids\"\n"
                                        "wait\n";
  }
  // The noted process ids, once the program has started.
  std::vector<pid_t> pids() {
    // Up to 500 tries 10 ms apart, about five seconds. Both numbers must be readable, as the file
    // exists for a moment before it is filled. On a timeout the list is empty, which callers catch
    // by asserting a size of 2.
    for (int i = 0; i < 500; ++i, usleep(10 * 1000)) {
      std::ifstream in(folder / "pids");
      pid_t shell = 0, child = 0;
      if (in >> shell >> child) return {shell, child};
    }
    return {};
  }
  // How many dialogs the script was started for; 0 if it never ran, since the file is then
  // missing.
  int shown() const {
    std::ifstream in(folder / "shown");
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }
  // Gone, or a zombie waiting for whoever adopted it.
  static bool ended(pid_t pid) {
    // Polls for up to about five seconds, because a killed process does not vanish at once.
    for (int i = 0; i < 500; ++i, usleep(10 * 1000)) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      if (!std::getline(stat, line)) return true;
      // The program name stands in parentheses and may itself contain spaces or a parenthesis, so
      // the last one is searched. In "123 (sleep) Z 1" it is at index 10 and the state letter at
      // 12.
      const std::size_t close = line.rfind(')');
      if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
    }
    return false;
  }
};

TEST_F(HangingZenity, TheRunnerReturnsAtOnceAndACancelEndsTheDialogAndWhatItStarted) {
  // The maker receives the runner's cancel check and hands it to the dialogs; without it a cancel
  // could not reach a dialog that is waiting for its program.
  auto dialogs = std::make_shared<DialogRunner>(
      [](std::function<bool()> cancelled) { return make_zenity_dialogs(std::move(cancelled)); },
      [](const std::string&) {});
  SharedMessageQueue queue = std::make_shared<MessageQueue>(MessageList{});
  const PlatformRequestRunner run = submit_to(dialogs);
  std::vector<PlatformRequest> requests;
  requests.push_back(SaveFileRequest{std::string("a.orv"), std::nullopt, nullptr, file_callback()});
  requests.push_back(OpenFilesRequest{{}, nullptr, 1, files_callback()});
  run(std::move(requests), queue);
  EXPECT_TRUE(dialogs->busy());
  // Waiting for the ids makes sure the first dialog is really open before it is cancelled; the
  // checks above the cancel would otherwise prove little.
  const std::vector<pid_t> started = pids();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_FALSE(dialogs->wait_idle(std::chrono::milliseconds(200)));
  EXPECT_TRUE(texts(*queue).empty());

  dialogs->cancel();
  ASSERT_TRUE(dialogs->wait_idle(std::chrono::seconds(10)));
  EXPECT_FALSE(dialogs->busy());
  // Both requests answer "cancelled"; the second dialog is never shown.
  EXPECT_EQ(texts(*queue), (std::vector<std::string>{"none", "files 0"}));
  EXPECT_EQ(shown(), 1);
  // Both the shell and the sleep it started must be gone; ending the shell alone would leave the
  // child running for ten minutes.
  for (pid_t pid : started) EXPECT_TRUE(ended(pid)) << pid;

  // Later requests are shown again.
  answer("/x/b.orv\n", 0);
  // This script answers at once. The cancel applied to what was submitted before it, so the same
  // runner must show the new dialog; back() is used because the two earlier answers are still
  // queued.
  std::ofstream(folder / "zenity") << "#!/bin/sh\ncat \"$FAKE_ZENITY_DIR/answer\"\n";
  std::vector<PlatformRequest> more;
  more.push_back(SaveFileRequest{std::nullopt, std::nullopt, nullptr, file_callback()});
  run(std::move(more), queue);
  ASSERT_TRUE(dialogs->wait_idle(std::chrono::seconds(10)));
  EXPECT_EQ(texts(*queue).back(), "/x/b.orv");
}

// Save As asks about replacing an existing file on the runner's thread as well: the question
// hangs like any dialog, the runner stays busy meanwhile, and a cancel answers it "no".
TEST_F(HangingZenity, TheReplaceQuestionRunsOnTheRunnerAndACancelKeepsTheFile) {
  const fs::path existing = folder / "old.orv";
  std::ofstream(existing) << "kept";
  // Just the question hangs. The save dialog prints the existing file's path and ends, so the
  // process ids found below belong to the replace question.
  std::ofstream(folder / "zenity") << "#!/bin/sh\n"
                                      "if [ \"$1\" = --question ]; then\n"
                                      "  echo shown >> \"$FAKE_ZENITY_DIR/shown\"\n"
                                      "  sleep 600 &\n"
                                      "  echo $$ $! > \"$FAKE_ZENITY_DIR/pids\"\n"
                                      "  wait\n"
                                      "fi\n"
                                      "echo '"
                                   << existing.string() << "'\n";
  auto dialogs = std::make_shared<DialogRunner>(
      [](std::function<bool()> cancelled) { return make_zenity_dialogs(std::move(cancelled)); },
      [](const std::string&) {});
  SharedMessageQueue queue = std::make_shared<MessageQueue>(MessageList{});
  std::vector<PlatformRequest> requests;
  requests.push_back(SaveFileRequest{std::nullopt, std::nullopt, nullptr, file_callback()});
  submit_to(dialogs)(std::move(requests), queue);
  const std::vector<pid_t> started = pids();
  ASSERT_EQ(started.size(), 2u) << "the replace question was not asked";
  EXPECT_TRUE(dialogs->busy());
  EXPECT_TRUE(texts(*queue).empty());

  dialogs->cancel();
  ASSERT_TRUE(dialogs->wait_idle(std::chrono::seconds(10)));
  // The refused question turns the chosen path into a cancelled save: the callback gets no file,
  // although one had been picked.
  EXPECT_EQ(texts(*queue), (std::vector<std::string>{"none"}));
  EXPECT_EQ(shown(), 1);
  for (pid_t pid : started) EXPECT_TRUE(ended(pid)) << pid;
}

// The program's runner ends a dialog whose window was closed by force while its program
// went on, after a short wait; a dialog that keeps its window stays open.
TEST_F(HangingZenity, ADialogThatLostItsWindowIsEndedAndOneThatKeepsItStays) {
  testing::XvfbServer server;
  if (!server.installed()) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_TRUE(server.start()) << server.error();
  // The dialog program keeps its process id; the test shows its window for it.
  std::ofstream(folder / "zenity") << "#!/bin/sh\n"
                                      "echo $$ 0 > \"$FAKE_ZENITY_DIR/pids\"\n"
                                      "exec sleep 600\n";
  auto center = std::make_shared<NotificationCenter>();
  std::shared_ptr<DialogRunner> dialogs = make_zenity_dialog_runner(center, [](const std::string&) {});
  SharedMessageQueue queue = std::make_shared<MessageQueue>(MessageList{});
  std::vector<PlatformRequest> requests;
  requests.push_back(OpenFilesRequest{{}, nullptr, 0, files_callback()});
  submit_to(dialogs)(std::move(requests), queue);
  const std::vector<pid_t> started = pids();
  ASSERT_EQ(started.size(), 2u);
  // The script writes 0 as the second number just so that pids() finds two; the first is the one
  // real process.
  const pid_t dialog = started[0];

  // The window is opened by the test but carries the dialog's process id, which is how it passes
  // for the dialog's own.
  const DialogWindow window(dialog);
  ASSERT_TRUE(window.shown());
  // Four seconds is well beyond the 1.5 second grace checked below, so a runner that ended dialogs
  // by time alone would fail here.
  EXPECT_FALSE(dialogs->wait_idle(std::chrono::seconds(4))) << "a dialog showing its window was ended";
  EXPECT_TRUE(texts(*queue).empty());

  const auto closed = std::chrono::steady_clock::now();
  window.destroy();
  ASSERT_TRUE(dialogs->wait_idle(std::chrono::seconds(10))) << "the dialog without its window was not ended";
  // The end must not come at once: at least 1.5 seconds pass after the window is gone.
  EXPECT_GE(std::chrono::steady_clock::now() - closed, std::chrono::milliseconds(1500)) << "no grace given";
  EXPECT_EQ(texts(*queue), std::vector<std::string>{"files 0"});
  EXPECT_TRUE(ended(dialog));
}

// The application under the runner, noting what reaches it.
class NotingApplication final : public PlatformApplication {
 public:
  // Borrowed from the test. Frames, input and quits go into one list, so their order can be
  // compared as well as their number.
  std::vector<std::string>* log;
  explicit NotingApplication(std::vector<std::string>* out) : log(out) {}
  bool is_dark_theme() override { return true; }
  void set_display_scale(std::uint32_t, std::uint32_t, float) override {}
  void update_frame(PlatformServices&) override { log->push_back("frame"); }
  void handle_input_event(const InputEvent& event, PlatformServices&) override { log->push_back(describe(event)); }
  void request_quit() override { log->push_back("quit"); }
  bool should_quit() override { return false; }
  void open_file(PersistentFile) override {}
  void render_frame(GpuResources&) override {}
  void release_gpu_resources() override {}
  void create_gpu_resources(GpuResources&, GpuFrameContext&) override {}
};

TEST_F(HangingZenity, BehindAnOpenDialogTheWindowPaintsTakesNoInputAndAQuitEndsTheDialogFirst) {
  std::vector<std::string> log;
  auto dialogs = std::make_shared<DialogRunner>(
      [](std::function<bool()> cancelled) { return make_zenity_dialogs(std::move(cancelled)); },
      [](const std::string&) {});
  auto center = std::make_shared<NotificationCenter>();
  std::unique_ptr<PlatformApplication> app =
      with_dialog_runner(std::make_unique<NotingApplication>(&log), dialogs, center);
  SharedMessageQueue queue = std::make_shared<MessageQueue>(MessageList{});
  testkit::FakePlatform services;
  const InputEvent press = InputEvent::Pointer{10, 10, 0, 0, 1, 0, 0, PointerPhase::Down, PointerKind::Mouse};
  const InputEvent release = InputEvent::Pointer{10, 10, 0, 0, 0, 0, 0, PointerPhase::Up, PointerKind::Mouse};
  const InputEvent key_down = InputEvent::Key{53, 1, 0};
  const InputEvent key_up = InputEvent::Key{53, 1, 1};
  const InputEvent typed = InputEvent::Text{InputEvent::TextKind::Commit, "5", 0, 0};

  // The press is delivered while no dialog is open. Its release comes after the dialog has opened
  // and must still get through, or the application would believe the button is held.
  app->handle_input_event(press, services);
  std::vector<PlatformRequest> requests;
  requests.push_back(OpenFilesRequest{{}, nullptr, 0, files_callback()});
  submit_to(dialogs)(std::move(requests), queue);
  ASSERT_EQ(pids().size(), 2u);
  app->handle_input_event(release, services);
  EXPECT_TRUE(center->snapshot().empty()) << "a release is the window's own";
  // Of these four the key release alone passes. The key press, the text and the pointer press are
  // dropped, as they would start something new behind the dialog.
  for (const InputEvent& event : {key_down, typed, key_up, press}) app->handle_input_event(event, services);
  app->update_frame(services);
  EXPECT_EQ(log, (std::vector<std::string>{describe(press), describe(release), describe(key_up), "frame"}));
  // What was dropped is told once for the dialog.
  const auto notices = center->snapshot();
  // Three events were dropped, but one notice stands for them all.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].notification.message, "A file dialog is open: answer it or close it to go on.");

  log.clear();
  // Ends the open dialog and then passes the quit on. When it returns the runner is idle and the
  // cancelled answer is queued, so the checks below need no wait.
  app->request_quit();
  EXPECT_EQ(log, std::vector<std::string>{"quit"});
  EXPECT_FALSE(dialogs->busy());
  EXPECT_EQ(texts(*queue), std::vector<std::string>{"files 0"});
  // With the dialog gone, a press reaches the application again.
  app->handle_input_event(press, services);
  EXPECT_EQ(log.back(), describe(press));
}

// The folder request of the first button below `node` that makes one.
const PickFolderRequest* folder_request(const Node& node) {
  // Looks at the node itself before its children, depth first, and gives null if no widget in the
  // tree prepares such a request.
  if (const auto* source = dynamic_cast<const PreparedOutputSource*>(node.widget.get())) {
    for (const PlatformRequest& request : source->prepared_output().platform_requests) {
      if (const auto* folder = std::get_if<PickFolderRequest>(&request)) return folder;
    }
  }
  for (const Node& child : node.children) {
    if (const PickFolderRequest* found = folder_request(child)) return found;
  }
  return nullptr;
}

// A missing file reads as an empty string, which the export test uses to check that a file was not
// created.
std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Export All into a folder as the program runs it: the button's folder request, the
// dialogs, the message the answer makes and the handler's run. Files already there are
// asked about once for the whole run; two textures of one name both land.
TEST(PlatformRequests, ExportIntoAFolderAsksOnceForTheFilesItReplacesAndKeepsEveryTexture) {
  struct Case {
    const char* what;
    std::vector<std::string> existing;
    std::deque<bool> answers;
    std::vector<std::string> log;  // the dialogs shown
    bool written;
  };
  // One existing file is asked about by name, several by folder and count, hence the two different
  // log entries. The last case lacks Albedo_2.png, so it also shows that a No creates no new file.
  const std::vector<Case> cases{
      {"nothing there", {}, {}, {"folder"}, true},
      {"one there, replaced", {"Normal.png"}, {true}, {"folder", "replace?"}, true},
      {"several there, replaced", {"Albedo.png", "Albedo_2.png", "Normal.png"}, {true}, {"folder", "replace files?"}, true},
      {"several there, kept", {"Albedo.png", "Normal.png"}, {false}, {"folder", "replace files?"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::AppFixture fx;
    EditorState& editor = fx.editor();
    model::TextureSet set;
    set.name = "Body";
    set.reference_resolution = {2, 2};
    editor.model.texture_sets.push_back(std::move(set));
    // Two textures share a name, so the run must make Albedo.png, Albedo_2.png and Normal.png. If
    // the second Albedo took the first one's name, a file would be missing below.
    for (const char* name : {"Albedo", "Albedo", "Normal"}) {
      model::ExportTexture texture;
      texture.name_format = model::SharedString(name);
      texture.active.value = true;
      editor.model.export_profile.textures.push_back(std::move(texture));
    }
    const fs::path folder = fx.folder / "out";
    fs::create_directory(folder);
    for (const std::string& name : c.existing) std::ofstream(folder / name) << "old";

    const std::optional<Node> row =
        export_execute_row(editor.model.export_profile.textures, editor.model.texture_sets.size());
    ASSERT_TRUE(row);
    const PickFolderRequest* request = folder_request(*row);
    ASSERT_TRUE(request);
    Runner r;
    std::vector<std::string> log;
    r.dialogs.log = &log;
    r.dialogs.folder_answers = {folder};
    r.dialogs.replace_answers = c.answers;
    std::vector<PlatformRequest> requests;
    // The button's own request is run, so its folder callback and its check for existing files are
    // the ones the program uses.
    requests.push_back(*request);
    r.run(std::move(requests));
    EXPECT_EQ(log, c.log);
    if (!r.dialogs.replace_files_asked.empty()) {
      // The count is of the files that would be replaced, not of those written: 3 in the third
      // case and 2 in the fourth, though three textures are exported in both.
      EXPECT_EQ(r.dialogs.replace_files_asked[0], std::make_pair(folder, c.existing.size()));
    }
    {
      // The export happens here, when the application handles the queued messages; until then the
      // run has only asked its questions.
      auto guard = r.queue->write();
      for (const auto& message : **guard) fx.send(*message);
    }

    const std::string png_magic = "\x89PNG";
    for (const char* name : {"Albedo.png", "Albedo_2.png", "Normal.png"}) {
      const bool was_there = std::find(c.existing.begin(), c.existing.end(), name) != c.existing.end();
      const std::string text = file_text(folder / name);
      // A yes must leave a new picture under all three names, told by the first four bytes of a
      // PNG. After a no, the old files still read "old" and the others do not exist.
      if (c.written) {
        EXPECT_EQ(text.substr(0, 4), png_magic) << name;
      } else {
        EXPECT_EQ(text, was_there ? "old" : "") << name;
      }
    }
  }
}

}  // namespace
}  // namespace orvel

// Last: Xlib defines macros such as None and Status.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace orvel {
namespace {

// Completes the type declared in DialogWindow, so that Xlib's types stay out of the code above the
// includes. A null display means no connection was made.
struct DialogWindow::Connection {
  Display* display = nullptr;
};

DialogWindow::DialogWindow(pid_t pid) : connection_(std::make_unique<Connection>()) {
  Display* display = XOpenDisplay(nullptr);
  // Without a display window_ stays 0 and shown() is false, which the test asserts before going
  // on.
  if (!display) return;
  connection_->display = display;
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 200, 100, 0, 0, 0);
  // Xlib takes property data of format 32 as an array of long, even where long has 64 bits, so the
  // id is widened first; passing the address of a pid_t would read past it.
  const unsigned long value = static_cast<unsigned long>(pid);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&value), 1);
  XMapWindow(display, window);
  // Xlib buffers requests. The sync waits until the server has handled them, so the window and its
  // process id are in place when the constructor returns.
  XSync(display, False);
  window_ = window;
}

DialogWindow::~DialogWindow() {
  // Closing the connection also removes the window if it is still there, so a test that ends early
  // leaves none behind.
  if (connection_->display) XCloseDisplay(connection_->display);
}

void DialogWindow::destroy() const {
  XDestroyWindow(connection_->display, window_);
  // Makes sure the window is really gone on return; a request still in the buffer would delay the
  // moment the test measures from.
  XSync(connection_->display, False);
}

}  // namespace
}  // namespace orvel
