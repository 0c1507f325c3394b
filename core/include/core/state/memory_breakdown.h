#pragma once

#include <cstdint>
#include <string>

namespace orvel {

struct EditorState;

// The bytes the large parts of an open document and its panels hold, by kind.
struct MemoryBreakdown {
  std::uint64_t layer_canvases = 0;     // every texture set's layer canvases
  std::uint64_t display_textures = 0;   // the panels' display buffers and G-buffer targets
  std::uint64_t tool_blit_records = 0;  // the panels' per-pixel tool records and screen canvases
};

MemoryBreakdown memory_breakdown(const EditorState& editor);

// One line for the program's output, figures in MB (10^6 bytes), ending in a newline.
std::string memory_breakdown_line(const MemoryBreakdown& breakdown);

}  // namespace orvel
