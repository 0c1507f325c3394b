#include "core/state/canvas_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "core/model/canvas_storage.h"
#include "core/model/canvas_tile_record.h"
#include "core/model/history_reader.h"
#include "core/model/record_reader.h"
#include "core/model/record_writer.h"
#include "core/state/editor_state.h"
#include "core/state/history_message.h"
#include "document_test_support.h"
#include "editor_test_support.h"
#include "history_test_support.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using model::CanvasTileDecodeError;
using model::testing::bytes;
using model::testing::hex;

fs::path folder_of(const HistoryRecorder& r) { return *history_root_directory() / r.id; }

std::vector<std::string> file_names(const HistoryRecorder& r) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder_of(r))) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::byte> to_vector(const model::ByteBuffer& b) { return {b.bytes().begin(), b.bytes().end()}; }

TEST(CanvasTileGeometry, ThousandBySixHundredInTilesOf256) {
  struct Case {
    std::uint64_t tile;
    std::optional<model::CanvasTileRect> rect;
  };
  const Case cases[] = {
      {0, model::CanvasTileRect{0, 0, 256, 256}},   {3, model::CanvasTileRect{768, 0, 232, 256}},
      {4, model::CanvasTileRect{0, 256, 256, 256}}, {11, model::CanvasTileRect{768, 512, 232, 88}},
      {12, std::nullopt},                           {UINT64_MAX, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(model::canvas_tile_rect(256, 1000, 600, c.tile), c.rect) << c.tile;
  EXPECT_FALSE(model::canvas_tile_rect(0, 1000, 600, 0));
  EXPECT_FALSE(model::canvas_tile_rect(256, 0, 600, 0));
  EXPECT_FALSE(model::canvas_tile_rect(256, 1000, -1, 0));
  EXPECT_EQ(model::canvas_tile_rect(256, 1, 1, 0), (model::CanvasTileRect{0, 0, 1, 1}));
}

TEST(CanvasTileCodec, BytesOfARecord) {
  model::CanvasTileRecord r;
  r.texture_set_idx = 1;
  r.layer_idx = 300;
  r.domain_idx = 0;
  r.tile_size = -2;
  r.tile_idx = 5;
  std::vector<std::byte> out;
  model::encode_canvas_tile_record(r, out);
  EXPECT_EQ(hex(out), "01 ac 02 00 03 05 00");

  r.tile_size = 256;
  model::CanvasStorage::R8 data;
  data.width = 2;
  data.height = 1;
  data.pages = {{7, 9}};
  r.data = model::CanvasStorage{data};
  out.clear();
  model::encode_canvas_tile_record(r, out);
  EXPECT_EQ(hex(out), "01 ac 02 00 80 04 05 01 02 02 01 01 02 07 09");
  EXPECT_EQ(*model::decode_canvas_tile_record(out), r);

  // Encoding straight from a canvas gives the bytes of the copied tile, in every format.
  model::Model m = model::new_document_model();
  testing::add_format_domains(m);
  const model::CanvasLayer layer = testing::patterned_layer(m, "L", 300, 260, 4);
  for (const auto& storage : layer.domain_storages) {
    for (std::uint64_t t : {0u, 1u, 3u}) {
      const auto rect = *model::canvas_tile_rect(256, 300, 260, t);
      model::CanvasTileRecord copied{0, 1, 2, 256, t, model::copy_canvas_tile(*storage.canvas_storage(), rect)};
      std::vector<std::byte> want, got;
      model::encode_canvas_tile_record(copied, want);
      model::encode_canvas_tile(copied, *storage.canvas_storage(), rect, got);
      EXPECT_EQ(got, want) << t;
    }
  }

  for (std::int32_t v : {0, -1, 1, INT32_MIN, INT32_MAX}) EXPECT_EQ(model::unzigzag32(model::zigzag32(v)), v);
  EXPECT_EQ(model::zigzag32(-1), 1u);
  EXPECT_EQ(model::zigzag32(INT32_MIN), UINT32_MAX);
}

TEST(CanvasTileCodec, DecodingErrors) {
  struct Case {
    const char* what;
    const char* record;
    std::optional<CanvasTileDecodeError::Kind> error;
  };
  using K = CanvasTileDecodeError::Kind;
  const Case cases[] = {
      {"absent data", "00 00 00 80 04 00 00", std::nullopt},
      {"ten-byte u64 ending in 1", "ff ff ff ff ff ff ff ff ff 01 00 00 80 04 00 00", std::nullopt},
      {"ten-byte u64 ending in 2", "ff ff ff ff ff ff ff ff ff 02 00 00 80 04 00 00", K::VarintTooLong},
      {"eleven-byte u64", "ff ff ff ff ff ff ff ff ff 81 00", K::VarintTooLong},
      {"five-byte i32 ending in 15", "00 00 00 ff ff ff ff 0f 00 00", std::nullopt},
      {"five-byte i32 ending in 16", "00 00 00 ff ff ff ff 10 00 00", K::VarintTooLong},
      {"option byte 2", "00 00 00 80 04 00 02", K::BadOption},
      {"variant 4", "00 00 00 80 04 00 01 04 00 00 00", K::BadVariant},
      {"FloatColor page of 15 bytes", "00 00 00 80 04 00 01 01 01 01 01 0f", K::PageLength},
      {"ends before the data", "00 00 00 80 04 00", K::Truncated},
      {"page runs past the end", "00 00 00 80 04 00 01 02 02 01 01 02 07", K::Truncated},
      {"empty", "", K::Truncated},
  };
  for (const Case& c : cases) {
    auto r = model::decode_canvas_tile_record(bytes(c.record));
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error().kind, *c.error) << c.what;
    } else {
      EXPECT_TRUE(r.ok()) << c.what;
    }
  }
}

