/*
 * Builds the jitter section from one table that pairs each label key with a pointer to a member of
 * the jitter settings and its default. The header switch is built in both states, while the slider
 * rows exist just while jitter is enabled; otherwise the body is passed on empty.
 */
#include "setting_rows.h"
#include "toolkit/containers.h"
#include "ui/tool_inspector_sections.h"
#include "ui/ui_text.h"

namespace orvel {

Node build_jitter_section(const BrushJitter& jitter) {
  struct Cell {
    const char* key;
    TrackedValue<float> BrushJitter::*member;
    float default_value;
  };
  // A null key marks an unused cell. The loop skips it before its null member pointer could be
  // applied, so the first row gets two sliders and the second three.
  static constexpr Cell kRows[2][3] = {
      {{"inspector.tool.modules.jitter.size", &BrushJitter::size, 0.5f},
       {"inspector.tool.modules.jitter.rotation", &BrushJitter::rotation, 0.0f},
       {nullptr, nullptr, 0.0f}},
      {{"inspector.tool.modules.jitter.hue", &BrushJitter::hue, 0.0f},
       {"inspector.tool.modules.jitter.saturation", &BrushJitter::saturation, 0.0f},
       {"inspector.tool.modules.jitter.value", &BrushJitter::value, 0.1f}}};
  std::optional<Node> body;
  if (jitter.enabled.value) {
    body = Node::container(1);
    for (const auto& cells : kRows) {
      Node row = Node::container(0);
      for (const Cell& cell : cells)
        if (cell.key)
          row.push_child(setting_cell(cell.key, setting_slider(jitter.*cell.member, cell.default_value, 0.0f, 1.0f)));
      body->push_child(std::move(row));
    }
  }
  return labeled_section(ui_text("inspector.tool.modules.jitter.section"), setting_switch(jitter.enabled, false),
                         std::move(body));
}

}  // namespace orvel
