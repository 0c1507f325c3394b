/*
 * Decodes short MessagePack inputs into model types and compares either the value written back as
 * hex or the text of the error. Parameterized tests push the same input through a memory, a file
 * and a Zstd source, so a result that depends on how bytes arrive shows up as a failure in one of
 * them. `outcome` turns a decode into a string, which lets a table of rows cover many target types
 * at once. Other tests count the ids a decode consumes, measure its largest allocation and probe
 * the nesting limit. The allocation check relies on two globals that the replaced `operator new`
 * updates.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <zstd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>

#include "codec_test_support.h"
#include "core/model/history_records.h"
#include "core/model/model.h"
#include "core/model/record_reader.h"
#include "core/model/record_writer.h"
#include "decoder_sources.h"

// This file replaces the global operator new with a malloc-based one; the pairing is
// sound, the compiler only cannot see it.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The largest single allocation while `g_watch` is set: readers must never size a buffer
// from a declared length.
namespace {
// Switched on just around the decodes under test, so that allocations made by the test framework
// do not count. The hook sees what goes through `operator new`; memory a library takes directly
// with `malloc` is not measured.
std::atomic<bool> g_watch{false};
// A running maximum rather than a sum, so it has to be set back to 0 before each measurement.
std::atomic<std::size_t> g_largest{0};
}  // namespace

// Replaces the allocator for the whole test program, and the standard `new[]` ends up here too.
// The bookkeeping must not allocate, or it would call itself again; atomics keep it free of that
// and usable from several threads.
void* operator new(std::size_t n) {
  if (g_watch.load(std::memory_order_relaxed)) {
    std::size_t seen = g_largest.load();
    // When the exchange fails, `seen` is reloaded with the current maximum and the test runs
    // again. With n = 100 and seen = 40, another thread storing 200 first makes `seen` 200, and
    // the loop ends without lowering the maximum.
    while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
    }
  }
  // `malloc(0)` may return null, which would be taken for exhausted memory, while `new` has to
  // give a non-null pointer for size 0. Asking for one byte settles both.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both forms hand the block to `free`, matching the `malloc` above. The sized form ignores its
// size because `free` does not need it.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace orvel::model {
namespace {

using testing::bytes;
using testing::hex;

using namespace decoder_test;

// "ok " and the value written back, or the error.
template <class T>
std::string outcome(SourceKind kind, std::string_view spec, DecoderSettings settings = {}) {
  // Writing the value back normalises it, so the result shows what was understood and not how it
  // was spelt: `d0 05` read as a u32 comes back as `05`, and `05` read as a float comes back as
  // `ca 40 a0 00 00`.
  auto r = decode_through<T>(kind, bytes(spec), settings);
  if (!r.ok()) return describe(r.error());
  MemorySink sink;
  RecordEncoder encoder(sink);
  // EXPECT and not ASSERT: the fatal form returns without a value and does not compile in a
  // function that returns a string.
  EXPECT_TRUE(encoder.write_value(*r).ok());
  return "ok " + hex(sink.bytes());
}

// Runs each test of the suite once per source. The generator replaces the default numeric
// suffixes, and googletest requires such names to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(AllSources, DecoderOverSources,
                         ::testing::Values(SourceKind::Memory, SourceKind::File, SourceKind::Zstd),
                         [](const auto& info) {
                           return std::string(info.param == SourceKind::Memory ? "Memory"
                                              : info.param == SourceKind::File ? "File"
                                                                               : "Zstd");
                         });

using Channel = ExportChannel;
using Channels = std::vector<ExportChannel>;
using Blob = std::vector<std::uint8_t>;
using Pair = UVec2;
using Text = std::string;
using OptU32 = std::optional<std::uint32_t>;
using Tracked = TrackedValue<float>;

// The function pointer hides the target type, which lets rows for different types share one array.
// The strings are literals, so a row owns nothing.
struct Row {
  const char* input;
  std::string (*run)(SourceKind, std::string_view, DecoderSettings);
  const char* want;  // "ok <hex of the value written back>" or the error
};

// The type is a macro argument, so one containing a comma would be split in two; give such a type
// an alias first.
#define ROW(T, in, want) Row{in, &outcome<T>, want}

// Grouped by the marker that arrives. Number and boolean targets report strings, bins, arrays and
// ext by raw marker (`UnexpectedMarker a2`), but name nil by type. A bin can stand for a sequence
// of small integers: `c4 02 02 03` gives a channel the fields 2 and 3, written back as a two-entry
// map. Surplus elements differ by form: three values for a `Pair` are a `CountMismatch 2` in an
// array, while in a bin the third is dropped and `92 01 02` comes back.
const Row kMatrix[] = {
    // nil
    ROW(Channel, "c0", "invalid type: unit value, expected struct ExportChannel"),
    ROW(Channels, "c0", "invalid type: unit value, expected a sequence"),
    ROW(std::uint32_t, "c0", "invalid type: unit value, expected u32"),
    ROW(bool, "c0", "invalid type: unit value, expected a boolean"),
    ROW(OptU32, "c0", "ok c0"),
    ROW(ImageFormat, "c0", "invalid type: unit value, expected variant identifier"),
    ROW(Text, "c0", "invalid type: unit value, expected a string"),
    ROW(Blob, "c0", "invalid type: unit value, expected byte array"),
    // booleans
    ROW(float, "c3", "invalid type: boolean `true`, expected f32"),
    ROW(bool, "c3", "ok c3"),
    ROW(Channels, "c2", "invalid type: boolean `false`, expected a sequence"),
    ROW(Pair, "c2", "invalid type: boolean `false`, expected a sequence of 2 u32 values"),
    // integers: any marker whose value fits
    ROW(std::uint8_t, "cc c8", "ok cc c8"),
    ROW(std::uint8_t, "cd 01 00", "invalid value: integer `256`, expected u8"),
    ROW(std::uint32_t, "d0 05", "ok 05"),
    ROW(std::uint64_t, "ff", "invalid value: integer `-1`, expected usize"),
    ROW(std::int32_t, "cf 00 00 00 00 00 00 00 07", "ok 07"),
    ROW(std::int32_t, "ce 80 00 00 00", "invalid value: integer `2147483648`, expected i32"),
    ROW(std::uint32_t, "cf 00 00 00 01 00 00 00 00", "invalid value: integer `4294967296`, expected u32"),
    ROW(std::uint32_t, "ca 3f c0 00 00", "invalid type: floating point `1.5`, expected u32"),
    ROW(std::uint32_t, "cb 40 00 00 00 00 00 00 00", "invalid type: floating point `2.0`, expected u32"),
    ROW(float, "05", "ok ca 40 a0 00 00"),
    ROW(float, "e0", "ok ca c2 00 00 00"),
    ROW(float, "cb 3f f8 00 00 00 00 00 00", "ok ca 3f c0 00 00"),
    ROW(Channel, "05", "invalid type: integer `5`, expected struct ExportChannel"),
    ROW(Text, "d1 ff 00", "invalid type: integer `-256`, expected a string"),
    ROW(ImageFormat, "02", R"(ok a4 54 69 66 66)"),
    ROW(ImageFormat, "04", "invalid value: integer `4`, expected variant index 0 <= i < 4"),
    ROW(ImageFormat, "d0 02", "invalid type: integer `2`, expected variant identifier"),
    // str
    ROW(ImageFormat, R"(a3 "Png")", "ok a3 50 6e 67"),
    ROW(ImageFormat, R"(a3 "png")", "unknown variant `png`, expected one of `Png`, `Jpg`, `Tiff`, `Exr`"),
    ROW(LayerPolicy, R"(a1 "x")", "unknown variant `x`, expected `AllLayers` or `SingleLayer`"),
    ROW(ImageFormat, "a1 ff", "InvalidUtf8"),
    ROW(Channel, "a3 61 22 62", R"(invalid type: string "a\"b", expected struct ExportChannel)"),
    ROW(Channel, "a1 ff", "InvalidUtf8"),
    ROW(Channels, R"(a2 "ab")", R"(invalid type: string "ab", expected a sequence)"),
    ROW(Text, R"(a2 "ab")", "ok a2 61 62"),
    ROW(Text, "a1 ff", "InvalidUtf8"),
    ROW(Blob, "a1 ff", "ok c4 01 ff"),
    ROW(Blob, R"(a2 "ab")", R"(invalid type: string "ab", expected byte array)"),
    ROW(std::uint32_t, R"(a2 "ab")", "UnexpectedMarker a2"),
    ROW(bool, "d9 05", "UnexpectedMarker d9"),
    // bin
    ROW(Channel, "c4 02 02 03", "ok 82 ad 73 6f 75 72 63 65 5f 64 6f 6d 61 69 6e 02 ae 73 6f 75 72 63 65 5f 63 68 61 6e 6e 65 6c 03"),
    ROW(Channel, "c4 01 02", "invalid length 1, expected struct ExportChannel with 2 elements"),
    ROW(Pair, "c4 03 01 02 03", "ok 92 01 02"),
    ROW(Pair, "c4 01 01", "invalid length 1, expected a sequence of 2 u32 values"),
    ROW(Channels, "c4 00", "ok 90"),
    ROW(Channels, "c4 01 05", "invalid type: integer `5`, expected struct ExportChannel"),
    ROW(std::vector<DomainStorage>, "c4 01 00", "invalid type: integer `0`, expected enum DomainStorage"),
    ROW(std::vector<OptU32>, "c4 01 07", "invalid type: integer `7`, expected option"),
    ROW(Text, "c4 02 61 62", "ok a2 61 62"),
    ROW(Text, "c4 01 ff", "invalid value: byte array, expected a string"),
    ROW(ImageFormat, R"(c4 03 "Jpg")", "ok a3 4a 70 67"),
    ROW(ImageFormat, "c4 02 6a ff", "unknown variant `j\xef\xbf\xbd`, expected one of `Png`, `Jpg`, `Tiff`, `Exr`"),
    ROW(std::uint32_t, "c4 01 05", "UnexpectedMarker c4"),
    // arrays
    ROW(Channel, "92 02 03", "ok 82 ad 73 6f 75 72 63 65 5f 64 6f 6d 61 69 6e 02 ae 73 6f 75 72 63 65 5f 63 68 61 6e 6e 65 6c 03"),
    ROW(Channel, "93 01 02 03", "CountMismatch 2"),
    ROW(Channel, "91 01", "invalid length 1, expected struct ExportChannel with 2 elements"),
    ROW(Pair, "91 01", "invalid length 1, expected a sequence of 2 u32 values"),
    ROW(Pair, "93 01 02 03", "CountMismatch 2"),
    ROW(Channels, "dc 00 01 92 00 00", "ok 91 82 ad 73 6f 75 72 63 65 5f 64 6f 6d 61 69 6e 00 ae 73 6f 75 72 63 65 5f 63 68 61 6e 6e 65 6c 00"),
    ROW(Text, "90", "invalid type: sequence, expected a string"),
    ROW(ImageFormat, "90", "invalid type: sequence, expected variant identifier"),
    ROW(Blob, "91 01", "invalid type: sequence, expected byte array"),
    ROW(std::uint32_t, "90", "UnexpectedMarker 90"),
    // maps
    ROW(ImageFormat, R"(81 a3 "Png" c0)", "ok a3 50 6e 67"),
    ROW(ImageFormat, R"(81 a3 "Png" 01)", "UnexpectedMarker 01"),
    ROW(ImageFormat, R"(82 a3 "Png" c0 00 c0)", "CountMismatch 2"),
    ROW(ImageFormat, "81 90 c0", "invalid type: sequence, expected variant identifier"),
    ROW(Channels, "80", "invalid type: map, expected a sequence"),
    ROW(Pair, "80", "invalid type: map, expected a sequence of 2 u32 values"),
    ROW(Channel, R"(81 ad "source_domain" 01)", "missing field `source_channel`"),
    ROW(Channel, R"(82 ad "source_domain" 01 00 02)", "duplicate field `source_domain`"),
    ROW(Channel, R"(84 a1 "x" 92 c0 81 c0 c0 c4 0d "source_domain" 01 05 c0 01 02)", "ok 82 ad 73 6f 75 72 63 65 5f 64 6f 6d 61 69 6e 01 ae 73 6f 75 72 63 65 5f 63 68 61 6e 6e 65 6c 02"),
    ROW(Channel, "81 d0 00 01", "invalid type: integer `0`, expected field identifier"),
    ROW(Channel, "81 c0 01", "invalid type: unit value, expected field identifier"),
    ROW(Channel, "81 80 01", "invalid type: map, expected field identifier"),
    // ext
    ROW(Channel, "d4 01 00", "invalid type: newtype struct, expected struct ExportChannel"),
    ROW(Text, "c7 01 05 00", "invalid type: newtype struct, expected a string"),
    ROW(std::uint32_t, "d4 01 00", "UnexpectedMarker d4"),
    // the reserved marker, wherever a value starts
    ROW(Channel, "c1", "UnexpectedMarker c1"),
    ROW(Channels, "c1", "UnexpectedMarker c1"),
    ROW(ImageFormat, "c1", "UnexpectedMarker c1"),
    ROW(Text, "c1", "UnexpectedMarker c1"),
    ROW(Blob, "c1", "UnexpectedMarker c1"),
    ROW(float, "c1", "UnexpectedMarker c1"),
    ROW(OptU32, "c1", "UnexpectedMarker c1"),
    ROW(Channel, "81 a1 78 c1", "UnexpectedMarker c1"),
    // enumerations with data
    ROW(DomainStorage, R"(a8 "Disabled")", "ok a8 44 69 73 61 62 6c 65 64"),
    ROW(DomainStorage, R"(81 00 c0)", "ok a8 44 69 73 61 62 6c 65 64"),
    ROW(DomainStorage, R"(a8 "Constant")", "invalid type: unit variant, expected newtype variant"),
    ROW(ProjectionType, R"(81 ac "Orthographic" 0a)", "ok 81 ac 4f 72 74 68 6f 67 72 61 70 68 69 63 ca 41 20 00 00"),
    ROW(ProjectionType, "00", "invalid type: unit variant, expected newtype variant"),
    // tracked f32: a number, or one number in an array
    ROW(Tracked, "05", "ok 91 ca 40 a0 00 00"),
    ROW(Tracked, "91 ca 3f 00 00 00", "ok 91 ca 3f 00 00 00"),
    ROW(Tracked, "92 01 02", "data did not match any variant of untagged enum ScalarOrVector"),
    ROW(Tracked, "91 c3", "data did not match any variant of untagged enum ScalarOrVector"),
    ROW(Tracked, R"(a1 "x")", "data did not match any variant of untagged enum ScalarOrVector"),
    ROW(Tracked, "91 c1", "UnexpectedMarker c1"),
    // misaligned blobs
    ROW(std::vector<Vec3f>, "c4 05 00 00 00 00 00", "byte length not aligned to element size"),
    ROW(CanvasStorage::R32F, "93 01 01 91 c4 03 00 00 00", "page byte length not aligned to element size"),
    ROW(CanvasStorage::R32F, "93 01 01 81 00 00", "invalid type: map, expected a sequence of byte arrays"),
};

TEST_P(DecoderOverSources, MarkerAgainstTarget) {
  // EXPECT lets the remaining rows run after a mismatch, and the streamed input tells which row
  // failed. The settings are passed explicitly because default arguments are not available through
  // a function pointer.
  for (const Row& row : kMatrix) {
    EXPECT_EQ(row.run(GetParam(), row.input, {}), row.want) << row.input;
  }
}

TEST_P(DecoderOverSources, RecordFormsDefaultsAndPresence) {
  const SourceKind k = GetParam();
  // Array form: trailing defaults may be left out, other fields may not.
  EXPECT_EQ(outcome<TextureSet>(k, R"(95 a1 "t" c0 90 92 01 02 03)").substr(0, 5), "ok 88");
  // One element fewer than the accepted array above. Of the nine fields the fifth has no default,
  // so five elements are the shortest array that decodes. The accepted one is written back under
  // `88`, a map of eight entries, one less than the field count.
  EXPECT_EQ(outcome<TextureSet>(k, R"(94 a1 "t" c0 90 92 01 02)"),
            "invalid length 4, expected struct TextureSet with 9 elements");
  // An empty array is refused instead of being filled from defaults, unlike the map below, which
  // names one setting and gets the others.
  EXPECT_EQ(outcome<Scene2dPanelSettings>(k, "90"), "invalid length 0, expected Scene2dPanelSettings");
  EXPECT_EQ(outcome<Scene2dPanelSettings>(k, "a1 78"), R"(invalid type: string "x", expected Scene2dPanelSettings)");
  // Map form: defaults and options fill what is absent.
  auto settings = decode_through<Scene2dPanelSettings>(k, bytes(R"(81 af "uv_wire_opacity" ca 3f 80 00 00)"));
  ASSERT_TRUE(settings.ok());
  // `3f 80 00 00` is 1.0 and comes from the input; the 0.5 on the next line is the default of a
  // setting the map does not name.
  EXPECT_EQ(settings->uv_wire_opacity.value, 1.0f);
  EXPECT_EQ(settings->uv_padding_opacity.value, 0.5f);
  auto domains = decode_through<DomainContainer>(
      k, bytes(R"(82 a4 "mask" 85 a4 "name" a0 a6 "format" 01 a5 "usage" 00 ac "edit_enabled" c3
                  ab "paint_color" 92 93 94 00 00 00 00 93 00 00 00 93 00 00 00 93 94 00 00 00 00 93 00 00 00 93 00 00 00
                  a6 "custom" 90)"));
  // The outer map names `mask` and `custom`, so the colour override falls back to empty. The
  // mask's own map has five keys and none for dithering, which therefore takes its default, true.
  // Format `01` arrives as an index.
  ASSERT_TRUE(domains.ok()) << describe(domains.error());
  EXPECT_EQ(domains->display_color_override, std::nullopt);
  EXPECT_EQ(domains->mask.format, CanvasFormat::FloatColor);
  EXPECT_TRUE(domains->mask.stochastic_dithering);
  // An optional must stand in the array form.
  EXPECT_EQ(outcome<SurfaceContainer>(k, "91 90"), "invalid length 1, expected struct SurfaceContainer with 2 elements");
  // A key naming a field by index past the end is ignored; the read-only field is index 5.
  auto set = decode_through<TextureSet>(k, bytes(R"(86 00 a1 "t" 02 90 03 92 01 02 04 00 05 c3 09 c0)"));
  // Keys here are field indexes. `05 c3` sets `transparent` to true, and `09 c0` lies past the
  // last index, 8, so the key is skipped together with its value.
  ASSERT_TRUE(set.ok()) << describe(set.error());
  EXPECT_TRUE(set->transparent);
}

// Ids come from one counter shared by the process, so the number a decode consumes is visible from
// outside. Changing when or how often a reader draws them shifts the ids of whatever is created
// next.
TEST_P(DecoderOverSources, IdsAreDrawnAsTheValuesArrive) {
  const SourceKind k = GetParam();
  // Both probes draw an id themselves, hence the extra 1: if the first probe gets 100 and the read
  // draws seven, the last probe gets 108, and 108 - 100 - 1 = 7. An ASSERT inside `read` leaves
  // just that lambda, so the count is still compared.
  auto ids_drawn = [](auto&& read) {
    const std::uint64_t before = UniqueId::next().value;
    read();
    return UniqueId::next().value - before - 1;
  };
  Model model = testing::make_sample_model();
  // The total depends on the number of panels, so it is fixed at one: 12 + 6 + 2 for its settings
  // and 1 for the split ratio make 21.
  model.layout.panels.resize(1);
  MemorySink sink;
  ASSERT_TRUE(write_record_to(sink, model.export_profile.textures[0]).ok());
  EXPECT_EQ(ids_drawn([&] { ASSERT_TRUE(decode_through<ExportTexture>(k, sink.bytes()).ok()); }), 7u);
  MemorySink layout;
  ASSERT_TRUE(write_record_to(layout, model.layout).ok());
  // One panel: 12 + 6 + 2 settings ids, then the split ratio.
  EXPECT_EQ(ids_drawn([&] { ASSERT_TRUE(decode_through<PanelLayout>(k, layout.bytes()).ok()); }), 21u);
  MemorySink domain;
  ASSERT_TRUE(write_record_to(domain, model.domains.mask).ok());
  // One id for the primary and one for the secondary paint colour.
  EXPECT_EQ(ids_drawn([&] { ASSERT_TRUE(decode_through<Domain>(k, domain.bytes()).ok()); }), 2u);
  // Settings ids are drawn before the content, and stay drawn when it fails.
  EXPECT_EQ(ids_drawn([&] { EXPECT_FALSE(decode_through<Scene3dPanelSettings>(k, bytes("81 c1")).ok()); }), 12u);
  // A nil is turned away at its marker, before any id is drawn. `81 c1` above has a valid map
  // header and fails at its first key, by which time the twelve ids are gone.
  EXPECT_EQ(ids_drawn([&] { EXPECT_FALSE(decode_through<Scene3dPanelSettings>(k, bytes("c0")).ok()); }), 0u);
}

// Each input declares 0xffffffff, about four billion bytes or elements, and then supplies ten
// bytes. Trusting the header would mean a huge allocation before the shortage is noticed.
TEST_P(DecoderOverSources, ForgedLengthsFailFastWithoutLargeAllocations) {
  const char* forged[] = {
      "c6 ff ff ff ff 00 01 02 03 04 05 06 07 08 09",  // bin 32
      "db ff ff ff ff 61 62 63 64 65 66 67 68 69 6a",  // str 32
      "dd ff ff ff ff 00 01 02 03 04 05 06 07 08 09",  // array 32
  };
  for (const char* spec : forged) {
    // Reset before watching starts, otherwise the maximum of the previous input would carry over.
    g_largest = 0;
    // Keep fatal assertions out of the watched stretch: returning early would leave the flag on
    // for later tests.
    g_watch = true;
    auto blob = decode_through<Blob>(GetParam(), bytes(spec));
    auto text = decode_through<Text>(GetParam(), bytes(spec));
    auto list = decode_through<std::vector<std::uint32_t>>(GetParam(), bytes(spec));
    auto pages = decode_through<std::vector<std::vector<std::uint8_t>>>(GetParam(), bytes(spec));
    g_watch = false;
    EXPECT_FALSE(blob.ok() || text.ok() || list.ok() || pages.ok()) << spec;
    // 8 << 20 is 8388608 bytes. That leaves room for the fixed buffers a source may need while
    // staying far below the declared length.
    EXPECT_LT(g_largest.load(), std::size_t{8} << 20) << spec;
  }
  // Running out of bytes inside a bin is reported as a read failure with the I/O message, not as a
  // type mismatch.
  auto r = decode_bytes<Blob>(bytes(forged[0]));
  EXPECT_EQ(r.error().kind, DecodeErrorKind::DataReadFailed);
  EXPECT_EQ(r.error().io.message, "unexpected end of file");
}

// Containers nested `depth` deep: a record map holding an unknown key whose value is
// depth - 1 nested arrays.
std::vector<std::byte> nested(std::size_t depth) {
  // `83` announces three entries: the unknown key `x` and, after its value, the two real fields.
  // The map counts as the first container.
  std::vector<std::byte> out = bytes(R"(83 a1 "x")");
  // Adds depth - 2 one-element arrays; the empty array below is the last level. Depth 4 gives the
  // map, `91`, `91` and `90`. The smallest depth that comes out exact is 2.
  for (std::size_t i = 1; i + 1 < depth; ++i) out.push_back(std::byte{0x91});
  out.push_back(std::byte{0x90});
  // Both fields, given by index, follow the nested value. The record is complete only if the
  // reader skipped that value exactly to its end.
  for (std::byte b : bytes("00 05 01 06")) out.push_back(b);
  return out;
}

// Skipping an unknown value spends the same depth budget as reading a known one: 1023 nested
// containers pass and 1024 do not.
TEST_P(DecoderOverSources, DepthBudget) {
  EXPECT_TRUE(decode_through<Channel>(GetParam(), nested(1023)).ok());
  auto r = decode_through<Channel>(GetParam(), nested(1024));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, DecodeErrorKind::DepthExceeded);
  // The same limit for tracked values, for keys and for records nested in lists.
  std::vector<std::byte> tracked(1023, std::byte{0x91});
  tracked.push_back(std::byte{0x01});
  // With 1023 arrays the limit is not reached, so the complaint is about the content. One more
  // array in front makes 1024, and the depth error replaces it.
  EXPECT_EQ(decode_through<Tracked>(GetParam(), tracked).error().kind, DecodeErrorKind::Described);
  tracked.insert(tracked.begin(), std::byte{0x91});
  EXPECT_EQ(decode_through<Tracked>(GetParam(), tracked).error().kind, DecodeErrorKind::DepthExceeded);
}

TEST(Decoder, EnumMapCountFailurePerFamily) {
  DecoderSettings plain;
  plain.enum_map_count_failure = EnumMapCountFailure::AsIdentifier;
  // `de` starts a map whose count takes two bytes, and one is present. By default the failed read
  // is reported; with `AsIdentifier` the same input is described as a map standing where a variant
  // name belongs.
  EXPECT_EQ(outcome<ImageFormat>(SourceKind::Memory, "de 00"), "DataReadFailed");
  EXPECT_EQ(outcome<ImageFormat>(SourceKind::Memory, "de 00", plain),
            "invalid type: map, expected variant identifier");
  // A readable count behaves alike in both.
  EXPECT_EQ(outcome<ImageFormat>(SourceKind::Memory, R"(de 00 01 a3 "Jpg" c0)", plain), "ok a3 4a 70 67");
}

TEST(Decoder, TextsOfWhatArrived) {
  // Whole numbers keep a `.0`, which tells them apart from integers in error texts; the sign of
  // zero survives and large values are written without an exponent.
  EXPECT_EQ(float_text(1.5), "1.5");
  EXPECT_EQ(float_text(2.0), "2.0");
  EXPECT_EQ(float_text(-0.0), "-0.0");
  EXPECT_EQ(float_text(1e20), "100000000000000000000.0");
  EXPECT_EQ(float_text(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(float_text(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(debug_quoted("a\"b\\c\n\x01"), R"("a\"b\\c\n\u{1}")");
  const std::string_view one[] = {"A"};
  // The wording follows the number of variants: one stands alone, two are joined by `or`, and the
  // four image formats in the table are listed after `one of`.
  EXPECT_EQ(unknown_variant_error("x", one, 1).text, "unknown variant `x`, expected `A`");
  const auto r = decode_bytes<Text>(bytes("a4 61 ff 62 63"));
  // In `61 ff 62 63` the first byte is valid, so the bad sequence starts at offset 1 and is one
  // byte long.
  EXPECT_EQ(r.error().utf8_position, 1u);
  EXPECT_EQ(r.error().utf8_length, 1u);
  // `e2` opens a three-byte sequence that the string cuts short. With the end missing there is no
  // length to report, which sets this case apart from a plainly wrong byte.
  EXPECT_EQ(decode_bytes<Text>(bytes("a2 61 e2")).error().utf8_length, std::nullopt);
}

}  // namespace
}  // namespace orvel::model
