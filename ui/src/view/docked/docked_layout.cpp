/*
 * Assembles the main window as one horizontal row: the main panel with the viewport, the inspector
 * column and, when the settings ask for them, a fixed inspector and a touch shortcut panel.
 * build_docked_layout copies the settings first, builds the parts from the same state and theme,
 * then adds them in an order chosen by bar side and handedness. Inside the main panel,
 * notifications, warnings and the bottom dock lie in an overlay above the viewport. Finished nodes
 * are moved into their parents, so a part must be complete before it is pushed.
 */
#include "ui/docked_layout.h"

#include <memory>
#include <optional>
#include <utility>

#include "application/translation.h"
#include "core/state/app_message.h"
#include "core/state/asset/asset_manager.h"
#include "core/state/editor_state.h"
#include "core/state/notification_list_view.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/icon.h"
#include "toolkit/label.h"
#include "toolkit/layout.h"
#include "toolkit/scroll_container.h"
#include "toolkit/widgets.h"
#include "ui/app_builders.h"
#include "ui/asset_usage_selector.h"
#include "ui/domain_color_swatch.h"
#include "ui/inspector_frame.h"
#include "ui/inspector_host.h"
#include "ui/paint_readiness_warnings.h"
#include "ui/popover.h"
#include "ui/shortcut_panel.h"
#include "ui/status_bar.h"
#include "ui/tool_gallery.h"
#include "ui/ui_text.h"
#include "ui/viewport_area.h"
#include "partials/app_output.h"

