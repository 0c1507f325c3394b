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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <optional>
#include <string>
#include <string_view>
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

// Runs `work` in a child process and returns what it told. Each thread's own malloc arena
// reserves 64 MiB of address space, which a cap counts as memory; whether a worker makes one in
// the middle of an import depends on the machine's load, so the threads share the main arena
// there, and the pool's threads (with their stacks) exist before `work` starts.
std::string in_child_process(const std::function<std::string()>& work) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "error: no pipe";
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return "error: no fork";
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::mallopt(M_ARENA_MAX, 1);
    tbb::parallel_for(0, 256, [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    const std::string told = work();
    if (::write(pipe_fds[1], told.data(), told.size()) != static_cast<ssize_t>(told.size())) ::_exit(3);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string told;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) told.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "error: the child failed: " + told;
  return told;
}

// Caps the process's address space at what it holds now and `extra` bytes more. The free
// memory at the heap's end goes back first: what the test process freed before the fork would
// otherwise lie beyond the cap.
bool cap_address_space(std::uint64_t extra) {
  ::malloc_trim(0);
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  const rlim_t cap = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + extra;
  const rlimit limit{cap, cap};
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// A kB figure of /proc/self/status ("VmRSS", "VmHWM"), in bytes.
std::uint64_t status_bytes(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
      return std::stoull(line.substr(key.size() + 1)) * 1024;
  return 0;
}

// The kept textures' names on the first line, then what was left out, a line each.
std::string told_import(const Result<IrScene, SceneIoError>& r) {
  std::string told;
  if (!r.ok()) return "error: " + r.error().text;
  for (const LoadedImage& t : r->textures) told += t.name + " ";
  for (const std::string& text : r->left_out) told += "\n" + text;
  if (r->meshes.empty()) told += "\nno geometry";
  return told;
}

// A GLB of one triangle per image, each image the base colour of a material of its own, named
// i0, i1, ...
std::string glb_of_images(TestDir& dir, const std::string& name, const std::vector<testing::ByteVec>& images) {
  GltfBuilder g;
  const std::uint64_t pos = g.add_floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, "VEC3");
  g.add_mesh({{"attributes", {{"POSITION", pos}}}, {"material", 0}});
  for (std::size_t i = 0; i < images.size(); ++i) {
    g.doc["images"].push_back({{"bufferView", g.add_view(text_of(images[i]))}, {"name", fmt::format("i{}", i)}});
    g.doc["textures"].push_back({{"source", i}});
    g.doc["materials"].push_back({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", i}}}}}});
  }
  return dir.write(name, g.glb()).string();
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
  constexpr int kImages = 12;
  std::vector<testing::ByteVec> images;
  for (int i = 0; i < kImages; ++i) {
    const auto v = static_cast<std::uint8_t>(10 * i);
    images.push_back(testing::make_flat_png(6, 2048, 2048, {v, v, v, 255}));
  }
  const std::string path = glb_of_images(dir, "twelve.glb", images);
  for (const bool claim_a_large_machine : {false, true}) {
    SCOPED_TRACE(claim_a_large_machine ? "allocation fails" : "the cap's allowance");
    const std::string told = in_child_process([&] {
      if (!cap_address_space(96u << 20)) ::_exit(2);
      std::optional<ScopedImageAllowance> large;
      if (claim_a_large_machine) large.emplace(std::uint64_t{1} << 40);
      return told_import(import_quietly(path));
    });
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

// Progressive JPEGs decoded side by side would each hold every coefficient at once: they are
// decoded in groups, so that the import's peak stays within half their pixels more (an in-order
// import holds about as much at its end), and every one is kept.
TEST(TexturedImport, ProgressiveJpegsDecodedAheadHoldAtMostHalfTheirPixelsMore) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers hold memory of their own beside each allocation";
#else
  TestDir dir;
  // Grey: 16 MiB of pixels each and twice as much in coefficients while one decodes.
  constexpr int kImages = 6;
  constexpr std::uint32_t kSide = 4096;
  std::vector<testing::ByteVec> images;
  for (int i = 0; i < kImages; ++i) {
    const testing::ByteVec grey(std::size_t{kSide} * kSide, static_cast<std::uint8_t>(40 * i));
    images.push_back(testing::make_jpeg(1, kSide, kSide, grey, 85, true));
  }
  const std::string path = glb_of_images(dir, "progressive.glb", images);
  const std::uint64_t pixels = std::uint64_t{kImages} * kSide * kSide;
  const std::uint64_t file_bytes = std::filesystem::file_size(path);
  const std::string told = in_child_process([&] {
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts over from here
    const std::uint64_t before = status_bytes("VmRSS");
    auto r = import_quietly(path);
    const std::uint64_t peak = status_bytes("VmHWM");
    return fmt::format("{}\n{}", peak - before, told_import(r));
  });
  std::istringstream lines(told);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line)) << told;
  const std::uint64_t peak = std::stoull(line);
  EXPECT_LE(peak, pixels + pixels / 2 + file_bytes + (4u << 20))
      << "the peak was " << static_cast<double>(peak) / static_cast<double>(pixels) << " times the pixels";
  ASSERT_TRUE(std::getline(lines, line)) << told;
  EXPECT_EQ(line, "i0 i1 i2 i3 i4 i5 ");
  EXPECT_FALSE(std::getline(lines, line)) << told;
#endif
}

// The JPEG decoder's own allocations failing is memory running out, said as such, not a file
// that could not be decoded. Run in a process of its own, started afresh: a forked test process
// carries what earlier tests left mapped, which the import can use beyond any cap.
TEST(TexturedImport, AJpegDecoderOutOfMemoryIsToldAsMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the cap";
#else
  if (const char* scene = std::getenv("ORVEL_JPEG_OUT_OF_MEMORY_SCENE")) {
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);  // the decoder's blocks are mapped afresh
    if (!cap_address_space(4u << 20)) ::_exit(2);
    ScopedImageAllowance large(std::uint64_t{1} << 40);
    const std::string told = told_import(import_quietly(scene));
    std::fputs(("<<" + told + ">>").c_str(), stdout);
    std::fflush(stdout);
    ::_exit(0);
  }
  TestDir dir;
  const testing::ByteVec grey(std::size_t{4096} * 4096, 90);  // 32 MiB of coefficients, 16 MiB of pixels
  const std::string path = glb_of_images(dir, "one.glb", {testing::make_jpeg(1, 4096, 4096, grey, 85, true)});
  const std::string command = fmt::format(
      "ORVEL_JPEG_OUT_OF_MEMORY_SCENE='{}' /proc/{}/exe --gtest_filter=TexturedImport.AJpegDecoderOutOfMemoryIsToldAsMemory",
      path, ::getpid());
  std::string out;
  if (std::FILE* child = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;) out.append(buffer, n);
    ::pclose(child);
  }
  const std::size_t from = out.find("<<"), to = out.rfind(">>");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos && to > from) << out;
  EXPECT_EQ(out.substr(from + 2, to - from - 2),
            "\nimage 'i0' left out: there was not enough memory for its 4096 x 4096 pixels (16 MiB)");
#endif
}

}  // namespace
}  // namespace orvel
