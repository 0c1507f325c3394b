#pragma once
// The view of the window's base layer "ui": the docked layout, with the new-document setup
// or the import-pending dialog laid over it.
#include <memory>
#include <optional>
#include <vector>

#include "toolkit/widget.h"

namespace orvel {

class RootView final : public WidgetOf<RootView> {
 public:
  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  // Nothing when the application state is not the editor's.
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
};

}  // namespace orvel
