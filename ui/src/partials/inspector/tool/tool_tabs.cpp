#include <memory>

#include "core/state/app_message.h"
#include "toolkit/choice_buttons.h"
#include "ui/tool_inspector_sections.h"
#include "ui/ui_text.h"

namespace orvel {

Node build_tool_tabs(std::uint8_t current_tab) {
  // Paint comes before Influence on screen; the stored values keep Influence 2 and Paint 3.
  struct Tab {
    const char* key;
    ToolInspectorTab value;
  };
  static constexpr Tab kTabs[] = {{"inspector.tool.tab.presets", ToolInspectorTab::Presets},
                                  {"inspector.tool.tab.settings", ToolInspectorTab::Settings},
                                  {"inspector.tool.tab.paint", ToolInspectorTab::Paint},
                                  {"inspector.tool.tab.influence", ToolInspectorTab::Influence}};
  auto group = std::make_unique<ChoiceButtons<ToolInspectorTab>>();
  group->layout_kind = 0;
  for (const Tab& tab : kTabs) group->choices.push_back(ChoiceOption<ToolInspectorTab>::text(ui_text(tab.key), tab.value));
  group->binding = ChoiceBinding<ToolInspectorTab>::callback(
      [](const ToolInspectorTab& tab) {
        return FrameOutput::message(
            std::make_unique<AppMessage>(AppMessage::SetToolInspectorTab{static_cast<std::uint8_t>(tab)}));
      },
      static_cast<ToolInspectorTab>(current_tab));
  return Node(std::move(group)).with_id("tool_tabs");
}

}  // namespace orvel
