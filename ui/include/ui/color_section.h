#pragma once
// The colour section of the tool inspector: the full picker for one colour domain, compact
// rows otherwise, and the popup menu choosing the chart, the slider rows and the
// hexadecimal field.
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/model/domain.h"
#include "core/state/editor_state.h"
#include "toolkit/frame_output.h"
#include "toolkit/property.h"
#include "toolkit/widget.h"

namespace orvel {

// The domain's name and an editor of its primary colour: a swatch for a colour domain, a
// grey-level slider committing on release for a channel domain.
Node build_domain_color_row(std::string_view name, const model::Domain& domain);

// The colour section as the inspector shows it; rebuilt from the state every build.
Node build_color_section(const EditorState& state);

// The view of the "color_contextual" popup.
class ColorChartMenu : public WidgetOf<ColorChartMenu> {
 public:
  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
};
// One framed column "color_chart_contextual"; none when the state is not the editor's.
std::optional<std::vector<Node>> build_color_chart_menu(AnyRef state);

// For boolean property switches: the type name of their binding ("bool"), and their
// commit, a phase-2 `PropertyMessage` of the flag for the property's id.
std::string_view bool_property_name();
std::unique_ptr<Message> commit_bool_property(const Property<bool>& property);

// The output opening the colour popover on the colour section.
FrameOutput open_color_popover();

}  // namespace orvel
