#pragma once
// A root widget that builds its children from a function, for driving builders in a harness.
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "toolkit/node.h"
#include "toolkit/widget.h"

namespace orvel::uitest {

struct NodeView : WidgetOf<NodeView> {
  std::function<Node()> make;
  explicit NodeView(std::function<Node()> m) : make(std::move(m)) {}
  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  std::optional<std::vector<Node>> build_children(AppDelegate*, const NodeAddress&) override {
    std::vector<Node> children;
    children.push_back(make());
    return children;
  }
};

inline std::unique_ptr<Widget> node_view(std::function<Node()> make) {
  return std::make_unique<NodeView>(std::move(make));
}

}  // namespace orvel::uitest
