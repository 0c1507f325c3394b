/*
 * Checks the FBX reader, the scene import built on it and its material and texture steps against
 * small documents made in memory. AsciiFbx assembles text files and BinaryWriter binary ones. The
 * result goes either straight to the parser through as_bytes, or through import_text, which writes
 * it to a test folder, runs the full import and captures the log. Expectations cover both the
 * imported data and exact log lines, so a change of log wording breaks tests too. Tests on
 * installed sample models skip themselves when the folder is absent.
 */
#include <gtest/gtest.h>
#include <zlib.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "dedadida/fbx/fbx_document.h"
#include "dedadida/fbx/fbx_import.h"
#include "dedadida/import_budget.h"
#include "dedadida/scene_import.h"
#include "image_fixtures.h"
#include "test_dir.h"

namespace orvel {
namespace {

using testing::TestDir;

// ---- ASCII fixtures ----

struct AsciiFbx {
  // The two sections grow apart, so objects and links can be added in any order; text() puts each
  // in its own block.
  std::string objects, connections;

  // Also links the model to its parent, with 0 for the scene root. `props` is pasted in raw, so it
  // must be whole property lines, each with its own newline, as p_vec gives them.
  AsciiFbx& model(long id, const std::string& name, const std::string& props = "", long parent = 0) {
    objects += "Model: " + std::to_string(id) + ", \"Model::" + name + "\", \"Mesh\" {\n Properties70: {\n" + props +
               " }\n}\n";
    return oo(id, parent);
  }
  // Adds no link, unlike model(): a mesh shows up only once oo() ties it to a model, and tying it
  // to several models makes instances.
  AsciiFbx& geometry(long id, const std::string& name, const std::string& body) {
    objects += "Geometry: " + std::to_string(id) + ", \"Geometry::" + name + "\", \"Mesh\" {\n" + body + "}\n";
    return *this;
  }
  AsciiFbx& object(const std::string& text) {
    objects += text;
    return *this;
  }
  // Object-to-object link, child first. Ids are not checked against the objects added, which lets
  // tests write dangling links and cycles.
  AsciiFbx& oo(long child, long parent) {
    connections += "C: \"OO\"," + std::to_string(child) + "," + std::to_string(parent) + "\n";
    return *this;
  }
  // Links the child to one named property of the parent, as a texture to a material's
  // "DiffuseColor".
  AsciiFbx& op(long child, long parent, const std::string& prop) {
    connections += "C: \"OP\"," + std::to_string(child) + "," + std::to_string(parent) + ", \"" + prop + "\"\n";
    return *this;
  }
  // The header carries version 7400 because the reader refuses a document without a version it
  // supports. The text is built anew on each call and comes out the same while nothing is added.
  std::string text() const {
    return "; FBX 7.4.0 project file\nFBXHeaderExtension: {\n FBXHeaderVersion: 1003\n FBXVersion: 7400\n}\n"
           "Objects: {\n" +
           objects + "}\nConnections: {\n" + connections + "}\n";
  }
};

std::string array(const std::string& name, const std::string& values) {
  // The count is the number of commas plus one: "0,1,2,-4" has three and gives *4. A trailing
  // comma would therefore declare one number too many. An empty list gives *0.
  const auto n = values.empty() ? 0 : std::count(values.begin(), values.end(), ',') + 1;
  return name + ": *" + std::to_string(n) + " {\n a: " + values + "\n}\n";
}

std::string p_vec(const std::string& name, double x, double y, double z) {
  // std::to_string writes six decimals, so 10 becomes 10.000000; smaller parts of a number would
  // be lost.
  return "P: \"" + name + "\", \"Lcl Translation\", \"\", \"A\"," + std::to_string(x) + "," + std::to_string(y) + "," +
         std::to_string(z) + "\n";
}

std::string layer(const std::string& kind, const std::string& name, const std::string& mapping,
                  const std::string& data) {
  // The reference type is fixed to "Direct", values taken in order with no index array. Tests of
  // indexed layers write their records by hand.
  return "LayerElement" + kind + ": 0 {\n Name: \"" + name + "\"\n MappingInformationType: \"" + mapping +
         "\"\n ReferenceInformationType: \"Direct\"\n" + data + "}\n";
}

// The corners of a unit square in the z = 0 plane, kept apart from the polygon list so that tests
// can pair them with lists of their own.
const std::string kQuadVerts = array("Vertices", "0,0,0,1,0,0,1,1,0,0,1,0");
// FBX marks the last corner of a polygon by storing -(index) - 1, so -4 is point 3 and closes the
// quad 0, 1, 2, 3.
const std::string kQuad = kQuadVerts + array("PolygonVertexIndex", "0,1,2,-4");

// The import's outcome with the log it wrote, so that a test can both check log lines and print
// the log when an assertion fails.
struct Imported {
  Result<IrScene, SceneIoError> result;
  std::string log;
};

Imported import_text(const TestDir& dir, const std::string& name, const std::string& text, bool geometry_only = false) {
  // The file is written before the capture starts, so the log holds the import's output alone.
  // Writing the same name again within one test replaces the document.
  auto file = PersistentFile::file_system(dir.write(name, text));
  ::testing::internal::CaptureStderr();
  // The capture has to be closed on this path before the next one opens, as GoogleTest allows one
  // stderr capture at a time; a test may thus call this function in a loop.
  auto r = import_scene_file(file, geometry_only);
  return {std::move(r), ::testing::internal::GetCapturedStderr()};
}

// The newline pins the end of the line but not its start. Callers pass the "[dedadida::fbx]"
// prefix, which leaves little room for a match in the middle of a line.
bool has_line(const std::string& log, const std::string& line) { return log.find(line + "\n") != std::string::npos; }

// ---- a small binary writer ----

struct BinaryWriter {
  // From version 7500 on, the three numbers at the head of a record take 8 bytes each instead of
  // 4. It is fixed at construction, since all records of a file share one layout.
  bool wide;
  std::string out;

