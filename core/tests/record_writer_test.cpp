/*
 * Encodes model values into a memory sink and compares the MessagePack bytes, as hex text, with
 * expected bytes written in a readable notation. The tests go from single numbers and length
 * headers up to whole documents, then to failures such as a borrowed paint colour and a sink that
 * runs out of room. encoded and h both end in hex, so results can be compared whole, by prefix or
 * by searching for a fragment. Field names, field order and number widths are part of what is
 * checked, so changing one of them in a tested record breaks these tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "codec_test_support.h"
#include "core/model/history_records.h"
#include "core/model/model.h"
#include "core/model/record_writer.h"

namespace orvel::model {
namespace {

using testing::bytes;
using testing::hex;

// Settings that write a record as an array of its field values. No names are stored, so position
// alone tells which field is which.
RecordWriteSettings arrays() {
  RecordWriteSettings s;
  s.records_as_maps = false;
  return s;
}

// Writes one value through a fresh encoder and returns the bytes as two hex digits each, with a
// space between bytes. A failed write marks the test as failed but still returns whatever reached
// the sink.
template <class T>
std::string encoded(const T& value, RecordWriteSettings settings = {}) {
  MemorySink sink;
  RecordEncoder encoder(sink, settings);
  auto r = encoder.write_value(value);
  EXPECT_TRUE(r.ok());
  return hex(sink.bytes());
}

// Like encoded, but goes through write_field, so the key string comes ahead of the value in the
// result.
template <class T>
std::string encoded_field(std::string_view key, const T& value, RecordWriteSettings settings = {}) {
  MemorySink sink;
  RecordEncoder encoder(sink, settings);
  EXPECT_TRUE(encoder.write_field(key, value).ok());
  return hex(sink.bytes());
}

// Puts the readable notation, where quoted text stands for its own bytes, into the same spacing
// that encoded returns. Without this step the quotes and line breaks in an expected value would
// never match.
std::string h(std::string_view spec) { return hex(bytes(spec)); }

TEST(RecordWriter, IntegersTakeTheirSmallestForm) {
  // The rows sit on both sides of each change of form: 127 fits in the marker byte itself, 128
  // needs cc and one byte, 256 needs cd and two, 65536 needs ce and four, and 4294967296 needs cf
  // and eight.
  const std::pair<std::uint64_t, const char*> unsigned_cases[] = {
      {0, "00"},          {127, "7f"},          {128, "cc 80"},          {255, "cc ff"},
      {256, "cd 01 00"},  {65535, "cd ff ff"},  {65536, "ce 00 01 00 00"}, {4294967295u, "ce ff ff ff ff"},
      {4294967296u, "cf 00 00 00 01 00 00 00 00"},
  };
  for (auto [v, want] : unsigned_cases) EXPECT_EQ(encoded(v), h(want)) << v;

  // A signed value that is not negative uses the unsigned forms, so 200 gives cc c8. Negatives
  // down to -32 take one byte; -33 moves to d0, -129 to d1, -32769 to d2, and one below INT32_MIN
  // to d3.
  const std::pair<std::int64_t, const char*> signed_cases[] = {
      {-1, "ff"},           {-32, "e0"},          {-33, "d0 df"},          {-128, "d0 80"},
      {-129, "d1 ff 7f"},   {-32768, "d1 80 00"}, {-32769, "d2 ff ff 7f ff"}, {200, "cc c8"},
      {0, "00"},            {INT32_MIN, "d2 80 00 00 00"}, {std::int64_t{INT32_MIN} - 1, "d3 ff ff ff ff 7f ff ff ff"},
  };
  for (auto [v, want] : signed_cases) EXPECT_EQ(encoded(v), h(want)) << v;
  // Narrow field types go through the same rules.
  EXPECT_EQ(encoded(std::uint8_t{200}), h("cc c8"));
  // The width of the C++ type plays no part: a four-byte -1 still becomes a single byte.
  EXPECT_EQ(encoded(std::int32_t{-1}), h("ff"));
}

// A float is ca followed by its bit pattern, high byte first. Nothing is normalised: 1.0 does not
// shrink to an integer, -0.0 keeps its sign bit, and a NaN keeps the low bits of its payload.
TEST(RecordWriter, FloatsKeepTheirBits) {
  EXPECT_EQ(encoded(1.0f), h("ca 3f 80 00 00"));
  EXPECT_EQ(encoded(-0.0f), h("ca 80 00 00 00"));
  EXPECT_EQ(encoded(std::numeric_limits<float>::infinity()), h("ca 7f 80 00 00"));
  EXPECT_EQ(encoded(std::bit_cast<float>(0xffc00001u)), h("ca ff c0 00 01"));
  EXPECT_EQ(encoded(true), h("c3"));
  // An optional adds no wrapper of its own. Empty is nil, and a held value is written just as it
  // would be alone.
  EXPECT_EQ(encoded(std::optional<Index>{}), h("c0"));
  EXPECT_EQ(encoded(std::optional<Index>{3}), h("03"));
}

TEST(RecordWriter, LengthHeadersAtTheirBoundaries) {
  struct Case {
    std::uint64_t n;
    const char *str, *bin, *array;
  };
  // The three kinds change form at different lengths. A string keeps its length in the marker up
  // to 31 and an array up to 15, while a blob has no such short form and starts at c4 even for 0.
  // Arrays also have no 8-bit length, so 16 goes straight to dc.
  const Case cases[] = {
      {0, "a0", "c4 00", "90"},
      {15, "af", "c4 0f", "9f"},
      {16, "b0", "c4 10", "dc 00 10"},
      {31, "bf", "c4 1f", "dc 00 1f"},
      {32, "d9 20", "c4 20", "dc 00 20"},
      {255, "d9 ff", "c4 ff", "dc 00 ff"},
      {256, "da 01 00", "c5 01 00", "dc 01 00"},
      {65535, "da ff ff", "c5 ff ff", "dc ff ff"},
      {65536, "db 00 01 00 00", "c6 00 01 00 00", "dd 00 01 00 00"},
      {std::uint64_t{1} << 30, "db 40 00 00 00", "c6 40 00 00 00", "dd 40 00 00 00"},
      {4294967295u, "db ff ff ff ff", "c6 ff ff ff ff", "dd ff ff ff ff"},
  };
  // Only headers are written, with no body after them, so a length of 4294967295 can be checked
  // without allocating that much.
  for (const Case& c : cases) {
    MemorySink s1, s2, s3;
    ASSERT_TRUE(RecordEncoder(s1).write_str_header(c.n).ok());
    ASSERT_TRUE(RecordEncoder(s2).write_bin_header(c.n).ok());
    ASSERT_TRUE(RecordEncoder(s3).write_array_header(c.n).ok());
    EXPECT_EQ(hex(s1.bytes()), h(c.str)) << c.n;
    EXPECT_EQ(hex(s2.bytes()), h(c.bin)) << c.n;
    EXPECT_EQ(hex(s3.bytes()), h(c.array)) << c.n;
  }
  // Lengths count bytes, not characters.
  EXPECT_EQ(encoded(std::string("é")), h("a2 c3 a9"));
  // With 32 characters the string no longer fits the one-byte header, so d9 and the length 20
  // follow. Five characters of hex text cover those two bytes.
  EXPECT_EQ(encoded(std::string(32, 'x')).substr(0, 5), "d9 20");
}

TEST(RecordWriter, LengthsPast32BitsAreRefusedBeforeAnyByte) {
  const std::uint64_t n = std::uint64_t{1} << 32;
  MemorySink sink;
  RecordEncoder encoder(sink);
  // All four calls run while the list is being built, before the loop body starts, and they share
  // one sink. The empty sink at the end therefore covers all four header kinds.
  for (auto r : {encoder.write_str_header(n), encoder.write_bin_header(n), encoder.write_array_header(n),
                 encoder.write_map_header(n)}) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, RecordWriteErrorKind::LengthTooLarge);
  }
  EXPECT_TRUE(sink.bytes().empty());
}

TEST(RecordWriter, WorkedExamples) {
  // 84 opens four pairs of key and value; 94 in the array form opens the same four values without
  // keys. In both, 0.5 is 3f 00 00 00.
  EXPECT_EQ(encoded(Color{1.0f, 0.5f, 0.0f, 1.0f}),
            h("84 a1 72 ca 3f 80 00 00 a1 67 ca 3f 00 00 00 a1 62 ca 00 00 00 00 a1 61 ca 3f 80 00 00"));
  EXPECT_EQ(encoded(Color{1.0f, 0.5f, 0.0f, 1.0f}, arrays()),
            h("94 ca 3f 80 00 00 ca 3f 00 00 00 ca 00 00 00 00 ca 3f 80 00 00"));
  // Tracked f32: a one-element array unless bare values are asked for; byte_arrays changes nothing.
  const TrackedValue<float> half{0.5f};
  EXPECT_EQ(encoded_field("split_ratio", half), h(R"(ab "split_ratio" 91 ca 3f 00 00 00)"));
  RecordWriteSettings bare;
  // With this set, the 91 marker disappears and the float follows its key directly.
  bare.bare_values = true;
  EXPECT_EQ(encoded_field("split_ratio", half, bare), h(R"(ab "split_ratio" ca 3f 00 00 00)"));
  RecordWriteSettings byte_arrays;
  byte_arrays.byte_arrays = 2;
  EXPECT_EQ(encoded_field("split_ratio", half, byte_arrays), h(R"(ab "split_ratio" 91 ca 3f 00 00 00)"));

  // A variant with no payload is just its name as a string. One with a payload is a one-entry map
  // from name to payload, and it stays a map under arrays(), since the name is needed to tell the
  // variants apart.
  EXPECT_EQ(encoded(DomainStorage::disabled()), h(R"(a8 "Disabled")"));
  EXPECT_EQ(encoded(DomainStorage::disabled(), arrays()), h(R"(a8 "Disabled")"));
  EXPECT_EQ(encoded(DomainStorage::constant({1, 1, 1, 1}), arrays()),
            h(R"(81 a8 "Constant" 94 ca 3f 80 00 00 ca 3f 80 00 00 ca 3f 80 00 00 ca 3f 80 00 00)"));
  // 300 is 01 2c in hex, so the width takes the cd form and the page, at one byte per texel, a c5
  // header. The page check looks for the first two texels, 07 07, right after that header.
  CanvasStorage::R8 r8{300, 1, {std::vector<std::uint8_t>(300, 7)}};
  const std::string canvas = encoded(DomainStorage::canvas({r8}));
  EXPECT_EQ(canvas.substr(0, h(R"(81 a6 "Canvas" 81 a2 "R8" 83 a5 "width" cd 01 2c)").size()),
            h(R"(81 a6 "Canvas" 81 a2 "R8" 83 a5 "width" cd 01 2c)"));
  EXPECT_NE(canvas.find(h(R"(a5 "pages" 91 c5 01 2c 07 07)")), std::string::npos);

  SceneRecorderLayerData layer{"Base", 1.0f, true, BlendMode::Multiply};
  EXPECT_EQ(encoded(layer), h("84 a4 6e 61 6d 65 a4 42 61 73 65 ac 62 6c 65 6e 64 5f 66 61 63 74 6f 72 ca 3f 80 00 00 "
                              "a7 76 69 73 69 62 6c 65 c3 aa 62 6c 65 6e 64 5f 6d 6f 64 65 a8 4d 75 6c 74 69 70 6c 79"));
}

TEST(RecordWriter, CanvasPagesAreOneBinEach) {
  // Returns the hex text that follows the "pages" key. The + 1 steps over the space after the key,
  // and 12 characters cover four bytes with their spaces: the list marker, the blob marker and a
  // two-byte length.
  auto page_header = [](const CanvasStorage& storage) {
    const std::string all = encoded(storage);
    const auto at = all.find(h(R"("pages")"));
    return all.substr(at + h(R"("pages")").size() + 1, 12);
  };
  EXPECT_EQ(page_header({CanvasStorage::R8{300, 1, {std::vector<std::uint8_t>(300)}}}), "91 c5 01 2c ");
  // The blob length counts bytes and not texels: 16 texels of 16 bytes make 256, which is 01 00.
  EXPECT_EQ(page_header({CanvasStorage::Rgba32F{16, 1, {std::vector<Rgba32FTexel>(16)}}}), "91 c5 01 00 ");
  // 63 texels of 4 bytes make 252, or fc. That fits a one-byte length, so the header is a byte
  // shorter and only 8 characters are compared.
  EXPECT_EQ(page_header({CanvasStorage::Rgba8{63, 1, {std::vector<Rgba8Texel>(63)}}}).substr(0, 8), "91 c4 fc");
  EXPECT_EQ(page_header({CanvasStorage::R8{}}).substr(0, 2), "90");
  // Texels and floats inside blobs are little-endian, as they lie in memory.
  CanvasStorage::R32F one{1, 1, {{1.0f}}};
  // 1.0 reads 00 00 80 3f here, the reverse of the 3f 80 00 00 that follows a ca marker. A page is
  // copied as raw memory, while a lone float is written high byte first.
  EXPECT_NE(encoded(CanvasStorage{one}).find(h("91 c4 04 00 00 80 3f")), std::string::npos);
}

TEST(RecordWriter, ExportRecords) {
  EXPECT_EQ(encoded(ExportChannel{2, 3}), h(R"(82 ad "source_domain" 02 ae "source_channel" 03)"));
  EXPECT_EQ(encoded(ExportChannel{2, 3}, arrays()), h("92 02 03"));
  ExportTexture t;
  t.name_format = "n";
  t.file_format.value = ImageFormat::Tiff;
  t.resolution_override.value = {1024, 2048};
  // 8a opens ten entries. The tracked format, resolution and active flag appear without the
  // one-element array that wraps a tracked float, and the four unset channels are written as nil,
  // so the list keeps its length of four.
  EXPECT_EQ(encoded(t),
            h(R"(8a ab "name_format" a1 "n" ab "file_format" a4 "Tiff" ab "texture_set" 00
                 ae "channel_policy" ad "SingleChannel" ac "layer_policy" a9 "AllLayers"
                 b2 "layer_export_index" 00 b1 "resolution_policy" aa "TextureSet"
                 b3 "resolution_override" 92 cd 04 00 cd 08 00 a6 "active" c2
                 a8 "channels" 94 c0 c0 c0 c0)"));
  EXPECT_EQ(encoded(t, arrays()),
            h(R"(9a a1 "n" a4 "Tiff" 00 ad "SingleChannel" a9 "AllLayers" 00 aa "TextureSet"
                 92 cd 04 00 cd 08 00 c2 94 c0 c0 c0 c0)"));
  // Ids are never written.
  ExportTexture copy = t;
  // Building a new TrackedValue gives the copy a fresh id with the same value, whereas plain
  // copying could carry the old id along.
  copy.file_format = TrackedValue<ImageFormat>(ImageFormat::Tiff);
  copy.active = TrackedValue<bool>(false);
  // Without this the comparison below would prove nothing, since two equal ids could be written
  // and still match.
  ASSERT_NE(copy.file_format.id, t.file_format.id);
  EXPECT_EQ(encoded(copy), encoded(t));
}

TEST(RecordWriter, PanelRecords) {
  PanelLayout layout;
  layout.distribution = PanelDistribution::Split;
  layout.split_direction = PanelSplitDirection::Vertical;
  EXPECT_EQ(encoded(layout), h(R"(84 a6 "panels" 90 ac "distribution" a5 "Split" af "split_direction" a8 "Vertical"
                                  ab "split_ratio" 91 ca 3f 00 00 00)"));

  Panel panel;
  panel.id_hash = 5;
  EXPECT_EQ(encoded(panel).substr(0, h(R"(88 a7 "content" a7 "Scene3d" a7 "id_hash" 05)").size()),
            h(R"(88 a7 "content" a7 "Scene3d" a7 "id_hash" 05)"));
  // One past the 32-bit range, so the hash moves from a single byte to the cf form with eight
  // bytes.
  panel.id_hash = std::uint64_t{1} << 32;
  panel.content = ViewportSceneContent::ReferenceBoard;
  panel.camera_3d.camera.projection = ProjectionType::orthographic(10.0f);
  const std::string as_arrays = encoded(panel, arrays());
  // After the hash, 92, 96 and 93 are nested records, which shows that the array setting reaches
  // inner records and not just the outermost one.
  EXPECT_EQ(as_arrays.substr(0, h(R"(98 ae "ReferenceBoard" cf 00 00 00 01 00 00 00 00 92 96 93 ca)").size()),
            h(R"(98 ae "ReferenceBoard" cf 00 00 00 01 00 00 00 00 92 96 93 ca)"));
  EXPECT_NE(as_arrays.find(h(R"(81 ac "Orthographic" ca 41 20 00 00)")), std::string::npos);
  // The field name must be gone from the whole output. The variant name Orthographic stays,
  // because it is part of a value.
  EXPECT_EQ(as_arrays.find(h(R"("camera")")), std::string::npos);

  Scene3dPanelSettings s3;
  s3.background.value = Background3d::Environment;
  EXPECT_EQ(encoded(s3).substr(0, 2), "8c");
  EXPECT_NE(encoded(s3).find(h(R"(aa "background" ab "Environment")")), std::string::npos);
  // Six elements. The first is a plain boolean, while the second opens with 91, the one-element
  // array around a tracked float.
  EXPECT_EQ(encoded(Scene2dPanelSettings{}, arrays()).substr(0, 8), h("96 c3 91"));
  // Two panels that differ only in their settings ids encode alike.
  Panel other = panel;
  // Fresh settings bring new ids. The background is then copied across so that ids remain the only
  // difference.
  other.settings_3d = Scene3dPanelSettings{};
  other.settings_3d.background.value = panel.settings_3d.background.value;
  EXPECT_EQ(encoded(other), encoded(panel));
}

TEST(RecordWriter, SurfaceAndLayerRecords) {
  MeshSurface surface;
  const std::string s = encoded(surface);
  EXPECT_EQ(s.substr(0, 2), "88");
  EXPECT_NE(s.find(h(R"(aa "normal_map" c0 af "texture_set_idx" c0)")), std::string::npos);
  EXPECT_NE(s.find(h(R"(a7 "normals" c4 00 a8 "tangents" c4 00)")), std::string::npos);
  // The identity 4x4 matrix.
  std::string identity = h(R"(ab "local_space" dc 00 10)");
  // Every fifth element of the sixteen, at 0, 5, 10 and 15, lies on the diagonal and is 1.0; the
  // rest are 0.0. The leading space in each piece joins it to the text before it.
  for (int i = 0; i < 16; ++i) identity += i % 5 == 0 ? " ca 3f 80 00 00" : " ca 00 00 00 00";
  EXPECT_NE(s.find(identity), std::string::npos);
  EXPECT_NE(s.find(h(R"(a4 "axis" 93 c3 c2 c2 a7 "uv_axis" 92 c2 c2 ae "uv_local_space" 99 ca 3f 80)")),
            std::string::npos);
  const std::string arr = encoded(surface, arrays());
  EXPECT_EQ(arr.substr(0, 2), "98");

  CanvasLayer layer;
  // Components are signed and each takes its own smallest form: 1024 needs three bytes, 100 is the
  // single byte 64, and -1 is ff.
  const std::pair<IVec2, const char*> resolutions[] = {
      {{1024, 1024}, "92 cd 04 00 cd 04 00"}, {{100, 100}, "92 64 64"}, {{-1, 0}, "92 ff 00"}};
  for (auto [res, want] : resolutions) {
    layer.resolution = res;
    EXPECT_NE(encoded(layer).find(h(R"(aa "resolution" )") + " " + h(want)), std::string::npos) << want;
  }
  EXPECT_NE(encoded(layer).find(h(R"(af "domain_storages" 90)")), std::string::npos);
  layer.blend_mode = BlendMode::Exclusion;
  EXPECT_NE(encoded(layer).find(h(R"(aa "blend_mode" a9 "Exclusion")")), std::string::npos);

  TextureSet set;
  // Set to true so that a written flag would have something to show. The checks below expect eight
  // entries and no such key, so this value is not stored.
  set.transparent = true;
  const std::string ts = encoded(set);
  EXPECT_EQ(ts.substr(0, 2), "88");
  EXPECT_EQ(ts.find(h(R"("transparent")")), std::string::npos);
  EXPECT_NE(ts.find(h(R"(b0 "active_layer_idx" c0 a6 "layers" 90)")), std::string::npos);

  Domain domain;
  domain.usage = DomainUsage::Roughness;
  domain.format = CanvasFormat::FloatChannel;
  EXPECT_NE(encoded(domain).find(h(R"(a6 "format" ac "FloatChannel" a5 "usage" a9 "Roughness")")),
            std::string::npos);

  SceneRecorderSurfaceData snap;
  EXPECT_NE(encoded(snap).find(h(R"(af "texture_set_idx" c0 ab "symm_config" 84 ab "local_space")")),
            std::string::npos);
}

TEST(RecordWriter, EmptyModelWritesEmptyListsAndNils) {
  const std::string s = encoded(Document{});
  // The comparison stops at the header of the first nested record, so this fixes how the document
  // opens: one entry, "model", holding six.
  EXPECT_EQ(s.substr(0, h(R"(81 a5 "model" 86 a7 "domains" 83 a4 "mask" 86)").size()),
            h(R"(81 a5 "model" 86 a7 "domains" 83 a4 "mask" 86)"));
  // Each fragment spans neighbouring fields, so it checks their order as well as the values. Empty
  // lists are written as 90 and unset optionals as nil; no field is left out for being empty.
  for (const char* part : {R"(a6 "custom" 90 b6 "display_color_override" c0 ac "texture_sets" 90)",
                           R"(a8 "surfaces" 82 a8 "surfaces" 90 b2 "active_surface_idx" c0)",
                           R"(a6 "layout" 84 a6 "panels" 90)",
                           R"(aa "references" 81 a6 "images" 90 ae "export_profile" 81 a8 "textures" 90)"}) {
    EXPECT_NE(s.find(h(part)), std::string::npos) << part;
  }
  ImageReference image;
  // Reference image pixels are a list of four-key maps, unlike canvas pages, which are blobs. 200
  // needs cc c8, 100 fits in 64, and the closing 84 opens the second pixel.
  image.pixels = {{200, 100, 0, 255}, {1, 2, 3, 4}};
  EXPECT_NE(encoded(image).find(h(R"(a6 "pixels" 92 84 a1 "r" cc c8 a1 "g" 64 a1 "b" 00 a1 "a" cc ff 84)")),
            std::string::npos);
}

TEST(RecordWriter, BorrowedPaintColourFailsAfterItsKey) {
  Domain domain;
  {
    // Must stay alive during the write, since the failure depends on this mutable borrow. The
    // inner scope releases it before the second write further down.
    auto hold = domain.paint_color.borrow_mut();
    MemorySink sink;
    auto r = RecordEncoder(sink).write_record(domain);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, RecordWriteErrorKind::TextError);
    EXPECT_EQ(r.error().text, "already mutably borrowed");
    const std::string written = hex(sink.bytes());
    const std::string key = h(R"(ab "paint_color")");
    // The output ends exactly at the key, so the borrow is tried after the key is written. A
    // caller that sees this error is left with a partial record in its sink.
    EXPECT_EQ(written.substr(written.size() - key.size()), key);
  }
  // A successful write leaves no hold behind.
  MemorySink sink;
  ASSERT_TRUE(RecordEncoder(sink).write_record(domain).ok());
  EXPECT_TRUE(domain.paint_color.try_borrow_mut().ok());
}

TEST(RecordWriter, SinkFailuresTellMarkerFromData) {
  const Document doc{testing::make_sample_model()};
  MemorySink whole;
  ASSERT_TRUE(write_record_to(whole, doc).ok());
  // Each byte takes three characters of hex text, so dividing by 3 turns the text position into a
  // byte offset. It points at the c4 marker of a 16-byte page.
  const std::size_t page_at = hex(whole.bytes()).find(h("c4 10 01 02 03 04")) / 3;
  ASSERT_GT(page_at, 0u);

  struct Case {
    std::size_t budget;
    RecordWriteErrorKind kind;
  };
  // Byte 0 is the map header, byte 1 the marker of the key, bytes 2 to 6 its text, and byte 7 the
  // next header. The budget is thus the offset of the first byte that does not fit: 2 stops in
  // text, 7 at a marker. A page has two header bytes, so page_at + 2 is its first data byte.
  const Case cases[] = {
      {0, RecordWriteErrorKind::MarkerWrite},           // the map header
      {2, RecordWriteErrorKind::DataWrite},             // the text of the key "model"
      {7, RecordWriteErrorKind::MarkerWrite},           // the Model header
      {page_at + 2, RecordWriteErrorKind::DataWrite},   // inside a canvas page
  };
  for (const Case& c : cases) {
    testing::FailingSink sink(c.budget);
    auto r = write_record_to(sink, doc);
    ASSERT_FALSE(r.ok()) << c.budget;
    EXPECT_EQ(r.error().kind, c.kind) << c.budget;
    EXPECT_EQ(r.error().io.message, "sink failed");
    // What was taken stays and is exactly the start of the document; nothing follows.
    EXPECT_EQ(sink.taken, std::vector<std::byte>(whole.bytes().begin(),
                                                 whole.bytes().begin() + static_cast<std::ptrdiff_t>(sink.taken.size())));
    // At most and not exactly the budget, so the test leaves open whether a write that crosses the
    // limit is taken in part or refused whole.
    EXPECT_LE(sink.taken.size(), c.budget);
  }
}

}  // namespace
}  // namespace orvel::model
