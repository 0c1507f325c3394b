/*
 * Checks the steps that turn glTF text into typed values: parsing the JSON, decoding URIs, joining
 * buffers into one block, and reading accessors from that block. Most tests are tables of small
 * inputs whose result or error is turned into text, so one string comparison covers success and
 * failure alike. Order matters between the steps: assembly rewrites the buffer views in the
 * document, and the accessor readers need those rewritten views together with the block it
 * returned. Documents built from C++ literals go through a dump and parse first. A last test
 * covers appending generated values to vectors, both small and large.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "../src/gltf/gltf_internal.h"
#include "gltf_fixtures.h"
#include "test_dir.h"

namespace orvel {
namespace {

using testing::GltfBuilder;
using testing::TestDir;

// Views the characters without copying them, so the string behind the argument must outlive every
// use of the span.
ByteSpan as_bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }
std::string as_text(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }
// Integers written in C++ are signed JSON numbers; a parsed document holds them unsigned.
Json reparse(const Json& v) { return Json::parse(v.dump()); }

// "ok" or the error's kind name and text.
std::string parse_summary(std::string_view text) {
  auto r = parse_gltf_json(as_bytes(text));
  if (r.ok()) return "ok";
  return std::string(scene_io_error_name(r.error().kind)) + ": " + r.error().text;
}

// Gives depth opening brackets and then depth closing ones, so bracket number n sits at column n
// of its line and the expected error columns can be counted directly.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(GltfJson, ParseRulesAndPositions) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\"a\": [1, 2]} \t\r\n", "ok"},
      {nested(128), "ok"},
      {"{\"a\":" + nested(127) + "}", "ok"},
      {nested(129), "InvalidGltf: nesting deeper than 128 levels at line 1 column 129"},
      {"{\n \"a\":\n" + nested(130), "InvalidGltf: nesting deeper than 128 levels at line 3 column 128"},
      {"", "InvalidGltf: the file is truncated or damaged: syntax error while parsing value - unexpected end of "
           "input; expected '[', '{', or a literal at line 1 column 1"},
      {"{\"asset\": {\"version\": \"2.0\"},\n \"meshes\": [", "InvalidGltf: the file is truncated or damaged: "
                                                            "syntax error while parsing value - unexpected end "
                                                            "of input; expected '[', '{', or a literal at line 2 "
                                                            "column 13"},
      // A line break inside a string: the reader's spelling of what it last read is left out.
      {"{\"a\": \"x\n\"}", "InvalidGltf: syntax error while parsing value - invalid string: control character "
                          "U+000A (LF) must be escaped to \\u000A or \\n at line 2 column 0"},
      {"{} x", "InvalidGltf: syntax error while parsing value - invalid literal; last read: '{} x'; expected "
               "end of input at line 1 column 4"},
      {"{}\n\n  }", "InvalidGltf: syntax error while parsing value - unexpected '}'; expected end of input at "
                    "line 3 column 3"},
      {"{\"a\": 1e999}", "InvalidGltf: number overflow parsing '1e999' at line 1 column 11"},
      {"[\"[[[[\"]", "ok"},  // brackets inside strings do not nest
  };
  // Only the first 20 characters label a failure, since the nested inputs run to hundreds of
  // brackets.
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_summary(text), want) << text.substr(0, 20);
}

TEST(GltfJson, IndexAndNumberValues) {
  const Json doc = Json::parse(R"([0, 7, -0, -1, 1.0, 1e2, "3", null, 18446744073709551615, -2.5])");
  // Only a number stored as unsigned counts as an index. -0 is parsed as a signed integer, and 1.0
  // and 1e2 as floating point, so all three are refused although their values are whole and not
  // negative. The list needs one entry per element of doc, as the loop runs to doc.size().
  const std::optional<std::uint64_t> index[] = {0, 7, {}, {}, {}, {}, {}, {}, UINT64_MAX, {}};
  for (std::size_t i = 0; i < doc.size(); ++i) EXPECT_EQ(json_index(doc[i]), index[i]) << i;
  EXPECT_EQ(json_float(doc[9]), -2.5f);
  EXPECT_EQ(json_float(doc[6]), std::nullopt);
  // doc is an array here, so asking it for a named member must give null and not throw.
  EXPECT_TRUE(json_member(doc, "x").is_null());
}

TEST(GltfUri, Base64IsStrict) {
  // Strict also covers the unused bits of the last letter. QQ== is 010000 010000, whose last four
  // bits are zero, and gives 'A'; in QR== the R is 010001, which leaves a stray 1 bit, so it is
  // refused. QUI= and QUJ= differ in the same way in their last two bits. Missing padding,
  // whitespace and padding before the end are refused too.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"", ""},           {"QQ==", "A"},      {"QUI=", "AB"},      {"QUJD", "ABC"},        {"+/8=", "\xFB\xFF"},
      {"QQ", {}},         {"QQ=", {}},        {"QR==", {}},        {"QUJ=", {}},           {"QU\nJD", {}},
      {"QU JD", {}},      {"Q===", {}},       {"====", {}},        {"QQ==QUJD", {}},       {"QUJD-_==", {}},
  };
  for (const auto& [text, want] : cases) {
    auto got = decode_base64_strict(text);
    // Stops before the values are compared, so that *want is read only when it holds something.
    ASSERT_EQ(got.has_value(), want.has_value()) << text;
    if (got) {
      EXPECT_EQ(as_text(*got), *want) << text;
    }
  }
}

TEST(GltfUri, PercentDecoding) {
  // A '%' without two hex digits after it stays as written, and scanning goes on at the very next
  // character. In "%%41" the first '%' is followed by "%4", so it is kept, and "%41" then becomes
  // 'A', giving "%A".
  const std::pair<const char*, const char*> cases[] = {
      {"%41", "A"}, {"a%4", "a%4"}, {"%zz", "%zz"}, {"%4a%4A", "JJ"}, {"%%41", "%A"}, {"%", "%"}, {"100%", "100%"},
      {"x%2Fy", "x/y"},
  };
  for (const auto& [text, want] : cases) {
    // Has to live until the comparison is done, because the returned text may point into it.
    std::string storage;
    EXPECT_EQ(percent_decode_uri(text, storage), want) << text;
  }
  // Without a '%' the text itself comes back.
  std::string storage;
  const std::string_view plain = "plain/text.bin";
  // Comparing the pointers, not the characters, shows that nothing was copied: the result then
  // depends on the lifetime of the input and not on storage.
  EXPECT_EQ(percent_decode_uri(plain, storage).data(), plain.data());
}

TEST(GltfUri, DataUris) {
  const auto file = PersistentFile::embedded("scene.gltf");
  // "base64" counts only as a whole parameter, but in any position: ";base64;x" still decodes,
  // while ";base64x" leaves the payload as plain text. %51 is 'Q', so "%51UJD" becomes "QUJD" and
  // then "ABC". An entry of nullopt stands for an InvalidDirectory error.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"data:application/octet-stream;base64,QUJD", "ABC"},
      {"data:;base64,QUJD", "ABC"},
      {"data:text/plain;charset=x;base64,QUJD", "ABC"},
      {"data:text/plain,QUJD", "QUJD"},
      {"data:,%41b", "Ab"},
      {"data:;base64,%51UJD", "ABC"},  // percent-decoded before base64
      {"data:;base64;x,QUJD", "ABC"},
      {"data:;base64x,QUJD", "QUJD"},
      {"data:;base64,QUI", std::nullopt},
      {"data:;base64,QU\nJD", std::nullopt},
      {"data:application/octet-stream;base64", std::nullopt},  // no comma
  };
  for (const auto& [uri, want] : cases) {
    auto r = load_gltf_uri(file, uri);
    if (!want) {
      ASSERT_FALSE(r.ok()) << uri;
      EXPECT_EQ(r.error().kind, SceneIoError::Kind::InvalidDirectory) << uri;
    } else {
      ASSERT_TRUE(r.ok()) << uri;
      EXPECT_EQ(as_text(*r), *want) << uri;
    }
  }
}

TEST(GltfUri, FileReferences) {
  TestDir dir;
  dir.write("a/b/textures/wood.png", "wood");
  dir.write("a/b/A.bin", "letter");
  dir.write("abs.bin", "absolute");
  const auto gltf = PersistentFile::file_system(dir / "a/b/scene.gltf");
  const std::string abs = (dir / "abs.bin").string();
  // References are percent-decoded before the path is resolved, yet errors quote them as written,
  // as "miss%69ng.bin" shows. A decoded zero byte must not cut the name short: "A.bin%00.png"
  // would otherwise open A.bin and return "letter". %FF is a byte that UTF-8 never contains, and
  // it gives a different error kind with an empty text. The "%2F" row relies on absolute paths
  // starting with a slash, which substr(1) drops.
  const std::pair<std::string, std::string> cases[] = {
      {"textures\\wood.png", "wood"},
      {"textures/wood.png", "wood"},
      {"%41.bin", "letter"},
      {"%2F" + abs.substr(1), "absolute"},
      {abs, "absolute"},
      {"textures", ""},  // a folder exists but is not read
      {"missing.bin", "ExternalDependencyUnavailable: missing.bin"},
      {"miss%69ng.bin", "ExternalDependencyUnavailable: miss%69ng.bin"},
      {"A.bin%00.png", "ExternalDependencyUnavailable: A.bin%00.png"},
      {"%FF.bin", "InvalidDirectory: "},
  };
  for (const auto& [uri, want] : cases) {
    auto r = load_gltf_uri(gltf, uri);
    // An error has at least its kind and a colon here, so the empty result expected for "textures"
    // means success with no bytes.
    const std::string got =
        r.ok() ? as_text(*r) : std::string(scene_io_error_name(r.error().kind)) + ": " + r.error().text;
    EXPECT_EQ(got, want) << uri;
  }
  // Sources not on disk or without a folder cannot resolve references.
  for (const auto& base : {PersistentFile::embedded("x.gltf"), PersistentFile::file_system("/"),
                           PersistentFile::file_system("")}) {
    auto r = load_gltf_uri(base, "abs.bin");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, SceneIoError::Kind::ExternalDependencyUnavailable);
  }
}

// The assembly result: the block's bytes, or the error kind's name.
std::string assemble_summary(Json doc, const PersistentFile& file, bool geometry_only = false) {
  doc = reparse(doc);
  auto r = assemble_gltf_buffers(doc, file, geometry_only);
  if (!r.ok()) return std::string(scene_io_error_name(r.error().kind));
  return std::string(r->bytes.begin(), r->bytes.end());
}

TEST(GltfBuffers, AssemblyErrors) {
  const auto file = PersistentFile::embedded("scene.gltf");
  const std::string data = "data:;base64," + testing::base64("0123456789abcdef");
  // One primitive reading accessor 0 through view 0 of buffer 0.
  const Json good = {
      {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}}}}}}},
      {"accessors", {{{"bufferView", 0}, {"count", 1}}}},
      {"bufferViews", {{{"buffer", 0}, {"byteOffset", 4}, {"byteLength", 12}}}},
      {"buffers", {{{"byteLength", 16}, {"uri", data}}}},
  };
  EXPECT_EQ(assemble_summary(good, file), "0123456789abcdef");
  // Each row spoils one value of the valid document. With the largest 64-bit offset, adding the
  // length 12 wraps round to 11, which would pass a plain comparison with 16, so the range check
  // has to withstand overflow. A byteLength of 17 asks for one byte more than the URI supplies.
  const std::pair<Json::json_pointer, Json> breaks[] = {
      {Json::json_pointer("/accessors"), Json::array()},
      {Json::json_pointer("/accessors/0/bufferView"), 1},
      {Json::json_pointer("/accessors/0/bufferView"), "0"},
      {Json::json_pointer("/buffers"), Json::object()},
      {Json::json_pointer("/bufferViews/0/buffer"), 1},
      {Json::json_pointer("/bufferViews/0/buffer"), "0"},
      {Json::json_pointer("/buffers/0/byteLength"), 0},
      {Json::json_pointer("/buffers/0/byteLength"), 17},
      {Json::json_pointer("/buffers/0/uri"), 5},
      {Json::json_pointer("/buffers/0/uri"), "data:;base64,QQ"},
      {Json::json_pointer("/bufferViews/0/byteOffset"), 5},
      {Json::json_pointer("/bufferViews/0/byteOffset"), 1.5},
      {Json::json_pointer("/bufferViews/0/byteOffset"), 18446744073709551615ull},
      {Json::json_pointer("/bufferViews/0/byteLength"), 0},
      {Json::json_pointer("/meshes/0/primitives/0/indices"), 3},
  };
  for (const auto& [where, value] : breaks) {
    // A fresh copy for each row, so that a failure comes from that one change. Indexing by pointer
    // also creates a missing member, which the "indices" row needs.
    Json doc = good;
    doc[where] = value;
    EXPECT_EQ(assemble_summary(doc, file), "InvalidDirectory") << where;
  }
  // A skipped primitive (mode 1) and an accessor without a view mark nothing, so no buffer is loaded.
  Json lines = good;
  lines["meshes"][0]["primitives"][0]["mode"] = 1;
  // Loading this would fail, so an empty successful result shows that the buffer was not touched.
  lines["buffers"][0]["uri"] = "missing.bin";
  EXPECT_EQ(assemble_summary(lines, file), "");
  // Copied from lines, so it keeps the unloadable URI. With "mode" gone the primitive counts
  // again, and only the absent bufferView keeps the buffer unused.
  Json sparse = lines;
  sparse["meshes"][0]["primitives"][0].erase("mode");
  sparse["accessors"][0].erase("bufferView");
  EXPECT_EQ(assemble_summary(sparse, file), "");
  // Textures count unless geometry only.
  Json textured = good;
  textured["textures"] = {{{"source", 0}}};
  EXPECT_EQ(assemble_summary(textured, file), "InvalidDirectory");  // no "images"
  EXPECT_EQ(assemble_summary(textured, file, true), "0123456789abcdef");
  // The image now exists but names view 2, while the document has only view 0.
  textured["images"] = {{{"bufferView", 2}}};
  EXPECT_EQ(assemble_summary(textured, file), "InvalidDirectory");
}

TEST(GltfBuffers, BuffersJoinAndViewsMove) {
  TestDir dir;
  // The files that load are longer than their declared byteLength: 68 bytes against 64 here, 19
  // against 16 in second.bin. Only the declared part may enter the block, or everything after it
  // would shift.
  dir.write("first.bin", std::string(64, 'a') + "tail");
  dir.write("second.bin", "0123456789abcdefXYZ");
  dir.write("short.bin", std::string(80, 's'));
  const auto file = PersistentFile::file_system(dir / "scene.gltf");
  const Json original = reparse({
      {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}}}}}}}}},
      {"accessors", {{{"bufferView", 0}, {"count", 1}}, {{"bufferView", 2}, {"count", 1}}}},
      {"bufferViews",
       {{{"buffer", 0}, {"byteLength", 4}}, {{"buffer", 9}}, {{"buffer", 2}, {"byteOffset", 8}, {"byteLength", 8}}}},
      {"buffers",
       {{{"byteLength", 64}, {"uri", "first.bin"}},
        {{"byteLength", 5}, {"uri", "not-there.bin"}},  // unused: never loaded
        {{"byteLength", 16}, {"uri", "second.bin"}}}},
  });
  // A separate copy, since assembly changes the document in place and original is needed again
  // below.
  Json doc = original;
  auto r = assemble_gltf_buffers(doc, file, false);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->bytes.size(), 80u);
  // The block holds the 64 bytes of buffer 0 followed by the 16 of buffer 2; the unused buffer 1
  // takes no room. The view's offset becomes 64 + 8 = 72 and its buffer index 0.
  EXPECT_EQ(doc["bufferViews"][2], Json({{"buffer", 0}, {"byteOffset", 72}, {"byteLength", 8}}));
  // The source gave no byteOffset; a used view gets one written even when it is 0.
  EXPECT_EQ(doc["bufferViews"][0], Json({{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 4}}));
  EXPECT_EQ(doc["bufferViews"][1], Json({{"buffer", 9}}));  // unused views stay as written
  auto normals = read_gltf_vec3_accessor(doc["accessors"], doc["bufferViews"], r->bytes, 1);
  EXPECT_EQ(normals.size(), 0u);  // 8 bytes hold no whole vec3
  EXPECT_EQ(std::string(r->bytes.begin() + 72, r->bytes.end()), "89abcdef");

  doc = original;
  // The file holds 80 bytes, so a declared 100 fails, whereas exactly 80 is accepted and gives a
  // block of 80 + 16 = 96.
  doc["buffers"][0] = {{"byteLength", 100}, {"uri", "short.bin"}};
  EXPECT_EQ(assemble_summary(doc, file), "InvalidDirectory");
  doc["buffers"][0]["byteLength"] = 80;
  EXPECT_EQ(assemble_summary(doc, file).size(), 96u);
}

// One row of the reader table. bytes serves as the whole block, and accessor and view are each
// wrapped in a one-element array, so a bufferView other than 0 points to nothing. want is in the
// format of show, where an empty string means that no values came back.
struct ReaderCase {
  char reader;  // v vec3, i indices, u texcoords, c colours, t tangents
  const char* what;
  std::string bytes;
  Json accessor;
  Json view;
  std::string want;
};

// Prints integers as they are and vectors as "(x,y,...)". For vectors, T must consist of floats
// alone with x first, as the count comes from sizeof(T). Three significant digits hide rounding:
// 128/255 prints as 0.502 and 32768/65535 as 0.5.
template <class T>
std::string show(const std::vector<T>& values) {
  std::string out;
  for (const T& v : values) {
    if (!out.empty()) out += " ";
    if constexpr (std::is_same_v<T, std::uint64_t>) {
      out += std::to_string(v);
    } else {
      const float* f = &v.x;
      out += "(";
      for (std::size_t i = 0; i < sizeof(T) / sizeof(float); ++i) out += (i ? "," : "") + fmt::format("{:.3g}", f[i]);
      out += ")";
    }
  }
  return out;
}

TEST(GltfAccessors, ReaderTable) {
  const std::string floats = testing::raw_bytes(std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  // Members in extra are added to the basic accessor, or replace those of the same name.
  auto acc = [](int type, std::uint64_t count, Json extra = Json::object()) {
    Json a = {{"bufferView", 0}, {"componentType", type}, {"count", count}};
    a.update(extra);
    return a;
  };
  const Json plain_view = {{"byteLength", 48}};
  // Offsets of view and accessor add up: 8 + 4 = 12 bytes skips three floats and starts at 4. A
  // stride of 16 steps four floats, giving 1, 5, 9. An unusable offset counts as 0, a zero stride
  // as tightly packed, and a count past the data is cut to what fits. Index reading ignores the
  // stride. Integer texture coordinates and colours are scaled to 0..1; colours without alpha get
  // 1, and others are multiplied by it, so (1,1,1,0.5) becomes 0.5 throughout. Byte strings
  // containing zeros need an explicit length, or they would end at the first zero.
  const ReaderCase cases[] = {
      {'v', "vec3", floats, acc(5126, 4), plain_view, "(1,2,3) (4,5,6) (7,8,9) (10,11,12)"},
      {'v', "vec3 no type", floats, {{"bufferView", 0}, {"count", 1}, {"componentType", "x"}}, plain_view, "(1,2,3)"},
      {'v', "vec3 u16", floats, acc(5123, 4), plain_view, ""},
      {'v', "vec3 stride 16", floats, acc(5126, 3), {{"byteStride", 16}}, "(1,2,3) (5,6,7) (9,10,11)"},
      {'v', "vec3 count past data", floats, acc(5126, 10), plain_view, "(1,2,3) (4,5,6) (7,8,9) (10,11,12)"},
      {'v', "vec3 offsets", floats, acc(5126, 2, {{"byteOffset", 4}}), {{"byteOffset", 8}}, "(4,5,6) (7,8,9)"},
      {'v', "vec3 offset not index", floats, acc(5126, 1, {{"byteOffset", -4}}), plain_view, "(1,2,3)"},
      {'v', "vec3 zero stride", floats, acc(5126, 2), {{"byteStride", 0}}, "(1,2,3) (4,5,6)"},
      {'v', "vec3 count missing", floats, {{"bufferView", 0}}, plain_view, ""},
      {'v', "vec3 view missing", floats, {{"count", 1}, {"bufferView", 1}}, plain_view, ""},
      {'i', "u8 indices with stride", "\x01\x02\x03\x04", acc(5121, 4), {{"byteStride", 4}}, "1 2 3 4"},
      {'i', "u16 indices", std::string("\x01\x00\xff\xff", 4), acc(5123, 2), plain_view, "1 65535"},
      {'i', "u32 indices default", std::string("\x05\x00\x00\x00", 4), {{"bufferView", 0}, {"count", 1}}, plain_view, "5"},
      {'i', "signed indices", "\x01\x02", acc(5120, 2), plain_view, ""},
      {'u', "uv u8", std::string("\xff\x00", 2), acc(5121, 1), plain_view, "(1,0)"},
      {'u', "uv u16", std::string("\xff\xff\x00\x80", 4), acc(5123, 1), plain_view, "(1,0.5)"},
      {'c', "colour u8 vec3", std::string("\xff\x80\x00", 3), acc(5121, 1, {{"type", "VEC3"}}), plain_view,
       "(1,0.502,0,1)"},
      {'c', "colour float vec4", testing::raw_bytes(std::vector<float>{1, 1, 1, 0.5f}), acc(5126, 1, {{"type", "VEC4"}}),
       plain_view, "(0.5,0.5,0.5,0.5)"},
      {'c', "colour no type", testing::raw_bytes(std::vector<float>{1, 1, 1, 0.5f}), acc(5126, 1), plain_view,
       "(0.5,0.5,0.5,0.5)"},
      {'c', "colour u16 vec3", std::string("\xff\xff\x00\x00\xff\xff", 6), acc(5123, 1, {{"type", "VEC3"}}), plain_view,
       "(1,0,1,1)"},
      {'t', "tangent", floats, acc(5126, 2), plain_view, "(1,2,3,4) (5,6,7,8)"},
  };
  for (const auto& c : cases) {
    const Json accessors = reparse(Json::array({c.accessor}));
    const Json views = reparse(Json::array({c.view}));
    // Points into c.bytes, which the table keeps alive for the whole loop.
    const ByteSpan block = as_bytes(c.bytes);
    std::string got;
    switch (c.reader) {
      case 'v': got = show(read_gltf_vec3_accessor(accessors, views, block, 0)); break;
      case 'i': got = show(read_gltf_indices(accessors, views, block, 0)); break;
      case 'u': got = show(read_gltf_texcoords(accessors, views, block, 0)); break;
      case 'c': got = show(read_gltf_colors(accessors, views, block, 0)); break;
      case 't': got = show(read_gltf_tangents(accessors, views, block, 0)); break;
    }
    EXPECT_EQ(got, c.want) << c.what;
  }
  // Accessors that are not an array must give an empty result as well.
  EXPECT_TRUE(read_gltf_vec3_accessor(Json::object(), Json::array(), {}, 0).empty());
}

// Claimed counts and strides never reserve or read more than the data holds.
TEST(GltfAccessors, HostileAccessorsFailFast) {
  const std::string bytes(64, '\0');
  const ByteSpan block = as_bytes(bytes);
  // A stride of 1 is the telling case: 53 overlapping vec3 would fit in 64 bytes, yet no more than
  // the 5 that fit side by side may come back.
  for (Json view : {Json{{"byteStride", 0}}, Json{{"byteStride", 1}}, Json::object(),
                    Json{{"byteOffset", 18446744073709551615ull}}}) {
    const Json views = reparse(Json::array({view}));
    for (std::uint64_t count : {std::uint64_t{1} << 40, UINT64_MAX}) {
      const Json accessors = reparse({{{"bufferView", 0}, {"count", count}}});
      // The limits are 64 bytes divided by the element size: 12 for a vec3, 16 for tangents and
      // colours, 8 for texture coordinates and 4 for indices. They are upper bounds because the
      // views differ in how much they leave readable.
      EXPECT_LE(read_gltf_vec3_accessor(accessors, views, block, 0).size(), 5u);
      EXPECT_LE(read_gltf_tangents(accessors, views, block, 0).size(), 4u);
      EXPECT_LE(read_gltf_colors(accessors, views, block, 0).size(), 4u);
      EXPECT_LE(read_gltf_texcoords(accessors, views, block, 0).size(), 8u);
      EXPECT_LE(read_gltf_indices(accessors, views, block, 0).size(), 16u);
      // The largest offset plus 12 bytes wraps to 11, inside the block, so an end check by plain
      // addition would let it through.
      const Json offset = reparse({{{"bufferView", 0}, {"count", count}, {"byteOffset", 18446744073709551615ull}}});
      EXPECT_TRUE(read_gltf_vec3_accessor(offset, views, block, 0).empty());
    }
  }
}


// Appended values land after those already held, each made from its own position, on either
// allocator and on both sides of the size from which the pool's threads make them.
TEST(GltfAccessors, AppendedValuesFollowTheHeldOnes) {
  auto check = [](auto v, std::size_t held, std::size_t count) {
    for (std::size_t i = 0; i < held; ++i) v.push_back(Vec3{-1, -1, -1});
    // The callback gets the position among the appended values, starting at 0 whatever was held
    // before. It changes no shared state, which it must not do when several threads call it.
    append_made(v, count, [](std::size_t i) { return Vec3{float(i), float(i % 7), 1}; });
    ASSERT_EQ(v.size(), held + count);
    // Mismatches are counted and reported once, as one expectation per element could print
    // hundreds of thousands of failures.
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
      // Made values are never negative, so they cannot be mistaken for held ones. The positions
      // stay below 2^24, where a float still holds each whole number exactly.
      const Vec3 want = i < held ? Vec3{-1, -1, -1} : Vec3{float(i - held), float((i - held) % 7), 1};
      wrong += v[i] == want ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0u) << "held " << held << ", appended " << count;
  };
  // The first count whose values take more than 4 MiB. With a 12-byte Vec3 that is 349525 + 1 =
  // 349526 values, or 4194312 bytes against 4194304.
  constexpr std::size_t kPoolSize = (std::size_t{4} << 20) / sizeof(Vec3) + 1;
  for (auto [held, count] : {std::pair<std::size_t, std::size_t>{0, 0}, {3, 0}, {0, 5}, {3, 1000}, {0, kPoolSize},
                             {5, kPoolSize + 12345}}) {
    check(std::vector<Vec3>(), held, count);
    check(ApartVector<Vec3>(), held, count);
  }
}
}  // namespace
}  // namespace orvel
