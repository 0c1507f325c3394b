/*
 * Builds the paint tab of a brush: the surface operation and, for operations that use colour, the
 * blend mode, the colour source and the settings of that source. Which rows appear follows from
 * three things: the stored operation, whether the tool has a paint colour slot, and the stored
 * source. The controls are bound to queue messages, so a pick changes the rows when the section is
 * next built from the updated kernel. The rows end up in a scroll container that fills the page.
 */
#include <algorithm>
#include <memory>

#include "application/blend_mode_options.h"
#include "setting_rows.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/containers.h"
#include "toolkit/scroll_container.h"
#include "ui/tool_inspector_sections.h"

namespace orvel {

namespace {

// The list of kinds is kept in a local so that begin and end belong to the same container. The
// answer decides both which sources are offered and whether the slot row is shown.
bool has_paint_color_slot(const AssetSlots& slots) {
  const auto kinds = slots.slot_kinds();
  return std::find(kinds.begin(), kinds.end(), AssetSlotKind::PaintColor) != kinds.end();
}

// A choice laid out as buttons in the row, in contrast to the selector used for the blend mode.
// The layout kind is passed through untouched; the operation uses 0 and the colour source 1.
template <class T>
Node inline_choice(const TrackedValue<T>& setting, T default_value, std::vector<ChoiceOption<T>> options,
                   std::uint64_t layout_kind) {
  return choice_buttons(std::move(options), ChoiceBinding<T>::to_queue(setting_property(setting, default_value)),
                        layout_kind);
}

// The shared blend mode list carries bytes; the setting takes only its own type, so the
// options are re-typed (separators stay separators).
std::vector<ChoiceOption<model::BlendMode>> blend_mode_options() {
  std::vector<ChoiceOption<model::BlendMode>> out;
  for (const ChoiceOption<std::uint8_t>& option : blend_mode_choice_options())
    out.push_back({option.label, static_cast<model::BlendMode>(option.value)});
  return out;
}

}  // namespace

Node build_paint_section(const EditorState& state, const SurfacePaintKernel& kernel, const AssetSlots& slots) {
  Node rows = Node::container(1);
  rows.push_child(setting_row("inspector.tool.paint.operation",
                              inline_choice(kernel.surface_operation, SurfaceOperation::Paint,
                                            setting_options<SurfaceOperation>({{"inspector.tool.paint.paint", SurfaceOperation::Paint},
                                                                               {"inspector.tool.paint.erase", SurfaceOperation::Erase}}),
                                            0)));
  // Just the lowest bit of the operation counts: an even value such as 0 opens the colour rows,
  // while an odd one such as 1 leaves the operation row alone on the page.
  if ((static_cast<std::uint8_t>(kernel.surface_operation.value) & 1u) == 0) {
    rows.push_child(setting_row(
        "inspector.tool.paint.blend_mode",
        enum_selector(blend_mode_options(),
                      ChoiceBinding<model::BlendMode>::to_queue(setting_property(kernel.blend_mode, model::BlendMode::Mix)))));
    rows.push_child(Node(std::make_unique<Separator>()));

    // A tool without a paint colour slot would drop the image picked for these sources.
    const bool image_sources = has_paint_color_slot(slots);
    // The active colour needs no image, so it is the one source each tool is offered; the
    // image-based ones are appended after it and keep their order.
    std::vector<ChoiceOption<PaintColorSource>> sources =
        setting_options<PaintColorSource>({{"inspector.tool.paint.active_color", PaintColorSource::ActiveColor}});
    if (image_sources) {
      auto more = setting_options<PaintColorSource>({{"inspector.tool.paint.image", PaintColorSource::Image},
                                                     {"inspector.tool.paint.triplanar", PaintColorSource::Triplanar},
                                                     {"inspector.tool.paint.stencil", PaintColorSource::Stencil}});
      std::move(more.begin(), more.end(), std::back_inserter(sources));
    }
    rows.push_child(setting_row("inspector.tool.paint.color_source",
                                inline_choice(kernel.paint_color_source, PaintColorSource::ActiveColor, std::move(sources), 1)));
    // Read from the setting and not from the offered list, so it can name an image source although
    // the tool has no slot for one. The test below therefore checks both, and such a tool gets no
    // slot row.
    const PaintColorSource source = kernel.paint_color_source.value;
    if (image_sources && source != PaintColorSource::ActiveColor) {
      rows.push_child(build_asset_slot_row(state, slots, AssetSlotKind::PaintColor));
      // Scale and fade apply to the triplanar source alone. With a slot present, Image or Stencil
      // adds one row below the source choice, and Triplanar adds three.
      if (source == PaintColorSource::Triplanar) {
        rows.push_child(setting_row("inspector.tool.paint.scale", setting_slider(kernel.triplanar_scale, 1.0f, 0.01f, 100.0f)));
        rows.push_child(setting_row("inspector.tool.paint.fade", setting_slider(kernel.triplanar_fade, 0.5f, 0.0f, 1.0f)));
      }
    }
  }
  Node scroll(std::make_unique<ScrollContainer>());
  scroll.fill = {1, 1};  // the section takes its page's free height
  scroll.push_child(std::move(rows));
  return std::move(scroll).with_id("paint_section");
}

}  // namespace orvel
