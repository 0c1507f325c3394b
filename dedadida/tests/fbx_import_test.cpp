#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "dedadida/fbx/fbx_document.h"
#include "dedadida/fbx/fbx_import.h"
#include "dedadida/scene_import.h"
#include "image_fixtures.h"
#include "test_dir.h"

namespace orvel {
namespace {

using testing::TestDir;

// ---- ASCII fixtures ----

struct AsciiFbx {
  std::string objects, connections;

  AsciiFbx& model(long id, const std::string& name, const std::string& props = "", long parent = 0) {
    objects += "Model: " + std::to_string(id) + ", \"Model::" + name + "\", \"Mesh\" {\n Properties70: {\n" + props +
               " }\n}\n";
    return oo(id, parent);
  }
  AsciiFbx& geometry(long id, const std::string& name, const std::string& body) {
    objects += "Geometry: " + std::to_string(id) + ", \"Geometry::" + name + "\", \"Mesh\" {\n" + body + "}\n";
    return *this;
  }
  AsciiFbx& object(const std::string& text) {
    objects += text;
    return *this;
  }
  AsciiFbx& oo(long child, long parent) {
    connections += "C: \"OO\"," + std::to_string(child) + "," + std::to_string(parent) + "\n";
    return *this;
  }
  AsciiFbx& op(long child, long parent, const std::string& prop) {
    connections += "C: \"OP\"," + std::to_string(child) + "," + std::to_string(parent) + ", \"" + prop + "\"\n";
    return *this;
  }
  std::string text() const {
    return "; FBX 7.4.0 project file\nFBXHeaderExtension: {\n FBXHeaderVersion: 1003\n FBXVersion: 7400\n}\n"
           "Objects: {\n" +
           objects + "}\nConnections: {\n" + connections + "}\n";
  }
};

std::string array(const std::string& name, const std::string& values) {
  const auto n = values.empty() ? 0 : std::count(values.begin(), values.end(), ',') + 1;
  return name + ": *" + std::to_string(n) + " {\n a: " + values + "\n}\n";
}

std::string p_vec(const std::string& name, double x, double y, double z) {
  return "P: \"" + name + "\", \"Lcl Translation\", \"\", \"A\"," + std::to_string(x) + "," + std::to_string(y) + "," +
         std::to_string(z) + "\n";
}

std::string layer(const std::string& kind, const std::string& name, const std::string& mapping,
                  const std::string& data) {
  return "LayerElement" + kind + ": 0 {\n Name: \"" + name + "\"\n MappingInformationType: \"" + mapping +
         "\"\n ReferenceInformationType: \"Direct\"\n" + data + "}\n";
}

const std::string kQuadVerts = array("Vertices", "0,0,0,1,0,0,1,1,0,0,1,0");
const std::string kQuad = kQuadVerts + array("PolygonVertexIndex", "0,1,2,-4");

struct Imported {
  Result<IrScene, SceneIoError> result;
  std::string log;
};

Imported import_text(const TestDir& dir, const std::string& name, const std::string& text, bool geometry_only = false) {
  auto file = PersistentFile::file_system(dir.write(name, text));
  ::testing::internal::CaptureStderr();
  auto r = import_scene_file(file, geometry_only);
  return {std::move(r), ::testing::internal::GetCapturedStderr()};
}

bool has_line(const std::string& log, const std::string& line) { return log.find(line + "\n") != std::string::npos; }

// ---- a small binary writer ----

struct BinaryWriter {
  bool wide;
  std::string out;

