// Textured scenes in every format that carries textures: the maps arrive whole, kept as decoded,
// each file decoded once, and what is left out is named with its reason.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <tbb/parallel_for.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dedadida/image_load.h"
#include "dedadida/import_budget.h"
#include "dedadida/scene_import.h"
#include "gltf_fixtures.h"
#include "image_fixtures.h"
#include "test_dir.h"

namespace orvel {
namespace {

using testing::GltfBuilder;
using testing::Json;
using testing::TestDir;

std::string text_of(const testing::ByteVec& bytes) { return {bytes.begin(), bytes.end()}; }

// One textured triangle in each format, every map a file beside the scene. `maps[i]` is the
// file of material i's base colour; an FBX or OBJ material takes its first map only.
std::string obj_scene(TestDir& dir, const std::vector<std::string>& maps) {
  std::string mtl;
  for (std::size_t i = 0; i < maps.size(); ++i) mtl += fmt::format("newmtl m{}\nmap_Kd {}\n", i, maps[i]);
  dir.write("scene.mtl", mtl);
  std::string obj = "mtllib scene.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n";
  for (std::size_t i = 0; i < maps.size(); ++i) obj += fmt::format("usemtl m{}\nf 1/1 2/2 3/3\n", i);
  return dir.write("scene.obj", obj).string();
}

std::string gltf_scene(TestDir& dir, const std::vector<std::string>& maps) {
  GltfBuilder b;
  const std::uint64_t pos = b.add_floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, "VEC3");
  const std::uint64_t uv = b.add_floats({0, 0, 1, 0, 0, 1}, 2, "VEC2");
  for (std::size_t i = 0; i < maps.size(); ++i) {
    b.add_mesh({{"attributes", {{"POSITION", pos}, {"TEXCOORD_0", uv}}}, {"material", i}});
    b.doc["images"].push_back({{"uri", maps[i]}});
    b.doc["textures"].push_back({{"source", i}});
    b.doc["materials"].push_back({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", i}}}}}});
  }
  return dir.write("scene.gltf", b.gltf()).string();
}

std::string fbx_scene(TestDir& dir, const std::vector<std::string>& maps) {
  std::string objects =
      "Model: 1, \"Model::Tri\", \"Mesh\" {\n}\n"
      "Geometry: 2, \"Geometry::Tri\", \"Mesh\" {\n Vertices: *9 {\n a: 0,0,0,1,0,0,0,1,0\n}\n"
      " PolygonVertexIndex: *3 {\n a: 0,1,-3\n}\n"
      " LayerElementUV: 0 {\n  Name: \"map1\"\n  MappingInformationType: \"ByPolygonVertex\"\n"
      "  ReferenceInformationType: \"Direct\"\n  UV: *6 {\n a: 0,0,1,0,0,1\n}\n }\n"
      " LayerElementMaterial: 0 {\n  MappingInformationType: \"AllSame\"\n  Materials: *1 {\n a: 0\n}\n }\n}\n";
  std::string connections = "C: \"OO\",1,0\nC: \"OO\",2,1\n";
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const long material = 10 + 2 * static_cast<long>(i), texture = material + 1;
    objects += fmt::format("Material: {}, \"Material::m{}\", \"\" {{\n}}\n", material, i);
    objects += fmt::format("Texture: {}, \"Texture::t{}\", \"\" {{\n RelativeFilename: \"{}\"\n}}\n", texture, i, maps[i]);
    connections += fmt::format("C: \"OO\",{},1\nC: \"OP\",{},{}, \"DiffuseColor\"\n", material, texture, material);
  }
  return dir
      .write("scene.fbx", "; FBX 7.4.0 project file\nFBXHeaderExtension: {\n FBXVersion: 7400\n}\nObjects: {\n" +
                              objects + "}\nConnections: {\n" + connections + "}\n")
      .string();
}

struct Format {
  const char* name;
  std::string (*write)(TestDir&, const std::vector<std::string>&);
};
const Format kFormats[] = {{"obj", obj_scene}, {"gltf", gltf_scene}, {"fbx", fbx_scene}};

Result<IrScene, SceneIoError> import_quietly(const std::string& path) {
  ::testing::internal::CaptureStderr();
  auto r = import_scene_file(PersistentFile::file_system(path), false);
  ::testing::internal::GetCapturedStderr();
  return r;
}

TEST(TexturedImport, FiveJpegMapsOfAGltfAllArriveAsDecoded) {
  TestDir dir;
  GltfBuilder b;
  const std::uint64_t pos = b.add_floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, "VEC3");
  const std::uint64_t uv = b.add_floats({0, 0, 1, 0, 0, 1}, 2, "VEC2");
  b.add_mesh({{"attributes", {{"POSITION", pos}, {"TEXCOORD_0", uv}}}, {"material", 0}});
  b.add_mesh({{"attributes", {{"POSITION", pos}, {"TEXCOORD_0", uv}}}, {"material", 1}});
  const char* names[] = {"albedo", "orm", "normal", "occlusion", "albedo2"};
  for (std::uint32_t i = 0; i < 5; ++i) {
    // Three inside the container, two as files beside it.
    const std::string jpeg = text_of(testing::make_pattern_jpeg(2048, i + 1));
    if (i < 3) {
      b.doc["images"].push_back({{"bufferView", b.add_view(jpeg)}, {"name", names[i]}});
    } else {
      dir.write(std::string(names[i]) + ".jpg", jpeg);
      b.doc["images"].push_back({{"uri", std::string(names[i]) + ".jpg"}, {"name", names[i]}});
    }
    b.doc["textures"].push_back({{"source", i}});
  }
  b.doc["materials"] = Json::array(
      {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}, {"metallicRoughnessTexture", {{"index", 1}}}}},
        {"normalTexture", {{"index", 2}}},
        {"occlusionTexture", {{"index", 3}}}},
       {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 4}}}}}}});
  auto r = import_quietly(dir.write("five.glb", b.glb()).string());
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_TRUE(r->left_out.empty());
  // The five maps as decoded (3 bytes a pixel), then the two grey images split from "orm".
  ASSERT_EQ(r->textures.size(), 7u);
  for (std::size_t i = 0; i < 5; ++i) {
    const LoadedImage& t = r->textures[i];
    EXPECT_EQ(t.name, names[i]);
    EXPECT_EQ(t.width, 2048u);
    EXPECT_EQ(t.layout, TexelLayout::Rgb8);
    EXPECT_EQ(t.stored_bytes(), 2048u * 2048 * 3);
  }
  for (std::size_t i = 5; i < 7; ++i) {
    EXPECT_EQ(r->textures[i].layout, TexelLayout::Grey8);
    EXPECT_EQ(r->textures[i].stored_bytes(), 2048u * 2048);
  }
  EXPECT_EQ(r->textures[5].name, "orm_metallic");
  const IrMaterial& m = r->materials[0];
  EXPECT_EQ(m.albedo_texture, 0u);
  EXPECT_EQ(m.metalness_texture, 5u);
  EXPECT_EQ(m.roughness_texture, 6u);
  EXPECT_EQ(m.normal_texture, 2u);
  EXPECT_EQ(m.occlusion_texture, 3u);
  EXPECT_EQ(r->materials[1].albedo_texture, 4u);
  // The split holds the blue and green of the map it came from.
  const auto orm = r->textures[1].texel8(12345);
  EXPECT_EQ(r->textures[5].texel8(12345)[0], orm[2]);
  EXPECT_EQ(r->textures[6].texel8(12345)[0], orm[1]);
}

