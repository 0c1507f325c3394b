/*
 * Exercises how the editor moves between tools. Choosing a kind sets both the selected and the
 * requested preset, a shortcut moves only the requested one, and reactivation brings that back to
 * the selected one. Activating a preset also stores it in its kind's slot, which from then on wins
 * over the kind's first preset.
 */
#include <gtest/gtest.h>

#include "core/state/editor_state.h"
#include "core/state/tool/builtin_presets.h"
#include "core/state/tool/tool_selection.h"
#include "editor_test_support.h"

namespace orvel {
namespace {

ToolKind kind_of(const SharedToolPreset& p) { return tool_kind((*p->read())->tool); }

struct Fixture {
  EditorState editor = testing::make_editor();
  // The lookup returns its key, so preset names equal keys such as "preset.smudge".
  Fixture() { editor.tool_presets = builtin_brush_presets([](std::string_view key) { return std::string(key); }); }
};

TEST(ToolSelection, SelectingAKindTakesItsSlotElseItsFirstPreset) {
  Fixture f;
  select_tool(f.editor, 3);
  ASSERT_TRUE(f.editor.selected_tool);
  EXPECT_EQ((*f.editor.selected_tool->read())->name, "preset.smudge");
  EXPECT_EQ(f.editor.requested_tool, f.editor.selected_tool);
  EXPECT_FALSE(f.editor.tool_slots[3]);  // selecting fills no slot

  activate_tool_preset(f.editor, f.editor.tool_presets[2]);  // "preset.soft"
  EXPECT_EQ(f.editor.tool_slots[0], f.editor.tool_presets[2]);
  select_tool(f.editor, 3);
  select_tool(f.editor, 0);
  EXPECT_EQ(f.editor.selected_tool, f.editor.tool_presets[2]);

  select_tool(f.editor, 15);  // no such kind
  EXPECT_EQ(f.editor.selected_tool, f.editor.tool_presets[2]);
}

TEST(ToolSelection, ShortcutsPickTheirKindUnlessATriangleToolIsSelected) {
  // Indexed by shortcut: shortcut 1, for example, requests kind 2.
  const std::uint8_t kinds[] = {7, 2, 11, 14, 13};
  for (std::uint8_t shortcut = 0; shortcut < 5; ++shortcut) {
    Fixture f;
    select_tool(f.editor, 0);
    select_tool_by_shortcut(f.editor, shortcut);
    EXPECT_EQ(static_cast<std::uint8_t>(kind_of(f.editor.requested_tool)), kinds[shortcut]);
    EXPECT_EQ(kind_of(f.editor.selected_tool), ToolKind::PaintBrush);
    reactivate_tool(f.editor);
    EXPECT_EQ(f.editor.requested_tool, f.editor.selected_tool);
  }
  // Shortcut 2 aims at kind 11 and shortcut 4 at kind 13, so for each held kind the other four
  // shortcuts prove the hold.
  for (std::uint8_t held : {11, 13}) {
    Fixture f;
    select_tool(f.editor, held);
    for (std::uint8_t shortcut = 0; shortcut < 5; ++shortcut) {
      select_tool_by_shortcut(f.editor, shortcut);
      EXPECT_EQ(static_cast<std::uint8_t>(kind_of(f.editor.requested_tool)), held);
    }
  }
}

}  // namespace
}  // namespace orvel
