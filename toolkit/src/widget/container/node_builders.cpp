/*
 * Builds ready-made node trees from flex boxes, padded boxes, labels and separators, so that
 * panels share one look. The small builders at the top create a widget, set its fields and move it
 * into a Node; the labeled_ and wrap_ functions nest those and pass ownership of the caller's
 * nodes into the result. Direction 0 lays children in a row and 1 in a column, and `fill` says on
 * which axes a node grows.
 */
#include "toolkit/containers.h"
#include "toolkit/label.h"

namespace orvel {
namespace {

// Gaps and paddings are written as multiples of this: kUnit / 2 is 0x80, and kUnit + kUnit / 2 is
// 0x180.
constexpr std::uint16_t kUnit = 0x100;

Node vertical_line(OutlineStyle style) {
  auto line = std::make_unique<Separator>();
  line->length = SizeRef{0, 0};
  line->thickness = SizeRef{256, kUnit};
  line->color = ColorRef::outline(style);
  line->vertical = true;
  // Keeps the painted line within its own node; an extended one would run past both ends.
  line->extend = false;
  return grown(Node(std::move(line)), 0, 1);
}

std::unique_ptr<Label> form_label(std::string_view text) {
  auto label = std::make_unique<Label>(text);
  label->color = ColorRef::text_role(1);
  label->text_style = 1;
  return label;
}

Node padded(BoxStyleRef style, std::uint16_t padding_factor, Node child) {
  Node node = padded_box(style, SizeRef{0, padding_factor});
  node.push_child(std::move(child));
  return node;
}

}  // namespace

// An empty gap stays unset here, which is not the same as a gap of SizeRef{0, 0}.
Node flex_box(std::uint8_t direction, std::optional<SizeRef> gap) {
  auto box = std::make_unique<FlexBox>();
  box->direction = direction;
  box->spacing = gap;
  return Node(std::move(box));
}

Node flex_box(std::uint8_t direction, std::uint16_t gap_factor) { return flex_box(direction, SizeRef{0, gap_factor}); }

Node padded_box(BoxStyleRef style, std::optional<SizeRef> padding, bool block_pointer) {
  auto box = std::make_unique<PaddedBox>();
  box->style = style;
  box->padding = padding;
  box->block_pointer = block_pointer;
  return Node(std::move(box));
}

// Overwrites both axes, so the outermost call decides when calls are nested.
Node grown(Node node, std::uint8_t x, std::uint8_t y) {
  node.fill = {x, y};
  return node;
}

Node Node::flex() { return grown(flex_box(1, 2 * kUnit), 1, 0); }

Node Node::separator() { return grown(Node(std::make_unique<Separator>()), 1, 0); }

Node Node::accent_bar(std::uint8_t outline_style) {
  // The number is cast as it stands, so callers must pass the value of an OutlineStyle.
  return vertical_line(static_cast<OutlineStyle>(outline_style));
}

Node labeled_row(std::string_view text, Node node) {
  Node row = grown(flex_box(0, kUnit), 1, 0).with_id(text);
  auto label = form_label(text);
  label->h_align = 2;
  // The label's box and the node both grow in x, so the two share the row's width.
  Node label_box = grown(padded(BoxStyleRef::overlay(), kUnit, grown(Node(std::move(label)), 1, 1)), 1, 0);
  row.push_child(std::move(label_box));
  row.push_child(grown(std::move(node), 1, 1));
  return row;
}

Node labeled_column(std::string_view text, Node node) {
  Node column = grown(flex_box(1, kUnit / 2), 1, 0).with_id(text);
  column.push_child(grown(Node(form_label(text)), 0, 1));
  column.push_child(grown(std::move(node), 1, 0));
  return column;
}

Node labeled_section(std::string_view title, std::optional<Node> header_extra, std::optional<Node> content) {
  Node header = grown(flex_box(0, kUnit), 1, 0);
  // The title grows in x and so pushes the extra node to the far end of the header.
  header.push_child(grown(Node(std::make_unique<Label>(title)), 1, 0));
  header.push_child(std::move(header_extra));

  Node body;
  if (content) {
    body = grown(flex_box(1, kUnit), 1, 1);
    body.push_child(std::move(header));
    // An invisible spacer: its colour has zero alpha, so it only holds room between header and
    // content.
    auto gap = std::make_unique<Separator>();
    gap->length = SizeRef{256, kUnit + kUnit / 2};
    gap->thickness = SizeRef{256, 0};
    gap->color = ColorRef::rgba(0);
    body.push_child(grown(Node(std::move(gap)), 1, 0));
    body.push_child(std::move(*content));
  } else {
    // Without content the header itself is the body, so no spacer or empty column is left below
    // it.
    body = std::move(header);
  }
  return grown(padded(BoxStyleRef::background(2), kUnit + kUnit / 2, std::move(body)), 1, 0).with_id(title);
}

Node wrap_in_row(Node node) {
  Node row = grown(flex_box(0, kUnit), 1, 1);
  // The line grows only in y and keeps its own width, while the node takes the rest of the row.
  row.push_child(vertical_line(OutlineStyle::Blue));
  row.push_child(grown(std::move(node), 1, 1));
  return padded(BoxStyleRef::background(2), kUnit, std::move(row));
}

Node collect_three_optional_children(Node container, std::optional<Node> a, std::optional<Node> b,
                                     std::optional<Node> c) {
  container.push_child(std::move(a));
  container.push_child(std::move(b));
  container.push_child(std::move(c));
  return container;
}

}  // namespace orvel
