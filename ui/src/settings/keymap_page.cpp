/*
 * Builds the keymap page: a scrolling list of groups with one row per action, showing its name,
 * its binding and coloured markers. keymap_settings_page first collects the actions whose binding
 * is used more than once, then groups the entries by translated title, and entry_row turns each
 * into a node. The page changes nothing itself; a row's button opens the event picker, whose
 * messages carry the action's name.
 */
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/key.h"
#include "toolkit/label.h"
#include "toolkit/layout.h"
#include "toolkit/scroll_container.h"
#include "toolkit/widgets.h"
#include "ui/keymap_event_picker.h"
#include "ui/settings_pages.h"
#include "ui/ui_text.h"

namespace orvel {

namespace {

Node label(std::string_view text, ColorRef color, std::uint8_t style) {
  auto widget = std::make_unique<Label>(text);
  widget->color = color;
  widget->text_style = style;
  return Node(std::move(widget));
}

Node marker(OutlineStyle colour) {
  auto line = std::make_unique<Separator>();
  line->vertical = true;
  line->extend = false;
  line->color = ColorRef::outline(colour);
  return grown(Node(std::move(line)), 0, 1);
}

Node row_separator() {
  auto line = std::make_unique<Separator>();
  line->extend = false;
  return grown(Node(std::move(line)), 1, 0);
}

// A code the toolkit does not know still gets a readable text, so a row is not left blank.
std::string key_text(std::uint32_t code) {
  const Key key = key_from_code(code);
  if (key == Key::Unknown) return app_text("settings.keymap.keyboard.unknown");
  return std::string(keycode_name(key));
}

// Keys are compared as the whole binding: kind, code and flags.
struct BindingHash {
  // Must agree with the equality of KeymapBinding: equal bindings need equal hashes. The three
  // flags use the values 1, 2 and 4 and so fit below key * 8; key 4 with shift and ctrl adds 32 +
  // 1 + 2 = 35 to the term for the kind.
  std::size_t operator()(const settings::KeymapBinding& binding) const {
    std::size_t h = binding.value.index();
    if (const auto* c = std::get_if<settings::KeymapBinding::Combination>(&binding.value))
      h = h * 31 + c->key * 8 + (c->shift ? 1 : 0) + (c->ctrl ? 2 : 0) + (c->alt ? 4 : 0);
    if (const auto* s = std::get_if<settings::KeymapBinding::Single>(&binding.value))
      h = h * 31 + s->code * 2 + (s->is_key ? 1 : 0);
    return h;
  }
};

// Returns the actions that share a binding with at least one other: if three use the same key, all
// three are in the set. The result holds views, so the action texts must outlive it.
std::unordered_set<std::string_view> conflicting_actions(const settings::Keymap& keymap) {
  std::unordered_map<settings::KeymapBinding, std::vector<std::string_view>, BindingHash> by_binding;
  for (const settings::KeymapEntry& entry : keymap.entries) {
    // Unbound actions are left out, as they would all compare equal and be marked as conflicting
    // with one another.
    if (std::holds_alternative<settings::KeymapBinding::Disabled>(entry.binding.value)) continue;
    by_binding[entry.binding].push_back(entry.action);
  }
  std::unordered_set<std::string_view> out;
  for (const auto& bound : by_binding)
    if (bound.second.size() >= 2) out.insert(bound.second.begin(), bound.second.end());
  return out;
}

// Red marks a conflict and blue a binding that differs from the default; a row can carry both, red
// first. An action without an entry in the defaults gets no blue marker.
Node entry_row(const settings::Keymap& keymap, const settings::KeymapEntry& entry, bool conflicting) {
  Node row = flex_box(0, 0x100);
  static_cast<FlexBox&>(*row.widget).cross_align = 1;
  row.id = node_id(entry.action);
  if (conflicting) row.push_child(marker(OutlineStyle::Red));
  const auto builtin = keymap.defaults.find(entry.action);
  if (builtin != keymap.defaults.end() && builtin->second.binding != entry.binding)
    row.push_child(marker(OutlineStyle::Blue));
  row.push_child(grown(label(keymap_name_text(entry.label), ColorRef::text_role(2), 2), 1, 0));

  auto button = std::make_unique<Button>();
  button->style = BoxStyleRef::background(3);
  // The picker is constructed now, while the page is built, not at the click. It starts from the
  // binding of this build, so the page has to be rebuilt after a change.
  button->click_output = open_keymap_event_picker(entry.binding, std::string(entry.action));
  Node button_node(std::move(button));
  button_node.push_child(label(keymap_binding_text(entry.binding), ColorRef::text_role(1), 1));
  row.push_child(std::move(button_node));
  return grown(std::move(row), 1, 0);
}

}  // namespace

// Modifiers come in a fixed order, ctrl, shift, alt, whatever order they were pressed in, followed
// by the key and joined with '+'. A combination without modifiers is just the key's name.
std::string keymap_binding_text(const settings::KeymapBinding& binding) {
  using settings::KeymapBinding;
  if (std::holds_alternative<KeymapBinding::Disabled>(binding.value)) return app_text("settings.keymap.not_bound");
  if (const auto* single = std::get_if<KeymapBinding::Single>(&binding.value)) {
    if (single->is_key) return key_text(single->code);
    static constexpr std::string_view kMouse[] = {
        "settings.keymap.mouse.left_click", "settings.keymap.mouse.right_click",
        "settings.keymap.mouse.middle_click", "settings.keymap.mouse.scroll_up",
        "settings.keymap.mouse.scroll_down"};
    // The limit 5 is the length of kMouse and has to change with it. Code 2 gives the middle click
    // text, code 5 the unknown one.
    return app_text(single->code < 5 ? kMouse[single->code] : "settings.keymap.mouse.unknown");
  }
  // The other two kinds have returned by now. If the variant gained a further kind, std::get would
  // throw here, so handle it above.
  const auto& combination = std::get<KeymapBinding::Combination>(binding.value);
  std::string text;
  const auto part = [&text](std::string piece) {
    if (!text.empty()) text += '+';
    text += piece;
  };
  if (combination.ctrl) part(app_text("settings.keymap.keyboard.ctrl"));
  if (combination.shift) part(app_text("settings.keymap.keyboard.shift"));
  if (combination.alt) part(app_text("settings.keymap.keyboard.alt"));
  part(key_text(combination.key));
  return text;
}

Node keymap_settings_page(const settings::Keymap& keymap) {
  const std::unordered_set<std::string_view> conflicts = conflicting_actions(keymap);
  // Titles in byte order, entries in keymap order.
  std::map<std::string, std::vector<const settings::KeymapEntry*>> groups;
  // Grouping uses the translated title, so groups whose titles translate alike merge and the order
  // can change with the language. The pointers refer into keymap.entries, which must not change
  // while the page is built.
  for (const settings::KeymapEntry& entry : keymap.entries) groups[keymap_name_text(entry.group)].push_back(&entry);

  Node list = flex_box(1, 0x100);
  bool first = true;
  for (const auto& group : groups) {
    if (!first) {
      list.push_child(Node(std::make_unique<Empty>()));
      list.push_child(Node(std::make_unique<Empty>()));
    }
    first = false;
    list.push_child(label(group.first, ColorRef::text_role(3), 3));

    Node rows = flex_box(1, 0x100);
    bool first_row = true;
    for (const settings::KeymapEntry* entry : group.second) {
      // Separators go between rows only: three entries get two.
      if (!first_row) rows.push_child(row_separator());
      first_row = false;
      rows.push_child(entry_row(keymap, *entry, conflicts.contains(entry->action)));
    }
    auto frame = std::make_unique<PaddedBox>();
    frame->style = BoxStyleRef::background(1);
    Node framed(std::move(frame));
    framed.push_child(grown(std::move(rows), 1, 0));
    list.push_child(grown(std::move(framed), 1, 0));
  }

  Node scroll(std::make_unique<ScrollContainer>());
  // The list grows in width but not in height, so it keeps its full length and the container
  // around it can scroll.
  scroll.push_child(grown(std::move(list), 1, 0));
  return grown(std::move(scroll), 1, 1).with_id("keymap_editor_flexbox");
}

}  // namespace orvel