TEST(CanvasTileCodec, FramedLengthsAreCheckedBeforeAllocating) {
  const std::vector<std::byte> payload = bytes("00 00 00 80 04 00 00");
  const auto frame = to_vector(model::lz4_frame_compress(payload));
  EXPECT_EQ(hex({frame.begin(), frame.begin() + 4}), "07 00 00 00");
  EXPECT_EQ(*model::read_canvas_tile_file(frame), *model::decode_canvas_tile_record(payload));

  // 4 GiB - 1 stated, a few bytes present: refused before any buffer of that size.
  std::vector<std::byte> huge = frame;
  for (int i = 0; i < 4; ++i) huge[i] = std::byte{0xff};
  EXPECT_EQ(model::lz4_frame_decompress(huge).error().kind, model::Lz4FrameError::Kind::LengthTooLarge);
  EXPECT_EQ(model::read_canvas_tile_file(huge).error().kind, CanvasTileDecodeError::Kind::Frame);
  // Above what a tile record holds, however many bytes follow.
  const auto big_frame = to_vector(model::lz4_frame_compress(std::vector<std::byte>(model::kMaxCanvasTileRecordBytes + 1)));
  EXPECT_EQ(model::lz4_frame_decompress(big_frame, model::kMaxCanvasTileRecordBytes).error().kind,
            model::Lz4FrameError::Kind::LengthTooLarge);
  EXPECT_EQ(model::lz4_frame_decompress(bytes("01 00 00")).error().kind, model::Lz4FrameError::Kind::TooShort);
  // A block that yields fewer bytes than stated.
  std::vector<std::byte> short_block = frame;
  short_block[0] = std::byte{8};
  EXPECT_EQ(model::lz4_frame_decompress(short_block).error().kind, model::Lz4FrameError::Kind::Malformed);
}

TEST(CanvasTileCodec, PasteConvertsThroughColoursAndRefusesMisfits) {
  // Every byte value survives the trip through a float colour.
  model::CanvasStorage::Rgba8 tile;
  tile.width = 16;
  tile.height = 16;
  std::vector<model::Rgba8Texel> texels;
  for (int i = 0; i < 256; ++i) texels.push_back({std::uint8_t(i), std::uint8_t(255 - i), 0, 255});
  tile.pages.emplace_back(texels);
  auto r8 = *model::allocate_canvas(model::CanvasFormat::ByteChannel, 20, 20);
  const model::CanvasTileRect rect{4, 4, 16, 16};
  ASSERT_TRUE(model::paste_canvas_tile(model::CanvasStorage{tile}, rect, r8));
  const auto& out = std::get<model::CanvasStorage::R8>(r8.value);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(out.pages[0][(4 + i / 16) * 20 + 4 + i % 16], i);

  auto rgba = *model::allocate_canvas(model::CanvasFormat::ByteColor, 20, 20);
  model::CanvasStorage::R32F floats;
  floats.width = 2;
  floats.height = 1;
  floats.pages = {{-0.5f, 0.5f}};
  ASSERT_TRUE(model::paste_canvas_tile(model::CanvasStorage{floats}, {0, 0, 2, 1}, rgba));
  const auto& px = std::get<model::CanvasStorage::Rgba8>(rgba.value).pages[0];
  EXPECT_EQ(px[0], (model::Rgba8Texel{0, 0, 0, 255}));
  EXPECT_EQ(px[1], (model::Rgba8Texel{128, 128, 128, 255}));  // 127.5 rounds away from zero

  const auto before = rgba;
  EXPECT_FALSE(model::paste_canvas_tile(model::CanvasStorage{floats}, {19, 0, 2, 1}, rgba));  // past the edge
  EXPECT_FALSE(model::paste_canvas_tile(model::CanvasStorage{floats}, {0, 0, 1, 2}, rgba));   // not its size
  floats.pages[0].resize_uninitialized(floats.pages[0].size() - 1);
  EXPECT_FALSE(model::paste_canvas_tile(model::CanvasStorage{floats}, {0, 0, 2, 1}, rgba));  // pages short
  EXPECT_EQ(rgba, before);
}

