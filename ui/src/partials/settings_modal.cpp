/*
 * Lays out the settings modal as a page list, a vertical line and the page now selected. A pick in
 * the list does not change the view directly: it sends a message to the view's own address,
 * handle_node_message stores the index in `page`, and the next build marks that entry and builds
 * its page. take_state carries the index over from an earlier instance.
 */
#include "ui/settings_modal.h"

#include <memory>
#include <utility>

#include "toolkit/choice_buttons.h"
#include "toolkit/containers.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/layout.h"
#include "toolkit/widgets.h"
#include "ui/settings_pages.h"

namespace orvel {

namespace {

Node row() { return flex_box(0, 0x100); }

// One option of the page list: the title with the row's gap on both sides.
Node page_option(std::string_view title) {
  Node option = grown(row(), 1, 1);
  option.push_child(Node(std::make_unique<Empty>()));
  option.push_child(grown(Node(std::make_unique<Label>(title)), 1, 1));
  option.push_child(Node(std::make_unique<Empty>()));
  return option;
}

}  // namespace

std::optional<WidgetOptions> SettingsModalView::options(AppDelegate*) const { return std::nullopt; }

// Messages of other types are ignored, and the empty output asks for nothing more.
FrameOutput SettingsModalView::handle_node_message(const Message& message) {
  if (const auto* selected = message_as<SettingsPageSelected>(message))
    page = static_cast<SettingsPageIndex>(selected->page);
  return {};
}

// If the previous state holds some other type, the page given at construction stays.
void SettingsModalView::take_state(AnyMut previous) {
  if (const SettingsPageIndex* kept = previous.get<SettingsPageIndex>()) page = *kept;
}

std::optional<std::vector<Node>> SettingsModalView::build_children(AppDelegate* app, const NodeAddress& address) {
  // Held for the whole build: the pages look into the live record.
  const auto held = settings->borrow();
  const std::uint64_t current = static_cast<std::uint64_t>(page);

  std::vector<ChoiceOption<std::uint64_t>> pages;
  // Creates every page just to read its name, so each index below the count must yield a page;
  // there is no null test here.
  for (std::uint64_t i = 0; i < kSettingsPageCount; ++i)
    pages.push_back(ChoiceOption<std::uint64_t>::node(page_option(settings_page(*held, i)->name()), i));
  Node list = choice_buttons(std::move(pages),
                             ChoiceBinding<std::uint64_t>::callback(
                                 [address](const std::uint64_t& index) {
                                   // The address is captured by value because the pick happens
                                   // after this build has returned.
                                   return FrameOutput::node_message(std::make_unique<SettingsPageSelected>(index), address);
                                 },
                                 current),
                             1, std::nullopt, BoxStyleRef::outline(OutlineStyle::AccentOutline));
  Node page_list = grown(std::move(list), 0, 1);

  // Kept in a local so the theme outlives the build call that receives its raw pointer, which is
  // null without an app.
  const std::shared_ptr<const Theme> theme = app ? app->current_theme() : nullptr;
  std::optional<Node> content;
  // With no page for the index, the content stays empty and the modal still shows its list.
  if (std::unique_ptr<SettingsPage> shown = settings_page(*held, current)) {
    // The raw index as identity: one page's content never takes over another's state.
    content = grown(shown->build(theme.get()), 1, 1);
    content->id = current;
  }

  auto line = std::make_unique<Separator>();
  line->vertical = true;
  line->extend = true;
  line->thickness = SizeRef{256, 0};
  Node separator = grown(Node(std::move(line)), 0, 1);
  separator.align_x = 1;

  Node body =
      collect_three_optional_children(grown(row(), 1, 1), std::move(page_list), std::move(separator), std::move(content));

  auto box = std::make_unique<PaddedBox>();
  box->style = BoxStyleRef::background(0);
  box->padding = SizeRef{0, 0x100};
  Node panel(std::move(box));
  // One size serves as minimum and preferred: 153600 by 102400 after scaling.
  panel.min_override = panel.preferred_override = Size2{600 * 256, 400 * 256};
  panel.align_x = panel.align_y = 1;
  panel.push_child(std::move(body));

  std::vector<Node> children;
  children.push_back(std::move(panel));
  return children;
}

FrameOutput open_settings_modal(settings::SharedSettings settings, std::uint64_t page) {
  Layer layer = popup_layer("settings_modal", std::make_unique<SettingsModalView>(std::move(settings), page));
  layer.backdrop = kModalBackdrop;
  layer.placement = 1;  // centred; a press on the backdrop closes it
  return FrameOutput::open_layer(std::move(layer));
}

}  // namespace orvel
