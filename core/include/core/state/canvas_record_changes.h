#pragma once

// Whether a painting entry changed anything: a stroke's tiles are saved where it might paint,
// so one that laid no texel (on a surface without texture coordinates, say) saves tiles and
// changes nothing.

#include "core/model/model.h"
#include "core/state/canvas_record.h"

namespace orvel {

// Whether a tile the record saved differs from what its canvas holds now. A tile that cannot
// be read back or compared counts as changed, so that the entry is kept.
bool canvas_record_changed_texels(const CanvasHistoryRecord& record, const model::Model& model);

}  // namespace orvel
