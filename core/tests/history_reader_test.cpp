/*
 * Writes models, layer spans and export profiles with the record writer, reads them back, and
 * checks that the values return or that the right error does. Model and span records go through a
 * zstd frame, held in memory or in a temporary file, while export profile slices and single
 * section records are decoded from plain bytes. Hand-written hex records pin the error texts and
 * defaults, and damaged or shortened bytes pin how a failed read is reported. A read can fail in
 * three stages that the tests tell apart by kind: opening the file, decoding the record, and
 * checking the decoded value against the model's invariants. Identifiers come from a process-wide
 * counter, which some tests measure around a read.
 */
#include "core/model/history_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "core/model/byte_sink.h"
#include "core/model/record_reader.h"
#include "core/model/record_writer.h"

namespace orvel::model {
namespace {

using testing::bytes;

// The process id keeps test processes that run side by side off each other's files. Within one
// process the same name gives the same path, so each test that writes a file needs a name of its
// own.
std::string temp_path(std::string_view name) {
  return (std::filesystem::temp_directory_path() /
          ("orvel_hist_" + std::to_string(::getpid()) + "_" + std::string(name)))
      .string();
}

// The sample model with its cross-references made whole, as a restore may take it in:
// one storage per domain (the mask and one float colour), sized like its layer.
Model restorable_model() {
  Model m = testing::make_sample_model();
  // The reader refuses an index equal to the surface count, so index 1 relies on the sample having
  // at least two surfaces.
  m.surfaces.active_surface_idx = 1;
  CanvasLayer& base = m.texture_sets[0].layers[0];
  base.resolution = {2, 2};
  // Storages stand in domain order, the mask first. The canvas has a single page of 2 * 2 = 4
  // texels, to agree with the resolution set above.
  base.domain_storages = {DomainStorage::canvas({CanvasStorage::Rgba8{2, 2, {std::vector<Rgba8Texel>(4)}}}),
                          DomainStorage::constant({0.25f, 0.5f, 0.75f, 1.0f})};
  CanvasLayer& empty = m.texture_sets[0].layers[1];
  // A layer of size zero goes with a canvas that has no pages, which covers the empty canvas and
  // the disabled storage in one layer.
  empty.resolution = {0, 0};
  empty.domain_storages = {DomainStorage::canvas({CanvasStorage::Rgba8{}}), DomainStorage::disabled()};
  return m;
}

// Returns the record as one finished zstd frame. The checks are EXPECT because gtest's ASSERT
// macros need a function that returns void, so after a failure the caller still gets whatever
// bytes there are. The sink is finished before its bytes are taken, so that the frame has its end.
template <class T>
std::vector<std::byte> compressed(const T& record, RecordWriteSettings settings = {}) {
  CompressedMemorySink sink;
  EXPECT_TRUE(write_record_to(sink, record, settings).ok());
  EXPECT_TRUE(sink.finish().ok());
  return sink.take();
}

// Wraps arbitrary bytes in a valid frame. A malformed or shortened record then gets past
// decompression, and the error under test comes from the record decoder.
std::vector<std::byte> compress_raw(const std::vector<std::byte>& raw) {
  CompressedMemorySink sink;
  EXPECT_TRUE(sink.write_all(raw).ok());
  EXPECT_TRUE(sink.finish().ok());
  return sink.take();
}

// The uncompressed bytes of a record. They also serve as a means of comparison: NaN is unequal to
// itself, so two models holding one can be equal in their bytes but not under ==.
template <class T>
std::vector<std::byte> plain(const T& record, RecordWriteSettings settings = {}) {
  MemorySink sink;
  EXPECT_TRUE(write_record_to(sink, record, settings).ok());
  return sink.bytes();
}

// A record file written the way the history recorder writes it: one zstd frame.
template <class T>
void write_record_file(const std::string& path, const T& record) {
  // A failed ASSERT leaves only this helper, not the test that called it; the test then goes on to
  // its read, which reports the failure again.
  auto target = FdWriteTarget::create(path);
  ASSERT_TRUE(target.ok());
  CompressedFileSink sink(std::move(*target));
  ASSERT_TRUE(write_record_to(sink, record).ok());
  ASSERT_TRUE(sink.finish().ok());
}

// Callers build the source inside the read call itself, so a temporary byte vector passed here
// lives until that read has returned.
std::unique_ptr<ByteSource> in_memory(const std::vector<std::byte>& b) {
  return std::make_unique<MemorySource>(b);
}

// Counts the identifiers taken while `read` runs by drawing one before and one after. If the first
// draw gives 10 and the read takes 7 (11 to 17), the second gives 18, and 18 - 10 - 1 = 7. The
// count is right only while nothing else in the process draws identifiers.
std::uint64_t ids_drawn_by(const std::function<void()>& read) {
  const std::uint64_t before = UniqueId::next().value;
  read();
  return UniqueId::next().value - before - 1;
}

TEST(HistoryReader, ModelRecordFilesRoundTrip) {
  const Model model = restorable_model();
  ASSERT_TRUE(validate_model(model).ok()) << validate_model(model).error().message;
  const std::string path = temp_path("model");
  write_record_file(path, model);
  auto back = read_model_history_file(path);
  // Removed before the result is checked, so a failing assertion leaves no file behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  // The sample holds a NaN colour channel, so the model is compared by what it writes.
  EXPECT_EQ(plain(*back), plain(model));
  EXPECT_EQ(back->texture_sets, model.texture_sets);
  EXPECT_EQ(back->surfaces.surfaces.size(), model.surfaces.surfaces.size());
}

TEST(HistoryReader, LayerRecordFilesRoundTrip) {
  const Model model = restorable_model();
  LayerSpanData span;
  span.texture_set_idx = 0;
  // Start 1 with count 2 reaches past the two layers of the model, and the record still reads:
  // this call is given no model, so the span is not measured against one.
  span.start = 1;
  span.inserted_count = 2;
  span.active_layer_idx = 1;
  span.layers = model.texture_sets[0].layers;
  ASSERT_FALSE(span.layers.empty());
  const std::string path = temp_path("layers");
  write_record_file(path, span);
  auto back = read_layer_span_file(path);
  std::filesystem::remove(path);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(*back, span);

  // An empty span without an active layer, as a removal writes it.
  LayerSpanData removal;
  removal.start = 3;
  auto empty = read_layer_span_record(in_memory(compressed(removal)));
  ASSERT_TRUE(empty.ok()) << empty.error().to_string();
  EXPECT_EQ(*empty, removal);
}

// The overload that takes a model also checks that the span can be applied to it. `inserted_count`
// is the number of present layers the span takes out from `start` on, and `layers` is what it puts
// in their place. So start + inserted_count may not exceed the layer count, and the active index
// must lie below the count after the exchange.
TEST(HistoryReader, LayerSpansThatDoNotFitTheirModelAreRefused) {
  const Model model = restorable_model();  // one texture set of two layers
  ASSERT_EQ(model.texture_sets[0].layers.size(), 2u);
  const CanvasLayer layer = model.texture_sets[0].layers[0];
  CanvasLayer short_of_domains = layer;
  // One storage fewer than the model has domains, which breaks the rule that a layer holds one per
  // domain.
  short_of_domains.domain_storages.pop_back();
  // Worked on two layers: taking out 1 and putting in 2 leaves 2 - 1 + 2 = 3, so active index 2 is
  // accepted. Taking out 2 and putting in 1 leaves 1, so active index 1 is refused. A removal of
  // nothing at start 2, just behind the last layer, fits, but start 3 does not. In the overflow
  // row 1 + UINT64_MAX wraps to 0, so a plain sum compared with the layer count would let it
  // through.
  const struct {
    const char* name;
    std::uint64_t texture_set, start, inserted;
    std::optional<Index> active;
    std::vector<CanvasLayer> layers;
    // Empty when the span must be accepted, otherwise the invariant the error has to name.
    std::optional<ModelInvariant> broken;
  } cases[] = {
      {"replaces both layers", 0, 0, 2, 0, {layer}, std::nullopt},
      {"removal at the end", 0, 2, 0, std::nullopt, {}, std::nullopt},
      {"inserts past the active layer", 0, 1, 1, 2, {layer, layer}, std::nullopt},
      {"no such texture set", 1, 0, 0, std::nullopt, {}, ModelInvariant::LayerSpan},
      {"names a missing layer", 0, 1, 2, std::nullopt, {layer}, ModelInvariant::LayerSpan},
      {"start past the end", 0, 3, 0, std::nullopt, {}, ModelInvariant::LayerSpan},
      {"overflowing span", 0, 1, UINT64_MAX, std::nullopt, {}, ModelInvariant::LayerSpan},
      {"active layer past the result", 0, 0, 2, 1, {layer}, ModelInvariant::ActiveLayer},
      {"layer without every domain", 0, 0, 1, std::nullopt, {short_of_domains}, ModelInvariant::DomainStorageCount},
  };
  for (const auto& c : cases) {
    LayerSpanData span;
    span.texture_set_idx = c.texture_set;
    span.start = c.start;
    span.inserted_count = c.inserted;
    span.active_layer_idx = c.active;
    span.layers = c.layers;
    auto r = read_layer_span_record(in_memory(compressed(span)), model);
    if (!c.broken) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().to_string();
      EXPECT_EQ(*r, span) << c.name;
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.name;
    // Invalid rather than Decode: these records are well formed, and it is their content that does
    // not suit the model.
    EXPECT_EQ(r.error().kind, HistoryReadError::Kind::Invalid) << c.name;
    EXPECT_EQ(r.error().invariant, *c.broken) << c.name << ": " << r.error().to_string();
  }
}

TEST(HistoryReader, ExportProfileSlicesRoundTrip) {
  ExportProfile profile = restorable_model().export_profile;
  ASSERT_FALSE(profile.textures.empty());
  // A second texture makes it possible to compare identifiers within one profile. Pushing a
  // vector's own element is allowed by the standard even when the vector has to grow.
  profile.textures.push_back(profile.textures[0]);
  profile.textures.back().name_format = SharedString("$mesh_second");
  const auto record = plain(profile);
  // Starts as an error only because the result must outlive the lambda that assigns it; the count
  // is taken around that assignment.
  Result<ExportProfile, DecodeError> back = Err{DecodeError{}};
  // Seven tracked values per export texture, each with an identifier of its own.
  EXPECT_EQ(ids_drawn_by([&] { back = read_export_profile_slice(record); }), 7 * profile.textures.size());
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  // Equality holds although the next check finds different identifiers, so comparing profiles does
  // not look at the identifiers of their values.
  EXPECT_EQ(*back, profile);
  EXPECT_NE(back->textures[0].active.id, profile.textures[0].active.id);
  EXPECT_NE(back->textures[0].active.id, back->textures[1].active.id);
}

TEST(HistoryReader, EveryRestoreDrawsNewIdentifiers) {
  const Model model = restorable_model();
  const auto record = compressed(model);
  // Two per domain (the two colours of its paint colour), 20 settings values
  // per panel and the split ratio, seven per export texture.
  const std::uint64_t want = 2 * (1 + model.domains.custom.size()) + 20 * model.layout.panels.size() + 1 +
                             7 * model.export_profile.textures.size();
  // The domains measured alone, from plain bytes. domain_count() includes the mask, as the 1 +
  // custom.size() above does, so one custom domain gives 2 * 2 = 4 identifiers.
  const auto domains = plain(model.domains);
  EXPECT_EQ(ids_drawn_by([&] { ASSERT_TRUE(decode_bytes<DomainContainer>(domains).ok()); }),
            2 * model.domains.domain_count());
  // Two reads of the same bytes must each take the full number, so nothing is kept from the first
  // restore for the second.
  for (int round = 0; round < 2; ++round) {
    Result<Model, HistoryReadError> back = Err{HistoryReadError{}};
    EXPECT_EQ(ids_drawn_by([&] { back = read_model_history_record(in_memory(record)); }), want);
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    EXPECT_NE(back->layout.split_ratio.id, model.layout.split_ratio.id);
  }
}

// The records are MessagePack. A quoted part stands for its characters, and the marker before it
// carries the length: `a5 "model"` is a string of five bytes.
struct Case {
  const char* name;
  std::string_view record;  // hex dump of the plain record
  std::string_view want;    // the error line, or "ok"
};

// What the restores see of the two stream records' own rules.
TEST(HistoryReader, OuterRecordsOfTheStreams) {
  // Elements are decoded in order and the first fault is the one reported. The array of five nils
  // is therefore refused for its first element, not for lacking a sixth, and the empty map is
  // refused for `domains`, the first field it lacks.
  const Case model_cases[] = {
      {"a string", R"(a5 "model")", R"(invalid type: string "model", expected struct Model)"},
      {"short array", "95 c0 c0 c0 c0 c0", "invalid type: unit value, expected struct DomainContainer"},
      {"empty array", "90", "invalid length 0, expected struct Model with 6 elements"},
      {"empty map", "80", "missing field `domains`"},
      {"nil", "c0", "invalid type: unit value, expected struct Model"},
  };
  for (const Case& c : model_cases) {
    auto r = read_model_history_record(in_memory(compress_raw(bytes(c.record))));
    ASSERT_FALSE(r.ok()) << c.name;
    // The frame around each record is valid, so a failure here is the record's own.
    EXPECT_EQ(r.error().kind, HistoryReadError::Kind::Decode) << c.name;
    EXPECT_EQ(r.error().to_string(), c.want) << c.name;
  }
  // In a map the active layer may be left out and reads as none. An array has no names to tell
  // which element is absent, so all five are needed and nil stands for no active layer. The byte
  // ff is the integer -1, which an unsigned index cannot hold.
  const Case span_cases[] = {
      {"map without active layer", R"(84 af "texture_set_idx" 01 a5 "start" 02 ae "inserted_count" 00 a6 "layers" 90)",
       "ok"},
      {"array needs every element", "94 01 02 00 c0", "invalid length 4, expected struct LayerSpanData with 5 elements"},
      {"array with nil active layer", "95 01 02 00 c0 90", "ok"},
      {"negative start", "95 01 ff 00 c0 90", "invalid value: integer `-1`, expected usize"},
      {"missing layers", R"(83 af "texture_set_idx" 01 a5 "start" 02 ae "inserted_count" 00)",
       "missing field `layers`"},
      {"layers as a map", "95 01 02 00 c0 80", "invalid type: map, expected a sequence"},
  };
  for (const Case& c : span_cases) {
    auto r = read_layer_span_record(in_memory(compress_raw(bytes(c.record))));
    if (c.want == "ok") {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().to_string();
      // Both accepted spellings carry texture set 1, start 2 and no active layer, so one set of
      // checks serves them; a new "ok" row has to use the same values.
      EXPECT_EQ(r->texture_set_idx, 1u) << c.name;
      EXPECT_EQ(r->start, 2u) << c.name;
      EXPECT_FALSE(r->active_layer_idx.has_value()) << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().to_string(), c.want) << c.name;
    }
  }
}

// Decodes a hex spec as T and gives "ok" or the error text. Each instance has the same signature,
// which lets one table hold rows for different record types.
template <class T>
std::string outcome(std::string_view spec) {
  auto r = decode_bytes<T>(bytes(spec));
  return r.ok() ? "ok" : r.error().to_string();
}

// The texts and defaults particular to the records inside the history sections.
TEST(HistoryReader, SectionRecordsTheirDefaultsAndTexts) {
  struct Row {
    std::string (*read)(std::string_view);
    std::string_view spec;
    std::string_view want;
  };
  // Enum rows sit on the border of the range: with 13 blend modes 0c (12) is the last valid index
  // and 0d (13) the first refused. The bytes cd 01 00 spell 256, one more than a u8 holds. A
  // U8Color may come as four binary bytes or as an array of four. A texture set is accepted with
  // five of its nine elements, but not with four.
  const Row rows[] = {
      {outcome<TextureSet>, R"(95 a1 "b" c0 90 92 01 01 00)", "ok"},
      {outcome<TextureSet>, R"(94 a1 "b" c0 90 92 01 01)", "invalid length 4, expected struct TextureSet with 9 elements"},
      {outcome<TextureSet>, R"(82 ab "transparent" c2 ab "transparent" c2)", "duplicate field `transparent`"},
      {outcome<Domain>, "90", "invalid length 0, expected struct Domain with 6 elements"},
      {outcome<ExportChannel>, "91 01", "invalid length 1, expected struct ExportChannel with 2 elements"},
      {outcome<ExportChannel>, "93 01 02 03", "element count mismatch: 2"},
      {outcome<ExportTexture>, "90", "invalid length 0, expected struct ExportTexture with 10 elements"},
      {outcome<ExportTexture>, "80", "missing field `name_format`"},
      {outcome<ImageReference>, "90", "invalid length 0, expected struct ImageReference with 6 elements"},
      {outcome<U8Color>, "c4 04 01 02 03 04", "ok"},
      {outcome<U8Color>, "93 01 02 03", "invalid length 3, expected struct U8Color with 4 elements"},
      {outcome<U8Color>, "94 cd 01 00 00 00 00", "invalid value: integer `256`, expected u8"},
      {outcome<Color>, "93 01 00 00", "invalid length 3, expected struct Color with 4 elements"},
      {outcome<Panel>, "90", "invalid length 0, expected struct Panel with 8 elements"},
      {outcome<Scene3dPanelSettings>, "90", "invalid length 0, expected Scene3dPanelSettings"},
      {outcome<Camera>, "80", "missing field `position`"},
      {outcome<Camera>, "90", "invalid length 0, expected struct Camera with 6 elements"},
      {outcome<Camera2D>, "90", "invalid length 0, expected struct Camera2D with 3 elements"},
      {outcome<ShadingMode>, "03", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {outcome<PanelSplitDirection>, R"(a8 "vertical")", "unknown variant `vertical`, expected `Horizontal` or `Vertical`"},
      {outcome<MeshSurface>, "80", "missing field `name`"},
      {outcome<MeshSurface>, "90", "invalid length 0, expected struct MeshSurface with 8 elements"},
      {outcome<TriangleMesh>, "80", "missing field `positions`"},
      {outcome<SymmetryConfig>, "90", "invalid length 0, expected struct SymmetryConfig with 4 elements"},
      {outcome<CanvasLayer>, "90", "invalid length 0, expected struct CanvasLayer with 7 elements"},
      {outcome<BlendMode>, "0c", "ok"},
      {outcome<BlendMode>, "0d", "invalid value: integer `13`, expected variant index 0 <= i < 13"},
      {outcome<CanvasFormat>, "04", "invalid value: integer `4`, expected variant index 0 <= i < 4"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.read(row.spec), row.want) << row.spec;

  // Defaults of the fields a texture set may leave out.
  auto set = decode_bytes<TextureSet>(bytes(R"(95 a1 "b" c0 90 92 01 01 00)"));
  ASSERT_TRUE(set.ok());
  EXPECT_FALSE(set->transparent);
  // Compared with a default-constructed set rather than with literals, so the test follows the
  // type if its defaults change. These fields are the four elements missing from the array of
  // five.
  EXPECT_EQ(set->interpolation_mode, TextureSet{}.interpolation_mode);
  EXPECT_EQ(set->display_mode, TextureSet{}.display_mode);
  EXPECT_EQ(set->uv_aspect_ratio, TextureSet{}.uv_aspect_ratio);
}

TEST(HistoryReader, BrokenCrossReferencesAreRefusedAfterTheRead) {
  Model model = restorable_model();
  // An index equal to the count is the smallest one out of range, so this catches a check that is
  // off by one.
  model.surfaces.active_surface_idx = model.surfaces.surfaces.size();
  auto r = read_model_history_record(in_memory(compressed(model)));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, HistoryReadError::Kind::Invalid);
  EXPECT_EQ(r.error().invariant, ModelInvariant::ActiveSurface);
  EXPECT_FALSE(r.error().invalid.empty());

  // Starts from a whole model again; otherwise the broken surface index would still be there and
  // could be reported in place of the layer index.
  model = restorable_model();
  model.texture_sets[0].active_layer_idx = model.texture_sets[0].layers.size();
  r = read_model_history_record(in_memory(compressed(model)));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().invariant, ModelInvariant::ActiveLayer);
}

TEST(HistoryReader, MissingAndDamagedFiles) {
  auto missing = read_model_history_file(temp_path("no_such_record"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, HistoryReadError::Kind::Open);
  EXPECT_EQ(missing.error().open.os_error, ENOENT);
  // Both file readers must report a missing file as a failure to open, not as a damaged record.
  EXPECT_EQ(read_layer_span_file(temp_path("no_such_record")).error().kind, HistoryReadError::Kind::Open);

  // A record written without compression is not a zstd frame.
  auto raw = read_model_history_record(in_memory(plain(restorable_model())));
  ASSERT_FALSE(raw.ok());
  EXPECT_EQ(raw.error().kind, HistoryReadError::Kind::Decode);
  EXPECT_EQ(raw.error().decode.kind, DecodeErrorKind::MarkerReadFailed);
  // The failure shows at the first marker, where an empty or shortened record can fail too. The
  // I/O kind is what tells a foreign format from data that ended early.
  EXPECT_NE(raw.error().decode.io.kind, IoErrorKind::UnexpectedEof);

  // A damaged byte inside the frame fails the read or the checks, never more.
  auto frame = compressed(restorable_model());
  // Samples every 13th byte and flips four of its bits. The result is dropped, since this loop
  // only asks that the read returns; what a damaged frame may yield is checked bit by bit in the
  // next test.
  for (std::size_t i = 0; i < frame.size(); i += 13) {
    auto damaged = frame;
    damaged[i] ^= std::byte{0x5a};
    (void)read_model_history_record(in_memory(damaged));
  }
}

// Every single flipped bit of a record's frame is refused, unless it leaves the content as it
// was (the frame has a few such bits: an unused header bit, the window size, spare bits of its
// entropy tables). A frame written without a checksum reads.
TEST(HistoryReader, AFlippedBitIsRefusedAndAFrameWithoutChecksumReads) {
  const Model model = restorable_model();
  const auto frame = compressed(model);
  // Byte 4 follows zstd's four-byte magic number and is the frame header descriptor, whose bit
  // 0x04 announces a content checksum. The loop below relies on it: without a checksum, a flip
  // inside stored literals could decode to different content unnoticed.
  ASSERT_NE(frame[4] & std::byte{0x04}, std::byte{0});
  for (std::size_t bit = 0; bit < frame.size() * 8; ++bit) {
    auto damaged = frame;
    // Bit 35, for example, is bit 3 of byte 4, which gives the mask 0x08.
    damaged[bit / 8] ^= std::byte(static_cast<std::uint8_t>(1u << (bit % 8)));
    auto r = read_model_history_record(in_memory(damaged));
    if (r.ok()) {
      EXPECT_EQ(plain(*r), plain(model)) << "bit " << bit % 8 << " of byte " << bit / 8;
    }
  }
  auto old = frame;
  // The flag and the four checksum bytes at the end of the frame have to go together. With the
  // flag alone cleared, four stray bytes would follow the frame; with the bytes alone removed, the
  // frame would count as cut short.
  old[4] &= ~std::byte{0x04};
  old.resize(old.size() - 4);
  auto r = read_model_history_record(in_memory(old));
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(plain(*r), plain(model));  // a NaN channel: compared by what it writes
}

TEST(HistoryReader, EveryTruncationFailsAsARead) {
  const Model model = restorable_model();
  // Input may end where a marker is due or inside the data that follows one, and either kind is
  // accepted. The I/O kind must be UnexpectedEof in both, so a shortened record is not mistaken
  // for a corrupt one.
  auto expect_cut_short = [](const HistoryReadError& e, std::size_t n) {
    ASSERT_EQ(e.kind, HistoryReadError::Kind::Decode) << n;
    const bool at_marker = e.decode.kind == DecodeErrorKind::MarkerReadFailed;
    ASSERT_TRUE(at_marker || e.decode.kind == DecodeErrorKind::DataReadFailed) << n << ": " << e.to_string();
    EXPECT_EQ(e.decode.io.kind, IoErrorKind::UnexpectedEof) << n;
  };
  // The record cut short and then compressed whole.
  const auto record = plain(model);
  // Length 0 is included: an intact frame with no content must fail as well, and not read as an
  // empty model.
  for (std::size_t n = 0; n < record.size(); n += 5) {
    const std::vector<std::byte> cut(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n));
    auto r = read_model_history_record(in_memory(compress_raw(cut)));
    ASSERT_FALSE(r.ok()) << n;
    expect_cut_short(r.error(), n);
  }
  // The frame itself cut short.
  const auto frame = compressed(model);
  // The last lengths cut only into the checksum, when the whole record can already be decoded.
  // They must fail too, so a reader may not report success before it has reached the end of the
  // frame.
  for (std::size_t n = 0; n < frame.size(); ++n) {
    const std::vector<std::byte> cut(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n));
    auto r = read_model_history_record(in_memory(cut));
    ASSERT_FALSE(r.ok()) << n;
    expect_cut_short(r.error(), n);
  }
  LayerSpanData span;
  span.layers = model.texture_sets[0].layers;
  const auto span_record = plain(span);
  for (std::size_t n = 0; n < span_record.size(); ++n) {
    const std::vector<std::byte> cut(span_record.begin(), span_record.begin() + static_cast<std::ptrdiff_t>(n));
    auto r = read_layer_span_record(in_memory(compress_raw(cut)));
    ASSERT_FALSE(r.ok()) << n;
    expect_cut_short(r.error(), n);
  }
  const auto profile = plain(model.export_profile);
  for (std::size_t n = 0; n < profile.size(); ++n) {
    // Slices are read from plain bytes without a frame or a file, so the error is the bare decode
    // error, and its I/O kind is checked directly.
    auto r = read_export_profile_slice(std::span(profile).first(n));
    ASSERT_FALSE(r.ok()) << n;
    EXPECT_EQ(r.error().io.kind, IoErrorKind::UnexpectedEof) << n;
  }
}

}  // namespace
}  // namespace orvel::model
