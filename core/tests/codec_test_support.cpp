/*
 * Provides two helpers for the codec tests: a zstd decompressor that works independently of the
 * code under test, and a sample document. The document is assembled from the inside out, each part
 * being filled before it is pushed into its parent. Its values are picked to strain an encoder,
 * with non-finite floats, integers wider than a byte or 32 bits, and empty parts beside full ones.
 */
#include "codec_test_support.h"

#include <zstd.h>

#include <cmath>
#include <limits>

namespace orvel::model::testing {

// Feeds the input through a stream until it is used up, so the output size needn't be known
// beforehand. An empty result stands for failure as well as for a frame with no content.
std::vector<std::byte> zstd_decompress(const std::vector<std::byte>& frame) {
  std::vector<std::byte> out;
  ZSTD_DStream* ds = ZSTD_createDStream();
  ZSTD_inBuffer in{frame.data(), frame.size(), 0};
  std::vector<std::byte> chunk(ZSTD_DStreamOutSize());
  // ZSTD_decompressStream returns 0 once a frame is completely decoded and flushed. Starting at 1
  // means that no input counts as incomplete.
  std::size_t last = 1;
  while (in.pos < in.size) {
    ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
    last = ZSTD_decompressStream(ds, &o, &in);
    // Error codes are non-zero, so leaving the loop here also discards the partial output below.
    if (ZSTD_isError(last)) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(o.pos));
  }
  ZSTD_freeDStream(ds);
  if (last != 0) out.clear();  // an incomplete or broken frame
  return out;
}

Model make_sample_model() {
  Model m;
  m.domains.mask.name = "mask";
  Domain color;
  color.name = "Färbe";
  color.format = CanvasFormat::FloatColor;
  color.usage = DomainUsage::Roughness;
  color.edit_enabled = true;
  color.paint_color.borrow_mut()->primary.value.rgba = {1.0f, 0.5f, 0.0f, 1.0f};
  // A float comparison can't confirm these: -0.0f equals 0.0f and NaN doesn't equal itself.
  // Comparing encoded bytes can.
  color.paint_color.borrow_mut()->secondary.value.hsl = {-0.0f, std::numeric_limits<float>::infinity(),
                                                         std::numeric_limits<float>::quiet_NaN()};
  m.domains.custom.push_back(color);
  m.domains.display_color_override = 1;

  TextureSet set;
  set.name = "Body";
  set.active_layer_idx = 0;
  set.reference_resolution = {2, 2};
  set.padding = 300;
  set.interpolation_mode = TextureSetInterpolationMode::Linear;
  CanvasLayer layer;
  layer.name = "Base";
  layer.blend_mode = BlendMode::Exclusion;
  // The negative height is plain data for the codec. This resolution doesn't match the 2x2 canvas
  // below, so don't size pages from it.
  layer.resolution = {2, -1};
  // All sixteen bytes differ, so a swapped channel or texel shows in the output.
  CanvasStorage::Rgba8 rgba{2, 2, {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}}};
  layer.domain_storages.push_back(DomainStorage::canvas({rgba}));
  layer.domain_storages.push_back(DomainStorage::constant({0.25f, 0.5f, 0.75f, 1.0f}));
  layer.domain_storages.push_back(DomainStorage::disabled());
  CanvasStorage::R32F r32{1, 1, {{2.5f}}};
  layer.domain_storages.push_back(DomainStorage::canvas({r32}));
  set.layers.push_back(layer);
  CanvasLayer empty_layer;
  // A canvas with no pages, which is different from a disabled domain.
  empty_layer.domain_storages.push_back(DomainStorage::canvas({CanvasStorage::R8{}}));
  set.layers.push_back(empty_layer);
  m.texture_sets.push_back(set);

  MeshSurface surface;
  surface.name = "Cube";
  surface.source_mesh.positions = SharedArray<Vec3f>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  surface.source_mesh.indices = SharedArray<std::uint32_t>({0, 1, 2});
  surface.source_mesh.uvs = SharedArray<Vec2f>({{0, 0}, {1, 0}, {0, 1}});
  surface.source_triangle_states = {TriangleState{1, 0}};
  surface.normal_map = NormalMapData{SharedArray<Rgb8>({{128, 128, 255}}), {1, 1}};
  surface.texture_set_idx = 0;
  surface.symmetry.uv_axis = {true, false};
  m.surfaces.surfaces.push_back(surface);
  // A default surface follows the full one to cover empty arrays and unset options.
  m.surfaces.surfaces.push_back(MeshSurface{});
  // Needs more than 32 bits and lies far beyond the two surfaces, so it must not be used as an
  // index.
  m.surfaces.active_surface_idx = std::uint64_t{1} << 40;

  Panel panel;
  panel.id_hash = 5;
  panel.camera_3d.camera.projection = ProjectionType::orthographic(10.0f);
  Panel uv;
  uv.content = ViewportSceneContent::Uv2d;
  // The smallest value that a 32-bit field would lose, since its low 32 bits are all zero.
  uv.id_hash = std::uint64_t{1} << 32;
  uv.settings_3d.background.value = Background3d::Environment;
  m.layout.panels = {panel, uv};
  m.layout.distribution = PanelDistribution::Split;
  m.layout.split_direction = PanelSplitDirection::Vertical;

  ImageReference image;
  image.name = "ref";
  image.pixels = {{200, 100, 0, 255}, {1, 2, 3, 4}};
  image.resolution = {2, 1};
  m.references.images.push_back(image);

  ExportTexture tex;
  tex.name_format = "{}_{}";
  tex.file_format.value = ImageFormat::Tiff;
  tex.resolution_override.value = {1024, 2048};
  // Only the first channel is set; the others keep their defaults.
  tex.channels[0] = ExportChannel{2, 3};
  m.export_profile.textures.push_back(tex);
  return m;
}

}  // namespace orvel::model::testing
