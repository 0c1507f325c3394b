#pragma once
// A small editor state for view tests: an empty document with the built-in tool presets.
#include <memory>
#include <string>
#include <string_view>

#include "core/state/editor_state.h"
#include "core/state/tool/builtin_presets.h"
#include "core/state/tool/tool_selection.h"

namespace orvel::uitest {

inline EditorState make_editor_state() {
  EditorState state("orv", std::make_shared<NotificationCenter>());
  state.tool_presets = builtin_brush_presets([](std::string_view key) { return std::string(key); });
  return state;
}

}  // namespace orvel::uitest
