#pragma once

#include "toolkit/gpu_context.h"

namespace orvel {

class InputState;

// The message handler's context of the current frame, handed to the editor actions that
// need the GPU or the pointer tracks. The start-up build of the demo document has none.
struct FrameContext {
  GpuContextSlot gpu;
  const InputState* tracks = nullptr;  // the track parser's state; may be null
};

}  // namespace orvel
