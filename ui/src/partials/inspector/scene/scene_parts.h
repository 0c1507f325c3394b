#pragma once
// Small builders the scene inspector's files share.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "partials/app_output.h"
#include "partials/view_parts.h"
#include "toolkit/containers.h"
#include "toolkit/label.h"
#include "toolkit/layout.h"
#include "toolkit/node.h"

namespace orvel::scene_ui {

using view_parts::kUnit;
using view_parts::plain_label;
using view_parts::styled_label;
using view_parts::text;

// A row (0) or column (1) with its children at the start of the cross axis.
inline Node flex(std::uint8_t direction, std::string_view id = {}) {
  Node node = grown(flex_box(direction, kUnit), 1, 0);
  if (!id.empty()) node.with_id(id);
  return node;
}

}  // namespace orvel::scene_ui
