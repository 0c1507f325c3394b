// The inspector of one viewport panel: the view switch (with the close button when the
// layout is split) over the settings page of the panel's content.
#include <memory>
#include <utility>

#include "core/model/panel_content.h"
#include "core/state/app_message.h"
#include "toolkit/button.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/containers.h"
#include "toolkit/layout.h"
#include "toolkit/scroll_container.h"
#include "ui/inspector_host.h"
#include "ui/ui_text.h"
#include "ui/viewport_inspector.h"
#include "partials/app_output.h"

namespace orvel {
namespace {

using model::ViewportSceneContent;

// Identities come from the panel's own number, so two panels never share one and a panel
// keeps its controls' state when the other one is closed.
constexpr NodeId kViewSwitchOffset = 256;

Node view_switch(std::size_t panel, const model::Panel& p) {
  using Option = ChoiceOption<ViewportSceneContent>;
  Node node = grown(
      choice_buttons<ViewportSceneContent>(
          {Option::text(ui_text("inspector.viewport.view_3d"), ViewportSceneContent::Scene3d),
           Option::text(ui_text("inspector.viewport.view_uv"), ViewportSceneContent::Uv2d),
           Option::text(ui_text("inspector.viewport.view_references"), ViewportSceneContent::ReferenceBoard)},
          ChoiceBinding<ViewportSceneContent>::callback(
              [panel](const ViewportSceneContent& content) { return send(AppMessage::SetPanelContent{panel, content}); },
              model::checked_panel_content(p.content)),
          0, std::nullopt, BoxStyleRef::outline(OutlineStyle::AccentOutline)),
      1, 0);
  node.id = p.id_hash + kViewSwitchOffset;
  return node;
}

Node flex(std::uint8_t kind, std::uint8_t fill_vertical) { return grown(flex_box(kind), 1, fill_vertical); }

}  // namespace

std::optional<Node> build_viewport_panel_section(const EditorState& state, std::size_t panel, bool closable) {
  const auto& panels = state.model.layout.panels;
  if (panel >= panels.size()) return std::nullopt;
  const model::Panel& p = panels[panel];
  std::optional<Node> settings = build_panel_settings_page(state, panel);
  if (!settings) return std::nullopt;

  Node header = view_switch(panel, p);
  if (closable) {
    Node row = flex(0, 0);
    row.push_child(std::move(header));
    row.push_child(icon_button("app::close", send(AppMessage::ClosePanel{panel})).with_id("close_panel"));
    header = std::move(row);
  }

  // The scroll view has no length of its own along its axis: the section takes its share
  // of the inspector's height and the page scrolls inside it.
  auto scroll = std::make_unique<ScrollContainer>();
  scroll->vertical = 1;
  Node scroll_view(std::move(scroll));
  scroll_view.fill = {1, 1};
  scroll_view.push_child(std::move(*settings));
  Node body = flex(1, 1);
  body.push_child(std::move(scroll_view));

  Node column = flex(1, 1);
  column.push_child(std::move(header));
  column.push_child(Node::separator());
  column.push_child(std::move(body));

  auto box = std::make_unique<PaddedBox>();
  box->style = BoxStyleRef::background(1);
  Node framed(std::move(box));
  framed.fill = {1, 1};
  framed.id = p.id_hash;
  framed.push_child(std::move(column));
  return framed;
}

}  // namespace orvel
