// Reads arbitrary bytes as "scene.bin" (first byte even) or "surface.bin" (odd) and puts what
// decodes into a small document when it fits, as the restores do.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/model/history_records.h"
#include "core/model/model.h"
#include "core/model/record_reader.h"
#include "core/model/validate.h"
#include "core/state/scene_record.h"
#include "core/state/surface_record.h"

namespace {

// Two texture sets of two layers and two surfaces, so that an index of 0 or 1 finds its target and
// 2 does not. The mesh is a single triangle, with three UVs for its corners and one triangle state
// to match.
orvel::model::Model small_document() {
  using namespace orvel::model;
  Model m;
  TextureSet set;
  set.name = "T";
  CanvasLayer layer;
  layer.name = "L";
  layer.domain_storages = {DomainStorage::disabled()};
  set.layers = {layer, layer};
  set.active_layer_idx = 0;
  m.texture_sets = {set, set};
  MeshSurface surface;
  surface.source_mesh.positions = SharedArray<Vec3f>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  surface.source_mesh.indices = SharedArray<std::uint32_t>({0, 1, 2});
  surface.source_mesh.uvs = SharedArray<Vec2f>({{0, 0}, {1, 0}, {0, 1}});
  surface.source_triangle_states = {TriangleState{}};
  m.surfaces.surfaces = {surface, surface};
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvel::model;
  // The first byte picks the record kind, so there must be one before it is read and before size -
  // 1 is taken.
  if (size == 0) return 0;
  const std::span<const std::byte> input(reinterpret_cast<const std::byte*>(data) + 1, size - 1);
  DecoderSettings settings;
  settings.enum_map_count_failure = EnumMapCountFailure::Propagate;
  static const Model base = small_document();
  // Each input changes its own copy of the base, so a failure depends on that input alone and not
  // on earlier ones.
  Model m = base;
  if (data[0] % 2 == 0) {
    auto scene = decode_bytes<SceneRecorderData>(input, settings);
    if (!scene || !orvel::scene_record_fits(*scene, m)) return 0;
    orvel::apply_scene_recorder_data(*scene, m);
  } else {
    auto surface = decode_bytes<SurfaceRecorderData>(input, settings);
    if (!surface || !orvel::surface_record_fits(*surface, m.surfaces.surfaces)) return 0;
    // The index comes from the input and is used unchecked here; the fit test above must come
    // first.
    auto& target = m.surfaces.surfaces[surface->surface_idx];
    target.normal_map = surface->normal_map;
    // Symmetry and triangle states are replaced only when the record carries them, while the
    // normal map is assigned every time.
    if (surface->symmetry) target.symmetry = *surface->symmetry;
    if (surface->triangle_states) target.source_triangle_states = *surface->triangle_states;
  }
  // What fits leaves the document whole.
  if (!validate_model(m).ok()) std::abort();
  return 0;
}
