#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "core/model/document_reader.h"
#include "core/model/model.h"
#include "core/model/record_reader.h"
#include "core/model/record_writer.h"

namespace orvel::model {
namespace {

using testing::bytes;

const DocumentFamily kFamilies[] = {DocumentFamily::Compressed, DocumentFamily::Plain};

std::string family_name(DocumentFamily f) { return f == DocumentFamily::Plain ? "plain" : "compressed"; }

// Reads a T with the settings of a family: the plain family from memory, the compressed
// one through a zstd stream of the same bytes.
template <class T>
Result<T, DecodeError> read_as(DocumentFamily family, const std::vector<std::byte>& in) {
  const DecoderSettings settings = document_decoder_settings(family);
  if (family == DocumentFamily::Plain) return decode_bytes<T>(in, settings);
  std::vector<std::byte> frame(ZSTD_compressBound(in.size()));
  frame.resize(ZSTD_compress(frame.data(), frame.size(), in.data(), in.size(), 3));
  ZstdSource source(std::make_unique<MemorySource>(frame));
  return decode_value<T>(source, settings);
}

std::string describe(const DecodeError& e) {
  switch (e.kind) {
    case DecodeErrorKind::MarkerReadFailed: return "MarkerReadFailed";
    case DecodeErrorKind::DataReadFailed: return "DataReadFailed " + e.io.message;
    case DecodeErrorKind::UnexpectedMarker: return "UnexpectedMarker " + testing::hex({std::byte{e.marker}});
    case DecodeErrorKind::CountMismatch: return "CountMismatch " + std::to_string(e.count);
    case DecodeErrorKind::Described: return e.text;
    case DecodeErrorKind::InvalidUtf8: return "InvalidUtf8";
    case DecodeErrorKind::DepthExceeded: return "DepthExceeded";
  }
  return {};
}

template <class... V>
std::string show(const V&... values) {
  std::ostringstream out;
  ((out << values << ' '), ...);
  std::string s = out.str();
  if (!s.empty()) s.pop_back();
  return s;
}

// One input read as a T by both families: "ok" and what `view` shows of the value, or
// the error.
struct Case {
  std::string input;
  std::function<std::string(DocumentFamily, const std::vector<std::byte>&)> run;
  std::string want;
};

template <class T>
Case read_case(std::string input, std::string want, std::function<std::string(const T&)> view = nullptr) {
  return {std::move(input),
          [view](DocumentFamily family, const std::vector<std::byte>& in) {
            auto r = read_as<T>(family, in);
            if (!r.ok()) return describe(r.error());
            return view ? "ok " + view(*r) : std::string("ok");
          },
          std::move(want)};
}

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const auto in = bytes(c.input);
    for (const auto family : kFamilies) {
      EXPECT_EQ(c.run(family, in), c.want) << c.input << " (" << family_name(family) << ")";
    }
  }
}

// A fixstr spec for a short text.
std::string k(std::string_view text) {
  static const char* digits = "0123456789abcdef";
  const unsigned m = 0xa0u | static_cast<unsigned>(text.size());
  return std::string{digits[m >> 4], digits[m & 15]} + " \"" + std::string(text) + "\" ";
}

// A bin spec of n bytes counting up from `first`.
std::string bin(std::size_t n, unsigned first = 0) {
  std::vector<std::byte> b{std::byte{0xc4}, std::byte(n)};
  for (std::size_t i = 0; i < n; ++i) b.push_back(std::byte((first + i) & 0xff));
  return testing::hex(b) + " ";
}

// Array-form values used as parts of bigger inputs.
const std::string kColor = "94 00 00 00 01 ";
const std::string kPicked = "93 " + kColor + "93 00 00 00 93 00 00 00 ";
const std::string kPaint = "92 " + kPicked + kPicked;
const std::string kMesh = "95 c4 00 c4 00 c4 00 c4 00 c4 00 ";
const std::string kSymmetry = "93 dc 00 10 01 00 00 00 00 01 00 00 00 00 01 00 00 00 00 01 93 c3 c2 c2 92 c2 c2 ";
const std::string kCamera = "96 93 00 00 05 93 00 00 ff 93 00 01 00 00 64 81 00 01 ";
const std::string kCamera2d = "93 92 00 00 92 00 01 0a ";

// ---- typed arrays -----------------------------------------------------------------------

// A mesh in array form with field `index` replaced.
std::string mesh_with(int index, const std::string& value) {
  std::string out = "95 ";
  for (int i = 0; i < 5; ++i) out += i == index ? value : "c4 00 ";
  return out;
}

std::string mesh_sizes(const TriangleMesh& m) {
  return show(m.positions.size(), m.indices.size(), m.uvs.size(), m.normals.size(), m.tangents.size());
}

