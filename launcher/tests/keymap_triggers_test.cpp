/*
 * Pins down the built-in keymap: which messages an action sends on press and release, and which
 * form its default binding has. Messages are flattened into short strings, so that one table row
 * can state what an action does, and the table is walked in step with the default entries. The
 * other tests look at the default bindings themselves: two that share a key code must still
 * differ, and the stored defaults must not follow edits made to the entries.
 */
#include "launcher/keymap_triggers.h"

#include <gtest/gtest.h>

#include "core/settings/keymap.h"
#include "core/state/app_message.h"
#include "core/state/history_message.h"

namespace orvel {
namespace {

using A = AppMessage;
using T = ToolkitMessage;
using settings::KeymapBinding;

// A message as "<family>:<index>" with the payloads the keymap sets.
std::string describe(const Message* message) {
  // A null message reads the same as a missing factory, so "-" in the table covers both.
  if (!message) return "-";
  if (const auto* app = message_as<AppMessage>(*message)) {
    std::string text = "App:" + std::to_string(app->index());
    if (const auto* p = app->get_if<A::ToggleInspector>()) text += "/" + std::to_string(p->inspector);
    if (const auto* p = app->get_if<A::StartInteractionModal>()) text += "/" + std::to_string(p->modal);
    if (const auto* p = app->get_if<A::SelectToolByShortcut>()) text += "/" + std::to_string(p->shortcut);
    // Only the whole part of the delta reaches the text: 2 and 2.5 would both read "/2".
    if (const auto* p = app->get_if<A::AdjustBrushRadius>()) text += "/" + std::to_string(static_cast<int>(p->delta));
    if (const auto* p = app->get_if<A::FramePanelContent>()) text += "/" + std::to_string(p->panel);
    if (const auto* p = app->get_if<A::SetAllTriangleSelectionOnActiveSurface>()) {
      text += "/" + std::to_string(p->selection);
    }
    return text;
  }
  if (const auto* toolkit = message_as<ToolkitMessage>(*message)) return "Toolkit:" + std::to_string(toolkit->kind());
  if (const auto* history = message_as<HistoryMessage>(*message)) {
    // The "x" separates kind from count and is no hexadecimal prefix: "0x1" is kind 0, one step.
    return "History:" + std::to_string(history->kind) + "x" + std::to_string(history->count);
  }
  // A message of none of the three families gets a text that no table row holds, so it fails the
  // comparison.
  return "?";
}

// The message made here is a temporary that lives until the full expression ends, long enough for
// the other overload to read it through the raw pointer.
std::string describe(KeymapTrigger::Make make) { return make ? describe(make().get()) : "-"; }

// Binding variant: 1 a combination, 2 a single key.
TEST(KeymapTriggers, EveryDefaultEntrySendsItsMessagesInKeymapOrder) {
  // Rows must stand in the order of the default entries. A row with a release message is an action
  // with two halves: "tool_override_fill" sends App:19/3 when pressed and App:20 when let go.
  const struct {
    const char* action;
    const char* press;
    const char* release;
    std::size_t binding;
  } table[] = {
      {"document_save", "Toolkit:2", "-", 1},
      {"document_save_version", "Toolkit:3", "-", 1},
      {"document_new", "Toolkit:1", "-", 1},
      {"document_undo", "History:0x1", "-", 1},
      {"document_redo", "History:1x1", "-", 1},
      {"inspector_tool", "App:10/0", "-", 1},
      {"inspector_layer", "App:10/1", "-", 1},
      {"inspector_scene", "App:10/2", "-", 1},
      {"inspector_viewport", "App:10/3", "-", 1},
      {"inspector_document", "App:10/4", "-", 1},
      {"viewport_switch_activate", "App:5/4", "App:6", 2},
      {"viewport_frame_scene", "App:118/0", "-", 1},
      {"action_select_all", "App:61/1", "-", 1},
      {"tweak_primary_secondary", "App:110", "-", 2},
      {"tweak_step_radius_increase", "App:22/2", "-", 1},
      {"tweak_step_radius_decrease", "App:22/-2", "-", 1},
      {"tweak_control_radius", "App:5/0", "App:6", 2},
      {"tweak_control_flow", "App:5/1", "App:6", 1},
      {"tweak_stencil_position", "App:5/2", "App:6", 2},
      {"tweak_stencil_rotation_scale", "App:5/3", "App:6", 2},
      {"tool_override_sampler", "App:19/0", "App:20", 2},
      {"tool_override_blur", "App:19/1", "App:20", 2},
      {"tool_override_fill", "App:19/3", "App:20", 2},
      {"tool_override_selection", "App:19/2", "App:20", 2},
      {"tool_override_partial_visibility", "App:19/4", "App:20", 2},
  };
  const settings::Keymap keymap = settings::default_keymap();
  // The loop indexes the entries by row number, so a shorter keymap has to end the test here. A
  // new default entry also fails here until it gets a row.
  ASSERT_EQ(keymap.entries.size(), std::size(table));
  for (std::size_t i = 0; i < std::size(table); ++i) {
    const auto& row = table[i];
    EXPECT_EQ(keymap.entries[i].action, row.action);
    EXPECT_EQ(keymap.entries[i].binding.value.index(), row.binding) << row.action;
    const KeymapTrigger trigger = keymap_trigger(row.action);
    EXPECT_EQ(describe(trigger.press), row.press) << row.action;
    EXPECT_EQ(describe(trigger.release), row.release) << row.action;
  }
  EXPECT_EQ(keymap_trigger("no_such_action").press, nullptr);
}

TEST(KeymapTriggers, FAloneAndShiftFAreDifferentBindings) {
  const settings::Keymap keymap = settings::default_keymap();
  const auto& radius = keymap.defaults.at("tweak_control_radius").binding;
  const auto& flow = keymap.defaults.at("tweak_control_flow").binding;
  const auto* single = std::get_if<KeymapBinding::Single>(&radius.value);
  const auto* combination = std::get_if<KeymapBinding::Combination>(&flow.value);
  // Both pointers are dereferenced below, and get_if gives null when the binding holds the other
  // form.
  ASSERT_TRUE(single && combination);
  EXPECT_EQ(single->code, 9u);
  EXPECT_TRUE(single->is_key);
  EXPECT_EQ(combination->key, 9u);
  EXPECT_TRUE(combination->shift);
  EXPECT_FALSE(combination->ctrl || combination->alt);
  // Key code 9 is common to both, so equality has to take the binding's form and modifiers into
  // account.
  EXPECT_NE(radius, flow);
}

TEST(KeymapTriggers, DefaultsAreCopiesIndependentOfTheEntries) {
  settings::Keymap keymap = settings::default_keymap();
  ASSERT_EQ(keymap.defaults.size(), 25u);
  for (const auto& entry : keymap.entries) {
    ASSERT_TRUE(keymap.defaults.contains(entry.action)) << entry.action;
    EXPECT_EQ(keymap.defaults.find(entry.action)->second, entry);
  }
  // Taken by value, so the write to the entry below cannot change what it is compared with.
  const KeymapBinding before = keymap.defaults.at("document_save").binding;
  // Entry 0 is "document_save", the first row of the table above.
  keymap.entries[0].binding = KeymapBinding{};
  EXPECT_EQ(keymap.defaults.at("document_save").binding, before);
  // Shows that the write had an effect; if the blank binding equalled the old one, the check on
  // the defaults would prove nothing.
  EXPECT_NE(keymap.entries[0].binding, before);
}

}  // namespace
}  // namespace orvel
