/*
 * Checks validate_model on small models built in memory. valid_model() makes one document that
 * keeps every rule tested here, and the tests alter a fresh copy of it. Some alterations must
 * still pass, such as dangling indices the editor tolerates or missing normals. The rest come from
 * a table in which each entry breaks the model in one way and names the invariant and the exact
 * message expected. Those messages quote indices and sizes from valid_model(), so a change to its
 * layers, mesh or images has to be carried over into the table.
 */
#include "core/model/validate.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvel::model {
namespace {

Domain make_domain(std::string_view name, CanvasFormat format, DomainUsage usage) {
  Domain d;
  d.name = name;
  d.format = format;
  d.usage = usage;
  return d;
}

// Two custom domains, a texture set with every kind of storage, a textured surface with a
// normal map, a reference image and an export texture.
Model valid_model() {
  Model m;
  // The mask is domain 0 and the custom domains follow as 1 and 2. That makes three domains, so
  // each layer below lists three storages in this order.
  m.domains.mask = make_domain("Mask", CanvasFormat::ByteChannel, DomainUsage::LayerMask);
  m.domains.custom = {make_domain("Color", CanvasFormat::ByteColor, DomainUsage::Color),
                      make_domain("Height", CanvasFormat::FloatChannel, DomainUsage::Bump)};
  // Refers to the last of the three domains; 3 would be the first index past them.
  m.domains.display_color_override = 2;

  CanvasLayer base;
  base.name = "Base";
  base.resolution = {2, 2};
  // Each canvas has the texel type of its domain, R8 for ByteChannel and Rgba8 for ByteColor, and
  // the size of its layer. Its 2 x 2 = 4 texels fit in a single page. The constant has no canvas,
  // so it has neither size nor pages to agree with.
  base.domain_storages = {
      DomainStorage::canvas({CanvasStorage::R8{2, 2, {{0, 0, 0, 0}}}}),
      DomainStorage::canvas({CanvasStorage::Rgba8{2, 2, {std::vector<Rgba8Texel>(4)}}}),
      DomainStorage::constant(Color{0.5f, 0, 0, 1}),
  };
  CanvasLayer empty;
  // A layer with a zero side is valid. Its canvases still carry the 0 x 3 size and the texel type
  // of their domain, but with no texels they must have no pages.
  empty.resolution = {0, 3};
  empty.domain_storages = {DomainStorage::disabled(),
                           DomainStorage::canvas({CanvasStorage::Rgba8{0, 3, {}}}),
                           DomainStorage::canvas({CanvasStorage::R32F{0, 3, {}}})};
  TextureSet set;
  set.name = "Material";
  set.layers = {base, empty};
  // The last valid index of the two layers; the table uses 2 to go one past it.
  set.active_layer_idx = 1;
  m.texture_sets = {set};

  MeshSurface s;
  s.name = "Quad";
  s.source_mesh.positions = SharedArray<Vec3f>({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  // Two triangles over four shared positions. UVs and normals are stored per triangle corner, not
  // per position, so both need six entries, as many as there are indices.
  s.source_mesh.indices = SharedArray<std::uint32_t>({0, 1, 2, 0, 2, 3});
  s.source_mesh.uvs = SharedArray<Vec2f>(std::vector<Vec2f>(6));
  s.source_mesh.normals = SharedArray<Vec3f>(std::vector<Vec3f>(6, Vec3f{0, 0, 1}));
  // One state for each triangle: 6 indices / 3 = 2.
  s.source_triangle_states = {TriangleState{}, TriangleState{0, 1}};
  // The six pixels come from 3 x 2 and have nothing to do with the six corners.
  s.normal_map = NormalMapData{SharedArray<Rgb8>(std::vector<Rgb8>(6)), {3, 2}};
  s.texture_set_idx = 0;
  // The second surface has an empty mesh, which must pass as well. Making it active puts the index
  // at the last valid value, 1 of two surfaces.
  m.surfaces.surfaces = {s, MeshSurface{}};
  m.surfaces.active_surface_idx = 1;

  ImageReference r;
  r.pixels = std::vector<U8Color>(2);
  r.resolution = {2, 1};
  m.references.images = {r};
  m.export_profile.textures = {ExportTexture{}};
  m.layout.panels = {Panel{}};
  return m;
}

TEST(ValidateModel, AcceptsAConsistentModel) {
  // A default model has no texture sets or surfaces, so empty lists must be accepted too.
  EXPECT_TRUE(validate_model(Model{}).ok());
  EXPECT_TRUE(validate_model(valid_model()).ok());
}

// The editor keeps these indices when their targets go away; their readers check them.
TEST(ValidateModel, AcceptsIndicesTheEditorLeavesDangling) {
  Model m = valid_model();
  // Every index set here is past its end: the domains run from 0 to 2, and there is only one
  // texture set, so 5 is out of range as well.
  m.domains.display_color_override = 3;
  ExportTexture& t = m.export_profile.textures[0];
  t.texture_set = 5;
  t.layer_export_index.value = 9;
  t.channels[0] = ExportChannel{3, 7};
  EXPECT_TRUE(validate_model(m).ok());
}

TEST(ValidateModel, ReportsTheFirstBrokenInvariant) {
  using I = ModelInvariant;
  // `what` names the case in the test output, `damage` alters a valid model in place, and the last
  // two fields are what the validator must report for it.
  struct Case {
    const char* what;
    std::function<void(Model&)> damage;
    I invariant;
    const char* message;
  };
  // The written return type matters: without it the lambda would return a copy, the damage would
  // be done to that copy, and the model would still validate.
  auto layer = [](Model& m, std::size_t l) -> CanvasLayer& { return m.texture_sets[0].layers[l]; };
  auto surface = [](Model& m) -> MeshSurface& { return m.surfaces.surfaces[0]; };
  // Positions in the messages count from zero: in 0 1 2 0 2 4 the entry at index 5 is 4, while
  // four positions allow only 0 to 3. Where damage breaks several places, the first one found is
  // expected. An extra domain leaves both layers one storage short, for instance, but only layer 0
  // is named.
  const Case cases[] = {
      {"a layer misses a domain storage",
       [&](Model& m) { layer(m, 0).domain_storages.pop_back(); }, I::DomainStorageCount,
       "texture set 0, layer 0: 2 domain storages for 3 domains"},
      {"a domain was added without storages", [](Model& m) { m.domains.custom.push_back(Domain{}); },
       I::DomainStorageCount, "texture set 0, layer 0: 3 domain storages for 4 domains"},
      {"a canvas of another texel type",
       [&](Model& m) {
         // Size and texel count stay right at 2 x 2 and four, so the texel type is the only thing
         // to complain about.
         layer(m, 0).domain_storages[1] =
             DomainStorage::canvas({CanvasStorage::Rgba32F{2, 2, {std::vector<Rgba32FTexel>(4)}}});
       },
       I::CanvasFormat, "texture set 0, layer 0, domain 1: Rgba32F canvas in a ByteColor domain"},
      {"a domain's format changed without converting",
       [](Model& m) { m.domains.mask.format = CanvasFormat::FloatChannel; }, I::CanvasFormat,
       "texture set 0, layer 0, domain 0: R8 canvas in a FloatChannel domain"},
      {"a negative layer resolution", [&](Model& m) { layer(m, 1).resolution = {0, -3}; },
       I::LayerResolution, "texture set 0, layer 1: negative resolution 0 x -3"},
      {"a canvas of another size than its layer", [&](Model& m) { layer(m, 0).resolution = {1, 4}; },
       I::LayerResolution, "texture set 0, layer 0, domain 0: canvas of 2 x 2 in a layer of 1 x 4"},
      {"a page short of texels",
       [&](Model& m) {
         auto& page = std::get<CanvasStorage::R8>(layer(m, 0).domain_storages[0].canvas_storage()->value).pages[0];
         // Drops one of the four texels while the canvas still claims 2 x 2.
         page.resize_uninitialized(page.size() - 1);
       },
       I::CanvasPages, "texture set 0, layer 0, domain 0: page 0 holds 3 texels, expected 4"},
      {"an empty canvas with a page",
       [&](Model& m) {
         // The added page holds no texels, yet it counts: a canvas of 0 x 3 must have no page at
         // all.
         std::get<CanvasStorage::R32F>(layer(m, 1).domain_storages[2].canvas_storage()->value)
             .pages.emplace_back();
       },
       I::CanvasPages, "texture set 0, layer 1, domain 2: canvas of 0 x 3 texels has 1 pages, expected 0"},
      {"a full page of texels but no page",
       [&](Model& m) {
         // A page holds up to 1 << 28 = 268435456 texels, so this size needs exactly one. The page
         // list is left empty, which lets the case run without allocating that many texels.
         layer(m, 1).resolution = {1 << 28, 1};
         // All three storages are replaced, which keeps their count right and leaves no 0 x 3
         // canvas behind. Such a canvas would disagree with the new layer size and be reported in
         // place of the missing page.
         layer(m, 1).domain_storages = {DomainStorage{}, DomainStorage::canvas({CanvasStorage::Rgba8{
                                                             std::uint64_t{1} << 28, 1, {}}}),
                                        DomainStorage{}};
       },
       I::CanvasPages,
       "texture set 0, layer 1, domain 1: canvas of 268435456 x 1 texels has 0 pages, expected 1"},
      {"one texel past a full page needs a second page",
       [&](Model& m) {
         // One texel more than a page can hold rounds up to two pages. Together with the case
         // before, this pins the page limit from both sides.
         layer(m, 1).resolution = {(1 << 28) + 1, 1};
         layer(m, 1).domain_storages = {DomainStorage{}, DomainStorage::canvas({CanvasStorage::Rgba8{
                                                             (std::uint64_t{1} << 28) + 1, 1, {}}}),
                                        DomainStorage{}};
       },
       I::CanvasPages,
       "texture set 0, layer 1, domain 1: canvas of 268435457 x 1 texels has 0 pages, expected 2"},
      {"an active layer past the layers", [](Model& m) { m.texture_sets[0].active_layer_idx = 2; },
       I::ActiveLayer, "texture set 0: active layer 2 of 2 layers"},
      {"an active surface past the surfaces", [](Model& m) { m.surfaces.active_surface_idx = 2; },
       I::ActiveSurface, "active surface 2 of 2 surfaces"},
      {"a surface's texture set past the texture sets",
       [&](Model& m) { surface(m).texture_set_idx = 1; }, I::SurfaceTextureSet,
       "surface 0: texture set 1 of 1"},
      {"indices not in triples",
       [&](Model& m) { surface(m).source_mesh.indices = SharedArray<std::uint32_t>({0, 1, 2, 3}); },
       I::TriangleIndices, "surface 0: 4 indices is not three per triangle"},
      {"an index past the positions",
       [&](Model& m) { surface(m).source_mesh.indices = SharedArray<std::uint32_t>({0, 1, 2, 0, 2, 4}); },
       I::TriangleIndices, "surface 0: index 5 is 4 with 4 positions"},
      {"indices without positions",
       [&](Model& m) { surface(m).source_mesh.positions = SharedArray<Vec3f>(); }, I::TriangleIndices,
       "surface 0: index 0 is 0 with 0 positions"},
      {"uvs short of the corners",
       [&](Model& m) { surface(m).source_mesh.uvs = SharedArray<Vec2f>(std::vector<Vec2f>(4)); },
       I::CornerArrays, "surface 0: 4 uvs for 6 triangle corners"},
      {"no uvs at all", [&](Model& m) { surface(m).source_mesh.uvs = SharedArray<Vec2f>(); },
       I::CornerArrays, "surface 0: 0 uvs for 6 triangle corners"},
      {"one normal per vertex",
       [&](Model& m) { surface(m).source_mesh.normals = SharedArray<Vec3f>(std::vector<Vec3f>(4)); },
       I::CornerArrays, "surface 0: 4 normals for 6 triangle corners"},
      {"tangents past the corners",
       [&](Model& m) { surface(m).source_mesh.tangents = SharedArray<Vec4f>(std::vector<Vec4f>(7)); },
       I::CornerArrays, "surface 0: 7 tangents for 6 triangle corners"},
      {"a triangle without a state", [&](Model& m) { surface(m).source_triangle_states.pop_back(); },
       I::TriangleStates, "surface 0: 1 triangle states for 2 triangles"},
      {"a normal map short of pixels", [&](Model& m) { surface(m).normal_map->resolution = {3, 3}; },
       I::NormalMapPixels, "surface 0: normal map of 3 x 3 holds 6 pixels"},
      {"a reference image with a pixel too many",
       [](Model& m) { m.references.images[0].pixels.emplace_back(); }, I::ReferencePixels,
       "reference image 0: 2 x 1 holds 3 pixels"},
      {"a reference image whose size overflows 32 bits",
       [](Model& m) { m.references.images[0].resolution = {65536, 65536}; }, I::ReferencePixels,
       "reference image 0: 65536 x 65536 holds 2 pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so that damage never adds up from one case to the next.
    Model m = valid_model();
    c.damage(m);
    const auto result = validate_model(m);
    // error() may only be read from a failed result, hence ASSERT. It ends the whole test, so
    // later cases do not run after a model that wrongly passes, whereas a wrong invariant or
    // message lets the loop go on.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().invariant, c.invariant);
    EXPECT_EQ(result.error().message, c.message);
  }
}

// Normals and tangents may be left out as a whole, but a partly filled array may not: the table
// has 4 normals and 7 tangents rejected for 6 corners. UVs have no such exception, and an empty
// array of them is an error.
TEST(ValidateModel, EmptyNormalsAndTangentsAreAllowed) {
  Model m = valid_model();
  m.surfaces.surfaces[0].source_mesh.normals = SharedArray<Vec3f>();
  m.surfaces.surfaces[0].source_mesh.tangents = SharedArray<Vec4f>();
  EXPECT_TRUE(validate_model(m).ok());
}

}  // namespace
}  // namespace orvel::model
