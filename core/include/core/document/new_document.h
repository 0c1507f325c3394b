#pragma once

// What a new, empty document holds, and the builders it is made of.

#include <string>

#include "core/model/model.h"

namespace orvel::model {

// A paint domain: editing off, stochastic dithering on, primary colour opaque white and
// secondary opaque black, each colour with a fresh id (primary first).
Domain new_domain(SharedString name, CanvasFormat format, DomainUsage usage);

// A 3D panel with the default cameras and settings; `id_hash` comes from a process-wide
// panel counter (one more per panel), every setting takes a fresh id.
Panel new_default_panel();
// Moves the panel counter past `id_hash`, so that a panel made later never takes an id that
// restored panels already carry.
void note_panel_id(std::uint64_t id_hash);

// The empty surface: no name, no geometry, no normal map or texture set, default symmetry.
MeshSurface new_empty_mesh_surface();

// The mask domain "Mask" (ByteChannel, LayerMask), no custom domains, texture sets,
// surfaces, references or export textures, one default panel, a single-panel horizontal
// layout with split ratio 0.5. Ids are taken in the order: domain colours, panel, ratio.
Model new_document_model();

}  // namespace orvel::model
