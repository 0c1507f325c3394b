/*
 * Supplies the parts of a drop-down choice field: the text for the matched choice, the painting of
 * the closed box, the popup's layout settings and the layer that holds the popup.
 */
#include "toolkit/enum_selector.h"

#include "toolkit/painter.h"

namespace orvel {

// Falls back in order: no match gives "?", a label with a node but no text gives "...", and a
// label with neither gives "---".
std::string_view enum_selector_text(const ChoiceLabel* matched) {
  if (!matched) return "?";
  if (auto text = matched->text()) return *text;
  return matched->node() ? "..." : "---";
}

void paint_enum_selector(Painter& painter, const TextBoxStyle& style, std::string_view text) {
  if (!painter.theme) return;
  const Theme& theme = *painter.theme;
  painter.push_box(0, 0, painter.node_frame.width, painter.node_frame.height, theme.box_style(style.box, 0));
  painter.draw_centered_text(style.font_index, text, theme.color(style.text_color, 0));
}

void configure_enum_selector_popup(ChoiceLayout& popup) {
  popup.layout_kind = 1;
  popup.layout_data = 0;
  popup.size = {160 * 256, 0};
  popup.highlight_style = BoxStyleRef::surface(2);
  popup.background = BoxStyleRef::panel_box();
  popup.close_on_pick = true;
  popup.label_alignment = 0;
}

FrameOutput open_enum_selector(std::unique_ptr<Widget> popup) {
  return FrameOutput::open_layer(popup_layer("enum_selector", std::move(popup)));
}

}  // namespace orvel
