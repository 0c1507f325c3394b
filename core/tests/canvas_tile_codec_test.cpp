/*
 * Tests canvas tiles on their way to and from a file: finding a tile's rectangle, encoding the
 * record, wrapping it in an LZ4 frame, reading it back and pasting it into a canvas. Expected
 * bytes are written out in hex, so a change of the stored layout fails here even if encoder and
 * decoder still agree with each other. Damaged records and frames must be refused with a specific
 * error kind, and a refused paste must leave its target unchanged. The last tests apply the same
 * frame check to export profiles and decode the fuzz seeds stored on disk.
 */
#include "core/model/canvas_tile_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "core/model/canvas_storage.h"
#include "core/model/history_reader.h"
#include "core/model/history_record_codec.h"
#include "core/model/lz4_frame.h"
#include "document_test_support.h"
#include "history_test_support.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using model::CanvasTileDecodeError;
using model::testing::bytes;
using model::testing::hex;

// Copies a buffer into a vector so that a test can overwrite single bytes of the frame.
std::vector<std::byte> to_vector(const model::ByteBuffer& b) { return {b.bytes().begin(), b.bytes().end()}; }

TEST(CanvasTileGeometry, ThousandBySixHundredInTilesOf256) {
  struct Case {
    std::uint64_t tile;
    std::optional<model::CanvasTileRect> rect;
  };
  // 1000x600 gives 4 columns and 3 rows, numbered row by row from 0 to 11. Tile 11 is column 3,
  // row 2: it starts at (768, 512) and is cut to the 232x88 texels that remain.
  const Case cases[] = {
      {0, model::CanvasTileRect{0, 0, 256, 256}},   {3, model::CanvasTileRect{768, 0, 232, 256}},
      {4, model::CanvasTileRect{0, 256, 256, 256}}, {11, model::CanvasTileRect{768, 512, 232, 88}},
      {12, std::nullopt},                           {UINT64_MAX, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(model::canvas_tile_rect(256, 1000, 600, c.tile), c.rect) << c.tile;
  // A zero tile size or an empty or negative canvas has no tiles, so even tile 0 gives no
  // rectangle.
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
  // Integers are stored seven bits a byte, low bits first, with the top bit set when more follow:
  // 300 becomes ac 02. The signed tile size is zigzagged first, so -2 is stored as 03. The final
  // 00 says there is no data.
  EXPECT_EQ(hex(out), "01 ac 02 00 03 05 00");

  r.tile_size = 256;
  model::CanvasStorage::R8 data;
  data.width = 2;
  data.height = 1;
  data.pages = {{7, 9}};
  r.data = model::CanvasStorage{data};
  out.clear();
  model::encode_canvas_tile_record(r, out);
  // Tile size 256 zigzags to 512, stored as 80 04. After tile index 05 come 01 for data present,
  // 02 for the R8 variant, width 2, height 1, one page, its length of 2 bytes and the texels 07
  // 09.
  EXPECT_EQ(hex(out), "01 ac 02 00 80 04 05 01 02 02 01 01 02 07 09");
  EXPECT_EQ(*model::decode_canvas_tile_record(out), r);

  // Encoding straight from a canvas gives the bytes of the copied tile, in every format.
  model::Model m = model::new_document_model();
  testing::add_format_domains(m);
  const model::CanvasLayer layer = testing::patterned_layer(m, "L", 300, 260, 4);
  for (const auto& storage : layer.domain_storages) {
    // A 300x260 canvas has 2x2 tiles. These three are a full tile, a 44x256 one cut at the right
    // edge and the 44x4 corner.
    for (std::uint64_t t : {0u, 1u, 3u}) {
      const auto rect = *model::canvas_tile_rect(256, 300, 260, t);
      model::CanvasTileRecord copied{0, 1, 2, 256, t, model::copy_canvas_tile(*storage.canvas_storage(), rect)};
      std::vector<std::byte> want, got;
      model::encode_canvas_tile_record(copied, want);
      model::encode_canvas_tile(copied, *storage.canvas_storage(), rect, got);
      EXPECT_EQ(got, want) << t;
    }
  }

  // Zigzag maps 0, -1, 1 to 0, 1, 2, so small negative numbers stay short. The two extremes check
  // that the mapping doesn't overflow.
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
  // The plain record is three zero indices, tile size 256 (80 04), tile index 0 and option byte
  // 00. Nine bytes of a u64 carry 63 bits, so a tenth may add only the value 1; four bytes of a
  // 32-bit value carry 28, so a fifth may be at most 15. The five-byte value ending in 15 decodes
  // to INT32_MIN as tile size, which the decoder accepts: it doesn't check the size's range. The
  // FloatColor page fails because 15 bytes is not a whole number of 16-byte texels.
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
  // A frame opens with the uncompressed length as four little-endian bytes, here 7. The cases
  // below tamper with those bytes.
  EXPECT_EQ(hex({frame.begin(), frame.begin() + 4}), "07 00 00 00");
  EXPECT_EQ(*model::read_canvas_tile_file(frame), *model::decode_canvas_tile_record(payload));

  // 4 GiB - 1 stated, a few bytes present: refused before any buffer of that size.
  std::vector<std::byte> huge = frame;
  for (int i = 0; i < 4; ++i) huge[i] = std::byte{0xff};
  EXPECT_EQ(model::lz4_frame_decompress(huge).error().kind, model::Lz4FrameError::Kind::LengthTooLarge);
  // The tile reader reports this frame failure under its own Frame kind, not the LZ4 kind.
  EXPECT_EQ(model::read_canvas_tile_file(huge).error().kind, CanvasTileDecodeError::Kind::Frame);
  // Above what a tile record holds, however many bytes follow.
  const auto big_frame = to_vector(model::lz4_frame_compress(std::vector<std::byte>(model::kMaxCanvasTileRecordBytes + 1)));
  // This frame's stated length is true. It is refused only because the limit passed as second
  // argument is one byte smaller.
  EXPECT_EQ(model::lz4_frame_decompress(big_frame, model::kMaxCanvasTileRecordBytes).error().kind,
            model::Lz4FrameError::Kind::LengthTooLarge);
  EXPECT_EQ(model::lz4_frame_decompress(bytes("01 00 00")).error().kind, model::Lz4FrameError::Kind::TooShort);
  // A block that yields fewer bytes than stated.
  std::vector<std::byte> short_block = frame;
  // Raises the stated length from 7 to 8 while the block still yields 7 bytes.
  short_block[0] = std::byte{8};
  EXPECT_EQ(model::lz4_frame_decompress(short_block).error().kind, model::Lz4FrameError::Kind::Malformed);
}

TEST(CanvasTileCodec, PasteConvertsThroughColoursAndRefusesMisfits) {
  // Every byte value survives the trip through a float colour.
  model::CanvasStorage::Rgba8 tile;
  tile.width = 16;
  tile.height = 16;
  std::vector<model::Rgba8Texel> texels;
  // Red counts up while green counts down, so the check below also shows that a single-channel
  // target takes its value from red.
  for (int i = 0; i < 256; ++i) texels.push_back({std::uint8_t(i), std::uint8_t(255 - i), 0, 255});
  tile.pages.emplace_back(texels);
  auto r8 = *model::allocate_canvas(model::CanvasFormat::ByteChannel, 20, 20);
  const model::CanvasTileRect rect{4, 4, 16, 16};
  ASSERT_TRUE(model::paste_canvas_tile(model::CanvasStorage{tile}, rect, r8));
  const auto& out = std::get<model::CanvasStorage::R8>(r8.value);
  // Maps tile texel i to the 20-wide canvas at offset (4, 4). For i = 17, row 1 and column 1 of
  // the tile, the index is (4 + 1) * 20 + 4 + 1 = 105.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(out.pages[0][(4 + i / 16) * 20 + 4 + i % 16], i);

  auto rgba = *model::allocate_canvas(model::CanvasFormat::ByteColor, 20, 20);
  model::CanvasStorage::R32F floats;
  floats.width = 4;
  floats.height = 1;
  // One value for each conversion case: below range, a half step, not a number and far above
  // range. A single channel spreads to equal red, green and blue with full alpha.
  floats.pages = {{-0.5f, 0.5f, std::numeric_limits<float>::quiet_NaN(), 1e30f}};
  ASSERT_TRUE(model::paste_canvas_tile(model::CanvasStorage{floats}, {0, 0, 4, 1}, rgba));
  const auto& px = std::get<model::CanvasStorage::Rgba8>(rgba.value).pages[0];
  EXPECT_EQ(px[0], (model::Rgba8Texel{0, 0, 0, 255}));
  EXPECT_EQ(px[1], (model::Rgba8Texel{128, 128, 128, 255}));  // 127.5 rounds away from zero
  EXPECT_EQ(px[2], (model::Rgba8Texel{0, 0, 0, 255}));        // a file's NaN
  EXPECT_EQ(px[3], (model::Rgba8Texel{255, 255, 255, 255}));

  // Kept to show that none of the refused pastes below wrote part of a tile before failing.
  const auto before = rgba;
  // The tile would cover columns 17 to 20, but the last column is 19. The 2x2 rectangle on the
  // next line has the same four texels as the 4x1 tile, so comparing counts alone would not catch
  // it.
  EXPECT_FALSE(model::paste_canvas_tile(model::CanvasStorage{floats}, {17, 0, 4, 1}, rgba));  // past the edge
  EXPECT_FALSE(model::paste_canvas_tile(model::CanvasStorage{floats}, {0, 0, 2, 2}, rgba));   // not its size
  // The tile still states 4x1 but now holds three texels, so its pages must be checked against its
  // dimensions before copying.
  floats.pages[0].resize_uninitialized(floats.pages[0].size() - 1);
  EXPECT_FALSE(model::paste_canvas_tile(model::CanvasStorage{floats}, {0, 0, 4, 1}, rgba));  // pages short
  EXPECT_EQ(rgba, before);
}

TEST(Lz4Frame, ExportProfileRecordLengthIsCheckedAgainstTheBytesPresent) {
  model::ExportProfile profile = testing::populated_model().export_profile;
  model::MemorySink sink;
  ASSERT_TRUE(model::write_record_to(sink, profile).ok());
  const auto frame = to_vector(model::lz4_frame_compress(sink.bytes()));
  EXPECT_EQ(*model::read_export_profile_record(frame), profile);

  std::vector<std::byte> lying = frame;
  // Byte 3 is the highest byte of the length, so 0x40 there adds 2^30.
  lying[3] = std::byte{0x40};  // a gigabyte stated for a few hundred bytes
  const auto refused = model::read_export_profile_record(lying);
  ASSERT_FALSE(refused.ok());
  // Unlike the tile reader, this one reports a bad frame as a failed read, with the cause in the
  // I/O message.
  EXPECT_EQ(refused.error().kind, model::DecodeErrorKind::DataReadFailed);
  EXPECT_EQ(refused.error().io.message, "record length too large");
}

// The committed fuzz seeds are records the readers take whole.
TEST(FuzzSeeds, HistoryRecordSeedsDecode) {
  const fs::path corpus = fs::path(ORVEL_CORE_FUZZ_DIR) / "corpus";
  for (const char* name : {"rgba8_edge", "float_color", "r8", "absent"}) {
    EXPECT_TRUE(model::read_canvas_tile_file(testing::file_bytes(corpus / "canvas_tile" / name)).ok()) << name;
  }
  // Seeds in property_records and history_records carry one leading byte that isn't part of the
  // record, while canvas_tile seeds are read from their first byte. The span points into the
  // vector, so the seed must be a named local that outlives its use, and it must not be empty.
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
  // The error may be read only after a failure, hence the condition inside the message.
  EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().to_string());
  const auto span_seed = testing::file_bytes(corpus / "history_records" / "layer_span");
  EXPECT_TRUE(model::read_layer_span_record(std::make_unique<model::MemorySource>(body(span_seed))).ok());
  const auto profile_seed = testing::file_bytes(corpus / "history_records" / "export_profile");
  EXPECT_TRUE(model::read_export_profile_record(body(profile_seed)).ok());
}

}  // namespace
}  // namespace orvel