TEST(TexturedImport, A4096JpegIsTheOnlyTextureOfATinySceneInEveryFormat) {
  TestDir dir;
  dir.write("big.jpg", text_of(testing::make_pattern_jpeg(4096, 3)));
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    auto r = import_quietly(f.write(dir, {"big.jpg"}));
    ASSERT_TRUE(r.ok()) << r.error().text;
    ASSERT_EQ(r->textures.size(), 1u);
    EXPECT_EQ(r->textures[0].width, 4096u);
    EXPECT_EQ(r->textures[0].height, 4096u);
    EXPECT_EQ(r->textures[0].layout, TexelLayout::Rgb8);
    EXPECT_EQ(r->materials.at(0).albedo_texture, 0u);
    EXPECT_TRUE(r->left_out.empty());
  }
}

TEST(TexturedImport, AnImageUsedTwiceIsDecodedOnce) {
  TestDir dir;
  dir.write("shared.jpg", text_of(testing::make_pattern_jpeg(64, 1)));
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    // Two materials whose maps name the one file, each in its own way where the format has one.
    const bool fbx = std::string(f.name) == "fbx";
    auto r = import_quietly(f.write(dir, {"shared.jpg", fbx ? "./shared.jpg" : "shared.jpg"}));
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r->textures.size(), 1u);
    ASSERT_EQ(r->materials.size(), 2u);
    EXPECT_EQ(r->materials[0].albedo_texture, 0u);
    EXPECT_EQ(r->materials[1].albedo_texture, 0u);
  }
}

