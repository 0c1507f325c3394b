#pragma once
// A reorderable vertical list. The owner hands the container its rows; a row whose widget
// is a `SortHandle` starts a drag when pressed, the list previews the order the drop
// would give, and the release reports (from, to) through `on_reorder`. The container never
// reorders the owner's data: the owner applies the move and rebuilds the list.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "toolkit/layout.h"
#include "toolkit/message.h"
#include "toolkit/theme.h"
#include "toolkit/widget.h"

namespace orvel {

struct SortDrag {
  std::size_t from = 0;
  std::size_t to = 0;
};

// Sent to the container: Begin carries the identity of the row that starts a drag, Target
// a drop position.
struct SortMessage : MessageOf<SortMessage> {
  static constexpr std::uint64_t kBegin = 0;
  static constexpr std::uint64_t kTarget = 1;
  std::uint64_t tag = kBegin;
  std::uint64_t value = 0;
  SortMessage(std::uint64_t t, std::uint64_t v) : tag(t), value(v) {}
};

// The container's address as it hands it to every widget of its rows when it builds.
struct SortContainerPath {
  NodeAddress address;
};

class SortContainer final : public Widget {
 public:
  struct Source {
    std::uint64_t source = 0;  // the row's position in the owner's list
    NodeId row_id = 0;
  };
  using Reorder = std::shared_ptr<const std::function<std::unique_ptr<Message>(std::uint64_t, std::uint64_t)>>;

  std::optional<Source> drag;
  std::optional<std::uint64_t> target;
  std::vector<Node> rows;
  SharedOrder order = std::make_shared<BorrowCell<std::vector<std::size_t>>>();
  Reorder on_reorder;
  std::uint8_t full_rebuild_on_preview = 1;
  std::uint8_t reversed = 0;   // handed to the scroll container
  std::uint8_t flex_flag = 0;  // handed to the list's `FlexBox::reverse`

  SortContainer() = default;
  SortContainer(const SortContainer& other);

  // The identity order 0 … count − 1, with `from` moved to slot `to` while a drag is
  // active. A move that no longer fits the count (rows vanished) is ignored.
  static std::vector<std::size_t> reorder(std::size_t count, std::optional<SortDrag> drag);
  // The display order of the rows now (position → row index).
  std::vector<std::size_t> reorder() const;

  std::unique_ptr<Widget> clone_box() const override { return std::make_unique<SortContainer>(*this); }
  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  FrameOutput handle_node_message(const Message& message) override;
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
  std::optional<AnyMut> as_any() override { return AnyMut::of(this); }
  void take_state(AnyMut previous) override;
  std::uint8_t handle_pointer(const NodeContext& context, const PointerEvent& event) override;

 private:
  // Drops a drag whose row is gone or moved, then publishes the order and the drag flag.
  void settle();
  std::shared_ptr<bool> dragging_ = std::make_shared<bool>(false);
};

class SortHandle final : public WidgetOf<SortHandle> {
 public:
  std::optional<NodeAddress> container;  // learned from the container's build
  ColorRef grip_color = ColorRef::text(0);

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  void take_state(AnyMut previous) override;
  std::uint8_t handle_pointer(const NodeContext& context, const PointerEvent& event) override;
  void paint(Painter& painter, std::uint8_t mode) override;
};

}  // namespace orvel
