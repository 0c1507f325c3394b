/*
 * Builds the tab bar above a tool's content. The order of the table is the order on screen, while
 * each entry carries its own stored value, so a pick sends that value and not the button's
 * position: Paint is the third button and sends 3.
 */
#include <memory>

#include "core/state/app_message.h"
#include "toolkit/choice_buttons.h"
#include "ui/tool_inspector_sections.h"
#include "ui/ui_text.h"
#include "partials/app_output.h"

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
  std::vector<ChoiceOption<ToolInspectorTab>> tabs;
  for (const Tab& tab : kTabs) tabs.push_back(ChoiceOption<ToolInspectorTab>::text(ui_text(tab.key), tab.value));
  // The current tab is passed in as the selected value and a click only sends a message, so the
  // bar itself keeps no state.
  return choice_buttons(std::move(tabs),
                        ChoiceBinding<ToolInspectorTab>::callback(
                            [](const ToolInspectorTab& tab) {
                              return send(AppMessage::SetToolInspectorTab{static_cast<std::uint8_t>(tab)});
                            },
                            static_cast<ToolInspectorTab>(current_tab)))
      .with_id("tool_tabs");
}

}  // namespace orvel
