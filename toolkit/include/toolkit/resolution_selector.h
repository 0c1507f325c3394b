#pragma once
// Choosing a texture resolution (a width–height pair): a value button showing "W x H",
// whose tap opens the popup layer "resolution_selector" with square presets up to a
// limit and two drag fields for a custom size. Nothing reaches the opener until Confirm,
// which commits the pair within the limits and closes the popup.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "toolkit/frame_output.h"
#include "toolkit/property.h"
#include "toolkit/toggle.h"
#include "toolkit/widget.h"

namespace orvel {

// Width then height.
using WidthHeight = std::array<std::uint32_t, 2>;

// A preset picked in the popup, for the selector's own node.
struct ResolutionPreset : MessageOf<ResolutionPreset> {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ResolutionPreset(std::uint32_t width, std::uint32_t height) : width(width), height(height) {}
};

struct ResolutionPresetEntry {
  std::string_view label;
  std::uint32_t width;
  std::uint32_t height;
};
inline constexpr std::array<ResolutionPresetEntry, 8> kResolutionPresets{{
    {"256 x 256", 256, 256},
    {"512 x 512", 512, 512},
    {"1K Square", 1024, 1024},
    {"2K Square", 2048, 2048},
    {"4K Square", 4096, 4096},
    {"8K Square", 8192, 8192},
    {"16K Square", 16384, 16384},
    {"24K Square", 24576, 24576},
}};

class ResolutionSelector : public WidgetOf<ResolutionSelector> {
 public:
  PropertyBinding<WidthHeight> binding;  // only `on_commit` is used
  Property<WidthHeight> property;
  Property<std::uint32_t> width;
  Property<std::uint32_t> height;
  Property<bool> tab;  // false "Preset", true "Custom"
  std::uint32_t max_width = 0;
  std::uint32_t max_height = 0;

  // The pair Confirm commits: the edited size within the limits.
  WidthHeight committed() const;
  void apply(const Message& message);

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  FrameOutput handle_node_message(const Message& message) override;
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
};

// The output opening the popup over the property's size, on the "Preset" tab.
FrameOutput open_resolution_selector(PropertyBinding<WidthHeight> binding, Property<WidthHeight> property,
                                     std::uint32_t max_width, std::uint32_t max_height);

// The field showing "W x H"; a tap opens the selector.
class ResolutionValueButton : public WidgetOf<ResolutionValueButton> {
 public:
  PropertyBinding<WidthHeight> binding;
  Property<WidthHeight> property;
  TextBoxStyle style;  // `active_box` is not used
  std::uint32_t max_width = 0;
  std::uint32_t max_height = 0;

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::int32_t min_size(const LayoutContext& context, int axis) const override;
  std::int32_t preferred_size(const LayoutContext& context, int axis) const override;
  std::uint8_t handle_track_event(const NodeContext& context, const TrackEvent& event) override;
  void paint(Painter& painter, std::uint8_t mode) override;
};

}  // namespace orvel
