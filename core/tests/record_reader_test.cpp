/*
 * Feeds hand-written MessagePack bytes to the record reader and checks the decoded values, the
 * exact error text and the number of unique ids a read uses up. The first two tests cover binary
 * blobs, small and multi-megabyte, that must split into whole elements. The last two cover id
 * order: they take a mark with next_id, read, then compare the ids in the result, or the next one
 * drawn, with that mark. Ids come from one shared counter, so a draw added between a mark and its
 * read shifts the expected numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "core/model/document_reader.h"
#include "core/model/model.h"
#include "core/model/record_reader.h"
#include "core/model/record_writer.h"
#include "record_reader_cases.h"

namespace orvel::model {
namespace {

using namespace reader_cases;

// A mesh array arrives as one binary blob, and its element count is the byte length divided by the
// element size. A remainder is refused with the same message in whichever field it occurs. For
// positions, 24 bytes give 2 elements, while 23, 25 and 6 bytes fail.
TEST(RecordReader, TypedArraysHoldWholeElements) {
  std::vector<Case> cases;
  // positions 12, indices 4, uvs 8, normals 12, tangents 16 bytes per element.
  const std::size_t sizes[] = {12, 4, 8, 12, 16};
  for (int field = 0; field < 5; ++field) {
    const std::size_t s = sizes[field];
    std::string two = "0 0 0 0 0";
    // The expected text holds five counts separated by spaces, so the digit for a field sits at
    // twice its index: field 3, normals, puts the 2 at position 6 and gives "0 0 0 2 0".
    two[static_cast<std::size_t>(field) * 2] = '2';
    cases.push_back(read_case<TriangleMesh>(mesh_with(field, bin(2 * s)), "ok " + two, mesh_sizes));
    // One byte short, one byte over, and half an element. The last shows that a blob too small for
    // a single element is an error and not an empty array.
    for (std::size_t n : {2 * s - 1, 2 * s + 1, s / 2}) {
      cases.push_back(read_case<TriangleMesh>(mesh_with(field, bin(n)), "byte length not aligned to element size"));
    }
  }
  // As an array a mesh needs exactly five elements, so a sixth blob gives CountMismatch 5, while a
  // map that lacks a key names the missing field. The raw string of four ff bytes makes one index,
  // since an index is 4 bytes.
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
                               // Four bytes make two states. The first one reads back as 1 and 2,
                               // so selected is taken from the first byte and visible from the one
                               // after it.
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
  // Builds a blob with the c6 header, whose 32-bit length is big-endian, so the payload starts at
  // offset 5. The i / 251 term keeps shifting the pattern; i * 7 alone repeats every 256 bytes and
  // could hide a chunk that was dropped or delivered twice.
  auto big_bin = [](std::size_t n) {
    std::vector<std::byte> b{std::byte{0xc6}, std::byte(n >> 24), std::byte((n >> 16) & 0xff),
                             std::byte((n >> 8) & 0xff), std::byte(n & 0xff)};
    for (std::size_t i = 0; i < n; ++i) b.push_back(std::byte((i * 7 + i / 251) & 0xff));
    return b;
  };
  // A mesh in array form: 95 opens five elements, the given blob is positions, and four empty
  // blobs fill the other fields.
  auto mesh = [](const std::vector<std::byte>& positions) {
    std::vector<std::byte> out = bytes("95");
    out.insert(out.end(), positions.begin(), positions.end());
    for (int i = 0; i < 4; ++i) out.insert(out.end(), {std::byte{0xc4}, std::byte{0}});
    return out;
  };
  // 262144 * 12 is exactly 3 MiB, so the three extra elements add 36 bytes and keep the blob from
  // ending on a round block boundary.
  constexpr std::size_t kCount = 262147;  // a little over 3 MiB of positions
  const auto payload = big_bin(kCount * 12);
  for (const auto family : kFamilies) {
    auto r = read_as<TriangleMesh>(family, mesh(payload));
    ASSERT_TRUE(r.ok()) << family_name(family) << ": " << describe(r.error());
    ASSERT_EQ(r->positions.size(), kCount);
    const auto got = r->positions.bytes();
    EXPECT_TRUE(std::equal(got.begin(), got.end(), payload.begin() + 5)) << family_name(family);

    // The length leaves 5 bytes over when divided by 12. All the bytes it announces are present,
    // so alignment is the only thing wrong.
    auto misaligned = read_as<TriangleMesh>(family, mesh(big_bin(kCount * 12 + 5)));
    ASSERT_FALSE(misaligned.ok());
    EXPECT_EQ(describe(misaligned.error()), "byte length not aligned to element size");

    auto cut = mesh(payload);
    // One byte for the array marker and five for the blob header leave 1572881 payload bytes,
    // about half of what the header announces. That is not a multiple of 12 either, so the check
    // below also shows that running out of input is reported ahead of misalignment.
    cut.resize(5 + kCount * 6);
    auto truncated = read_as<TriangleMesh>(family, cut);
    ASSERT_FALSE(truncated.ok());
    EXPECT_EQ(describe(truncated.error()), "DataReadFailed unexpected end of file");
  }
  // A page of every texel size, over 2 MiB: 768 x 256 texels.
  const auto page = big_bin(3 << 20);
  // A one-entry map names the variant, then 93 opens its three fields: cd 03 00 is width 768, cd
  // 01 00 is height 256, and 91 starts a list of one page. The page fits exactly, as 768 * 256 *
  // 16 is 3145728 bytes.
  std::vector<std::byte> storage = bytes(R"(81 a7 "Rgba32F" 93 cd 03 00 cd 01 00 91)");
  storage.insert(storage.end(), page.begin(), page.end());
  for (const auto family : kFamilies) {
    auto r = read_as<CanvasStorage>(family, storage);
    ASSERT_TRUE(r.ok()) << describe(r.error());
    const auto& pages = std::get<CanvasStorage::Rgba32F>(r->value).pages;
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].size(), (3u << 20) / 16);
    EXPECT_EQ(std::memcmp(pages[0].data(), page.data() + 5, 3 << 20), 0);

    // Only the final byte is gone. A page that is complete but for its last texel must still fail
    // and not come back short.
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
    // Three bytes past a multiple of 4. With no width or height to compare against, the element
    // size alone decides that this page is refused.
    auto ragged = read_as<CanvasPage<float>>(family, big_bin((3 << 20) + 3));
    ASSERT_FALSE(ragged.ok());
    EXPECT_EQ(describe(ragged.error()), "byte length not aligned to element size");
  }
}

// ---- ids drawn while reading ------------------------------------------------------------

std::uint64_t next_id() { return UniqueId::next().value; }

// Collects ids in the order for_each_field visits the fields, so a test can compare them with
// field order without naming each field. It needs a record whose fields all carry an id.
template <class R>
std::vector<std::uint64_t> settings_ids(const R& r) {
  std::vector<std::uint64_t> ids;
  for_each_field<R>([&](const auto& f) { ids.push_back(f.of(r).id.value); });
  return ids;
}

// The ids belong to the default record that is set up before stored values are applied, so they
// don't depend on which fields are stored or in what order. This is also why a read that fails
// later has still used up all twelve.
TEST(RecordReader, PanelSettingsTakeTheirIdsFirstInFieldOrder) {
  for (const auto family : kFamilies) {
    SCOPED_TRACE(family_name(family));
    // An empty map is the default record, its ids drawn one per field in field order.
    std::uint64_t before = next_id();
    auto empty = read_as<Scene3dPanelSettings>(family, bytes("80"));
    ASSERT_TRUE(empty.ok());
    // Equality looks at values and not at ids: the record built on the right draws twelve ids of
    // its own and still compares equal.
    EXPECT_EQ(*empty, Scene3dPanelSettings{});
    auto ids = settings_ids(*empty);
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], before + 1 + i) << i;

    // A stored field replaces the value only: roughness keeps the seventh id. The bare
    // number and the one-element array read alike; key 7 is `background`, key 12 and
    // unknown names are skipped.
    before = next_id();
    // Numeric keys count from 0, so 07 is the eighth field and 0c, which is 12, lies one past the
    // last. The bytes 3e 80 00 00 are 0.25, once bare and once inside a one-element array.
    auto some = read_as<Scene3dPanelSettings>(
        family, bytes(R"(85 b0 "shaded_roughness" ca 3e 80 00 00 b1 "wireframe_opacity" 91 ca 3e 80 00 00
                         07 ab "Environment" 0c c3 a4 "Mode" c3)"));
    ASSERT_TRUE(some.ok()) << describe(some.error());
    EXPECT_EQ(some->shaded_roughness.value, 0.25f);
    EXPECT_EQ(some->shaded_roughness.id.value, before + 7);
    EXPECT_EQ(some->wireframe_opacity.value, 0.25f);
    EXPECT_EQ(some->background.value, Background3d::Environment);
    EXPECT_EQ(some->shading_mode.value, ShadingMode::Shaded);
    // Twelve ids for the settings plus the one this call draws. Neither the replaced values nor
    // the two skipped entries take an id.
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
    // A binary blob is read as a sequence of byte integers, so an empty one has length 0 and a
    // byte is refused as an enum. In the array rows, 9b holds 11 elements and 9d holds 13 against
    // twelve fields: one is too short, the other leaves an element over.
    for (const auto& row : rows) {
      before = next_id();
      auto r = read_as<Scene3dPanelSettings>(family, bytes(row.input));
      ASSERT_FALSE(r.ok()) << row.input;
      EXPECT_EQ(describe(r.error()), row.want) << row.input;
      // The extra 1 is the id this call takes for itself, so a row with 0 expects the very next id
      // after the mark.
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
    // The last id of the first read lies below the first id of the second, so the two reads take
    // separate ranges that do not interleave.
    EXPECT_LT(settings_ids(*first).back(), settings_ids(*second).front());
  }
  // In the map of three, "Background" is unknown because case matters, and 06 is past the last of
  // six fields, so both are skipped. Key 03 then sets the opacity from the integer 7. An enum
  // index is accepted inside an array, where 91 00 fails on length alone, but not as a byte of a
  // blob.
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

// In these records an id is drawn when its tracked value arrives, so the stored order decides the
// numbering. A failed read has used up ids only for the values it had already finished.
TEST(RecordReader, OtherIdsAreDrawnRightAfterTheirValues) {
  for (const auto family : kFamilies) {
    SCOPED_TRACE(family_name(family));
    // The split ratio stored before a panel takes its id before the panel's settings.
    Panel panel;
    MemorySink panel_bytes;
    ASSERT_TRUE(write_record_to(panel_bytes, panel).ok());
    // Placing split_ratio ahead of panels makes the order visible: if the panels were numbered
    // first, the panel's settings and not the ratio would hold before + 1.
    std::vector<std::byte> layout = bytes("84 " + k("split_ratio") + "ca 3e 80 00 00 " + k("panels") + "91");
    layout.insert(layout.end(), panel_bytes.bytes().begin(), panel_bytes.bytes().end());
    const auto tail = bytes(k("distribution") + "01 " + k("split_direction") + k("Vertical"));
    layout.insert(layout.end(), tail.begin(), tail.end());
    // The mark must come after the Panel above is built, because building one draws ids for its
    // default settings.
    std::uint64_t before = next_id();
    auto read = read_as<PanelLayout>(family, layout);
    ASSERT_TRUE(read.ok()) << describe(read.error());
    EXPECT_EQ(read->split_ratio.value, 0.25f);
    EXPECT_EQ(read->split_ratio.id.value, before + 1);
    EXPECT_EQ(read->panels.at(0).settings_3d.shading_mode.id.value, before + 2);
    EXPECT_EQ(read->panels.at(0), panel);

    // A layout of five elements reads its four fields, draws the ratio's id, then fails.
    before = next_id();
    // 95 announces five elements for a record of four fields. The ratio takes before + 1, the
    // surplus nil then causes the error, and the next draw is before + 2.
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
    // Listed in the order the keys arrive, from before + 1 to before + 7. The untracked channels,
    // texture_set and name_format leave no gap: channels comes first, yet active still gets before
    // + 1.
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
    // The primary takes before + 1 before the missing key is noticed, so the next draw gives
    // before + 2.
    EXPECT_EQ(describe(read_as<PaintColor>(family, bytes("81 " + k("primary") + kPicked)).error()),
              "missing field `secondary`");
    EXPECT_EQ(next_id(), before + 2);
    // The check above drew before + 2 itself, so before + 3 after this failure means that the
    // empty map used no id.
    EXPECT_EQ(describe(read_as<PaintColor>(family, bytes("80")).error()), "missing field `primary`");
    EXPECT_EQ(next_id(), before + 3);
  }
}

}  // namespace
}  // namespace orvel::model
