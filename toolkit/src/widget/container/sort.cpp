/*
 * Lets the user reorder rows by dragging a handle, previewing the result before the owner is told.
 * A press on SortHandle sends a begin message to the container address it was given; SortContainer
 * then records the source row, follows the pointer to update the target slot, and calls on_reorder
 * on release. The rows stay in their original order throughout: only the index list in `order`,
 * which the inner FlexBox uses, changes. Every change to `drag` or `target` must be followed by
 * settle, which checks both and publishes the order and the dragging flag.
 */
#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/rounding.h"
#include "toolkit/painter.h"
#include "toolkit/scroll_container.h"
#include "toolkit/sort_container.h"

namespace orvel {
namespace {

// Offers the container's address to every widget in the rows at any depth, through the call that
// also hands over old state. SortHandle picks it up by type.
void hand_path(std::vector<Node>& nodes, SortContainerPath& path) {
  for (Node& node : nodes) {
    if (node.widget) node.widget->take_state(AnyMut::of(&path));
    hand_path(node.children, path);
  }
}

bool contains(const Node& node, std::int32_t x, std::int32_t y) {
  const std::int64_t left = node.position[0], top = node.position[1];
  // Edges are inclusive, so a point on the border of two touching rows is in both; the caller
  // takes the first.
  return x >= left && x <= left + node.size[0] && y >= top && y <= top + node.size[1];
}

}  // namespace

SortContainer::SortContainer(const SortContainer& other)
    : drag(other.drag),
      target(other.target),
      rows(clone_nodes(other.rows)),
      order(other.order),
      on_reorder(other.on_reorder),
      full_rebuild_on_preview(other.full_rebuild_on_preview),
      reversed(other.reversed),
      flex_flag(other.flex_flag),
      dragging_(other.dragging_) {}

std::vector<std::size_t> SortContainer::reorder(std::size_t count, std::optional<SortDrag> drag) {
  std::vector<std::size_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = i;
  if (drag && drag->from < count && drag->to < count) {
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(drag->from));
    // `to` is the final position, counted after the removal. Moving 0 to 2 among four rows goes
    // from 0 1 2 3 through 1 2 3 to 1 2 0 3. An index out of range leaves the order unchanged.
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(drag->to), drag->from);
  }
  return out;
}

std::vector<std::size_t> SortContainer::reorder() const {
  std::optional<SortDrag> move;
  // Until a target is known the rows are shown in their own order.
  if (drag && target) move = SortDrag{static_cast<std::size_t>(drag->source), static_cast<std::size_t>(*target)};
  return reorder(rows.size(), move);
}

std::optional<WidgetOptions> SortContainer::options(AppDelegate*) const {
  WidgetOptions o;
  o.paints = 1;
  o.paints_children = 1;
  o.standalone_paint = 0;
  o.pointer_mode = 0;
  return o;
}

void SortContainer::settle() {
  // Rows can change under a drag (another action removed a layer): a drag whose row is no
  // longer where it began is cancelled rather than dropped somewhere else.
  if (drag && (drag->source >= rows.size() || rows[drag->source].id != drag->row_id)) drag.reset();
  // Runs after the drag check, so a cancelled drag takes its target with it before the order is
  // computed.
  if (!drag || (target && *target >= rows.size())) target.reset();
  *order->borrow_mut() = reorder();
  *dragging_ = drag.has_value();
}

FrameOutput SortContainer::handle_node_message(const Message& message) {
  const SortMessage* sort = message_as<SortMessage>(message);
  if (!sort) return {};
  if (sort->tag == SortMessage::kTarget) {
    // Stored unchecked; settle below drops it if it is out of range or no drag is running.
    target = sort->value;
  } else if (sort->tag == SortMessage::kBegin) {
    std::fputs(fmt::format("Sort begin message received: node_hash: {}\n", sort->value).c_str(), stdout);
    // If no row has the given id, the drag stays empty and nothing is moved.
    drag.reset();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].id == sort->value) {
        drag = Source{i, sort->value};
        break;
      }
    }
  }
  settle();
  return {};
}

void SortContainer::take_state(AnyMut previous) {
  const SortContainer* old = previous.get<SortContainer>();
  if (!old) return;
  drag = old->drag;
  target = old->target;
  // The new rows may differ from the old ones, so the adopted drag is checked against them at
  // once.
  settle();
}

