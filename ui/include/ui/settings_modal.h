#pragma once
// The one way controls open the settings modal, each at the page it is about.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/settings/user_settings.h"
#include "toolkit/frame_output.h"
#include "toolkit/widget.h"

namespace orvel {

// Pages of the settings modal by index; 7 and above name no page.
enum class SettingsPageIndex : std::uint64_t {
  System = 0,
  Theme = 1,
  Navigation = 2,
  Interface = 3,
  Performance = 4,
  Tool = 5,
  Keymap = 6,
};

// Chooses the page of the settings modal it is addressed to.
struct SettingsPageSelected : MessageOf<SettingsPageSelected> {
  explicit SettingsPageSelected(std::uint64_t page) : page(page) {}
  std::uint64_t page = 0;
};

// The root view of the "settings_modal" layer: a 600 x 400 panel with the page list, a
// line and the current page. It reads the shared settings and never changes them; the
// current page is its state, kept across rebuilds.
class SettingsModalView : public WidgetOf<SettingsModalView> {
 public:
  SettingsModalView(settings::SharedSettings shared, std::uint64_t first_page)
      : settings(std::move(shared)), page(static_cast<SettingsPageIndex>(first_page)) {}

  settings::SharedSettings settings;
  SettingsPageIndex page = SettingsPageIndex::System;

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  FrameOutput handle_node_message(const Message& message) override;
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
  std::optional<AnyMut> as_any() override { return AnyMut::of(&page); }
  void take_state(AnyMut previous) override;
};

// Backdrop behind the settings and about modals: black at half opacity.
inline constexpr std::uint32_t kModalBackdrop = 0x7F000000;

// The output opening the settings modal at `page`; it holds one more reference to the
// settings until the layer closes (or the output is dropped unflushed).
FrameOutput open_settings_modal(settings::SharedSettings settings, std::uint64_t page);

}  // namespace orvel
