/*
 * Walks a node tree with an explicit stack and has each widget that is not culled draw through the
 * shared Painter. The full pass covers a whole layer; the partial one repaints a single subtree
 * after setting up the clips of its ancestors. Both run the same loop, which keeps node_frame,
 * node and focused set to the node being painted and closes each scope and child clip it opened.
 */
#include <algorithm>

#include "toolkit/painter.h"
#include "toolkit/widget.h"

namespace orvel {
namespace {

enum class Step : std::uint8_t { Enter, PopClip, Leave };

struct WorkItem {
  Step step;
  Node* node;
};

// The box grown by its outset must share a positive area with the clip. Edges that only touch do
// not count: a right edge of 2560 against a clip.x0 of 2560 gives 0. The 64-bit sums cannot
// overflow.
bool overlaps(const Node& node, const ClipBounds& clip) {
  const std::int64_t ox = std::max(node.options.outset_x, 0);
  const std::int64_t oy = std::max(node.options.outset_y, 0);
  const std::int64_t x0 = std::int64_t{node.position[0]} - ox;
  const std::int64_t y0 = std::int64_t{node.position[1]} - oy;
  const std::int64_t x1 = std::int64_t{node.position[0]} + node.size[0] + ox;
  const std::int64_t y1 = std::int64_t{node.position[1]} + node.size[1] + oy;
  return std::min(x1, std::int64_t{clip.x1}) - std::max(x0, std::int64_t{clip.x0}) > 0 &&
         std::min(y1, std::int64_t{clip.y1}) - std::max(y0, std::int64_t{clip.y0}) > 0;
}

std::array<std::int32_t, 2> outset_of(const Node& node) {
  return {node.options.outset_x, node.options.outset_y};
}

}  // namespace

bool Painter::is_focus_target(const Node& n) const {
  return focus_target.has_value() && same_target(n.address, *focus_target);
}

void Painter::paint_nodes(Node& start, std::uint8_t target_mode, bool whole_layer) {
  std::vector<WorkItem> work;
  work.reserve(16);
  work.push_back({Step::Enter, &start});
  while (!work.empty()) {
    const WorkItem item = work.back();
    work.pop_back();
    Node& n = *item.node;
    switch (item.step) {
      case Step::PopClip:
        pop_clip();
        break;
      case Step::Leave:
        node_frame = n.frame();
        node = &n;
        // The children set the flag for themselves; the node gets its own back.
        focused = is_focus_target(n);
        if (n.options.paints && n.widget) n.widget->paint_after_children(*this, 0);
        if (n.id != 0) close_scope(n.id);
        break;
      case Step::Enter: {
        // A culled node takes its whole subtree with it. Nothing has been opened for it yet, so
        // there is nothing to undo.
        if (!clip_stack.empty() && !overlaps(n, clip_stack.back())) break;
        node_frame = n.frame();
        node = &n;
        focused = is_focus_target(n);
        if (n.id != 0) open_scope(n.id);
        // The stack is last in, first out: Leave goes in first, then PopClip, then the children.
        // They run the other way round, so paint_after_children draws once the node's child clip
        // is gone.
        work.push_back({Step::Leave, &n});
        const std::uint8_t mode = &n == &start ? target_mode : 0;
        if (n.options.paints && n.widget) n.widget->paint(*this, mode);
        if (whole_layer) {
          // Hooks get a scope of their own here, so the number of shapes they draw does not shift
          // the ordinals of the node's later shapes.
          const std::uint64_t saved = identity;
          identity += 1;
          scopes.push_back(0);
          for (auto& hook : n.paint_hooks) hook->paint(*this);
          scopes.pop_back();
          identity = saved;
          n.saved_clip_count = frame.clip_count;
          n.saved_clip_mask = frame.clip_mask;
        } else {
          for (auto& hook : n.paint_hooks) hook->paint(*this);
        }
        if (n.widget) {
          if (std::optional<NodeClip> clip = n.widget->child_clip(*this)) {
            // On false no clip was pushed, and a PopClip would then remove an outer one.
            if (push_clip_rect(*clip, outset_of(n))) work.push_back({Step::PopClip, &n});
          }
        }
        if (n.options.paints_children == 1) {
          // Pushed last to first, so that the first child is popped and painted first.
          for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
            work.push_back({Step::Enter, &*it});
        }
        break;
      }
    }
  }
}

void Painter::paint_layer(Node& root) { paint_nodes(root, 0, true); }

void Painter::paint_tree(Layer& layer, const NodePath& path, std::uint8_t mode) {
  if (!layer.root) return;
  std::vector<Node*> chain = nodes_on_path(*layer.root, path);
  if (chain.empty()) return;
  Node& target = *chain.back();
  if (!target.options.paints || target.options.pointer_mode == 0 ||
      !target.options.standalone_paint) {
    return;
  }
  // Clip the subtree as its ancestors clip it in the full pass.
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    // The target itself is left out of this loop, since paint_nodes pushes its child clip.
    // node_frame must be the ancestor's by the time push_clip_rect adds it to the rectangle.
    Node& a = *chain[i];
    node_frame = a.frame();
    node = &a;
    if (!a.widget) continue;
    if (std::optional<NodeClip> clip = a.widget->child_clip(*this)) push_clip_rect(*clip, outset_of(a));
  }
  paint_nodes(target, mode, false);
  strip_draw_events();
  // The ancestors' clips have no matching pop_clip, so the stacks, the bank and the mask are reset
  // together.
  clip_stack.clear();
  frame.clip_bank = {};
  frame.clip_count = 0;
  frame.mask_stack.clear();
  frame.clip_mask = 0;
}

}  // namespace orvel
