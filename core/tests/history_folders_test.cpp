/*
 * Runs the document history's folder code against the real file system and checks modes, links and
 * locks with POSIX calls. A recorder's id names a folder inside this process's run folder, and its
 * record files go into that folder; the tests follow this path from creation through measuring to
 * removal. Tests that use the process's run folder share it, so they make fresh recorder ids to
 * stay apart. The last two tests deal with whole run folders, where a held lock tells a live run
 * from an ended one.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/model/byte_sink.h"
#include "core/state/document_history.h"
#include "editor_test_support.h"
#include "test_dir.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::history_runs_folder;

// lstat looks at a link itself instead of its target. The mask drops the file type bits and keeps
// the permission and special bits.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A file that cannot be opened reads as an empty string.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Repeated calls in one process must give the same folder, because tests build expected record
// paths from it.
fs::path root() {
  auto r = history_root_directory();
  EXPECT_TRUE(r.ok());
  return *r;
}

TEST(HistoryFolders, RecordIdsAreMillisecondsAndACounter) {
  // Nanoseconds are cut down to whole milliseconds: 1,999,999 ns is 1 ms with the rest dropped,
  // and the counter 7 follows the underscore.
  EXPECT_EQ(history_record_id(1'999'999, 7), "1_7");
  EXPECT_EQ(history_record_id(1'700'000'000'123'999'999, 0), "1700000000123_0");
  // A clock before 1970 counts as 0 instead of stopping the program.
  EXPECT_EQ(history_record_id(-5'000'000'000, 3), "0_3");

  // Made in the same millisecond, ids still differ by their counter.
  const HistoryRecorder a = new_history_recorder("history.layer.add");
  const HistoryRecorder b = new_history_recorder("history.layer.add");
  EXPECT_EQ(a.label, "history.layer.add");
  EXPECT_EQ(a.size_bytes, 0u);
  EXPECT_NE(a.id, b.id);
  const auto digits = a.id.find('_');
  ASSERT_NE(digits, std::string::npos);
  EXPECT_EQ(a.id.find_first_not_of("0123456789"), digits);
  // The counters differ by exactly 1 even if the clock ticked between the two calls. This holds
  // only while no other recorder is made between them.
  EXPECT_EQ(std::stoull(b.id.substr(b.id.find('_') + 1)), std::stoull(a.id.substr(digits + 1)) + 1);
}

TEST(HistoryFolders, RecordsLiveInAPrivateRunFolderUnderTheUserCache) {
  const fs::path run = root();
  EXPECT_EQ(run.parent_path(), history_runs_folder());
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(run.filename().string().rfind("run-", 0), 0u);
  EXPECT_EQ(mode_of(history_runs_folder().parent_path()), 0700u);
  EXPECT_EQ(mode_of(history_runs_folder()), 0700u);
  EXPECT_EQ(mode_of(run), 0700u);

  const HistoryRecorder recorder = new_history_recorder("x");
  auto dir = create_recorder_directory(recorder);
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(*dir, run / recorder.id);
  EXPECT_EQ(mode_of(*dir), 0700u);
  EXPECT_TRUE(create_recorder_directory(recorder).ok());  // existing: still success

  auto file = create_record_file(recorder, "scene.bin");
  ASSERT_TRUE(file.ok());
  const std::byte bytes[3] = {std::byte{1}, std::byte{2}, std::byte{3}};
  ASSERT_TRUE((*file)->write_some(bytes).ok());
  ASSERT_TRUE((*file)->close());
  EXPECT_EQ(mode_of(*dir / "scene.bin"), 0600u);
  EXPECT_EQ(fs::file_size(*dir / "scene.bin"), 3u);

  // Ids that would leave the run folder are refused.
  for (const char* bad : {"", ".", "..", "../escape", "a/b", "lock"}) {
    // An empty id or "." would name the run folder itself. "lock" stays inside it but would
    // collide with the run's lock file, which sits beside the record folders.
    EXPECT_FALSE(create_recorder_directory(HistoryRecorder{"x", bad, 0}).ok()) << bad;
  }
  // From the run folder, "../escape" would land next to it, among the other runs.
  EXPECT_FALSE(fs::exists(run.parent_path() / "escape"));
}

TEST(HistoryFolders, APlantedLinkMakesTheWriteFailAndLeavesItsTargetUntouched) {
  testing::TestDir outside;
  // Where a record folder goes.
  const HistoryRecorder folder_link = new_history_recorder("x");
  fs::create_directory_symlink(outside.path(), root() / folder_link.id);
  // An existing real folder counts as success, so a link in its place must be told apart from one.
  // Otherwise records would be written into the link's target.
  EXPECT_EQ(create_recorder_directory(folder_link).error().kind(), DocumentFileErrorKind::FileSystemPermissionDenied);
  EXPECT_EQ(create_record_file(folder_link, "scene.bin").error().kind(),
            DocumentFileErrorKind::FileSystemPermissionDenied);
  EXPECT_TRUE(fs::is_empty(outside.path()));

  // Where a record file goes.
  const HistoryRecorder file_link = new_history_recorder("x");
  ASSERT_TRUE(create_recorder_directory(file_link).ok());
  write_text(outside.path() / "victim", "keep me");
  fs::create_symlink(outside.path() / "victim", root() / file_link.id / "surface.bin");
  // Following the link while opening for writing could empty or overwrite the victim, so its text
  // is read back afterwards.
  EXPECT_EQ(create_record_file(file_link, "surface.bin").error().kind(), DocumentFileErrorKind::FileWriteFailed);
  EXPECT_EQ(read_text(outside.path() / "victim"), "keep me");
}

TEST(HistoryFolders, MeasuringCountsRegularFilesOnlyAndNeverFollowsLinks) {
  HistoryRecorder recorder = new_history_recorder("x");
  // Never made: size 0 and FileWriteFailed.
  recorder.size_bytes = 99;
  EXPECT_EQ(measure_recorder_directory(recorder).error().kind(), DocumentFileErrorKind::FileWriteFailed);
  // The stale 99 shows that a failed measurement resets the size instead of leaving the old one.
  EXPECT_EQ(recorder.size_bytes, 0u);

  const fs::path dir = *create_recorder_directory(recorder);
  write_text(dir / "0", std::string(10, 'a'));
  fs::create_directories(dir / "sub" / "deeper");
  write_text(dir / "sub" / "1", std::string(20, 'b'));
  write_text(dir / "sub" / "deeper" / "2", std::string(30, 'c'));
  testing::TestDir outside;
  write_text(outside.path() / "big", std::string(1000, 'd'));
  fs::create_symlink(outside.path() / "big", dir / "file_link");
  fs::create_directory_symlink(outside.path(), dir / "sub" / "folder_link");
  ASSERT_TRUE(measure_recorder_directory(recorder).ok());
  // 10 + 20 + 30 = 60 from the three nested files. The 1000-byte file is reachable through both
  // links and adds nothing.
  EXPECT_EQ(recorder.size_bytes, 60u);

  // A plain file where the folder goes is not a folder.
  HistoryRecorder not_folder = new_history_recorder("x");
  write_text(root() / not_folder.id, "x");
  EXPECT_FALSE(measure_recorder_directory(not_folder).ok());
  EXPECT_EQ(not_folder.size_bytes, 0u);
}

TEST(HistoryFolders, RemovingTakesTheWholeFolderAndIsSilentForOneNeverMade) {
  const HistoryRecorder recorder = new_history_recorder("x");
  const fs::path dir = *create_recorder_directory(recorder);
  fs::create_directories(dir / "sub");
  write_text(dir / "sub" / "0", "tile");
  testing::TestDir outside;
  write_text(outside.path() / "kept", "kept");
  fs::create_directory_symlink(outside.path(), dir / "link");
  remove_recorder_directory(recorder.id);
  // symlink_status does not follow links, so even a dangling link left at this path would count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir)));
  EXPECT_EQ(read_text(outside.path() / "kept"), "kept");

  remove_recorder_directory(new_history_recorder("never").id);
  // Resolved from the run folder, this id would reach the parent of the runs folder, so removal
  // must refuse it as well.
  remove_recorder_directory("../..");
  EXPECT_TRUE(fs::exists(root()));
}

// A run folder as another process leaves it; `hold` keeps its lock as a live run does.
struct FakeRun {
  fs::path folder;
  // Stays -1 when there is no lock file, and the destructor then closes nothing.
  int lock_fd = -1;
  FakeRun(const fs::path& runs, const std::string& name, bool lock_file, bool hold) : folder(runs / name) {
    fs::create_directories(folder / "records" / "1_1");
    write_text(folder / "records" / "1_1" / "model", "saved");
    if (!lock_file) return;
    lock_fd = ::open((folder / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A flock belongs to the open file, not to the process. A second open of the same lock file
    // therefore conflicts with this one, which lets a single process play the other, live run.
    if (hold) {
      EXPECT_EQ(::flock(lock_fd, LOCK_EX | LOCK_NB), 0);
    }
  }
  ~FakeRun() {
    // Closing the descriptor also releases the lock, so a FakeRun counts as live only while the
    // object exists.
    if (lock_fd >= 0) ::close(lock_fd);
  }
};

TEST(HistoryFolders, EndedRunsAreRemovedAndLiveOnesKept) {
  testing::TestDir runs;
  FakeRun ended(runs.path(), "run-ended1", true, false);
  // A run without a lock file counts as ended, like one whose lock nobody holds.
  FakeRun crashed_early(runs.path(), "run-nolock", false, false);
  FakeRun live(runs.path(), "run-live01", true, true);
  // Has no lock either, but its name lacks the "run-" prefix, so the cleanup must pass it by.
  FakeRun other(runs.path(), "keep-me", false, false);
  testing::TestDir target;
  write_text(target.path() / "kept", "kept");
  fs::create_directory_symlink(target.path(), runs.path() / "run-link01");

  remove_ended_history_runs(runs.path());
  EXPECT_FALSE(fs::exists(ended.folder));
  EXPECT_FALSE(fs::exists(crashed_early.folder));
  EXPECT_TRUE(fs::exists(live.folder / "records" / "1_1" / "model"));
  EXPECT_TRUE(fs::exists(other.folder));
  // The name matches the prefix, yet a link is neither removed nor followed.
  EXPECT_TRUE(fs::is_symlink(runs.path() / "run-link01"));
  EXPECT_EQ(read_text(target.path() / "kept"), "kept");
}

TEST(HistoryFolders, AProcessRemovesEndedRunsAtStartAndItsOwnRunAtExit) {
  // Called before the fork, so the parent already has its run and the child inherits that state.
  // The ended run is planted afterwards, leaving the child's start to remove it.
  const fs::path mine = root();
  FakeRun ended(history_runs_folder(), "run-gone01", true, false);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A forked process gets a run of its own; its normal exit removes it.
    ::close(pipe_fds[0]);
    auto run = history_root_directory();
    const std::string text = run ? run->string() : std::string();
    const HistoryRecorder recorder = new_history_recorder("x");
    const bool made = create_record_file(recorder, "model").ok();
    // One flag character, then the run path: "1" and the path when the record file was made, "0"
    // and the path when it was not.
    const std::string message = (made ? "1" : "0") + text;
    (void)!::write(pipe_fds[1], message.data(), message.size());
    ::close(pipe_fds[1]);
    // std::exit runs the exit handlers and static destructors, which _exit would skip, and keeps
    // the child from returning into the test runner.
    std::exit(0);
  }
  ::close(pipe_fds[1]);
  // Reading ends only when every write end is closed, which is why the parent closed its own copy
  // first.
  std::string message;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) message.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  // The child removes its run while exiting, after the pipe is closed, so the folder checks below
  // must wait for the process to end.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_GT(message.size(), 1u);
  EXPECT_EQ(message[0], '1');
  const fs::path child_run = message.substr(1);
  EXPECT_EQ(child_run.parent_path(), history_runs_folder());
  EXPECT_NE(child_run, mine);
  EXPECT_FALSE(fs::exists(child_run));
  EXPECT_FALSE(fs::exists(ended.folder));
  // The child inherited knowledge of this run through the fork, and its exit must not take the
  // parent's folder with it.
  EXPECT_TRUE(fs::exists(mine));  // this process still runs
}

}  // namespace
}  // namespace orvel
