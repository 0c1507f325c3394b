#include "ui/settings_modal.h"

#include <utility>

#include "toolkit/layer.h"

namespace orvel {

std::optional<WidgetOptions> SettingsModalView::options(AppDelegate*) const { return std::nullopt; }

FrameOutput open_settings_modal(settings::SharedSettings settings, std::uint64_t page) {
  Layer layer = popup_layer("settings_modal", std::make_unique<SettingsModalView>(std::move(settings), page));
  layer.backdrop = kModalBackdrop;
  return FrameOutput::open_layer(std::move(layer));
}

}  // namespace orvel