// How each format names what it leaves out: a glTF image, an OBJ or FBX texture.
std::string left_out_lead(const Format& f, const std::string& name) {
  return fmt::format("{} '{}' left out: ", std::string(f.name) == "gltf" ? "image" : "texture", name);
}

TEST(TexturedImport, WhatIsLeftOutIsNamedWithItsReasonAndTheGeometryStays) {
  TestDir dir;
  dir.write("big.jpg", text_of(testing::make_pattern_jpeg(1024, 2)));
  dir.write("small.jpg", text_of(testing::make_pattern_jpeg(16, 2)));
  dir.write("broken.jpg", "\xFF\xD8\xFF not really");
  // A machine with 1 MiB for images: the 3 MiB map does not fit, a small one does.
  const ScopedImageAllowance small_machine(1 << 20);
  const std::string budget = "its pixels need 3 MiB, more than the 1 MiB left of the import's memory budget for images";
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    auto r = import_quietly(f.write(dir, {"big.jpg", "small.jpg", "broken.jpg", "gone.jpg"}));
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_FALSE(r->meshes.empty());
    ASSERT_EQ(r->textures.size(), 1u);
    EXPECT_EQ(r->materials.at(1).albedo_texture, 0u);
    EXPECT_FALSE(r->materials.at(0).albedo_texture || r->materials.at(2).albedo_texture ||
                 r->materials.at(3).albedo_texture);
    EXPECT_EQ(r->left_out, (std::vector<std::string>{left_out_lead(f, "big.jpg") + budget,
                                                     left_out_lead(f, "broken.jpg") + "its bytes could not be decoded",
                                                     left_out_lead(f, "gone.jpg") + "its file was not found"}));
  }
}

