// Whole documents through the decoder: round trips in every written form, truncations, skips
// and compressed files.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "core/model/history_records.h"
#include "core/model/model.h"
#include "core/model/record_reader.h"
#include "core/model/record_writer.h"
#include "decoder_sources.h"

namespace orvel::model {
namespace {

using namespace decoder_test;
using testing::bytes;

// Runs once for each kind of source. Maps or arrays combined with bare or full values give four
// written forms, and the reader gets no hint about which one it is reading.
TEST_P(DecoderOverSources, WholeDocumentsRoundTrip) {
  for (bool maps : {true, false}) {
    for (bool bare : {false, true}) {
      Document doc{testing::make_sample_model()};
      // In array form a texture set's read-only field takes a place of its own, so
      // written texture sets only read back from maps.
      if (!maps) doc.model.texture_sets.clear();
      RecordWriteSettings settings;
      settings.records_as_maps = maps;
      settings.bare_values = bare;
      MemorySink sink;
      ASSERT_TRUE(write_record_to(sink, doc, settings).ok());
      auto back = decode_through<Document>(GetParam(), sink.bytes());
      ASSERT_TRUE(back.ok()) << describe(back.error());
      // Every form reads to the same model, which writes the same bytes again.
      MemorySink again, want;
      // Both sides are written with default settings, so equal bytes mean equal content whatever
      // form was read. The comparison uses the document after its texture sets were cleared for
      // the array form.
      ASSERT_TRUE(write_record_to(again, *back).ok());
      ASSERT_TRUE(write_record_to(want, doc).ok());
      EXPECT_EQ(again.bytes(), want.bytes());
    }
  }
  MemorySink scene;
  SceneRecorderData data;
  data.surfaces.resize(2);
  data.texture_sets.push_back({"t", 1, {{"Base", 0.5f, false, BlendMode::Screen}}, std::nullopt, std::nullopt});
  ASSERT_TRUE(write_record_to(scene, data).ok());
  auto back = decode_through<SceneRecorderData>(GetParam(), scene.bytes());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, data);
}

TEST_P(DecoderOverSources, EveryTruncationFailsAsARead) {
  const Document doc{testing::make_sample_model()};
  MemorySink sink;
  ASSERT_TRUE(write_record_to(sink, doc).ok());
  const auto& full = sink.bytes();
  // Every prefix in memory; a spread of them through the slower sources.
  const std::size_t step = GetParam() == SourceKind::Memory ? 1 : 97;
  // Starts at 0, so empty input is covered, and stops before the full length, which would decode.
  for (std::size_t n = 0; n < full.size(); n += step) {
    std::vector<std::byte> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    auto r = decode_through<Document>(GetParam(), cut);
    ASSERT_FALSE(r.ok()) << n;
    // The cut falls either where a value's marker should be or inside the bytes that belong to it.
    // The error kind tells the two apart, and both carry the same end of file cause.
    const bool at_marker = r.error().kind == DecodeErrorKind::MarkerReadFailed;
    ASSERT_TRUE(at_marker || r.error().kind == DecodeErrorKind::DataReadFailed) << n << ": " << describe(r.error());
    EXPECT_EQ(r.error().io.kind, IoErrorKind::UnexpectedEof);
  }
  // a5 announces a string of five bytes but only two follow, so the end comes inside the data.
  // Below, 81 announces a map with one entry whose key marker is missing, which gives the other
  // message.
  auto r = decode_through<Document>(GetParam(), bytes("a5 6d 6f"));
  EXPECT_EQ(r.error().io.message, "unexpected end of file");
  r = decode_through<Document>(GetParam(), bytes("81"));
  EXPECT_EQ(r.error().io.message, "failed to fill whole buffer");
}

TEST(Decoder, SkipConsumesExactlyOneValue) {
  const Document doc{testing::make_sample_model()};
  MemorySink sink;
  ASSERT_TRUE(write_record_to(sink, doc).ok());
  // All values go into one buffer behind the document, so a skip that is one byte off also upsets
  // what follows.
  std::vector<std::byte> input = sink.take();
  // Values of every kind and width, each followed by a sentinel 0xc1.
  const char* values[] = {
      "c0", "c3", "7f", "cc ff", "cd ff ff", "ce ff ff ff ff", "cf 00 00 00 00 00 00 00 01", "e0", "d0 80",
      "d1 80 00", "d2 80 00 00 00", "d3 80 00 00 00 00 00 00 00", "ca 00 00 00 00", "cb 00 00 00 00 00 00 00 00",
      "a1 ff", "d9 01 61", "da 00 01 61", "db 00 00 00 01 61", "c4 01 00", "c5 00 01 00", "c6 00 00 00 01 00",
      "d4 01 00", "d5 01 00 00", "d6 01 00 00 00 00", "d7 01 00 00 00 00 00 00 00 00",
      "d8 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "c7 01 05 00", "c8 00 01 05 00",
      "c9 00 00 00 01 05 00", "92 91 90 80", "dc 00 01 c0", "dd 00 00 00 01 c0", "81 c0 92 c0 c0",
      "de 00 01 c0 c0", "df 00 00 00 01 c0 c0", "90", "80",
  };
  for (const char* v : values) {
    for (std::byte b : bytes(v)) input.push_back(b);
    // MessagePack assigns no meaning to 0xc1 and no value above contains it. Reading it right
    // after a skip therefore shows that the skip stopped neither early nor late.
    input.push_back(std::byte{0xc1});
  }
  MemorySource source(input);
  MsgpackDecoder d(source);
  d.skip_value();  // the whole document
  for (const char* v : values) {
    d.skip_value();
    EXPECT_EQ(d.take_marker(), 0xc1) << v;
  }
  // Nested values use up depth while they are skipped. The full budget must be back at the end, or
  // a long run of siblings would exhaust it.
  EXPECT_EQ(d.depth_budget(), 1024);
}

TEST(Decoder, CompressedFilesWrittenBySinkA) {
  const Document doc{testing::make_sample_model()};
  const std::string path = temp_path("doc.zst");
  {
    auto target = FdWriteTarget::create(path);
    ASSERT_TRUE(target.ok());
    CompressedFileSink sink(std::move(*target));
    ASSERT_TRUE(write_record_to(sink, doc).ok());
    // Has to succeed before the file is read, since the compressed stream is only complete after
    // finishing. The inner scope also destroys the sink before the file is opened again.
    ASSERT_TRUE(sink.finish().ok());
  }
  auto file = BufferedFileSource::open(path);
  ASSERT_TRUE(file.ok());
  ZstdSource source(std::move(*file));
  auto back = decode_value<Document>(source);
  // Removed before the checks, because a failing ASSERT_TRUE leaves the test at once and the file
  // would stay behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->model.texture_sets, doc.model.texture_sets);
  EXPECT_EQ(back->model.references, doc.model.references);
}


}  // namespace
}  // namespace orvel::model
