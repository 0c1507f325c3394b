/*
 * Builds a popup menu and the small icon button that opens it. The button's click output holds a
 * layer with a view that owns its own copy of the entries. When the view is asked for children, it
 * turns the entries into a column of buttons and separators inside a padded panel. Choosing an
 * entry emits what it carries together with an operation that closes the layer.
 */
#include "toolkit/contextual_menu.h"

#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/icon.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"

namespace orvel {
namespace {

// Rebuilds the entry through its factory functions, cloning the output or message it owns. A form
// that is neither an action nor a send becomes a separator.
MenuEntry copy_of(const MenuEntry& entry) {
  if (const auto* a = std::get_if<MenuEntry::Action>(&entry.form)) return MenuEntry::action(a->label, a->output.clone());
  // A send entry may have no message; the null is kept and not cloned.
  if (const auto* s = std::get_if<MenuEntry::Send>(&entry.form))
    return MenuEntry::message(s->label, s->message ? s->message->clone_box() : nullptr);
  return MenuEntry::separator();
}

Node entry_button(std::string_view label, FrameOutput output) {
  auto button = std::make_unique<Button>();
  button->click_output = std::move(output);
  button->padding = SizeRef{0, 0x100};
  button->style = BoxStyleRef::overlay();
  button->highlight = ButtonHighlight::BoxPerState;
  Node node(std::move(button));
  node.fill = {1, 0};
  Node text(std::make_unique<Label>(label));
  // Places the text at the leading padding edge and centres it vertically, unlike the fully
  // centred text buttons.
  text.align_x = 0;
  text.align_y = 1;
  node.push_child(std::move(text));
  return node;
}

Node entry_node(const MenuEntry& entry) {
  if (const auto* s = std::get_if<MenuEntry::Send>(&entry.form)) {
    FrameOutput output;
    // An entry without a message still gets a working button, which then just closes the menu.
    if (s->message) output.messages.push_back(s->message->clone_box());
    output.layer_ops.push_back(LayerOp::close());
    return entry_button(s->label, std::move(output));
  }
  if (const auto* a = std::get_if<MenuEntry::Action>(&entry.form)) {
    // What the entry carries comes first, so a layer it opens opens before the menu closes.
    FrameOutput output = a->output.clone();
    output.layer_ops.push_back(LayerOp::close());
    return entry_button(a->label, std::move(output));
  }
  return Node::separator();
}

}  // namespace

MenuEntry::MenuEntry(const MenuEntry& other) : MenuEntry(copy_of(other)) {}

MenuEntry& MenuEntry::operator=(const MenuEntry& other) {
  // The temporary from copy_of has to be taken by move assignment; if that were removed, this
  // operator would call itself without end.
  if (this != &other) *this = copy_of(other);
  return *this;
}

std::vector<MenuEntry> clone_menu_entries(const std::vector<MenuEntry>& entries) {
  std::vector<MenuEntry> out;
  out.reserve(entries.size());
  for (const MenuEntry& e : entries) out.push_back(copy_of(e));
  return out;
}

// The view does not paint itself but lets its children paint, so the visible background comes from
// the panel box.
std::optional<WidgetOptions> ContextualMenuView::options(AppDelegate*) const {
  WidgetOptions o;
  o.paints = 0;
  o.paints_children = 1;
  o.pointer_mode = 0;
  return o;
}

std::optional<std::vector<Node>> ContextualMenuView::build_children(AppDelegate*, const NodeAddress&) {
  Node column = Node::container(1);
  auto& flex = static_cast<FlexBox&>(*column.widget);
  flex.spacing = SizeRef{0, 0x100};
  flex.cross_align = 0;
  // Entries keep their order. entry_node clones what each one carries, so the stored entries stay
  // intact and the children can be built again.
  for (const MenuEntry& entry : entries) column.push_child(entry_node(entry));
  auto box = std::make_unique<PaddedBox>();
  box->style = BoxStyleRef::panel_box();
  box->padding = SizeRef{0, 0x100};
  box->block_pointer = false;
  Node panel(std::move(box));
  panel.push_child(std::move(column));
  std::vector<Node> out;
  out.push_back(std::move(panel));
  return out;
}

Node contextual_menu(const std::vector<MenuEntry>& entries) {
  auto button = std::make_unique<Button>();
  // The view gets a clone of the entries, so the caller's vector need not outlive this call. The
  // button in turn emits a clone of this output on each click, which lets the menu be opened
  // repeatedly.
  button->click_output = FrameOutput::open_layer(
      popup_layer("contextual", std::make_unique<ContextualMenuView>(clone_menu_entries(entries))));
  button->padding = SizeRef{0, 0x100};
  button->style = BoxStyleRef::overlay();
  button->highlight = ButtonHighlight::BoxPerState;
  Node node(std::move(button));
  // A fixed square of 24 pixels, 6144 units on each axis, which the zero fill below keeps from
  // growing.
  node.min_override = Size2{24 * 256, 24 * 256};
  node.preferred_override = Size2{24 * 256, 24 * 256};
  node.fill = {0, 0};
  auto icon = std::make_unique<Icon>("app::contextual");
  icon->color = ColorRef::text(0);
  icon->icon_style = 0;
  Node icon_node(std::move(icon));
  icon_node.align_x = 1;
  icon_node.align_y = 1;
  node.push_child(std::move(icon_node));
  return node;
}

}  // namespace orvel
