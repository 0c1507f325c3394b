/*
 * Runs small hand-made scenes through the surface import and checks the surfaces, texture sets,
 * layers and console text that result. Doc owns the state the import writes to, import() runs it
 * with both output streams captured, and texel() reads single canvas values back for comparison.
 * The later tests call the image and mesh conversions directly, without a document. Console
 * messages are mostly compared as exact text, so their wording and order are part of what is
 * tested.
 */
#include "core/model/surface_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "scene-ir/normals.h"
#include "scene-ir/tangents.h"
#include "core/model/expand_geometry.h"

namespace orvel::model {
namespace {

// A document's surface-side state, bound to the import the way an open document is.
struct Doc {
  DomainContainer domains;
  std::vector<TextureSet> texture_sets;
  std::vector<LiveMeshSurface> surfaces;
  std::optional<Index> active;
  // Starts with its source marked dirty, which lets a test tell whether the import rebuilt
  // geometry.
  LiveMeshSurface placeholder = LiveMeshSurface::create_empty();

  // The order matters: in an imported layer, storage 0 is disabled and the domain at position n
  // here gets storage n + 1. Albedo is therefore storage 1 and Color is storage 5.
  Doc() {
    for (auto [usage, format] : {std::pair{DomainUsage::Albedo, CanvasFormat::ByteColor},
                                 std::pair{DomainUsage::Metalness, CanvasFormat::ByteChannel},
                                 std::pair{DomainUsage::Roughness, CanvasFormat::FloatChannel},
                                 std::pair{DomainUsage::Bump, CanvasFormat::ByteColor},
                                 std::pair{DomainUsage::Color, CanvasFormat::FloatColor}}) {
      Domain& d = domains.custom.emplace_back();
      d.usage = usage;
      d.format = format;
    }
  }
  // The import writes through this target into the Doc's own members, so the Doc must outlive the
  // call.
  SurfaceImportTarget target() { return {domains, texture_sets, surfaces, active, placeholder}; }
};

struct Outcome {
  Result<void, MeshPreparationError> result;
  std::string out, err;
};

// Consumes the scene. The document is changed in place, and only the result and the two captured
// texts are returned.
Outcome import(Doc& doc, IrScene scene) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  auto result = import_scene_into_surfaces(doc.target(), std::move(scene));
  // Fetching a captured text also ends that capture. Both have to end before the next call,
  // because GoogleTest allows one capture per stream at a time.
  std::string out = ::testing::internal::GetCapturedStdout();
  return {result, std::move(out), ::testing::internal::GetCapturedStderr()};
}

// Float pixels with straight alpha. The list length is not checked against w x h, and several
// tests pass short lists on purpose.
LoadedImage image(std::uint32_t w, std::uint32_t h, std::vector<Vec4> pixels) {
  return {"img", std::move(pixels), w, h};
}

// The same kind of image held as raw 8-bit samples: pixels stays empty and the channels are laid
// end to end in samples.
LoadedImage bytes(std::uint32_t w, std::uint32_t h, std::vector<std::array<std::uint8_t, 4>> pixels) {
  LoadedImage out{"img", {}, w, h};
  out.layout = TexelLayout::Rgba8;
  for (const auto& p : pixels) out.samples.insert(out.samples.end(), p.begin(), p.end());
  return out;
}

// Sets the flag only. The caller must supply channel values that are already multiplied by alpha.
LoadedImage premultiplied(LoadedImage image) {
  image.premultiplied = true;
  return image;
}

// A unit cube of six quads; face f sits in its own small UV tile (keeps the query mesh small).
IrMesh cube(std::vector<std::uint8_t> materials) {
  // Bits 0, 1 and 2 of the vertex number give x, y and z, so vertex 5 is (1, 0, 1). An empty
  // materials argument leaves the mesh's material array unset, which the import treats differently
  // from an array of zeros.
  IrMesh m;
  m.name = "Cube";
  for (int i = 0; i < 8; ++i)
    m.positions.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
  // Four corners for each face, 24 in all. The UVs below are written in the same corner order.
  m.indices = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
  m.face_sizes = std::vector<std::uint16_t>(6, 4);
  m.uvs.emplace();
  for (int f = 0; f < 6; ++f) {
    // Tiles start 0.125 apart and are 0.1 wide, so they never touch: face 3 spans u from 0.375 to
    // 0.475.
    const float u = 0.125f * float(f), s = 0.1f;
    for (Vec2 c : {Vec2{0, 0}, Vec2{s, 0}, Vec2{s, s}, Vec2{0, s}}) m.uvs->push_back({u + c.x, c.y});
  }
  if (!materials.empty()) m.materials = std::move(materials);
  return m;
}

// Reads one texel from the first page of a canvas. Byte formats come back as 0 to 255 and float
// formats as stored; single-channel formats fill only r. The storage must hold a canvas, since a
// constant or disabled one has none to dereference.
Color texel(const DomainStorage& s, std::uint64_t x, std::uint64_t y) {
  const std::uint64_t i = y * kImportedCanvasSide + x;
  return std::visit(
      [&](const auto& d) -> Color {
        const auto& t = d.pages.at(0).at(i);
        using T = std::decay_t<decltype(t)>;
        // The branch is chosen per texel type at compile time, because the single-channel texels
        // have no r, g, b or a members.
        if constexpr (std::is_same_v<T, Rgba8Texel>) return {float(t.r), float(t.g), float(t.b), float(t.a)};
        else if constexpr (std::is_same_v<T, Rgba32FTexel>) return {t.r, t.g, t.b, t.a};
        else return {float(t), 0, 0, 0};
      },
      s.canvas_storage()->value);
}

TEST(SurfaceImport, TwoMaterialCubeBecomesTwoTexturedSurfaces) {
  IrScene scene;
  // Three faces for each material, so the import has to split the mesh in two.
  scene.meshes.push_back(cube({0, 0, 0, 1, 1, 1}));
  IrMaterial textured;
  textured.albedo_texture = 0;
  textured.metalness_texture = 1;
  textured.normal_texture = 2;
  textured.roughness = 0.25f;
  IrMaterial plain;
  plain.base_color = {0.2f, 0.4f, 0.6f, 1};
  plain.metalness = 0.75f;
  plain.roughness = 0.5f;
  scene.materials = {textured, plain};
  scene.textures = {image(2, 1, {{1, 0, 0, 1}, {0, 0, 1, 1}}), image(1, 1, {{0.2f, 0.9f, 0.9f, 1}}),
                    image(1, 2, {{0.5f, 0.5f, 1, 1}, {0, 1, 0.25f, 0}})};

  Doc doc;
  const Outcome o = import(doc, std::move(scene));
  ASSERT_TRUE(o.result);
  // Each part still lists all 8 positions but only its own 3 faces and 12 corners. Both parts are
  // described before any material is handled.
  EXPECT_EQ(o.out,
            "Mesh '': 8 vertices, 3 faces, UVs: true, Materials: true, Normals: false, Tangents: false\n"
            "  Positions: 8, Indices: 12, Face Sizes: 3, Colors: 0, Materials: 3, UVs: 12, Normals: 0, Tangents: 0\n"
            "Mesh '': 8 vertices, 3 faces, UVs: true, Materials: true, Normals: false, Tangents: false\n"
            "  Positions: 8, Indices: 12, Face Sizes: 3, Colors: 0, Materials: 3, UVs: 12, Normals: 0, Tangents: 0\n"
            "Using metalness texture index 1\n"
            "Using normal map texture index 2\n"
            "  Added surface 'Cube_mat0' with material Some(0)\n"
            "  Added surface 'Cube_mat1' with material Some(1)\n");

  ASSERT_EQ(doc.surfaces.size(), 2u);
  ASSERT_EQ(doc.texture_sets.size(), 2u);
  // The document had no active surface, so the first imported one becomes active.
  EXPECT_EQ(doc.active, Index{0});
  for (Index i = 0; i < 2; ++i) {
    const LiveMeshSurface& s = doc.surfaces[i];
    EXPECT_EQ(s.record.texture_set_idx, i);
    EXPECT_EQ(doc.texture_sets[i].name, s.record.name);
    EXPECT_EQ(s.record.source_mesh.triangle_count(), 6u);  // three quads each
    EXPECT_EQ(s.record.source_mesh.uvs.size(), 18u);
    // The scene brought no tangents, so these were generated, one for each of the 18 triangle
    // corners.
    EXPECT_EQ(s.record.source_mesh.tangents.size(), 18u);
    // Geometry rebuilt: flags cleared, query mesh and wires present.
    EXPECT_FALSE(s.runtime.source_dirty || s.runtime.expanded_dirty || s.runtime.gpu_dirty);
    EXPECT_FALSE(s.runtime.expanded.query_positions.empty());
    EXPECT_FALSE(s.runtime.wire_indices.empty());
  }
  // The placeholder is rebuilt along with the imported surfaces.
  EXPECT_FALSE(doc.placeholder.runtime.source_dirty || doc.placeholder.runtime.expanded_dirty);
  EXPECT_EQ(doc.surfaces[0].record.name, "Cube_mat0");

  // Normal map: bytes truncated, alpha dropped, image order kept.
  ASSERT_TRUE(doc.surfaces[0].record.normal_map);
  EXPECT_EQ(doc.surfaces[0].record.normal_map->resolution, (UVec2{1, 2}));
  // 0.5 * 255 = 127.5 becomes 127 and 0.25 * 255 = 63.75 becomes 63. The second pixel keeps its
  // colour although its alpha is 0.
  EXPECT_EQ(std::vector<Rgb8>(doc.surfaces[0].record.normal_map->pixels.begin(),
                              doc.surfaces[0].record.normal_map->pixels.end()),
            (std::vector<Rgb8>{{127, 127, 255}, {0, 255, 63}}));
  EXPECT_FALSE(doc.surfaces[1].record.normal_map);

  const TextureSet& a = doc.texture_sets[0];
  EXPECT_EQ(a.reference_resolution, (UVec2{2, 1}));  // the albedo texture's size
  EXPECT_EQ(a.padding, 1u);
  EXPECT_EQ(a.active_layer_idx, Index{0});
  ASSERT_EQ(a.layers.size(), 1u);
  const CanvasLayer& layer = a.layers[0];
  EXPECT_EQ(layer.name, "Imported");
  EXPECT_EQ(layer.resolution, (IVec2{2048, 2048}));
  EXPECT_TRUE(layer.visible);
  EXPECT_EQ(layer.blend_factor, 1.0f);
  // One disabled entry, then one storage for each of the Doc's five domains.
  ASSERT_EQ(layer.domain_storages.size(), 6u);
  EXPECT_TRUE(layer.domain_storages[0].is_disabled());
  // Albedo: the left half of the canvas is the red texel, the right half the blue one.
  EXPECT_EQ(texel(layer.domain_storages[1], 0, 0), (Color{255, 0, 0, 255}));
  // Column 2047 * 2 / 2048 falls in image column 1, the blue texel.
  EXPECT_EQ(texel(layer.domain_storages[1], 2047, 2047), (Color{0, 0, 255, 255}));
  EXPECT_EQ(texel(layer.domain_storages[2], 5, 5).r, 51.0f);  // metalness: red of 0.2
  // Without a roughness texture the scalar is stored as a constant, repeated over r, g and b with
  // alpha 1.
  EXPECT_EQ(*layer.domain_storages[3].constant_color(), (Color{0.25f, 0.25f, 0.25f, 1}));
  // Bump is 0.5 for both materials. Here the roughness is 0.25, so the value cannot have come from
  // there.
  EXPECT_EQ(*layer.domain_storages[4].constant_color(), (Color{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(texel(layer.domain_storages[5], 1500, 9), (Color{0, 0, 1, 1}));  // float colour

  // A material without textures: constants only, default reference resolution.
  const TextureSet& b = doc.texture_sets[1];
  EXPECT_EQ(b.reference_resolution, (UVec2{2048, 2048}));
  const auto& st = b.layers.at(0).domain_storages;
  EXPECT_TRUE(st[0].is_disabled());
  EXPECT_EQ(*st[1].constant_color(), (Color{0.2f, 0.4f, 0.6f, 1}));
  EXPECT_EQ(*st[2].constant_color(), (Color{0.75f, 0.75f, 0.75f, 1}));
  EXPECT_EQ(*st[3].constant_color(), (Color{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(*st[4].constant_color(), (Color{0.5f, 0.5f, 0.5f, 1}));
  // The Color domain takes the same source as Albedo: the base colour here, the albedo texture in
  // the first set.
  EXPECT_EQ(*st[5].constant_color(), (Color{0.2f, 0.4f, 0.6f, 1}));
}

TEST(SurfaceImport, ScenesWithoutUsableMaterials) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> materials;
    std::vector<IrMaterial> scene_materials;
    // The expected name gains a _matN suffix whenever the mesh has a material array, even if N is
    // not in the scene's list.
    std::string surface;
    // A texture set is expected only when the material index resolves to a scene material.
    bool texture_set;
    std::string added;
  };
  IrMaterial missing_image;  // names textures the scene does not have
  missing_image.albedo_texture = 7;
  missing_image.metalness_texture = 0;
  missing_image.normal_texture = 9;
  const Case cases[] = {
      {"no materials array", {}, {}, "Cube", false, "  Added surface 'Cube' with material None\n"},
      {"material beyond the list", std::vector<std::uint8_t>(6, 3), {}, "Cube_mat3", false,
       "  Added surface 'Cube_mat3' with material Some(3)\n"},
      {"missing images", std::vector<std::uint8_t>(6, 0), {missing_image}, "Cube_mat0", true,
       "Using metalness texture index 0\n  Added surface 'Cube_mat0' with material Some(0)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IrScene scene;
    scene.meshes.push_back(cube(c.materials));
    scene.materials = c.scene_materials;
    // Only texture 0 exists. Its 4 x 4 size would show up in the reference resolution if the
    // import wrongly took it from there.
    scene.textures = {image(4, 4, std::vector<Vec4>(16, {1, 1, 1, 1}))};
    Doc doc;
    const Outcome o = import(doc, std::move(scene));
    ASSERT_TRUE(o.result);
    ASSERT_EQ(doc.surfaces.size(), 1u);
    EXPECT_EQ(doc.surfaces[0].record.name, c.surface);
    EXPECT_EQ(doc.surfaces[0].record.texture_set_idx.has_value(), c.texture_set);
    EXPECT_EQ(doc.texture_sets.size(), c.texture_set ? 1u : 0u);
    EXPECT_FALSE(doc.surfaces[0].record.normal_map);
    // Only the end is compared, because the mesh description lines come first.
    EXPECT_TRUE(o.out.ends_with(c.added)) << o.out;
    if (c.texture_set) {
      // The albedo index is missing, so the metalness texture does not give the resolution.
      EXPECT_EQ(doc.texture_sets[0].reference_resolution, (UVec2{2048, 2048}));
      // With albedo texture 7 absent the domain falls back to a constant, while metalness texture
      // 0 exists and fills a canvas.
      EXPECT_TRUE(doc.texture_sets[0].layers[0].domain_storages[1].constant_color());
      EXPECT_TRUE(doc.texture_sets[0].layers[0].domain_storages[2].canvas_storage());
    }
  }
}

TEST(SurfaceImport, ImagesShorterThanTheirSizeAreReported) {
  IrScene scene;
  scene.meshes.push_back(cube(std::vector<std::uint8_t>(6, 0)));
  IrMaterial m;
  m.albedo_texture = 0;
  m.normal_texture = 0;
  scene.materials = {m};
  scene.textures = {image(300, 200, {{1, 0, 0, 1}})};  // claims 60000 pixels, holds one
  Doc doc;
  const Outcome o = import(doc, std::move(scene));
  ASSERT_TRUE(o.result);
  // The short texture is reported once although it feeds both the Albedo and Color canvases. A
  // canvas is still made from it, but the normal map is refused.
  EXPECT_EQ(o.err,
            "Texture index 0 holds 1 pixels for 300 x 200\n"
            "Normal map texture index 0 is incomplete; the surface has no normal map\n");
  ASSERT_EQ(doc.surfaces.size(), 1u);
  EXPECT_FALSE(doc.surfaces[0].record.normal_map);
  const DomainStorage& albedo = doc.texture_sets.at(0).layers.at(0).domain_storages.at(1);
  // Canvas rows run opposite to image rows, so the image's first pixel lands in the last canvas
  // row.
  EXPECT_EQ(texel(albedo, 0, 2047), (Color{255, 0, 0, 255}));  // the one pixel held
  // This samples image column 146, row 102, far past the single pixel held, and reads as zero.
  EXPECT_EQ(texel(albedo, 1000, 1000), (Color{0, 0, 0, 0}));
}

TEST(SurfaceImport, EmptyAndBrokenScenesLeaveTheDocumentAlone) {
  IrMesh broken = cube({});
  broken.indices[5] = 99;  // past the vertex list
  IrMesh bad_sizes = cube({});
  // The face sizes now add up to 25 while there are 24 indices.
  bad_sizes.face_sizes.back() = 5;
  // The null entry stands for a scene without meshes, which must succeed and change nothing. The
  // other two must fail.
  for (IrMesh* mesh : {static_cast<IrMesh*>(nullptr), &broken, &bad_sizes}) {
    Doc doc;
    doc.surfaces.push_back(LiveMeshSurface::create({}));
    IrScene scene;
    if (mesh) scene.meshes.push_back(*mesh);
    const Outcome o = import(doc, std::move(scene));
    EXPECT_EQ(o.result.ok(), mesh == nullptr);
    if (mesh) {
      EXPECT_EQ(o.result.error().text(), "mesh 'Cube': invalid mesh arrays or positions");
    }
    // Nothing is printed, not even the mesh description, so the arrays are rejected before that
    // point.
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(doc.surfaces.size(), 1u);
    EXPECT_TRUE(doc.texture_sets.empty());
    EXPECT_FALSE(doc.active);
    EXPECT_TRUE(doc.placeholder.runtime.source_dirty);  // nothing rebuilt
  }
}

TEST(SurfaceImport, DegenerateFacesAreRepairedOrDropped) {
  IrMesh m;
  m.name = "Strip";
  m.positions = {{0, 0, 0},  {1, 0, 0},      {1, 1, 0},          {0, 1, 0},
                 {2, 0, 0},  {10, 20, 10},   {9, 25, 10.75f},    {7, 35, 12.25f},
                 {7, 35, 13}};
  // A triangle, a quad repeating a corner, a zero-area sliver along one line, a face (a, b, a, c)
  // on one line and a spike (a, b, a, c) that encloses nothing.
  m.indices = {0, 1, 2, 0, 2, 2, 3, 1, 4, 4, 5, 6, 5, 7, 5, 6, 5, 8};
  // The sizes cut the indices into (0, 1, 2), (0, 2, 2, 3), (1, 4, 4), (5, 6, 5, 7) and (5, 6, 5,
  // 8).
  m.face_sizes = {3, 4, 3, 4, 4};
  Doc doc;
  IrScene scene;
  scene.meshes.push_back(m);
  const Outcome o = import(doc, std::move(scene));
  ASSERT_TRUE(o.result) << o.result.error().text();
  // Searched for rather than compared whole, so other text on stderr does not fail the test.
  EXPECT_NE(o.err.find("Mesh 'Strip': 1 degenerate faces dropped\n"), std::string::npos) << o.err;
  ASSERT_EQ(doc.surfaces.size(), 1u);
  const TriangleMesh& t = doc.surfaces[0].record.source_mesh;
  // The first triangle, and the quad that becomes (0, 2, 3) once its repeated corner is gone. The
  // other three faces enclose no area.
  EXPECT_EQ(t.triangle_count(), 2u);
  for (const std::uint32_t i : t.indices) EXPECT_LT(i, t.positions.size());
  // Normals are per corner, so dropping faces must keep both lists the same length.
  EXPECT_EQ(t.normals.size(), t.indices.size());
}

TEST(SurfaceImport, ActiveSurfaceAndTextureSetIndicesFollowTheDocument) {
  Doc doc;
  doc.surfaces.push_back(LiveMeshSurface::create({}));
  doc.surfaces.push_back(LiveMeshSurface::create({}));
  doc.active = 1;
  // Occupies index 0, so the imported texture set must be appended as 1 and the new surface must
  // point there.
  doc.texture_sets.emplace_back().name = "Old";
  IrScene scene;
  scene.meshes.push_back(cube({0, 0, 0, 0, 0, 0}));
  // A default material has no textures but still produces a texture set.
  scene.materials.emplace_back();
  ASSERT_TRUE(import(doc, std::move(scene)).result);
  ASSERT_EQ(doc.surfaces.size(), 3u);
  // An existing active surface is kept, not moved to the imported one.
  EXPECT_EQ(doc.active, Index{1});
  EXPECT_EQ(doc.surfaces[2].record.texture_set_idx, Index{1});
  EXPECT_EQ(doc.texture_sets[1].name, "Cube_mat0");
  // The old surfaces were rebuilt too.
  EXPECT_FALSE(doc.surfaces[0].runtime.source_dirty);
}

TEST(CanvasFromImage, SamplesNearestAndFlipsVertically) {
  // 4096 wide: every second column; 4 rows: canvas row 0 is the image's last row.
  std::vector<Vec4> px(4096 * 4);
  for (std::uint32_t r = 0; r < 4; ++r)
    for (std::uint32_t c = 0; c < 4096; ++c) px[r * 4096 + c] = {float(c), float(r), 0, 1};
  // Each pixel stores its own column in red and row in green, so a sampled colour tells which
  // source pixel was read.
  const DomainStorage s = canvas_from_image(image(4096, 4, px), CanvasFormat::FloatColor);
  EXPECT_EQ(texel(s, 0, 0), (Color{0, 3, 0, 1}));
  EXPECT_EQ(texel(s, 7, 0), (Color{14, 3, 0, 1}));
  // Column 2047 * 4096 / 2048 = 4094, not 4095: the scaled position is rounded down. Each image
  // row covers 512 canvas rows, so row 511 still reads image row 3 and row 512 reads row 2.
  EXPECT_EQ(texel(s, 2047, 511), (Color{4094, 3, 0, 1}));
  EXPECT_EQ(texel(s, 3, 512), (Color{6, 2, 0, 1}));
  EXPECT_EQ(texel(s, 3, 2047), (Color{6, 0, 0, 1}));

  struct Case {
    const char* what;
    LoadedImage img;
    CanvasFormat format;
    Color image_first, image_last;  // the canvas's bottom-left and top-right texels
  };
  // Byte canvases round to nearest, unlike straight normal maps: 0.5 * 255 = 127.5 gives 128.
  // Straight colour is first multiplied by alpha, so 0.5 * 0.5 = 0.25 gives 64, and byte 200 with
  // alpha 128 gives 200 * 128 / 255 = 100. Byte output is clamped to 0 to 255 with NaN as 0, while
  // the float channel keeps 7.5.
  const Case cases[] = {
      {"1x1 fills the canvas, halves round away", premultiplied(image(1, 1, {{0.5f, 1, 0, 0.2f}})),
       CanvasFormat::ByteColor, {128, 255, 0, 51}, {128, 255, 0, 51}},
      {"straight colour is multiplied by alpha", image(1, 1, {{1, 0.5f, 0, 0.5f}}), CanvasFormat::ByteColor,
       {128, 64, 0, 128}, {128, 64, 0, 128}},
      {"straight colour in floats", image(1, 1, {{1, 0.5f, 0, 0.5f}}), CanvasFormat::FloatColor,
       {0.5f, 0.25f, 0, 0.5f}, {0.5f, 0.25f, 0, 0.5f}},
      {"a channel is not multiplied", image(1, 1, {{0.5f, 1, 1, 0.5f}}), CanvasFormat::FloatChannel,
       {0.5f, 0, 0, 0}, {0.5f, 0, 0, 0}},
      {"premultiplied bytes are taken as they are", premultiplied(bytes(1, 1, {{60, 70, 80, 100}})),
       CanvasFormat::ByteColor, {60, 70, 80, 100}, {60, 70, 80, 100}},
      {"straight bytes are multiplied", bytes(1, 1, {{200, 100, 50, 128}}), CanvasFormat::ByteColor,
       {100, 50, 25, 128}, {100, 50, 25, 128}},
      {"out-of-range and NaN channels", image(1, 1, {{-1, 2, NAN, 1}}), CanvasFormat::ByteColor, {0, 255, 0, 255},
       {0, 255, 0, 255}},
      {"byte channel takes red", image(1, 1, {{0.25f, 1, 1, 1}}), CanvasFormat::ByteChannel, {64, 0, 0, 0},
       {64, 0, 0, 0}},
      {"float channel keeps red", image(1, 1, {{7.5f, 1, 1, 1}}), CanvasFormat::FloatChannel, {7.5f, 0, 0, 0},
       {7.5f, 0, 0, 0}},
      {"empty image stays zero", image(0, 5, {}), CanvasFormat::ByteColor, {0, 0, 0, 0}, {0, 0, 0, 0}},
      // 2 x 2 claimed with one pixel: the missing bottom-right texel reads as zero.
      {"short pixel list", image(2, 2, {{1, 1, 1, 1}}), CanvasFormat::FloatColor, {1, 1, 1, 1}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DomainStorage d = canvas_from_image(c.img, c.format);
    ASSERT_TRUE(d.canvas_storage());
    EXPECT_EQ(d.canvas_storage()->format(), c.format);
    EXPECT_EQ(d.canvas_storage()->width(), 2048u);
    // Because of the vertical flip, the image's first pixel is at canvas row 2047 and its last at
    // row 0.
    EXPECT_EQ(texel(d, 0, 2047), c.image_first);
    EXPECT_EQ(texel(d, 2047, 0), c.image_last);
  }
}

TEST(NormalMapFromImage, TruncatesAndRejectsShortPixelLists) {
  // Channels are clamped and then cut off: 0.999 * 255 = 254.7 gives 254, and NaN gives 0.
  const auto n = normal_map_from_image(image(3, 1, {{0.5f, 0.5f, 1, 1}, {-1, 2, 0.999f, 0}, {NAN, 1, 0, 1}}));
  ASSERT_TRUE(n);
  EXPECT_EQ(n->resolution, (UVec2{3, 1}));
  EXPECT_EQ(std::vector<Rgb8>(n->pixels.begin(), n->pixels.end()),
            (std::vector<Rgb8>{{127, 127, 255}, {0, 255, 254}, {0, 255, 0}}));
  EXPECT_FALSE(normal_map_from_image(image(1000, 1000, {{1, 1, 1, 1}})));
  // An image of size zero needs no pixels, so its empty list is complete and a map is returned.
  EXPECT_TRUE(normal_map_from_image(image(0, 0, {})));

  // A premultiplied image (as the glTF importer gives) has its alpha divided out again.
  constexpr float k = 1.0f / 255.0f;
  const float a = 51 * k;
  // With alpha 0.2 the first pixel divides back to 128 / 255 and must give 128, not 127 through
  // float error. The second shows that this path rounds: 0.5 gives 128 here but 127 for a straight
  // image. With alpha 0 there is nothing to divide by and the result is zero.
  const auto p = normal_map_from_image(
      premultiplied(image(3, 1, {{128 * k * a, 128 * k * a, 255 * k * a, a}, {1, 0, 0.5f, 1}, {0, 0, 0, 0}})));
  ASSERT_TRUE(p);
  EXPECT_EQ(std::vector<Rgb8>(p->pixels.begin(), p->pixels.end()),
            (std::vector<Rgb8>{{128, 128, 255}, {255, 0, 128}, {0, 0, 0}}));
}

// An image kept as decoded (8-bit, 16-bit, with or without alpha or colour) gives the same
// canvases and normal map as its float form, texel for texel, short pixel lists included.
TEST(CanvasFromImage, DecodedImagesMatchTheirFloatForm) {
  for (const TexelLayout layout : {TexelLayout::Rgba8, TexelLayout::Rgb8, TexelLayout::Grey8, TexelLayout::GreyAlpha8,
                                   TexelLayout::Rgba16, TexelLayout::Grey16}) {
    SCOPED_TRACE(static_cast<int>(layout));
    LoadedImage decoded{"img", {}, 3, 2};
    decoded.layout = layout;
    const std::size_t size = texel_layout_bytes(layout);
    // A fixed pattern that wraps at 256 (11, 48, 85, ...). Its values do not repeat within the at
    // most 48 bytes used, so swapped channels or texels would show.
    for (std::size_t i = 0; i < 6 * size; ++i) decoded.samples.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    LoadedImage floats{"img", {}, 3, 2};
    // The float form is built from the decoded image's own texel(), so the test compares the two
    // conversion paths, not the decoding itself.
    for (std::size_t i = 0; i < decoded.texel_count(); ++i) floats.pixels.push_back(decoded.texel(i));
    LoadedImage short_decoded = decoded, short_floats = floats;
    // Keeps four of the six texels, leaving the last two of the bottom row missing in both forms.
    short_decoded.samples.resize(4 * size);
    short_floats.pixels.resize(4);
    for (const auto& [b, f] : {std::pair{&decoded, &floats}, std::pair{&short_decoded, &short_floats}}) {
      for (CanvasFormat format : {CanvasFormat::ByteColor, CanvasFormat::FloatColor, CanvasFormat::ByteChannel,
                                  CanvasFormat::FloatChannel}) {
        SCOPED_TRACE(static_cast<int>(format));
        const DomainStorage from_decoded = canvas_from_image(*b, format), from_floats = canvas_from_image(*f, format);
        // Canvas row 0 reads the image's bottom row, so for the short lists x = 1000 and x = 2047
        // there hit the two missing texels. The other points hit texels that are held.
        for (auto [x, y] : {std::pair{0u, 0u}, {1000u, 0u}, {2047u, 0u}, {0u, 2047u}, {1400u, 1500u}, {2047u, 2047u}})
          EXPECT_EQ(texel(from_decoded, x, y), texel(from_floats, x, y)) << x << "," << y;
      }
      // Both forms must agree on acceptance: the full lists give a map and the short ones do not.
      EXPECT_EQ(normal_map_from_image(*b).has_value(), normal_map_from_image(*f).has_value());
    }
    const auto nb = normal_map_from_image(decoded), nf = normal_map_from_image(floats);
    ASSERT_TRUE(nb && nf);
    EXPECT_EQ(std::vector<Rgb8>(nb->pixels.begin(), nb->pixels.end()),
              std::vector<Rgb8>(nf->pixels.begin(), nf->pixels.end()));
  }
}

TEST(TriangleMeshFromIrMesh, FillsMissingArraysAndRejectsBadIndices) {
  IrMesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  m.indices = {0, 1, 2};
  m.face_sizes = {3};
  IrMesh with_normals = m;
  // Normals are filled in before the tangents are generated, so the expected tangents come from a
  // mesh with complete normals.
  generate_missing_normals(with_normals);
  const auto expected_tangents = generate_tangents(with_normals);

  auto t = triangle_mesh_from_ir_mesh(m);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->indices, (SharedArray<std::uint32_t>{0, 1, 2}));
  // Missing UVs become zeros, one for each corner.
  EXPECT_EQ(t->uvs, (SharedArray<Vec2f>{{0, 0}, {0, 0}, {0, 0}}));
  EXPECT_EQ(t->normals, (SharedArray<Vec3f>{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}));
  ASSERT_TRUE(expected_tangents);
  // Stops here on a wrong length, since the loop indexes three tangents.
  ASSERT_EQ(t->tangents.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const Vec4 e = (*expected_tangents)[i];
    EXPECT_EQ(t->tangents[i], (Vec4f{e.x, e.y, e.z, e.w}));
  }

  // Tangents of the wrong length are replaced, not kept.
  IrMesh short_tangents = m;
  short_tangents.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {0, 1}};
  // One tangent for three corners. The value 9 would be easy to spot if it were kept.
  short_tangents.tangents = std::vector<Vec4>{{9, 9, 9, 9}};
  auto r = triangle_mesh_from_ir_mesh(short_tangents);
  ASSERT_TRUE(r);
  // U grows along +x in these UVs, so the generated tangent is (1, 0, 0) with w = 1.
  EXPECT_EQ(r->tangents, (SharedArray<Vec4f>{{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}}));

  IrMesh bad = m;
  bad.name = "Bad";
  // With three vertices, 3 is the smallest index out of range.
  bad.indices[2] = 3;
  auto e = triangle_mesh_from_ir_mesh(bad);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text(), "mesh 'Bad': invalid mesh arrays or positions");
}

}  // namespace
}  // namespace orvel::model