TEST(TexturedImport, MapsDecodedTogetherKeepTheOrderCopiesPixelsAndBudgetOfOneAtATime) {
  TestDir dir;
  const std::string big = text_of(testing::make_pattern_jpeg(1024, 2));
  dir.write("big.jpg", big);
  dir.write("copy.jpg", big);
  // Progressive, so decoded before the others: its place in the list stays that of its order.
  const std::string small = text_of(testing::make_pattern_jpeg(16, 5, true));
  dir.write("small.jpg", small);
  dir.write("big2.jpg", text_of(testing::make_pattern_jpeg(640, 3)));
  // 4 MiB for images: the 3 MiB map fits, though it is more than an even share of the three
  // contents; the 1.2 MiB one, less than a share, no longer does once the first is kept.
  const ScopedImageAllowance small_machine(4 << 20);
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    auto r = import_quietly(f.write(dir, {"big.jpg", "copy.jpg", "small.jpg", "big2.jpg"}));
    ASSERT_TRUE(r.ok()) << r.error().text;
    ASSERT_EQ(r->textures.size(), 2u);
    EXPECT_EQ(r->materials.at(0).albedo_texture, 0u);
    EXPECT_EQ(r->materials.at(1).albedo_texture, 0u);
    EXPECT_EQ(r->materials.at(2).albedo_texture, 1u);
    EXPECT_FALSE(r->materials.at(3).albedo_texture);
    ASSERT_EQ(r->left_out.size(), 1u);
    EXPECT_EQ(r->left_out[0], left_out_lead(f, "big2.jpg") +
                                  "its pixels need 1.2 MiB, more than the 1023 KiB left of the import's memory budget "
                                  "for images");
    // The pixels a decode of the file alone gives.
    for (std::size_t i : {0u, 1u}) {
      const std::string& bytes = i == 0 ? big : small;
      auto alone = decode_texture_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "");
      ASSERT_TRUE(alone.ok());
      EXPECT_EQ(r->textures[i].samples, alone->samples) << i;
      EXPECT_EQ(r->textures[i].layout, alone->layout);
    }
  }
}

TEST(TexturedImport, ATextureIsBoundByItsStoredSizeAndOneTooLargeIsToldWithItsFigures) {
  TestDir dir;
  // 11600 x 11600 grey: 128 MiB as stored, past the pixel count a float copy could take.
  dir.write("grey.png", text_of(testing::make_flat_png(0, 11600, 11600, {200})));
  // 30000 x 30000 at 8 bytes a pixel: refused from its header.
  dir.write("huge.png", text_of(testing::make_png_first_rows(30000, 30000, 6, 16, 1)));
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    auto r = import_quietly(f.write(dir, {"grey.png", "huge.png"}));
    ASSERT_TRUE(r.ok()) << r.error().text;
    ASSERT_EQ(r->textures.size(), 1u);
    EXPECT_EQ(r->textures[0].width, 11600u);
    EXPECT_EQ(r->textures[0].layout, TexelLayout::Grey8);
    EXPECT_EQ(r->textures[0].stored_bytes(), 11600u * 11600u);
    EXPECT_EQ(r->materials.at(0).albedo_texture, 0u);
    EXPECT_EQ(r->left_out, (std::vector<std::string>{
                               left_out_lead(f, "huge.png") +
                               "it is too large: 30000 x 30000 pixels need 6.7 GiB, more than the 512 MiB one image "
                               "may take"}));
  }
}

