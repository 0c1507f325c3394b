#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dedadida/scene_import.h"
#include "test_dir.h"

namespace orvel {
namespace {

using testing::TestDir;

std::string binary_stl(std::uint32_t declared, std::uint32_t records, std::size_t extra = 0) {
  std::string out(80, 's');
  out.replace(0, 5, "solid");
  out.append(reinterpret_cast<const char*>(&declared), 4);
  for (std::uint32_t i = 0; i < records; ++i) {
    float v[12] = {0, 0, 1, float(i), 0, 0, 1, 0, 0, 0, 1, 0};
    out.append(reinterpret_cast<const char*>(v), sizeof v);
    out.append(2, '\0');
  }
  return out + std::string(extra, 'x');
}

// "vN iN f[sizes] n[first normal]" of the single mesh, or the error's kind name.
std::string import_summary(const TestDir& dir, const std::string& bytes, const std::string& name = "part.stl") {
  auto r = import_stl_scene(PersistentFile::file_system(dir.write(name, bytes)));
  if (!r.ok()) return std::string(scene_io_error_name(r.error().kind));
  EXPECT_EQ(r->meshes.size(), 1u);
  EXPECT_EQ(r->nodes.size(), 1u);
  const IrMesh& m = r->meshes[0];
  std::string out = fmt::format("v{} i{} f[{}]", m.positions.size(), m.indices.size(), fmt::join(m.face_sizes, ","));
  if (m.normals && !m.normals->empty()) {
    const Vec3& n = m.normals->front();
    out += fmt::format(" n({} {} {})", n.x, n.y, n.z);
  }
  return out;
}

TEST(StlImport, BinaryAndAsciiCases) {
  TestDir dir;
  const std::string facet = "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n";
  std::string looks_ascii = "solid x\n" + facet;
  looks_ascii.resize(84 + 50, ' ');
  std::memset(looks_ascii.data() + 80, 0, 4);
  looks_ascii[80] = 1;  // N = 1 and 84 + 50 fits: binary after all
  std::string seven;
  for (int i = 0; i < 7; ++i) seven += "vertex 1 2 3\n";
  const std::pair<std::string, std::string> cases[] = {
      {binary_stl(0, 0), "v0 i0 f[]"},
      {binary_stl(2, 3), "v6 i6 f[3,3] n(0 0 1)"},
      {binary_stl(3, 2), "UnsupportedFormat"},  // declared count does not fit: not binary, not ASCII
      {"solid cube", "UnsupportedFormat"},
      {"solidcube\n" + facet, "UnsupportedFormat"},
      {"", "UnsupportedFormat"},
      {"solid x\n", "UnsupportedFormat"},
      {"solid part\n" + facet + "endsolid part\n", "v3 i3 f[3] n(0 0 1)"},
      {"solid\r\n" + facet, "v3 i3 f[3] n(0 0 1)"},
      {"solid\tx\nvertex 1 2 3\nvertex 1 2 3\nvertex 1 2 3\n", "v3 i3 f[3] n(0 0 1)"},
      {"solid x\nfacet normal 1 x\nvertex 0 0 0\nvertex 0 0 0\nvertex 0 0 0\nendfacet\n", "v3 i3 f[3] n(1 0 0)"},
      {"solid x\n" + seven, "v7 i7 f[3,3] n(0 0 1)"},
      {"solid x\nfacet normal 0 0 1\nvertex 0 0 0\nvertex 0 0 0\nvertex 0 0 0\nvertex 0 0 0\nendfacet\n" + facet,
       "v7 i7 f[3,3] n(0 0 1)"},
      {"solid x\nvertex 0 0 0\nvertex 0 0 0\nvertex 0 0 0\nvertex 0 0 0\nendfacet\nvertex 0 0 0\nvertex 0 0 0\n"
       "endfacet\n",
       "v6 i6 f[3] n(0 0 1)"},
      {"solid x\n\xFF\xFE invalid utf-8\n", "UnsupportedFormat"},
      // Only lines whose first word is "vertex" are vertices, whatever white space surrounds it.
      {"solid x\nvertexes 1 2 3\nfacet vertex 1\nxvertex\n\xC2\xA0vertex 1 0 0\nvertex\xC2\xA0"
       "2 0 0\nmax vertex\n \tvertex",
       "v3 i3 f[3] n(0 0 1)"},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(import_summary(dir, bytes), want) << bytes.substr(0, 40);
  // Text that starts with "solid" but whose count fits is binary; its "normal" is text bytes.
  EXPECT_EQ(import_summary(dir, looks_ascii).substr(0, 10), "v3 i3 f[3]");
}

TEST(StlImport, NamesAndNormals) {
  TestDir dir;
  auto path = dir.write("part.final.stl", binary_stl(1, 1, 50));
  auto r = import_stl_scene(PersistentFile::file_system(path));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->name, "part.final");
  EXPECT_EQ(r->meshes[0].name, "part.final");
  EXPECT_EQ(r->nodes[0].name, "part.final");
  EXPECT_EQ(r->meshes[0].indices, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(r->meshes[0].normals->size(), 3u);
  EXPECT_FALSE(r->meshes[0].colors || r->meshes[0].uvs || r->meshes[0].materials || r->meshes[0].tangents);
  EXPECT_TRUE(IrMesh::is_valid(r->meshes[0]));
  EXPECT_FALSE(import_stl_scene(PersistentFile::embedded("x.stl")).ok());
}

// A large file is read in pieces cut at line ends: lines and facets that straddle a cut, a normal
// carried across one, CRLF, Unicode white space, vertices before any normal and facets with four
// vertices (whose "endfacet" closes no triangle) must read as they would in one piece.
TEST(StlImport, LargeAsciiReadsAsOnePiece) {
  TestDir dir;
  std::string text = "solid big\r\n";
  std::vector<Vec3> positions, normals;
  Vec3 normal{0, 0, 1};
  std::size_t faces = 0;
  auto vertex = [&](float a, float b, float c, const char* indent) {
    text += fmt::format("{}vertex {} {} {}\r\n", indent, a, b, c);
    positions.push_back({a, b, c});
    normals.push_back(normal);
  };
  text += "vertex 9 9 9\n";  // before any normal
  positions.push_back({9, 9, 9});
  normals.push_back(normal);
  for (int i = 0; text.size() < (std::size_t{5} << 20); ++i) {
    if (i % 7 != 3) {
      normal = {float(i % 5), 1, float(i)};
      text += fmt::format("{}facet normal {} 1 {}\n", std::string(std::size_t(i % 13), ' '), normal.x, normal.z);
    }
    text += i % 11 == 0 ? "\xC2\xA0outer loop\n" : "  outer loop\n";
    const int corners = i % 17 == 5 ? 4 : 3;
    for (int c = 0; c < corners; ++c) vertex(float(i), float(c), float(i % 3) * 0.5f, c == 1 ? "\t " : "   ");
    text += "  endloop\n endfacet\n";
    if (positions.size() % 3 == 0) ++faces;
    if (i % 23 == 0) text += std::string(std::size_t(i % 4000), ' ') + "\n";  // long blank lines move the cuts
  }
  text += "endsolid big\n";
  auto r = import_stl_scene(PersistentFile::file_system(dir.write("big.stl", text)));
  ASSERT_TRUE(r.ok());
  const IrMesh& m = r->meshes[0];
  ASSERT_EQ(m.positions.size(), positions.size());
  ASSERT_EQ(m.normals->size(), normals.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    ASSERT_EQ(m.positions[i], positions[i]) << i;
    ASSERT_EQ((*m.normals)[i], normals[i]) << i;
    ASSERT_EQ(m.indices[i], i);
  }
  EXPECT_EQ(m.face_sizes.size(), faces);
  // One byte that is not UTF-8 anywhere makes it no ASCII STL.
  text[text.size() / 2 + 1] = '\xFF';
  EXPECT_EQ(import_summary(dir, text), "UnsupportedFormat");
}

// A binary file large enough to be read in parts on the pool: every record lands in its own place.
TEST(StlImport, LargeBinaryKeepsEveryRecordInPlace) {
  TestDir dir;
  constexpr std::uint32_t kTriangles = 300000;
  std::string bytes(80, 'b');
  bytes.append(reinterpret_cast<const char*>(&kTriangles), 4);
  auto value = [](std::uint32_t i, int k) { return float(i) + 0.125f * float(k); };
  for (std::uint32_t i = 0; i < kTriangles; ++i) {
    float v[12];
    for (int k = 0; k < 12; ++k) v[k] = value(i, k);
    bytes.append(reinterpret_cast<const char*>(v), sizeof v);
    bytes.append(2, '\0');
  }
  auto r = import_stl_scene(PersistentFile::file_system(dir.write("big.stl", bytes)));
  ASSERT_TRUE(r.ok());
  const IrMesh& m = r->meshes[0];
  ASSERT_EQ(m.positions.size(), 3u * kTriangles);
  ASSERT_EQ(m.face_sizes, std::vector<std::uint16_t>(kTriangles, 3));
  for (std::uint32_t i = 0; i < kTriangles; ++i) {
    for (std::uint32_t c = 0; c < 3; ++c) {
      const std::size_t corner = 3 * i + c;
      const int k = 3 + 3 * int(c);
      ASSERT_EQ(m.positions[corner], (Vec3{value(i, k), value(i, k + 1), value(i, k + 2)})) << corner;
      ASSERT_EQ((*m.normals)[corner], (Vec3{value(i, 0), value(i, 1), value(i, 2)})) << corner;
      ASSERT_EQ(m.indices[corner], corner);
    }
  }
}

// Coordinates are the nearest float to the literal in every form writers use (short ones take
// a quicker path than long ones); anything not wholly a number reads as 0.
TEST(StlImport, CoordinatesAreTheNearestFloat) {
  std::vector<std::string> literals = {"16777216", "16777217", "33554431", "0.1", "-0", ".5", "5.", "1e10", "1e-10",
                                       "1e11", "1e-11", "123456789", "0.000001", "9.999999e-1", "+2.5E+3",
                                       "0.30000001", "1234567.8", "00000000000000000001.5", "3.4028235e38", "1e-45"};
  std::uint64_t state = 7;
  auto next = [&]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  };
  for (int i = 0; i < 3000; ++i) {
    const double v = (double(next() % 2000001) - 1000000.0) / std::pow(10.0, double(next() % 12));
    const int style = i % 4;
    literals.push_back(style == 0 ? fmt::format("{:.6f}", v)
                       : style == 1 ? fmt::format("{:e}", v)
                       : style == 2 ? fmt::format("{}", float(v))
                                    : fmt::format("{:.{}f}", v, next() % 10));
  }
  const std::pair<std::string, float> malformed[] = {{"1e", 0.0f}, {"1e+", 0.0f}, {"1.5x", 0.0f}, {".", 0.0f},
                                                    {"--1", 0.0f}, {"0x10", 0.0f}};
  std::string text = "solid n\n";
  std::vector<float> want;
  for (const std::string& l : literals) {
    text += fmt::format("vertex {} 0 0\n", l);
    want.push_back(std::strtof(l.c_str(), nullptr));
  }
  for (const auto& [l, v] : malformed) {
    text += fmt::format("vertex {} 0 0\n", l);
    want.push_back(v);
  }
  TestDir dir;
  auto r = import_stl_scene(PersistentFile::file_system(dir.write("numbers.stl", text)));
  ASSERT_TRUE(r.ok());
  const IrMesh& m = r->meshes[0];
  ASSERT_EQ(m.positions.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const std::string& l = i < literals.size() ? literals[i] : malformed[i - literals.size()].first;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(m.positions[i].x), std::bit_cast<std::uint32_t>(want[i])) << l;
  }
}

}  // namespace
}  // namespace orvel