TEST(RecordReader, TypedArraysHoldWholeElements) {
  std::vector<Case> cases;
  // positions 12, indices 4, uvs 8, normals 12, tangents 16 bytes per element.
  const std::size_t sizes[] = {12, 4, 8, 12, 16};
  for (int field = 0; field < 5; ++field) {
    const std::size_t s = sizes[field];
    std::string two = "0 0 0 0 0";
    two[static_cast<std::size_t>(field) * 2] = '2';
    cases.push_back(read_case<TriangleMesh>(mesh_with(field, bin(2 * s)), "ok " + two, mesh_sizes));
    for (std::size_t n : {2 * s - 1, 2 * s + 1, s / 2}) {
      cases.push_back(read_case<TriangleMesh>(mesh_with(field, bin(n)), "byte length not aligned to element size"));
    }
  }
  const std::vector<Case> more = {
      read_case<TriangleMesh>(kMesh, "ok 0 0 0 0 0", mesh_sizes),
      // A str that is not UTF-8 is raw bytes; a UTF-8 one and an array of numbers are refused.
      read_case<TriangleMesh>(mesh_with(1, "a4 ff ff ff ff "), "ok 0 1 0 0 0", mesh_sizes),
      read_case<TriangleMesh>(mesh_with(1, "a4 \"abcd\" "), R"(invalid type: string "abcd", expected byte array)"),
      read_case<TriangleMesh>(mesh_with(0, "93 00 00 00 "), "invalid type: sequence, expected byte array"),
      read_case<TriangleMesh>("96 c4 00 c4 00 c4 00 c4 00 c4 00 c4 00", "CountMismatch 5"),
      read_case<TriangleMesh>("84 " + k("positions") + "c4 00 " + k("indices") + "c4 00 " + k("uvs") + "c4 00 " +
                                  k("normals") + "c4 00",
                              "missing field `tangents`"),
      // Triangle states are 2 bytes, normal-map pixels 3.
      read_case<MeshSurface>("98 " + k("s") + kMesh + bin(4, 1) + "c0 c0 " + kSymmetry + "c2 c2",
                             "ok 2 1 2", [](const MeshSurface& s) {
                               return show(s.source_triangle_states.size(), int(s.source_triangle_states[0].selected),
                                           int(s.source_triangle_states[0].visible));
                             }),
      read_case<MeshSurface>("98 " + k("s") + kMesh + bin(5) + "c0 c0 " + kSymmetry + "c2 c2",
                             "byte length not aligned to element size"),
      read_case<NormalMapData>("92 " + bin(12) + "92 02 02", "ok 4 3 5",
                               [](const NormalMapData& n) { return show(n.pixels.size(), int(n.pixels[1][0]), int(n.pixels[1][2])); }),
      read_case<NormalMapData>("92 " + bin(10) + "92 02 02", "byte length not aligned to element size"),
      read_case<NormalMapData>("92 c4 00 92 00 00", "ok 0", [](const NormalMapData& n) { return show(n.pixels.size()); }),
  };
  cases.insert(cases.end(), more.begin(), more.end());
  run_cases(cases);
}

// Blobs far larger than the first allocation and the decoder's window arrive whole and
// in order; a misaligned or cut one fails as a small one does.
TEST(RecordReader, LargeBlobsStreamIntoTheirElements) {
  auto big_bin = [](std::size_t n) {
    std::vector<std::byte> b{std::byte{0xc6}, std::byte(n >> 24), std::byte((n >> 16) & 0xff),
                             std::byte((n >> 8) & 0xff), std::byte(n & 0xff)};
    for (std::size_t i = 0; i < n; ++i) b.push_back(std::byte((i * 7 + i / 251) & 0xff));
    return b;
  };
  auto mesh = [](const std::vector<std::byte>& positions) {
    std::vector<std::byte> out = bytes("95");
    out.insert(out.end(), positions.begin(), positions.end());
    for (int i = 0; i < 4; ++i) out.insert(out.end(), {std::byte{0xc4}, std::byte{0}});
    return out;
  };
  constexpr std::size_t kCount = 262147;  // a little over 3 MiB of positions
  const auto payload = big_bin(kCount * 12);
  for (const auto family : kFamilies) {
    auto r = read_as<TriangleMesh>(family, mesh(payload));
    ASSERT_TRUE(r.ok()) << family_name(family) << ": " << describe(r.error());
    ASSERT_EQ(r->positions.size(), kCount);
    const auto got = r->positions.bytes();
    EXPECT_TRUE(std::equal(got.begin(), got.end(), payload.begin() + 5)) << family_name(family);

    auto misaligned = read_as<TriangleMesh>(family, mesh(big_bin(kCount * 12 + 5)));
    ASSERT_FALSE(misaligned.ok());
    EXPECT_EQ(describe(misaligned.error()), "byte length not aligned to element size");

    auto cut = mesh(payload);
    cut.resize(5 + kCount * 6);
    auto truncated = read_as<TriangleMesh>(family, cut);
    ASSERT_FALSE(truncated.ok());
    EXPECT_EQ(describe(truncated.error()), "DataReadFailed unexpected end of file");
  }
  // A page of every texel size, over 2 MiB: 768 x 256 texels.
  const auto page = big_bin(3 << 20);
  std::vector<std::byte> storage = bytes(R"(81 a7 "Rgba32F" 93 cd 03 00 cd 01 00 91)");
  storage.insert(storage.end(), page.begin(), page.end());
  for (const auto family : kFamilies) {
    auto r = read_as<CanvasStorage>(family, storage);
    ASSERT_TRUE(r.ok()) << describe(r.error());
    const auto& pages = std::get<CanvasStorage::Rgba32F>(r->value).pages;
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].size(), (3u << 20) / 16);
    EXPECT_EQ(std::memcmp(pages[0].data(), page.data() + 5, 3 << 20), 0);

    auto cut = storage;
    cut.pop_back();
    auto truncated = read_as<CanvasStorage>(family, cut);
    ASSERT_FALSE(truncated.ok());
    EXPECT_EQ(describe(truncated.error()), "DataReadFailed unexpected end of file");

    // A page that no canvas measures grows with the bytes that arrive.
    auto bare = read_as<CanvasPage<float>>(family, page);
    ASSERT_TRUE(bare.ok()) << describe(bare.error());
    ASSERT_EQ(bare->size(), (3u << 20) / 4);
    EXPECT_EQ(std::memcmp(bare->data(), page.data() + 5, 3 << 20), 0);
    auto ragged = read_as<CanvasPage<float>>(family, big_bin((3 << 20) + 3));
    ASSERT_FALSE(ragged.ok());
    EXPECT_EQ(describe(ragged.error()), "byte length not aligned to element size");
  }
}

// ---- ids drawn while reading ------------------------------------------------------------

std::uint64_t next_id() { return UniqueId::next().value; }

template <class R>
std::vector<std::uint64_t> settings_ids(const R& r) {
  std::vector<std::uint64_t> ids;
  for_each_field<R>([&](const auto& f) { ids.push_back(f.of(r).id.value); });
  return ids;
}

