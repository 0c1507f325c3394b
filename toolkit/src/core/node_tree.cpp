/*
 * Builds, rebuilds, walks and copies the tree of nodes. expand_node fills in children by asking
 * the widgets and, on a rebuild, carries widget state from the old children to the new ones at the
 * same positions. Depth is bounded by the capacity of NodePath, and nodes beyond it are not
 * expanded. The walking functions return pointers into the children vectors, which last only until
 * such a vector changes.
 */
#include <utility>

#include "base/siphash.h"
#include "toolkit/layout.h"
#include "toolkit/node.h"
#include "toolkit/widget.h"

namespace orvel {

// The trailing 0xff byte is part of the id, so code computing the same id elsewhere has to add it
// too.
NodeId node_id(std::string_view identity) {
  SipHasher13 hasher;
  hasher.write(identity);
  hasher.write_u8(0xff);
  return hasher.finish();
}

void NodeHook::update(EventContext&, const LayoutRecord&, Duration) {}
void NodeHook::paint(Painter&) {}

Node::Node() = default;
Node::Node(std::unique_ptr<Widget> w) : widget(std::move(w)) {}
Node::Node(Node&&) noexcept = default;
Node& Node::operator=(Node&&) noexcept = default;
Node::~Node() = default;

// Kinds 0 and 1 make a FlexBox with that direction, 2 a Grid that is not column-major, and
// anything above a column-major one. The count matters only for grids.
Node Node::container(std::uint8_t kind, std::uint64_t count) {
  Node node;
  if (kind <= 1) {
    auto flex = std::make_unique<FlexBox>();
    flex->direction = kind;
    node.widget = std::move(flex);
  } else {
    auto grid = std::make_unique<Grid>();
    grid->line_length = count;
    grid->column_major = kind == 2 ? 0 : 1;
    node.widget = std::move(grid);
  }
  node.options = WidgetOptions{};
  node.options.paints = 0;
  node.options.paints_children = 1;
  node.options.standalone_paint = 1;
  return node;
}

Node& Node::with_id(std::string_view identity) & {
  id = node_id(identity);
  return *this;
}
Node Node::with_id(std::string_view identity) && {
  id = node_id(identity);
  return std::move(*this);
}
// An empty optional adds nothing, so a chain of calls can include a conditional child.
Node& Node::push_child(std::optional<Node> child) & {
  if (child) children.push_back(std::move(*child));
  return *this;
}
Node Node::push_child(std::optional<Node> child) && {
  if (child) children.push_back(std::move(*child));
  return std::move(*this);
}

namespace {

WidgetOptions options_of(const Node& node, AppDelegate* app) {
  if (!node.widget) return WidgetOptions::fallback();
  return node.widget->options(app).value_or(WidgetOptions::fallback());
}

// The path only limits the depth here. At the limit the direct children still get their options,
// but nothing below them does.
void refresh_options(Node& node, NodePath& path, AppDelegate* app) {
  node.options = options_of(node, app);
  if (path.full()) {
    for (auto& child : node.children) child.options = options_of(child, app);
    return;
  }
  path.push(0);
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    path.indices[path.length - 1] = static_cast<std::uint16_t>(i);
    refresh_options(node.children[i], path, app);
  }
  path.pop();
}

bool expand_children(Node& node, const NodeAddress& address, AppDelegate* app) {
  if (address.path.full()) return false;
  bool any = false;
  NodeAddress child_address = address;
  child_address.path.push(0);
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    child_address.path.indices[child_address.path.length - 1] = static_cast<std::uint16_t>(i);
    if (expand_node(node.children[i], child_address, app)) any = true;
  }
  return any;
}

}  // namespace

bool expand_node(Node& node, const NodeAddress& address, AppDelegate* app) {
  node.address = address;
  // Expansion 0 means not yet built, 2 that the widget supplied the children, and 1 that the
  // declared ones were kept. A built node is not asked again, but its children are still visited,
  // as one of them may be unbuilt.
  if (node.expansion != 0) return expand_children(node, address, app);

  std::optional<std::vector<Node>> generated;
  if (node.widget) generated = node.widget->build_children(app, address);
  std::vector<Node> old_children;
  if (generated) {
    old_children = std::exchange(node.children, std::move(*generated));
    node.expansion = 2;
  } else {
    node.expansion = 1;
  }
  NodePath path = address.path;
  refresh_options(node, path, app);
  // The new children are expanded before state is carried over, because carry_over_state pairs
  // whole subtrees and would find nothing below an unbuilt child.
  expand_children(node, address, app);
  if (generated) {
    const std::size_t common = std::min(old_children.size(), node.children.size());
    for (std::size_t i = 0; i < common; ++i) carry_over_state(old_children[i], node.children[i]);
  }
  return true;
}

// Nodes are paired by index, and state passes only if the ids match too. A child inserted at the
// front shifts the pairs, so with distinct ids no state is carried. A mismatch does not stop the
// walk below it.
void carry_over_state(Node& old_node, Node& new_node) {
  if (old_node.id == new_node.id && old_node.widget && new_node.widget) {
    if (auto state = old_node.widget->as_any()) new_node.widget->take_state(*state);
  }
  const std::size_t common = std::min(old_node.children.size(), new_node.children.size());
  for (std::size_t i = 0; i < common; ++i)
    carry_over_state(old_node.children[i], new_node.children[i]);
}

void collect_preorder(Node& node, std::vector<Node*>& out) {
  out.push_back(&node);
  for (Node& child : node.children) collect_preorder(child, out);
}

// The chain starts with the root and ends with the target, one entry more than the path. An index
// out of range gives an empty chain instead of a partial one.
std::vector<Node*> nodes_on_path(Node& root, const NodePath& path) {
  std::vector<Node*> chain;
  chain.reserve(path.size() + 1);
  Node* node = &root;
  chain.push_back(node);
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] >= node->children.size()) return {};
    node = &node->children[path[i]];
    chain.push_back(node);
  }
  return chain;
}

void place_subtree(Node& node, std::int32_t x, std::int32_t y) {
  node.position = {x + node.offset[0], y + node.offset[1]};
  for (auto& child : node.children) place_subtree(child, node.position[0], node.position[1]);
}

std::pair<std::vector<std::unique_ptr<NodeHook>>, std::vector<std::unique_ptr<NodeHook>>>
clone_node_handlers(const Node& node) {
  std::pair<std::vector<std::unique_ptr<NodeHook>>, std::vector<std::unique_ptr<NodeHook>>> out;
  for (const auto& h : node.paint_hooks) out.first.push_back(h->clone_box());
  for (const auto& h : node.update_hooks) out.second.push_back(h->clone_box());
  return out;
}

// Size, offset, position, address and expansion are not copied and keep a fresh node's defaults.
Node clone_node(const Node& node) {
  Node copy;
  copy.options = node.options;
  copy.id = node.id;
  copy.preferred_override = node.preferred_override;
  copy.min_override = node.min_override;
  copy.fill = node.fill;
  copy.align_x = node.align_x;
  copy.align_y = node.align_y;
  copy.children = clone_nodes(node.children);
  if (node.widget) copy.widget = node.widget->clone_box();
  auto [paint, update] = clone_node_handlers(node);
  copy.paint_hooks = std::move(paint);
  copy.update_hooks = std::move(update);
  return copy;
}

std::vector<Node> clone_nodes(const std::vector<Node>& nodes) {
  std::vector<Node> out;
  out.reserve(nodes.size());
  for (const auto& n : nodes) out.push_back(clone_node(n));
  return out;
}

}  // namespace orvel
