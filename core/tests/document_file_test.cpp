/*
 * Saves and loads documents on the real file system in a temporary folder, then checks the bytes
 * on disk, the error kind and the printed lines. The four save routes must produce files that the
 * same loader reads back, and a failed save must leave the old bytes and no extra file. Conditions
 * that would harm the test process itself, such as failing writes, size limits, SIGKILL and
 * dropped rights, are set up in a child process. The child reports through its exit code: 0 for
 * success, 1 plus the error kind for a failure, 100 when the condition could not be set up.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/process_signals.h"
#include "codec_test_support.h"
#include "core/document/document_file_names.h"
#include "core/document/document_load.h"
#include "core/document/document_save.h"
#include "core/document/new_document.h"
#include "core/model/byte_sink.h"
#include "core/model/record_writer.h"
#include "document_test_support.h"
#include "fault_injection.h"
#include "filesys/file_replacement.h"
#include "test_dir.h"

namespace orvel {
namespace {

using model::testing::bytes;
using model::testing::hex;
using testing::blank_timings;
using testing::capture_console;
using testing::captured_console;
using testing::file_bytes;
using testing::file_text;
using testing::TestDir;

constexpr SaveRoute kRoutes[] = {SaveRoute::CompressedDirect, SaveRoute::PlainDirect, SaveRoute::PlainInMemory,
                                 SaveRoute::CompressedInMemory};

bool compressed(SaveRoute r) { return r == SaveRoute::CompressedDirect || r == SaveRoute::CompressedInMemory; }

// Builds the reference for an uncompressed document: a map with one entry whose key is "model" and
// whose value is the model record. The checks are EXPECT because ASSERT needs a function that
// returns void.
std::vector<std::byte> plain_body(const model::Model& m) {
  model::MemorySink sink;
  model::RecordEncoder encoder(sink);
  EXPECT_TRUE(encoder.write_map_header(1).ok());
  EXPECT_TRUE(encoder.write_str("model").ok());
  EXPECT_TRUE(encoder.write_record(m).ok());
  return sink.take();
}

// The buffer starts at zstd's worst-case size, so lack of room cannot make the compression fail,
// and is then cut to the real length. The one-shot call records the content size in the frame,
// which the save routes do not, so the loader meets both kinds of frame.
std::vector<std::byte> zstd_frame(const std::vector<std::byte>& body) {
  std::vector<std::byte> out(ZSTD_compressBound(body.size()));
  const std::size_t n = ZSTD_compress(out.data(), out.size(), body.data(), body.size(), 3);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

std::vector<std::byte> join(std::vector<std::byte> a, const std::vector<std::byte>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string as_text(const std::vector<std::byte>& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

Result<DocumentState, DocumentFileError> load(const std::filesystem::path& path) {
  return load_document("orv", PersistentFile::file_system(path));
}

TEST(DocumentSave, EveryRouteRoundTripsAPopulatedModelThroughItsFamily) {
  TestDir dir;
  const model::Model m = testing::populated_model();
  const std::vector<std::byte> body = plain_body(m);
  // The reference comes from the encoder itself, so comparing files with it would miss a format
  // change that reaches both. Pinning the first bytes catches such a change at the start of the
  // document.
  ASSERT_EQ(hex({body.begin(), body.begin() + 9}), hex(bytes(R"(81 a5 "model" 86 a7)")));
  for (SaveRoute route : kRoutes) {
    SCOPED_TRACE(static_cast<int>(route));
    const auto path = dir / "scene.orv";
    ASSERT_TRUE(save_document_by_route(route, PersistentFile::file_system(path), m).ok());
    const std::vector<std::byte> file = file_bytes(path);
    if (compressed(route)) {
      ASSERT_EQ(hex({file.begin(), file.begin() + 4}), "28 b5 2f fd");
      // The frame does not record the content size.
      EXPECT_EQ(ZSTD_getFrameContentSize(file.data(), file.size()), ZSTD_CONTENTSIZE_UNKNOWN);
      EXPECT_EQ(model::testing::zstd_decompress(file), body);
    } else {
      EXPECT_EQ(file, body);
    }
    // Both families go through the same call: the loader is not told which route wrote the file. A
    // loaded document starts with an empty undo list and counts as saved.
    auto loaded = load(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error().debug_text();
    EXPECT_EQ(loaded->model, m);
    EXPECT_TRUE(loaded->history.undo.empty());
    EXPECT_FALSE(loaded->history.has_unsaved_changes());
    // One entry means that the route left no temporary file behind and replaced the file written
    // by the route before it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
}

// When the first option is set, the second makes no difference; otherwise it chooses between the
// two plain routes. None of the four combinations gives CompressedInMemory, so tests that need
// that route name it through save_document_by_route.
TEST(DocumentSave, TheOptionsPickTheRoute) {
  EXPECT_EQ(save_route({true, false}), SaveRoute::CompressedDirect);
  EXPECT_EQ(save_route({true, true}), SaveRoute::CompressedDirect);
  EXPECT_EQ(save_route({false, true}), SaveRoute::PlainDirect);
  EXPECT_EQ(save_route({false, false}), SaveRoute::PlainInMemory);
}

TEST(DocumentSave, ANewDocumentSavedAndLoadedKeepsItsValues) {
  TestDir dir;
  const model::Model m = model::new_document_model();
  ASSERT_TRUE(save_document({}, PersistentFile::file_system(dir / "new.orv"), m).ok());
  auto loaded = load(dir / "new.orv");
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->model, m);
  // The id is not carried through the file: the loaded value has a different one. The models still
  // compare equal, so model equality does not depend on this id.
  EXPECT_NE(loaded->model.layout.split_ratio.id, m.layout.split_ratio.id);
}

TEST(DocumentSave, EachRoutePrintsItsTimingLines) {
  TestDir dir;
  const auto file = PersistentFile::file_system(dir / "a.orv");
  const model::Model m = model::new_document_model();
  const std::size_t plain_size = plain_body(m).size();
  struct Case {
    SaveRoute route;
    std::string out;
  };
  const Case cases[] = {
      {SaveRoute::CompressedDirect, "  Serialize: <t>\n  Compress + flush: <t>\n"},
      {SaveRoute::PlainDirect, "  Serialize + write: <t>\n"},
      {SaveRoute::PlainInMemory, "  Serialize: <t> (" + std::to_string(plain_size) + " bytes)\n  Write: <t>\n"},
  };
  for (const Case& c : cases) {
    capture_console();
    ASSERT_TRUE(save_document_by_route(c.route, file, m).ok());
    EXPECT_EQ(captured_console().out, c.out);
  }
  // Handled apart from the table because the printed count is the compressed size, which is known
  // only once the file exists. The plain in-memory route prints the size of the uncompressed body
  // instead.
  capture_console();
  ASSERT_TRUE(save_document_by_route(SaveRoute::CompressedInMemory, file, m).ok());
  const std::string out = captured_console().out;
  EXPECT_EQ(out, "  Serialize: <t> (" + std::to_string(std::filesystem::file_size(dir / "a.orv")) +
                     " bytes)\n  Write: <t>\n");

  capture_console();
  ASSERT_TRUE(load(dir / "a.orv").ok());
  const auto console = captured_console();
  EXPECT_EQ(console.out, "Document Read PersistentFile { source: FileSystem(\"" + (dir / "a.orv").string() +
                             "\") }\n  Read + deserialize: <t>\n");
  EXPECT_EQ(console.err, "");
  // Checks the helper that the expectations above depend on. It blanks durations with two decimals
  // and leaves 3.4ms alone, so a change to one decimal in the printed lines would make those
  // comparisons fail.
  EXPECT_EQ(blank_timings("12.34ms 1.50s 350.00\u00b5s 7.00ns 3.4ms"), "<t> <t> <t> <t> 3.4ms");
}

// Runs `save` over the document at `path` and checks that it failed with one of `kinds`
// and left the old bytes and nothing else in the folder.
void expect_failed_save_keeps_old_file(const std::filesystem::path& path, std::vector<DocumentFileErrorKind> kinds,
                                       const std::function<Result<void, DocumentFileError>()>& save) {
  const std::string old = file_text(path);
  // Counts the entries before the save instead of expecting one, so the caller's folder may hold
  // other files.
  const auto before = std::distance(std::filesystem::directory_iterator(path.parent_path()), {});
  auto r = save();
  // A failed ASSERT returns from this helper only; the caller's loop goes on with its next route.
  ASSERT_FALSE(r.ok());
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), r.error().kind()), kinds.end()) << r.error().debug_text();
  EXPECT_EQ(file_text(path), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), before);
}

// The mutable borrow has to live until the loop ends, because releasing it would let the record be
// written. The refusal comes from the encoder and not from the disk, so the kind is
// SerializationError, even on the direct routes that write while they encode.
TEST(DocumentSave, AFailedWriteOfTheRecordsKeepsThePreviousFile) {
  TestDir dir;
  const auto path = dir.write("scene.orv", "previous document bytes");
  const auto file = PersistentFile::file_system(path);
  model::Model m = testing::populated_model();
  // A paint colour being changed refuses to be written, after the bytes before it went out.
  auto hold = m.domains.custom[0].paint_color.borrow_mut();
  for (SaveRoute route : kRoutes) {
    SCOPED_TRACE(static_cast<int>(route));
    capture_console();
    expect_failed_save_keeps_old_file(path, {DocumentFileErrorKind::SerializationError},
                                      [&] { return save_document_by_route(route, file, m); });
    // A timing line stands for a finished stage, so a serialization that fails prints none.
    EXPECT_EQ(captured_console().out, "");
  }
}

// A model whose compressed file is about 4 MiB: a reference of random pixels.
model::Model huge_model() {
  model::Model m = testing::populated_model();
  model::ImageReference noise;
  noise.name = "noise";
  noise.resolution = {1024, 1024};
  // The fixed seed gives the same pixels on each run, so a failure can be repeated.
  std::mt19937 rng(11);
  noise.pixels.resize(1024 * 1024);
  for (auto& p : noise.pixels) {
    // One 32-bit draw fills the four bytes of a pixel: 1024 * 1024 pixels make 4 MiB. Random bytes
    // hardly compress, so the compressed routes also pass the 1 MiB mark at which the kill test
    // stops them.
    const std::uint32_t v = rng();
    p = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
         static_cast<std::uint8_t>(v >> 24)};
  }
  m.references.images.push_back(noise);
  return m;
}

// Directory iteration has no fixed order; a set lets tests compare the whole content of a folder
// at once.
std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// The offset keeps 0 free for success. FileSystemPermissionDenied has the value 0 and becomes 1,
// FileWriteFailed becomes 2, and the largest kind tested, 9, becomes 10, well clear of the 100
// used for a failed setup.
constexpr int error_code(DocumentFileErrorKind kind) { return 1 + static_cast<int>(kind); }

// The save's error kind as an exit code; 0 for success.
int exit_code(const Result<void, DocumentFileError>& r) { return r.ok() ? 0 : error_code(r.error().kind()); }

TEST(DocumentSave, AFailingFileSystemIsAFailedWriteAndKeepsThePreviousFile) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer runtime probes memory by writing to its own pipes, which the filter fails too.
  GTEST_SKIP() << "write filter conflicts with the sanitizer runtime";
#endif
  TestDir dir;
  const auto path = dir.write("scene.orv", "previous document bytes");
  const auto file = PersistentFile::file_system(path);
  const model::Model m = testing::large_model();
  for (int error : {ENOSPC, EFBIG, EPIPE, EIO, EDQUOT}) {
    for (SaveRoute route : kRoutes) {
      SCOPED_TRACE(std::string(std::strerror(error)) + ", route " + std::to_string(static_cast<int>(route)));
      // The filter is put in place inside the child, so the parent can still write, and the next
      // pair of error and route starts from a process without a filter.
      const testing::ChildEnd end = testing::run_in_child([&] {
        if (!testing::fail_file_writes_with(error)) return 100;
        return exit_code(save_document_by_route(route, file, m));
      });
      // Has to come before the comparison below: 100 says that the filter could not be installed,
      // which tells nothing about saving.
      if (end.exit_code == 100) GTEST_SKIP() << "cannot filter system calls";
      EXPECT_EQ(end.exit_code, error_code(DocumentFileErrorKind::FileWriteFailed));
      // The system's reason must reach the user as exactly one line. The exit code carries just
      // the kind, so this text is what tells a full disk from an I/O error.
      EXPECT_EQ(end.err, std::string("Document write failed: ") + std::strerror(error) + "\n");
      EXPECT_EQ(file_text(path), "previous document bytes");
      EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"scene.orv"});
    }
  }
}

TEST(DocumentSave, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProgram) {
  TestDir dir;
  const auto path = dir.write("scene.orv", "previous document bytes");
  const auto file = PersistentFile::file_system(path);
  const model::Model m = testing::large_model();
  for (SaveRoute route : kRoutes) {
    SCOPED_TRACE(static_cast<int>(route));
    // Files may not grow past 4 KiB, as under "ulimit -f 4".
    const testing::ChildEnd end = testing::run_in_child([&] {
      // Must run before the save. A write past the limit raises SIGXFSZ, whose default action ends
      // the process; with the signal ignored the write fails with EFBIG, which the save can report
      // as "File too large".
      ignore_write_failure_signals();
      rlimit limit{};
      if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
      // Lowers the soft limit and leaves the hard one as it was. Limits belong to the process, so
      // the parent's files are not affected.
      limit.rlim_cur = 4096;
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
      const int code = exit_code(save_document_by_route(route, file, m));
      // Runs after the failed save, and the child then returns normally. The parent checks this
      // through signal 0 and the save's own exit code.
      print_line("the program goes on");
      return code;
    });
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.exit_code, error_code(DocumentFileErrorKind::FileWriteFailed));
    EXPECT_EQ(end.err, "Document write failed: File too large\n");
    EXPECT_EQ(file_text(path), "previous document bytes");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"scene.orv"});
  }
}

TEST(DocumentSave, TheNextSaveRemovesWhatSavesKilledHalfWayLeftBehind) {
  TestDir dir;
  const model::Model old_model = testing::populated_model();
  const auto path = dir / "scene.orv";
  const auto file = PersistentFile::file_system(path);
  ASSERT_TRUE(save_document({}, file, old_model).ok());
  const std::string old = file_text(path);
  const model::Model big = huge_model();
  // Name of the file left by the previous killed save, empty in the first round. Comparing with it
  // shows that a save picks a new temporary name and does not reuse the old file.
  std::string leftover;
  for (SaveRoute route : kRoutes) {
    SCOPED_TRACE(static_cast<int>(route));
    // Killed once the new file holds 1 MiB: as "kill -9" in the middle of a save.
    const testing::ChildEnd end = testing::run_in_child([&] {
      rlimit limit{};
      if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
      limit.rlim_cur = 1 << 20;
      // The size limit serves as a trigger: the handler answers SIGXFSZ with SIGKILL, which cannot
      // be caught, so no cleanup code of the save gets to run. The handler is installed before the
      // limit is lowered, so the default action of SIGXFSZ cannot end the child first.
      struct sigaction kill_self {};
      kill_self.sa_handler = [](int) { ::kill(::getpid(), SIGKILL); };
      if (::sigaction(SIGXFSZ, &kill_self, nullptr) != 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
      return exit_code(save_document_by_route(route, file, big));
    });
    // A child that failed in its setup or finished the save would exit normally; its code is
    // printed here to tell the two apart.
    ASSERT_EQ(end.signal, SIGKILL) << end.exit_code;
    EXPECT_EQ(file_text(path), old);
    // Only the last killed save's file is left: each save first removes the earlier ones.
    auto names = names_in(dir.path());
    ASSERT_EQ(names.erase("scene.orv"), 1u);
    ASSERT_EQ(names.size(), 1u);
    // Searching backwards from position 0 can match at the start only, so this is a test for the
    // prefix.
    EXPECT_EQ(names.begin()->rfind("scene.orv.saving-", 0), 0u) << *names.begin();
    EXPECT_NE(*names.begin(), leftover);
    leftover = *names.begin();
    // A write that crosses the limit is cut short at it, and the signal comes with the next write,
    // which starts there. The leftover is therefore exactly 1 MiB.
    EXPECT_EQ(std::filesystem::file_size(dir / leftover), 1u << 20);
  }
  capture_console();
  // This save runs in the test process without a limit, so it completes. It must clear away the
  // last killed save's file as well as replace the document.
  const auto saved = save_document({}, file, big);
  captured_console();
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"scene.orv"});
  auto loaded = load(path);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->model, big);
}

// What killed saves of any document left in the folder goes when a document there is
// opened or saved; the temporary file of a save still running stays, and so does what is
// not a document's leftover.
TEST(DocumentSave, OpeningOrSavingADocumentRemovesTheLeftoversBesideIt) {
  TestDir dir;
  const model::Model m = model::new_document_model();
  ASSERT_TRUE(save_document({}, PersistentFile::file_system(dir / "scene.orv"), m).ok());
  ASSERT_TRUE(save_document({}, PersistentFile::file_system(dir / "busy.orv"), m).ok());
  // Holds a temporary file open for replacement in this living process, as a save in progress
  // would. It has to stay in scope during the loop, since its file is among the names that must
  // survive.
  auto running = FileReplacement::begin(dir / "busy.orv");
  ASSERT_TRUE(running.ok());
  // Has the form of a leftover, but the name in front of the suffix is not that of an .orv
  // document, so it must be kept.
  dir.write("notes.txt.saving-AAAAAAAAAAAA", "not ours to judge");
  const std::set<std::string> kept = {"scene.orv", "busy.orv", running->temporary_path().filename().string(),
                                      "notes.txt.saving-AAAAAAAAAAAA"};
  // Three ways to trigger the cleanup: opening a document, saving over an existing one and saving
  // under a new name. The last two leftover names belong to other documents than the one being
  // saved, so cleanup must cover the folder and not just one file name.
  const std::function<bool()> actions[] = {
      [&] { return load(dir / "scene.orv").ok(); },
      [&] { return save_document({}, PersistentFile::file_system(dir / "scene.orv"), m).ok(); },
      [&] { return save_document({}, PersistentFile::file_system(dir / "new.orv"), m).ok(); },
  };
  for (std::size_t i = 0; i < std::size(actions); ++i) {
    SCOPED_TRACE(i);
    // Makes the third action create its file afresh. Removing a file that is not there simply
    // returns false, so the earlier rounds are not disturbed.
    std::filesystem::remove(dir / "new.orv");
    dir.write("scene.orv.saving-0123456789ab", "partial");
    dir.write("other.orv.saving-BBBBBBBBBBBB", "partial of a document never saved again");
    capture_console();
    ASSERT_TRUE(actions[i]());
    captured_console();
    std::set<std::string> names = names_in(dir.path());
    // The third action adds new.orv; taking it out lets one expected set serve the three actions.
    names.erase("new.orv");
    EXPECT_EQ(names, kept);
  }
}

// Runs a document operation in a child process without superuser rights (the superuser reads
// and writes anywhere). Gives the operation's error kind, none for success, or 100 when the
// rights cannot be dropped.
template <class Operation>
int unprivileged_error_code(Operation operation) {
  // The rights are dropped in a child because a process that gives up the superuser's identity
  // this way cannot take it back. A failed fork, or a child that ends by a signal, gives -1, which
  // matches no error code.
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The group must change first: once the user id is no longer the superuser's, the process may
    // not change its group. Leaving by _exit skips the exit handlers and buffered output copied
    // from the test process.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
    auto r = operation();
    ::_exit(r.ok() ? 0 : 1 + static_cast<int>(r.error().kind()));
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(DocumentSave, AReadOnlyFolderKeepsThePreviousFile) {
  TestDir dir;
  // The child may run as another user, so it needs the right to pass through the temporary folder.
  // The document stays readable at 0644; it is the parent folder's 0555 that forbids creating a
  // temporary file beside it.
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  const auto path = dir.write("ro/scene.orv", "previous document bytes");
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  std::filesystem::permissions(path.parent_path(), std::filesystem::perms(0555));
  const auto file = PersistentFile::file_system(path);
  const model::Model m = model::new_document_model();
  for (SaveRoute route : kRoutes) {
    SCOPED_TRACE(static_cast<int>(route));
    capture_console();
    const int code = unprivileged_error_code([&] { return save_document_by_route(route, file, m); });
    captured_console();
    if (code == 100) GTEST_SKIP() << "cannot drop privileges";
    EXPECT_EQ(code, error_code(DocumentFileErrorKind::FileWriteFailed));
    EXPECT_EQ(file_text(path), "previous document bytes");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
  }
  // Gives the write right back, because an ordinary user cannot delete a file from a 0555 folder.
  std::filesystem::permissions(path.parent_path(), std::filesystem::perms(0755));
}

TEST(DocumentSave, FilesThatCannotBeWrittenFailBeforeOrAfterSerializing) {
  TestDir dir;
  const model::Model m = model::new_document_model();
  const auto missing_folder = PersistentFile::file_system(dir / "missing" / "a.orv");
  const auto embedded = PersistentFile::embedded("demo.orv");
  // The user named a link: it is not replaced by a file when it leads nowhere.
  std::filesystem::create_symlink("nowhere.orv", dir / "dangling.orv");
  const auto dangling = PersistentFile::file_system(dir / "dangling.orv");
  struct Case {
    SaveRoute route;
    PersistentFile file;
    std::string out;
  };
  // The direct routes need their target before they encode, so they fail without a printed line.
  // The in-memory route encodes first and prints its Serialize line, and meets the bad target
  // afterwards. The outcome is FileWriteFailed in both orders.
  const Case cases[] = {
      {SaveRoute::CompressedDirect, missing_folder, ""},
      {SaveRoute::PlainDirect, missing_folder, ""},
      {SaveRoute::CompressedDirect, embedded, ""},
      {SaveRoute::PlainDirect, embedded, ""},
      {SaveRoute::PlainInMemory, embedded, "  Serialize: <t> ("},
      {SaveRoute::PlainInMemory, missing_folder, "  Serialize: <t> ("},
      {SaveRoute::CompressedDirect, dangling, ""},
      {SaveRoute::PlainInMemory, dangling, "  Serialize: <t> ("},
  };
  for (const Case& c : cases) {
    capture_console();
    auto r = save_document_by_route(c.route, c.file, m);
    const auto console = captured_console();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), DocumentFileErrorKind::FileWriteFailed);
    // Compares just the beginning, because the byte count that follows depends on the model.
    EXPECT_EQ(console.out.substr(0, c.out.size()), c.out);
    EXPECT_EQ(console.out.find("Write: "), std::string::npos);
    if (c.file == dangling) {
      EXPECT_EQ(console.err, "Document write failed: the symbolic link " + (dir / "dangling.orv").string() +
                                 " leads to no file: No such file or directory\n");
    }
  }
  // A failed save must not create what was missing: neither the folder nor the file the link
  // points to appears, and the link itself is still a link.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.orv"));
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere.orv"));
}

TEST(DocumentLoad, TheExtensionMustMatchExactly) {
  TestDir dir;
  const model::Model m = model::new_document_model();
  struct Case {
    std::string name;
    std::string found;  // the error's text; "-" when the extension passes
    std::string err;
  };
  // The text after the last dot counts and its case matters, so scene.orv.bak gives "bak".
  // "scene." has an empty extension, while ".orv" is a name without one. Both carry "" in the
  // error, and only the printed message tells them apart. The "-" marks success because "" is a
  // real result here.
  const Case cases[] = {
      {"scene.orv", "-", ""},
      {"scene.ORV", "ORV", "Error: File extension 'ORV' does not match expected extension 'orv'\n"},
      {"scene.orv.bak", "bak", "Error: File extension 'bak' does not match expected extension 'orv'\n"},
      {"scene.", "", "Error: File extension '' does not match expected extension 'orv'\n"},
      {".orv", "", "Error: File has no extension, expected 'orv'\n"},
      {"scene", "", "Error: File has no extension, expected 'orv'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / c.name;
    // Saving accepts these six names; the extension is checked on loading.
    ASSERT_TRUE(save_document({}, PersistentFile::file_system(path), m).ok());
    capture_console();
    auto r = load(path);
    const auto console = captured_console();
    EXPECT_EQ(console.err, c.err);
    if (c.found == "-") {
      EXPECT_TRUE(r.ok());
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), DocumentFileError::invalid_file_extension(c.found));
    EXPECT_EQ(console.out, "");  // nothing is opened
  }
  capture_console();
  // The root path has no file name at all and must take the same way out as a name without a dot.
  auto root = load_document("orv", PersistentFile::file_system("/"));
  EXPECT_EQ(captured_console().err, "Error: File has no extension, expected 'orv'\n");
  EXPECT_EQ(root.error(), DocumentFileError::invalid_file_extension(""));
}

TEST(DocumentLoad, FirstBytesPickTheReaderAndEveryFailureHasItsKind) {
  TestDir dir;
  const model::Model m = testing::populated_model();
  const std::vector<std::byte> body = plain_body(m);
  const std::vector<std::byte> frame = zstd_frame(body);
  // The model's map after the wrapper's 7 bytes.
  const std::vector<std::byte> model_map(body.begin() + 7, body.end());
  // Cuts the body for the two-frame case. Neither half is a complete document, so the reader has
  // to continue into the second frame and decode across the border.
  const std::size_t half = body.size() / 2;

  using K = DocumentFileErrorKind;
  struct Case {
    std::string what;
    std::vector<std::byte> content;
    std::optional<K> error;  // none: loads the model
  };
  // Rows without an error must load the same model, whichever wrapper or compression they use. Of
  // the failures, an empty file is FileCorrupted, and content that cannot be decoded is
  // DeserializationError. The 1100 nested arrays go past the depth limit and must end in an error
  // as well.
  const Case cases[] = {
      {"compressed", frame, {}},
      {"plain", body, {}},
      {"skippable frame first",
       join(join(bytes("50 2a 4d 18 03 00 00 00 aa bb cc"), bytes("5f 2a 4d 18 00 00 00 00")), frame),
       {}},
      {"two frames", join(zstd_frame({body.begin(), body.begin() + half}), zstd_frame({body.begin() + half, body.end()})), {}},
      {"array form", join(bytes("91"), model_map), {}},
      {"unknown key beside model", join(bytes(R"(82 a4 "note" 92 c0 c3 a5 "model")"), model_map), {}},
      {"array form compressed", zstd_frame(join(bytes("91"), model_map)), {}},
      {"empty", {}, K::FileCorrupted},
      {"three bytes of the zstd magic", bytes("28 b5 2f"), K::DeserializationError},
      {"empty array", bytes("90"), K::DeserializationError},
      {"two elements", join(join(bytes("92"), model_map), model_map), K::DeserializationError},
      {"no model key", bytes(R"(81 a4 "note" c0)"), K::DeserializationError},
      {"model twice", join(join(join(bytes(R"(82 a5 "model")"), model_map), bytes(R"(a5 "model")")), model_map),
       K::DeserializationError},
      {"cut plain", {body.begin(), body.end() - 5}, K::DeserializationError},
      {"cut frame", {frame.begin(), frame.end() - 5}, K::DeserializationError},
      {"damaged frame", join(bytes("28 b5 2f fd ff ff ff ff"), body), K::DeserializationError},
      {"deeper than 1024", join(bytes(R"(81 a5 "model")"), std::vector<std::byte>(1100, std::byte{0x91})),
       K::DeserializationError},
      // Lengths are claims: 4 GiB of key text in a tiny file is an error, not an allocation.
      {"huge declared bin", bytes("81 c6 ff ff ff ff 00"), K::DeserializationError},
      {"huge declared bin compressed", zstd_frame(bytes("81 c6 ff ff ff ff 00")), K::DeserializationError},
      {"huge declared list", join(bytes(R"(81 a5 "model" 86 a7 "domains" 83 a4 "mask")"), bytes("dd ff ff ff ff")),
       K::DeserializationError},
      {"broken cross-reference", plain_body([&] {
         model::Model broken = m;
         // The record is still encoded without complaint; just the index no longer fits the model.
         // Loading must therefore check references between parts after the bytes themselves have
         // been decoded.
         broken.surfaces.active_surface_idx = 9;
         return broken;
       }()),
       K::DeserializationError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir.write("doc.orv", as_text(c.content));
    capture_console();
    auto r = load(path);
    const auto console = captured_console();
    // The timing line is printed for failed loads too, so this check stands outside the branch.
    EXPECT_NE(console.out.find("  Read + deserialize: <t>\n"), std::string::npos);
    if (!c.error) {
      ASSERT_TRUE(r.ok()) << r.error().debug_text();
      EXPECT_EQ(r->model, m);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind(), *c.error);
    }
  }
}

TEST(DocumentLoad, FilesThatCannotBeReadAreNotFoundOrCorrupted) {
  TestDir dir;
  const auto fifo = dir / "pipe.orv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto pagemap = dir / "pagemap.orv";
  // The link lets a file of the proc file system carry the .orv extension, so the load passes the
  // extension check and reaches the reading step.
  std::filesystem::create_symlink("/proc/self/pagemap", pagemap);
  struct Case {
    PersistentFile file;
    DocumentFileErrorKind kind;
  };
  // A folder and a FIFO are refused as corrupted, while pagemap gets as far as decoding and fails
  // there. The embedded name counts as not found, like a path that does not exist.
  const Case cases[] = {
      {PersistentFile::file_system(dir / "missing.orv"), DocumentFileErrorKind::FileNotFound},
      {PersistentFile::embedded("demo.orv"), DocumentFileErrorKind::FileNotFound},
      {PersistentFile::file_system(dir.mkdir("folder.orv")), DocumentFileErrorKind::FileCorrupted},
      // Neither may hang the reader: a FIFO waits for a writer, pagemap says it is empty and never ends.
      {PersistentFile::file_system(fifo), DocumentFileErrorKind::FileCorrupted},
      {PersistentFile::file_system(pagemap), DocumentFileErrorKind::DeserializationError},
  };
  for (const Case& c : cases) {
    capture_console();
    auto r = load_document("orv", c.file);
    const auto console = captured_console();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), c.kind);
    // Both lines appear even when nothing could be opened. That differs from a wrong extension,
    // which is turned away before the first line is printed.
    EXPECT_EQ(console.out, "Document Read " + persistent_file_debug(c.file) + "\n  Read + deserialize: <t>\n");
  }
}

TEST(DocumentLoad, AFileThatMayNotBeReadIsAPermissionError) {
  TestDir dir;
  // The folder must let the child through, so that the refusal comes from the file's own mode,
  // which is cleared below.
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  const auto path = dir.write("locked.orv", "document bytes");
  std::filesystem::permissions(path, std::filesystem::perms::none);
  capture_console();
  // Needs the child because the superuser could read the file in spite of its empty mode. The
  // expected exit code is 1, since this kind has the value 0.
  const int code =
      unprivileged_error_code([&] { return load_document("orv", PersistentFile::file_system(path)); });
  captured_console();
  if (code == 100) GTEST_SKIP() << "cannot drop privileges";
  EXPECT_EQ(code, error_code(DocumentFileErrorKind::FileSystemPermissionDenied));
}

}  // namespace
}  // namespace orvel