TEST(RecordReader, PanelSettingsTakeTheirIdsFirstInFieldOrder) {
  for (const auto family : kFamilies) {
    SCOPED_TRACE(family_name(family));
    // An empty map is the default record, its ids drawn one per field in field order.
    std::uint64_t before = next_id();
    auto empty = read_as<Scene3dPanelSettings>(family, bytes("80"));
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, Scene3dPanelSettings{});
    auto ids = settings_ids(*empty);
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], before + 1 + i) << i;

    // A stored field replaces the value only: roughness keeps the seventh id. The bare
    // number and the one-element array read alike; key 7 is `background`, key 12 and
    // unknown names are skipped.
    before = next_id();
    auto some = read_as<Scene3dPanelSettings>(
        family, bytes(R"(85 b0 "shaded_roughness" ca 3e 80 00 00 b1 "wireframe_opacity" 91 ca 3e 80 00 00
                         07 ab "Environment" 0c c3 a4 "Mode" c3)"));
    ASSERT_TRUE(some.ok()) << describe(some.error());
    EXPECT_EQ(some->shaded_roughness.value, 0.25f);
    EXPECT_EQ(some->shaded_roughness.id.value, before + 7);
    EXPECT_EQ(some->wireframe_opacity.value, 0.25f);
    EXPECT_EQ(some->background.value, Background3d::Environment);
    EXPECT_EQ(some->shading_mode.value, ShadingMode::Shaded);
    EXPECT_EQ(next_id(), before + 13);

    // Failures after the defaults keep their ids drawn; a refused kind draws none.
    const struct {
      std::string input;
      std::string want;
      std::uint64_t ids;
    } rows[] = {
        {"c4 00", "invalid length 0, expected Scene3dPanelSettings", 12},
        {"c4 01 00", "invalid type: integer `0`, expected enum ShadingMode", 12},
        {"9b " + k("Shaded") + "01 " + k("Camera") + "01 01 01 01 " + k("Default") + kColor + "01 01",
         "invalid type: integer `1`, expected a boolean", 12},
        {"9b " + k("Shaded") + "c3 " + k("Camera") + "01 01 01 01 " + k("Default") + kColor + "01 01",
         "invalid length 11, expected Scene3dPanelSettings", 12},
        {"9d " + k("Shaded") + "c3 " + k("Camera") + "01 01 01 01 " + k("Default") + kColor + "01 01 01 01",
         "CountMismatch 12", 12},
        {"82 " + k("shading_mode") + k("Flat") + k("shading_mode") + k("Flat"), "duplicate field `shading_mode`", 12},
        {"c0", "invalid type: unit value, expected Scene3dPanelSettings", 0},
    };
    for (const auto& row : rows) {
      before = next_id();
      auto r = read_as<Scene3dPanelSettings>(family, bytes(row.input));
      ASSERT_FALSE(r.ok()) << row.input;
      EXPECT_EQ(describe(r.error()), row.want) << row.input;
      EXPECT_EQ(next_id(), before + row.ids + 1) << row.input;
    }
    // Reading the same record twice gives equal values under new ids.
    const auto stored = bytes("82 " + k("use_pixel_grid") + "c2 03 ca 3e 80 00 00");
    auto first = read_as<Scene2dPanelSettings>(family, stored);
    auto second = read_as<Scene2dPanelSettings>(family, stored);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(*first, *second);
    EXPECT_FALSE(first->use_pixel_grid.value);
    EXPECT_EQ(first->uv_padding_opacity.value, 0.25f);
    EXPECT_LT(settings_ids(*first).back(), settings_ids(*second).front());
  }
  run_cases({
      read_case<Scene2dPanelSettings>("95 c3 01 01 01 " + k("Default"), "invalid length 5, expected Scene2dPanelSettings"),
      read_case<Scene2dPanelSettings>("c4 01 00", "invalid type: integer `0`, expected a boolean"),
      read_case<Scene2dPanelSettings>("83 " + k("Background") + "01 06 c0 03 07", "ok 7 0",
                                      [](const Scene2dPanelSettings& s) {
                                        return show(s.uv_padding_opacity.value, int(s.background.value));
                                      }),
      read_case<ReferenceBoardPanelSettings>("90", "invalid length 0, expected ReferenceBoardPanelSettings"),
      read_case<ReferenceBoardPanelSettings>("91 00", "invalid length 1, expected ReferenceBoardPanelSettings"),
      read_case<ReferenceBoardPanelSettings>("93 00 " + kColor + "00", "CountMismatch 2"),
      read_case<ReferenceBoardPanelSettings>("c4 01 00", "invalid type: integer `0`, expected enum Background2d"),
      read_case<ReferenceBoardPanelSettings>("82 " + k("background") + "01 " + k("background") + "01",
                                             "duplicate field `background`"),
  });
}

