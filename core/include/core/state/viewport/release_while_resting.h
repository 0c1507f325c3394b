#pragma once

#include <span>

namespace orvel {

struct DisplayBlitPipeline;
struct PanelViewState;
struct ToolBlitPipelines;

// The blits keep their GPU targets for the next blit of the same size (a fresh target is
// zero-filled, which on a software device costs more than the render), but a device without
// its own memory holds them in the process's. While the program rests they are given back;
// what the last blit drew is still known, so only a blit that has to draw makes them again.
void release_kept_targets(ToolBlitPipelines& pipelines);
void release_kept_targets(DisplayBlitPipeline& pipeline);
// What every panel holds only for its next blit or resample: both blits' targets, and the
// sampled material when no rectangle waits to be sampled or uploaded (a resample makes it
// again).
void release_while_resting(std::span<PanelViewState> views);

}  // namespace orvel