TEST(Lz4Frame, ExportProfileRecordLengthIsCheckedAgainstTheBytesPresent) {
  model::ExportProfile profile = testing::populated_model().export_profile;
  model::MemorySink sink;
  ASSERT_TRUE(model::write_record_to(sink, profile).ok());
  const auto frame = to_vector(model::lz4_frame_compress(sink.bytes()));
  EXPECT_EQ(*model::read_export_profile_record(frame), profile);

  std::vector<std::byte> lying = frame;
  lying[3] = std::byte{0x40};  // a gigabyte stated for a few hundred bytes
  const auto refused = model::read_export_profile_record(lying);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, model::DecodeErrorKind::DataReadFailed);
  EXPECT_EQ(refused.error().io.message, "record length too large");
}

// The committed fuzz seeds are records the readers take whole.
TEST(FuzzSeeds, HistoryRecordSeedsDecode) {
  const fs::path corpus = fs::path(ORVEL_CORE_FUZZ_DIR) / "corpus";
  for (const char* name : {"rgba8_edge", "float_color", "r8", "absent"}) {
    EXPECT_TRUE(model::read_canvas_tile_file(testing::file_bytes(corpus / "canvas_tile" / name)).ok()) << name;
  }
  const auto body = [](const std::vector<std::byte>& b) { return std::span<const std::byte>(b).subspan(1); };
  for (const char* name : {"scene", "scene_empty"}) {
    const auto b = testing::file_bytes(corpus / "property_records" / name);
    EXPECT_TRUE(model::decode_bytes<model::SceneRecorderData>(body(b)).ok()) << name;
  }
  for (const char* name : {"surface", "surface_array"}) {
    const auto b = testing::file_bytes(corpus / "property_records" / name);
    EXPECT_TRUE(model::decode_bytes<model::SurfaceRecorderData>(body(b)).ok()) << name;
  }
  const auto model_seed = testing::file_bytes(corpus / "history_records" / "model");
  auto read = model::read_model_history_record(std::make_unique<model::MemorySource>(body(model_seed)));
  EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().to_string());
  const auto span_seed = testing::file_bytes(corpus / "history_records" / "layer_span");
  EXPECT_TRUE(model::read_layer_span_record(std::make_unique<model::MemorySource>(body(span_seed))).ok());
  const auto profile_seed = testing::file_bytes(corpus / "history_records" / "export_profile");
  EXPECT_TRUE(model::read_export_profile_record(body(profile_seed)).ok());
}

class CanvasRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::add_format_domains(editor.model);
    model::TextureSet set;
    set.name = "Body";
    set.layers.push_back(testing::patterned_layer(editor.model, "Base", 1000, 600, 1));
    set.layers.push_back(testing::patterned_layer(editor.model, "Top", 300, 300, 2));
    set.active_layer_idx = 0;
    editor.model.texture_sets.push_back(std::move(set));
  }
  model::CanvasStorage& canvas(std::size_t layer, std::size_t domain) {
    return *editor.model.texture_sets[0].layers[layer].domain_storages[domain].canvas_storage();
  }
  RecordTileOutcome save(CanvasRecorder& r, std::size_t layer, std::size_t domain, std::uint64_t tile) {
    const auto res = editor.model.texture_sets[0].layers[layer].resolution;
    return record_canvas_pages(r, 0, layer, domain, res[0], res[1], canvas(layer, domain), tile);
  }
  EditorState editor = testing::make_editor();
};