TEST(RecordReader, OtherIdsAreDrawnRightAfterTheirValues) {
  for (const auto family : kFamilies) {
    SCOPED_TRACE(family_name(family));
    // The split ratio stored before a panel takes its id before the panel's settings.
    Panel panel;
    MemorySink panel_bytes;
    ASSERT_TRUE(write_record_to(panel_bytes, panel).ok());
    std::vector<std::byte> layout = bytes("84 " + k("split_ratio") + "ca 3e 80 00 00 " + k("panels") + "91");
    layout.insert(layout.end(), panel_bytes.bytes().begin(), panel_bytes.bytes().end());
    const auto tail = bytes(k("distribution") + "01 " + k("split_direction") + k("Vertical"));
    layout.insert(layout.end(), tail.begin(), tail.end());
    std::uint64_t before = next_id();
    auto read = read_as<PanelLayout>(family, layout);
    ASSERT_TRUE(read.ok()) << describe(read.error());
    EXPECT_EQ(read->split_ratio.value, 0.25f);
    EXPECT_EQ(read->split_ratio.id.value, before + 1);
    EXPECT_EQ(read->panels.at(0).settings_3d.shading_mode.id.value, before + 2);
    EXPECT_EQ(read->panels.at(0), panel);

    // A layout of five elements reads its four fields, draws the ratio's id, then fails.
    before = next_id();
    auto five = read_as<PanelLayout>(family, bytes("95 90 " + k("Single") + k("Horizontal") + "91 ca 3f 00 00 00 c0"));
    ASSERT_FALSE(five.ok());
    EXPECT_EQ(describe(five.error()), "CountMismatch 4");
    EXPECT_EQ(next_id(), before + 2);

    // Export textures draw one id per tracked value as it arrives: reversed keys draw in
    // reverse field order.
    before = next_id();
    auto tex = read_as<ExportTexture>(
        family, bytes("8a " + k("channels") + "94 c0 c0 c0 c0 " + k("active") + "c3 " + k("resolution_override") +
                      "92 01 02 " + k("resolution_policy") + k("Override") + k("layer_export_index") + "03 " +
                      k("layer_policy") + k("SingleLayer") + k("channel_policy") + k("RGBChannels") +
                      k("texture_set") + "00 " + k("file_format") + k("Exr") + k("name_format") + k("x")));
    ASSERT_TRUE(tex.ok()) << describe(tex.error());
    const UniqueId reversed[] = {tex->active.id,       tex->resolution_override.id, tex->resolution_policy.id,
                                 tex->layer_export_index.id, tex->layer_policy.id, tex->channel_policy.id,
                                 tex->file_format.id};
    for (std::size_t i = 0; i < std::size(reversed); ++i) EXPECT_EQ(reversed[i].value, before + 1 + i) << i;
    EXPECT_EQ(tex->resolution_override.value, (UVec2{1, 2}));

    // Paint colours: a secondary stored first takes the lower id; a missing secondary
    // fails after the primary's id; an empty map draws none.
    before = next_id();
    auto colors = read_as<PaintColor>(family, bytes("82 " + k("secondary") + kPicked + k("primary") + kPicked));
    ASSERT_TRUE(colors.ok());
    EXPECT_EQ(colors->secondary.id.value, before + 1);
    EXPECT_EQ(colors->primary.id.value, before + 2);
    before = next_id();
    EXPECT_EQ(describe(read_as<PaintColor>(family, bytes("81 " + k("primary") + kPicked)).error()),
              "missing field `secondary`");
    EXPECT_EQ(next_id(), before + 2);
    EXPECT_EQ(describe(read_as<PaintColor>(family, bytes("80")).error()), "missing field `primary`");
    EXPECT_EQ(next_id(), before + 3);
  }
}

// ---- record tables ----------------------------------------------------------------------

std::string vec(const auto& v) {
  std::ostringstream out;
  for (std::size_t i = 0; i < v.size(); ++i) out << (i ? "," : "") << +v[i];
  return out.str();
}