TEST(TexturedImport, ByteIdenticalImagesAreDecodedOnceAndShared) {
  TestDir dir;
  const std::string a = text_of(testing::make_pattern_jpeg(64, 1));
  const std::string b = text_of(testing::make_pattern_jpeg(64, 2));
  const std::string c = text_of(testing::make_pattern_jpeg(64, 3));
  dir.write("b.jpg", b);
  dir.write("copy of b.jpg", b);
  GltfBuilder g;
  const std::uint64_t pos = g.add_floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, "VEC3");
  g.add_mesh({{"attributes", {{"POSITION", pos}}}, {"material", 0}});
  // Two embedded copies of a, one file under three references, then c.
  const Json images[] = {{{"bufferView", g.add_view(a)}},
                         {{"bufferView", g.add_view(a)}},
                         {{"uri", "b.jpg"}},
                         {{"uri", "./b.jpg"}},
                         {{"uri", "copy%20of%20b.jpg"}},
                         {{"bufferView", g.add_view(c)}}};
  for (std::size_t i = 0; i < std::size(images); ++i) {
    g.doc["images"].push_back(images[i]);
    g.doc["textures"].push_back({{"source", i}});
    g.doc["materials"].push_back({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", i}}}}}});
  }
  auto r = import_quietly(dir.write("shared.glb", g.glb()).string());
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(r->textures.size(), 3u);
  std::vector<std::optional<std::uint64_t>> used;
  for (const IrMaterial& m : r->materials) used.push_back(m.albedo_texture);
  EXPECT_EQ(used, (std::vector<std::optional<std::uint64_t>>{0, 0, 1, 1, 1, 2}));
  EXPECT_TRUE(r->left_out.empty());
}

// Images that fit where memory runs out are kept in order; the rest are left out one by one and
// the scene keeps its geometry. Run in a child process whose address space is capped: once with
// the allowance the cap leaves, once with an allowance the memory cannot back.
TEST(TexturedImport, WhenMemoryRunsOutTheTexturesThatDoNotFitAreLeftOutInOrder) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the cap";
#else
  TestDir dir;
  // Twelve one-colour 2048 x 2048 RGBA images of 16 MiB each, all different.
  GltfBuilder g;
  const std::uint64_t pos = g.add_floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, "VEC3");
  g.add_mesh({{"attributes", {{"POSITION", pos}}}, {"material", 0}});
  constexpr int kImages = 12;
  for (int i = 0; i < kImages; ++i) {
    const auto v = static_cast<std::uint8_t>(10 * i);
    g.doc["images"].push_back({{"bufferView", g.add_view(text_of(testing::make_flat_png(6, 2048, 2048, {v, v, v, 255})))},
                               {"name", fmt::format("i{}", i)}});
    g.doc["textures"].push_back({{"source", i}});
    g.doc["materials"].push_back({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", i}}}}}});
  }
  const std::string path = dir.write("twelve.glb", g.glb()).string();
  for (const bool claim_a_large_machine : {false, true}) {
    SCOPED_TRACE(claim_a_large_machine ? "allocation fails" : "the cap's allowance");
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      // Each thread's own malloc arena reserves 64 MiB of address space, which the cap counts as
      // memory; whether a worker makes one in the middle of the import depends on the machine's
      // load, so the threads share the main arena here.
      ::mallopt(M_ARENA_MAX, 1);
      // The pool's threads, and the address space of their stacks, exist before the cap is taken.
      tbb::parallel_for(0, 256, [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
      std::ifstream statm("/proc/self/statm");
      std::uint64_t pages = 0;
      statm >> pages;
      const rlim_t cap = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + (96u << 20);
      const rlimit limit{cap, cap};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
      std::optional<ScopedImageAllowance> large;
      if (claim_a_large_machine) large.emplace(std::uint64_t{1} << 40);
      auto r = import_quietly(path);
      // The kept textures' names on the first line, then what was left out, a line each.
      std::string told;
      if (!r.ok()) {
        told = "error: " + r.error().text;
      } else {
        for (const LoadedImage& t : r->textures) told += t.name + " ";
        for (const std::string& text : r->left_out) told += "\n" + text;
        if (r->meshes.empty()) told += "\nno geometry";
      }
      if (::write(pipe_fds[1], told.data(), told.size()) != static_cast<ssize_t>(told.size())) ::_exit(3);
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string told;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) told.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << told;
    std::istringstream lines(told);
    std::string line;
    std::getline(lines, line);
    std::istringstream names(line);
    std::vector<std::string> kept;
    for (std::string name; names >> name;) kept.push_back(name);
    ASSERT_GT(kept.size(), 0u) << told;
    ASSERT_LT(kept.size(), static_cast<std::size_t>(kImages)) << told;
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], fmt::format("i{}", i));
    const std::string reason = claim_a_large_machine
                                   ? "there was not enough memory for its 2048 x 2048 pixels (16 MiB)"
                                   : "its pixels need 16 MiB, more than the ";  // the figure left varies
    for (std::size_t i = kept.size(); i < kImages; ++i) {
      ASSERT_TRUE(std::getline(lines, line)) << told;
      EXPECT_TRUE(line.starts_with(fmt::format("image 'i{}' left out: {}", i, reason))) << line;
    }
    EXPECT_FALSE(std::getline(lines, line)) << told;
  }
#endif
}

}  // namespace
}  // namespace orvel
