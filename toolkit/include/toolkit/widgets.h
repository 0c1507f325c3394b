#pragma once
#include <cstdint>

#include "toolkit/widget.h"

namespace orvel {

// A widget without data: sizes and places its children like a plain container and draws
// nothing of its own.
class Empty final : public WidgetOf<Empty> {
 public:
  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
};

}  // namespace orvel