// Field order, counts, defaults, key indices, variant tables and expecting texts of each
// record, enumeration and fixed-length value.
TEST(RecordReader, RecordsByTheirOwnTables) {
  const std::string ok = "ok";
  const std::string domain5 = "95 " + k("d") + k("ByteColor") + k("Color") + "c3 " + kPaint;
  const std::string layer6 = "96 " + k("l") + "c3 01 " + k("Mix") + "92 01 01 90 ";
  const std::string data3 = "93 01 01 90 ";
  const std::string surface8 = "98 " + k("s") + kMesh + "c4 00 c0 c0 " + kSymmetry + "c2 c2 ";
  const std::string image6 = "96 " + k("i") + "90 92 00 00 c3 92 00 00 01 ";
  const std::string texture10 = "9a " + k("x") + k("Png") + "00 " + k("SingleChannel") + k("AllLayers") + "00 " +
                                k("TextureSet") + "92 00 00 c2 94 c0 c0 c0 c0 ";
  const std::string sixteen = "01 00 00 00 00 01 00 00 00 00 01 00 00 00 00 01 ";
  run_cases({
      // Domain and its container.
      read_case<Domain>(domain5, "ok 1", [](const Domain& d) { return show(d.stochastic_dithering); }),
      read_case<Domain>("94 " + k("d") + k("ByteColor") + k("Color") + "c3", "invalid length 4, expected struct Domain with 6 elements"),
      read_case<Domain>("82 " + k("name") + k("d") + k("format") + "03", "missing field `usage`"),
      read_case<Domain>("81 " + k("format") + "03", "missing field `name`"),
      read_case<CanvasFormat>("81 " + k("FloatChannel") + "c0", "ok 3", [](CanvasFormat f) { return show(int(f)); }),
      read_case<CanvasFormat>("81 03 c0", "ok 3", [](CanvasFormat f) { return show(int(f)); }),
      read_case<CanvasFormat>(k("floatChannel"), "unknown variant `floatChannel`, expected one of `ByteColor`, `FloatColor`, `ByteChannel`, `FloatChannel`"),
      read_case<DomainUsage>("06", "invalid value: integer `6`, expected variant index 0 <= i < 6"),
      read_case<DomainUsage>("d0 01", "invalid type: integer `1`, expected variant identifier"),
      read_case<DomainContainer>("93 " + domain5 + "90 c0", "ok 0", [](const DomainContainer& c) { return show(c.display_color_override.has_value()); }),
      read_case<DomainContainer>("93 " + domain5 + "90 ff", "invalid value: integer `-1`, expected usize"),
      read_case<DomainContainer>("92 " + domain5 + "90", "invalid length 2, expected struct DomainContainer with 3 elements"),
      read_case<DomainContainer>("80", "missing field `mask`"),
      read_case<DomainContainer>("c4 01 05", "invalid type: integer `5`, expected struct Domain"),
      // Colours.
      read_case<PickedColor>("93 " + kColor + bin(3, 10) + "93 00 00 00", "ok 10,11,12", [](const PickedColor& p) { return vec(p.hsv); }),
      read_case<PickedColor>("93 " + kColor + "93 00 00 00 92 00 01", "invalid length 2, expected a tuple of size 3"),
      read_case<PickedColor>("93 " + kColor + "93 00 00 00 94 00 01 00 07", "CountMismatch 3"),
      read_case<PickedColor>("93 " + kColor + "80 93 00 00 00", "invalid type: map, expected a tuple of size 3"),
      read_case<PickedColor>("c4 01 00", "invalid type: integer `0`, expected struct Color"),
      read_case<PaintColor>("93 " + kPicked + kPicked + kPicked, "CountMismatch 2"),
      read_case<PaintColor>("c4 01 00", "invalid type: integer `0`, expected struct PickedColor"),
      read_case<Color>("c4 05 10 20 30 40 50", "ok 16 32 48 64", [](const Color& c) { return show(c.r, c.g, c.b, c.a); }),
      read_case<Color>("c4 03 10 20 30", "invalid length 3, expected struct Color with 4 elements"),
      read_case<Color>("83 a1 \"r\" 00 a1 \"g\" 00 a1 \"b\" 00", "missing field `a`"),
      read_case<Color>("85 a3 \"red\" 01 a1 \"r\" 02 a1 \"g\" ff a1 \"b\" 00 a1 \"a\" 01", "ok 2 -1 0 1", [](const Color& c) { return show(c.r, c.g, c.b, c.a); }),
      read_case<Background3d>("c4 0b \"Environment\"", "ok 2", [](Background3d b) { return show(int(b)); }),
      read_case<Background2d>(k("color"), "unknown variant `color`, expected `Default` or `Color`"),
      read_case<LightAnchor>("02", "invalid value: integer `2`, expected variant index 0 <= i < 2"),
      read_case<ShadingMode>("02", "ok 2", [](ShadingMode m) { return show(int(m)); }),
      read_case<ShadingMode>("80", "CountMismatch 0"),
      // Texture sets and layers.
      read_case<TextureSet>("85 " + k("name") + k("t") + k("layers") + "90 " + k("reference_resolution") + "92 01 02 " + k("padding") + "00 06 " + k("Linear"),
                            "ok 0 1 0 0", [](const TextureSet& t) { return show(t.active_layer_idx.has_value(), int(t.interpolation_mode), int(t.display_mode), int(t.uv_aspect_ratio)); }),
      read_case<TextureSet>("9a " + k("t") + "c0 90 92 01 02 00 c2 00 00 00 c0", "CountMismatch 9"),
      read_case<TextureSet>("81 " + k("transparent") + "c0", "invalid type: unit value, expected a boolean"),
      read_case<TextureSet>("81 " + k("active_layer_idx") + "ff", "invalid value: integer `-1`, expected usize"),
      read_case<TextureSetInterpolationMode>("02", "invalid value: integer `2`, expected variant index 0 <= i < 2"),
      read_case<TextureSetInterpolationMode>(k("linear"), "unknown variant `linear`, expected `Nearest` or `Linear`"),
      read_case<CanvasLayer>(layer6, "ok 0", [](const CanvasLayer& l) { return show(l.alpha_lock); }),
      read_case<CanvasLayer>("95 " + k("l") + "c3 01 " + k("Mix") + "92 01 01", "invalid length 5, expected struct CanvasLayer with 7 elements"),
      read_case<CanvasLayer>("98 " + k("l") + "c3 01 " + k("Mix") + "92 01 01 90 c2 c2", "CountMismatch 7"),
      read_case<CanvasLayer>("83 " + k("name") + k("l") + k("visible") + "c3 03 " + k("Overlay"), "missing field `blend_factor`"),
      read_case<BlendMode>("0d", "invalid value: integer `13`, expected variant index 0 <= i < 13"),
      read_case<BlendMode>(k("overlay"), "unknown variant `overlay`, expected one of `Mix`, `Interpolate`, `Multiply`, `Screen`, `Overlay`, `Darken`, `Lighten`, `ColorDodge`, `ColorBurn`, `HardLight`, `SoftLight`, `Difference`, `Exclusion`"),
      read_case<IVec2>("92 ff cd 08 00", "ok -1,2048", [](const IVec2& v) { return vec(v); }),
      read_case<IVec2>("91 cd 04 00", "invalid length 1, expected a sequence of 2 i32 values"),
      read_case<IVec2>("93 01 02 03", "CountMismatch 2"),
      read_case<IVec2>("c4 03 10 20 63", "ok 16,32", [](const IVec2& v) { return vec(v); }),
      read_case<IVec2>("92 ce b2 d0 5e 00 01", "invalid value: integer `3000000000`, expected i32"),
      read_case<UVec2>("92 cf 00 00 00 01 00 00 00 00 01", "invalid value: integer `4294967296`, expected u32"),
      // Domain storages and canvases.
      read_case<DomainStorage>("00", "ok 0", [](const DomainStorage& d) { return show(d.value.index()); }),
      read_case<DomainStorage>("01", "invalid type: unit variant, expected newtype variant"),
      read_case<DomainStorage>("03", "invalid value: integer `3`, expected variant index 0 <= i < 3"),
      read_case<DomainStorage>("81 " + k("Disabled") + "00", "UnexpectedMarker 00"),
      read_case<DomainStorage>("81 " + k("Canvas") + k("Rgba8"), "invalid type: unit variant, expected newtype variant"),
      read_case<DomainStorage>("81 " + k("Canvas") + "80", "CountMismatch 0"),
      read_case<DomainStorage>("81 " + k("Canvas") + "81 " + k("Rgba16") + data3, "unknown variant `Rgba16`, expected one of `Rgba8`, `Rgba32F`, `R8`, `R32F`"),
      read_case<DomainStorage>("81 02 81 03 " + data3, "ok 3", [](const DomainStorage& d) { return show(int(d.canvas_storage()->format())); }),
      read_case<CanvasStorage::R32F>("82 " + k("width") + "01 " + k("height") + "01", "missing field `pages`"),
      read_case<CanvasStorage::R32F>("82 " + k("width") + "01 " + k("width") + "01", "duplicate field `width`"),
      read_case<CanvasStorage::R32F>("84 " + k("depth") + "91 01 " + k("width") + "01 " + k("height") + "02 " + k("pages") + "90", "ok 1 2", [](const CanvasStorage::R32F& c) { return show(c.width, c.height); }),
      read_case<CanvasStorage::R32F>("92 01 01", "invalid length 2, expected struct CanvasData with 3 elements"),
      read_case<CanvasStorage::R32F>("94 01 01 90 c0", "CountMismatch 3"),
      read_case<CanvasStorage::R32F>("c4 05 01 02 09 04 05", "invalid type: integer `9`, expected a sequence of byte arrays"),
      read_case<CanvasStorage::R32F>("c4 02 01 02", "invalid length 2, expected struct CanvasData with 3 elements"),
      read_case<CanvasStorage::R32F>("93 ff 01 90", "invalid value: integer `-1`, expected usize"),
      read_case<CanvasStorage::R32F>("93 01 01 c4 00", "ok 0", [](const CanvasStorage::R32F& c) { return show(c.pages.size()); }),
      read_case<CanvasStorage::R32F>("93 01 01 c4 01 07", "invalid type: integer `7`, expected byte array"),
      read_case<CanvasStorage::R8>("93 07 01 91 " + bin(7), "ok 7", [](const CanvasStorage::R8& c) { return show(c.pages.at(0).size()); }),
      read_case<CanvasStorage::Rgba8>("93 01 01 91 " + bin(6), "page byte length not aligned to element size"),
      read_case<CanvasStorage::Rgba32F>("93 01 01 91 c4 00", "ok 0", [](const CanvasStorage::Rgba32F& c) { return show(c.pages.at(0).size()); }),
      read_case<CanvasStorage::Rgba32F>("93 02 01 91 c4 20 00 00 80 3f 00 00 00 40 00 00 40 40 00 00 80 40 00 00 a0 40 00 00 c0 40 00 00 e0 40 00 00 00 41",
                                        "ok 1 2 3 4 5 6 7 8", [](const CanvasStorage::Rgba32F& c) {
                                          const auto& p = c.pages.at(0);
                                          return show(p[0].r, p[0].g, p[0].b, p[0].a, p[1].r, p[1].g, p[1].b, p[1].a);
                                        }),
      // Surfaces, normal maps and symmetry.
      read_case<SurfaceContainer>("81 " + k("surfaces") + "90", "ok 0", [](const SurfaceContainer& c) { return show(c.active_surface_idx.has_value()); }),
      read_case<SurfaceContainer>("80", "missing field `surfaces`"),
      read_case<SurfaceContainer>("93 90 c0 c0", "CountMismatch 2"),
      read_case<SurfaceContainer>("92 c4 01 07 05", "invalid type: integer `7`, expected struct MeshSurface"),
      read_case<SurfaceContainer>("92 c4 00 05", "ok 1", [](const SurfaceContainer& c) { return show(c.active_surface_idx == 5u); }),
      read_case<MeshSurface>(surface8, "ok 0 0", [](const MeshSurface& s) { return show(s.normal_map.has_value(), s.texture_set_idx.has_value()); }),
      read_case<MeshSurface>("97 " + k("s") + kMesh + "c4 00 c0 c0 " + kSymmetry + "c2", "invalid length 7, expected struct MeshSurface with 8 elements"),
      read_case<MeshSurface>("99 " + k("s") + kMesh + "c4 00 c0 c0 " + kSymmetry + "c2 c2 c2", "CountMismatch 8"),
      read_case<MeshSurface>("87 " + k("name") + k("s") + k("source_mesh") + kMesh + k("source_triangle_states") + "c4 00 03 c0 " + k("symmetry") + kSymmetry + k("visibility_mute") + "c2 09 c3", "missing field `visibility_solo`"),
      read_case<MeshSurface>("80", "missing field `name`"),
      read_case<NormalMapData>("93 c4 00 92 00 00 c0", "CountMismatch 2"),
      read_case<NormalMapData>("80", "missing field `pixels`"),
      read_case<NormalMapData>("81 " + k("pixels") + "c4 00", "missing field `resolution`"),
      read_case<SymmetryConfig>(kSymmetry, "ok 1,0,0,0,1,0,0,0,1", [](const SymmetryConfig& c) { return vec(c.uv_local_space); }),
      read_case<SymmetryConfig>("83 " + k("local_space") + "dc 00 10 " + sixteen + k("axis") + "93 c2 c3 c2 " + k("uv_axis") + "92 c2 c2", "ok 1,0,0,0,1,0,0,0,1 0,1,0", [](const SymmetryConfig& c) { return show(vec(c.uv_local_space), vec(c.axis)); }),
      read_case<SymmetryConfig>("92 dc 00 10 " + sixteen + "93 c3 c2 c2", "invalid length 2, expected struct SymmetryConfig with 4 elements"),
      read_case<SymmetryConfig>("83 " + k("local_space") + "dc 00 10 " + sixteen + k("uv_axis") + "92 c2 c2 " + k("uv_local_space") + "99 01 00 00 00 01 00 00 00 01", "missing field `axis`"),
      read_case<SymmetryConfig>("93 9f 01 00 00 00 00 01 00 00 00 00 01 00 00 00 00 93 c3 c2 c2 92 c2 c2", "invalid length 15, expected a sequence of 16 f32values"),
      read_case<SymmetryConfig>("93 dc 00 11 " + sixteen + "00 93 c3 c2 c2 92 c2 c2", "CountMismatch 16"),
      read_case<SymmetryConfig>("93 d4 00 00 93 c3 c2 c2 92 c2 c2", "invalid type: newtype struct, expected a sequence of 16 f32values"),
      read_case<SymmetryConfig>("93 dc 00 10 " + sixteen + "93 01 00 00 92 c2 c2", "invalid type: integer `1`, expected a boolean"),
      read_case<SymmetryConfig>("93 dc 00 10 " + sixteen + "92 c3 c2 92 c2 c2", "invalid length 2, expected an array of length 3"),
      read_case<SymmetryConfig>("94 dc 00 10 " + sixteen + "93 c3 c2 c2 92 c2 c2 c4 09 01 00 00 00 01 00 00 00 01", "ok 1,0,0,0,1,0,0,0,1", [](const SymmetryConfig& c) { return vec(c.uv_local_space); }),
      // Panels and their layout.
      read_case<PanelLayout>("84 " + k("panels") + "90 " + k("distribution") + k("Single") + k("split_direction") + k("Horizontal") + k("split_ratio") + "91 ca 3f 00 00 00", "ok 0 0 0 0.5", [](const PanelLayout& l) { return show(l.panels.size(), int(l.distribution), int(l.split_direction), l.split_ratio.value); }),
      read_case<PanelLayout>("83 " + k("panels") + "90 " + k("distribution") + "01 " + k("split_direction") + "01", "missing field `split_ratio`"),
      read_case<PanelLayout>("82 " + k("panels") + "90 " + k("split_direction") + "01", "missing field `distribution`"),
      read_case<PanelLayout>("93 90 " + k("Split") + k("Vertical"), "invalid length 3, expected struct PanelLayout with 4 elements"),
      read_case<PanelLayout>("c4 00", "invalid length 0, expected struct PanelLayout with 4 elements"),
      read_case<PanelLayout>("c4 01 05", "invalid type: integer `5`, expected a sequence"),
      read_case<PanelLayout>("94 c4 00 01 00 01", "ok 0 1 0 1", [](const PanelLayout& l) { return show(l.panels.size(), int(l.distribution), int(l.split_direction), l.split_ratio.value); }),
      read_case<PanelDistribution>("02", "invalid value: integer `2`, expected variant index 0 <= i < 2"),
      read_case<PanelDistribution>(k("split"), "unknown variant `split`, expected `Single` or `Split`"),
      read_case<ViewportSceneContent>("81 " + k("Uv2d") + "c0", "ok 1", [](ViewportSceneContent c) { return show(int(c)); }),
      read_case<ViewportSceneContent>("03", "invalid value: integer `3`, expected variant index 0 <= i < 3"),
      read_case<Panel>("80", "missing field `content`"),
      // Cameras.
      read_case<Camera>(kCamera, "ok 5 0 1", [](const Camera& c) { return show(c.position[2], c.projection.value.index(), c.projection.parameter()); }),
      read_case<Camera>("96 c4 03 01 02 03 93 00 00 ff 93 00 01 00 00 64 81 01 0a", "ok 1,2,3 1 10", [](const Camera& c) { return show(vec(c.position), c.projection.value.index(), c.projection.parameter()); }),
      read_case<Camera>("96 94 00 00 05 00 93 00 00 ff 93 00 01 00 00 64 81 00 01", "CountMismatch 3"),
      read_case<Camera>("95 93 00 00 05 93 00 00 ff 93 00 01 00 00 64", "invalid length 5, expected struct Camera with 6 elements"),
      read_case<Camera>("84 " + k("position") + "93 00 00 05 " + k("forward") + "93 00 00 ff " + k("up") + "93 00 01 00 " + k("near") + "00", "missing field `far`"),
      read_case<Camera>("c4 00", "invalid length 0, expected struct Camera with 6 elements"),
      read_case<Camera>("c4 01 05", "invalid type: integer `5`, expected a sequence of 3 f32 values"),
      read_case<ProjectionType>("81 " + k("Perspective") + "ca 3f 4c cc cd", "ok 0 0.8", [](const ProjectionType& p) { return show(p.value.index(), p.parameter()); }),
      read_case<ProjectionType>("81 c4 0c \"Orthographic\" 02", "ok 1 2", [](const ProjectionType& p) { return show(p.value.index(), p.parameter()); }),
      read_case<ProjectionType>("81 ff 01", "invalid type: integer `-1`, expected variant identifier"),
      read_case<ProjectionType>("81 02 01", "invalid value: integer `2`, expected variant index 0 <= i < 2"),
      read_case<ProjectionType>("81 " + k("perspective") + "01", "unknown variant `perspective`, expected `Perspective` or `Orthographic`"),
      read_case<ProjectionType>("80", "CountMismatch 0"),
      read_case<Camera2D>("83 " + k("size") + "02 " + k("up") + "92 00 01 " + k("position") + "92 03 04", "ok 3,4 2", [](const Camera2D& c) { return show(vec(c.position), c.size); }),
      read_case<Camera2D>("84 " + k("size") + "02 03 c0 " + k("zoom") + "c3 " + k("position") + "92 03 04", "missing field `up`"),
      read_case<Camera2D>("92 92 00 00 92 00 01", "invalid length 2, expected struct Camera2D with 3 elements"),
      read_case<Camera2D>("94 92 00 00 92 00 01 0a 0a", "CountMismatch 3"),
      read_case<ViewportCamera3D>("82 " + k("origin") + "93 01 02 03 " + k("camera") + kCamera, "ok 1,2,3", [](const ViewportCamera3D& c) { return vec(c.origin); }),
      read_case<ViewportCamera3D>("81 " + k("origin") + "93 01 02 03", "missing field `camera`"),
      read_case<ViewportCamera3D>("93 " + kCamera + "93 01 02 03 c0", "CountMismatch 2"),
      read_case<ViewportCamera3D>("c4 01 05", "invalid type: integer `5`, expected struct Camera"),
      read_case<ViewportCamera2D>("80", "missing field `camera`"),
      read_case<ViewportCamera2D>("82 " + k("Camera") + kCamera2d + "05 c0", "missing field `camera`"),
      read_case<ViewportCamera2D>("92 " + kCamera2d + kCamera2d, "CountMismatch 1"),
      read_case<ViewportCamera2D>("90", "invalid length 0, expected struct ViewportCamera2D with 1 element"),
      read_case<ViewportCamera2D>("c4 01 05", "invalid type: integer `5`, expected struct Camera2D"),
      // Reference images.
      read_case<ReferencesContainer>("91 90", "ok 0", [](const ReferencesContainer& c) { return show(c.images.size()); }),
      read_case<ReferencesContainer>("80", "missing field `images`"),
      read_case<ReferencesContainer>("92 90 90", "CountMismatch 1"),
      read_case<ImageReference>(image6, "ok 1 1", [](const ImageReference& i) { return show(i.visible, i.scale); }),
      read_case<ImageReference>("95 " + k("i") + "90 92 00 00 c3 92 00 00", "invalid length 5, expected struct ImageReference with 6 elements"),
      read_case<ImageReference>("97 " + k("i") + "90 92 00 00 c3 92 00 00 01 c0", "CountMismatch 6"),
      read_case<ImageReference>("82 " + k("name") + k("i") + "05 02", "missing field `pixels`"),
      read_case<ImageReference>("96 " + k("i") + "92 c4 05 0a 14 1e 28 32 84 a1 \"r\" 01 a1 \"g\" 02 a1 \"b\" 03 a1 \"a\" 04 92 02 01 c3 c4 02 07 09 01",
                                "ok 10,20,30,40 1,2,3,4 7,9", [](const ImageReference& i) {
                                  const auto& p = i.pixels;
                                  return show(vec(std::array{p.at(0).r, p[0].g, p[0].b, p[0].a}), vec(std::array{p.at(1).r, p[1].g, p[1].b, p[1].a}), vec(i.position));
                                }),
      read_case<ImageReference>("96 " + k("i") + "91 c4 03 01 02 03 92 00 00 c3 92 00 00 01", "invalid length 3, expected struct U8Color with 4 elements"),
      read_case<ImageReference>("96 " + k("i") + "c4 01 09 92 00 00 c3 92 00 00 01", "invalid type: integer `9`, expected struct U8Color"),
      read_case<ImageReference>("96 " + k("i") + "90 92 00 00 c3 93 00 00 00 01", "CountMismatch 2"),
      read_case<ImageReference>("c4 01 05", "invalid type: integer `5`, expected a string"),
      // Export profile, textures and channels.
      read_case<ExportProfile>("91 90", "ok 0", [](const ExportProfile& p) { return show(p.textures.size()); }),
      read_case<ExportProfile>("80", "missing field `textures`"),
      read_case<ExportProfile>("91 c4 01 05", "invalid type: integer `5`, expected struct ExportTexture"),
      read_case<ExportTexture>(texture10, ok),
      read_case<ExportTexture>("99 " + k("x") + k("Png") + "00 " + k("SingleChannel") + k("AllLayers") + "00 " + k("TextureSet") + "92 00 00 c2", "invalid length 9, expected struct ExportTexture with 10 elements"),
      read_case<ExportTexture>("9b " + k("x") + k("Png") + "00 " + k("SingleChannel") + k("AllLayers") + "00 " + k("TextureSet") + "92 00 00 c2 94 c0 c0 c0 c0 c0", "CountMismatch 10"),
      read_case<ExportTexture>("81 " + k("name_format") + "a1 ff", "InvalidUtf8"),
      read_case<ExportTexture>("81 0c c0", "missing field `name_format`"),
      read_case<std::array<std::optional<ExportChannel>, 4>>("94 c0 82 ae \"source_channel\" 02 ad \"source_domain\" 01 92 01 02 c4 03 01 02 09", "ok 0 1.2 1.2 1.2",
                                                             [](const std::array<std::optional<ExportChannel>, 4>& c) {
                                                               auto one = [](const std::optional<ExportChannel>& e) {
                                                                 return e ? std::to_string(e->source_domain) + "." + std::to_string(e->source_channel) : std::string("0");
                                                               };
                                                               return show(one(c[0]), one(c[1]), one(c[2]), one(c[3]));
                                                             }),
      read_case<std::array<std::optional<ExportChannel>, 4>>("93 c0 c0 c0", "invalid length 3, expected an array of length 4"),
      read_case<std::array<std::optional<ExportChannel>, 4>>("95 c0 c0 c0 c0 c0", "CountMismatch 4"),
      read_case<std::array<std::optional<ExportChannel>, 4>>("c4 00", "invalid length 0, expected an array of length 4"),
      read_case<std::array<std::optional<ExportChannel>, 4>>("c4 01 05", "invalid type: integer `5`, expected option"),
      read_case<std::array<bool, 3>>("c4 01 01", "invalid type: integer `1`, expected a boolean"),
      read_case<UVec2>("c4 01 01", "invalid length 1, expected a sequence of 2 u32 values"),
      read_case<std::array<std::optional<ExportChannel>, 4>>("80", "invalid type: map, expected an array of length 4"),
      read_case<std::array<std::optional<ExportChannel>, 4>>("94 81 ae \"source_channel\" 02 c0 c0 c0", "missing field `source_domain`"),
      read_case<LayerPolicy>("02", "invalid value: integer `2`, expected variant index 0 <= i < 2"),
      read_case<ImageFormat>("c4 04 \"Tiff\"", "ok 2", [](ImageFormat f) { return show(int(f)); }),
      // Tracked numbers: a number, or one number in an array.
      read_case<TrackedValue<float>>("cf ff ff ff ff ff ff ff ff", "ok 1.84467e+19", [](const TrackedValue<float>& t) { return show(t.value); }),
      read_case<TrackedValue<float>>("cb 3f b9 99 99 99 99 99 9a", "ok 1", [](const TrackedValue<float>& t) { return show(t.value == 0.1f); }),
      read_case<TrackedValue<float>>("91 01", "ok 1", [](const TrackedValue<float>& t) { return show(t.value); }),
      read_case<TrackedValue<float>>("90", "data did not match any variant of untagged enum ScalarOrVector"),
      read_case<TrackedValue<float>>("91 91 ca 3f 00 00 00", "data did not match any variant of untagged enum ScalarOrVector"),
      read_case<TrackedValue<float>>("c0", "data did not match any variant of untagged enum ScalarOrVector"),
      read_case<TrackedValue<float>>("c4 01 01", "data did not match any variant of untagged enum ScalarOrVector"),
      read_case<TrackedValue<float>>("81 00 01", "data did not match any variant of untagged enum ScalarOrVector"),
      read_case<TrackedValue<float>>("91", "MarkerReadFailed"),
  });
}

}  // namespace
}  // namespace orvel::model
