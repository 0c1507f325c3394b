/*
 * Checks that a document written as MessagePack records reads back unchanged, whether its bytes
 * stand alone or inside zstd frames, and that damaged, forged or inconsistent input is refused
 * with the expected error. Many tests start from one feature-rich model, serialise it, rearrange
 * or corrupt the bytes, and feed them to the reader of both families. NaNs defeat comparison by
 * value, so equality is judged by writing the result again in map form and comparing bytes. A
 * small walker finds value boundaries, which lets tests change strings, keys and field order
 * without the writer's help. The last tests measure appetite: how much of a source is taken, and
 * whether a read in a forked child fits an address-space limit.
 */
#include "core/model/document_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "../fuzz/document_families_check.h"
#include "codec_test_support.h"
#include "core/model/byte_sink.h"
#include "core/model/record_reader.h"
#include "core/model/record_writer.h"

namespace orvel::model {
namespace {

using testing::bytes;

// The exponent bits are all ones and the top mantissa bit is clear, which makes this NaN
// signalling. The low bits 0x123 are a payload, so a conversion that quiets or replaces the NaN
// changes the bit pattern and shows up in a bitwise comparison.
constexpr std::uint32_t kSignallingNaN = 0x7f800123u;

// Every record kind: four texel formats, constant and disabled storages, surfaces with a
// normal map, three panels, references and an export profile; cross-references intact.
Model make_full_model() {
  // The sample model must already hold at least one texture set, because its first one is rebuilt
  // below.
  Model m = testing::make_sample_model();
  m.domains.mask.format = CanvasFormat::ByteChannel;
  m.domains.custom.clear();
  Domain byte_color;
  byte_color.name = "Albedo";
  byte_color.format = CanvasFormat::ByteColor;
  // Negative zero, infinity and NaN are values that a numeric comparison or a text-like conversion
  // could blur. Only a bit-exact copy of each float lets the rewritten bytes match.
  byte_color.paint_color.borrow_mut()->secondary.value.hsl = {-0.0f, std::numeric_limits<float>::infinity(),
                                                              std::numeric_limits<float>::quiet_NaN()};
  Domain float_color;
  // A name outside ASCII makes its length in bytes differ from its length in characters, so a
  // length prefix that counted characters would cut it short.
  float_color.name = "Färbe";
  float_color.format = CanvasFormat::FloatColor;
  Domain float_channel;
  float_channel.name = "Height";
  float_channel.format = CanvasFormat::FloatChannel;
  float_channel.stochastic_dithering = false;
  m.domains.custom = {byte_color, float_color, float_channel};
  m.domains.display_color_override = 2;

  TextureSet& set = m.texture_sets.at(0);
  set.layers.clear();
  CanvasLayer painted;
  painted.name = "Base";
  painted.blend_mode = BlendMode::Exclusion;
  painted.resolution = {2, 1};
  // One storage per domain, in the order mask, then the custom domains: R8 for ByteChannel, Rgba8
  // for ByteColor, Rgba32F for FloatColor, R32F for FloatChannel. With a 2 x 1 resolution each
  // page holds two texels. Changing the formats or the order of the domains above means changing
  // this list too.
  painted.domain_storages = {
      DomainStorage::canvas({CanvasStorage::R8{2, 1, {{7, 9}}}}),
      DomainStorage::canvas({CanvasStorage::Rgba8{2, 1, {{{1, 2, 3, 4}, {5, 6, 7, 8}}}}}),
      DomainStorage::canvas({CanvasStorage::Rgba32F{
          2, 1, {{{0.5f, -0.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f}, {1, 2, 3, 4}}}}}),
      DomainStorage::canvas({CanvasStorage::R32F{2, 1, {{2.5f, -1e30f}}}}),
  };
  CanvasLayer flat;
  flat.name = "Flat";
  flat.alpha_lock = true;
  flat.domain_storages = {DomainStorage::constant({0.25f, 0.5f, 0.75f, 1.0f}), DomainStorage::disabled(),
                          DomainStorage::constant({1, 0, 0, 0}), DomainStorage::disabled()};
  // Signalling NaNs with payloads, which a trip through double would quiet.
  flat.blend_factor = std::bit_cast<float>(kSignallingNaN);
  // The added sign bit gives 0xff800123, so the sign of a NaN has to survive as well as its
  // payload.
  m.domains.custom[0].paint_color.borrow_mut()->primary.value.hsl[1] = std::bit_cast<float>(kSignallingNaN | 0x80000000u);
  // The layers are copied here, so any further change to the two locals has to come before this
  // line. The active index 1 below then names the second and last layer.
  set.layers = {painted, flat};
  set.active_layer_idx = 1;

  m.surfaces.active_surface_idx = 0;
  Panel board;
  board.content = ViewportSceneContent::ReferenceBoard;
  board.id_hash = 77;
  m.layout.panels.push_back(board);
  m.layout.split_ratio.value = 0.3f;
  return m;
}

// Uses EXPECT rather than ASSERT because a fatal assertion can only return from a void function.
// After a failed write the test is marked as failed but still goes on with whatever bytes reached
// the sink.
std::vector<std::byte> write_body(const Document& doc, RecordWriteSettings settings = {}) {
  MemorySink sink;
  EXPECT_TRUE(write_record_to(sink, doc, settings).ok());
  return sink.bytes();
}

// Makes one complete zstd frame. The sink has to be finished before its bytes are taken, as
// finishing is what ends the frame; an empty body gives a frame with no content, which the
// multi-frame test relies on.
std::vector<std::byte> compress(const std::vector<std::byte>& body) {
  CompressedMemorySink sink;
  EXPECT_TRUE(sink.write_all(body).ok());
  EXPECT_TRUE(sink.finish().ok());
  return sink.take();
}

// Takes the uncompressed body in both cases and compresses it here when the family asks for it, so
// callers can run the same bytes through both readers in one loop.
Result<Document, DocumentReadError> read_family(const std::vector<std::byte>& body, DocumentFamily family) {
  if (family == DocumentFamily::Plain) {
    MemorySource source(body);
    return read_document_plain(source);
  }
  // Static storage keeps the compressed bytes alive after this function returns, and one buffer
  // per thread keeps threads apart. Each compressed read overwrites the frame of the one before.
  static thread_local std::vector<std::byte> frame;
  frame = compress(body);
  return read_document_zstd(std::make_unique<MemorySource>(frame));
}

// The map-form bytes of a read document: equal bytes mean equal values, NaN bitwise,
// with the ids (never written) aside.
std::vector<std::byte> canonical(const Document& doc) { return write_body(doc); }

class TempFile {
 public:
  explicit TempFile(const std::vector<std::byte>& content) {
    // The process id keeps test processes running side by side from sharing a file, and the
    // counter separates the files within one process.
    path_ = (std::filesystem::temp_directory_path() /
             ("orvel_doc_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++)))
                .string();
    // The stream is local to the constructor, so it is flushed and closed before anyone can ask
    // for the path. Binary mode keeps the bytes free of newline translation.
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  }
  ~TempFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

// ---- a small MessagePack walker for building alternative forms --------------------------

std::uint64_t be(const std::vector<std::byte>& b, std::size_t pos, int n) {
  // Big-endian, as MessagePack stores its lengths: the bytes 01 2c give (1 << 8) | 0x2c = 300. The
  // caller guarantees that n bytes exist from pos on.
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | std::to_integer<std::uint64_t>(b[pos + i]);
  return v;
}

struct Header {
  enum Kind { Scalar, Str, Bin, Array, Map, Ext } kind;
  // For a scalar this covers the marker and the value together, for example 5 for a 32-bit float,
  // and length is then 0. For the other kinds it covers only the marker and the length field.
  std::size_t header_size;
  std::uint64_t length;  // payload bytes, or element / entry count
};

// Classifies the value that starts at pos from its marker byte. It trusts its input to be whole,
// as there is no bounds check, so it suits bytes from the writer and not the damaged bodies that
// some tests build.
Header header_at(const std::vector<std::byte>& b, std::size_t pos) {
  const auto m = std::to_integer<std::uint8_t>(b[pos]);
  // Small integers, positive up to 0x7f and negative from 0xe0, are their own marker, and so are
  // nil, false and true. All of them take a single byte.
  if (m <= 0x7f || m >= 0xe0 || m == 0xc0 || m == 0xc2 || m == 0xc3) return {Header::Scalar, 1, 0};
  // The short forms keep the count in the low bits of the marker: 0x86 is a map of 6 entries, and
  // 0xa5 below is a string of 5 bytes.
  if (m >= 0x80 && m <= 0x8f) return {Header::Map, 1, m & 0x0fu};
  if (m >= 0x90 && m <= 0x9f) return {Header::Array, 1, m & 0x0fu};
  if (m >= 0xa0 && m <= 0xbf) return {Header::Str, 1, m & 0x1fu};
  switch (m) {
    case 0xc4: return {Header::Bin, 2, be(b, pos + 1, 1)};
    case 0xc5: return {Header::Bin, 3, be(b, pos + 1, 2)};
    case 0xc6: return {Header::Bin, 5, be(b, pos + 1, 4)};
    case 0xca: return {Header::Scalar, 5, 0};
    case 0xcb: return {Header::Scalar, 9, 0};
    case 0xcc: case 0xd0: return {Header::Scalar, 2, 0};
    case 0xcd: case 0xd1: return {Header::Scalar, 3, 0};
    case 0xce: case 0xd2: return {Header::Scalar, 5, 0};
    case 0xcf: case 0xd3: return {Header::Scalar, 9, 0};
    case 0xd9: return {Header::Str, 2, be(b, pos + 1, 1)};
    case 0xda: return {Header::Str, 3, be(b, pos + 1, 2)};
    case 0xdb: return {Header::Str, 5, be(b, pos + 1, 4)};
    case 0xdc: return {Header::Array, 3, be(b, pos + 1, 2)};
    case 0xdd: return {Header::Array, 5, be(b, pos + 1, 4)};
    case 0xde: return {Header::Map, 3, be(b, pos + 1, 2)};
    case 0xdf: return {Header::Map, 5, be(b, pos + 1, 4)};
    default: break;
  }
  // Records the failure but still reports a one-byte scalar, so the recursive walkers keep moving
  // forward.
  ADD_FAILURE() << "the writer never emits marker " << int(m);
  return {Header::Scalar, 1, 0};
}

// Returns the position just past the value at pos. Containers are walked recursively because their
// headers count elements, not bytes: for 92 01 02 the header moves pos to 1, and the two scalars
// move it to 2 and then 3.
std::size_t value_end(const std::vector<std::byte>& b, std::size_t pos) {
  const Header h = header_at(b, pos);
  pos += h.header_size;
  switch (h.kind) {
    case Header::Str: case Header::Bin: case Header::Ext: return pos + h.length;
    case Header::Array:
      for (std::uint64_t i = 0; i < h.length; ++i) pos = value_end(b, pos);
      return pos;
    case Header::Map:
      // A map entry is a key followed by a value, so there are twice as many values to step over
      // as the header counts.
      for (std::uint64_t i = 0; i < 2 * h.length; ++i) pos = value_end(b, pos);
      return pos;
    case Header::Scalar: return pos;
  }
  return pos;
}

// Copies the half-open range from `from` up to but not including `to`.
void append(std::vector<std::byte>& out, const std::vector<std::byte>& b, std::size_t from, std::size_t to) {
  out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

// Picks the shortest bin header that can hold n, with the length in big-endian order: 5 gives c4
// 05 and 300 gives c5 01 2c. Lengths must fit in 32 bits, which holds for any length read from a
// MessagePack string header.
void put_bin_header(std::vector<std::byte>& out, std::uint64_t n) {
  if (n < 256) {
    out.insert(out.end(), {std::byte{0xc4}, std::byte(n)});
  } else if (n < 65536) {
    out.insert(out.end(), {std::byte{0xc5}, std::byte(n >> 8), std::byte(n & 0xff)});
  } else {
    out.insert(out.end(), {std::byte{0xc6}, std::byte(n >> 24), std::byte((n >> 16) & 0xff),
                           std::byte((n >> 8) & 0xff), std::byte(n & 0xff)});
  }
}

// Copies one value with every str turned into a bin holding the same bytes.
std::size_t strings_as_bins(const std::vector<std::byte>& b, std::size_t pos, std::vector<std::byte>& out) {
  // The return value is a position in the input, not in the output. The two drift apart, because a
  // short string such as a5 plus five bytes becomes c4 05 plus the same five bytes, one byte
  // longer.
  const Header h = header_at(b, pos);
  const std::size_t body = pos + h.header_size;
  switch (h.kind) {
    case Header::Str:
      put_bin_header(out, h.length);
      append(out, b, body, body + h.length);
      return body + h.length;
    case Header::Array: case Header::Map: {
      // The container header can be copied as it is: it counts elements, and turning strings into
      // bins changes their size but not their number. Map keys are strings too, so walking 2 *
      // length values converts them along with the texts.
      append(out, b, pos, body);
      std::size_t p = body;
      const std::uint64_t n = h.kind == Header::Map ? 2 * h.length : h.length;
      for (std::uint64_t i = 0; i < n; ++i) p = strings_as_bins(b, p, out);
      return p;
    }
    default: {
      const std::size_t end = value_end(b, pos);
      append(out, b, pos, end);
      return end;
    }
  }
}

// The six field values of the model in a map-form document body.
std::vector<std::vector<std::byte>> model_fields(const std::vector<std::byte>& doc) {
  // 81 a5 "model" 86 then six key/value pairs
  std::size_t p = 1 + 6;
  // Position 7 is just past the outer map header (1 byte) and the key, which takes a marker and
  // five letters (6 bytes). Only the map form has this layout; a body written as arrays has no key
  // to step over.
  EXPECT_EQ(header_at(doc, p).kind, Header::Map);
  p += header_at(doc, p).header_size;
  std::vector<std::vector<std::byte>> fields;
  // The values come out in the order the writer emits them, without their keys, so that tests can
  // put them back under other keys, in another order or in an array.
  for (int i = 0; i < 6; ++i) {
    p = value_end(doc, p);  // the key
    const std::size_t end = value_end(doc, p);
    fields.emplace_back(doc.begin() + static_cast<std::ptrdiff_t>(p), doc.begin() + static_cast<std::ptrdiff_t>(end));
    p = end;
  }
  return fields;
}

// Listed in the same order as the values that model_fields returns, so one index picks both a key
// and its value. The same index is the numeric key the reader accepts for that field.
constexpr std::string_view kModelKeys[] = {"domains", "texture_sets", "surfaces", "layout", "references",
                                           "export_profile"};

std::vector<std::byte> key(std::string_view name) {
  // A short string keeps its length in the low five bits of the marker, so a name may have at most
  // 31 bytes. "layout" has 6 and gives 0xa6.
  std::vector<std::byte> out{std::byte(0xa0 | name.size())};
  for (char c : name) out.push_back(std::byte(c));
  return out;
}

// A document map {"model": <model bytes>}.
std::vector<std::byte> in_document(const std::vector<std::byte>& model) {
  std::vector<std::byte> out = bytes(R"(81 a5 "model")");
  out.insert(out.end(), model.begin(), model.end());
  return out;
}

const DocumentFamily kFamilies[] = {DocumentFamily::Compressed, DocumentFamily::Plain};

std::string family_name(DocumentFamily f) { return f == DocumentFamily::Plain ? "plain" : "compressed"; }

// ---- tests ------------------------------------------------------------------------------

TEST(DocumentFamily, FirstFourBytesPickTheFamily) {
  const struct {
    const char* head;
    DocumentFamily family;
  } rows[] = {
      {"28 b5 2f fd", DocumentFamily::Compressed},  // zstd frame
      {"50 2a 4d 18", DocumentFamily::Compressed},  // skippable frames, both ends of the range
      {"5f 2a 4d 18 00", DocumentFamily::Compressed},
      {"60 2a 4d 18", DocumentFamily::Plain},
      {"fd 2f b5 28", DocumentFamily::Plain},  // the magic the other way round
      {"28 b5 2f", DocumentFamily::Plain},     // too short
      {"", DocumentFamily::Plain},
      {"81 a5 6d 6f", DocumentFamily::Plain},
  };
  // Rows that are shorter than four bytes, the empty one included, must count as plain rather than
  // be read past their end.
  for (const auto& row : rows) {
    EXPECT_EQ(document_family(bytes(row.head)), row.family) << row.head;
  }
}

TEST(DocumentReader, FullDocumentReadsBackEqualThroughBothFamilies) {
  const Document doc{make_full_model()};
  // Checked before writing, so that a refusal later on points at the reader or writer and not at a
  // model that was inconsistent from the start.
  ASSERT_TRUE(validate_model(doc.model).ok());
  const auto body = write_body(doc);
  for (const auto family : kFamilies) {
    TempFile file(family == DocumentFamily::Plain ? body : compress(body));
    auto back = read_document_file(file.path());
    ASSERT_TRUE(back.ok()) << family_name(family) << ": " << back.error().debug_text();
    EXPECT_EQ(canonical(*back), body) << family_name(family);
    // Storage 2 of the first layer is the Rgba32F canvas, whose first texel was built as 0.5,
    // -0.0, NaN, 1.0. The checks on b and g look at the decoded values themselves, so an error
    // that reader and writer make alike cannot hide behind equal bytes.
    const auto& texels =
        std::get<CanvasStorage::Rgba32F>(back->model.texture_sets[0].layers[0].domain_storages[2].canvas_storage()->value);
    EXPECT_TRUE(std::isnan(texels.pages[0][0].b));
    EXPECT_TRUE(std::signbit(texels.pages[0][0].g));
    // Compares the bits, since a NaN never equals itself as a float.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back->model.texture_sets[0].layers[1].blend_factor), kSignallingNaN);
  }
}

TEST(DocumentReader, ArrayFormsReadBackEqualButAWrittenTextureSetArrayDoesNot) {
  // Texture sets written as arrays leave out `transparent`, which the reader expects in
  // the middle of the array, so only models without texture sets survive the array form.
  Model m = make_full_model();
  // The lambda is called on the spot, so these bytes are made while the model still has its
  // texture sets. Moving this below the clear() would leave nothing for the failure check at the
  // end.
  const auto full_arrays = [&] {
    RecordWriteSettings arrays;
    arrays.records_as_maps = false;
    return write_body(Document{m}, arrays);
  }();
  m.texture_sets.clear();
  // With the texture sets gone, a remaining index would point at nothing and break the
  // cross-references that are checked after decoding.
  for (auto& surface : m.surfaces.surfaces) surface.texture_set_idx.reset();
  for (auto& layer_domain : m.domains.custom) layer_domain.format = CanvasFormat::ByteColor;
  const Document doc{m};
  // The reference is in map form while the bodies under test are arrays, so a match shows that
  // both forms carry the same values.
  const auto expected = write_body(doc);
  RecordWriteSettings arrays;
  arrays.records_as_maps = false;
  RecordWriteSettings bare = arrays;
  bare.bare_values = true;
  for (const auto& settings : {arrays, bare}) {
    const auto body = write_body(doc, settings);
    for (const auto family : kFamilies) {
      auto back = read_family(body, family);
      ASSERT_TRUE(back.ok()) << family_name(family) << ": " << back.error().to_string();
      EXPECT_EQ(canonical(*back), expected) << family_name(family) << " bare=" << settings.bare_values;
    }
  }
  // With one element left out, the values after it move up by one place. The reader then meets a
  // marker of the wrong type, which is a decoding error rather than a broken cross-reference.
  for (const auto family : kFamilies) {
    auto back = read_family(full_arrays, family);
    ASSERT_FALSE(back.ok());
    ASSERT_TRUE(back.error().decode.has_value());
    EXPECT_EQ(back.error().decode->kind, DecodeErrorKind::UnexpectedMarker);
  }
}

TEST(DocumentReader, BinKeysAndTextsAndIndexKeysReadLikeTheNamedForm) {
  const Document doc{make_full_model()};
  const auto named = write_body(doc);

  std::vector<std::byte> as_bins;
  // Consuming exactly the whole input shows that the walker kept in step with the writer;
  // otherwise the converted body would prove nothing.
  EXPECT_EQ(strings_as_bins(named, 0, as_bins), named.size());

  // Index keys for the document and the model, fields in reverse order.
  const auto fields = model_fields(named);
  std::vector<std::byte> indexed = bytes("81 00 86");
  // A number from 0 to 5 is a single byte in MessagePack, so the loop index can be pushed as the
  // key. Writing the fields from last to first shows that the reader places them by key and not by
  // position.
  for (int i = 5; i >= 0; --i) {
    indexed.push_back(std::byte(i));
    indexed.insert(indexed.end(), fields[i].begin(), fields[i].end());
  }

  for (const auto& body : {as_bins, indexed}) {
    for (const auto family : kFamilies) {
      auto back = read_family(body, family);
      ASSERT_TRUE(back.ok()) << family_name(family) << ": " << back.error().to_string();
      EXPECT_EQ(canonical(*back), named) << family_name(family);
    }
  }
}

TEST(DocumentReader, DocumentAndModelLevelForms) {
  const auto fields = model_fields(write_body(Document{make_full_model()}));
  // Each entry pairs raw key bytes with an index into fields. A negative index writes `true`
  // instead, a value that fits none of the model's fields, so a row that still reads proves that
  // the entry was skipped.
  auto model_map = [&](std::vector<std::pair<std::vector<std::byte>, int>> entries) {
    std::vector<std::byte> out{std::byte(0x80 | entries.size())};
    for (auto& [k, i] : entries) {
      out.insert(out.end(), k.begin(), k.end());
      if (i < 0) out.push_back(std::byte{0xc3});
      else out.insert(out.end(), fields[i].begin(), fields[i].end());
    }
    return out;
  };
  // Elements beyond the sixth are nil. The marker holds the count in four bits, so n can be at
  // most 15.
  auto model_array = [&](int n) {
    std::vector<std::byte> out{std::byte(0x90 | n)};
    for (int i = 0; i < n; ++i) {
      if (i < 6) out.insert(out.end(), fields[i].begin(), fields[i].end());
      else out.push_back(std::byte{0xc0});
    }
    return out;
  };
  // Passing -1 matches no index and keeps all six fields. Extra entries are appended by `with`, so
  // they come after every known key has been read.
  auto all_but = [&](int skip) {
    std::vector<std::pair<std::vector<std::byte>, int>> e;
    for (int i = 0; i < 6; ++i) if (i != skip) e.push_back({key(kModelKeys[i]), i});
    return e;
  };
  auto with = [](auto e, std::vector<std::byte> k, int i) {
    e.push_back({std::move(k), i});
    return e;
  };
  const std::string ok;
  // The rows pin down which error wins. A repeated key is reported as a duplicate although its
  // value `true` has the wrong type, so the key is judged before its value. Too few elements is an
  // invalid length, while too many is a count mismatch that carries the number expected. A bin is
  // read as a sequence of integers: empty it has length 0, and c4 01 05 offers the integer 5 where
  // a model should start.
  const struct {
    std::string name;
    std::vector<std::byte> body;
    std::string error;  // empty: reads
  } rows[] = {
      {"model as array of six", in_document(model_array(6)), ok},
      {"unknown key skipped", in_document(model_map(with(all_but(-1), key("Domains"), -1))), ok},
      {"key 6 skipped", in_document(model_map(with(all_but(-1), bytes("06"), -1))), ok},
      {"document as array", [&] { auto b = bytes("91"); auto m = model_array(6); b.insert(b.end(), m.begin(), m.end()); return b; }(), ok},
      {"missing references", in_document(model_map(all_but(4))), "missing field `references`"},
      {"only an unknown key", in_document(model_map({{key("Domains"), -1}})), "missing field `domains`"},
      {"empty model map", in_document(bytes("80")), "missing field `domains`"},
      {"layout twice", in_document(model_map(with(all_but(-1), key("layout"), -1))), "duplicate field `layout`"},
      {"index and name", in_document(model_map(with(all_but(-1), bytes("00"), -1))), "duplicate field `domains`"},
      {"model array of five", in_document(model_array(5)), "invalid length 5, expected struct Model with 6 elements"},
      {"model array of seven", in_document(model_array(7)), "count mismatch 6"},
      {"document array of two", [&] { auto b = bytes("92"); auto m = model_array(6); b.insert(b.end(), m.begin(), m.end()); b.push_back(std::byte{0xc0}); return b; }(), "count mismatch 1"},
      {"empty document map", bytes("80"), "missing field `model`"},
      {"empty document array", bytes("90"), "invalid length 0, expected struct Document with 1 element"},
      {"negative key", in_document(bytes("81 ff c0")), "invalid type: integer `-1`, expected field identifier"},
      {"model nil", in_document(bytes("c0")), "invalid type: unit value, expected struct Model"},
      {"model text", in_document(bytes(R"(a1 "x")")), "invalid type: string \"x\", expected struct Model"},
      {"model ext", in_document(bytes("d4 01 00")), "invalid type: newtype struct, expected struct Model"},
      {"model empty bin", in_document(bytes("c4 00")), "invalid length 0, expected struct Model with 6 elements"},
      {"model bin", in_document(bytes("c4 02 01 02")), "invalid type: integer `1`, expected struct DomainContainer"},
      {"document empty bin", bytes("c4 00"), "invalid length 0, expected struct Document with 1 element"},
      {"document bin", bytes("c4 01 05"), "invalid type: integer `5`, expected struct Model"},
  };
  for (const auto& row : rows) {
    for (const auto family : kFamilies) {
      auto back = read_family(row.body, family);
      const std::string where = row.name + " (" + family_name(family) + ")";
      if (row.error.empty()) {
        EXPECT_TRUE(back.ok()) << where << ": " << back.error().to_string();
        continue;
      }
      ASSERT_FALSE(back.ok()) << where;
      ASSERT_TRUE(back.error().decode.has_value()) << where;
      const DecodeError& e = *back.error().decode;
      if (row.error.starts_with("count mismatch ")) {
        EXPECT_EQ(e.kind, DecodeErrorKind::CountMismatch) << where;
        // The prefix "count mismatch " is 15 characters long, so what is left is the number alone,
        // such as "6". These errors are compared by kind and count instead of by text.
        EXPECT_EQ(std::to_string(e.count), row.error.substr(15)) << where;
      } else {
        EXPECT_EQ(e.text, row.error) << where;
      }
    }
  }
}

TEST(DocumentReader, BrokenCrossReferencesAreRefusedAfterDecoding) {
  Model m = make_full_model();
  // The model has two layers, so 9 is out of range. The writer still accepts it, which is what
  // makes it possible to produce such a document here.
  m.texture_sets[0].active_layer_idx = 9;
  const auto body = write_body(Document{m});
  for (const auto family : kFamilies) {
    auto back = read_family(body, family);
    ASSERT_FALSE(back.ok()) << family_name(family);
    // An error holds either a decoding failure or a broken invariant. Here the bytes decode well,
    // so only the invariant may be set; reading through a file then reports both sorts as
    // DeserializationError.
    EXPECT_FALSE(back.error().decode.has_value());
    ASSERT_TRUE(back.error().invariant.has_value());
    EXPECT_EQ(back.error().invariant->invariant, ModelInvariant::ActiveLayer);

    TempFile file(family == DocumentFamily::Plain ? body : compress(body));
    auto loaded = read_document_file(file.path());
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().kind(), DocumentFileErrorKind::DeserializationError);
  }
}

TEST(DocumentReader, DamagedFilesAreDeserializationErrors) {
  const auto body = write_body(Document{make_full_model()});
  const auto frame = compress(body);
  std::vector<std::byte> damaged = frame;
  // XOR with a non-zero constant is certain to change the byte, whatever its value was.
  damaged[damaged.size() / 2] ^= std::byte{0x5a};
  const std::vector<std::byte> cases[] = {
      {body.begin(), body.begin() + static_cast<std::ptrdiff_t>(body.size() / 2)},     // plain, cut short
      {frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(frame.size() - 3)},  // frame cut short
      damaged,
      bytes("28 b5 2f fd"),
      bytes("50 2a 4d 18 02 00 00 00 aa bb"),  // a skippable frame and nothing else
  };
  for (const auto& content : cases) {
    TempFile file(content);
    auto loaded = read_document_file(file.path());
    ASSERT_FALSE(loaded.ok()) << testing::hex(content).substr(0, 40);
    EXPECT_EQ(loaded.error().kind(), DocumentFileErrorKind::DeserializationError);
  }
  // Files with nothing to decode fail as the document loader reports them.
  TempFile empty({});
  // None of these reaches the decoder: a missing path is FileNotFound, while an empty file and a
  // directory both count as FileCorrupted.
  const std::pair<std::string, DocumentFileErrorKind> unreadable[] = {
      {"/nonexistent/orvel/document", DocumentFileErrorKind::FileNotFound},
      {empty.path(), DocumentFileErrorKind::FileCorrupted},
      {std::filesystem::temp_directory_path().string(), DocumentFileErrorKind::FileCorrupted},
  };
  for (const auto& [path, kind] : unreadable) {
    auto r = read_document_file(path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error().kind(), kind) << path;
  }
}

// A compressed document may be split over several frames, with skippable frames
// anywhere; the frames read as one stream, from a file and from memory alike.
TEST(DocumentReader, CompressedDocumentsSpanFramesAndSkipSkippableOnes) {
  const auto body = write_body(Document{make_full_model()});
  const auto frame = compress(body);
  // Compresses the bytes from `from` up to `to` as a frame of their own. The cut may fall
  // anywhere, even inside a value, since the frames are joined again before decoding.
  const auto part = [&](std::size_t from, std::size_t to) {
    return compress({body.begin() + static_cast<std::ptrdiff_t>(from), body.begin() + static_cast<std::ptrdiff_t>(to)});
  };
  // The nibble selects one of the sixteen skippable magics, 50 to 5f in the first byte. The
  // payload size follows in little-endian order, so 300000 is written as e0 93 04 00. The payload
  // repeats 0x28, the byte a real zstd frame starts with, so a reader that lost its place could
  // mistake it for one.
  const auto skippable = [](std::uint8_t nibble, std::size_t size) {
    auto out = bytes("50 2a 4d 18 00 00 00 00");
    out[0] |= std::byte{nibble};
    for (int i = 0; i < 4; ++i) out[4 + i] = std::byte(static_cast<std::uint8_t>(size >> (8 * i)));
    out.resize(out.size() + size, std::byte{0x28});
    return out;
  };
  const auto join = [](std::initializer_list<std::vector<std::byte>> pieces) {
    std::vector<std::byte> out;
    for (const auto& p : pieces) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Takes the vector by value, so the caller's copy stays whole. n must not exceed its size.
  const auto cut = [](std::vector<std::byte> v, std::size_t n) {
    v.resize(v.size() - n);
    return v;
  };
  std::vector<std::byte> small_frames;
  // The last piece may be shorter than seven bytes, hence the min. Nearly every multi-byte value
  // in the body ends up spread over several frames.
  for (std::size_t at = 0; at < body.size(); at += 7) {
    small_frames = join({small_frames, part(at, std::min(at + 7, body.size()))});
  }
  const std::size_t half = body.size() / 2;

  // The split after five bytes falls inside the key "model": 81 a5 and the letters m, o, d come
  // before the skippable frame, and e, l after it. The failing rows keep a good first frame, so
  // the error has to surface in the middle of the stream.
  const struct {
    const char* what;
    std::vector<std::byte> content;
    bool reads;
  } rows[] = {
      {"skippable frame first", join({skippable(0x0, 3), frame}), true},
      {"two skippable frames first, the last magic", join({skippable(0xf, 0), skippable(0x7, 5), frame}), true},
      {"skippable frame larger than the read buffers", join({skippable(0x3, 300000), frame}), true},
      {"two frames", join({part(0, half), part(half, body.size())}), true},
      {"skippable frame between two frames", join({part(0, 5), skippable(0x1, 9), part(5, body.size())}), true},
      {"an empty frame, then the document", join({compress({}), frame}), true},
      {"a frame for every seven bytes", small_frames, true},
      {"second frame cut short", join({part(0, half), cut(part(half, body.size()), 3)}), false},
      {"second frame damaged", join({part(0, half), bytes("28 b5 2f fd ff ff ff ff")}), false},
      {"skippable frame cut short", join({part(0, half), cut(skippable(0x2, 9), 4)}), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TempFile file(row.content);
    auto loaded = read_document_file(file.path());
    auto streamed = read_document_zstd(std::make_unique<MemorySource>(row.content));
    if (row.reads) {
      ASSERT_TRUE(loaded.ok()) << loaded.error().debug_text();
      ASSERT_TRUE(streamed.ok()) << streamed.error().to_string();
      EXPECT_EQ(canonical(*loaded), body);
      EXPECT_EQ(canonical(*streamed), body);
    } else {
      ASSERT_FALSE(loaded.ok());
      EXPECT_EQ(loaded.error().kind(), DocumentFileErrorKind::DeserializationError);
      ASSERT_FALSE(streamed.ok());
      ASSERT_TRUE(streamed.error().decode.has_value());
    }
  }
}

TEST(DocumentReader, MisalignedPagesAreRefusedForEveryTexelFormat) {
  const struct {
    const char* storage;
    bool fails;
  } rows[] = {
      {R"(81 a5 "Rgba8" 93 01 01 91 c4 03 00 00 00)", true},
      {R"(81 a7 "Rgba32F" 93 01 01 91 c4 0f 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00)", true},
      {R"(81 a4 "R32F" 93 01 01 91 c4 05 00 00 00 00 00)", true},
      {R"(81 a2 "R8" 93 01 01 91 c4 01 00)", false},
      {R"(81 a5 "Rgba8" 93 01 01 91 c4 04 00 00 00 00)", false},
  };
  for (const auto& row : rows) {
    for (const auto family : kFamilies) {
      // Decodes a bare storage without a document around it, but with the settings that the
      // family's reader uses. A texel takes 4 bytes in Rgba8 and R32F, 16 in Rgba32F and 1 in R8,
      // so an R8 page can never be misaligned. The R32F row has 5 bytes for a 4-byte canvas and
      // still reports the alignment.
      auto r = decode_bytes<CanvasStorage>(bytes(row.storage), document_decoder_settings(family));
      if (!row.fails) {
        EXPECT_TRUE(r.ok()) << row.storage << ": " << r.error().to_string();
        continue;
      }
      ASSERT_FALSE(r.ok()) << row.storage;
      EXPECT_EQ(r.error().text, "page byte length not aligned to element size");
    }
  }
}

TEST(DocumentReader, ReadValuesDrawFreshIdsInFileOrder) {
  const auto body = write_body(Document{make_full_model()});
  for (const auto family : kFamilies) {
    // Drawing one id before and one after the read brackets it: each id made while reading must
    // lie strictly between the two.
    const UniqueId before = UniqueId::next();
    auto back = read_family(body, family);
    const UniqueId after = UniqueId::next();
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    const ExportTexture& tex = back->model.export_profile.textures.at(0);
    // Listed in the order the fields are decoded. The strict comparisons below therefore fail if
    // two values share an id or if the decoding order changes.
    const UniqueId ids[] = {tex.file_format.id,       tex.channel_policy.id,      tex.layer_policy.id,
                            tex.layer_export_index.id, tex.resolution_policy.id, tex.resolution_override.id,
                            tex.active.id};
    EXPECT_LT(before, ids[0]) << family_name(family);
    for (std::size_t i = 1; i < std::size(ids); ++i) EXPECT_LT(ids[i - 1], ids[i]) << family_name(family) << " " << i;
    EXPECT_LT(ids[std::size(ids) - 1], after);
    const auto color = back->model.domains.custom.at(0).paint_color.borrow();
    EXPECT_LT(before, color->primary.id);
    EXPECT_LT(color->primary.id, color->secondary.id);
    // The colours of the first custom domain must be numbered before those of the second, so list
    // elements draw their ids in order as well.
    EXPECT_LT(color->secondary.id, back->model.domains.custom.at(1).paint_color.borrow()->primary.id);
  }
}

// Every seed and every input that once broke a reader: the families agree on it, and a
// file holding it reads or fails with DeserializationError.
TEST(DocumentReader, ReplaysSeedsAndPastCrashes) {
  // The folder comes from a macro that the build has to define. A missing subfolder makes the
  // directory iterator throw, which fails the test.
  const std::filesystem::path root = ORVEL_CORE_FUZZ_DIR;
  int replayed = 0;
  for (const char* dir : {"corpus/decode_document", "corpus/read_document", "corpus/document_families",
                          "regressions/document"}) {
    for (const auto& entry : std::filesystem::directory_iterator(root / dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const auto* first = reinterpret_cast<const std::byte*>(raw.data());
      const std::vector<std::byte> content(first, first + raw.size());
      // The result is a description of the difference, so an empty string means that the two
      // families agree.
      EXPECT_EQ(fuzzing::families_disagree(content), "") << entry.path();
      auto loaded = read_document_file(entry.path().string());
      if (!loaded.ok()) {
        EXPECT_EQ(loaded.error().kind(), DocumentFileErrorKind::DeserializationError) << entry.path();
      }
      ++replayed;
    }
  }
  // Without this, the test would pass on empty folders after checking nothing.
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace orvel::model

namespace orvel::model {
namespace {

// `prefix`, then zeros up to `total` bytes in all, made as they are read; counts what was taken.
class ZeroTailSource final : public ByteSource {
 public:
  ZeroTailSource(std::vector<std::byte> prefix, std::uint64_t total) : prefix_(std::move(prefix)), total_(total) {}
  Result<std::size_t, IoError> read_some(std::span<std::byte> out) override {
    // Never hands out more than is left, and returns 0 once total_ is reached, which is the end of
    // input. With a 3-byte prefix, a total of 5 and a 4-byte buffer, the calls give 4 bytes (three
    // from the prefix and a zero), then 1, then 0.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), total_ - taken_));
    for (std::size_t i = 0; i < n; ++i) out[i] = taken_ + i < prefix_.size() ? prefix_[taken_ + i] : std::byte{0};
    taken_ += n;
    return n;
  }
  std::uint64_t taken() const { return taken_; }

 private:
  std::vector<std::byte> prefix_;
  std::uint64_t total_;
  // Serves both as the read position and as the measure of how far a reader went before it gave
  // up.
  std::uint64_t taken_ = 0;
};

// Runs `read` in a child process whose address space may grow by at most `budget` bytes:
// true when it finished (its result is for the caller to check) without running out.
template <class Read>
bool runs_within(std::uint64_t budget, Read read) {
  // The limit is set in a child because lowering it here would bind all later tests. The child
  // only passes back an exit code, so `read` has to express its verdict as a bool; a failed EXPECT
  // inside it would not reach this process's results.
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // The first number in statm is the total size of the process in pages. The limit is that size
    // in bytes plus the budget, so memory the test program already maps is not charged to the
    // read.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    const rlim_t limit = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + budget;
    const rlimit cap{limit, limit};
    // The child leaves through _exit in every case, which skips exit handlers and does not flush
    // output buffers inherited from the parent a second time.
    if (::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(2);
    ::_exit(read() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  // A child killed by a signal, for instance after an uncaught bad_alloc, has not exited normally
  // and counts as a failure. So does any non-zero code: 1 when `read` returned false, 2 when the
  // limit could not be set.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Recognises a decode error that came from running out of memory, so that a forged length refused
// for that reason is not mistaken for one refused on its merits.
bool out_of_memory(const DecodeError& e) { return e.io.kind == IoErrorKind::OutOfMemory; }

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

TEST(DocumentReader, APageLongerThanItsCanvasFailsBeforeItIsRead) {
  // The first canvas (R8, 2 x 1) declares 4,294,967,292 bytes of zeros.
  const auto body = write_body(Document{make_full_model()});
  // The pages of the R8 canvas as the writer emits them: a list of one bin with the two bytes 7
  // and 9. If that texel data changes in make_full_model, this pattern has to change too, or the
  // search finds nothing.
  const auto page = bytes("91 c4 02 07 09");
  const auto at = std::search(body.begin(), body.end(), page.begin(), page.end());
  ASSERT_NE(at, body.end());
  std::vector<std::byte> prefix(body.begin(), at);
  // The body is cut where the pages begin, and a bin header with a 32-bit length takes their
  // place. The source supplies the zeros as they are asked for, so the 4 GiB never exist in
  // memory.
  for (auto b : bytes("91 c6 ff ff ff fc")) prefix.push_back(b);
  const std::uint64_t total = prefix.size() + 4294967292u;
  ZeroTailSource source(prefix, total);
  auto r = read_document_plain(source);
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.error().decode);
  EXPECT_EQ(r.error().decode->text, "page byte length exceeds its canvas");
  // The allowance of 1 MiB leaves room for read buffers. Taking less than that shows that the
  // declared length was refused before the page was fetched.
  EXPECT_LT(source.taken(), prefix.size() + kMiB);

  // Pages are measured page by page, and against the fields read before them only.
  const struct {
    const char* storage;
    bool fits;
  } rows[] = {
      {R"(81 a2 "R8" 93 02 01 91 c4 02 07 09)", true},
      {R"(81 a2 "R8" 93 02 01 91 c4 03 07 09 0a)", false},
      {R"(81 a2 "R8" 93 02 01 92 c4 02 07 09 c4 01 05)", false},
      {R"(81 a2 "R8" 93 02 01 91 c4 01 07)", true},  // short: left to the model check
      {R"(81 a2 "R8" 83 a5 "pages" 91 c4 02 07 09 a5 "width" 02 a6 "height" 01)", false},
      {R"(81 a2 "R8" 83 a5 "width" 02 a6 "height" 01 a5 "pages" 91 c4 02 07 09)", true},
      {R"(81 a4 "R32F" 93 01 01 91 a8 ff ff ff ff ff ff ff ff)", false},
  };
  // An R8 canvas of 2 x 1 holds 2 bytes, so a page of 3 is too long, and so are two pages of 2 and
  // 1. In the map form, pages that come before width and height have no canvas to fit in yet and
  // are refused. The R32F row gives its page as a string of 8 bytes against a canvas of 4, so
  // texts are measured like bins.
  for (const auto& row : rows) {
    auto storage = decode_bytes<CanvasStorage>(bytes(row.storage));
    if (row.fits) {
      EXPECT_TRUE(storage.ok()) << row.storage << ": " << storage.error().to_string();
    } else {
      ASSERT_FALSE(storage.ok()) << row.storage;
      EXPECT_EQ(storage.error().text, "page byte length exceeds its canvas") << row.storage;
    }
  }
}

TEST(DocumentReader, ForgedDocumentsStayWithinASmallBudgetOfTheirOwnSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any budget";
#else
  // Declared lengths are claims: lists, texts and blobs of 2^32 - 1 elements that stop short,
  // at the levels the schema nests.
  const std::vector<std::byte> forged[] = {
      bytes(R"(81 a5 "model" 81 ac "texture_sets" dd ff ff ff ff 81 a6 "layers" dd ff ff ff ff
               81 af "domain_storages" dd ff ff ff ff 81 a6 "Canvas" 81 a5 "Rgba8"
               93 ce 00 01 00 00 ce 00 01 00 00 dd ff ff ff ff c6 ff ff ff ff 00)"),
      bytes(R"(81 a5 "model" 81 a6 "layout" 81 a6 "panels" dd ff ff ff ff 90 90 90 90)"),
      bytes(R"(81 a5 "model" 81 a7 "domains" db ff ff ff ff 41 41 41)"),
      bytes(R"(81 a5 "model" 81 a8 "surfaces" 81 a8 "surfaces" 91 81 ab "source_mesh" 81 a9 "positions"
               c6 ff ff ff f0 00 00)"),
  };
  for (const auto& body : forged) {
    for (const auto family : kFamilies) {
      // Compressed in the parent, so that the compressor's own memory does not count against the
      // child's budget.
      const auto frame = family == DocumentFamily::Plain ? body : compress(body);
      // A list of 2^32 - 1 elements needs about 4 GiB even at one byte each, far over 64 MiB, so
      // reserving room for a declared length would fail. The read has to end in a decode error
      // that is not an out-of-memory one: the reader must notice that the data stops.
      const bool within = runs_within(64 * kMiB, [&] {
        auto r = family == DocumentFamily::Plain ? read_family(body, family)
                                                 : read_document_zstd(std::make_unique<MemorySource>(frame));
        return !r.ok() && r.error().decode && !out_of_memory(*r.error().decode);
      });
      EXPECT_TRUE(within) << family_name(family) << ": " << testing::hex(body);
    }
  }
  // A frame header alone asking for a 128 MiB window, the most zstd allows by default.
  const auto huge_window = bytes("28 b5 2f fd 00 88 01 00 00");
  // The exact message matters, as it is the one zstd gives for a window over the allowed limit. A
  // failed allocation would carry a different text and would not count as a refusal here.
  const bool refused = runs_within(64 * kMiB, [&] {
    auto r = read_document_zstd(std::make_unique<MemorySource>(huge_window));
    return !r.ok() && r.error().decode && r.error().decode->io.message == "Frame requires too much memory for decoding";
  });
  EXPECT_TRUE(refused);
#endif
}

}  // namespace
}  // namespace orvel::model
