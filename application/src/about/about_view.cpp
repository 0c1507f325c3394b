/*
 * Builds the node trees of the about view and of the notices modal. Product fields and catalogue
 * texts become labels and buttons in a column; the notices button carries a layer whose root view
 * builds the scrolling notices panel when that layer is built. Both trees end in the same
 * fixed-size frame. Texts pass through a lookup function given by the caller, so the node builders
 * don't depend on the current locale themselves.
 */
#include "application/about_view.h"

#include <memory>
#include <string>

#include "application/translation.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/label.h"
#include "toolkit/layer.h"
#include "toolkit/layout.h"
#include "toolkit/paged_text.h"
#include "toolkit/scroll_container.h"

namespace orvel {

namespace {

// Lengths are in 1/256 px, so a width of 300 px is stored as 300 * 256 = 76800.
constexpr Size2 kAboutSize{300 * 256, 200 * 256};
constexpr Size2 kNoticesSize{800 * 256, 600 * 256};

// Placeholders are filled only in a text that was found; a missing key comes back exactly as
// written, without its values.
std::string text_or_key(const CatalogueLookup& lookup, std::string_view key,
                        std::initializer_list<Placeholder> values = {}) {
  const auto text = lookup(key);
  return text ? fill_placeholders(*text, values) : std::string(key);
}

// The first fill component is always 1; the second, for the height, is 1 only when `vertical` is
// set.
Node grow(Node node, bool vertical) {
  node.fill = {1, static_cast<std::uint8_t>(vertical ? 1 : 0)};
  return node;
}

Node label(std::string_view text, std::uint8_t color_role, std::uint8_t style) {
  auto widget = std::make_unique<Label>(text);
  widget->color = ColorRef::text_role(color_role);
  widget->text_style = style;
  return grow(Node(std::move(widget)), false);
}

// Takes a share of the free height and shows nothing.
Node spacer() { return grow(Node(std::make_unique<PaddingSpacer>()), true); }

// Minimum and preferred size are both set to `size`, so the frame asks for the same space whatever
// its child holds.
Node framed(Node child, SizeRef padding, Size2 size) {
  auto box = std::make_unique<PaddedBox>();
  box->style = BoxStyleRef::background(0);
  box->padding = padding;
  Node node(std::move(box));
  node.min_override = size;
  node.preferred_override = size;
  node.push_child(std::move(child));
  return node;
}

}  // namespace

// The locale is captured once, here: every lookup through the returned function uses it, even if
// another thread sets a new one meanwhile. Holding the shared pointer keeps the code's text alive.
CatalogueLookup current_application_lookup() {
  return [locale = current_locale()](std::string_view key) {
    return application_catalogue_try_translate(*locale, key);
  };
}

Node about_view_node(const Product& product, const CatalogueLookup& lookup) {
  // Placeholder holds only views, so these strings must outlive the call that fills the version
  // text.
  const std::string major = std::to_string(product.version_major);
  const std::string minor = std::to_string(product.version_minor);
  const std::string patch = std::to_string(product.version_patch);
  const std::string version =
      text_or_key(lookup, "splash.about.version", {{"major", major}, {"minor", minor}, {"patch", patch}});
  const std::string build = text_or_key(lookup, "splash.about.build", {{"date", product.build_date}});

  Node column = Node::container(1);
  // The unchecked cast relies on Node::container giving a FlexBox.
  static_cast<FlexBox&>(*column.widget).spacing = SizeRef{0, 0x80};
  column = grow(std::move(column), true);
  column.push_child(label(product.display_name, 3, 3));
  column.push_child(label(version, 1, 1));
  column.push_child(label(build, 1, 1));
  column.push_child(spacer());
  column.push_child(
      text_button(text_or_key(lookup, "splash.about.buttons.website"), FrameOutput::open_url(kWebsiteUrl)));
  column.push_child(
      text_button(text_or_key(lookup, "splash.about.buttons.discord"), FrameOutput::open_url(kCommunityUrl)));
  column.push_child(spacer());
  column.push_child(third_party_notices_modal(lookup));
  return framed(std::move(column), SizeRef{0, 0x200}, kAboutSize);
}

Node third_party_notices_modal(const CatalogueLookup& lookup) {
  Layer layer{std::string(kNoticesLayerName), std::make_unique<OpenSourceNoticesView>()};
  layer.placement = 1;
  layer.input_policy = InputPolicy::kPopup;  // as the settings modal: a press on the backdrop closes it
  layer.animation_timing = {0.05f, 0.05f, 0.15f};
  return text_button_plain(text_or_key(lookup, "splash.oss_license.button"),
                           FrameOutput::open_layer(std::move(layer)));
}

Node third_party_notices_modal() { return third_party_notices_modal(current_application_lookup()); }

Node open_source_notices_panel() {
  // One copy for every opening: a rebuild finds the same text and keeps the shaped pages.
  static const auto notices = std::make_shared<const std::string>(open_source_notices());
  auto text = std::make_unique<PagedTextElement>(notices);
  text->text_style = 2;
  text->color = ColorRef::text_role(2);
  Node scroll(std::make_unique<ScrollContainer>());
  // The text must stay the first child of the scroll node, itself the first child of the frame:
  // the benchmark swaps the text widget by that path.
  scroll.push_child(grow(Node(std::move(text)), false));
  return framed(grow(std::move(scroll), true), SizeRef{0, 0x100}, kNoticesSize);
}

std::optional<std::vector<Node>> AboutView::build_children(AppDelegate*, const NodeAddress&) {
  std::vector<Node> out;
  // The lookup is made afresh on each build, so a changed locale shows at the next rebuild.
  out.push_back(about_view_node(product(), current_application_lookup()));
  return out;
}

std::optional<std::vector<Node>> OpenSourceNoticesView::build_children(AppDelegate*, const NodeAddress&) {
  std::vector<Node> out;
  out.push_back(open_source_notices_panel());
  return out;
}

}  // namespace orvel
