#pragma once

// The one record of a running interaction: a modal drag (started at the pointer or at the
// panel centre) or a tool stroke on its private copy of the active tool.

#include <cstdint>
#include <optional>
#include <variant>

#include "core/model/values.h"
#include "core/state/pointer_record.h"
#include "core/state/tool/tool_state.h"
#include "toolkit/input_event.h"

namespace orvel {

// What a modal drag changes.
enum class ModalKind : std::uint8_t { Radius, Flow, Pan, RotateZoom, PickSurface, SampleColor };

// A pointer sample as tool input hands it on: position in panel pixels (origin top left),
// tilt and distance passed through, pressure, pointer slot, phase (0 press, 1 drag, 2 hover,
// 3 and above release) and pointer kind.
using ToolSample = InputEvent::Pointer;

inline std::uint8_t sample_phase(const ToolSample& s) { return static_cast<std::uint8_t>(s.phase); }

struct ModalRuntime {
  std::uint64_t panel_index = 0;
  model::Vec2f start{};
  model::Vec2f current{};        // equal to start at first
  model::Color paint_color;      // of the first Color or Albedo domain; zero without one
  model::Vec4f view{};           // the panel's 2D view at the start: offset x, y, rotation, zoom
  float start_radius = 0.0f;     // the radius of the current radius mode
  float start_flow = 0.0f;
  bool updated = false;          // set by every step after the start
  std::uint8_t kind = 0;         // ModalKind
};

struct ToolInteraction {
  std::optional<PointerRecord> current_sample;
  ToolState tool;  // the private copy the stroke runs on
  std::uint64_t panel_index = 0;
  std::uint64_t texture_set_index = 0;
  std::uint64_t layer_index = 0;
  std::uint64_t surface_index = 0;
  ToolSample last_sample{};  // the stroke's latest sample, where a modal ends it
};

// `state` is kFree when nothing runs, 0 for a modal started at the pointer, 1 for one
// started at the panel centre and 2 while a tool stroke holds the record.
struct InteractionModal {
  static constexpr std::uint8_t kFree = 255;
  static constexpr std::uint8_t kAtPointer = 0;
  static constexpr std::uint8_t kCentered = 1;
  static constexpr std::uint8_t kStroke = 2;

  std::uint8_t state = kFree;
  std::variant<std::monostate, ModalRuntime, ToolInteraction> record;

  bool busy() const { return state != kFree; }
  ModalRuntime* runtime() { return state <= kCentered ? std::get_if<ModalRuntime>(&record) : nullptr; }
  ToolInteraction* interaction() { return state == kStroke ? std::get_if<ToolInteraction>(&record) : nullptr; }
  // Nothing runs any longer; a stroke's copy is dropped with its open records.
  void clear() {
    record.emplace<std::monostate>();
    state = kFree;
  }
};

}  // namespace orvel
