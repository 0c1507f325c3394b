/*
 * Feeds glTF documents to the importer and compares the scene or error that comes back with
 * expected values. The documents are put together in memory, through GltfBuilder or byte by byte
 * where a damaged container is wanted, and go in as bytes or as files in a temporary directory.
 * Results are checked field by field or folded into a short string by error_summary and
 * meshes_summary, so that a table row can hold an input next to its outcome. Views, accessors and
 * meshes are referred to by index and the builder appends to its lists, so tables that run several
 * cases over one document copy the builder for each case.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "../src/gltf/gltf_internal.h"
#include "dedadida/gltf_import.h"
#include "gltf_fixtures.h"
#include "image_fixtures.h"
#include "test_dir.h"

namespace orvel {
namespace {

using testing::GltfBuilder;
using testing::TestDir;

// The span points into the string's own storage and owns nothing, so the string has to outlive the
// import call. That is why tests that call import_gltf_bytes directly keep the GLB in a named
// local first.
ByteSpan as_bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// The name given here shows up in results: the scene is called "scene" after it and warnings quote
// 'scene.glb'. It does not decide the format, since the same call takes both GLB containers and
// plain JSON text; the bytes do.
Result<IrScene, SceneIoError> import_text(std::string_view data, bool geometry_only = false) {
  return import_gltf_bytes(as_bytes(data), PersistentFile::embedded("scene.glb"), geometry_only);
}

// Folds a result into one string to compare: "ok", or the error's name, then the version number
// for an unsupported version, then ": " and the text if there is one. An I/O error's message sits
// in a separate field that is not included here, so a test that cares about it must look at it
// itself.
std::string error_summary(const Result<IrScene, SceneIoError>& r) {
  if (r.ok()) return "ok";
  const SceneIoError& e = r.error();
  std::string out(scene_io_error_name(e.kind));
  if (e.kind == SceneIoError::Kind::UnsupportedGltfVersion) out += fmt::format(" {}", e.gltf_version);
  if (!e.text.empty()) out += ": " + e.text;
  return out;
}

std::string u32le(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// A triangle's positions in a GLB whose JSON chunk length is given exactly.
std::string glb_by_hand(std::uint32_t version, const std::string& json, const std::string& bin_chunk) {
  // The JSON chunk's length field sits at byte 12, its type at 16 and its text starts at 20; the
  // cases below cut and overwrite at these offsets. The JSON is not padded to 4 bytes here, unlike
  // in GltfBuilder::glb, and the header's total length is written as 0, which the import accepts.
  return "glTF" + u32le(version) + u32le(0) + u32le(static_cast<std::uint32_t>(json.size())) + "JSON" + json +
         bin_chunk;
}

// A document that passes every check but holds no mesh ends here.
const std::string kNoTriangles = "NoTriangles: the glTF file holds no triangles";
// A GLB cut off inside one of its chunks says so, not that it holds nothing.
const std::string kBinCutShort = "InvalidGltf: the file is truncated or damaged: its binary chunk is cut short";
const std::string kJsonCutShort = "InvalidGltf: the file is truncated or damaged: its JSON chunk is cut short";

TEST(GltfContainer, HeaderAndChunkRules) {
  // Three corners of three floats make 36 bytes, the length that both the buffer view and the BIN
  // chunk header state below.
  const std::string tri = testing::raw_bytes(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0});
  // The document is sparse on purpose of the first case: the accessor gives no componentType or
  // type, and its view names buffer 3 although there is no buffers list. The expected "ok 1" shows
  // that the triangle is still read from the BIN chunk.
  const std::string json =  // not a multiple of 4 bytes long: no padding before the BIN chunk
      R"({"asset":{"version":"2.0"},"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
      R"("accessors":[{"bufferView":0,"count":3}],"bufferViews":[{"buffer":3,"byteLength":36}]})";
  // Guards the premise of the table. If an edit to the JSON made its length a multiple of 4, the
  // first case would still pass but no longer show that an unpadded chunk is accepted.
  ASSERT_NE(json.size() % 4, 0u);
  const std::string bin = u32le(36) + std::string("BIN\0", 4) + tri;
  // The cut points follow from the offsets in glb_by_hand. Keeping json.size() + 25 bytes leaves 5
  // of the 8 bytes of the BIN header, json.size() + 19 leaves the JSON one byte short, and 19
  // leaves the JSON chunk's header without its last byte. A length of 0xFFFFFFFF would wrap a
  // 32-bit sum of offset and length to a small number, so it must be reported as cut short. The 20
  // characters of JSON that are kept end in a parse error at column 21.
  const std::pair<std::string, std::string> cases[] = {
      {glb_by_hand(2, json, bin), "ok 1"},
      {glb_by_hand(2, json, ""), kNoTriangles},                                   // no BIN chunk
      {glb_by_hand(2, json, u32le(37) + std::string("BIN\0", 4) + tri), kBinCutShort},  // runs past the end
      {glb_by_hand(2, json, bin).substr(0, json.size() + 25), kBinCutShort},       // its header cut off
      {glb_by_hand(2, json, u32le(36) + "BIN " + tri), kNoTriangles},              // another chunk type
      {glb_by_hand(1, json, bin), "UnsupportedGltfVersion 1"},
      {glb_by_hand(1, "", "").substr(0, 12), "UnsupportedGltfVersion 1"},  // before anything else is read
      {glb_by_hand(2, json, bin).substr(0, 19), "InvalidDirectory"},
      {glb_by_hand(2, json, bin).replace(16, 4, "JSOX"), "InvalidDirectory"},
      {glb_by_hand(2, json, "").substr(0, json.size() + 19), kJsonCutShort},
      {"glTF" + u32le(2) + u32le(0) + u32le(0xFFFFFFFF) + "JSON", kJsonCutShort},
      {glb_by_hand(2, json.substr(0, 20), ""),
       "InvalidGltf: the file is truncated or damaged: syntax error while parsing value - unexpected end of input; "
       "expected '[', '{', or a literal at line 1 column 21"},
      {"glTF", "InvalidGltf: syntax error while parsing value - invalid literal; last read: 'g' at line 1 "
               "column 1"},  // too short for a container: read as JSON text
      {"{\"asset\":{\"version\":\"2.0\"},\"x\":\"\xC3\"}", "InvalidDirectory"},  // not UTF-8
  };
  for (const auto& [data, want] : cases) {
    auto r = import_text(data);
    const std::string got = r.ok() ? fmt::format("ok {}", r->meshes.size()) : error_summary(r);
    // The inputs hold binary data, so a failure prints the first 24 bytes, enough to show the
    // container header and the start of the JSON.
    EXPECT_EQ(got, want) << data.substr(0, 24);
  }
}

TEST(GltfDocument, VersionAndRequiredExtensions) {
  // The exact string "2.0" is what passes; "2", "2.1" and "2.0.0" are refused although their major
  // number is 2. The error carries the leading number as far as it can be read: "+3.0" gives 3,
  // "v2" gives 0, and 4294967296, which is 2^32 and does not fit in 32 bits, gives 0 too. A
  // version that is missing or not a string is a malformed document, not an unsupported version.
  const std::pair<const char*, std::string> versions[] = {
      {R"({"version":"2.0"})", kNoTriangles},
      {R"({"version":"2.0.0"})", "UnsupportedGltfVersion 2"},
      {R"({"version":"2.1"})", "UnsupportedGltfVersion 2"},
      {R"({"version":"2"})", "UnsupportedGltfVersion 2"},
      {R"({"version":"1.0"})", "UnsupportedGltfVersion 1"},
      {R"({"version":"+3.0"})", "UnsupportedGltfVersion 3"},
      {R"({"version":"v2"})", "UnsupportedGltfVersion 0"},
      {R"({"version":"4294967296.0"})", "UnsupportedGltfVersion 0"},
      {R"({"version":2.0})", "InvalidDirectory"},
      {R"({})", "InvalidDirectory"},
      {R"("2.0")", "InvalidDirectory"},
  };
  for (const auto& [asset, want] : versions) {
    // Doubled braces are fmt's escape for a literal brace; the single pair in the middle takes the
    // asset value.
    const std::string doc = fmt::format(R"({{"asset":{},"buffers":[]}})", asset);
    EXPECT_EQ(error_summary(import_text(doc)), want) << asset;
  }
  EXPECT_EQ(error_summary(import_text(R"({"buffers":[]})")), "InvalidDirectory");
  EXPECT_EQ(error_summary(import_text(R"([])")), "InvalidDirectory");

  // Unsupported names are listed once each and in order, so the repeated Draco entry appears a
  // single time. The number 7 is passed over, KHR_lights_punctual does not stop the import, and a
  // string in place of the list counts as no requirement.
  const std::pair<const char*, std::string> extensions[] = {
      {R"(["KHR_draco_mesh_compression", "KHR_lights_punctual", "KHR_draco_mesh_compression"])",
       "UnsupportedGltfExtensions: KHR_draco_mesh_compression"},
      {R"(["KHR_lights_punctual"])", kNoTriangles},
      {R"(["EXT_meshopt_compression", 7, "KHR_mesh_quantization"])",
       "UnsupportedGltfExtensions: EXT_meshopt_compression, KHR_mesh_quantization"},
      {R"("KHR_draco_mesh_compression")", kNoTriangles},
      {R"(["KHR_texture_basisu"])", "UnsupportedGltfExtensions: KHR_texture_basisu"},
  };
  for (const auto& [required, want] : extensions) {
    const std::string doc =
        fmt::format(R"({{"asset":{{"version":"2.0"}},"buffers":[],"extensionsRequired":{}}})", required);
    EXPECT_EQ(error_summary(import_text(doc)), want) << required;
  }
  const std::string basisu =
      R"({"asset":{"version":"2.0"},"buffers":[],"extensionsRequired":["KHR_texture_basisu"]})";
  // KHR_texture_basisu concerns images alone. With geometry_only set no image is read, so the same
  // document that was refused above gets as far as the check for triangles.
  EXPECT_EQ(error_summary(import_text(basisu, true)), kNoTriangles);
}

TEST(GltfImport, UnreadableFileIsAnIoErrorAndAnEmptyOneAJsonError) {
  TestDir dir;
  auto missing = import_gltf_scene(PersistentFile::file_system(dir / "missing.gltf"), false);
  // This has to be an ASSERT: the next line reads the error's io field, which means something only
  // once the import is known to have failed with an I/O error.
  ASSERT_EQ(error_summary(missing), "IoError");
  EXPECT_EQ(missing.error().io.message, "No such file or directory");
  auto empty = import_gltf_scene(PersistentFile::file_system(dir.write("empty.gltf", "")), false);
  EXPECT_EQ(error_summary(empty),
            "InvalidGltf: the file is truncated or damaged: syntax error while parsing value - unexpected end of "
            "input; expected '[', '{', or a literal at line 1 column 1");
}

// A quad as two triangles with every attribute, for the primitive cases.
struct Quad {
  // The constructor adds its data in a fixed order, so the accessors are 0 positions, 1 indices, 2
  // normals, 3 UVs, 4 tangents and 5 colours. Tests store these numbers in the members and append
  // their own accessors after them.
  GltfBuilder b;
  std::uint64_t pos, idx, nrm, uv, tan, col;
  Quad() {
    pos = b.add_floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, 3, "VEC3");
    idx = b.add_data(std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}, 5123, 6, "SCALAR");
    nrm = b.add_floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, 3, "VEC3");
    uv = b.add_floats({0.25f, 0.25f, 1, 0, 1, 1, 0, 1}, 2, "VEC2");
    tan = b.add_floats({1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}, 4, "VEC4");
    col = b.add_floats({1, 0, 0, 1, 0, 1, 0, 0.5f}, 4, "VEC4");  // two colours for four vertices
  }
  // Gives the attributes without the indices, so a test chooses for itself whether the quad is
  // drawn indexed.
  Json attributes() const {
    return {{"POSITION", pos}, {"NORMAL", nrm}, {"TEXCOORD_0", uv}, {"TANGENT", tan}, {"COLOR_0", col}};
  }
};

TEST(GltfImport, PrimitiveAttributes) {
  Quad q;
  q.b.add_mesh({{"attributes", q.attributes()}, {"indices", q.idx}, {"material", 7}}, "quad");
  // The same document goes through both forms: once with its data in a BIN chunk, once as JSON
  // with a base64 data URI. Each must give the same mesh.
  for (const std::string& data : {q.b.glb(), q.b.gltf()}) {
    auto r = import_text(data);
    ASSERT_TRUE(r.ok()) << error_summary(r);
    ASSERT_EQ(r->meshes.size(), 1u);
    EXPECT_EQ(r->name, "scene");
    EXPECT_TRUE(r->nodes.empty());
    const IrMesh& m = r->meshes[0];
    EXPECT_EQ(m.name, "quad");
    EXPECT_EQ(m.indices, (std::vector<std::uint64_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(m.face_sizes, (std::vector<std::uint16_t>{3, 3}));
    // The optional arrays are dereferenced from here on, so a missing one has to end the test at
    // this point.
    ASSERT_TRUE(m.normals && m.uvs && m.tangents && m.colors && m.materials);
    // Normals, UVs and tangents come out per corner, six for two triangles, although the file
    // holds four per vertex. Colours below stay per vertex.
    EXPECT_EQ(m.normals->size(), 6u);
    // glTF counts v downwards from the top, the scene upwards: v = 1 - 0.25 = 0.75. In the same
    // way vertex 2 at (1, 1) becomes (1, 0).
    EXPECT_EQ((*m.uvs)[0], (Vec2{0.25f, 0.75f}));  // v flipped
    EXPECT_EQ((*m.uvs)[2], (Vec2{1, 0}));
    EXPECT_EQ((*m.tangents)[0], (Vec4{1, 0, 0, -1}));  // handedness follows the flip
    // Colours are multiplied by their alpha: (0, 1, 0, 0.5) becomes (0, 0.5, 0, 0.5). The file has
    // two colours for four vertices, and the two without one are opaque white.
    EXPECT_EQ(*m.colors, (std::vector<Vec4>{{1, 0, 0, 1}, {0, 0.5f, 0, 0.5f}, {1, 1, 1, 1}, {1, 1, 1, 1}}));
    // One entry per face, not per corner. Index 7 is kept although this document has no materials
    // list at all.
    EXPECT_EQ(*m.materials, (std::vector<std::uint8_t>{7, 7}));
    EXPECT_TRUE(IrMesh::is_valid(m));
  }
  auto geometry = import_text(q.b.glb(), true);
  ASSERT_TRUE(geometry.ok());
  EXPECT_FALSE(geometry->meshes[0].materials);
}

// "v{vertices} c{corners} f{faces}" plus the optional arrays present, per mesh.
std::string meshes_summary(const Result<IrScene, SceneIoError>& r) {
  // A failed import gives its error text instead, so one table can mix meshes and errors. The
  // number after "t" is the first tangent's w, which shows whether handedness was turned round;
  // the one after "m" is the first face's material, or -1 for an empty array. Tangents that are
  // present must have at least one entry, since front() is called on them.
  if (!r.ok()) return error_summary(r);
  std::string out;
  for (const IrMesh& m : r->meshes) {
    if (!out.empty()) out += " | ";
    out += fmt::format("{} v{} c{} f{}", m.name, m.positions.size(), m.indices.size(), m.face_sizes.size());
    if (m.normals) out += " n";
    if (m.uvs) out += " uv";
    if (m.tangents) out += fmt::format(" t{}", m.tangents->front().w);
    if (m.colors) out += " col";
    if (m.materials) out += fmt::format(" m{}", m.materials->empty() ? -1 : m.materials->front());
  }
  return out;
}

TEST(GltfImport, PrimitiveCases) {
  Quad q;
  // Quad has taken accessors 0 to 5, so these four become 6 to 9. Eighteen floats make six
  // vertices, enough for two triangles without indices.
  const std::uint64_t six = q.b.add_floats(std::vector<float>(18, 0.5f), 3, "VEC3");
  // Seven indices make two triangles and leave one over. The expected "c7 f2" shows that the spare
  // index stays in the mesh's list but belongs to no face.
  const std::uint64_t seven = q.b.add_data(std::vector<std::uint8_t>{0, 1, 2, 2, 3, 0, 1}, 5121, 7, "SCALAR");
  const std::uint64_t u16pos = q.b.add_data(std::vector<std::uint16_t>(9, 1), 5123, 3, "VEC3");
  // Index 9 points past the quad's four vertices. The accessor serves twice: as indices that go
  // out of range, and as a texture coordinate source of a type that is not read.
  const std::uint64_t far = q.b.add_data(std::vector<std::uint32_t>{0, 1, 9}, 5125, 3, "SCALAR");
  // Four vertices without indices give one face, as 4 / 3 rounds down to 1. Mode "1" is a string,
  // so it does not select lines and the primitive is read as triangles. Tangents without UVs keep
  // w at 1, because there is no v to flip; compare the -1 in PrimitiveAttributes. Materials are
  // stored in 8 bits: 255 still fits, while 300 and -1 leave the mesh without materials instead of
  // turning into 44 and 255.
  const std::pair<Json, std::string> cases[] = {
      {{{"attributes", {{"POSITION", q.pos}}}, {"mode", 1}}, kNoTriangles},
      {{{"attributes", {{"POSITION", q.pos}}}, {"mode", 4}}, "mesh_0 v4 c4 f1"},
      {{{"attributes", {{"POSITION", q.pos}}}, {"mode", "1"}}, "mesh_0 v4 c4 f1"},
      {{{"attributes", {{"POSITION", six}}}}, "mesh_0 v6 c6 f2"},
      {{{"attributes", {{"POSITION", q.pos}}}, {"indices", seven}}, "mesh_0 v4 c7 f2"},
      {{{"attributes", {{"POSITION", u16pos}}}}, kNoTriangles},
      {{{"attributes", {{"NORMAL", q.nrm}}}}, kNoTriangles},
      {{{"indices", q.idx}}, kNoTriangles},
      {{{"attributes", {{"POSITION", q.pos}}}, {"indices", 99}}, kNoTriangles},
      {{{"attributes", {{"POSITION", q.pos}, {"TANGENT", q.tan}}}}, "mesh_0 v4 c4 f1 t1"},
      {{{"attributes", {{"POSITION", q.pos}, {"NORMAL", q.nrm}}}, {"indices", far}}, "mesh_0 v4 c3 f1 n"},
      {{{"attributes", {{"POSITION", q.pos}, {"TEXCOORD_0", far}}}}, "mesh_0 v4 c4 f1"},  // u32: not read
      {{{"attributes", {{"POSITION", q.pos}}}, {"material", 255}}, "mesh_0 v4 c4 f1 m255"},
      {{{"attributes", {{"POSITION", q.pos}}}, {"material", 300}}, "mesh_0 v4 c4 f1"},  // never wrapped
      {{{"attributes", {{"POSITION", q.pos}}}, {"material", -1}}, "mesh_0 v4 c4 f1"},
  };
  for (const auto& [primitive, want] : cases) {
    // Works on a copy, so that the primitive under test is the document's only mesh and gets the
    // name mesh_0 in each case.
    GltfBuilder b = q.b;
    b.add_mesh(primitive);
    // accessors 0-9 exist; an index past them only gives nothing in GLB files
    EXPECT_EQ(meshes_summary(import_text(b.glb())), want) << primitive.dump();
  }
  // An out-of-range normal index takes (0, 1, 0); the corner keeps its index.
  GltfBuilder b = q.b;
  b.add_mesh({{"attributes", {{"POSITION", q.pos}, {"NORMAL", q.nrm}}}, {"indices", far}});
  auto r = import_text(b.glb());
  ASSERT_TRUE(r.ok());
  // The indices are 0, 1 and 9, so corner 2 is the one that has no vertex to take a normal from.
  EXPECT_EQ((*r->meshes[0].normals)[2], (Vec3{0, 1, 0}));
  EXPECT_EQ(r->meshes[0].indices[2], 9u);
}

// Reads the first corner's normal; the mesh must have normals and at least one corner.
Vec3 corner_normal(const IrMesh& m) { return m.normals->front(); }

TEST(GltfImport, NodeTransformsAndInstancing) {
  Quad q;
  q.b.add_mesh({{"attributes", {{"POSITION", q.pos}, {"NORMAL", q.nrm}}}}, "quad");
  q.b.add_mesh({{"attributes", {{"POSITION", q.pos}}}}, "other");

  // Puts the given nodes over the two meshes and imports the result. The second argument is merged
  // into the document's top level, which is how a case adds "scene" and "scenes". It starts from a
  // fresh copy of the builder each time, so the nodes of one case do not reach the next.
  auto scene = [&](Json nodes, Json extra = Json::object()) {
    GltfBuilder b = q.b;
    b.doc["nodes"] = std::move(nodes);
    b.doc.update(extra);
    auto r = import_text(b.glb());
    EXPECT_TRUE(r.ok()) << error_summary(r);
    return r.ok() ? std::move(*r) : IrScene{};
  };

  // Scale 2 doubles positions and keeps unit normals; scale 0 gives zero normals.
  IrScene doubled = scene({{{"mesh", 0}, {"scale", {2, 2, 2}}, {"translation", {1, 0, 0}}}});
  ASSERT_EQ(doubled.meshes.size(), 1u);
  // Vertex 2 is (1, 1, 0): scaled by 2 it is (2, 2, 0), and the translation is added afterwards,
  // giving (3, 2, 0). Translating first would give (4, 2, 0).
  EXPECT_EQ(doubled.meshes[0].positions[2], (Vec3{3, 2, 0}));
  EXPECT_EQ(corner_normal(doubled.meshes[0]), (Vec3{0, 0, 1}));
  IrScene flat = scene({{{"mesh", 0}, {"scale", {0, 0, 0}}}});
  // A scale of 0 leaves a normal with no direction to normalise. The comparison would fail on NaN,
  // so this also rules out a division by zero length.
  EXPECT_EQ(corner_normal(flat.meshes[0]), (Vec3{0, 0, 0}));
  IrScene mirrored = scene({{{"mesh", 0}, {"scale", {1, 1, -1}}}});
  EXPECT_EQ(corner_normal(mirrored.meshes[0]), (Vec3{0, 0, -1}));

  // A 90-degree turn about z, and a 15-entry matrix that falls back to translation.
  const float h = std::sqrt(0.5f);
  // The quaternion (0, 0, h, h) holds the sine and cosine of 45 degrees, half the angle it turns
  // by. Had the 15 nines been used as a matrix, the vertex would be nowhere near (0, 1, 0). The
  // checks allow a small error because h is rounded.
  IrScene turned = scene({{{"mesh", 0}, {"rotation", {0, 0, h, h}}, {"matrix", std::vector<float>(15, 9)}}});
  const Vec3 p = turned.meshes[0].positions[1];  // (1, 0, 0) turns to (0, 1, 0)
  EXPECT_NEAR(p.x, 0, 1e-6);
  EXPECT_NEAR(p.y, 1, 1e-6);
  std::vector<Json> matrix(16, 0);
  matrix[0] = matrix[5] = matrix[10] = "x";  // non-numbers take the identity's entries
  // Matrices are stored column by column, so entry 12 is the x translation. The three "x" entries
  // on the diagonal count as 1, and vertex 1 moves from (1, 0, 0) to (6, 0, 0).
  matrix[12] = 5;
  matrix[15] = 1;
  IrScene moved = scene({{{"mesh", 0}, {"matrix", matrix}}});
  EXPECT_EQ(moved.meshes[0].positions[1], (Vec3{6, 0, 0}));

  // Parent and child: the child's world matrix is the parent's times its own.
  IrScene child = scene({{{"children", {1}}, {"translation", {0, 0, 5}}}, {{"mesh", 0}, {"translation", {1, 0, 0}}}});
  EXPECT_EQ(child.meshes[0].positions[0], (Vec3{1, 0, 5}));
  // Without "scenes" a child with a lower index is reached first as a root and keeps its local matrix.
  IrScene low = scene({{{"mesh", 0}, {"translation", {1, 0, 0}}}, {{"children", {0}}, {"translation", {0, 0, 5}}}});
  EXPECT_EQ(low.meshes[0].positions[0], (Vec3{1, 0, 0}));
  // The default scene lists node 1 only; node 0 still places its mesh, untransformed.
  IrScene listed = scene({{{"mesh", 0}, {"translation", {1, 0, 0}}}, {{"children", {0}}, {"translation", {0, 0, 5}}}},
                         {{"scene", 0}, {"scenes", {{{"nodes", {1}}}}}});
  // Node 0 is reached here through node 1, its parent, so both translations add up to (1, 0, 5).
  EXPECT_EQ(listed.meshes[0].positions[0], (Vec3{1, 0, 5}));
  // No "scene" key says which scene to use, and the result shows that the first one is taken: node
  // 0 is not in it and has no parent, so even its own translation is dropped. Treated as a root,
  // it would have put the vertex at (1, 0, 0).
  IrScene unreached = scene({{{"mesh", 0}, {"translation", {1, 0, 0}}}, {{"translation", {0, 0, 5}}}},
                            {{"scenes", {{{"nodes", {1}}}}}});
  EXPECT_EQ(unreached.meshes[0].positions[0], (Vec3{0, 0, 0}));

  // Two placements of one mesh give two instances named after their nodes; unplaced meshes go.
  IrScene twice = scene({{{"mesh", 0}, {"name", "left"}}, {{"mesh", 0}, {"translation", {2, 0, 0}}}, {{"mesh", 7}}});
  // Three nodes give two meshes, because mesh 7 does not exist and that node is passed over. The
  // mesh "other" is in the document but placed by no node, so it is left out.
  ASSERT_EQ(twice.meshes.size(), 2u);
  EXPECT_EQ(twice.meshes[0].name, "left");
  // The second node has no name, so its instance takes the mesh's name.
  EXPECT_EQ(twice.meshes[1].name, "quad");
  EXPECT_EQ(twice.meshes[1].positions[0], (Vec3{2, 0, 0}));
  EXPECT_EQ(twice.meshes[0].positions[0], (Vec3{0, 0, 0}));
  // No node places a mesh: every primitive appears untransformed.
  IrScene none = scene({{{"translation", {2, 0, 0}}}});
  // These are "quad" and "other". The node's translation applies to neither, as it holds no mesh.
  EXPECT_EQ(none.meshes.size(), 2u);

  // Each placement turns its own copy of the directions: the first placement's turn leaves the
  // mesh's values for the second, and every corner of each instance is placed.
  {
    Quad lit;
    lit.b.add_mesh({{"attributes", lit.attributes()}, {"indices", lit.idx}}, "lit");
    const float h = std::sqrt(0.5f);
    // The first placement turns by 90 degrees about z, the second mirrors z. Were the second built
    // from values already turned by the first, its tangents would point along y instead of x.
    lit.b.doc["nodes"] = {{{"mesh", 0}, {"rotation", {0, 0, h, h}}}, {{"mesh", 0}, {"scale", {1, 1, -1}}}};
    auto r = import_text(lit.b.glb());
    ASSERT_TRUE(r.ok()) << error_summary(r);
    ASSERT_EQ(r->meshes.size(), 2u);
    const IrMesh& turned_lit = r->meshes[0];
    const IrMesh& mirrored_lit = r->meshes[1];
    ASSERT_EQ(turned_lit.tangents->size(), 6u);
    ASSERT_EQ(mirrored_lit.normals->size(), 6u);
    // The turn about z leaves the normal (0, 0, 1) alone and takes the tangent from x to y.
    // Mirroring z reverses the normal and leaves the tangent. In both, w is -1 from the v flip
    // alone; the mirrored placement does not change it a second time.
    for (std::size_t c = 0; c < 6; ++c) {
      EXPECT_NEAR(turned_lit.normals->at(c).z, 1, 1e-6);
      EXPECT_NEAR(turned_lit.tangents->at(c).x, 0, 1e-6);
      EXPECT_NEAR(turned_lit.tangents->at(c).y, 1, 1e-6);
      EXPECT_EQ(turned_lit.tangents->at(c).w, -1.0f);  // v is flipped
      EXPECT_EQ(mirrored_lit.normals->at(c), (Vec3{0, 0, -1}));
      EXPECT_EQ(mirrored_lit.tangents->at(c), (Vec4{1, 0, 0, -1}));
    }
    EXPECT_EQ(turned_lit.uvs, mirrored_lit.uvs);
    EXPECT_EQ(turned_lit.uvs->front(), (Vec2{0.25f, 0.75f}));
  }

  // Cycles end at visited nodes, and a very long chain needs no deep recursion.
  IrScene cycle = scene({{{"children", {1}}, {"translation", {1, 0, 0}}}, {{"children", {0}}, {"mesh", 0}}});
  // The walk starts at node 0, passes its translation to node 1, which places the mesh, and stops
  // there because node 0 has been visited. The translation therefore counts once.
  EXPECT_EQ(cycle.meshes[0].positions[0], (Vec3{1, 0, 0}));
  Json chain = Json::array();
  const std::uint64_t depth = 100000;
  for (std::uint64_t i = 0; i < depth; ++i) {
    // Each node but the last moves up by 1 and the last holds the mesh, so the mesh ends at y =
    // 99999. Float holds whole numbers of this size exactly, which is why the test can compare for
    // equality.
    chain.push_back(i + 1 < depth ? Json{{"children", {i + 1}}, {"translation", {0, 1, 0}}} : Json{{"mesh", 0}});
  }
  IrScene deep = scene(chain);
  EXPECT_EQ(deep.meshes[0].positions[0], (Vec3{0, float(depth - 1), 0}));
}

// An 8-bit RGBA PNG of the given pixels (one row).
std::string png_row(const std::vector<std::uint8_t>& rgba) {
  // Four bytes make one pixel, so the number of bytes divided by 4 is the width; the height is 1.
  auto png = testing::make_png(6, 8, static_cast<std::uint32_t>(rgba.size() / 4), 1, rgba);
  return std::string(png.begin(), png.end());
}

TEST(GltfMaterials, TexturesAndMaterials) {
  TestDir dir;
  // Two pixels: the first is opaque with green 10 and blue 20, the second is white with alpha 128.
  // The split into metallic and roughness further down is checked against these numbers.
  dir.write("orm.png", png_row({0, 10, 20, 255, 255, 255, 255, 128}));
  dir.write("not-an-image.png", "text");
  GltfBuilder b;
  const std::uint64_t red = b.add_view(png_row({255, 0, 0, 255}));
  const std::uint64_t half = b.add_view(png_row({255, 255, 255, 128}));
  // The six images are chosen to end differently: 0, 1 and 3 decode, 2 is missing but no texture
  // refers to it, 4 has no source of bytes, and 5 exists but is no image.
  b.doc["images"] = {
      {{"bufferView", red}, {"name", "red"}},
      {{"uri", "orm.png"}, {"name", "orm"}},
      {{"uri", "missing-but-unused.png"}},
      {{"bufferView", half}},            // unnamed: texture_3
      {{"name", "nothing"}},             // neither uri nor bufferView
      {{"uri", "not-an-image.png"}},     // exists but does not decode
  };
  // Materials name a texture and the texture names an image, so there are two steps of indices.
  // Textures 0, 1 and 2 lead to images 0, 1 and 3, which decode. Texture 3 leads to image 4, which
  // has no bytes, and texture 4 to image 5, which does not decode. Texture 5 has no source and
  // texture 6 names an image past the end.
  b.doc["textures"] = {{{"source", 0}}, {{"source", 1}}, {{"source", 3}}, {{"source", 4}}, {{"source", 5}}, {{"x", 1}},
                       {{"source", 99}}};
  b.doc["materials"] = {
      {{"pbrMetallicRoughness",
        {{"baseColorFactor", {0.8, 0.6, 0.4, 0.5}}, {"baseColorTexture", {{"index", 0}}},
         {"metallicRoughnessTexture", {{"index", 1}}}, {"metallicFactor", 0.25}}},
       {"normalTexture", {{"index", 4}}},
       {"occlusionTexture", {{"index", 70}}}},
      {{"pbrMetallicRoughness", {{"baseColorFactor", {0.8, 0.6, 0.4}}, {"metallicRoughnessTexture", {{"index", 1}}},
                                 {"roughnessFactor", 0.5}, {"baseColorTexture", {{"index", 3}}}}},
       {"normalTexture", {{"index", 2}}},
       {"occlusionTexture", {{"index", 0}}}},
      Json::object(),
      {{"pbrMetallicRoughness", {{"baseColorFactor", {"a", 0.5}}}}},
  };
  // No file unused.bin is written. A GLB with a BIN chunk reads buffer 0 from that chunk, so
  // neither the absent file nor the stated length of 1 matters.
  b.doc["buffers"] = {{{"byteLength", 1}, {"uri", "unused.bin"}}};
  b.add_mesh({{"attributes", {{"POSITION", b.add_floats(std::vector<float>(9, 0.5f), 3, "VEC3")}}}});
  const std::string glb = b.glb();
  // The file scene.glb does not exist either; its path serves to find orm.png and not-an-image.png
  // next to it.
  auto r = import_gltf_bytes(as_bytes(glb), PersistentFile::file_system(dir / "scene.glb"), false);
  ASSERT_TRUE(r.ok()) << error_summary(r);

  std::vector<std::string> names;
  for (const auto& t : r->textures) names.push_back(t.name);
  // Images that decoded are listed first, in order, without gaps for those that did not: image 3
  // becomes texture 2. The two halves split from "orm" follow at 3 and 4. The material indices
  // checked below refer to this list, not to the file's.
  EXPECT_EQ(names, (std::vector<std::string>{"red", "orm", "texture_3", "orm_metallic", "orm_roughness"}));
  // Images stay as decoded, with straight alpha; the surface build premultiplies.
  EXPECT_EQ(r->textures[0].layout, TexelLayout::Rgba8);
  EXPECT_EQ(r->textures[0].stored_bytes(), 4u);
  EXPECT_EQ(r->textures[0].texel(0), (Vec4{1, 0, 0, 1}));
  EXPECT_EQ(r->textures[2].texel8(0), (std::array<std::uint8_t, 4>{255, 255, 255, 128}));
  EXPECT_FALSE(r->textures[0].premultiplied || r->textures[2].premultiplied);
  // Metallic is blue, roughness green, both multiplied by alpha, as grey bytes.
  const float a = 128 / 255.0f;
  EXPECT_EQ(r->textures[3].layout, TexelLayout::Grey8);
  EXPECT_EQ(r->textures[3].stored_bytes(), 2u);
  // The first pixel has alpha 255, so its blue of 20 is unchanged. The second has green 255 and
  // alpha 128, which gives 128 as its roughness.
  EXPECT_EQ(r->textures[3].texel(0), (Vec4{20 / 255.0f, 20 / 255.0f, 20 / 255.0f, 1}));
  EXPECT_EQ(r->textures[4].texel(1), (Vec4{a, a, a, 1}));
  // The list has one entry. The missing image that no texture uses is not looked for, and the
  // image without any source of bytes is passed over without a message.
  EXPECT_EQ(r->left_out, (std::vector<std::string>{"image 'not-an-image.png' left out: its bytes could not be decoded"}));

  ASSERT_EQ(r->materials.size(), 4u);
  const IrMaterial& m0 = r->materials[0];
  // The colour is multiplied by its alpha of 0.5: 0.8, 0.6 and 0.4 become 0.4, 0.3 and 0.2, while
  // alpha stays as it is.
  EXPECT_EQ(m0.base_color, (Vec4{0.4f, 0.3f, 0.2f, 0.5f}));
  EXPECT_EQ(m0.albedo_texture, 0u);
  EXPECT_EQ(m0.metalness_texture, 3u);
  EXPECT_EQ(m0.roughness_texture, 4u);
  EXPECT_EQ(m0.metalness, 0.25f);
  // The file gives no roughnessFactor here, so the default of 1 holds.
  EXPECT_EQ(m0.roughness, 1.0f);
  EXPECT_EQ(m0.normal_texture, std::nullopt);  // its image has neither uri nor view
  EXPECT_EQ(m0.occlusion_texture, std::nullopt);
  const IrMaterial& m1 = r->materials[1];
  // A factor of three numbers has no alpha, so it counts as 1 and the colour stays as written.
  EXPECT_EQ(m1.base_color, (Vec4{0.8f, 0.6f, 0.4f, 1}));
  EXPECT_EQ(m1.albedo_texture, std::nullopt);  // the image failed to decode
  EXPECT_EQ(m1.metalness_texture, 3u);         // the split is shared
  EXPECT_EQ(m1.roughness, 0.5f);
  EXPECT_EQ(m1.normal_texture, 2u);
  EXPECT_EQ(m1.occlusion_texture, 0u);
  const IrMaterial& m2 = r->materials[2];
  EXPECT_EQ(m2.base_color, (Vec4{1, 1, 1, 1}));
  EXPECT_EQ(m2.metalness, 1.0f);
  EXPECT_FALSE(m2.albedo_texture || m2.metalness_texture);
  // The entry "a" is not a number and the last two are absent. Each falls back to 1 on its own,
  // and the valid 0.5 in between is kept.
  EXPECT_EQ(r->materials[3].base_color, (Vec4{1, 0.5f, 1, 1}));

  // Geometry only reads no images at all, not even missing ones.
  b.doc["images"][0] = {{"uri", "missing.png"}};
  // Replacing the image object also removes its bufferView, so image 0 now depends on a file that
  // is not there. The bytes are kept in a local because two imports below read them.
  const std::string missing = b.glb();
  auto geometry = import_gltf_bytes(as_bytes(missing), PersistentFile::file_system(dir / "scene.glb"), true);
  ASSERT_TRUE(geometry.ok());
  EXPECT_TRUE(geometry->textures.empty() && geometry->materials.empty());
  // A missing file or a broken data URI costs the texture, not the scene.
  auto full = import_gltf_bytes(as_bytes(missing), PersistentFile::file_system(dir / "scene.glb"), false);
  ASSERT_TRUE(full.ok()) << error_summary(full);
  EXPECT_FALSE(full->materials[0].albedo_texture);
  EXPECT_EQ(full->left_out.front(), "image 'missing.png' left out: its file was not found");
  // The data stops after two base64 characters, without the padding that completes a group of
  // four. The message names the image by its name; the one before had no name and was reported by
  // its uri.
  b.doc["images"][0] = {{"uri", "data:image/png;base64,QQ"}, {"name", "inline"}};
  const std::string bad_data = b.glb();
  auto inline_data = import_text(bad_data);
  ASSERT_TRUE(inline_data.ok()) << error_summary(inline_data);
  EXPECT_EQ(inline_data->left_out.front(), "image 'inline' left out: its data URI could not be read");
}

TEST(GltfImport, JsonFilesWithExternalBuffers) {
  TestDir dir;
  Quad q;
  q.b.add_mesh({{"attributes", q.attributes()}, {"indices", q.idx}});
  Json doc = q.b.doc;
  // The uri is percent-encoded, so "%20" has to be decoded to find the file with a space in its
  // name. The second buffer's file does not exist, but no view uses it and the import still
  // succeeds.
  doc["buffers"] = {{{"byteLength", q.b.bin.size()}, {"uri", "data/quad%20mesh.bin"}},
                    {{"byteLength", 4}, {"uri", "nowhere.bin"}}};
  dir.write("data/quad mesh.bin", q.b.bin);
  const auto path = dir.write("model.gltf", doc.dump(2));
  auto r = import_gltf_scene(PersistentFile::file_system(path), false);
  ASSERT_TRUE(r.ok()) << error_summary(r);
  EXPECT_EQ(meshes_summary(r), "mesh_0 v4 c6 f2 n uv t-1 col");
  EXPECT_EQ(r->name, "model");
  std::filesystem::remove(dir / "data/quad mesh.bin");
  // With the file gone the import fails as a whole, unlike for a missing image, since there is no
  // geometry without it. The error quotes the uri as the document writes it, "%20" included.
  EXPECT_EQ(error_summary(import_gltf_scene(PersistentFile::file_system(path), false)),
            "ExternalDependencyUnavailable: data/quad%20mesh.bin");
}

TEST(GltfImport, EntryDispatch) {
  TestDir dir;
  Quad q;
  q.b.add_mesh({{"attributes", {{"POSITION", q.pos}}}});
  for (const char* name : {"robot.vrm", "Model.GLB", "SCENE.GLTF"}) {
    // The comparison is case-sensitive and matches SCENE.GLTF alone, which gets JSON text; the
    // other two get a GLB. The upper-case names show that the extension's case does not matter to
    // the import.
    const std::string bytes = std::string(name).ends_with("GLTF") ? q.b.gltf() : q.b.glb();
    auto r = import_scene_file(PersistentFile::file_system(dir.write(name, bytes)), false);
    ASSERT_TRUE(r.ok()) << name << " " << error_summary(r);
    EXPECT_EQ(r->meshes.size(), 1u) << name;
  }
}

// A file of several MiB is read and expanded through the large-block paths: the file read
// apart from the heap, per-vertex attributes worked on where it holds them, a mesh placed twice
// (the first placement copies them). Each corner must take its own vertex's values, and reading
// the file must give what the same bytes give.
TEST(GltfImport, LargeFileCornersTakeTheirVertexValues) {
  // Each vertex takes 12 + 12 + 8 + 16 bytes of attributes and 4 of index, 52 in all. Times 420000
  // that is 21.8 million bytes, above the 16.8 million of 16 MiB.
  constexpr std::uint32_t kVertices = 420000;  // a file over 16 MiB
  GltfBuilder b;
  std::vector<float> pos, nrm, uv, tan;
  std::vector<std::uint32_t> idx;
  for (std::uint32_t v = 0; v < kVertices; ++v) {
    const float a = static_cast<float>(v) * 1e-3f;
    pos.insert(pos.end(), {static_cast<float>(v), 1, 2});
    nrm.insert(nrm.end(), {std::cos(a), std::sin(a), 0});
    uv.insert(uv.end(), {static_cast<float>(v) / kVertices, 0.25f});
    tan.insert(tan.end(), {0, 0, 1, 1});
  }
  // 7919 shares no factor with 420000, so the indices visit each vertex exactly once in scattered
  // order: corner 1 takes vertex 7919 and corner 54 takes 427626 - 420000 = 7626. A corner that
  // took the value at its own position would be caught.
  for (std::uint32_t c = 0; c < kVertices; ++c) idx.push_back(static_cast<std::uint32_t>((c * 7919ull) % kVertices));
  const Json attributes = {{"POSITION", b.add_floats(pos, 3, "VEC3")},
                           {"NORMAL", b.add_floats(nrm, 3, "VEC3")},
                           {"TEXCOORD_0", b.add_floats(uv, 2, "VEC2")},
                           {"TANGENT", b.add_floats(tan, 4, "VEC4")}};
  b.add_mesh({{"attributes", attributes}, {"indices", b.add_data(idx, 5125, idx.size(), "SCALAR")}}, "big");
  // The quaternion (0, 0, 1, 0) is a half turn about z: x and y change sign and z stays.
  b.doc["nodes"] = {{{"mesh", 0}, {"translation", {1, 0, 0}}}, {{"mesh", 0}, {"rotation", {0, 0, 1, 0}}}};
  const std::string glb = b.glb();
  ASSERT_GT(glb.size(), std::size_t{16} << 20);

  TestDir dir;
  auto from_file = import_scene_file(PersistentFile::file_system(dir.write("big.glb", glb)), true);
  ASSERT_TRUE(from_file.ok()) << error_summary(from_file);
  ASSERT_EQ(from_file->meshes.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const IrMesh& m = from_file->meshes[k];
    ASSERT_TRUE(m.normals && m.uvs && m.tangents);
    ASSERT_EQ(m.indices.size(), idx.size());
    ASSERT_EQ(m.normals->size(), idx.size());
    const float turn = k == 0 ? 1.0f : -1.0f;  // the second placement is turned half-way about z
    // Mismatches are counted and reported once per placement, so that a fault does not print a
    // message for each of 420000 corners.
    std::size_t wrong = 0;
    for (std::size_t c = 0; c < idx.size(); ++c) {
      const std::uint32_t v = idx[c];
      const Vec3 n = (*m.normals)[c];
      const Vec2 t = (*m.uvs)[c];
      // Normals are allowed a small error because turning and normalising them rounds. The UVs and
      // tangents are compared exactly: u is untouched, v is 1 - 0.25, and a tangent along z is
      // changed by neither placement apart from its w.
      if (m.indices[c] != v || std::abs(n.x - turn * nrm[3 * v]) > 1e-5f || std::abs(n.y - turn * nrm[3 * v + 1]) > 1e-5f ||
          t != (Vec2{uv[2 * v], 0.75f}) || (*m.tangents)[c] != (Vec4{0, 0, 1, -1})) {
        ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0u) << "placement " << k;
    // Vertex 5 is (5, 1, 2). The first placement moves it to (6, 1, 2), the second turns it to
    // (-5, -1, 2).
    EXPECT_EQ(m.positions[5], (Vec3{turn * 5 + (k == 0 ? 1.0f : 0.0f), turn * 1, 2}));
  }
  auto from_bytes = import_gltf_bytes(as_bytes(glb), PersistentFile::file_system(dir / "big.glb"), true);
  ASSERT_TRUE(from_bytes.ok());
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(from_bytes->meshes[k].positions, from_file->meshes[k].positions);
    EXPECT_EQ(from_bytes->meshes[k].normals, from_file->meshes[k].normals);
    EXPECT_EQ(from_bytes->meshes[k].uvs, from_file->meshes[k].uvs);
  }
}

// A GLB of 16 MiB or more keeps packed float attributes where the file stores them until they
// are expanded, works on them there and hands back the file's pages as they are done with. Laid
// out as exporters may: accessors that two primitives share, a mesh placed twice, tangents that
// overlap the normals' bytes, normals interleaved with positions, normals that run past the end
// of the data, a mesh no node places. Each must import as the same bytes held in memory do.
TEST(GltfImport, LargeFileAttributesWorkedOnInPlaceMatchTheBytes) {
  constexpr std::uint32_t kVertices = 6000;  // several pages of each attribute
  GltfBuilder b;
  // The filler alone takes the file over 16 MiB, so the attributes can stay small enough to build
  // and compare quickly and the file still counts as large.
  b.add_view(std::string(std::size_t{16} << 20, '\x7f'));  // bytes no accessor reads
  std::vector<float> pos, nrm, uv, tan, interleaved;
  std::vector<std::uint32_t> forward, backward;
  for (std::uint32_t v = 0; v < kVertices; ++v) {
    const float a = static_cast<float>(v) * 1e-3f;
    pos.insert(pos.end(), {a, 2 * a, 1});
    // The length varies from vertex to vertex, so a normal that is normalised twice, or not at
    // all, can show up as a difference between the two imports.
    nrm.insert(nrm.end(), {std::cos(a) * 3, std::sin(a), 0.5f});  // not of unit length
    uv.insert(uv.end(), {a, 0.25f + a});
    tan.insert(tan.end(), {std::sin(a), 2, std::cos(a), v % 2 ? 1.0f : -1.0f});
    interleaved.insert(interleaved.end(), {a, 2 * a, 1, std::cos(a) * 3, std::sin(a), 0.5f});
  }
  // Three corners per vertex give 6000 triangles. As 7919 shares no factor with 6000, each vertex
  // is used three times. The second list counts from the other end, so the two primitives that
  // share attributes want different values at the same corner.
  for (std::uint32_t c = 0; c < 3 * kVertices; ++c) {
    forward.push_back(static_cast<std::uint32_t>((c * 7919ull) % kVertices));
    backward.push_back(kVertices - 1 - forward.back());
  }
  const auto p = b.add_floats(pos, 3, "VEC3");
  const auto n = b.add_floats(nrm, 3, "VEC3");
  const auto t = b.add_floats(uv, 2, "VEC2");
  const auto g = b.add_floats(tan, 4, "VEC4");
  const auto fwd = b.add_data(forward, 5125, forward.size(), "SCALAR");
  const auto bwd = b.add_data(backward, 5125, backward.size(), "SCALAR");
  const Json shared = {{"POSITION", p}, {"NORMAL", n}, {"TEXCOORD_0", t}, {"TANGENT", g}};
  // Mesh 0: two primitives reading the same attributes, placed by nodes 0 and 1.
  Json mesh0 = {{"primitives", Json::array()}};
  for (auto indices : {fwd, bwd}) mesh0["primitives"].push_back({{"attributes", shared}, {"indices", indices}});
  b.doc["meshes"].push_back(mesh0);
  // Mesh 1: tangents read from the normals' bytes, 12 bytes in.
  const auto view_of_n = b.doc["accessors"][n]["bufferView"].get<std::uint64_t>();
  // The accessor covers 12 + 3000 * 16 = 48012 of the 72000 bytes of normals, so it stays inside
  // the view while sharing bytes with the normals the same mesh uses. Writing converted normals
  // over them too early would spoil these tangents.
  b.doc["accessors"].push_back({{"bufferView", view_of_n}, {"byteOffset", 12}, {"componentType", 5126},
                                {"count", kVertices / 2}, {"type", "VEC4"}});
  const std::uint64_t overlapping = b.doc["accessors"].size() - 1;
  b.add_mesh({{"attributes", {{"POSITION", p}, {"NORMAL", n}, {"TANGENT", overlapping}}}, {"indices", fwd}});
  // Mesh 2: positions and normals interleaved; UVs of their own.
  const auto mixed = b.add_view(testing::raw_bytes(interleaved), 24);
  const auto mp = b.add_accessor(mixed, 5126, kVertices, "VEC3");
  b.doc["accessors"].push_back({{"bufferView", mixed}, {"byteOffset", 12}, {"componentType", 5126},
                                {"count", kVertices}, {"type", "VEC3"}});
  const std::uint64_t mn = b.doc["accessors"].size() - 1;
  b.add_mesh({{"attributes", {{"POSITION", mp}, {"NORMAL", mn}, {"TEXCOORD_0", b.add_floats(uv, 2, "VEC2")}}},
              {"indices", bwd}});
  // Mesh 3: placed by no node.
  b.add_mesh({{"attributes", {{"POSITION", p}, {"TEXCOORD_0", b.add_floats(uv, 2, "VEC2")}}}, {"indices", fwd}});
  // Mesh 4: normals that claim more vertices than the data holds (the last bytes of the file).
  const auto short_normals = b.add_floats(std::vector<float>(nrm.begin(), nrm.begin() + 3 * (kVertices - 100)), 3, "VEC3");
  b.doc["accessors"][short_normals]["count"] = kVertices;
  b.add_mesh({{"attributes", {{"POSITION", p}, {"NORMAL", short_normals}}}, {"indices", fwd}});
  // Uneven scale and a rotation on normals that are not of unit length exercise the full
  // transform. The rotation is a unit quaternion, as 0.36 + 0.64 = 1. No node names mesh 3.
  b.doc["nodes"] = {{{"mesh", 0}, {"rotation", {0, 0.6, 0, 0.8}}, {"scale", {1, 2, 3}}},
                    {{"mesh", 0}, {"translation", {1, 0, 0}}},
                    {{"mesh", 1}, {"scale", {2, 1, 1}}},
                    {{"mesh", 2}},
                    {{"mesh", 4}, {"scale", {1, 1, -1}}}};
  const std::string glb = b.glb();
  ASSERT_GT(glb.size(), std::size_t{16} << 20);

  TestDir dir;
  const auto path = dir.write("layouts.glb", glb);
  for (bool geometry_only : {true, false}) {
    SCOPED_TRACE(geometry_only ? "geometry only" : "with materials");
    auto from_file = import_scene_file(PersistentFile::file_system(path), geometry_only);
    auto from_bytes = import_gltf_bytes(as_bytes(glb), PersistentFile::file_system(path), geometry_only);
    ASSERT_TRUE(from_file.ok()) << error_summary(from_file);
    ASSERT_TRUE(from_bytes.ok()) << error_summary(from_bytes);
    // Mesh 0 gives two primitives times two placements, which is 4, and meshes 1, 2 and 4 give one
    // each. The last, at index 6, is mesh 4.
    ASSERT_EQ(from_file->meshes.size(), 7u);  // mesh 0 twice over, meshes 1, 2 and 4
    ASSERT_EQ(from_bytes->meshes.size(), 7u);
    // The import from memory is the reference here; no expected values are written out. Whatever
    // layout the file import works on in place, it must end with identical arrays.
    for (std::size_t k = 0; k < 7; ++k) {
      const IrMesh& f = from_file->meshes[k];
      const IrMesh& m = from_bytes->meshes[k];
      EXPECT_EQ(f.positions, m.positions) << "mesh " << k;
      EXPECT_EQ(f.indices, m.indices) << "mesh " << k;
      EXPECT_EQ(f.normals, m.normals) << "mesh " << k;
      EXPECT_EQ(f.uvs, m.uvs) << "mesh " << k;
      EXPECT_EQ(f.tangents, m.tangents) << "mesh " << k;
      EXPECT_TRUE(IrMesh::is_valid(f)) << "mesh " << k;
    }
    // The last mesh's vertices past the normals read take the default.
    ASSERT_TRUE(from_file->meshes[6].normals);
    // Looks for the corner that uses vertex 5999, one of the 100 without a normal. The default (0,
    // 1, 0) has no z part, so the node's mirroring of z leaves it unchanged.
    EXPECT_EQ((*from_file->meshes[6].normals)[std::find(forward.begin(), forward.end(), kVertices - 1) - forward.begin()],
              (Vec3{0, 1, 0}));
  }
}

// Every glTF file of Debian's assimp-testmodels imports or fails with an error; the
// well-known ones give the expected results.
TEST(GltfImport, RealWorldSampleFiles) {
  const std::filesystem::path root = "/usr/share/assimp/models";
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "assimp-testmodels is not installed";
  int imported = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto file = PersistentFile::file_system(entry.path());
    const auto ext = scene_file_extension(file);
    if (ext != "gltf" && ext != "glb" && ext != "vrm") continue;
    for (bool geometry_only : {false, true}) {
      auto r = import_scene_file(file, geometry_only);
      // A file may be refused, since the samples include formats and extensions that are not
      // supported. What this loop asks is that the import returns, and that a scene it does return
      // is consistent.
      if (!r.ok()) continue;
      ++imported;
      for (const IrMesh& m : r->meshes) {
        // With geometry_only set the meshes carry no materials, and the test on m.materials in the
        // loop condition then skips the body. Otherwise each face's index must lie within the
        // scene's material list.
        for (std::size_t f = 0; m.materials && f < m.materials->size(); ++f) {
          EXPECT_LT((*m.materials)[f], r->materials.size()) << entry.path();
        }
      }
    }
  }
  EXPECT_GT(imported, 20);

  auto import = [&](const char* rel) { return import_scene_file(PersistentFile::file_system(root / rel), false); };
  for (const char* rel : {"glTF2/BoxTextured-glTF/BoxTextured.gltf", "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb",
                          "glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf"}) {
    auto r = import(rel);
    ASSERT_TRUE(r.ok()) << rel << " " << error_summary(r);
    ASSERT_EQ(r->meshes.size(), 1u) << rel;
    // A box with separate corners for each side: 6 * 4 = 24 vertices, and 12 triangles with 36
    // corners. The three packagings of the model must agree.
    EXPECT_EQ(meshes_summary(r), "Mesh v24 c36 f12 n uv m0") << rel;
    EXPECT_TRUE(IrMesh::is_valid(r->meshes[0]));
    ASSERT_EQ(r->textures.size(), 1u) << rel;
    EXPECT_EQ(r->materials[0].albedo_texture, 0u);
  }
  EXPECT_EQ(error_summary(import("glTF2/draco/2CylinderEngine.gltf")),
            "UnsupportedGltfExtensions: KHR_draco_mesh_compression");
  EXPECT_EQ(error_summary(import("glTF/BoxTextured-glTF/BoxTextured.gltf")), "UnsupportedGltfVersion 1");
  EXPECT_EQ(error_summary(import("glTF2/MissingBin/BoxTextured.gltf")),
            "ExternalDependencyUnavailable: BoxTextured0.bin");
  auto engine = import("glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb");
  ASSERT_TRUE(engine.ok()) << error_summary(engine);
  EXPECT_GT(engine->meshes.size(), 20u);
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

// Joins the corner indices of the meshes in order. A failed import gives an empty list, which then
// differs from any expected triangles.
std::vector<std::uint64_t> corner_list(const Result<IrScene, SceneIoError>& r) {
  std::vector<std::uint64_t> out;
  if (r.ok()) {
    for (const IrMesh& m : r->meshes) out.insert(out.end(), m.indices.begin(), m.indices.end());
  }
  return out;
}

TEST(GltfImport, StripsAndFansBecomeTrianglesWoundAsGltfSays) {
  GltfBuilder b;
  const std::uint64_t pos = b.add_floats(std::vector<float>(15, 0.25f), 3, "VEC3");  // five vertices
  // Five vertices make three triangles in both modes. In the strip, triangle 1 would be 1, 2, 3
  // and is written 1, 3, 2, because consecutive strip triangles alternate in direction and would
  // otherwise face opposite ways.
  const std::pair<int, std::vector<std::uint64_t>> cases[] = {
      {5, {0, 1, 2, 1, 3, 2, 2, 3, 4}},  // strip: odd triangles swap their last two corners
      {6, {1, 2, 0, 2, 3, 0, 3, 4, 0}},  // fan around the first corner
  };
  for (const auto& [mode, want] : cases) {
    GltfBuilder g = b;
    g.add_mesh({{"attributes", {{"POSITION", pos}}}, {"mode", mode}});
    auto r = import_text(g.glb());
    ASSERT_TRUE(r.ok()) << error_summary(r);
    EXPECT_EQ(corner_list(r), want) << mode;
    EXPECT_EQ(r->meshes[0].face_sizes.size(), 3u);
  }
}

// A valid file whose nodes place nothing (cameras, lights, empty groups) is no invalid file.
TEST(GltfImport, NodesWithoutMeshesHoldNoTriangles) {
  GltfBuilder b;
  // The document has no meshes at all. This differs from the case where meshes exist but no node
  // places them, which imports them untransformed.
  b.doc["nodes"] = Json::array({{{"name", "camera"}, {"children", {1}}}, {{"name", "light"}}});
  b.doc["scenes"] = Json::array({{{"nodes", {0}}}});
  for (const std::string& data : {b.glb(), b.gltf()}) EXPECT_EQ(error_summary(import_text(data)), kNoTriangles);
}

TEST(GltfImport, PointsAndLinesAloneAreRefusedWithOneWarning) {
  GltfBuilder b;
  const std::uint64_t pos = b.add_floats(std::vector<float>(9, 0.25f), 3, "VEC3");
  // One primitive of points and one of lines share a mesh. The warning counts them together as 2
  // and is printed once, not once per primitive.
  b.doc["meshes"] = Json::array({{{"primitives", Json::array({{{"attributes", {{"POSITION", pos}}}, {"mode", 0}},
                                                              {{"attributes", {{"POSITION", pos}}}, {"mode", 1}}})}}});
  ::testing::internal::CaptureStderr();
  auto r = import_text(b.glb());
  // The capture has to end before the checks, so that their own output goes where it should.
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(error_summary(r), kNoTriangles);
  EXPECT_EQ(log,
            "Warning: glTF file 'scene.glb': 2 point and line primitives were skipped; only triangles are imported\n");
}

TEST(GltfImport, SparseAccessorsReplaceTheirElements) {
  GltfBuilder b;
  const std::uint64_t pos = b.add_floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, "VEC3");
  // Two replacements are listed: element 2 takes (5, 6, 7), and element 7 does not exist in an
  // accessor of three, so its value is dropped and the others still apply.
  const std::uint64_t sparse_indices = b.add_view(testing::raw_bytes(std::vector<std::uint16_t>{2, 7}));
  const std::uint64_t sparse_values = b.add_view(testing::raw_bytes(std::vector<float>{5, 6, 7, 8, 8, 8}));
  const Json sparse = {{"count", 2},
                       {"indices", {{"bufferView", sparse_indices}, {"componentType", 5123}}},
                       {"values", {{"bufferView", sparse_values}}}};
  b.doc["accessors"][pos]["sparse"] = sparse;
  // An accessor without a view starts as zeros.
  b.doc["accessors"].push_back({{"componentType", 5126}, {"count", 3}, {"type", "VEC3"}, {"sparse", sparse}});
  // The same replacements over zeros leave elements 0 and 1 at the origin, which shows that the
  // base comes from the accessor and not from the first mesh's data.
  const std::uint64_t zeros = b.doc["accessors"].size() - 1;
  b.add_mesh({{"attributes", {{"POSITION", pos}}}});
  b.add_mesh({{"attributes", {{"POSITION", zeros}}}});
  for (const std::string& data : {b.glb(), b.gltf()}) {
    auto r = import_text(data);
    ASSERT_TRUE(r.ok()) << error_summary(r);
    ASSERT_EQ(r->meshes.size(), 2u);
    EXPECT_EQ(r->meshes[0].positions, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {5, 6, 7}}));  // index 7 is past the end
    EXPECT_EQ(r->meshes[1].positions, (std::vector<Vec3>{{0, 0, 0}, {0, 0, 0}, {5, 6, 7}}));
  }
}

TEST(GltfImport, ADocumentWithoutBuffersIsASceneWithoutBuffers) {
  // Only a primitive that needs a buffer makes the missing list an error.
  GltfBuilder b;
  // The accessor has no view of its own and its sparse count is 0, so no bytes are needed, yet its
  // sparse part still names view 0 in a document without views.
  b.doc["accessors"] = Json::array(
      {{{"componentType", 5126}, {"count", 3}, {"type", "VEC3"},
        {"sparse", {{"count", 0}, {"indices", {{"bufferView", 0}, {"componentType", 5121}}}, {"values", {{"bufferView", 0}}}}}}});
  b.add_mesh({{"attributes", {{"POSITION", 0}}}});
  Json doc = b.doc;
  doc.erase("buffers");
  // The text comes from doc.dump() and not from gltf(), which would add an empty buffers list and
  // defeat the purpose.
  EXPECT_EQ(error_summary(import_text(doc.dump())), "InvalidDirectory");  // view 0 does not exist
  doc["accessors"][0]["sparse"].erase("indices");
  doc["accessors"][0]["sparse"].erase("values");
  // With those references gone nothing points at a buffer. The accessor is three zero vertices,
  // which still make one face.
  auto r = import_text(doc.dump());
  ASSERT_TRUE(r.ok()) << error_summary(r);
  EXPECT_EQ(r->meshes[0].face_sizes.size(), 1u);
}

TEST(GltfImport, ManyPlacementsOfOneMeshAreRefusedBeforeTheyAreMade) {
  // 2000 nodes over one mesh of 30 000 corners: about 1.3 GB of copies from a small file.
  GltfBuilder b;
  std::vector<float> positions(3 * 30000, 0.5f);
  const std::uint64_t pos = b.add_floats(positions, 3, "VEC3");
  const std::uint64_t nrm = b.add_floats(positions, 3, "VEC3");
  b.add_mesh({{"attributes", {{"POSITION", pos}, {"NORMAL", nrm}}}});
  // Each node takes a few bytes of JSON but asks for its own copy of 30000 corners, which is how a
  // small file can demand a very large scene.
  for (int i = 0; i < 2000; ++i) b.doc["nodes"].push_back({{"mesh", 0}});
  auto r = import_text(b.glb());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, SceneIoError::Kind::SceneTooLarge);
  // The message goes on after "allowed for ", so the test fixes its beginning only.
  EXPECT_TRUE(r.error().text.starts_with("scene too large: 2000 placements of mesh 'mesh_0' would take more than the "
                                         "256 MiB allowed for "))
      << r.error().text;
  // A few placements are fine.
  b.doc["nodes"] = Json::array({{{"mesh", 0}}, {{"mesh", 0}}});
  EXPECT_TRUE(import_text(b.glb()).ok());
}

TEST(GltfImport, AnImageOfAnUnsupportedFormatIsNamedWithItsFormat) {
  TestDir dir;
  // A 2 x 2 true-colour TGA: no signature, known by its header.
  std::string tga(18, '\0');
  // The header states 2 by 2 pixels of 24 bits, and 2 * 2 * 3 gives the 12 bytes of pixel data
  // appended next.
  tga[2] = 2, tga[12] = 2, tga[14] = 2, tga[16] = 24;
  tga += std::string(12, '\x7F');
  // Several signatures contain zero bytes, so their lengths are given explicitly; without that the
  // string would end at the first zero. The AVIF literal is split after \x1C because the f that
  // follows is a hex digit and would be taken into the escape.
  const struct {
    const char* file;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"tex.ktx2", std::string("\xABKTX 20\xBB\r\n\x1A\n", 12) + std::string(64, '\0'), "KTX2 images are not supported"},
      {"tex.tga", tga, "TGA images are not supported"},
      {"tex.avif", std::string("\0\0\0\x1C" "ftypavif", 12) + std::string(32, '\0'), "AVIF images are not supported"},
      {"tex.psd", "8BPS" + std::string(40, '\0'), "PSD images are not supported"},
      {"tex.png", "not an image at all", "its bytes could not be decoded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    dir.write(c.file, c.bytes);
    GltfBuilder b;
    b.add_mesh({{"attributes", {{"POSITION", b.add_floats(std::vector<float>(9, 0.5f), 3, "VEC3")}}}, {"material", 0}});
    b.doc["images"] = Json::array({{{"uri", c.file}}});
    b.doc["textures"] = Json::array({{{"source", 0}}});
    b.doc["materials"] = Json::array({{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}});
    const std::string glb = b.glb();
    ::testing::internal::CaptureStderr();
    auto r = import_gltf_bytes(as_bytes(glb), PersistentFile::file_system(dir / "scene.glb"), false);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok()) << error_summary(r);
    EXPECT_FALSE(r->materials[0].albedo_texture);
    // One text is expected in two places: in the warning on stderr, behind "Warning: glTF ", and
    // unchanged in the scene's left_out list.
    const std::string text = fmt::format("image '{}' left out: {}", c.file, c.reason);
    EXPECT_EQ(log, "Warning: glTF " + text + "\n");
    EXPECT_EQ(r->left_out, (std::vector<std::string>{text}));
  }
}

TEST(GltfImport, AWebpTextureIsReadAndItsFallbackUsedOnlyWhenItGivesNothing) {
  using testing::ByteVec;
  const ByteVec green = testing::make_webp_lossless({0, 255, 0, 255}, 1, 1);
  const std::string png = [] {
    const ByteVec v = testing::make_png(6, 8, 1, 1, {255, 0, 0, 255});
    return std::string(v.begin(), v.end());
  }();
  GltfBuilder b;
  b.add_mesh({{"attributes", {{"POSITION", b.add_floats(std::vector<float>(9, 0.5f), 3, "VEC3")}}}, {"material", 0}});
  const std::uint64_t webp_view = b.add_view(std::string(green.begin(), green.end()));
  static constexpr char kBroken[] = "RIFF\x10\0\0\0WEBPVP8L broken";
  // The data contains zero bytes, so its length comes from sizeof, less one for the terminator. A
  // view made from the bare pointer would stop after five bytes.
  const std::uint64_t broken_view = b.add_view(std::string_view(kBroken, sizeof kBroken - 1));
  b.doc["extensionsUsed"] = Json::array({"EXT_texture_webp"});
  b.doc["extensionsRequired"] = Json::array({"EXT_texture_webp"});
  b.doc["images"] = Json::array({{{"bufferView", webp_view}, {"mimeType", "image/webp"}, {"name", "green"}},
                                 {{"bufferView", b.add_view(png)}, {"name", "red"}},
                                 {{"bufferView", broken_view}, {"name", "broken"}}});
  b.doc["textures"] = Json::array({
      {{"extensions", {{"EXT_texture_webp", {{"source", 0}}}}}},                 // WebP only
      {{"source", 1}, {"extensions", {{"EXT_texture_webp", {{"source", 0}}}}}},  // WebP with a fallback
      {{"source", 1}, {"extensions", {{"EXT_texture_webp", {{"source", 2}}}}}},  // broken WebP, fallback
  });
  // One material per texture, with the same number, so the albedo indices below show directly
  // which image each texture ended up with.
  for (int i = 0; i < 3; ++i) {
    b.doc["materials"].push_back({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", i}}}}}});
  }
  ::testing::internal::CaptureStderr();
  auto r = import_text(b.glb());
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok()) << error_summary(r);
  std::vector<std::string> names;
  for (const auto& t : r->textures) names.push_back(t.name);
  // The fallback is decoded only for the texture whose WebP image failed.
  EXPECT_EQ(names, (std::vector<std::string>{"green", "red"}));
  EXPECT_EQ(r->textures[0].texel8(0), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
  // Textures 0 and 1 share the decoded WebP image, and the second one's fallback is not used.
  // Texture 2 falls back to "red", which has index 1 because the broken image takes no place in
  // the list.
  EXPECT_EQ(r->materials[0].albedo_texture, 0u);
  EXPECT_EQ(r->materials[1].albedo_texture, 0u);
  EXPECT_EQ(r->materials[2].albedo_texture, 1u);
  // The broken image is reported although its fallback stood in for it.
  EXPECT_EQ(r->left_out, (std::vector<std::string>{"image 'broken' left out: its bytes could not be decoded"}));
}

}  // namespace
}  // namespace orvel