std::optional<std::vector<Node>> SortContainer::build_children(AppDelegate*, const NodeAddress& address) {
  // The tree gets copies, while `rows` keeps the originals that settle and reorder count and
  // compare against.
  std::vector<Node> copied = clone_nodes(rows);
  SortContainerPath path{address};
  hand_path(copied, path);
  // Must come before `drag` is read for the scroll hint below, since it may cancel the drag.
  settle();

  auto flex = std::make_unique<FlexBox>();
  flex->spacing = SizeRef{0, 0x100};
  flex->direction = 1;
  flex->reverse = flex_flag;
  // The list shares the order with this container, so a preview can move rows without building
  // them again.
  flex->order = order;
  Node list(std::move(flex));
  list.children = std::move(copied);

  auto scroll = std::make_unique<ScrollContainer>();
  scroll->drag_hint = drag ? 1 : 0;
  scroll->drag_flag = dragging_;
  scroll->vertical = 1;
  scroll->reversed = reversed;
  scroll->fade_length = 20 * 256;
  Node scroll_node(std::move(scroll));
  scroll_node.fill = {1, 1};
  // The list takes the full width but not the viewport's height, so long content can scroll.
  list.fill = {1, 0};
  scroll_node.children.push_back(std::move(list));

  std::vector<Node> out;
  out.push_back(std::move(scroll_node));
  return out;
}

std::uint8_t SortContainer::handle_pointer(const NodeContext& context, const PointerEvent& event) {
  if (!drag) return pointer_result::kPass;
  LayerFlags* flags = context.event.flags;
  if (event.phase == 3) {
    // A drop is reported only with a callback, a known target and both indices in range. Dropping
    // a row back on its own place is reported too, with equal indices. The callback may return
    // null to send nothing.
    if (on_reorder && *on_reorder && target && drag->source < rows.size() && *target < rows.size()) {
      if (std::unique_ptr<Message> m = (*on_reorder)(drag->source, *target))
        context.emit(FrameOutput::message(std::move(m)));
    }
    drag.reset();
    target.reset();
    settle();
    if (flags) flags->needs_render = true;
    return pointer_result::kStop;
  }
  const auto* children = context.children;
  // The code below reaches through the exact nesting made by build_children: scroll container,
  // list, rows. Change both together.
  if (!children || children->empty() || !dynamic_cast<ScrollContainer*>(children->front().widget.get()) ||
      children->front().children.empty()) {
    fatal("Damaged sort container");
  }
  const std::vector<Node>& list = children->front().children.front().children;
  const std::vector<std::size_t> shown = reorder();
  // Turns the order around: for 1 2 0 3 it yields 2 0 1 3, so row 0 sits in slot 2. The list is in
  // row order, so its index has to be mapped to the slot shown on screen.
  std::vector<std::size_t> slot_of(shown.size());
  for (std::size_t position = 0; position < shown.size(); ++position) slot_of[shown[position]] = position;
  const std::int32_t x = round_to<std::int32_t>(event.contact.current.x * 256.0f);
  const std::int32_t y = round_to<std::int32_t>(event.contact.current.y * 256.0f);
  for (std::size_t i = 0; i < list.size() && i < slot_of.size(); ++i) {
    if (!contains(list[i], x, y)) continue;
    const std::uint64_t t = slot_of[i];
    // Once the preview has moved the dragged row under the pointer, its slot equals the target, so
    // the order stays put instead of flipping back and forth.
    if (target != t) {
      target = t;
      settle();
      if (flags) {
        // Without this flag new placement and painting are enough, because the order is read
        // through the shared list.
        if (full_rebuild_on_preview) {
          flags->needs_rebuild = true;
          flags->needs_layout = true;
        }
        flags->needs_placement = true;
        flags->needs_paint = true;
        flags->needs_render = true;
      }
    }
    break;
  }
  return pointer_result::kStop;
}

std::optional<WidgetOptions> SortHandle::options(AppDelegate*) const {
  return WidgetOptions::painted_pointer_target();
}

void SortHandle::take_state(AnyMut previous) {
  if (const SortContainerPath* path = previous.get<SortContainerPath>()) container = path->address;
}

std::uint8_t SortHandle::handle_pointer(const NodeContext& context, const PointerEvent& event) {
  if (event.phase != 0 || event.cancelled) return pointer_result::kPass;
  if (!container) {
    std::fputs("Sort handle has no container path set!\n", stderr);
    return pointer_result::kPass;
  }
  context.emit(FrameOutput::node_message(std::make_unique<SortMessage>(SortMessage::kBegin, context.id), *container));
  // The press is passed on even after the message is sent; the container follows the drag from its
  // own pointer handler.
  return pointer_result::kPass;
}

void SortHandle::paint(Painter& painter, std::uint8_t) {
  const std::uint32_t c = painter.theme_color(grip_color, 0);
  std::uint32_t dim = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    // Scales all four channels, alpha included: 200 becomes 60.
    const std::uint32_t channel = std::min(255u, round_to<std::uint32_t>(((c >> shift) & 0xFFu) * 0.3f));
    dim |= channel << shift;
  }
  const std::int32_t w = painter.node_frame.width, h = painter.node_frame.height;
  // Three grip lines, 2 px thick and 6 px apart around the middle, inset by 2 px at each side.
  for (const std::int32_t dy : {-6 * 256, 0, 6 * 256}) {
    const std::int32_t y = h / 2 + dy;
    painter.push_line(2 * 256, y, w - 2 * 256, y, dim, 2 * 256);
  }
}

}  // namespace orvel
