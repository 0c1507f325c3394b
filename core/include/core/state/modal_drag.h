#pragma once

// What a modal drag changes: the target value is recomputed from the drag's start and current
// position on every sample, so the result never depends on the path the pointer took.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/model/values.h"
#include "core/state/interaction_modal.h"

namespace orvel {

struct EditorState;

// Applies one step of the modal `kind` (a ModalKind) to the editor. Only a pick reports
// anything: true when the surface pick ran and found its panel.
bool apply_modal_drag(std::uint8_t kind, EditorState& editor, const ModalRuntime& runtime);

// The brush radius the drag reaches in panel `panel`, never below 1e-4; none when the panel
// or its view is missing.
std::optional<float> modal_radius_from_drag(const EditorState& editor, std::size_t panel,
                                            const ModalRuntime& runtime);

// The colour of the topmost visible reference image under pixel (x, y) of panel `panel`,
// channels in 0..1; none over empty board. A reference whose pixel list does not hold its
// resolution is skipped.
std::optional<model::Color> sample_reference_color(const EditorState& editor, std::size_t panel, float x,
                                                   float y);

// Red in the low byte; channels clamped to 0..1 and rounded half away from zero.
std::uint32_t pack_rgba8(const model::Color& color);

}  // namespace orvel
