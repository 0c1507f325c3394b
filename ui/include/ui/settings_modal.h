#pragma once
// The one way controls open the settings modal, each at the page it is about.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/settings/user_settings.h"
#include "toolkit/frame_output.h"
#include "toolkit/widget.h"

namespace orvel {

// Pages of the settings modal by index.
enum class SettingsPage : std::uint64_t {
  System = 0,
  Theme = 1,
  Navigation = 2,
  Interface = 3,
  Performance = 4,
  Tool = 5,
  Keymap = 6,
};

// The root view of the "settings_modal" layer: the shared settings the pages edit and the
// page shown first. The pages themselves are built by the settings screens.
class SettingsModalView : public WidgetOf<SettingsModalView> {
 public:
  SettingsModalView(settings::SharedSettings shared, std::uint64_t first_page)
      : settings(std::move(shared)), page(first_page) {}

  settings::SharedSettings settings;
  std::uint64_t page = 0;

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
};

// Backdrop behind the settings and about modals: black at half opacity.
inline constexpr std::uint32_t kModalBackdrop = 0x7F000000;

// The output opening the settings modal at `page`; it holds one more reference to the
// settings until the layer closes (or the output is dropped unflushed).
FrameOutput open_settings_modal(settings::SharedSettings settings, std::uint64_t page);

}  // namespace orvel
