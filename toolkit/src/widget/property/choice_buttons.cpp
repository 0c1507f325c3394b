/*
 * Builds the nodes for picking one of several choices. A label, which may be empty, text or a node
 * of its own, becomes the content of a button, and a container takes the finished buttons with an
 * optional highlight and background panel. The highlight looks up its child by index when it
 * paints, so the selected index must follow the order in which the buttons were passed.
 */
#include "toolkit/choice_buttons.h"

#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/label.h"
#include "toolkit/painter.h"

namespace orvel {

ChoiceLabel::ChoiceLabel(const ChoiceLabel& other) { *this = other; }

// A node is held by a unique pointer, so the variant cannot simply be copied: the node is cloned
// and the two labels share nothing. A null pointer is copied as null.
ChoiceLabel& ChoiceLabel::operator=(const ChoiceLabel& other) {
  if (this == &other) return *this;
  if (const auto* n = std::get_if<std::unique_ptr<Node>>(&other.form_))
    form_ = *n ? std::make_unique<Node>(clone_node(**n)) : nullptr;
  else if (const auto* s = std::get_if<std::string>(&other.form_))
    form_ = *s;
  else if (const auto* v = std::get_if<std::string_view>(&other.form_))
    form_ = *v;
  else
    form_ = std::monostate{};
  return *this;
}

ChoiceLabel::~ChoiceLabel() = default;

ChoiceLabel ChoiceLabel::owned(std::string text) {
  ChoiceLabel l;
  l.form_ = std::move(text);
  return l;
}

// Only the view is kept, so the characters must outlive this label and its copies.
ChoiceLabel ChoiceLabel::static_text(std::string_view text) {
  ChoiceLabel l;
  l.form_ = text;
  return l;
}

ChoiceLabel ChoiceLabel::node(Node label) {
  ChoiceLabel l;
  l.form_ = std::make_unique<Node>(std::move(label));
  return l;
}

// For owned text the view points into the label and is valid only while the label lives unchanged.
std::optional<std::string_view> ChoiceLabel::text() const {
  if (const auto* s = std::get_if<std::string>(&form_)) return std::string_view(*s);
  if (const auto* v = std::get_if<std::string_view>(&form_)) return *v;
  return std::nullopt;
}

const Node* ChoiceLabel::node() const {
  const auto* n = std::get_if<std::unique_ptr<Node>>(&form_);
  return n ? n->get() : nullptr;
}

void SelectionHighlight::paint(Painter& painter) {
  // An index past the last child paints nothing. Below, the child's position has the node's own
  // origin taken off, since boxes are pushed relative to the node.
  if (!painter.node || index >= painter.node->children.size()) return;
  const Node& child = painter.node->children[index];
  painter.push_box(child.position[0] - painter.node_frame.x, child.position[1] - painter.node_frame.y,
                   child.size[0], child.size[1], style);
}

namespace {

Node label_content(std::string_view text, std::uint8_t alignment) {
  auto label = std::make_unique<Label>(text);
  label->h_align = alignment;
  Node node = Node(std::move(label)).with_id(text);
  node.fill = {1, 1};
  node.align_x = 1;
  node.align_y = 1;
  return node;
}

// A node label is cloned because the label is const and may be used again. An empty label or a
// null node gives a separator.
Node content_of(const ChoiceLabel& label, std::uint8_t alignment) {
  if (auto text = label.text()) return label_content(*text, alignment);
  if (const Node* node = label.node()) return clone_node(*node);
  return Node::separator();
}

// Rounds down to a whole pixel for negative values too, where plain division would round toward
// zero: 300 gives 256, -300 gives -512. The 64-bit step lets the lowest 32-bit value be negated
// without overflow.
std::int32_t whole_px(std::int32_t v) { return v >= 0 ? v / 256 * 256 : -((-(std::int64_t{v}) + 255) / 256 * 256); }

}  // namespace

Node choice_button(const ChoiceLabel& label, FrameOutput output, const ChoiceLayout& layout) {
  // The close operation is appended, so it comes after the layer operations the output already
  // has.
  if (layout.close_on_pick) output.layer_ops.push_back(LayerOp::close());
  auto button = std::make_unique<Button>();
  button->style = BoxStyleRef::overlay();
  button->click_output = std::move(output);
  Node node(std::move(button));
  node.fill = {1, 0};
  node.push_child(content_of(label, layout.label_alignment));
  return node;
}

Node choice_container(std::vector<Node> buttons, std::optional<std::size_t> selected,
                      const ChoiceLayout& layout, const Theme* theme) {
  // Kinds above 255 are held at 255; a bare cast would turn 256 into kind 0.
  Node container = Node::container(static_cast<std::uint8_t>(std::min<std::uint64_t>(layout.layout_kind, 255)),
                                   layout.layout_data);
  container.children = std::move(buttons);
  if (selected && theme)
    container.paint_hooks.push_back(
        std::make_unique<SelectionHighlight>(theme->box_style(layout.highlight_style, 0), *selected));
  Node result = std::move(container);
  if (layout.background) {
    auto panel = std::make_unique<PaddedBox>();
    const BoxStyleRef ref = *layout.background;
    // A panel box reference is kept as it is, and so is any reference when there is no theme; the
    // others are resolved to a concrete style here.
    panel->style = ref.kind == BoxStyleRef::PanelBox || !theme ? ref : BoxStyleRef::of(theme->box_style(ref, 0));
    panel->padding = SizeRef{0, 0x100};
    panel->block_pointer = false;
    Node boxed(std::move(panel));
    boxed.fill = {1, 1};
    boxed.push_child(std::move(result));
    result = std::move(boxed);
  }
  // Set on the outermost node, so with a background the size includes the panel's padding.
  const Size2 size{whole_px(layout.size[0]), whole_px(layout.size[1])};
  result.min_override = size;
  result.preferred_override = size;
  return result;
}

}  // namespace orvel
