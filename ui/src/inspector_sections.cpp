// Stand-ins for the sections of the tool, layer, scene and viewport inspectors: each gives
// a node of the shape the host relies on until the full section replaces it.
#include <memory>
#include <string>

#include "core/state/app_message.h"
#include "toolkit/button.h"
#include "toolkit/widgets.h"
#include "ui/app_builders.h"
#include "ui/inspector_host.h"

namespace orvel {

std::optional<Node> build_viewport_panel_section(const EditorState& state, std::size_t panel, bool closable) {
  if (panel >= state.model.layout.panels.size()) return std::nullopt;
  Node section = Node::container(1);
  section.with_id("viewport_panel_section_" + std::to_string(panel));
  if (closable)
    section.push_child(text_button("X", FrameOutput::message(std::make_unique<AppMessage>(AppMessage::ClosePanel{panel})))
                           .with_id("close_panel_" + std::to_string(panel)));
  return section;
}

}  // namespace orvel
