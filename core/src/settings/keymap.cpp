/*
 * Builds the default keymap and looks up its entries by action. default_keymap fills the live
 * entries from the built-in table and keeps a second copy of each in defaults. Edits and loaded
 * settings change the live bindings, while the copies stay as the source for a reset.
 */
#include "core/settings/keymap.h"

#include <array>

namespace orvel::settings {
namespace {

// Letters are numbered in sequence from A = 4, so S is 4 + 18 = 22. These codes must agree with
// key_from_name, so that a built-in binding and the same one read from text hold the same number.
constexpr std::uint32_t kA = 4, kC = 6, kF = 9, kH = 11, kN = 17, kR = 21, kS = 22, kT = 23, kX = 27,
                        kZ = 29, kDigit1 = 30, kTab = 43, kLeftBracket = 47, kRightBracket = 48,
                        kShiftKey = 225, kAltKey = 226;

// A combination without modifiers is not the same as single(): the text form of the first is a
// bare key name, that of the second starts with "Key:".
KeymapBinding plain(std::uint32_t key) { return KeymapBinding::combination(key, false, false, false); }
KeymapBinding ctrl(std::uint32_t key) { return KeymapBinding::combination(key, false, true, false); }
// The flags after the key are shift first, then ctrl, the reverse of the order in this helper's
// name.
KeymapBinding ctrl_shift(std::uint32_t key) { return KeymapBinding::combination(key, true, true, false); }
KeymapBinding shift(std::uint32_t key) { return KeymapBinding::combination(key, true, false, false); }
KeymapBinding single(std::uint32_t key) { return KeymapBinding::single_key(key); }

// The third field of each entry is the action, the id used by find, by edits and by the [keymap]
// table of a settings file. If one is renamed, bindings saved under the old id are skipped on
// loading. Actions must stay unique, because find stops at the first match.
std::vector<KeymapEntry> built_in_entries() {
  constexpr std::string_view document = "keymap_group.document";
  constexpr std::string_view inspector = "keymap_group.inspector";
  constexpr std::string_view viewport = "keymap_group.viewport";
  constexpr std::string_view action = "keymap_group.action";
  constexpr std::string_view tweak = "keymap_group.tweak";
  constexpr std::string_view tool_override = "keymap_group.tool_override";
  // One key may serve several entries: S saves with Ctrl, saves a version with Ctrl+Shift and is
  // the fill override as a single key. Nothing here checks for clashes. The inspectors count up
  // from kDigit1, so kDigit1 + 4 = 34 is the 5 key.
  return {
      {"keymap_entry.document_save", document, "document_save", ctrl(kS)},
      {"keymap_entry.document_save_version", document, "document_save_version", ctrl_shift(kS)},
      {"keymap_entry.document_new", document, "document_new", ctrl(kN)},
      {"keymap_entry.document_undo", document, "document_undo", ctrl(kZ)},
      {"keymap_entry.document_redo", document, "document_redo", ctrl_shift(kZ)},
      {"settings.keymap.tool_inspector", inspector, "inspector_tool", plain(kDigit1)},
      {"settings.keymap.layer_inspector", inspector, "inspector_layer", plain(kDigit1 + 1)},
      {"settings.keymap.scene_inspector", inspector, "inspector_scene", plain(kDigit1 + 2)},
      {"settings.keymap.viewport_inspector", inspector, "inspector_viewport", plain(kDigit1 + 3)},
      {"settings.keymap.document_inspector", inspector, "inspector_document", plain(kDigit1 + 4)},
      {"settings.keymap.activate_frame_mesh_surface", viewport, "viewport_switch_activate", single(kTab)},
      {"settings.keymap.frame_scene", viewport, "viewport_frame_scene", shift(kC)},
      {"settings.keymap.select_all", action, "action_select_all", shift(kA)},
      {"settings.keymap.swap_primary_secondary_color", tweak, "tweak_primary_secondary", single(kX)},
      {"settings.keymap.increase_step_radius", tweak, "tweak_step_radius_increase", plain(kRightBracket)},
      {"settings.keymap.decrease_step_radius", tweak, "tweak_step_radius_decrease", plain(kLeftBracket)},
      {"settings.keymap.radius", tweak, "tweak_control_radius", single(kF)},
      {"settings.keymap.flow", tweak, "tweak_control_flow", shift(kF)},
      {"settings.keymap.stencil_position", tweak, "tweak_stencil_position", single(kT)},
      {"settings.keymap.stencil_rotation_scale", tweak, "tweak_stencil_rotation_scale", single(kR)},
      {"settings.keymap.sampler", tool_override, "tool_override_sampler", single(kAltKey)},
      {"settings.keymap.blur", tool_override, "tool_override_blur", single(kShiftKey)},
      {"settings.keymap.fill", tool_override, "tool_override_fill", single(kS)},
      {"settings.keymap.selection", tool_override, "tool_override_selection", single(kA)},
      {"settings.keymap.partial_visibility", tool_override, "tool_override_partial_visibility", single(kH)},
  };
}

}  // namespace

// Returns null for an unknown action. The pointer refers into entries, so do not keep it across
// adding or removing entries.
KeymapEntry* Keymap::find(std::string_view action) {
  for (KeymapEntry& entry : entries) {
    if (entry.action == action) return &entry;
  }
  return nullptr;
}

Keymap default_keymap() {
  Keymap keymap;
  keymap.entries = built_in_entries();
  // Each entry is copied whole, so a later change to a live binding does not reach its default.
  for (const KeymapEntry& entry : keymap.entries) keymap.defaults.insert_or_assign(std::string(entry.action), entry);
  return keymap;
}

}  // namespace orvel::settings
