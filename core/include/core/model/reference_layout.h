#pragma once

#include "core/model/reference.h"

namespace orvel::model {

// Appends the reference and lays every reference out anew on a grid of ceil(sqrt(n)) columns.
// Each cell is sized by its own reference (scaled resolution plus a 100-unit gap), so references
// of different sizes may overlap or leave gaps. Every reference's GPU cache is emptied.
void add_reference_image(ReferencesContainer& references, ImageReference reference);

// Lays the references out by the same grid rule and empties every GPU cache, as after a
// reference was removed.
void lay_out_references(ReferencesContainer& references);

}  // namespace orvel::model