TEST_F(CanvasRecord, SavesEachTileOnceInFirstSaveOrder) {
  CanvasRecorder r(new_history_recorder("history.tool.brush"));
  EXPECT_EQ(save(r, 0, 1, 11), RecordTileOutcome::Recorded);
  EXPECT_EQ(save(r, 0, 1, 11), RecordTileOutcome::AlreadyRecorded);
  EXPECT_EQ(save(r, 0, 2, 11), RecordTileOutcome::Recorded);  // another domain, another key
  EXPECT_EQ(save(r, 1, 1, 0), RecordTileOutcome::Recorded);   // another layer
  EXPECT_EQ(save(r, 0, 1, 12), RecordTileOutcome::NoSuchTile);
  EXPECT_EQ(file_names(r.header), (std::vector<std::string>{"0", "1", "2"}));

  auto first = model::read_canvas_tile_file(testing::file_bytes(folder_of(r.header) / "0"));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->tile_idx, 11u);
  EXPECT_EQ(first->domain_idx, 1u);
  EXPECT_EQ(*first->data, model::copy_canvas_tile(canvas(0, 1), {768, 512, 232, 88}));
  EXPECT_EQ(first->data->width(), 232u);
}

TEST_F(CanvasRecord, UndoAndRedoThroughCounterRecords) {
  const model::Model before = editor.model;
  CanvasRecorder r(new_history_recorder("history.tool.brush"));
  for (std::size_t d = 0; d < 4; ++d) {
    for (std::uint64_t t : {0u, 3u, 11u}) ASSERT_EQ(save(r, 0, d, t), RecordTileOutcome::Recorded);
    testing::fill_pattern(canvas(0, d), 99);  // paints the whole canvas, tiles included
  }
  // Texels outside the saved tiles stay painted after the undo.
  const model::Model painted = editor.model;
  auto undone = make_canvas_record(std::move(r))->restore(new_history_recorder("history.tool.brush"), editor);
  const auto& base = editor.model.texture_sets[0].layers[0];
  for (std::size_t d = 0; d < 4; ++d) {
    const auto& now = *base.domain_storages[d].canvas_storage();
    const auto& old = *before.texture_sets[0].layers[0].domain_storages[d].canvas_storage();
    const auto& paint = *painted.texture_sets[0].layers[0].domain_storages[d].canvas_storage();
    for (std::uint64_t t : {0u, 3u, 11u}) {
      const auto rect = *model::canvas_tile_rect(256, 1000, 600, t);
      EXPECT_EQ(model::copy_canvas_tile(now, rect), model::copy_canvas_tile(old, rect)) << d << " " << t;
    }
    const auto untouched = *model::canvas_tile_rect(256, 1000, 600, 5);
    EXPECT_EQ(model::copy_canvas_tile(now, untouched), model::copy_canvas_tile(paint, untouched));
  }
  ASSERT_EQ(static_cast<CanvasHistoryRecord&>(*undone).tile_count(), 12u);
  auto redone = undone->restore(new_history_recorder("history.tool.brush"), editor);
  EXPECT_EQ(editor.model, painted);
  EXPECT_EQ(static_cast<CanvasHistoryRecord&>(*redone).tile_count(), 12u);
}

// A click that laid no dab files a record without tiles, whose folder never exists.
TEST_F(CanvasRecord, AnEntryWithoutTilesDoesNotStopASeveralStepUndoOrRedo) {
  const model::CanvasStorage before = canvas(0, 1);
  CanvasRecorder painted(new_history_recorder("history.tool.brush"));
  ASSERT_EQ(save(painted, 0, 1, 0), RecordTileOutcome::Recorded);
  testing::fill_pattern(canvas(0, 1), 99);
  push_history_record(editor.history, make_canvas_record(std::move(painted)));
  push_history_record(editor.history, make_canvas_record(CanvasRecorder(new_history_recorder("history.tool.brush"))));
  const model::CanvasStorage after = canvas(0, 1);
  const auto tile = *model::canvas_tile_rect(256, 1000, 600, 0);

  EXPECT_EQ(undo_history(editor, 5), 2u);
  EXPECT_EQ(editor.history.redo.size(), 2u);
  EXPECT_EQ(model::copy_canvas_tile(canvas(0, 1), tile), model::copy_canvas_tile(before, tile));
  EXPECT_EQ(redo_history(editor, 5), 2u);
  EXPECT_EQ(editor.history.undo.size(), 2u);
  EXPECT_EQ(model::copy_canvas_tile(canvas(0, 1), tile), model::copy_canvas_tile(after, tile));
}

