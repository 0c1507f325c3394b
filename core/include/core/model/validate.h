#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "core/model/history_records.h"
#include "core/model/model.h"

namespace orvel::model {

// The cross-reference rules that tie the records of a model together.
enum class ModelInvariant : std::uint8_t {
  DomainStorageCount,   // a layer holds one storage per domain
  CanvasFormat,         // a canvas storage's texel type matches its domain's format
  LayerResolution,      // a layer's resolution is not negative and its canvases have that size
  CanvasPages,          // a canvas's pages hold exactly width x height texels, paged
  ActiveLayer,          // active_layer_idx names a layer of its texture set
  ActiveSurface,        // active_surface_idx names a surface
  SurfaceTextureSet,    // texture_set_idx names a texture set
  TriangleIndices,      // three indices per triangle, each naming a position
  CornerArrays,         // uvs (and normals, tangents unless empty) hold one entry per corner
  TriangleStates,       // one triangle state per triangle
  NormalMapPixels,      // a normal map holds width x height pixels
  ReferencePixels,      // a reference image holds width x height pixels
  LayerSpan,            // a history span names layers its texture set has
};

struct ModelInvariantError {
  ModelInvariant invariant;
  std::string message;  // names the record by its position, e.g. "texture set 0, layer 2: ..."
};

// Checks every cross-reference of the model and reports the first broken one. Safe on any
// model, including one read from an untrusted document; allocates only for the message.
// Indices that the editor leaves dangling by design (the display-colour override, export
// channel domains, an export texture's texture set and layer) are not checked: their
// readers treat an index past the end as naming nothing.
Result<void, ModelInvariantError> validate_model(const Model& model);

// Checks a "layers" history span against the model it is to be restored into, before
// anything is replaced: its texture set exists, start + inserted_count neither overflows nor
// passes the set's layers, its layers keep the rules of validate_model, and its active layer
// names a layer of the set as the restore leaves it. Safe on any span.
Result<void, ModelInvariantError> validate_layer_span(const Model& model, const LayerSpanData& span);

}  // namespace orvel::model
