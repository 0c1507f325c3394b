/*
 * Checks the OBJ reader, and the material library parser beside it, by feeding them short texts
 * and comparing what comes out. import_text() writes a text to disk and imports it; summary()
 * boils the scene down to one line for the tables, and dump() prints it in far more detail to
 * compare two readings of one text. Tables cover accepted syntax and exact error messages, and
 * further tests cover attribute defaults, encodings, materials and textures, and size limits. One
 * test replays pseudo-random damage from a fixed seed.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dedadida/image_write.h"
#include "dedadida/scene_import.h"
#include "../src/scene/format_wavefront.h"
#include "test_dir.h"

namespace orvel {
namespace {

using testing::TestDir;

// "name vN f[sizes] +colors +uvs +normals m[indices]" per mesh, joined by " | ".
std::string summary(const IrScene& scene) {
  std::string out;
  for (const IrMesh& m : scene.meshes) {
    if (!out.empty()) out += " | ";
    out += fmt::format("{} v{} f[{}]", m.name, m.positions.size(), fmt::join(m.face_sizes, ","));
    if (m.colors) out += " +colors";
    if (m.uvs) out += " +uvs";
    if (m.normals) out += " +normals";
    if (m.materials) out += fmt::format(" m[{}]", fmt::join(*m.materials, ","));
    // Validity is checked here as a side effect, so a test that compares summaries also checks the
    // structure of those meshes.
    EXPECT_TRUE(IrMesh::is_valid(m)) << m.name;
  }
  return out;
}

// scene holds a value exactly when the import succeeded, and error is empty in that case.
struct Imported {
  std::optional<IrScene> scene;
  std::string error;  // the error's text, or its kind name when it has none
};

// The text goes through a real file because mtllib names are looked up relative to it. Calls that
// share a directory overwrite the same scene.obj, whose name also shows up as the scene name and
// in a texture path further down.
Imported import_text(const TestDir& dir, const std::string& text, bool geometry_only = false,
                     const std::string& name = "scene.obj") {
  auto path = dir.write(name, text);
  auto r = import_obj_scene(PersistentFile::file_system(path), geometry_only);
  if (r.ok()) return {std::move(r.value()), {}};
  // Some errors carry a kind but no text. Falling back to the kind's name keeps error from being
  // empty on a failure, so an expected empty string can't match one by mistake.
  return {std::nullopt, r.error().text.empty() ? std::string(scene_io_error_name(r.error().kind)) : r.error().text};
}

const std::string kTri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

// Indices start at 1 and negative ones count back from the latest element, so -3 -2 -1 after three
// vertices means 1 2 3. Zero is out of range, and a bare minus sign reads as zero. A corner's
// extra fields after the normal are ignored. If one corner of a face has a texture coordinate or a
// normal, the others must have it too.
TEST(ObjImport, FacesGroupsAndMessages) {
  TestDir dir;
  const std::string quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
  const std::string uv3 = "vt 0 0\nvt 1 0\nvt 0 1\n";
  const std::string vn3 = "vn 0 0 1\nvn 0 0 1\nvn 0 0 1\n";
  struct Case {
    std::string text;
    std::string want;  // summary, or the error text
  };
  const Case cases[] = {
      {kTri + "f 1 2 3\n", "default v3 f[3]"},
      {kTri + "f -3 -2 -1\n", "default v3 f[3]"},
      {kTri + "f 0 1 2\n", "line 4: position index 0 is out of range"},
      {kTri + "f 1 2 4\n", "line 4: position index 4 is out of range"},
      {kTri + "f 1 2 99999999999\n", "line 4: position index 99999999999 is out of range"},
      {kTri + "f 1 2 -\n", "line 4: position index 0 is out of range"},
      {kTri + uv3 + "f 1/1 2/2 3\n", "line 7: face has incomplete texture-coordinate attributes"},
      {kTri + vn3 + "f 1//1 2//2 3//3\n", "default v3 f[3] +normals"},
      {kTri + uv3 + vn3 + "f 1/1/1 2/2/2 3/3/3/9\n", "default v3 f[3] +uvs +normals"},
      {kTri + vn3 + "f 1//1 2//2 3\n", "line 7: face has incomplete normal attributes"},
      {kTri + "f 1 2\n", "line 4: face has only 2 vertices; at least 3 are required"},
      {kTri + "f\n", "line 4: face has only 0 vertices; at least 3 are required"},
      {kTri + "f +1 2 3\n", "line 4: face vertex '+1' has no valid position index"},
      {kTri + "f 1 2 3 # note\n", "line 4: face vertex '#' has no valid position index"},
      {kTri + "f 1/x 2 3\n", "line 4: texture-coordinate index 'x' is invalid"},
      {kTri + "f 1/1 2/1 3/1\n", "line 4: texture-coordinate index 1 is out of range"},
      {kTri + "f 1//a 2 3\n", "line 4: normal index 'a' is invalid"},
      {kTri + "f 1//2 2//2 3//2\n", "line 4: normal index 2 is out of range"},
      {quad + "f 1 2 3 4\n", "default v4 f[4]"},
      {"# comment\n\n" + kTri + "f 1 2 3 4\n", "line 6: position index 4 is out of range"},
      {kTri + "g\nf 1 2 3\n", "unnamed v3 f[3]"},
      {kTri + "g a b\nf 1 2 3\n", "a v3 f[3]"},
      {kTri + "g a\nf 1 2 3\ng b\ng a\nf 3 2 1\n", "a v3 f[3] | a v3 f[3]"},
      {kTri + "f 1 2 3\ng empty\n", "default v3 f[3]"},
      {kTri + "o obj\nf 1 2 3\n", "obj v3 f[3]"},
      {"v 1 2 3 0.5\nv 0 1 0\nv 1 1 0\nf 1 2 3\n", "default v3 f[3] +colors"},
      {kTri + "v 1 2 \\\n3\nf 1 2 4\nf 1 2\n", "line 6: face has only 2 vertices; at least 3 are required"},
      {"", ""},
      {kTri + "s 1\nl 1 2\np 1\nvp 1\nfoo bar\nf 1 2 3\n", "default v3 f[3]"},
      {kTri + "usemtl red\nf 1 2 3\nusemtl\nf 3 2 1\n", "default v3 f[3,3] m[0,0]"},
      {kTri + "usemtl a\nf 1 2 3\nusemtl b\nf 3 2 1\nusemtl a\nf 1 3 2\n", "default v3 f[3,3,3] m[0,1,0]"},
  };
  for (const auto& c : cases) {
    Imported got = import_text(dir, c.text);
    // An empty expected string stands for a scene with no meshes, as the empty text gives.
    EXPECT_EQ(got.scene ? summary(*got.scene) : got.error, c.want) << c.text;
  }
}

// Everything a scene holds, as text: floats by their shortest exact form.
std::string dump(const IrScene& scene) {
  auto vec = [](const auto& items) {
    std::string out;
    for (const auto& v : items) {
      // Tests for w before z and z before y, because a four-component vector has the shorter ones'
      // members too and would otherwise lose its last parts. Plain numbers fall through to the
      // final branch.
      if constexpr (requires { v.w; }) out += fmt::format("({},{},{},{})", v.x, v.y, v.z, v.w);
      else if constexpr (requires { v.z; }) out += fmt::format("({},{},{})", v.x, v.y, v.z);
      else if constexpr (requires { v.y; }) out += fmt::format("({},{})", v.x, v.y);
      else out += fmt::format("{},", v);
    }
    return out;
  };
  // An absent list prints as none, which keeps it apart from a list that is present but empty.
  auto opt = [&](const auto& items) { return items ? vec(*items) : std::string("none"); };
  std::string out = scene.name;
  for (const IrMesh& m : scene.meshes) {
    out += fmt::format("\nmesh {} p{} i{} f{} c{} m{} uv{} n{} t{}", m.name, vec(m.positions), vec(m.indices),
                       vec(m.face_sizes), opt(m.colors), opt(m.materials), opt(m.uvs), opt(m.normals),
                       opt(m.tangents));
  }
  for (const IrMaterial& m : scene.materials) {
    // 99 stands for no texture; the scenes dumped here have no textures, so it can't be mistaken
    // for an index.
    out += fmt::format("\nmaterial {} {} {} {} {}", m.albedo_texture.value_or(99), m.normal_texture.value_or(99),
                       vec(std::array{m.base_color}), m.roughness, m.metalness);
  }
  // Textures and nodes are compared by number only, not by content.
  out += fmt::format("\ntextures {} nodes {}", scene.textures.size(), scene.nodes.size());
  return out;
}

// Texts read in runs cut at awkward places give what reading them in order gives: relative
// indices reaching into earlier runs, group, material and library statements and colours carried
// across run ends, errors of every kind.
TEST(ObjImport, RunsReadLikeOneText) {
  TestDir dir;
  // Read by the text below that names this library; without it that case would not reach materials
  // with differing colours.
  dir.write("lib.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
  const std::string quads =
      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\nvn 0 1 0\n";
  // In the first text, -4/-3 -3/-2 -2/-1 means 1/1 2/2 3/3, as four positions and three texture
  // coordinates come before it. A run that starts at that face must know those totals to resolve
  // it. In the white-space text the string literal is broken before the digit 1 because a hex
  // escape takes in every hex digit that follows it.
  const std::string texts[] = {
      quads + "f 1 2 3 4\ng a\nf -4/-3 -3/-2 -2/-1\nf 1/1/1 2/2/2 3/3/2\n\ng\nf 4 3 2\n",
      quads + "mtllib lib.mtl\nusemtl blue\nf 1 2 3\ng b\nf 2 3 4\nusemtl green\nf 1 3 4\nusemtl\nf 4 3 2\n"
              "g c\nusemtl red\nf 1 2 4\n",
      // Colours start part-way: a mesh completed before them has none.
      quads + "f 1 2 3\ng later\nv 5 5 5 0.5 0.25\nv 6 6 6\nf -1 -2 1\nf 2 3 4\no x\nf -1 1 2\n",
      quads + "f 1 2 3\nv 5 5 5 0.5\ng x\nf -1 1 2\n",
      // Normals and texture coordinates on some faces of a group only.
      quads + "f 1 2 3\nf 1//1 2//1 3//2\nf 1//2 3//2 4//2\nf 2/1 3/2 4/3\nf 1 3 4\n",
      // Statements between faces add to the lists that later faces count back from.
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 2 2 2\nf -4 -3 -1\nvt .5 .5\nvn 1 0 0\nf -1/-1/-1 1/1/1 2/1/1\n",
      // White space, line ends, comments and keywords that only look like statements.
      " \t v 0 0 0\r\nv\t1 0 0 \r\n\xc2\xa0v 0 1 0\n# f 9 9 9\nvx 1\nv\nf 1 2 3 \r\n\n  g  spaced  name \nf 1 2 4\n"
      "f\xe2\x80\x83" "1 3 4\nusemtl \\\n m\nf 1 2 3",
      // Errors: each the first in the file, whatever run it falls in.
      quads + "f 1 2 3\ng a\nf 1 2 3\nf 1 2 9\nf 1 2\n",
      quads + "f 1 2 3\nf 1/1 2 3\nv 1 1 1\n",
      quads + "f 1 2 3\nf 1//x 2 3\n",
      quads + "f 1 2 3\nf 1/7/1 2 3\nf 0 1 2\n",
      quads + "g a\nf 1 2 3\nf 1 2\n",
      quads + "f 1 2 -5\n",
      quads + "f 1 2 3 4\nf 1 +2 3\n",
      quads + "vt 1 1\nf 1/1/1 2/2/2 3/3/3\nf 1 2 3\nf 1/1/9 2/2 3/3\n",
  };
  for (const std::string& text : texts) {
    for (bool geometry_only : {false, true}) {
      // The path is the same for each reading, since the dump begins with the scene name, which
      // comes from the file name.
      auto path = dir.write("runs.obj", text);
      auto read = [&](std::size_t run_bytes) {
        auto r = import_obj_scene_in_runs(PersistentFile::file_system(path), geometry_only, run_bytes);
        return r.ok() ? dump(r.value()) : "error: " + r.error().text;
      };
      // The largest possible run size puts the whole text in one run, which serves as the
      // reference. It shows agreement between readings, while the other tests check the values
      // themselves.
      const std::string whole = read(std::size_t(-1));
      // These sizes are smaller than any of the texts, down to a single byte, so the cuts fall in
      // many different places.
      for (std::size_t run_bytes : {1, 2, 3, 5, 8, 13, 21, 40}) {
        EXPECT_EQ(read(run_bytes), whole) << "runs of " << run_bytes << ", geometry only " << geometry_only
                                          << ":\n" << text;
      }
    }
  }
}

TEST(ObjImport, AttributeValues) {
  TestDir dir;
  // Group normals on one face only: the other face gets generated ones, the first keeps its own.
  auto partial = import_text(dir,
                             "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 0.5 0 0\n"
                             "f 1//1 2//1 3//1\nf 2 4 3\n");
  ASSERT_TRUE(partial.scene);
  const auto& n = *partial.scene->meshes[0].normals;
  // Normals are stored per corner, not per vertex: two triangles give 2 * 3 = 6, with the second
  // face starting at index 3.
  ASSERT_EQ(n.size(), 6u);
  // The file's normal is kept as written, with length 0.5; it is not scaled to 1.
  EXPECT_EQ(n[0], (Vec3{0.5f, 0, 0}));
  // The face 2 4 3 has edges (0, 1, 0) and (-1, 1, 0), whose cross product is (0, 0, 1), so the
  // generated normal points along +z.
  EXPECT_NEAR(n[3].z, 1, 1e-5);

  // Texture coordinates: a face without them in a group that has them reads 0, 0.
  auto uv = import_text(dir, kTri + "vt 0.25 0.75\nf 1 2 3\nf 1/1 2/1 3/1\nf 1 2 3\n");
  ASSERT_TRUE(uv.scene);
  const auto& uvs = *uv.scene->meshes[0].uvs;
  // Three triangles give nine corners. 0 to 2 and 6 to 8 belong to faces without coordinates, 3 to
  // 5 to the one that has them.
  ASSERT_EQ(uvs.size(), 9u);
  EXPECT_EQ(uvs[0], (Vec2{0, 0}));
  EXPECT_EQ(uvs[3], (Vec2{0.25f, 0.75f}));
  EXPECT_EQ(uvs[8], (Vec2{0, 0}));

  // Colours: one coloured vertex gives every later mesh a colour list, white where uncoloured.
  auto col = import_text(dir, "v 1 2 3 0.5\nv 0 1 0\nv 1 1 0\nv 5 5 5\nf 1 2 3\ng b\nf 4 2 3\n");
  ASSERT_TRUE(col.scene);
  // A lone fourth number is red, and the missing green and blue count as 1, not 0.
  EXPECT_EQ((*col.scene->meshes[0].colors)[0], (Vec4{0.5f, 1, 1, 1}));
  EXPECT_EQ((*col.scene->meshes[1].colors)[0], (Vec4{1, 1, 1, 1}));
  // A mesh holds just the vertices its faces use, numbered in order of first use. For f 4 2 3,
  // file vertex 4 becomes 0, so its position comes first and the indices are 0, 1, 2.
  EXPECT_EQ(col.scene->meshes[1].positions[0], (Vec3{5, 5, 5}));
  EXPECT_EQ(col.scene->meshes[1].indices, (std::vector<std::uint64_t>{0, 1, 2}));

  // Defaults for missing or non-numeric tokens; continuation lines.
  auto defaults = import_text(dir, "v 1 2\nv 1 2 abc\nv +1.5e1 inf -NaN\nv 1 2 \\\n  3\nvt 0.5\nf 1/1 2/1 4/1\n");
  ASSERT_TRUE(defaults.scene);
  const auto& p = defaults.scene->meshes[0].positions;
  // Missing coordinates and words that aren't numbers read as 0. The third vertex, with inf and
  // NaN, has to be read past but no face uses it, so p[2] is the fourth vertex, whose z comes from
  // the continued line.
  EXPECT_EQ(p[0], (Vec3{1, 2, 0}));
  EXPECT_EQ(p[1], (Vec3{1, 2, 0}));
  EXPECT_EQ(p[2], (Vec3{1, 2, 3}));
  EXPECT_EQ((*defaults.scene->meshes[0].uvs)[0], (Vec2{0.5f, 0}));
  EXPECT_EQ(defaults.scene->name, "scene");
  ASSERT_EQ(defaults.scene->nodes.size(), 1u);
  EXPECT_EQ(defaults.scene->nodes[0].name, "default");
}

TEST(ObjImport, TooManyCorners) {
  TestDir dir;
  // 65535, the largest 16-bit number, is the highest corner count accepted for a face, and one
  // more is refused. Repeating vertex 1 is fine because the count is what is tested, not the
  // shape.
  for (std::size_t corners : {65535u, 65536u}) {
    std::string text = kTri + "f";
    for (std::size_t i = 0; i < corners; ++i) text += " 1";
    Imported got = import_text(dir, text + "\n");
    if (corners == 65535) {
      ASSERT_TRUE(got.scene) << got.error;
      EXPECT_EQ(got.scene->meshes[0].face_sizes[0], 65535);
    } else {
      EXPECT_EQ(got.error, "line 4: face has too many vertices");
    }
  }
}

TEST(ObjImport, TextEncodings) {
  TestDir dir;
  const std::string text = kTri + "g caf\xC3\xA9\nf 1 2 3\n";
  // Builds the text with a byte order mark and two bytes per character, high byte first when big
  // is set: the accented e, U+00E9, becomes 00 E9 or E9 00. It writes no surrogate pairs, which
  // suffices because the characters used lie below U+10000.
  auto utf16 = [&](bool big) {
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char32_t c : std::u32string(U"v 0 0 0\nv 1 0 0\nv 0 1 0\ng caf\u00E9\nf 1 2 3\n")) {
      char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
      out += big ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
  };
  EXPECT_EQ(summary(*import_text(dir, utf16(true)).scene), "caf\xC3\xA9 v3 f[3]");
  EXPECT_EQ(summary(*import_text(dir, utf16(false)).scene), "caf\xC3\xA9 v3 f[3]");
  EXPECT_EQ(summary(*import_text(dir, kTri + "g caf\xE9\nf 1 2 3\n").scene), "caf\xC3\xA9 v3 f[3]");  // Latin-1
  EXPECT_EQ(import_text(dir, utf16(true) + "x").error, "UnsupportedFormat");  // odd length
  // The length is passed because these bytes include a zero, where a plain C string would end.
  EXPECT_EQ(import_text(dir, std::string("\xFE\xFF\xDC\x00", 4)).error, "UnsupportedFormat");  // lone low surrogate
  EXPECT_EQ(import_text(dir, std::string("\xFF\xFE\x00\xD8", 4)).error, "UnsupportedFormat");  // cut high surrogate
  // A proper pair joins into one character: D83D and DE00 give 0x10000 + 0x3D * 0x400 + 0x200 =
  // U+1F600, which takes four bytes in UTF-8.
  EXPECT_EQ(decode_obj_text(std::vector<std::uint8_t>{0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}).value(), "\xF0\x9F\x98\x80");

  // A large text is checked in parts: a long run of multi-byte characters spans the cuts, and
  // one bad byte anywhere makes the whole text Latin-1.
  std::string comment;
  // Three bytes a million times makes about 3 MB. Since the characters are three bytes long, a cut
  // at an arbitrary offset can land inside one.
  for (int i = 0; i < 1000000; ++i) comment += "\xE2\x82\xAC";
  const std::string big = kTri + "# " + comment + "\ng caf\xC3\xA9\nf 1 2 3\n";
  EXPECT_EQ(summary(*import_text(dir, big).scene), "caf\xC3\xA9 v3 f[3]");
  // Both offsets lie in the comment, the second because the group and face lines after it take 17
  // bytes. The geometry is untouched, and only the choice of encoding can change the result.
  for (std::size_t at : {big.size() / 2, big.size() - 40}) {
    std::string bad = big;
    bad[at] = '\xFF';
    // Read as Latin-1, the bytes C3 A9 are two characters, and each becomes two bytes in UTF-8: C3
    // 83 and C2 A9. The name thus shows that the whole text was read the other way, not just the
    // part with the bad byte.
    EXPECT_EQ(summary(*import_text(dir, bad).scene), "caf\xC3\x83\xC2\xA9 v3 f[3]") << at;
  }
}

TEST(ObjImport, MaterialLibraryAndTextures) {
  TestDir dir;
  LoadedImage red{"", {{1, 0, 0, 1}}, 1, 1};
  // A single red pixel is enough to decode. It lies under lib/tex because texture names are looked
  // up from the library's folder, not from the folder of the OBJ file.
  ASSERT_TRUE(write_image_file(red, PersistentFile::file_system(dir.mkdir("lib/tex") / "a.png"), ImageFormat::Png,
                               false).ok());
  // Covers several rules at once: a Kd before the first newmtl belongs to no material, a backslash
  // works as a path separator, and a map_Kd without a name leaves the earlier texture in place.
  dir.write("lib/m.mtl",
            "Kd 0 0 0\n"
            "newmtl shiny\nNs 250\nKs 0.3 0.6 0.9\nKd 0.1 0.2 0.3\nmap_Kd tex\\a.png\n"
            "newmtl plain\n"
            "newmtl bumpy\nNs 2000\nbump tex/a.png\nmap_Kd tex\\a.png\nmap_Kd\n");
  auto with = import_text(dir, "mtllib lib/m.mtl\n" + kTri +
                                   "usemtl bumpy\nf 1 2 3\nusemtl extra\nf 1 2 3\nf 1 2 3\nusemtl\nf 1 2 3\n");
  ASSERT_TRUE(with.scene) << with.error;
  const IrScene& s = *with.scene;
  // The library's three materials take slots 0 to 2 in file order, so bumpy is 2. The unknown name
  // extra gets the next slot, 3, and reuses it for its second face; the bare usemtl goes back to
  // 0.
  EXPECT_EQ(summary(s), "default v3 f[3,3,3,3] m[2,3,3,0]");
  ASSERT_EQ(s.textures.size(), 1u);  // "tex\a.png" and "tex/a.png" name one file: decoded once
  EXPECT_EQ(s.textures[0].name, "a.png");
  ASSERT_EQ(s.materials.size(), 4u);
  EXPECT_EQ(s.materials[0].albedo_texture, 0u);
  // Roughness is 1 - Ns / 1000 kept within 0..1: 250 gives 0.75, and 2000 would give -1 and
  // becomes 0 for bumpy. Without an Ns line it is 0.5, as for plain.
  EXPECT_FLOAT_EQ(s.materials[0].roughness, 0.75f);
  // Metalness is the mean of the three Ks values: (0.3 + 0.6 + 0.9) / 3 = 0.6.
  EXPECT_FLOAT_EQ(s.materials[0].metalness, 0.6f);
  EXPECT_EQ(s.materials[0].base_color, (Vec4{0.1f, 0.2f, 0.3f, 1}));
  EXPECT_FLOAT_EQ(s.materials[1].roughness, 0.5f);
  EXPECT_EQ(s.materials[1].albedo_texture, std::nullopt);
  EXPECT_EQ(s.materials[2].albedo_texture, 0u);
  EXPECT_EQ(s.materials[2].normal_texture, 0u);
  EXPECT_FLOAT_EQ(s.materials[2].roughness, 0.0f);
  EXPECT_EQ(s.materials[3].base_color, (Vec4{0.8f, 0.8f, 0.8f, 1}));
  // A material known just from usemtl gets roughness 0, unlike a library material without Ns,
  // which gets 0.5.
  EXPECT_FLOAT_EQ(s.materials[3].roughness, 0.0f);

  // geometry_only: no library, no materials, no warnings.
  auto geo = import_text(dir, "mtllib lib/m.mtl\nmtllib missing.mtl\n" + kTri + "usemtl bumpy\nf 1 2 3\n", true);
  ASSERT_TRUE(geo.scene);
  EXPECT_EQ(summary(*geo.scene), "default v3 f[3]");
  EXPECT_TRUE(geo.scene->materials.empty());
  EXPECT_TRUE(geo.scene->textures.empty());

  // A missing library warns and keeps the geometry.
  ::testing::internal::CaptureStderr();
  auto missing = import_text(dir, "mtllib nope\\x.mtl\n" + kTri + "f 1 2 3\n");
  // The warning repeats the name as the file wrote it, backslash included, rather than the path it
  // was turned into.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning: OBJ material library is not accessible: nope\\x.mtl\n");
  ASSERT_TRUE(missing.scene);
  EXPECT_TRUE(missing.scene->materials.empty());
  // So does one that cannot be read; a FIFO is never waited on.
  dir.mkdir("folder.mtl");
  // A folder and a FIFO both exist, so testing for existence alone would not catch them, and
  // opening the FIFO to read could block for good.
  ASSERT_EQ(::mkfifo((dir / "fifo.mtl").c_str(), 0600), 0);
  for (const std::string name : {"folder.mtl", "fifo.mtl"}) {
    ::testing::internal::CaptureStderr();
    auto unreadable = import_text(dir, "mtllib " + name + "\n" + kTri + "f 1 2 3\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning: OBJ material library is not accessible: " + name + "\n");
    ASSERT_TRUE(unreadable.scene) << name << ": " << unreadable.error;
    EXPECT_EQ(summary(*unreadable.scene), "default v3 f[3]");
    EXPECT_TRUE(unreadable.scene->materials.empty());
  }
  ::testing::internal::CaptureStderr();
  auto embedded = import_obj_scene(PersistentFile::embedded("x.obj"), false);
  EXPECT_TRUE(embedded.ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // A texture that cannot be had is left out and named; the geometry and material stay. Device
  // and FIFO references are never waited on and give no image.
  const struct {
    std::string map;
    // The same sentence is expected in two places: on stderr after a prefix, and in the scene's
    // left_out list.
    std::string told;
  } bad[] = {
      {"tex\\missing.png", "texture 'tex\\missing.png' left out: its file was not found"},
      {"../scene.obj", "texture '../scene.obj' left out: its bytes could not be decoded"},
      {"/dev/zero", "texture '/dev/zero' left out: its bytes could not be decoded"},
      {"tex", "texture 'tex' left out: its bytes could not be decoded"},
  };
  for (const auto& b : bad) {
    // Rewritten for each case. As the library is in lib, ../scene.obj leads to the OBJ text
    // itself, a file that exists but is no image.
    dir.write("lib/bad.mtl", "newmtl x\nmap_Kd " + b.map + "\n");
    ::testing::internal::CaptureStderr();
    auto r = import_text(dir, "mtllib lib/bad.mtl\n" + kTri + "usemtl x\nf 1 2 3\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning: OBJ " + b.told + "\n");
    ASSERT_TRUE(r.scene) << b.map << ": " << r.error;
    // The face keeps its material slot; just the link from the material to the texture is missing.
    EXPECT_EQ(summary(*r.scene), "default v3 f[3] m[0]");
    EXPECT_TRUE(r.scene->textures.empty());
    ASSERT_EQ(r.scene->materials.size(), 1u);
    EXPECT_FALSE(r.scene->materials[0].albedo_texture);
    EXPECT_EQ(r.scene->left_out, std::vector<std::string>{b.told});
  }
}

// Damaged OBJ and STL text imports or fails with an error; imported OBJ meshes stay valid.
TEST(ObjImport, DamagedFilesFailCleanly) {
  TestDir dir;
  // Touches much of the syntax in a few lines: colours, texture coordinates, normals, groups,
  // materials, negative indices and a continued name, so that a changed byte can hit many
  // different paths.
  const std::string obj = "v 0 0 0 1 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\ng a\nusemtl m\n"
                          "f 1/1/1 2/1/1 3/1/1\nf -1 -2 -3\no b \\\n c\nf 1//1 2//1 3//1 1//1\n";
  const std::string stl = "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                          "endloop\nendfacet\nendsolid\n";
  // Seed of a xorshift generator. Being fixed, it makes each run try the same damage, so a failure
  // can be repeated. It must not be zero, because shifts and exclusive ors of zero stay zero.
  std::uint64_t seed = 0x2545F4914F6CDD1Dull;
  auto next = [&] {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return seed;
  };
  // Mostly characters that mean something to the parsers, plus bytes that break UTF-8 or can form
  // a byte order mark. These reach deeper than arbitrary bytes would.
  const char alphabet[] = "0123456789-+/ .\\\n\r#fvgo\xC3\xA9\xFE\xFF";
  for (int variant = 0; variant < 2000; ++variant) {
    // Formats alternate, which gives 1000 damaged texts for each.
    const bool is_obj = variant % 2 == 0;
    std::string bad = is_obj ? obj : stl;
    for (int edits = 1 + static_cast<int>(next() % 4); edits > 0; --edits) {
      // Overwrites one byte and keeps the length, one to four times per text. The - 1 leaves out
      // the string's closing zero.
      bad[next() % bad.size()] = alphabet[next() % (sizeof alphabet - 1)];
    }
    auto path = dir.write(is_obj ? "d.obj" : "d.stl", bad);
    auto r = import_scene_file(PersistentFile::file_system(path), false);
    // A refusal is as good a result as a scene; what counts is that the call returns. Printing the
    // damaged text on a failure gives the input needed to repeat it.
    if (r.ok() && is_obj) {
      for (const IrMesh& m : r->meshes) ASSERT_TRUE(IrMesh::is_valid(m)) << bad;
    }
  }
}

TEST(ObjImport, MtlParsingTable) {
  auto m = parse_mtl_materials(
      "map_Kd ignored.png\nnewmtl  two  words \nKd 1\nKs x 0.3\nNs -5\nmap_Kd -bm 0.5 a b.png\nnewmtl\n");
  // A bare newmtl still starts a material, with an empty name, while the map_Kd before the first
  // newmtl starts none.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].name, "two words");
  // Kd 1 sets red and leaves green and blue at their default of 0.8.
  EXPECT_EQ(m[0].base_color, (Vec4{1, 0.8f, 0.8f, 1}));
  // The word x reads as 0, and so does the missing third number: (0 + 0.3 + 0) / 3 = 0.1.
  EXPECT_FLOAT_EQ(m[0].metallic, 0.1f);
  // Ns -5 works out at 1.005, which is held to 1.
  EXPECT_FLOAT_EQ(m[0].roughness, 1.0f);
  EXPECT_EQ(m[0].diffuse_map, "a b.png");  // the option is read past
  EXPECT_EQ(m[1].name, "");
  EXPECT_FLOAT_EQ(m[1].roughness, 0.5f);
}

TEST(ObjImport, MtlKeywordsIgnoreCaseAndTextureOptionsAreSkipped) {
  // As Blender and other exporters write them.
  auto m = parse_mtl_materials(
      "NEWMTL a\nkd 0.5 nan 0.25\nNs nan\nKs inf 0 0\nMAP_KD -o 0.5 0.5 -clamp on tex\\wood.png\n"
      "map_Bump -bm 1.000000 normal.png\n"
      "newmtl b\nNs 250\nbump -imfchan l -s 2 2 1 -texres 512 bumps.png\nmap_Kd -unknown x.png\n");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].base_color, (Vec4{0.5f, 0.8f, 0.25f, 1}));  // not finite: the default
  // An Ns that is not a number counts as absent, so the default of 0.5 stays.
  EXPECT_FLOAT_EQ(m[0].roughness, 0.5f);
  EXPECT_FLOAT_EQ(m[0].metallic, 0.0f);
  // Options take differing numbers of values: -o has two here, -clamp one word, and -s three in
  // the next material. The reader must know how many to skip, or a value would end up in the file
  // name.
  EXPECT_EQ(m[0].diffuse_map, "tex\\wood.png");
  EXPECT_EQ(m[0].bump_map, "normal.png");
  EXPECT_FLOAT_EQ(m[1].roughness, 0.75f);
  EXPECT_EQ(m[1].bump_map, "bumps.png");
  EXPECT_EQ(m[1].diffuse_map, "-unknown x.png");  // an option this reader does not know stays in the name
}

TEST(ObjImport, MoreThan256MaterialsAreRefused) {
  TestDir dir;
  std::string text = kTri;
  for (int i = 0; i < 257; ++i) text += fmt::format("usemtl m{}\nf 1 2 3\n", i);
  // One name past the limit refuses the whole scene rather than merging or dropping materials. The
  // count includes names that come from usemtl alone, as there is no library here.
  EXPECT_EQ(import_text(dir, text).error, "scene uses 257 materials; at most 256 are supported");
  std::string ok = kTri;
  for (int i = 0; i < 256; ++i) ok += fmt::format("usemtl m{}\nf 1 2 3\n", i);
  auto got = import_text(dir, ok);
  ASSERT_TRUE(got.scene);
  // 256 materials use slots 0 to 255, so the last face holds the highest slot that can occur,
  // which still fits in one byte.
  EXPECT_EQ(got.scene->meshes[0].materials->back(), 255);
}

}  // namespace
}  // namespace orvel
