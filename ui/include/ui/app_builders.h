#pragma once
// Node builders several screens share: the warning items of the warnings panel, the titled
// rows of the inspector and settings panels, the buttons of the document dialogs and the
// export section, and two fixed theme styles. Each returns a fresh node and keeps no state.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/state/app_message.h"
#include "toolkit/frame_output.h"
#include "toolkit/node.h"
#include "toolkit/theme.h"
#include "toolkit/widget.h"

namespace orvel {

struct WarningAction {
  FrameOutput output;
  std::shared_ptr<const std::string> label;
};

// One entry of the warnings panel.
struct WarningItem {
  std::vector<WarningAction> actions;
  std::shared_ptr<const std::string> title;
  std::shared_ptr<const std::string> info;

  static WarningItem make(std::string_view title, std::string_view info);
  // Replaces every action the item had with this one.
  WarningItem with_action(FrameOutput output, std::string_view label) &&;
};

// Consumes the item: a framed column of title, info and one button per action, outlined
// in orange when highlighted.
Node warning_item_node(const Theme& theme, WarningItem item, bool highlighted);

// The heading row of a group; its identity is the text.
Node label_row_node(std::string_view text);

// What a button emits when pressed down, when released over it (before the click) and when
// clicked.
struct ButtonOutputs {
  std::optional<FrameOutput> press;
  std::optional<FrameOutput> release;
  std::optional<FrameOutput> click;
};

// A filled text button at least 120 px wide.
Node text_button_2(std::string_view label, ButtonOutputs outputs);
// `text_button_2` whose click sends one copy of `message`.
Node text_button_with_handler(std::string_view label, const ToolkitMessage& message);
// A filled button holding the named icon above a centred label; its identity is the label.
Node icon_text_button_2(std::string_view label, std::string_view icon_name, ButtonOutputs outputs);

// A paint hook that draws one box style over the whole node after the node's own paint;
// nothing when the style is absent.
class BoxStyleHook final : public NodeHook {
 public:
  explicit BoxStyleHook(std::optional<BoxStyle> style) : style(style) {}
  std::unique_ptr<NodeHook> clone_box() const override { return std::make_unique<BoxStyleHook>(*this); }
  void paint(Painter& painter) override;

  std::optional<BoxStyle> style;
};

std::optional<BoxStyle> theme_subtle_fill(const Theme& theme);
std::optional<BoxStyle> theme_accent_outline(const Theme& theme);

}  // namespace orvel