namespace orvel {
namespace {

constexpr std::uint16_t kUnit = 0x100;  // one spacing unit as a size factor
// Pixel sizes are stored in 1/256 px, so 3 px is 3 * 256 = 768.
constexpr std::int32_t kPx = 256;

// The settings the layout reads, copied out so the shared cell is held only briefly.
struct DockSettings {
  // These defaults are also the layout used when the settings cannot be read: no fixed inspector,
  // bar on the left, right-handed, no shortcuts.
  settings::FixedInspector fixed_inspector = settings::FixedInspector::None;
  settings::InspectorBarSide bar_side = settings::InspectorBarSide::Left;
  settings::LayoutHandedness handedness = settings::LayoutHandedness::Right;
  bool show_touch_shortcuts = false;
};

DockSettings read_settings(const EditorState& state) {
  DockSettings out;
  if (!state.settings) return out;
  // A conflicting borrow makes this fail instead of wait, and this build then falls back to the
  // defaults.
  auto held = state.settings->try_borrow();
  if (!held) return out;
  const settings::UserSettings& s = **held;
  out.fixed_inspector = s.interface.fixed_inspector.value;
  out.bar_side = s.interface.inspector_bar_side.value;
  out.handedness = s.system.layout_handeness.value;
  out.show_touch_shortcuts = s.interface.show_touch_shortcuts.value;
  return out;
}

// Direction 0 makes a row and 1 a column. In the gap, the first number is a fixed size in 1/256 px
// and the second a factor of the theme's spacing unit.
Node flex(std::uint8_t direction, std::optional<SizeRef> gap, std::uint8_t grow_x, std::uint8_t grow_y) {
  return grown(flex_box(direction, gap), grow_x, grow_y);
}

Node unit_flex(std::uint8_t direction, std::uint8_t grow_x, std::uint8_t grow_y) {
  return flex(direction, SizeRef{0, kUnit}, grow_x, grow_y);
}

// Sets minimum and preferred width to the same value and asks for no height. It does not stop
// growth, so a node that must keep this width also needs a horizontal growth of 0.
void fix_width(Node& node, std::int32_t px) {
  node.min_override = Size2{px * kPx, 0};
  node.preferred_override = Size2{px * kPx, 0};
}

// A 1 px line one spacing unit long that runs past its ends, growing along itself.
Node line(bool vertical) {
  auto separator = std::make_unique<Separator>();
  separator->vertical = vertical;
  separator->thickness = SizeRef{kPx, 0};
  separator->length = SizeRef{0, kUnit};
  separator->extend = true;
  return grown(Node(std::move(separator)), vertical ? 0 : 1, vertical ? 1 : 0);
}

Node warnings_column(const EditorState& state, const Theme& theme) {
  Node column = unit_flex(1, 1, 0);
  // Each item is moved into its node. With no warnings the column is still returned, empty, under
  // its id.
  for (WarningItem& item : build_paint_readiness_warnings(state))
    column.push_child(warning_item_node(theme, std::move(item), false));
  return std::move(column).with_id("warnings_container");
}

Node notification_warnings_panel(const EditorState& state, const Theme& theme) {
  Node panel = unit_flex(1, 0, 0);
  fix_width(panel, kInspectorColumnWidth);
  panel.align_x = panel.align_y = 0;
  panel.push_child(grown(Node(std::make_unique<NotificationListView>(state.notifications)), 1, 0));
  panel.push_child(warnings_column(state, theme));
  return std::move(panel).with_id("notification_warnings_panel");
}

Node assets_button() {
  Node content = flex(0, SizeRef{0, kUnit / 2}, 0, 0);
  // The cast is unchecked: it relies on flex returning a node whose widget is a FlexBox.
  static_cast<FlexBox&>(*content.widget).cross_align = 1;
  // The inspector icons exist only in the large icon font.
  auto icon = std::make_unique<Icon>("inspector::assets");
  icon->icon_style = 1;
  content.push_child(Node(std::move(icon)));
  content.push_child(Node(std::make_unique<Label>(ui_text_or_key("view.assets_browser"))));
  auto button = std::make_unique<Button>();
  button->style = BoxStyleRef::overlay();
  button->click_output = send(AppMessage::SetAssetBrowserOpen{true});
  Node node(std::move(button));
  node.push_child(std::move(content));
  return std::move(node).with_id("assets_button");
}

// With the browser closed, the status bar and the button that opens it share a row; with it open,
// the button is left out and the browser gets a dock of fixed height. The asset manager is
// dereferenced without a test, so it must be set.
Node bottom_dock(const EditorState& state) {
  Node status = grown(build_status_bar(state), 1, 1);
  if (!state.asset_manager->browser_open) {
    Node row = unit_flex(0, 1, 0);
    row.push_child(std::move(status));
    row.push_child(assets_button());
    return row;
  }
  auto box = std::make_unique<PaddedBox>();
  box->style = BoxStyleRef::background(0);
  box->padding = SizeRef{0, kUnit};
  Node browser = grown(Node(std::move(box)), 1, 0);
  // Only the height is fixed; the width comes from the horizontal growth given above.
  browser.min_override = browser.preferred_override = Size2{0, kAssetDockHeight * kPx};
  browser.push_child(docked_asset_browser(state));
  // Reversed: the browser (last) is placed first, above the status bar.
  Node column = unit_flex(1, 1, 0);
  static_cast<FlexBox&>(*column.widget).reverse = 1;
  column.push_child(std::move(status));
  column.push_child(std::move(browser));
  return column;
}

Node main_panel(const EditorState& state, const Theme& theme) {
  Node dock_column = unit_flex(1, 1, 1);
  // This empty node takes the height the dock leaves over and so presses the dock against the
  // bottom edge.
  dock_column.push_child(grown(Node(std::make_unique<Empty>()), 1, 1));
  dock_column.push_child(grown(bottom_dock(state), 1, 0));

  auto overlay_box = std::make_unique<PaddedBox>();
  overlay_box->style = BoxStyleRef::overlay();
  overlay_box->padding = SizeRef{0, 2 * kUnit};
  Node overlay = grown(Node(std::move(overlay_box)), 1, 1);
  overlay.push_child(notification_warnings_panel(state, theme));
  overlay.push_child(std::move(dock_column).with_id("asset_browser"));

  // Empty stacks its children: the overlay is painted above the viewport panels.
  Node panel = grown(Node(std::make_unique<Empty>()), 1, 1);
  panel.push_child(grown(build_viewport_area(state), 1, 1));
  panel.push_child(std::move(overlay));
  return std::move(panel).with_id("main_panel");
}

// The form the inspector takes while no page is open. Only the tool gallery is inside the
// scroller, so the bar and the colour swatch stay in place however far the tools are scrolled.
Node inspector_strip(const EditorState& state, const Theme& theme) {
  Node gallery = unit_flex(1, 0, 0);
  // The tiles follow kToolGalleryOrder, so their order on screen is independent of the enum's
  // numbering.
  for (std::uint8_t kind : kToolGalleryOrder)
    gallery.push_child(build_tool_gallery_entry(state, static_cast<ToolKind>(kind), theme));
  auto scroll = std::make_unique<ScrollContainer>();
  scroll->vertical = 1;
  scroll->reversed = 0;
  scroll->fade_length = 20 * kPx;
  Node scroller = grown(Node(std::move(scroll)), 1, 1);
  scroller.push_child(std::move(gallery));

  Node body = unit_flex(1, 1, 1);
  body.push_child(grown(color_popover_swatch(), 1, 0));
  body.push_child(line(false));
  body.push_child(std::move(scroller));

  Node strip = unit_flex(1, 0, 1);
  strip.push_child(build_inspector_bar(state, true, theme));
  strip.push_child(line(false));
  strip.push_child(std::move(body));
  return strip;
}

// Without an open page the column is as wide as the strip needs; with one it gets the fixed column
// width and a horizontal bar. Both forms end in the same frame and id, so code that looks up the
// panel need not know which is shown.
Node inspector_column(const EditorState& state, const Theme& theme) {
  Node column;
  if (state.open_inspector == EditorState::kNoInspector) {
    column = inspector_strip(state, theme);
  } else {
    column = unit_flex(1, 0, 1);
    fix_width(column, kInspectorColumnWidth);
    column.push_child(build_inspector_bar(state, false, theme));
    column.push_child(line(false));
    column.push_child(build_inspector_host(state, state.open_inspector, theme));
  }
  return grown(frame_inspector_panel(theme, std::move(column)), 0, 1).with_id("main_inspector_panel");
}

std::optional<Node> fixed_inspector(const EditorState& state, const Theme& theme, settings::FixedInspector which) {
  if (which == settings::FixedInspector::None) return std::nullopt;
  // None has already returned, so every value other than Layer selects page 2.
  const std::uint8_t page = which == settings::FixedInspector::Layer ? 1 : 2;
  Node host = build_inspector_host(state, page, theme).with_id("fixed_inspector");
  fix_width(host, kInspectorColumnWidth);
  // Horizontal growth would stretch the host past the width just set, so only that axis is cleared
  // and the vertical growth stays as it was.
  host.fill[0] = 0;
  return grown(frame_inspector_panel(theme, std::move(host)), 0, 1).with_id("fixed_inspector_panel");
}

// Borrows the settings itself, because the builder takes the whole object by reference and
// DockSettings holds only four values. The borrow lasts until the panel is built; missing or busy
// settings give no panel.
std::optional<Node> shortcut_panel(const EditorState& state, const Theme& theme) {
  if (!state.settings) return std::nullopt;
  auto held = state.settings->try_borrow();
  if (!held) return std::nullopt;
  return build_shortcut_panel(state, **held, theme);
}

}  // namespace

// A vertical bar leaves the buttons at their own width; a horizontal one may narrow them to fit
// the column.
Node build_inspector_bar(const EditorState& state, bool vertical, const Theme& theme) {
  Node bar = unit_flex(vertical ? 1 : 0, 1, 0);
  for (std::uint8_t index = 0; index < 5; ++index) {
    Node button = inspector_toolbar_button(state, index, &theme);
    // Five 65 px buttons and their gaps are wider than the 320 px column: across it they
    // share its width, so the last one is never cut off.
    if (!vertical) {
      // Five buttons leave four gaps. With a 320 px column and a spacing unit of 4 px this is
      // (81920 - 4096) / 5 = 15564, about 60.8 px, so a 65 px button shrinks. Rounding down keeps
      // the sum within the column, and the min below never widens a button that is already
      // narrower.
      const std::int32_t width = (kInspectorColumnWidth * kPx - 4 * theme.record().spacing_unit) / 5;
      (*button.min_override)[0] = (*button.preferred_override)[0] = std::min(width, (*button.min_override)[0]);
    }
    bar.push_child(std::move(button));
  }
  return bar;
}

Node build_docked_layout(const EditorState& state, const Theme& theme) {
  const DockSettings dock = read_settings(state);
  Node main = main_panel(state, theme);
  Node inspector = inspector_column(state, theme);
  std::optional<Node> fixed = fixed_inspector(state, theme, dock.fixed_inspector);
  std::optional<Node> fixed_line;
  // The separator belongs to the fixed inspector and is built only together with it.
  if (fixed) fixed_line = line(true);
  std::optional<Node> shortcuts;
  std::optional<Node> shortcut_line;
  if (dock.show_touch_shortcuts) {
    shortcuts = shortcut_panel(state, theme);
    shortcut_line = line(true);
  }

  Node container = flex(0, SizeRef{kPx, 0}, 1, 1);
  // Two rules give the four orders below. The bar side puts the inspector left or right of the
  // main panel, with the fixed inspector on its outer side. Handedness puts the shortcuts at the
  // opposite edge of the window: a right-handed user has them at the far left. For example, bar
  // right and right-handed reads shortcuts, main, inspector, fixed.
  const bool right_bar = dock.bar_side == settings::InspectorBarSide::Right;
  const bool right_hand = dock.handedness == settings::LayoutHandedness::Right;
  if (right_bar && right_hand) {
    container.push_child(std::move(shortcuts));
    container.push_child(std::move(main));
    container.push_child(std::move(inspector));
    container.push_child(std::move(fixed_line));
    container.push_child(std::move(fixed));
  } else if (right_bar) {
    container.push_child(std::move(main));
    container.push_child(std::move(inspector));
    container.push_child(std::move(fixed_line));
    container.push_child(std::move(fixed));
    container.push_child(std::move(shortcut_line));
    container.push_child(std::move(shortcuts));
  } else if (!right_hand) {
    container.push_child(std::move(fixed));
    container.push_child(std::move(fixed_line));
    container.push_child(std::move(inspector));
    container.push_child(std::move(main));
    container.push_child(std::move(shortcuts));
  } else {
    container.push_child(std::move(shortcuts));
    container.push_child(std::move(shortcut_line));
    container.push_child(std::move(fixed));
    container.push_child(std::move(fixed_line));
    container.push_child(std::move(inspector));
    container.push_child(std::move(main));
  }
  return std::move(container).with_id("main_layout_container");
}

}  // namespace orvel