  explicit BinaryWriter(std::uint32_t version) : wide(version >= 7500) {
    // The explicit length keeps the zero bytes, at which a plain C string would end. The 23 bytes
    // and the 4 of the version put the first record at offset 27, which the malformed-file test
    // relies on.
    out = std::string("Kaydara FBX Binary  \0\x1a\0", 23);
    put<std::uint32_t>(version);
  }
  template <typename T>
  static void put_to(std::string& s, T v) {
    // Copies the value's bytes in the machine's own order. FBX is little-endian, so these fixtures
    // need a little-endian host.
    s.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  template <typename T>
  void put(T v) {
    put_to(out, v);
  }
  // Type code, 32-bit length, then the bytes. The length lets a string hold zero bytes, as object
  // names in binary files do.
  static std::string prop_string(const std::string& s) {
    std::string p = "S";
    put_to<std::uint32_t>(p, static_cast<std::uint32_t>(s.size()));
    return p + s;
  }
  static std::string prop_i64(std::int64_t v) {
    std::string p = "L";
    put_to(p, v);
    return p;
  }
  // Gives one array property: type code at offset 0, element count at 1, encoding at 5, byte
  // length at 9 and data from 13. The tests that damage arrays patch these offsets, so a change of
  // layout must be carried over to them.
  static std::string prop_array(char code, const std::vector<double>& values, bool compress) {
    std::string raw;
    // Each number is narrowed to the element type before any compression, so the plain and
    // compressed forms stand for the same bytes. A fraction is cut in integer arrays: 0.5 becomes
    // 0 for 'i'.
    for (double v : values) {
      if (code == 'd') put_to(raw, v);
      else if (code == 'f') put_to(raw, static_cast<float>(v));
      else if (code == 'l') put_to(raw, static_cast<std::int64_t>(v));
      else if (code == 'b') put_to(raw, static_cast<std::uint8_t>(v));
      else put_to(raw, static_cast<std::int32_t>(v));
    }
    std::string data = raw;
    if (compress) {
      // compressBound gives the worst case, and compress2 replaces `len` with the bytes really
      // written. The second resize drops the rest, which would otherwise count as stored data.
      uLongf len = compressBound(static_cast<uLong>(raw.size()));
      data.resize(len);
      compress2(reinterpret_cast<Bytef*>(data.data()), &len, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), raw.size() > (64 << 10) ? 1 : 9);  // large ones quickly
      data.resize(len);
    }
    std::string p(1, code);
    put_to<std::uint32_t>(p, static_cast<std::uint32_t>(values.size()));
    put_to<std::uint32_t>(p, compress ? 1 : 0);
    // The stored size, after compression if there was any, while the count above stays the number
    // of elements. For 12 plain doubles they are 96 and 12.
    put_to<std::uint32_t>(p, static_cast<std::uint32_t>(data.size()));
    return p + data;
  }
  // A record at the current end; `body` writes the children.
  template <typename Fn>
  void record(const std::string& name, const std::vector<std::string>& props, Fn body) {
    // A record begins with the offset of its own end, unknown until the children are written. Zero
    // holds the place, and `start` remembers where to put the real value.
    const std::size_t start = out.size();
    std::string plist;
    for (const auto& p : props) plist += p;
    if (wide) {
      // The order is end offset, property count, property list size. The last is the sum of the
      // encoded properties' bytes, without the name.
      put<std::uint64_t>(0), put<std::uint64_t>(props.size()), put<std::uint64_t>(plist.size());
    } else {
      put<std::uint32_t>(0), put<std::uint32_t>(static_cast<std::uint32_t>(props.size())),
          put<std::uint32_t>(static_cast<std::uint32_t>(plist.size()));
    }
    // The name's length takes a single byte, so a name must be shorter than 256 bytes.
    out += static_cast<char>(name.size());
    out += name + plist;
    const std::size_t before = out.size();
    body();
    // A list of children closes with an all-zero record header: three 8-byte numbers and a name
    // length make 25 bytes, three 4-byte ones 13. A record without children gets none.
    if (out.size() != before) out.append(wide ? 25 : 13, '\0');
    // Taken after the closing header, which belongs to the record. Offsets count from the start of
    // the file, magic included.
    const std::uint64_t end = out.size();
    // data() is fetched only now, since appending children may have moved the buffer. memcpy also
    // copes with a `start` that is not aligned.
    if (wide) std::memcpy(out.data() + start, &end, 8);
    else {
      const std::uint32_t e32 = static_cast<std::uint32_t>(end);
      std::memcpy(out.data() + start, &e32, 4);
    }
  }
  void leaf(const std::string& name, const std::vector<std::string>& props) {
    record(name, props, [] {});
  }
  // The top-level list needs the same all-zero header to close it. Nothing follows it, and `out`
  // itself is left unchanged.
  std::string finish() { return out + std::string(wide ? 25 : 13, '\0'); }
};

// One square under one model, as the smallest complete binary scene. The compression flag reaches
// both arrays, and the version decides the width of record headers.
std::string binary_quad(std::uint32_t version, bool compress) {
  BinaryWriter w(version);
  w.record("Objects", {}, [&] {
    // Binary files join name and class with the bytes 0 and 1. The length must be given by hand
    // because of the zero: 4 + 2 + 5 = 11 here, and 1 + 2 + 8 = 11 for the geometry below.
    w.record("Model", {BinaryWriter::prop_i64(10), BinaryWriter::prop_string(std::string("Quad\0\x01Model", 11)),
                       BinaryWriter::prop_string("Mesh")},
             [] {});
    w.record("Geometry", {BinaryWriter::prop_i64(20), BinaryWriter::prop_string(std::string("G\0\x01Geometry", 11)),
                          BinaryWriter::prop_string("Mesh")},
             [&] {
               w.leaf("Vertices", {BinaryWriter::prop_array('d', {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, compress)});
               w.leaf("PolygonVertexIndex", {BinaryWriter::prop_array('i', {0, 1, 2, -4}, compress)});
             });
  });
  w.record("Connections", {}, [&] {
    // Links run child to parent: model 10 to the root 0, then geometry 20 to model 10.
    w.leaf("C", {BinaryWriter::prop_string("OO"), BinaryWriter::prop_i64(10), BinaryWriter::prop_i64(0)});
    w.leaf("C", {BinaryWriter::prop_string("OO"), BinaryWriter::prop_i64(20), BinaryWriter::prop_i64(10)});
  });
  return w.finish();
}

// Borrows the string's storage without a copy, so the string has to live at least as long as the
// span is read.
std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(FbxReader, BinaryHeadersAndArrayEncodings) {
  // Both header widths are crossed with both array encodings, since each pair takes its own way
  // through the reader while the scene must be the same.
  for (auto [version, compress] : {std::pair{7400u, false}, {7400u, true}, {7500u, false}, {7500u, true}}) {
    SCOPED_TRACE(version);
    const std::string bytes = binary_quad(version, compress);
    auto scene = fbx::load_scene(as_bytes(bytes), {});
    ASSERT_TRUE(scene.ok()) << scene.error();
    ASSERT_EQ(scene->nodes.size(), 1u);
    EXPECT_EQ(scene->nodes[0].name, "Quad");
    ASSERT_NE(scene->nodes[0].mesh, nullptr);
    const fbx::Mesh& m = *scene->nodes[0].mesh;
    EXPECT_EQ(m.control_points.size(), 4u);
    ASSERT_EQ(m.faces.size(), 1u);
    EXPECT_EQ(m.faces[0].count, 4u);
    // The stored -4 must come back as point 3, with the end-of-polygon mark removed.
    EXPECT_EQ(m.corner_vertices, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    // The fixture has no normal layer, so the reader must supply normals and say so.
    EXPECT_TRUE(m.normals_generated);
  }
}

// Compressed arrays are inflated into their own storage: every element type reads the same
// numbers as when stored plainly, including the last ones, whether the array is small
// (inflated as it is read) or large (inflated after the records, its checksum in pieces).
TEST(FbxReader, CompressedArraysReadAsStored) {
  for (int count : {1000, 560'000}) {
    std::vector<double> values;
    // Every seventh value is zero or negative, down to -999, and the others lie between 0 and 254,
    // so an element read from the wrong place is unlikely to match.
    for (int i = 0; i < count; ++i) values.push_back(i % 7 == 0 ? -(i % 1000) : (i * 37) % 255);
    // The smallest 32-bit integer and a fraction come last, where a stream inflated a few bytes
    // short would show.
    values.push_back(-2147483648.0);
    values.push_back(0.5);
    for (char code : {'d', 'f', 'l', 'i', 'b'}) {
      SCOPED_TRACE(fmt::format("{} x {}", code, count));
      std::vector<std::vector<double>> read;
      for (bool compress : {false, true}) {
        BinaryWriter w(7400);
        w.leaf("Values", {BinaryWriter::prop_array(code, values, compress)});
        const std::string bytes = w.finish();
        auto doc = fbx::parse_document(as_bytes(bytes));
        ASSERT_TRUE(doc.ok()) << doc.error();
        const fbx::Element* e = doc->root.child("Values");
        ASSERT_NE(e, nullptr);
        // doubles() brings every element type to one form, so a single comparison serves all five
        // codes.
        read.push_back(e->props.at(0).doubles());
        ASSERT_EQ(read.back().size(), values.size());
      }
      // The two readings are compared with each other and not with `values`, since narrowing
      // changes some numbers: 0.5 reads as 0 from an integer array.
      EXPECT_EQ(read[0], read[1]);
    }
  }
  // Exporters compress empty arrays too: they read as empty, not as a damaged array.
  for (char code : {'d', 'f', 'l', 'i', 'b'}) {
    BinaryWriter w(7400);
    // Zlib data for no input still takes a few bytes, so the count is 0 while the stored size is
    // not.
    w.leaf("Values", {BinaryWriter::prop_array(code, {}, true)});
    const std::string bytes = w.finish();
    auto doc = fbx::parse_document(as_bytes(bytes));
    ASSERT_TRUE(doc.ok()) << code << ": " << doc.error();
    EXPECT_TRUE(doc->root.child("Values")->props.at(0).doubles().empty()) << code;
  }
}

// Declared lengths and counts are claims: every lie is an error, never a read past the data.
TEST(FbxReader, MalformedBinaryIsAnError) {
  const std::string good = binary_quad(7500, true);
  std::vector<std::string> bad;
  // The cuts fall inside the magic, inside the version (bytes 23 to 26), inside the first record's
  // header (27 to 51), halfway, and 30 bytes from the end. The last removes the closing header and
  // 5 bytes of the one before it.
  for (std::size_t cut : {std::size_t{10}, std::size_t{26}, std::size_t{40}, good.size() / 2, good.size() - 30}) {
    bad.push_back(good.substr(0, cut));
  }
  std::string version = good;
  // The version's bytes 4C 1D 00 00 become 20 1D 20 00, which reads as 2104608.
  version[23] = 0x20;  // 7500 -> a version far outside 7.x
  version[25] = 0x20;
  bad.push_back(version);
  // An array claiming 2^31 numbers from a few compressed bytes.
  auto pos = good.find("Vertices") + 8;
  // `pos` is the type code of the "Vertices" array, because a record's properties follow directly
  // after its name. The count is at pos + 1 and the encoding at pos + 5.
  std::string count = good;
  const std::uint32_t huge = 0x80000000u;
  std::memcpy(count.data() + pos + 1, &huge, 4);
  bad.push_back(count);
  std::string encoding = good;
  // Only 0 (plain) and 1 (zlib) are encodings that the writer gives; 7 is neither.
  encoding[pos + 5] = 7;
  bad.push_back(encoding);
  // A record ending inside its own header.
  std::string inside = good;
  // In a 7500 file the first header runs from 27 to 51, so an end offset of 32 lies within it. A
  // reader that trusted the number would go backwards.
  const std::uint64_t short_end = 27 + 5;
  std::memcpy(inside.data() + 27, &short_end, 8);
  bad.push_back(inside);
  std::string type = good;
  type[pos] = 'Z';
  bad.push_back(type);
  for (const std::string& b : bad) {
    auto r = fbx::load_scene(as_bytes(b), {});
    EXPECT_FALSE(r.ok()) << b.size();
  }
  // Deep nesting is bounded.
  BinaryWriter w(7400);
  // A std::function, because the lambda has to call itself by name. Each level writes one record
  // "N" inside the one before.
  std::function<void(int)> nest = [&](int d) {
    if (d > 0) w.record("N", {}, [&] { nest(d - 1); });
  };
  // The hundred records are all closed properly, so the depth is the one thing to refuse.
  nest(100);
  EXPECT_FALSE(fbx::parse_document(as_bytes(w.finish())).ok());
  std::string ascii = "FBXHeaderExtension: {\n FBXVersion: 7400\n}\n";
  for (int i = 0; i < 100; ++i) ascii += "N: {\n";
  EXPECT_FALSE(fbx::parse_document(as_bytes(ascii)).ok());
}

TEST(FbxReader, AsciiValues) {
  // The text gathers forms special to ASCII files: comments, a number with a signed exponent, an
  // escaped quote, arrays broken over several lines, and content whose first value is empty and
  // whose base64 comes in pieces.
  const std::string text =
      "; comment\nFBXHeaderExtension: {\n FBXVersion: 7500\n}\n"
      "Top: 1, -2.5e+1, \"s &quot;q&quot;\", T\n"
      "Arr: *5 {\n a: 1,2,\n 3,4,\n 5\n}\nF: *2 {\n a: 1.5,-0\n}\n"
      "Content: ,\n \"aGVs\",\n \"bG8=\"\n";
  auto doc = fbx::parse_document(as_bytes(text));
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(doc->version, 7500u);
  const fbx::Element* top = doc->root.child("Top");
  ASSERT_TRUE(top && top->props.size() == 4);
  EXPECT_EQ(top->props[0].i, 1);
  EXPECT_EQ(top->props[1].d, -25.0);
  EXPECT_EQ(top->props[2].s, "s \"q\"");
  EXPECT_EQ(top->props[3].s, "T");
  EXPECT_EQ(doc->root.child("Arr")->props[0].integers(), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  // The fraction in 1.5 makes the whole array one of floats, though its second value is written as
  // an integer.
  EXPECT_EQ(doc->root.child("F")->props[0].kind, fbx::Property::Kind::FloatArray);
  EXPECT_EQ(doc->root.child("F")->props[0].doubles(), (std::vector<double>{1.5, -0.0}));
  // The two base64 pieces are joined into one value, with the empty one before them left out.
  EXPECT_EQ(doc->root.child("Content")->props[0].s, "hello");
  // In turn: no text, text without a header, a version before 7, a block never closed, a string
  // never closed, and a closing brace with nothing open.
  for (const char* broken : {"", "garbage", "FBXHeaderExtension: {\n FBXVersion: 6100\n}\n",
                             "FBXHeaderExtension: {\n FBXVersion: 7400\n", "A: \"open\n", "}\n"}) {
    EXPECT_FALSE(fbx::parse_document(as_bytes(broken)).ok()) << broken;
  }
}

// Objects without ids, cycles in the node graph and dangling links are skipped, not followed.
TEST(FbxReader, OddGraphs) {
  AsciiFbx f;
  f.object("Texture: \"no id\" {\n}\nMaterial: , \"Material::x\" {\n}\n");
  // A hangs under the root and B under A; then A is put under B (a cycle) and under itself.
  // Objects 99 and 98 do not exist, the second being linked as a texture.
  f.model(1, "A").model(2, "B", "", 1).oo(1, 2).oo(1, 1).oo(99, 1).op(98, 1, "DiffuseColor");
  const std::string text = f.text();
  auto scene = fbx::load_scene(as_bytes(text), {});
  ASSERT_TRUE(scene.ok()) << scene.error();
  // Each model appears once, at its first valid place, although the links name A as a child three
  // times.
  ASSERT_EQ(scene->nodes.size(), 2u);
  EXPECT_EQ(scene->nodes[0].name, "A");
  EXPECT_EQ(scene->nodes[1].name, "B");
  EXPECT_TRUE(scene->textures.empty());
}

// Every FBX file of Debian's assimp-testmodels parses and imports; the broken one fails.
TEST(FbxImport, SampleFiles) {
  const std::filesystem::path root = "/usr/share/assimp/models/FBX";
  // The models come from a system package, so their absence skips the test instead of failing it.
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "assimp-testmodels is not installed";
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    auto file = PersistentFile::file_system(entry.path());
    if (scene_file_extension(file) != "fbx") continue;
    // Counted before the import, so the file that is expected to fail is part of the total below.
    ++files;
    ::testing::internal::CaptureStderr();
    auto r = import_fbx_scene(file, false);
    const std::string log = ::testing::internal::GetCapturedStderr();
    // This one must be refused with a logged reason. The rest of the message is left open.
    if (entry.path().filename() == "transparentTest.fbx") {
      EXPECT_FALSE(r.ok());
      EXPECT_NE(log.find("[dedadida::fbx] Failed to parse 'transparentTest.fbx': "), std::string::npos);
      continue;
    }
    ASSERT_TRUE(r.ok()) << entry.path() << "\n" << log;
    EXPECT_FALSE(r->meshes.empty()) << entry.path();
    // Normals are demanded of every mesh, including one whose file gives none, since the import
    // generates them.
    for (const IrMesh& m : r->meshes) EXPECT_TRUE(IrMesh::is_valid(m) && m.normals) << entry.path();
  }
  // Keeps the test from passing on an empty or moved folder. A lower bound leaves room for a
  // package with more files.
  EXPECT_GE(files, 19);
}

// Counts checked by hand against the files' own array sizes and object lists.
TEST(FbxImport, SampleFileCounts) {
  const std::filesystem::path root = "/usr/share/assimp/models/FBX";
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "assimp-testmodels is not installed";
  struct Case {
    const char* file;
    std::size_t nodes, meshes, materials;
    // These three describe the first mesh only; the counts above cover the whole scene.
    std::size_t first_points, first_faces, first_corners;
  };
  const Case cases[] = {
      {"embedded_ascii/box.FBX", 1, 1, 1, 8, 6, 24},
      {"cubes_with_names.fbx", 4, 4, 2, 8, 6, 24},
      {"box.fbx", 1, 1, 1, 24, 12, 36},  // written as unshared triangles
      {"boxWithCompressedCTypeArray.FBX", 1, 1, 0, 8, 6, 24},
      {"boxWithUncompressedCTypeArray.FBX", 1, 1, 0, 8, 6, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Kept in a variable through the checks, so that the bytes outlive the loaded scene.
    const auto bytes = PersistentFile::file_system(root / c.file).read();
    auto scene = fbx::load_scene(bytes, {});
    ASSERT_TRUE(scene.ok()) << scene.error();
    std::printf("%s nodes=%zu meshes=%zu materials=%zu textures=%zu\n", c.file, scene->nodes.size(),
                scene->meshes.size(), scene->materials.size(), scene->textures.size());
    // Every mesh's figures are printed ahead of the checks, so a mismatch in the first can be read
    // against the others.
    for (const fbx::Mesh* m : scene->meshes) {
      std::printf("  %s cp=%zu faces=%zu corners=%llu\n", m->name.c_str(), m->control_points.size(), m->faces.size(),
                  static_cast<unsigned long long>(m->corner_count));
    }
    EXPECT_EQ(scene->nodes.size(), c.nodes);
    EXPECT_EQ(scene->meshes.size(), c.meshes);
    EXPECT_EQ(scene->materials.size(), c.materials);
    ASSERT_FALSE(scene->meshes.empty());
    // A cube of shared points has 8 points, 6 quads and 6 * 4 = 24 corners; cut into triangles it
    // has 12 faces and 36 corners.
    EXPECT_EQ(scene->meshes[0]->control_points.size(), c.first_points);
    EXPECT_EQ(scene->meshes[0]->faces.size(), c.first_faces);
    EXPECT_EQ(scene->meshes[0]->corner_count, c.first_corners);
  }
}


TEST(FbxImport, InstancesFacesNormalsAndColours) {
  TestDir dir;
  AsciiFbx f;
  // A group (no mesh) moved by 10 in x; three instances of one mesh below it.
  f.object("Model: 1, \"Model::Group\", \"Null\" {\n Properties70: {\n" + p_vec("Lcl Translation", 10, 0, 0) + " }\n}\n")
      .oo(1, 0);
  // The group's x of 10 combines with the models' own y of 1, 2 and 0. The third model has no name
  // and no translation.
  f.model(2, "A", p_vec("Lcl Translation", 0, 1, 0), 1).model(3, "B", p_vec("Lcl Translation", 0, 2, 0), 1).model(4, "", "", 1);
  // Points 0-8 (8 unused); a triangle, a quad and a 7-gon; no normals; colours (0.5, 0.5, 0.5, 0.5).
  std::string colours;
  // One colour for each of the 3 + 4 + 7 = 14 corners, four numbers each. The comma is put before
  // every entry but the first because array() counts commas.
  for (int i = 0; i < 14; ++i) colours += std::string(i ? "," : "") + "0.5,0.5,0.5,0.5";
  // The faces end at -3, -4 and -4, that is at points 2, 3 and 3, which gives sizes 3, 4 and 7.
  f.geometry(20, "Shape",
             array("Vertices", "0,0,0,1,0,0,1,1,0,0,1,0,2,0,0,3,0,0,3,1,0,2,1,0,9,9,9") +
                 array("PolygonVertexIndex", "0,1,-3,0,1,2,-4,0,1,4,5,6,7,-4") +
                 layer("Color", "", "ByPolygonVertex", array("Colors", colours)));
  f.oo(20, 2).oo(20, 3).oo(20, 4);
  auto r = import_text(dir, "inst.fbx", f.text());
  ASSERT_TRUE(r.result.ok()) << r.log;
  const IrScene& s = *r.result;
  EXPECT_EQ(s.name, "inst");
  // The group carries no mesh and gives no node of its own: its transform survives only inside its
  // children's. Each instance gets its own mesh.
  ASSERT_EQ(s.meshes.size(), 3u);
  ASSERT_EQ(s.nodes.size(), 3u);
  const float ys[] = {1, 2, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s.nodes[i].mesh, i);
    // at(row, column): the translation is in the last column, already taken to scene space.
    EXPECT_FLOAT_EQ(s.nodes[i].transform.at(0, 3), 10);
    EXPECT_FLOAT_EQ(s.nodes[i].transform.at(1, 3), ys[i]);
    EXPECT_FLOAT_EQ(s.nodes[i].transform.at(3, 3), 1);
  }
  EXPECT_EQ(s.nodes[0].name, "A");
  EXPECT_EQ(s.nodes[2].name, "Shape");  // an unnamed node takes the mesh's name
  const IrMesh& m = s.meshes[0];
  EXPECT_EQ(m.face_sizes, (std::vector<std::uint16_t>{3, 4, 7}));
  EXPECT_EQ(m.positions.size(), 9u);
  ASSERT_TRUE(m.normals.has_value());
  // Generated normals come one for each of the 14 corners, not for each of the 9 points.
  EXPECT_EQ(m.normals->size(), 14u);
  // The first triangle runs (0,0), (1,0), (1,1), counter-clockwise seen from above, so its normal
  // is +z.
  EXPECT_FLOAT_EQ((*m.normals)[0].z, 1);
  ASSERT_TRUE(m.colors.has_value());
  // Colours come out one for each point. A value of 0.5 with an alpha of 0.5 must arrive as 0.25,
  // with the alpha unchanged.
  EXPECT_FLOAT_EQ((*m.colors)[0].x, 0.25f);
  EXPECT_FLOAT_EQ((*m.colors)[0].w, 0.5f);
  EXPECT_FLOAT_EQ((*m.colors)[8].x, 1);  // no corner uses point 8
  EXPECT_FALSE(m.materials.has_value());
  EXPECT_TRUE(has_line(r.log, "[dedadida::fbx] Importing 'inst.fbx' (" + std::to_string(f.text().size()) + " bytes)"));
  // The parsed scene still counts the group and the single shared mesh, hence 4 nodes and 1 mesh
  // against the 3 instances converted.
  EXPECT_TRUE(has_line(r.log, "[dedadida::fbx] Parsed scene: nodes=4, meshes=1, materials=0, textures=0"));
  EXPECT_TRUE(has_line(r.log, "[dedadida::fbx] Converted 3 mesh instances"));
}

// Rotation about a pivot and a geometric offset end up in the node matrix.
TEST(FbxImport, PivotsAndGeometricTransform) {
  TestDir dir;
  AsciiFbx f;
  // The three properties act at different steps: the pivot is where the rotation turns, and the
  // geometric offset moves the mesh itself. The imported scene has one matrix for each node, so
  // all must be folded into it.
  f.model(1, "M",
          "P: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",0,0,90\n"
          "P: \"RotationPivot\", \"Vector3D\", \"Vector\", \"\",1,0,0\n"
          "P: \"GeometricTranslation\", \"Vector3D\", \"Vector\", \"\",0,0,5\n");
  f.geometry(2, "G", kQuad).oo(2, 1);
  auto r = import_text(dir, "pivot.fbx", f.text());
  ASSERT_TRUE(r.result.ok()) << r.log;
  const Mat4& t = r.result->nodes[0].transform;
  // x' = Rz(90) (x - p) + p: the origin goes to (1, -1), then the geometric z offset.
  EXPECT_NEAR(t.at(0, 3), 1, 1e-6);
  // Traced for the origin: minus the pivot (1, 0) it is (-1, 0), turned by 90 degrees (0, -1), and
  // with the pivot added back (1, -1).
  EXPECT_NEAR(t.at(1, 3), -1, 1e-6);
  EXPECT_NEAR(t.at(2, 3), 5, 1e-6);
  EXPECT_NEAR(t.at(1, 0), 1, 1e-6);  // the x axis turns into y
}

// Writes a material and a texture but no links: the caller ties the material to a model with oo()
// and the texture to a material property with op(). Both path fields hold the same name, so the
// search has a single candidate.
std::string material_with_texture(long id, const std::string& name, long tex, const std::string& uv_set,
                                  const std::string& file) {
  return "Material: " + std::to_string(id) + ", \"Material::" + name +
         "\", \"\" {\n Properties70: {\n  P: \"DiffuseColor\", \"Color\", \"\", \"A\",0.5,0.25,1\n }\n}\n"
         "Texture: " + std::to_string(tex) + ", \"Texture::T" + std::to_string(tex) +
         "\", \"\" {\n Properties70: {\n  P: \"UVSet\", \"KString\", \"\", \"\", \"" + uv_set + "\"\n }\n FileName: \"" +
         file + "\"\n RelativeFilename: \"" + file + "\"\n}\n";
}

TEST(FbxImport, RequestedUvSetAndGeometryOnly) {
  TestDir dir;
  // The first set holds the square's corners and the second 5 everywhere, so one coordinate tells
  // which set the import took.
  const std::string uvs = layer("UV", "first", "ByPolygonVertex", array("UV", "0,0,1,0,1,1,0,1")) +
                          layer("UV", "second", "ByPolygonVertex", array("UV", "5,5,5,5,5,5,5,5"));
  // "second" exists and must be chosen; "third" does not, and the import must fall back to the
  // first set instead of failing.
  for (const char* set : {"second", "third"}) {
    AsciiFbx f;
    f.model(1, "M")
        .geometry(2, "G",
                  kQuad + uvs + "LayerElementMaterial: 0 {\n MappingInformationType: \"AllSame\"\n" +
                      array("Materials", "0") + "}\n")
        .oo(2, 1);
    f.object(material_with_texture(3, "Mat", 4, set, "missing.png")).oo(3, 1).op(4, 3, "DiffuseColor");
    auto r = import_text(dir, "uv.fbx", f.text());
    ASSERT_TRUE(r.result.ok()) << r.log;
    const IrMesh& m = r.result->meshes[0];
    ASSERT_TRUE(m.uvs.has_value());
    if (std::string(set) == "second") {
      EXPECT_TRUE(has_line(r.log, "[dedadida::fbx] Mesh 'M' using requested UV set 'second'"));
      EXPECT_FLOAT_EQ((*m.uvs)[0].x, 5);
    } else {
      EXPECT_TRUE(has_line(r.log, "[dedadida::fbx] Mesh 'M' missing requested UV set 'third', using default UV set"));
      // Corner 1 has u = 1 in the first set and 5 in the second.
      EXPECT_FLOAT_EQ((*m.uvs)[1].x, 1);
    }
    EXPECT_TRUE(has_line(r.log, "[dedadida::fbx] Trying external candidates for 'missing.png': [\"missing.png\"]"));
    EXPECT_TRUE(has_line(
        r.log,
        "[dedadida::fbx] External candidate missing for texture 'missing.png': 'missing.png' (including ancestor search)"));
    EXPECT_TRUE(has_line(r.log, "[dedadida::fbx] Resolved 0 unique texture images"));
    // A texture that cannot be found does not fail the import; it is noted in left_out for the
    // caller.
    EXPECT_EQ(r.result->left_out, (std::vector<std::string>{"texture 'missing.png' left out: its file was not found"}));
    EXPECT_TRUE(has_line(r.log,
                         "[dedadida::fbx] Material 'Mat' resolved textures: albedo=None roughness=None metalness=None "
                         "normal=None occlusion=None (albedo_source=Fbx)"));
    ASSERT_EQ(r.result->materials.size(), 1u);
    EXPECT_FLOAT_EQ(r.result->materials[0].base_color.y, 0.25f);
    EXPECT_EQ(m.materials, std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0}));

    // The same document with geometry only: materials and textures are gone from the result, and
    // the last check shows that no image was even looked for.
    auto g = import_text(dir, "uv.fbx", f.text(), true);
    ASSERT_TRUE(g.result.ok()) << g.log;
    EXPECT_TRUE(g.result->materials.empty());
    EXPECT_TRUE(g.result->textures.empty());
    EXPECT_FALSE(g.result->meshes[0].materials.has_value());
    EXPECT_TRUE(has_line(g.log, "[dedadida::fbx] Resolved 0 unique texture images"));
    EXPECT_TRUE(has_line(g.log, "[dedadida::fbx] Converted 0 materials"));
    EXPECT_EQ(g.log.find("candidates"), std::string::npos);
  }
}

TEST(FbxImport, BrokenGeometryAndFilesFail) {
  TestDir dir;
  // Polygon lists that fail in two ways: the earlier face in face order gives the error, even
  // among thousands of faces checked side by side.
  auto quads = [](int n) {
    std::string s;
    // Each quad ends in a comma so that pieces can be strung together; polygons() removes the last
    // one.
    for (int i = 0; i < n; ++i) s += "0,1,2,-4,";
    return s;
  };
  // One face of 70001 corners, more than the 65535 that the 16-bit entries of face_sizes can hold.
  std::string huge_face;
  for (int i = 0; i < 70000; ++i) huge_face += std::to_string(i % 4) + ",";
  huge_face += "-4,";
  // Point 9 does not exist, as kQuadVerts has four points.
  const std::string bad_quad = "0,1,9,-4,";
  auto polygons = [](std::string list) {
    // Drops the trailing comma, which array() would count as one more number. The list must not be
    // empty.
    list.pop_back();
    return kQuadVerts + array("PolygonVertexIndex", list);
  };
  struct Case {
    const char* what;
    std::string geometry;
    const char* line;
  };
  // The last two cases hold the same two bad faces in opposite order, thousands of faces into the
  // mesh, and expect different messages. An answer that depended on which check finished first
  // would fail one of them.
  const Case cases[] = {
      {"control point out of range", kQuadVerts + array("PolygonVertexIndex", "0,1,9,-4"),
       "[dedadida::fbx] Mesh 'M' contains invalid vertex attribute indices"},
      {"no control points", array("PolygonVertexIndex", "0,1,-3"),
       "[dedadida::fbx] Mesh 'M' contains invalid vertex attribute indices"},
      {"normal index out of range",
       kQuad + "LayerElementNormal: 0 {\n MappingInformationType: \"ByPolygonVertex\"\n ReferenceInformationType: "
               "\"IndexToDirect\"\n" +
           array("Normals", "0,0,1") + array("NormalsIndex", "0,0,0,1") + "}\n",
       "[dedadida::fbx] Mesh 'M' contains invalid vertex attribute indices"},
      {"a bad corner before a face too large", polygons(quads(9000) + bad_quad + quads(500) + huge_face),
       "[dedadida::fbx] Mesh 'M' contains invalid vertex attribute indices"},
      {"a face too large before a bad corner", polygons(quads(9000) + huge_face + quads(500) + bad_quad),
       "[dedadida::fbx] Mesh 'M' contains a face with too many vertices"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AsciiFbx f;
    f.model(1, "M").geometry(2, "G", c.geometry).oo(2, 1);
    auto r = import_text(dir, "bad.fbx", f.text());
    ASSERT_FALSE(r.result.ok());
    // The refusal carries the logged reason.
    EXPECT_EQ(r.result.error().kind, SceneIoError::Kind::InvalidFbx);
    // The error text is the log line without its prefix.
    EXPECT_EQ("[dedadida::fbx] " + r.result.error().text, c.line);
    EXPECT_TRUE(has_line(r.log, c.line)) << r.log;
    // The first and last places of the message are the same, so it was logged once.
    EXPECT_EQ(r.log.find("Mesh 'M' contains"), r.log.rfind("Mesh 'M' contains")) << r.log;
  }
  // An empty file, a file of another kind, and a binary one cut at byte 60, just after the header
  // of its second record. The capital extension must still lead to the FBX reader.
  for (const std::string& content : {std::string(), std::string("solid cube\n"), binary_quad(7400, false).substr(0, 60)}) {
    auto r = import_text(dir, "Model.FBX", content);
    ASSERT_FALSE(r.result.ok());
    EXPECT_EQ(r.result.error().kind, SceneIoError::Kind::InvalidFbx);
    EXPECT_NE(r.log.find("[dedadida::fbx] Failed to parse 'Model.FBX': " + r.result.error().text), std::string::npos)
        << r.log;
  }
}

// Tangent handedness: the sign of dot(bitangent, cross(normal, tangent)), +0 counting as positive.
// A mesh past a million corners has its per-corner arrays written side by side: every corner
// still takes its own point, normal and UV.
TEST(FbxImport, AMeshPastAMillionCornersKeepsEveryCornerInPlace) {
  TestDir dir;
  // 270000 quads give 1080000 corners. Points and UVs are far fewer, so their indices wrap around
  // many times.
  constexpr int kQuads = 270000, kPoints = 1000, kUvs = 500;
  std::vector<double> points, polygons, normals, uvs, uv_index;
  for (int i = 0; i < kPoints; ++i) points.insert(points.end(), {double(i), 0, 0});
  for (int c = 0; c < 4 * kQuads; ++c) {
    // Corner c uses point c % 1000, and each fourth corner closes its quad with -(index) - 1:
    // corner 3 is stored as -4.
    polygons.push_back(c % 4 == 3 ? -(c % kPoints) - 1 : c % kPoints);
    // The corner's own number is its normal's x, so no two corners share a normal and a misplaced
    // one shows. Whole numbers up to 2^24 are exact in a float, so plain equality works below. The
    // normals must come through without being scaled to length 1.
    normals.insert(normals.end(), {double(c), 1, 0});
    uv_index.push_back(c % kUvs);
  }
  for (int i = 0; i < kUvs; ++i) uvs.insert(uvs.end(), {double(i), 0.5 * i});
  using W = BinaryWriter;
  W w(7400);
  w.record("Objects", {}, [&] {
    w.record("Model", {W::prop_i64(10), W::prop_string(std::string("Big\0\x01Model", 10)), W::prop_string("Mesh")}, [] {});
    w.record("Geometry", {W::prop_i64(20), W::prop_string(std::string("G\0\x01Geometry", 11)), W::prop_string("Mesh")},
             [&] {
               w.leaf("Vertices", {W::prop_array('d', points, false)});
               w.leaf("PolygonVertexIndex", {W::prop_array('i', polygons, false)});
               w.record("LayerElementNormal", {}, [&] {
                 w.leaf("MappingInformationType", {W::prop_string("ByPolygonVertex")});
                 w.leaf("ReferenceInformationType", {W::prop_string("Direct")});
                 w.leaf("Normals", {W::prop_array('d', normals, false)});
               });
               // The UVs go through an index array, unlike the normals: corner 501 has index 1 and
               // so takes (1, 0.5).
               w.record("LayerElementUV", {}, [&] {
                 w.leaf("MappingInformationType", {W::prop_string("ByPolygonVertex")});
                 w.leaf("ReferenceInformationType", {W::prop_string("IndexToDirect")});
                 w.leaf("UV", {W::prop_array('d', uvs, false)});
                 w.leaf("UVIndex", {W::prop_array('i', uv_index, false)});
               });
             });
  });
  w.record("Connections", {}, [&] {
    w.leaf("C", {W::prop_string("OO"), W::prop_i64(10), W::prop_i64(0)});
    w.leaf("C", {W::prop_string("OO"), W::prop_i64(20), W::prop_i64(10)});
  });
  auto r = import_text(dir, "big.fbx", w.finish(), true);
  ASSERT_TRUE(r.result.ok()) << r.log;
  ASSERT_EQ(r.result->meshes.size(), 1u);
  const IrMesh& m = r.result->meshes[0];
  ASSERT_EQ(m.positions.size(), std::size_t{kPoints});
  ASSERT_EQ(m.face_sizes, std::vector<std::uint16_t>(kQuads, 4));
  ASSERT_EQ(m.indices.size(), std::size_t{4 * kQuads});
  ASSERT_TRUE(m.normals && m.uvs);
  ASSERT_EQ(m.normals->size(), m.indices.size());
  ASSERT_EQ(m.uvs->size(), m.indices.size());
  // ASSERT stops at the first wrong corner, where EXPECT could print a million failures.
  for (std::size_t c = 0; c < m.indices.size(); ++c) {
    ASSERT_EQ(m.indices[c], c % kPoints) << c;
    ASSERT_EQ((*m.normals)[c], (Vec3{float(c), 1, 0})) << c;
    ASSERT_EQ((*m.uvs)[c], (Vec2{float(c % kUvs), 0.5f * float(c % kUvs)})) << c;
  }
  EXPECT_EQ(m.positions[7], (Vec3{7, 0, 0}));
}

TEST(FbxImport, TangentSigns) {
  TestDir dir;
  AsciiFbx f;
  // With normal z and tangent x, cross(normal, tangent) is y, so the sign is that of the
  // binormal's y. The four binormals have y = 1, -1, 0 and 2, which gives +, -, + and +.
  f.model(1, "M").geometry(2, "G",
                           kQuad + layer("Normal", "", "ByPolygonVertex", array("Normals", "0,0,1,0,0,1,0,0,1,0,0,1")) +
                               layer("UV", "uv", "ByPolygonVertex", array("UV", "0,0,1,0,1,1,0,1")) +
                               layer("Tangent", "uv", "ByPolygonVertex", array("Tangents", "1,0,0,1,0,0,1,0,0,1,0,0")) +
                               layer("Binormal", "uv", "ByPolygonVertex",
                                     array("Binormals", "0,1,0,0,-1,0,0,0,0,0,2,0")))
      .oo(2, 1);
  auto r = import_text(dir, "t.fbx", f.text());
  ASSERT_TRUE(r.result.ok()) << r.log;
  const auto& t = r.result->meshes[0].tangents;
  ASSERT_TRUE(t.has_value());
  ASSERT_EQ(t->size(), 4u);
  EXPECT_EQ((*t)[0].w, 1);
  EXPECT_EQ((*t)[1].w, -1);
  // The zero binormal: a dot product of 0 counts as positive, so w is never 0.
  EXPECT_EQ((*t)[2].w, 1);
  EXPECT_FLOAT_EQ((*t)[3].x, 1);
}

TEST(FbxMaterials, CandidateList) {
  fbx::Texture t;
  t.absolute_filename = "C:\\Projects\\Tex\\wood.png";
  // Candidates in the order they are tried: the path as written, with forward slashes, without its
  // drive, the bare name on the drive, and the bare name alone.
  EXPECT_EQ(fbx_texture_candidates(t), (std::vector<std::string>{"C:\\Projects\\Tex\\wood.png",
                                                                  "C:/Projects/Tex/wood.png", "Projects/Tex/wood.png",
                                                                  "C:/wood.png", "wood.png"}));
  fbx::Texture rel;
  // The blanks and quotes around the path must be stripped before it is used.
  rel.relative_filename = " \"textures\\wood.png\" ";
  rel.filename = "textures/wood.png";
  // `filename` equals the slash form of the relative path, and a candidate already listed is not
  // added twice, so three are left.
  EXPECT_EQ(fbx_texture_candidates(rel),
            (std::vector<std::string>{"textures\\wood.png", "textures/wood.png", "wood.png"}));
  EXPECT_EQ(fbx_texture_name(rel), "wood.png");
  fbx::Texture none;
  EXPECT_TRUE(fbx_texture_candidates(none).empty());
  // With no path at all the name falls back to the texture object's own, and without that to
  // "texture".
  EXPECT_EQ(fbx_texture_name(none), "texture");
  none.name = "Map #2";
  EXPECT_EQ(fbx_texture_name(none), "Map #2");
}

// Images found in the three candidate forms; a texture shared by two materials loads once.
TEST(FbxMaterials, TexturePassFindsAndReusesImages) {
  TestDir dir;
  // Three files of different content: identical ones would be shared.
  const auto png = [](std::uint8_t red) {
    const auto bytes = testing::make_png(2, 8, 1, 1, {red, 0, 0});
    return std::string(bytes.begin(), bytes.end());
  };
  dir.write("scene/textures/wood.png", png(255));
  dir.write("scene/wood.png", png(200));
  dir.write("other/sib.png", png(100));
  // This scene file is never written: only its folder matters, as the place where the search
  // starts.
  const PersistentFile scene_file = PersistentFile::file_system(dir / "scene/s.fbx");
  fbx::Texture slash, abs, sibling, layered_a, layered;
  slash.relative_filename = "textures\\wood.png";
  abs.absolute_filename = "C:\\Projects\\Tex\\wood.png";
  // Found one level up, at scene/../other/sib.png, by the search through the parent folders.
  sibling.relative_filename = "other/sib.png";
  layered_a.relative_filename = "textures\\wood.png";
  // A layered texture names no file of its own and stands for the textures in it. Both of these
  // lead to the image at index 0.
  layered.file_textures = {&layered_a, &slash};
  std::vector<fbx::Material> mats(4);
  mats[0].map(fbx::MapSlot::PbrBaseColor).texture = &slash;
  mats[1].map(fbx::MapSlot::PbrBaseColor).texture = &slash;  // already resolved: silent
  mats[1].map(fbx::MapSlot::FbxDiffuseColor).texture = &abs;
  mats[2].map(fbx::MapSlot::PbrNormalMap).texture = &sibling;
  mats[3].map(fbx::MapSlot::PbrRoughness).texture = &layered;
  mats[3].map(fbx::MapSlot::PbrMetalness).texture = &abs;
  // `abs` is still resolved through the second material; the disabled map only has to be reported.
  mats[3].map(fbx::MapSlot::PbrMetalness).texture_enabled = false;
  std::vector<const fbx::Material*> list;
  for (std::size_t i = 0; i < mats.size(); ++i) {
    // The materials have no names, so the log calls them by index, as in 'material_3'.
    mats[i].index = i;
    list.push_back(&mats[i]);
  }
  FbxImportTables tables;
  std::vector<LoadedImage> images;
  ::testing::internal::CaptureStderr();
  resolve_fbx_textures(list, scene_file, tables, images);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(images.size(), 3u) << log;
  EXPECT_EQ(images[0].name, "wood.png");
  // Images are numbered in the order in which the materials first need them; the table maps each
  // texture object to its image.
  EXPECT_EQ(tables.resolved.at(&slash), 0u);
  EXPECT_EQ(tables.resolved.at(&abs), 1u);
  EXPECT_EQ(tables.resolved.at(&sibling), 2u);
  EXPECT_EQ(tables.resolved.at(&layered), 0u);
  EXPECT_TRUE(has_line(log, "[dedadida::fbx] Loaded external texture 'wood.png' from candidate 'textures\\wood.png' -> '" +
                                (dir / "scene/textures/wood.png").string() + "'"));
  // None of the drive paths exist here, so the search ends at the last candidate, the bare name
  // beside the scene.
  EXPECT_TRUE(has_line(log, "[dedadida::fbx] Loaded external texture 'wood.png' from candidate 'wood.png' -> '" +
                                (dir / "scene/wood.png").string() + "'"));
  EXPECT_TRUE(has_line(log, "[dedadida::fbx] Loaded external texture 'sib.png' from candidate 'other/sib.png' -> '" +
                                (dir / "scene/../other/sib.png").string() + "'"));
  EXPECT_TRUE(has_line(log, "[dedadida::fbx] Loaded texture 'wood.png' -> image 'wood.png' (1x1) as index 0"));
  // The layered texture has neither path nor name and is therefore logged as 'texture'.
  EXPECT_TRUE(has_line(log, "[dedadida::fbx] Reusing texture 'texture' as index 0"));
  EXPECT_TRUE(has_line(log,
                       "[dedadida::fbx] Material 'material_3' map 'pbr.metalness' has texture but is disabled "
                       "(feature_disabled=false, texture_enabled=false)"));
}

TEST(FbxMaterials, AlbedoDecision) {
  fbx::Texture loaded_p, loaded_d, unloaded;
  FbxImportTables tables;
  // Textures are told apart by address. Being in this table is what makes one loaded, so
  // `unloaded` stands for an image that was not found.
  tables.resolved = {{&loaded_p, 0}, {&loaded_d, 1}};
  struct Case {
    const char* what;
    const fbx::Texture* p_tex;
    bool p_usable, p_value;
    const fbx::Texture* d_tex;
    bool d_value;
    AlbedoSource source;
    std::optional<std::uint64_t> texture;
    float red;
  };
  // The cases trace an order of choice. A loaded and enabled PBR texture wins. One that failed to
  // load gives way to the diffuse texture or value, and the PBR value comes only after them. A
  // disabled PBR texture with a value still beats the diffuse map. With nothing usable the result
  // is white.
  const Case cases[] = {
      {"pbr texture", &loaded_p, true, true, &loaded_d, true, AlbedoSource::Pbr, 0, 0.2f},
      {"pbr texture missing, diffuse texture", &unloaded, true, true, &loaded_d, false, AlbedoSource::Fbx, 1, 0.0f},
      {"pbr texture missing, diffuse value", &unloaded, true, true, nullptr, true, AlbedoSource::Fbx, {}, 0.7f},
      {"pbr texture missing, pbr value", &unloaded, true, true, nullptr, false, AlbedoSource::Pbr, {}, 0.2f},
      {"pbr disabled with value beats diffuse texture", &loaded_p, false, true, &loaded_d, true, AlbedoSource::Pbr, {},
       0.2f},
      {"no pbr, diffuse texture", nullptr, true, false, &loaded_d, false, AlbedoSource::Fbx, 1, 0.0f},
      {"nothing", nullptr, true, false, &unloaded, false, AlbedoSource::DefaultWhite, {}, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fbx::Material m;
    m.index = 2;
    auto& p = m.map(fbx::MapSlot::PbrBaseColor);
    p.texture = c.p_tex;
    p.texture_enabled = c.p_usable;
    p.has_value = c.p_value;
    p.value = {0.2, 0.3, 0.4, 0.9};
    auto& d = m.map(fbx::MapSlot::FbxDiffuseColor);
    d.texture = c.d_tex;
    d.has_value = c.d_value;
    // The alphas differ on purpose, 0.9 for PBR and 0 here: neither may reach base_color, whose w
    // is expected to be 1.
    if (c.d_value) d.value = {0.7, 0.7, 0.7, 0};
    std::vector<AlbedoSource> sources;
    ::testing::internal::CaptureStderr();
    auto out = convert_fbx_materials({&m}, tables, &sources);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(sources[0], c.source);
    EXPECT_EQ(out[0].albedo_texture, c.texture);
    EXPECT_FLOAT_EQ(out[0].base_color.x, c.red);
    EXPECT_FLOAT_EQ(out[0].base_color.w, 1);
    EXPECT_NE(log.find("[dedadida::fbx] Material 'material_2' resolved textures: albedo="), std::string::npos);
    EXPECT_NE(log.find("(albedo_source=" + std::string(albedo_source_name(c.source)) + ")\n"), std::string::npos);
  }
}

TEST(FbxMaterials, EmbeddedImagesReduceToEightBits) {
  // A 16-bit grey PNG sample 0x1234 = 4660: (4660 + 128) / 257 = 18.
  const auto png = testing::make_png(0, 16, 1, 1, {0x12, 0x34});
  auto image = decode_embedded_image(png, "e.png");
  ASSERT_TRUE(image.ok());
  // 4788 / 257 is about 18.6 and is cut to 18. The texel is that 8-bit value over 255, and an
  // image without alpha reads as opaque.
  EXPECT_FLOAT_EQ(image->texel(0).x, 18.0f / 255.0f);
  EXPECT_FLOAT_EQ(image->texel(0).w, 1);
  // Three bytes that are no image must give an error result.
  EXPECT_FALSE(decode_embedded_image(std::vector<std::uint8_t>{1, 2, 3}, "x").ok());
}

TEST(FbxImport, EmbeddedTexturesLoad) {
  const std::filesystem::path root = "/usr/share/assimp/models/FBX/embedded_ascii";
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "assimp-testmodels is not installed";
  for (const char* name : {"box.FBX", "box_embedded_texture_fragmented.fbx"}) {
    ::testing::internal::CaptureStderr();
    auto r = import_fbx_scene(PersistentFile::file_system(root / name), false);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok()) << log;
    ASSERT_EQ(r->textures.size(), 1u) << log;
    EXPECT_GT(r->textures[0].width, 0u);
    ASSERT_FALSE(r->materials.empty());
    // The embedded image must be the one that the first material uses, not merely be present among
    // the textures.
    EXPECT_EQ(r->materials[0].albedo_texture, std::optional<std::uint64_t>(0)) << log;
  }
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

TEST(FbxImport, ManyInstancesOfOneMeshAreRefusedAsTooLarge) {
  // 400 models sharing a mesh of 30 000 corners: each instance is a full copy.
  std::string verts, corners;
  // The points form a grid of 100 by 100: point 205 lies at (5, 2).
  for (int i = 0; i < 10000; ++i) verts += fmt::format("{}{},{},0", i ? "," : "", i % 100, i / 100);
  for (int i = 0; i < 30000; i += 3) {
    // Each triangle takes three neighbouring points, wrapping after 9999, with the last in the
    // closing form: the first is 0,1,-3.
    corners += fmt::format("{}{},{},{}", i ? "," : "", i % 10000, (i + 1) % 10000, -((i + 2) % 10000) - 1);
  }
  AsciiFbx f;
  f.geometry(2, "G", array("Vertices", verts) + array("PolygonVertexIndex", corners));
  // One geometry tied to 400 models. The document stays small; the 400 * 30000 = 12 million
  // corners arise only when the instances are written out.
  for (int m = 0; m < 400; ++m) f.model(100 + m, fmt::format("M{}", m)).oo(2, 100 + m);
  TestDir dir;
  auto r = import_text(dir, "many.fbx", f.text(), true);
  ASSERT_FALSE(r.result.ok());
  EXPECT_EQ(r.result.error().kind, SceneIoError::Kind::SceneTooLarge);
  EXPECT_TRUE(r.result.error().text.starts_with("scene too large: mesh instances would take more than")) << r.result.error().text;
}

TEST(FbxImport, AnEmptyLayerElementIsAbsent) {
  // Blender writes an empty normal array for meshes with loose edges or points.
  AsciiFbx f;
  // The layer is there with its mapping and an array of *0. Taken at its word it would lack a
  // normal for each of the 4 corners.
  f.model(1, "M").geometry(2, "G", kQuad + layer("Normal", "", "ByPolygonVertex", array("Normals", ""))).oo(2, 1);
  TestDir dir;
  auto r = import_text(dir, "loose.fbx", f.text());
  ASSERT_TRUE(r.result.ok()) << r.log;
  ASSERT_TRUE(r.result->meshes[0].normals);
  EXPECT_EQ(r.result->meshes[0].normals->size(), 4u);  // generated
}

TEST(FbxScene, MaterialFallbacksKeepWhatTheFileGives) {
  AsciiFbx f;
  // The first material has no properties at all, only a texture linked to it; the second has a
  // shininess and nothing else.
  f.object("Texture: 20, \"Texture::t\", \"\" {\n FileName: \"a.png\"\n}\n")
      .object("Material: 10, \"Material::lambert\", \"\" {\n Properties70: {\n }\n}\n")
      .object("Material: 11, \"Material::phong\", \"\" {\n Properties70: {\n"
              "  P: \"ShininessExponent\", \"double\", \"Number\", \"\",25\n }\n}\n")
      .op(20, 10, "DiffuseColor");
  const std::string text = f.text();
  auto scene = fbx::load_scene({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, {});
  ASSERT_TRUE(scene.ok()) << scene.error();
  ASSERT_EQ(scene->materials.size(), 2u);
  // A texture on "DiffuseColor" stays when the material has no diffuse value.
  EXPECT_NE(scene->materials[0]->map(fbx::MapSlot::FbxDiffuseColor).texture, nullptr);
  // Without a shininess there is no highlight: fully rough, by the rule that gives 0.5 for 25.
  EXPECT_DOUBLE_EQ(scene->materials[0]->map(fbx::MapSlot::PbrRoughness).value[0], 1.0);
  EXPECT_DOUBLE_EQ(scene->materials[1]->map(fbx::MapSlot::PbrRoughness).value[0], 0.5);
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

TEST(FbxMaterials, EachImageFileIsDecodedOncePerImport) {
  TestDir dir;
  const auto png = testing::make_png(2, 8, 1, 1, {255, 0, 0});
  dir.write("scene/wood.png", std::string(png.begin(), png.end()));
  fbx::Texture first, second;  // two texture objects naming one file
  first.relative_filename = "wood.png";
  // The folder does not exist here, so only the bare name at the end of the candidate list leads
  // to the file, the same one that `first` names directly.
  second.filename = "C:\\elsewhere\\wood.png";
  std::vector<fbx::Material> mats(2);
  mats[0].map(fbx::MapSlot::PbrBaseColor).texture = &first;
  mats[1].map(fbx::MapSlot::PbrBaseColor).texture = &second;
  FbxImportTables tables;
  std::vector<LoadedImage> images;
  ::testing::internal::CaptureStderr();
  resolve_fbx_textures({&mats[0], &mats[1]}, PersistentFile::file_system(dir / "scene/s.fbx"), tables, images);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(images.size(), 1u) << log;
  // Both texture objects keep entries of their own that point to the one image.
  EXPECT_EQ(tables.resolved.at(&first), 0u);
  EXPECT_EQ(tables.resolved.at(&second), 0u);
}

TEST(FbxMaterials, ASceneOpenedByABareFileNameFindsTexturesBesideIt) {
  // As OBJ references are resolved: the current folder holds the scene.
  auto found = resolve_next_to_file(PersistentFile::file_system("s.fbx"), "tex/a.png");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path(), std::filesystem::path("tex/a.png"));
  // A path that names no file and an embedded file both lack a folder to look in, so there is no
  // answer.
  EXPECT_FALSE(resolve_next_to_file(PersistentFile::file_system("/"), "a.png"));
  EXPECT_FALSE(resolve_next_to_file(PersistentFile::embedded("s.fbx"), "a.png"));
}

TEST(FbxReader, RecordsThatAreNotSceneDataAreSkippedUnread) {
  // Audio, takes and other sections may hold data this reader cannot parse (here a property
  // type it does not know); they must not cost the scene.
  for (std::uint32_t version : {7400u, 7500u}) {
    BinaryWriter w(version);
    // The size of a property of unknown type cannot be told, so the reader cannot step over the
    // property itself. It has to jump to the end offset in the record's header.
    w.record("Takes", {"Z\x01\x02"}, [] {});
    // An audio clip's property template, of a type this reader does not know.
    w.record("Definitions", {}, [&] {
      w.record("ObjectType", {BinaryWriter::prop_string("Audio")}, [&] {
        w.record("PropertyTemplate", {BinaryWriter::prop_string("FbxAudio")},
                 [&] { w.leaf("P", {BinaryWriter::prop_string("Clip"), "Z\x07"}); });
      });
      w.record("ObjectType", {BinaryWriter::prop_string("Model")}, [] {});
    });
    w.record("Objects", {}, [&] {
      // An unread record must be skipped inside "Objects" as well, without losing the model and
      // geometry that follow it.
      w.record("AudioLayer", {BinaryWriter::prop_i64(30), "Z\x05"}, [] {});
      w.record("Model", {BinaryWriter::prop_i64(10), BinaryWriter::prop_string(std::string("Quad\0\x01Model", 11)),
                         BinaryWriter::prop_string("Mesh")},
               [] {});
      w.record("Geometry", {BinaryWriter::prop_i64(20), BinaryWriter::prop_string(std::string("G\0\x01Geometry", 11)),
                            BinaryWriter::prop_string("Mesh")},
               [&] {
                 // Three points and one triangle, 0, 1 and -(-3) - 1 = 2.
                 w.leaf("Vertices", {BinaryWriter::prop_array('d', {0, 0, 0, 1, 0, 0, 1, 1, 0}, false)});
                 w.leaf("PolygonVertexIndex", {BinaryWriter::prop_array('i', {0, 1, -3}, false)});
               });
    });
    w.record("Connections", {}, [&] {
      w.leaf("C", {BinaryWriter::prop_string("OO"), BinaryWriter::prop_i64(10), BinaryWriter::prop_i64(0)});
      w.leaf("C", {BinaryWriter::prop_string("OO"), BinaryWriter::prop_i64(20), BinaryWriter::prop_i64(10)});
    });
    const std::string bytes = w.finish();
    EXPECT_FALSE(fbx::parse_document(as_bytes(bytes)).ok());  // a plain parse reads everything
    auto scene = fbx::load_scene(as_bytes(bytes), {});
    ASSERT_TRUE(scene.ok()) << scene.error();
    EXPECT_EQ(scene->meshes.size(), 1u);
  }
  // Scene data of a type the reader does not know is still an error.
  BinaryWriter w(7400);
  // The same unknown type as above, now in a "Model" record, which the scene needs and so must be
  // read.
  w.record("Objects", {}, [&] { w.leaf("Model", {BinaryWriter::prop_i64(10), "Z\x05"}); });
  auto broken = fbx::load_scene(as_bytes(w.finish()), {});
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "unknown property type");
}

// FBX 6 files, whatever their text holds past the header, are refused with one sentence.
TEST(FbxReader, OlderAsciiVersionsAreRefusedWithOneText) {
  const std::string header = "; FBX 6.1.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n"
                             "\tFBXVersion: 6100\n}\n";
  const std::string want = "ASCII FBX version 6100 is not supported; only FBX 7 files (FBX 2011 and later) can be read";
  // The second body lists its numbers the older way, without a count and across a line break. The
  // refusal must come from the header's version, before such text can cause another error.
  for (const std::string& body : {std::string("Objects:  {\n}\n"),
                                  std::string("Objects:  {\n\tModel: \"Model::Cube\", \"Mesh\" {\n"
                                              "\t\tVertices: 1,1,1,\n1,-1,1\n\t}\n}\n")}) {
    auto doc = fbx::parse_document(as_bytes(header + body));
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.error(), want);
  }
}

// 3ds Max's Physical Material gives its maps: base colour, metalness, roughness (here given as
// glossiness) and bump, taken as the normal map.
TEST(FbxScene, MaxPhysicalMaterialMapsAreUsed) {
  TestDir dir;
  // The red value runs through 10, 20, 30 and 40, one for each file.
  std::uint8_t shade = 10;  // each map its own content: identical ones would be shared
  for (const char* name : {"base.png", "rough.png", "metal.png", "bump.png"}) {
    const auto png = testing::make_png(2, 8, 1, 1, {shade, 20, 30});
    dir.write(name, std::string(png.begin(), png.end()));
    shade += 10;
  }
  AsciiFbx f;
  f.model(1, "M").geometry(2, "G", kQuad + "LayerElementMaterial: 0 {\n MappingInformationType: \"AllSame\"\n" +
                                       array("Materials", "0") + "}\n")
      .oo(2, 1);
  f.object("Material: 3, \"Material::phys\", \"\" {\n Properties70: {\n"
           "  P: \"3dsMax|Parameters|base_color\", \"ColorAndAlpha\", \"\", \"A\",0.2,0.4,0.6,1\n"
           "  P: \"3dsMax|Parameters|metalness\", \"Float\", \"\", \"A\",0.75\n"
           "  P: \"3dsMax|Parameters|roughness\", \"Float\", \"\", \"A\",0.25\n"
           "  P: \"3dsMax|Parameters|roughness_inv\", \"Bool\", \"\", \"A\",1\n }\n}\n")
      .oo(3, 1);
  // The two lists go together by position: texture 10 + i has file i and is tied to map i. The
  // property names carry the "3dsMax|Parameters|" prefix.
  const char* maps[] = {"base_color_map", "metalness_map", "roughness_map", "bump_map"};
  const char* files[] = {"base.png", "metal.png", "rough.png", "bump.png"};
  for (int i = 0; i < 4; ++i) {
    f.object("Texture: " + std::to_string(10 + i) + ", \"Texture::t" + std::to_string(i) + "\", \"\" {\n RelativeFilename: \"" +
             files[i] + "\"\n}\n")
        .op(10 + i, 3, std::string("3dsMax|Parameters|") + maps[i]);
  }
  auto r = import_text(dir, "phys.fbx", f.text());
  ASSERT_TRUE(r.result.ok()) << r.log;
  ASSERT_EQ(r.result->materials.size(), 1u);
  const IrMaterial& m = r.result->materials[0];
  std::vector<std::string> names;
  // Read in the order of `files`, so the names show that each map landed in its own slot. *index
  // tests that a texture is set, and **index is its number.
  for (const auto* index : {&m.albedo_texture, &m.metalness_texture, &m.roughness_texture, &m.normal_texture}) {
    ASSERT_TRUE(*index);
    names.push_back(r.result->textures.at(**index).name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"base.png", "metal.png", "rough.png", "bump.png"}));
  EXPECT_FLOAT_EQ(m.base_color.y, 0.4f);
  EXPECT_FLOAT_EQ(m.metalness, 0.75f);
  // With roughness_inv set, the stored value is turned around: 1 - 0.25 = 0.75.
  EXPECT_FLOAT_EQ(m.roughness, 0.75f);  // a glossiness of 0.25
}

// An 'i' array of `count` zeros, zlib-compressed without ever holding them all.
std::string compressed_zero_ints(std::uint32_t count) {
  z_stream zs{};
  deflateInit(&zs, 1);
  // The same 64 KiB of zeros is fed again and again, so the memory used does not grow with the
  // count.
  const std::string zeros(1 << 16, '\0');
  std::string out;
  // In 64 bits, since four bytes for each of up to 2^32 - 1 numbers would not fit in 32.
  std::uint64_t left = std::uint64_t{count} * 4;
  char buffer[1 << 14];
  int flush = Z_NO_FLUSH;
  // Each turn gives deflate an empty output buffer. The loop ends once the last input is in and
  // the buffer comes back with room left, which means that nothing is pending.
  do {
    // New input goes in only after the old is used up. The last piece switches to Z_FINISH, after
    // which nothing more may be added.
    if (zs.avail_in == 0 && flush == Z_NO_FLUSH) {
      const std::uint64_t n = std::min<std::uint64_t>(left, zeros.size());
      // The cast is there because next_in may be a pointer to non-const bytes; deflate only reads
      // them.
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
      zs.avail_in = static_cast<uInt>(n);
      left -= n;
      if (left == 0) flush = Z_FINISH;
    }
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    deflate(&zs, flush);
    out.append(buffer, sizeof buffer - zs.avail_out);
  } while (!(flush == Z_FINISH && zs.avail_out != 0));
  deflateEnd(&zs);
  // The same 13-byte head as prop_array writes, with encoding 1 and the count of the uncompressed
  // numbers.
  std::string p = "i";
  BinaryWriter::put_to<std::uint32_t>(p, count);
  BinaryWriter::put_to<std::uint32_t>(p, 1);
  BinaryWriter::put_to<std::uint32_t>(p, static_cast<std::uint32_t>(out.size()));
  return p + out;
}

TEST(FbxImport, ACompressedArrayPastTheBudgetIsRefusedBeforeItIsInflated) {
  // About 150 KB of zlib data that stand for 40 million corners.
  BinaryWriter w(7500);
  w.record("Objects", {}, [&] {
    w.record("Geometry", {BinaryWriter::prop_i64(20), BinaryWriter::prop_string(std::string("G\0\x01Geometry", 11)),
                          BinaryWriter::prop_string("Mesh")},
             [&] { w.leaf("PolygonVertexIndex", {compressed_zero_ints(40'000'000)}); });
  });
  TestDir dir;
  auto r = import_text(dir, "bomb.fbx", w.finish());
  ASSERT_FALSE(r.result.ok());
  EXPECT_EQ(r.result.error().kind, SceneIoError::Kind::SceneTooLarge);
  EXPECT_TRUE(r.result.error().text.starts_with("scene too large: the FBX document would take more than the 256 MiB"))
      << r.result.error().text;
}

// A damaged compressed array stops the parse where it lies, however large it is: its error wins
// over any later one, and the import's budget stands as it did there.
TEST(FbxReader, ADamagedCompressedArrayIsTheErrorWhereItLies) {
  const std::string huge = compressed_zero_ints(40'000'000);
  // The small and the large array are inflated at different times, yet must give the same error
  // and the same budget.
  for (int count : {100, 560'000}) {
    std::vector<double> values;
    for (int i = 0; i < count; ++i) values.push_back(i % 1000);
    const std::string good = BinaryWriter::prop_array('d', values, true);
    std::string checksum = good;
    // The last byte belongs to the checksum that ends a zlib stream. The numbers themselves
    // inflate correctly, so only a reader that compares the checksum notices.
    checksum.back() = static_cast<char>(checksum.back() ^ 1);
    std::string dictionary = good;  // a valid header that asks for a preset dictionary
    // Bytes 13 and 14 are the zlib header, just past the property's own 13 bytes. 0x78BB is 30907
    // = 31 * 997, so it passes the header's check, and bit 0x20 of the second byte asks for the
    // dictionary.
    dictionary[13] = 0x78;
    dictionary[14] = static_cast<char>(0xBB);
    std::string cut = good;  // the checksum is cut short
    // Three of the checksum's four bytes go. The byte length at offset 9 is corrected to match, so
    // the record stays well formed and the fault lies in the stream alone.
    cut.resize(cut.size() - 3);
    const std::uint32_t cut_size = static_cast<std::uint32_t>(cut.size() - 13);
    std::memcpy(cut.data() + 9, &cut_size, 4);
    std::string half = good;  // the deflate data stops halfway
    half.resize(13 + (good.size() - 13) / 2);
    const std::uint32_t half_size = static_cast<std::uint32_t>(half.size() - 13);
    std::memcpy(half.data() + 9, &half_size, 4);
    std::string longer = good;  // the data holds one number more than the count says
    // The count at offset 1 is lowered and the data left as it was, so inflating gives 8 bytes
    // more than the array has room for.
    const std::uint32_t one_less = static_cast<std::uint32_t>(count - 1);
    std::memcpy(longer.data() + 1, &one_less, 4);
    const std::string* arrays[] = {&good, &checksum, &dictionary, &cut, &half, &longer};
    for (const std::string* array : arrays) {
      std::uint32_t declared;
      // Read back from each array, since `longer` declares one number fewer than the others.
      std::memcpy(&declared, array->data() + 1, 4);
      SCOPED_TRACE(fmt::format("{} values, {} bytes", count, array->size()));
      BinaryWriter w(7400);
      w.leaf("Values", {*array});
      // Then an array past the budget, then a truncated end.
      w.leaf("Huge", {huge});
      std::string bytes = w.finish();
      // Cuts into the closing 13-byte header, so a parse that got that far would fail for yet
      // another reason. The error returned shows where the parse really stopped.
      bytes.resize(bytes.size() - 5);
      // 64 MiB: room for the 560000 doubles, about 4.5 MB, but not for the 40 million numbers of
      // the second array.
      ImportBudget budget(0, 64ull << 20);
      fbx::DocumentLimits limits;
      limits.budget = &budget;
      auto doc = fbx::parse_binary_document(as_bytes(bytes), limits);
      ASSERT_FALSE(doc.ok());
      // The undamaged array is the control: the parse passes it and stops at "Huge", which shows
      // that the later error is there to be found.
      if (array == &good) {
        EXPECT_EQ(doc.error(), "the document needs more memory than the import allows");
        EXPECT_TRUE(budget.exceeded());
      } else {
        EXPECT_EQ(doc.error(), "array data failed to decompress");
        EXPECT_FALSE(budget.exceeded());
        // The charge is the element, the 6 letters of "Values", its property and 8 bytes for each
        // declared number, so 800 bytes for 100 doubles. Nothing for "Huge" may be in it, even if
        // damage is found only after the later records were seen.
        EXPECT_EQ(budget.used(), sizeof(fbx::Element) + 6 + sizeof(fbx::Property) + 8 * std::uint64_t{declared});
      }
    }
  }
}

}  // namespace
}  // namespace orvel
