#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/duration.h"
#include "toolkit/widget_options.h"

namespace orvel {

class AppDelegate;  // the application's side of the toolkit; defined by the application
class Widget;
class Painter;
struct EventContext;
struct Node;

// Identity of a node: SipHash-1-3 (zero key) of the identity text followed by one 0xff
// byte. 0 means "no identity".
using NodeId = std::uint64_t;
NodeId node_id(std::string_view identity);

// Child indices from a layer's root, at most 32 deep. The empty path names the root.
struct NodePath {
  static constexpr std::size_t kMaxDepth = 32;
  std::array<std::uint16_t, kMaxDepth> indices{};
  std::uint8_t length = 0;

  std::size_t size() const { return length; }
  bool empty() const { return length == 0; }
  bool full() const { return length >= kMaxDepth; }
  std::uint16_t operator[](std::size_t i) const { return indices[i]; }
  // Appends an index; stays unchanged when the path is already full.
  void push(std::uint16_t index) {
    if (!full()) indices[length++] = index;
  }
  void pop() {
    if (length > 0) --length;
  }
  static NodePath of(std::initializer_list<std::uint16_t> list) {
    NodePath p;
    for (auto i : list) p.push(i);
    return p;
  }
  friend bool operator==(const NodePath& a, const NodePath& b) {
    if (a.length != b.length) return false;
    for (std::size_t i = 0; i < a.length; ++i)
      if (a.indices[i] != b.indices[i]) return false;
    return true;
  }
};

// A node's place: its layer's identifier and its path in that layer's tree.
struct NodeAddress {
  std::uint64_t layer = 0;
  NodePath path;
  friend bool operator==(const NodeAddress&, const NodeAddress&) = default;
};

// Position and size of a node in its layer, 1/256 px.
struct LayoutRecord {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const LayoutRecord&, const LayoutRecord&) = default;
};

// A boxed attachment of a node: called every frame in the update pass and, for the
// paint hooks, after the widget's own paint.
class NodeHook {
 public:
  virtual ~NodeHook() = default;
  virtual std::unique_ptr<NodeHook> clone_box() const = 0;
  virtual void update(EventContext& context, const LayoutRecord& frame, Duration elapsed);
  virtual void paint(Painter& painter);
};

using Size2 = std::array<std::int32_t, 2>;  // [width, height] or [x, y], 1/256 px

struct Node {
  std::vector<Node> children;
  std::vector<std::unique_ptr<NodeHook>> paint_hooks;
  std::vector<std::unique_ptr<NodeHook>> update_hooks;
  WidgetOptions options;
  std::unique_ptr<Widget> widget;
  NodeAddress address;
  std::uint64_t saved_clip_count = 0;
  std::uint32_t saved_clip_mask = 0;
  Duration tick_elapsed;
  NodeId id = 0;
  std::optional<Size2> preferred_override;  // a floor; with an equal min_override a fixed size (cap_to_maximum)
  std::optional<Size2> min_override;
  std::array<std::uint8_t, 2> fill{};  // [horizontal, vertical]
  std::uint8_t align_x = 0;            // 0 start, 1 centre, 2 end
  std::uint8_t align_y = 0;
  Size2 position{};
  Size2 offset{};
  Size2 size{};
  Size2 measured_min{};
  // 0 not yet expanded, 1 expanded without generated children, 2 with generated children.
  std::uint8_t expansion = 0;

  Node();
  explicit Node(std::unique_ptr<Widget> widget);
  Node(Node&&) noexcept;
  Node& operator=(Node&&) noexcept;
  ~Node();

  // A container: kind 0 a row, 1 a column (`FlexBox`); 2 a `Grid` of `count` cells per
  // line filled row by row, any larger kind the same filled column by column.
  static Node container(std::uint8_t kind, std::uint64_t count = 0);

  // Builders of containers.h: a default column, the default separator, and a vertical
  // accent bar in an outline style's colour (`OutlineStyle` value).
  static Node flex();
  static Node separator();
  static Node accent_bar(std::uint8_t outline_style);

  // Sets the identity from a text (see `node_id`).
  Node& with_id(std::string_view identity) &;
  Node with_id(std::string_view identity) &&;
  // Appends the child when present; an absent optional child is skipped.
  Node& push_child(std::optional<Node> child) &;
  Node push_child(std::optional<Node> child) &&;

  LayoutRecord frame() const { return {position[0], position[1], size[0], size[1]}; }
};

// One expansion step from `node` down (see the toolkit notes in node_tree.cpp). Returns
// true when this node or any node below it was expanded in this call.
bool expand_node(Node& node, const NodeAddress& address, AppDelegate* app);

// Hands the old widgets' states to the new ones, pairing nodes by position.
void carry_over_state(Node& old_node, Node& new_node);

// Nodes from the root to the node at `path` (path length + 1 entries); empty when an
// index is out of range.
std::vector<Node*> nodes_on_path(Node& root, const NodePath& path);

// Appends `node` and every node below it, in pre-order (a node before its children).
void collect_preorder(Node& node, std::vector<Node*>& out);

// Absolute positions: the node at (x, y) + its offset, each descendant at its parent's
// position + its own offset.
void place_subtree(Node& node, std::int32_t x, std::int32_t y);

// Deep copy of a list of nodes: widgets and hooks through their `clone_box`; per-frame
// layout results and the expansion state are cleared.
std::vector<Node> clone_nodes(const std::vector<Node>& nodes);
Node clone_node(const Node& node);
// Copies of a node's two hook lists, each entry through its own `clone_box`.
std::pair<std::vector<std::unique_ptr<NodeHook>>, std::vector<std::unique_ptr<NodeHook>>>
clone_node_handlers(const Node& node);

}  // namespace orvel
