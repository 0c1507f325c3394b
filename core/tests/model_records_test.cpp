/*
 * Pins down how model values behave in memory, without any file or codec. Default-built records
 * are compared field by field with literal values, then the tests turn to ids, copying, borrowing
 * and page arithmetic. TrackedValue ids come from one running counter, so the id tests rely on
 * nothing else drawing from it between their lines. Copies share immutable strings and arrays but
 * duplicate vectors and canvas pages, and a paint colour sits in a cell that allows many readers
 * or one writer at a time.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/model/model.h"

namespace orvel::model {
namespace {

// The values matter beyond new documents: the schema marks fields such as stochastic_dithering and
// alpha_lock as taking a default when absent, so changing one here can change how existing files
// read.
TEST(ModelDefaults, FallbacksOfFieldsThatMayBeMissing) {
  const Domain domain;
  EXPECT_TRUE(domain.stochastic_dithering);
  EXPECT_FALSE(domain.edit_enabled);
  EXPECT_TRUE(domain.name.empty());

  const TextureSet set;
  EXPECT_EQ(set.active_layer_idx, std::nullopt);
  EXPECT_FALSE(set.transparent);
  EXPECT_EQ(set.interpolation_mode, TextureSetInterpolationMode::Nearest);
  EXPECT_EQ(set.display_mode, TextureSetDisplayMode::CpuDeferred);
  EXPECT_EQ(set.uv_aspect_ratio, TextureSetUvAspectRatio::ReferenceResolution);

  const CanvasLayer layer;
  EXPECT_FALSE(layer.alpha_lock);
  EXPECT_TRUE(layer.visible);
  EXPECT_EQ(layer.blend_factor, 1.0f);
  EXPECT_EQ(layer.blend_mode, BlendMode::Mix);
  EXPECT_TRUE(layer.domain_storages.empty());

  const DomainContainer domains;
  EXPECT_EQ(domains.display_color_override, std::nullopt);
  // The count is 1 although there are no custom domains, because the mask is counted too.
  EXPECT_EQ(domains.domain_count(), 1u);
  EXPECT_TRUE(DomainStorage{}.is_disabled());
}

TEST(ModelDefaults, AnEmptySurface) {
  const MeshSurface s;
  EXPECT_EQ(s.name, "");
  // The arrays have different element types, so their sizes are gathered rather than the arrays
  // themselves.
  for (std::size_t n : {s.source_mesh.positions.size(), s.source_mesh.indices.size(),
                        s.source_mesh.uvs.size(), s.source_mesh.normals.size(),
                        s.source_mesh.tangents.size(), s.source_triangle_states.size()}) {
    EXPECT_EQ(n, 0u);
  }
  EXPECT_EQ(s.normal_map, std::nullopt);
  EXPECT_EQ(s.texture_set_idx, std::nullopt);
  EXPECT_EQ(s.symmetry.local_space, kIdentity4);
  EXPECT_EQ(s.symmetry.axis, (std::array<bool, 3>{true, false, false}));
  EXPECT_EQ(s.symmetry.uv_axis, (std::array<bool, 2>{false, false}));
  EXPECT_EQ(s.symmetry.uv_local_space, kIdentity3);
  EXPECT_FALSE(s.visibility_mute);
  EXPECT_FALSE(s.visibility_solo);
  EXPECT_EQ(SurfaceContainer{}.active_surface_idx, std::nullopt);
  // A default state is two ones, not zeros, so zero-filled triangle data differs from default
  // data.
  EXPECT_EQ(TriangleState{}, (TriangleState{1, 1}));
}

TEST(ModelDefaults, ANewPanelAndLayout) {
  const Panel p;
  EXPECT_EQ(p.content, ViewportSceneContent::Scene3d);
  const Camera& c = p.camera_3d.camera;
  EXPECT_EQ(c.position, (Vec3f{0, 0, 5}));
  EXPECT_EQ(c.forward, (Vec3f{0, 0, -1}));
  EXPECT_EQ(c.up, (Vec3f{0, 1, 0}));
  // The f suffix matters: the double 0.01 is not equal to the float nearest to it, so comparing
  // against it would fail.
  EXPECT_EQ(c.near, 0.01f);
  EXPECT_EQ(c.far, 100.0f);
  EXPECT_TRUE(c.projection.is_perspective());
  EXPECT_EQ(c.projection.parameter(), 0.5585054f);
  EXPECT_EQ(p.camera_3d.origin, (Vec3f{0, 0, 0}));
  for (const Camera2D& c2 : {p.camera_2d.camera, p.camera_reference_board.camera}) {
    EXPECT_EQ(c2.position, (Vec2f{0, 0}));
    EXPECT_EQ(c2.up, (Vec2f{0, 1}));
    EXPECT_EQ(c2.size, 10.0f);
  }
  const Color grey{0.5f, 0.5f, 0.5f, 1.0f};
  const auto& s3 = p.settings_3d;
  // Settings are wrapped in TrackedValue, so the checks go through .value and leave the ids out.
  EXPECT_EQ(s3.shading_mode.value, ShadingMode::Shaded);
  EXPECT_TRUE(s3.use_normal_mapping.value);
  EXPECT_EQ(s3.light_anchor.value, LightAnchor::Camera);
  EXPECT_EQ(s3.shaded_light_intensity.value, 1.5f);
  EXPECT_EQ(s3.shaded_ambient_intensity.value, 0.5f);
  EXPECT_EQ(s3.shaded_specular.value, 1.0f);
  EXPECT_EQ(s3.shaded_roughness.value, 0.6f);
  EXPECT_EQ(s3.background.value, Background3d::Default);
  EXPECT_EQ(s3.background_color.value, grey);
  EXPECT_EQ(s3.hdri_intensity.value, 1.0f);
  EXPECT_EQ(s3.wireframe_value.value, 0.1f);
  EXPECT_EQ(s3.wireframe_opacity.value, 0.0f);
  const auto& s2 = p.settings_2d;
  EXPECT_TRUE(s2.use_pixel_grid.value);
  EXPECT_EQ(s2.uv_wire_value.value, 0.1f);
  EXPECT_EQ(s2.uv_wire_opacity.value, 0.4f);
  EXPECT_EQ(s2.uv_padding_opacity.value, 0.5f);
  EXPECT_EQ(s2.background.value, Background2d::Default);
  EXPECT_EQ(s2.background_color.value, grey);
  EXPECT_EQ(p.settings_reference_board.background.value, Background2d::Default);
  EXPECT_EQ(p.settings_reference_board.background_color.value, grey);

  const PanelLayout layout;
  EXPECT_TRUE(layout.panels.empty());
  EXPECT_EQ(layout.distribution, PanelDistribution::Single);
  EXPECT_EQ(layout.split_direction, PanelSplitDirection::Horizontal);
  EXPECT_EQ(layout.split_ratio.value, 0.5f);
}

TEST(ModelDefaults, ReferencesAndExports) {
  const ImageReference r;
  EXPECT_TRUE(r.pixels.empty());
  EXPECT_EQ(r.resolution, (UVec2{0, 0}));
  EXPECT_TRUE(r.visible);
  EXPECT_EQ(r.scale, 1.0f);

  const ExportTexture t;
  EXPECT_EQ(t.file_format.value, ImageFormat::Png);
  EXPECT_EQ(t.texture_set, 0u);
  EXPECT_EQ(t.layer_policy.value, LayerPolicy::AllLayers);
  EXPECT_EQ(t.layer_export_index.value, 0u);
  EXPECT_EQ(t.resolution_policy.value, ResultionPolicy::TextureSet);
  EXPECT_EQ(t.resolution_override.value, (UVec2{0, 0}));
  EXPECT_FALSE(t.active.value);
  // Each channel slot starts as nullopt, which is distinct from a slot holding a default channel.
  for (const auto& slot : t.channels) EXPECT_EQ(slot, std::nullopt);

  const Model m;
  EXPECT_TRUE(m.domains.custom.empty());
  EXPECT_TRUE(m.texture_sets.empty());
  EXPECT_TRUE(m.surfaces.surfaces.empty());
  EXPECT_TRUE(m.references.images.empty());
  EXPECT_TRUE(m.export_profile.textures.empty());
}

TEST(TrackedValue, EachMadeValueTakesAFreshIdAndCopiesKeepIt) {
  const TrackedValue<float> a(0.5f);
  const TrackedValue<float> b(0.5f);
  // Ids grow in the order values are made, so the later b has the larger one even though both hold
  // 0.5.
  EXPECT_LT(a.id, b.id);
  EXPECT_EQ(a, b);  // equality is about values; ids never reach a document
  const TrackedValue<float> copy = a;
  EXPECT_EQ(copy.id, a.id);

  // A settings record takes one id per field, in declaration order.
  const Scene3dPanelSettings s;
  const UniqueId ids[] = {s.shading_mode.id, s.use_normal_mapping.id, s.light_anchor.id,
                          s.shaded_light_intensity.id, s.shaded_ambient_intensity.id,
                          s.shaded_specular.id, s.shaded_roughness.id, s.background.id,
                          s.background_color.id, s.hdri_intensity.id, s.wireframe_value.id,
                          s.wireframe_opacity.id};
  // Steps of exactly one show that no field is skipped and no extra id is drawn while the record
  // is built. Reordering the fields, or adding a tracked one between them, breaks this sequence.
  for (std::size_t i = 1; i < std::size(ids); ++i) EXPECT_EQ(ids[i].value, ids[i - 1].value + 1);

  // Readers build records whose tracked values wait for their ids.
  const UniqueId before = UniqueId::next();
  const ExportTexture deferred{DeferIds{}};
  const PanelLayout layout{DeferIds{}};
  const PaintColor colors{DeferIds{}};
  EXPECT_EQ(UniqueId::next().value, before.value + 1);
  // A deferred value carries the unassigned id until a real one is given, so it must not be used
  // to tell values apart before then.
  EXPECT_EQ(deferred.active.id, TrackedValue<bool>::unassigned_id());
  EXPECT_EQ(layout.split_ratio.id, TrackedValue<float>::unassigned_id());
  EXPECT_EQ(colors.primary.id, TrackedValue<PickedColor>::unassigned_id());
}

TEST(ModelCopies, ShareStringsAndBlobsAndCopyTheRest) {
  MeshSurface surface;
  surface.name = "Body";
  // Three corners and one triangle are the smallest mesh that puts real data in these arrays, so
  // the sharing checks below do not pass merely because empty arrays have common storage.
  surface.source_mesh.positions = SharedArray<Vec3f>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  surface.source_mesh.indices = SharedArray<std::uint32_t>({0, 1, 2});
  surface.source_mesh.uvs = SharedArray<Vec2f>({{0, 0}, {1, 0}, {0, 1}});
  surface.source_triangle_states = {TriangleState{}};
  surface.normal_map = NormalMapData{SharedArray<Rgb8>({{128, 128, 255}}), {1, 1}};

  const MeshSurface copy = surface;
  EXPECT_EQ(copy, surface);
  EXPECT_TRUE(copy.source_mesh.positions.shares_storage_with(surface.source_mesh.positions));
  EXPECT_TRUE(copy.source_mesh.indices.shares_storage_with(surface.source_mesh.indices));
  EXPECT_TRUE(copy.source_mesh.uvs.shares_storage_with(surface.source_mesh.uvs));
  EXPECT_TRUE(copy.normal_map->pixels.shares_storage_with(surface.normal_map->pixels));
  // The two owners are surface and copy; the temporary that supplied the array no longer counts.
  EXPECT_EQ(surface.source_mesh.positions.use_count(), 2);
  // Triangle states live in a plain vector, so the copy has its own buffer and either record may
  // edit its states in place.
  EXPECT_NE(copy.source_triangle_states.data(), surface.source_triangle_states.data());

  // Replacing an array in one record leaves the copy's array alone.
  surface.source_mesh.positions = SharedArray<Vec3f>({{5, 5, 5}});
  EXPECT_EQ(copy.source_mesh.positions.size(), 3u);
  EXPECT_EQ(copy.source_mesh.positions.use_count(), 1);

  // Every empty array is one shared instance; bytes are the elements back to back.
  EXPECT_TRUE(SharedArray<Vec4f>().shares_storage_with(SharedArray<Vec4f>(std::vector<Vec4f>{})));
  // Three positions of three 4-byte floats make 3 * 12 = 36 bytes, with no padding between
  // elements.
  EXPECT_EQ(copy.source_mesh.positions.bytes().size(), 36u);

  Domain domain;
  domain.name = "Roughness";
  ExportTexture texture;
  texture.name_format = "{}_{}";
  ImageReference reference;
  reference.name = "photo";
  const Domain domain_copy = domain;
  const ExportTexture texture_copy = texture;
  const ImageReference reference_copy = reference;
  EXPECT_TRUE(domain_copy.name.shares_storage_with(domain.name));
  EXPECT_TRUE(texture_copy.name_format.shares_storage_with(texture.name_format));
  EXPECT_TRUE(reference_copy.name.shares_storage_with(reference.name));
  domain.name = "Renamed";  // renaming replaces the text
  EXPECT_EQ(domain_copy.name, "Roughness");

  // Canvas pages are copied, never shared.
  CanvasStorage::R8 data{2, 1, {{7, 9}}};
  CanvasLayer layer;
  layer.domain_storages = {DomainStorage::canvas({data})};
  const CanvasLayer layer_copy = layer;
  // Returns a reference into the layer passed in, so that layer must outlive its use. std::get
  // throws if the storage is not R8, and index 0 relies on the one storage and one page set up
  // above.
  const auto& pages = [](const CanvasLayer& l) -> const CanvasPage<std::uint8_t>& {
    return std::get<CanvasStorage::R8>(l.domain_storages[0].canvas_storage()->value).pages[0];
  };
  EXPECT_EQ(pages(layer_copy), pages(layer));
  // Equal contents at different addresses: painting on one layer must not show up in its copy.
  EXPECT_NE(pages(layer_copy).data(), pages(layer).data());
}

TEST(PaintColorCell, SharedHoldsFailWhileTheColourIsBeingChanged) {
  Domain domain;
  {
    // The exclusive hold ends with this block. Without the braces it would still be held below,
    // and the shared borrows there would fail too.
    auto change = domain.paint_color.borrow_mut();
    change->primary.value.rgba = Color{1, 0, 0, 1};
    const auto read = domain.paint_color.try_borrow();
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(borrow_error_text(read.error()), "already mutably borrowed");
  }
  {
    // Two shared holds coexist, and both must be released before a writer gets in.
    const auto a = domain.paint_color.try_borrow();
    const auto b = domain.paint_color.try_borrow();
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ((*a)->primary.value.rgba, (Color{1, 0, 0, 1}));
    const auto change = domain.paint_color.try_borrow_mut();
    ASSERT_FALSE(change.ok());
    EXPECT_EQ(borrow_error_text(change.error()), "already borrowed");
  }
  // Both scopes have closed, so the cell is free again. This hold is a temporary that ends with
  // the statement, which leaves the colour readable for the copy below.
  EXPECT_TRUE(domain.paint_color.try_borrow_mut().ok());

  // A copy reads the colour and keeps its ids.
  const Domain copy = domain;
  EXPECT_EQ(copy.paint_color.borrow()->primary.id, domain.paint_color.borrow()->primary.id);
  EXPECT_EQ(copy, domain);
}

TEST(CanvasPaging, PageSizesFollowTheTexelType) {
  // Texels per page times texel size comes to 2^30 bytes in all four cases: 2^28 * 4, 2^26 * 16,
  // 2^30 * 1 and 2^28 * 4.
  EXPECT_EQ(kTexelsPerPage<Rgba8Texel>, std::uint64_t{1} << 28);
  EXPECT_EQ(kTexelsPerPage<Rgba32FTexel>, std::uint64_t{1} << 26);
  EXPECT_EQ(kTexelsPerPage<std::uint8_t>, std::uint64_t{1} << 30);
  EXPECT_EQ(kTexelsPerPage<float>, std::uint64_t{1} << 28);
  // The product is 4,295,032,832, just above what 32 bits hold, so the multiplication has to be
  // done in 64 bits.
  EXPECT_EQ(canvas_texel_count(65536, 65537), std::uint64_t{65536} * 65537);
  // 2^32 * 2^32 is 2^64, which would wrap to 0 in 64 bits; the count reports nullopt instead of a
  // small wrong number.
  EXPECT_EQ(canvas_texel_count(std::uint64_t{1} << 32, std::uint64_t{1} << 32), std::nullopt);
}

}  // namespace
}  // namespace orvel::model