TEST_F(CanvasRecord, SkippedFilesChangeNothingAndAddNothingToTheCounterRecord) {
  const HistoryRecorder header = new_history_recorder("x");
  ASSERT_TRUE(create_recorder_directory(header).ok());
  const auto write = [&](int n, const model::CanvasTileRecord& rec) {
    std::ofstream(folder_of(header) / std::to_string(n), std::ios::binary)
        .write(reinterpret_cast<const char*>(model::write_canvas_tile_file(rec).bytes().data()),
               static_cast<std::streamsize>(model::write_canvas_tile_file(rec).size));
  };
  const auto tile_of = [&](std::size_t layer, std::size_t domain, std::uint64_t t) {
    const auto res = editor.model.texture_sets[0].layers[layer].resolution;
    model::CanvasTileRecord rec{0, layer, domain, 256, t, {}};
    rec.data = model::copy_canvas_tile(canvas(layer, domain), *model::canvas_tile_rect(256, res[0], res[1], t));
    testing::fill_pattern(*rec.data, 1234);
    return rec;
  };
  editor.model.texture_sets[0].layers[0].domain_storages[2] = model::DomainStorage::constant({});
  int n = 0;
  write(n++, {5, 0, 1, 256, 0, tile_of(0, 1, 0).data});        // no such texture set
  write(n++, {0, 7, 1, 256, 0, tile_of(0, 1, 0).data});        // no such layer
  write(n++, {0, 0, 9, 256, 0, tile_of(0, 1, 0).data});        // no such domain
  write(n++, {0, 0, 2, 256, 0, std::nullopt});                 // now a constant
  auto wrong_size = tile_of(0, 1, 0);
  wrong_size.tile_idx = 3;                                     // 256 wide where 232 fit
  write(n++, wrong_size);
  write(n++, {0, 0, 1, 256, 12, tile_of(0, 1, 11).data});      // no tile 12
  std::ofstream(folder_of(header) / std::to_string(n++)) << "abc";  // shorter than 4 bytes
  write(n++, {0, 0, 3, 256, 4, std::nullopt});                 // absent data: counter only
  const model::Model before = editor.model;
  auto counter = std::make_unique<CanvasHistoryRecord>(CanvasRecorder(header))
                     ->restore(new_history_recorder("x"), editor);
  EXPECT_EQ(editor.model, before);
  EXPECT_EQ(static_cast<CanvasHistoryRecord&>(*counter).tile_count(), 1u);
  EXPECT_EQ(file_names(*counter->recorder()), (std::vector<std::string>{"0"}));

  // An empty folder restores nothing.
  auto empty = std::make_unique<CanvasHistoryRecord>(CanvasRecorder(new_history_recorder("x")))
                   ->restore(new_history_recorder("x"), editor);
  EXPECT_EQ(static_cast<CanvasHistoryRecord&>(*empty).tile_count(), 0u);
  EXPECT_EQ(editor.model, before);
}

TEST_F(CanvasRecord, DamageAtEveryByteSkipsThatFileAlone) {
  // Small canvases keep the thousands of restores quick.
  editor.model.texture_sets[0].layers = {testing::patterned_layer(editor.model, "Small", 260, 8, 3)};
  CanvasRecorder r(new_history_recorder("x"));
  ASSERT_EQ(save(r, 0, 2, 0), RecordTileOutcome::Recorded);  // 256 x 8 FloatColor
  ASSERT_EQ(save(r, 0, 0, 1), RecordTileOutcome::Recorded);  // 4 x 8 ByteChannel
  const HistoryRecorder header = r.header;
  const fs::path victim = folder_of(header) / "1";
  const std::vector<std::byte> good = testing::file_bytes(victim);
  const model::CanvasStorage saved_first = model::copy_canvas_tile(canvas(0, 2), {0, 0, 256, 8});
  for (std::size_t d = 0; d < 4; ++d) testing::fill_pattern(canvas(0, d), 5);
  const model::Model painted = editor.model;
  const auto undo_once = [&](const std::vector<std::byte>& damaged, const std::string& what) {
    editor.model = painted;
    std::ofstream(victim, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
    // Restored by header alone: no record owns the folder, so the files stay for the next round.
    (void)restore_canvas_record(header, new_history_recorder("x"), editor);
    const auto& layer = editor.model.texture_sets[0].layers[0];
    // The other file still restores. (A flipped bit may make a valid record of another tile.)
    EXPECT_EQ(model::copy_canvas_tile(*layer.domain_storages[2].canvas_storage(), {0, 0, 256, 8}), saved_first)
        << what;
  };
  for (std::size_t cut = 0; cut < good.size(); ++cut) undo_once({good.begin(), good.begin() + static_cast<long>(cut)}, "cut " + std::to_string(cut));
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (int bit : {0, 3, 7}) {
      std::vector<std::byte> flipped = good;
      flipped[i] ^= std::byte(1u << bit);
      undo_once(flipped, "flip " + std::to_string(i) + "." + std::to_string(bit));
    }
  }
  remove_recorder_directory(header.id);
}

}  // namespace
}  // namespace orvel
