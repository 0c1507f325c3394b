#pragma once
// Small builders the export screens share.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "application/translation.h"
#include "core/state/app_message.h"
#include "toolkit/containers.h"
#include "toolkit/frame_output.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/layout.h"
#include "toolkit/node.h"
#include "partials/app_output.h"
#include "partials/view_parts.h"

namespace orvel::export_ui {

using view_parts::kUnit;
using view_parts::plain_label;
using view_parts::secondary_label;
using view_parts::text;

// A padded box drawing `style` behind its children.
inline Node background_wrapper(BoxStyleRef style, std::uint16_t padding = kUnit) {
  return padded_box(style, SizeRef{0, padding});
}

// The popups of the export editor: beside their opener, no backdrop.
inline FrameOutput open_popup(std::string name, std::unique_ptr<Widget> root) {
  return FrameOutput::open_layer(popup_layer(std::move(name), std::move(root)));
}

// Appends the close of the current layer.
inline FrameOutput and_close(FrameOutput output) {
  output.layer_ops.push_back(LayerOp::close());
  return output;
}

}  // namespace orvel::export_ui
