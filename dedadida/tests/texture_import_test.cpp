// Textured scenes in every format that carries textures: the maps arrive whole, kept as decoded,
// each file decoded once, and what is left out is named with its reason.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(TexturedImport, WhatIsLeftOutIsNamedWithItsReason) {
  TestDir dir;
  dir.write("big.jpg", text_of(testing::make_pattern_jpeg(1024, 2)));
  dir.write("small.jpg", text_of(testing::make_pattern_jpeg(16, 2)));
  dir.write("broken.jpg", "\xFF\xD8\xFF not really");
  // A machine with 1 MiB for images: the 3 MiB map does not fit, a small one does.
  const ScopedImageAllowance small_machine(1 << 20);
  const std::string budget = "its pixels need 3 MiB, more than the 1 MiB left of the import's memory budget for images";
  auto gltf = import_quietly(gltf_scene(dir, {"big.jpg", "small.jpg", "broken.jpg"}));
  ASSERT_TRUE(gltf.ok()) << gltf.error().text;
  EXPECT_EQ(gltf->textures.size(), 1u);
  EXPECT_EQ(gltf->left_out, (std::vector<std::string>{"image 'big.jpg' left out: " + budget,
                                                      "image 'broken.jpg' left out: its bytes could not be decoded"}));
  auto fbx = import_quietly(fbx_scene(dir, {"big.jpg", "small.jpg", "broken.jpg", "gone.jpg"}));
  ASSERT_TRUE(fbx.ok()) << fbx.error().text;
  EXPECT_EQ(fbx->textures.size(), 1u);
  EXPECT_EQ(fbx->left_out, (std::vector<std::string>{"texture 'big.jpg' left out: " + budget,
                                                     "texture 'broken.jpg' left out: its bytes could not be decoded",
                                                     "texture 'gone.jpg' left out: its file was not found"}));
  // OBJ refuses a scene whose texture cannot be loaded, saying why.
  auto obj = import_quietly(obj_scene(dir, {"big.jpg", "small.jpg"}));
  ASSERT_FALSE(obj.ok());
  EXPECT_EQ(obj.error().kind, SceneIoError::Kind::SceneTooLarge);
  EXPECT_EQ(obj.error().text, "scene too large: texture 'big.jpg': " + budget);
}

}  // namespace
}  // namespace orvel
