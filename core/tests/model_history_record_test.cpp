/*
 * Drives record_model end to end against the real file system: a model goes through a recorder
 * into a file called "model" inside a folder named after the recorder's id, and is then read back
 * or found to be refused. The tests set up that path by hand, so they depend on the root/id/model
 * layout that folder_of spells out. Failures are told apart by error kind: trouble making the
 * folder gives FileSystemPermissionDenied, while trouble with the file or its contents gives
 * FileWriteFailed.
 */
#include "core/document/model_history_record.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "codec_test_support.h"
#include "core/document/new_document.h"
#include "core/model/history_reader.h"
#include "core/model/record_writer.h"
#include "document_test_support.h"
#include "test_dir.h"

namespace orvel {
namespace {

using model::testing::bytes;
using model::testing::hex;
using testing::file_bytes;
using testing::TestDir;

// Record folders go below this test process's run folder.
class ModelHistoryRecord : public ::testing::Test {
 protected:
  static std::filesystem::path root() { return *history_root_directory(); }
  std::filesystem::path folder_of(const HistoryRecorder& r) const { return root() / r.id; }
};

// Gives the uncompressed bytes that a decompressed record file must equal. EXPECT is used because
// ASSERT cannot return from a function that has a result.
std::vector<std::byte> bare_model(const model::Model& m) {
  model::MemorySink sink;
  EXPECT_TRUE(model::write_record_to(sink, m).ok());
  return sink.take();
}

TEST_F(ModelHistoryRecord, WritesTheBareModelAsOneFrameAndReadsBack) {
  const model::Model m = testing::populated_model();
  const HistoryRecorder recorder = new_history_recorder("history.domain.add");
  ASSERT_TRUE(record_model(recorder, m).ok());
  const auto path = folder_of(recorder) / "model";
  const std::vector<std::byte> file = file_bytes(path);
  // These four bytes open a Zstandard frame, so a bare uncompressed model would fail here.
  ASSERT_EQ(hex({file.begin(), file.begin() + 4}), "28 b5 2f fd");
  EXPECT_EQ(model::testing::zstd_decompress(file), bare_model(m));
  auto read = model::read_model_history_file(path.string());
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, m);
  // Exact equality also rules out any group or other bits.
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // An empty document is still a whole record; an existing file is replaced.
  const model::Model empty = model::new_document_model();
  ASSERT_TRUE(record_model(recorder, empty).ok());
  const std::vector<std::byte> again = model::testing::zstd_decompress(file_bytes(path));
  // Nine bytes cover the start: in MessagePack 0x86 opens a map of six entries, 0xa7 a string of
  // seven bytes, and then come the seven letters.
  EXPECT_EQ(hex({again.begin(), again.begin() + 9}), hex(bytes(R"(86 a7 "domains")")));
  EXPECT_EQ(again, bare_model(empty));
}

TEST_F(ModelHistoryRecord, FailuresByStep) {
  const model::Model m = model::new_document_model();

  // The record folder cannot be made.
  const HistoryRecorder blocked = new_history_recorder("x");
  // The stream is a temporary, closed at the end of this statement, so the file is in place before
  // recording starts.
  std::ofstream(folder_of(blocked)) << "a file where the folder goes";
  EXPECT_EQ(record_model(blocked, m).error().kind(), DocumentFileErrorKind::FileSystemPermissionDenied);

  // The folder exists but the file cannot be made.
  const HistoryRecorder refusing = new_history_recorder("x");
  // A directory takes the name the file needs, so the folder step succeeds and the failure comes
  // from opening the file.
  std::filesystem::create_directories(folder_of(refusing) / "model");
  EXPECT_EQ(record_model(refusing, m).error().kind(), DocumentFileErrorKind::FileWriteFailed);

  // A paint colour being changed: the snapshot fails and leaves a partial file.
  model::Model held = model::new_document_model();
  const HistoryRecorder busy = new_history_recorder("x");
  {
    // The exclusive hold lasts until the closing brace, and writing the mask's colour needs a
    // shared one.
    auto hold = held.domains.mask.paint_color.borrow_mut();
    EXPECT_EQ(record_model(busy, held).error().kind(), DocumentFileErrorKind::FileWriteFailed);
  }
  EXPECT_TRUE(std::filesystem::exists(folder_of(busy) / "model"));
  EXPECT_FALSE(model::read_model_history_file((folder_of(busy) / "model").string()).ok());

  // The last buffered bytes cannot reach the file (files may not grow past 16 bytes).
  const HistoryRecorder full = new_history_recorder("x");
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Ignoring the signal must come before the limit: by default SIGXFSZ ends the process, whereas
  // ignored it lets the write fail with an error.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // Lowering just the soft limit lets an unprivileged process raise it again afterwards.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = record_model(full, m);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  std::signal(SIGXFSZ, old_handler);
  // The result is checked after the limit and handler are back, so a failure here does not leave
  // later tests with a 16-byte limit.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), DocumentFileErrorKind::FileWriteFailed);
}

TEST_F(ModelHistoryRecord, ALinkPlantedWhereTheFolderOrFileGoesIsNotFollowed) {
  TestDir elsewhere;
  const HistoryRecorder folder_link = new_history_recorder("x");
  std::filesystem::create_directory_symlink(elsewhere.path(), folder_of(folder_link));
  EXPECT_EQ(record_model(folder_link, model::new_document_model()).error().kind(),
            DocumentFileErrorKind::FileSystemPermissionDenied);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));

  const HistoryRecorder file_link = new_history_recorder("x");
  // The folder is made first so that the link can stand at the file's own path inside it.
  ASSERT_TRUE(create_recorder_directory(file_link).ok());
  const auto victim = elsewhere.write("victim", "keep");
  std::filesystem::create_symlink(victim, folder_of(file_link) / "model");
  EXPECT_EQ(record_model(file_link, model::new_document_model()).error().kind(),
            DocumentFileErrorKind::FileWriteFailed);
  // The size is that of "keep"; opening through the link with truncation would have left 0.
  EXPECT_EQ(file_bytes(victim).size(), 4u);
}

}  // namespace
}  // namespace orvel
