#pragma once
// The two paint colours of the domain being painted: the primary square in front, the
// secondary one shifted 8 px down and right behind it. A button whose click output the
// placer chooses; the colours are read from the editor state every frame.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/model/values.h"
#include "core/state/editor_state.h"
#include "toolkit/frame_output.h"
#include "toolkit/widget.h"

namespace orvel {

class DomainColorSwatch final : public Widget {
 public:
  DomainColorSwatch(FrameOutput on_click, std::int32_t size) : on_click(std::move(on_click)), size(size) {}
  DomainColorSwatch(const DomainColorSwatch& other);

  FrameOutput on_click;
  // Refreshed in every options step; `options` is const, hence mutable.
  mutable model::Color primary_color{0.5f, 0.5f, 0.5f, 1.0f};
  mutable model::Color secondary_color{0.5f, 0.5f, 0.5f, 1.0f};
  std::int32_t size = 0;  // px

  std::unique_ptr<Widget> clone_box() const override { return std::make_unique<DomainColorSwatch>(*this); }
  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
  void paint(Painter& painter, std::uint8_t mode) override;

  // The colours of the first domain being edited (the mask first), mid grey without one.
  void refresh_colors(const EditorState& state) const;
};

// RGBA bytes, red lowest, of an un-premultiplied colour; 0 when alpha is 0 or below.
std::uint32_t swatch_color_bytes(const model::Color& color);

// The 40 px swatch of the colour section: a click swaps both colours of every domain.
Node swap_colors_swatch();
Node domain_color_swatch(FrameOutput on_click, std::int32_t size);
// The 60 px swatch: a click opens the colour section in a popover.
Node color_popover_swatch();

}  // namespace orvel
