#pragma once

// Queries over built inspector sections, shared by the tool inspector's section and page tests.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/state/app_message.h"
#include "support/editor_state_builder.h"
#include "support/node_queries.h"
#include "toolkit/button.h"
#include "ui/ui_text.h"

namespace orvel::uitest {

// The labels of a section's rows, in order (the title row excluded).
inline std::vector<std::string> row_labels(Node& section, std::initializer_list<const char*> candidates) {
  std::vector<std::string> out;
  for (const std::string& text : label_texts(section))
    for (const char* key : candidates)
      if (text == ui_text(key)) out.push_back(key);
  return out;
}

// Every button's click output in a node tree: identity → the one app message it sends.
inline const AppMessage* sent_by(Node& root, std::string_view identity) {
  Node* node = find_node(root, identity);
  if (!node) return nullptr;
  const FrameOutput& out = dynamic_cast<Button&>(*node->widget).prepared_output();
  return out.messages.size() == 1 ? message_as<AppMessage>(*out.messages[0]) : nullptr;
}

}  // namespace orvel::uitest