  explicit BinaryWriter(std::uint32_t version) : wide(version >= 7500) {
    out = std::string("Kaydara FBX Binary  \0\x1a\0", 23);
    put<std::uint32_t>(version);
  }
  template <typename T>
  static void put_to(std::string& s, T v) {
    s.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  template <typename T>
  void put(T v) {
    put_to(out, v);
  }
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
  static std::string prop_array(char code, const std::vector<double>& values, bool compress) {
    std::string raw;
    for (double v : values) {
      if (code == 'd') put_to(raw, v);
      else put_to(raw, static_cast<std::int32_t>(v));
    }
    std::string data = raw;
    if (compress) {
      uLongf len = compressBound(static_cast<uLong>(raw.size()));
      data.resize(len);
      compress2(reinterpret_cast<Bytef*>(data.data()), &len, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 9);
      data.resize(len);
    }
    std::string p(1, code);
    put_to<std::uint32_t>(p, static_cast<std::uint32_t>(values.size()));
    put_to<std::uint32_t>(p, compress ? 1 : 0);
    put_to<std::uint32_t>(p, static_cast<std::uint32_t>(data.size()));
    return p + data;
  }
  // A record at the current end; `body` writes the children.
  template <typename Fn>
  void record(const std::string& name, const std::vector<std::string>& props, Fn body) {
    const std::size_t start = out.size();
    std::string plist;
    for (const auto& p : props) plist += p;
    if (wide) {
      put<std::uint64_t>(0), put<std::uint64_t>(props.size()), put<std::uint64_t>(plist.size());
    } else {
      put<std::uint32_t>(0), put<std::uint32_t>(static_cast<std::uint32_t>(props.size())),
          put<std::uint32_t>(static_cast<std::uint32_t>(plist.size()));
    }
    out += static_cast<char>(name.size());
    out += name + plist;
    const std::size_t before = out.size();
    body();
    if (out.size() != before) out.append(wide ? 25 : 13, '\0');
    const std::uint64_t end = out.size();
    if (wide) std::memcpy(out.data() + start, &end, 8);
    else {
      const std::uint32_t e32 = static_cast<std::uint32_t>(end);
      std::memcpy(out.data() + start, &e32, 4);
    }
  }
  void leaf(const std::string& name, const std::vector<std::string>& props) {
    record(name, props, [] {});
  }
  std::string finish() { return out + std::string(wide ? 25 : 13, '\0'); }
};

std::string binary_quad(std::uint32_t version, bool compress) {
  BinaryWriter w(version);
  w.record("Objects", {}, [&] {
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
    w.leaf("C", {BinaryWriter::prop_string("OO"), BinaryWriter::prop_i64(10), BinaryWriter::prop_i64(0)});
    w.leaf("C", {BinaryWriter::prop_string("OO"), BinaryWriter::prop_i64(20), BinaryWriter::prop_i64(10)});
  });
  return w.finish();
}

std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(FbxReader, BinaryHeadersAndArrayEncodings) {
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
    EXPECT_EQ(m.corner_vertices, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(m.normals_generated);
  }
}

// Declared lengths and counts are claims: every lie is an error, never a read past the data.
TEST(FbxReader, MalformedBinaryIsAnError) {
  const std::string good = binary_quad(7500, true);
  std::vector<std::string> bad;
  for (std::size_t cut : {std::size_t{10}, std::size_t{26}, std::size_t{40}, good.size() / 2, good.size() - 30}) {
    bad.push_back(good.substr(0, cut));
  }
  std::string version = good;
  version[23] = 0x20;  // 7500 -> a version far outside 7.x
  version[25] = 0x20;
  bad.push_back(version);
  // An array claiming 2^31 numbers from a few compressed bytes.
  auto pos = good.find("Vertices") + 8;
  std::string count = good;
  const std::uint32_t huge = 0x80000000u;
  std::memcpy(count.data() + pos + 1, &huge, 4);
  bad.push_back(count);
  std::string encoding = good;
  encoding[pos + 5] = 7;
  bad.push_back(encoding);
  std::string type = good;
  type[pos] = 'Z';
  bad.push_back(type);
  for (const std::string& b : bad) {
    auto r = fbx::load_scene(as_bytes(b), {});
    EXPECT_FALSE(r.ok()) << b.size();
  }
  // Deep nesting is bounded.
  BinaryWriter w(7400);
  std::function<void(int)> nest = [&](int d) {
    if (d > 0) w.record("N", {}, [&] { nest(d - 1); });
  };
  nest(100);
  EXPECT_FALSE(fbx::parse_document(as_bytes(w.finish())).ok());
  std::string ascii = "FBXHeaderExtension: {\n FBXVersion: 7400\n}\n";
  for (int i = 0; i < 100; ++i) ascii += "N: {\n";
  EXPECT_FALSE(fbx::parse_document(as_bytes(ascii)).ok());
}

TEST(FbxReader, AsciiValues) {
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
  EXPECT_EQ(doc->root.child("Arr")->props[0].ints, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(doc->root.child("F")->props[0].floats.size(), 2u);
  EXPECT_EQ(doc->root.child("Content")->props[0].s, "hello");
  for (const char* broken : {"", "garbage", "FBXHeaderExtension: {\n FBXVersion: 6100\n}\n",
                             "FBXHeaderExtension: {\n FBXVersion: 7400\n", "A: \"open\n", "}\n"}) {
    EXPECT_FALSE(fbx::parse_document(as_bytes(broken)).ok()) << broken;
  }
}

// Every FBX file of Debian's assimp-testmodels parses and imports; the broken one fails.
TEST(FbxImport, SampleFiles) {
  const std::filesystem::path root = "/usr/share/assimp/models/FBX";
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "assimp-testmodels is not installed";
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    auto file = PersistentFile::file_system(entry.path());
    if (scene_file_extension(file) != "fbx") continue;
    ++files;
    ::testing::internal::CaptureStderr();
    auto r = import_fbx_scene(file, false);
    const std::string log = ::testing::internal::GetCapturedStderr();
    if (entry.path().filename() == "transparentTest.fbx") {
      EXPECT_FALSE(r.ok());
      EXPECT_NE(log.find("[dedadida::fbx] Failed to parse 'transparentTest.fbx': "), std::string::npos);
      continue;
    }
    ASSERT_TRUE(r.ok()) << entry.path() << "\n" << log;
    EXPECT_FALSE(r->meshes.empty()) << entry.path();
    for (const IrMesh& m : r->meshes) EXPECT_TRUE(IrMesh::is_valid(m) && m.normals) << entry.path();
  }
  EXPECT_GE(files, 19);
}

// Counts checked by hand against the files' own array sizes and object lists.
TEST(FbxImport, SampleFileCounts) {
  const std::filesystem::path root = "/usr/share/assimp/models/FBX";
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "assimp-testmodels is not installed";
  struct Case {
    const char* file;
    std::size_t nodes, meshes, materials;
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
    const auto bytes = PersistentFile::file_system(root / c.file).read();
    auto scene = fbx::load_scene(bytes, {});
    ASSERT_TRUE(scene.ok()) << scene.error();
    std::printf("%s nodes=%zu meshes=%zu materials=%zu textures=%zu\n", c.file, scene->nodes.size(),
                scene->meshes.size(), scene->materials.size(), scene->textures.size());
    for (const fbx::Mesh* m : scene->meshes) {
      std::printf("  %s cp=%zu faces=%zu corners=%llu\n", m->name.c_str(), m->control_points.size(), m->faces.size(),
                  static_cast<unsigned long long>(m->corner_count));
    }
    EXPECT_EQ(scene->nodes.size(), c.nodes);
    EXPECT_EQ(scene->meshes.size(), c.meshes);
    EXPECT_EQ(scene->materials.size(), c.materials);
    ASSERT_FALSE(scene->meshes.empty());
    EXPECT_EQ(scene->meshes[0]->control_points.size(), c.first_points);
    EXPECT_EQ(scene->meshes[0]->faces.size(), c.first_faces);
    EXPECT_EQ(scene->meshes[0]->corner_count, c.first_corners);
  }
}

}  // namespace
}  // namespace orvel
