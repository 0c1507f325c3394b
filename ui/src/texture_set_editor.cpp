/*
 * Builds the editor for texture sets and domains: two scrolled lists of cards, one above the
 * other, each under a button that adds an entry. build_texture_set_list asks for cards by rising
 * index until none comes back, and each card reads its present values from the model. The controls
 * never write to the model; they send messages that name the entry by the index it had when the
 * card was built. Those indices fit just the lists they were built from, so the tree has to be
 * rebuilt after an entry is added or removed.
 */
#include "ui/texture_set_editor.h"

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "application/translation.h"
#include "core/state/app_message.h"
#include "toolkit/button.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/containers.h"
#include "toolkit/contextual_menu.h"
#include "toolkit/drag_property.h"
#include "toolkit/enum_selector.h"
#include "toolkit/label.h"
#include "toolkit/layout.h"
#include "toolkit/painter.h"
#include "toolkit/resolution_selector.h"
#include "toolkit/scroll_container.h"
#include "toolkit/string_input_modal.h"
#include "toolkit/toggle.h"
#include "partials/app_output.h"
#include "partials/view_parts.h"

namespace orvel {
namespace {

constexpr std::uint16_t kUnit = 0x100;
// The resolution popup offers nothing wider or taller than this.
constexpr std::uint32_t kLargestReferenceSide = 65536;
// Upper bound of the padding field, whose lower bound is 0.
constexpr std::uint32_t kLargestPadding = 10;
// The new-set button names every set so, in every language.
constexpr std::string_view kNewTextureSetName = "New Texture Set";

using view_parts::text;

// A row (kind 0) or column (kind 1) with children at the start of the cross axis.
Node flex(std::uint8_t kind, std::uint16_t gap = kUnit) { return flex_box(kind, gap); }

// The card grows in width but not in height, so cards keep the height of their rows and stack up
// in the scrolled list.
Node framed_card(Node column) {
  auto frame = std::make_unique<PaddedBox>();
  frame->style = BoxStyleRef::background(2);
  frame->padding = SizeRef{0, kUnit};
  Node card = grown(Node(std::move(frame)), 1, 0);
  card.push_child(grown(std::move(column), 1, 0));
  return card;
}

// The label takes the spare width, which pushes the menu to the far end of the row, and a name too
// long for it is cut with an ellipsis. Without a menu the label has the row to itself.
Node header_row(std::string_view name, std::optional<Node> menu) {
  Node row = grown(flex(0), 1, 0);
  auto label = std::make_unique<Label>(name);
  label->flags = Label::kCutWithEllipsis;
  row.push_child(grown(Node(std::move(label)), 1, 1));
  if (menu) row.push_child(grown(std::move(*menu), 0, 1));
  return row;
}

// Neither value field edits a setting: their property names only tell their value type.
std::string_view resolution_type_name() { return "(u32, u32)"; }
std::string_view padding_type_name() { return "[u32; 1]"; }

// The option whose value equals current is the one shown as chosen. A pick does not change current
// here; on_pick turns it into a message, and the new choice shows once the card is built again
// from the changed model.
template <class T>
Node choice_column(std::vector<ChoiceOption<T>> options, T current, std::function<FrameOutput(const T&)> on_pick) {
  return choice_buttons(std::move(options), ChoiceBinding<T>::callback(std::move(on_pick), current),
                        1, BoxStyleRef::surface(0));
}

// Works by the same contract as choice_column, but with a selector in place of a column of
// buttons.
template <class T>
Node picker(std::vector<ChoiceOption<T>> options, T current, std::function<FrameOutput(const T&)> on_pick) {
  return enum_selector(std::move(options), ChoiceBinding<T>::callback(std::move(on_pick), current));
}

// Shows the present resolution and, on commit, sends width and height together, even if just one
// of them was edited. Index 0 is the width and index 1 the height, both in the model's vector and
// in the committed value.
Node resolution_field(std::size_t i, const model::UVec2& resolution) {
  auto field = std::make_unique<ResolutionValueButton>();
  field->property.id_text = resolution_type_name;
  field->property.value = WidthHeight{resolution[0], resolution[1]};
  // The closure runs long after this function has returned, so it captures the index by value and
  // no reference to the model.
  field->binding.on_commit = PropertyCallback<WidthHeight>(
      PropertyCallback<WidthHeight>::Closure([i](const Property<WidthHeight>& p) -> std::unique_ptr<Message> {
        return boxed(AppMessage::SetTextureSetReferenceResolution{i, p.value[0], p.value[1]});
      }));
  field->max_width = kLargestReferenceSide;
  field->max_height = kLargestReferenceSide;
  return Node(std::move(field));
}

// The bounds are given to the field, but the stored padding is passed on as it is: a model value
// of 12 would reach the field unclamped beside its maximum of 10.
Node padding_field(std::size_t i, std::uint32_t padding) {
  auto field = std::make_unique<IntDragProperty<std::uint32_t>>();
  field->property.id_text = padding_type_name;
  field->property.min = PropertyBound<std::uint32_t>::fixed(0);
  field->property.max = PropertyBound<std::uint32_t>::fixed(kLargestPadding);
  field->property.value = padding;
  field->binding.on_commit = PropertyCallback<std::uint32_t>(
      PropertyCallback<std::uint32_t>::Closure([i](const Property<std::uint32_t>& p) -> std::unique_ptr<Message> {
        return boxed(AppMessage::SetTextureSetPadding{i, p.value});
      }));
  return Node(std::move(field));
}

// Rename opens a modal that starts with the present name and sends its message when the text is
// committed. Delete has no such step: its message is complete when the menu is built and goes out
// as soon as the entry is picked.
std::vector<MenuEntry> texture_set_menu(std::size_t i, const model::TextureSet& set) {
  std::vector<MenuEntry> entries;
  entries.push_back(MenuEntry::action(
      text("inspector.scene.texture_set.rename"),
      string_input_modal(text("inspector.scene.texture_set.rename_modal"), set.name,
                         PropertyCallback<std::string>(PropertyCallback<std::string>::Closure(
                             [i](const Property<std::string>& p) -> std::unique_ptr<Message> {
                               return boxed(AppMessage::RenameTextureSet{i, p.value});
                             })))));
  entries.push_back(MenuEntry::message(text("inspector.scene.texture_set.delete"), boxed(AppMessage::RemoveTextureSet{i})));
  return entries;
}

// Offers a free rename like the texture set menu, and also a direct rename to the display name of
// the usage. A domain with the Albedo usage, for example, gets an entry that renames it to that
// usage's name without opening a modal.
std::vector<MenuEntry> domain_menu(std::size_t n, const model::Domain& domain) {
  const std::string_view usage_name = domain_usage_display_name(domain.usage);
  std::vector<MenuEntry> entries;
  entries.push_back(MenuEntry::action(
      text("inspector.scene.domain.rename"),
      string_input_modal(text("inspector.scene.domain.rename_modal"), domain.name.str(),
                         PropertyCallback<std::string>(PropertyCallback<std::string>::Closure(
                             [n](const Property<std::string>& p) -> std::unique_ptr<Message> {
                               return boxed(AppMessage::RenameDomain{n, p.value});
                             })))));
  entries.push_back(MenuEntry::message(text("inspector.scene.domain.rename_to", {{"name", usage_name}}),
                                       boxed(AppMessage::RenameDomain{n, std::string(usage_name)})));
  entries.push_back(MenuEntry::separator());
  entries.push_back(MenuEntry::message(text("inspector.scene.domain.delete"), boxed(AppMessage::RemoveDomain{n})));
  return entries;
}

// The active set is not stored as such; it is found through the active surface. If surface 2 is
// active and its texture_set_idx is 0, set 0 gives true and the others false. No active surface,
// an index past the end of the surfaces, or a surface without a set gives false for each card.
bool is_active_set(const EditorState& state, std::size_t i) {
  const model::SurfaceContainer& surfaces = state.model.surfaces;
  const auto& active = surfaces.active_surface_idx;
  if (!active || *active >= surfaces.surfaces.size()) return false;
  const auto& set = surfaces.surfaces[*active].texture_set_idx;
  return set && *set == i;
}

// Only 8-bit formats dither.
bool dithers(model::CanvasFormat format) {
  return format == model::CanvasFormat::ByteColor || format == model::CanvasFormat::ByteChannel;
}

// A scrolled column of cards with an identity, under its add button.
Node card_section(std::string_view section_id, Node add_button, std::string_view list_id, std::vector<Node> cards) {
  // The list grows in width alone, so its height follows its cards and can exceed the scroll
  // container, which takes the remaining height. The add button sits outside the container and so
  // stays in view while the cards scroll.
  Node list = grown(flex(1), 1, 0).with_id(list_id);
  for (Node& card : cards) list.push_child(std::move(card));
  Node scroll = grown(Node(std::make_unique<ScrollContainer>()), 1, 1);
  scroll.push_child(std::move(list));
  Node section = grown(flex(1), 1, 1).with_id(section_id);
  section.push_child(grown(std::move(add_button), 1, 0));
  section.push_child(std::move(scroll));
  return section;
}

}  // namespace

// Fills the whole frame of the node it is hooked to. Without a theme, or with a theme that has no
// such style, it draws nothing and the card looks like the others.
void ActiveTextureSetFill::paint(Painter& painter) {
  if (!painter.theme) return;
  // The accent tint other selected rows wear, so text stays readable on it.
  const std::optional<BoxStyle> style = painter.theme->outline_style(OutlineStyle::AccentTint);
  if (style) painter.push_box(0, 0, painter.node_frame.width, painter.node_frame.height, *style);
}

// Uses the identity and not the index, so a card keeps its id when an earlier set is removed and
// the later ones move up. An identity value of 7 gives texture_set_card_7.
std::string texture_set_card_identity(const model::TextureSet& set) {
  return "texture_set_card_" + std::to_string(set.identity.value().value);
}

// The prefix differs from the one for texture sets, so a set and a domain with equal identity
// numbers still get different ids.
std::string domain_card_identity(const model::Domain& domain) {
  return "domain_card_" + std::to_string(domain.identity.value().value);
}

// The enum's numeric value is the index into the table, so the names must stay in the order of the
// enum: value 3 yields Albedo. A value of 6 or more yields a question mark. The views point at
// string literals and stay valid after the call.
std::string_view domain_usage_display_name(model::DomainUsage usage) {
  static constexpr std::array<std::string_view, 6> kNames = {"Layer Mask", "Color",     "Bump",
                                                             "Albedo",     "Metalness", "Roughness"};
  const auto index = static_cast<std::size_t>(usage);
  return index < kNames.size() ? kNames[index] : std::string_view("?");
}

// An index past the end gives nullopt, which build_texture_set_list relies on to end its loop.
std::optional<Node> texture_set_card(const EditorState& state, std::size_t i) {
  const auto& sets = state.model.texture_sets;
  if (i >= sets.size()) return std::nullopt;
  const model::TextureSet& set = sets[i];
  using Display = model::TextureSetDisplayMode;
  using Interpolation = model::TextureSetInterpolationMode;

  Node column = flex(1);
  column.push_child(header_row(set.name, contextual_menu(texture_set_menu(i, set))));

  std::vector<ChoiceOption<Display>> displays;
  displays.push_back(ChoiceOption<Display>::text(text("inspector.scene.texture_set.solid"), Display::CpuDeferred));
  displays.push_back(ChoiceOption<Display>::text(text("inspector.scene.texture_set.transparent"), Display::GpuForward));
  column.push_child(labeled_row(text("inspector.scene.texture_set.display_mode"),
                                choice_column<Display>(std::move(displays), set.display_mode, [i](const Display& mode) {
                                  return send(AppMessage::SetTextureSetDisplayMode{i, mode});
                                })));

  // The interpolation row appears just for sets shown as transparent. Hiding it sends no message,
  // so the stored mode stays as it was and is shown again when the set returns to that display
  // mode.
  if (set.display_mode == Display::GpuForward) {
    std::vector<ChoiceOption<Interpolation>> modes;
    modes.push_back(ChoiceOption<Interpolation>::text(text("inspector.scene.texture_set.interpolation_mode_nearest"),
                                                      Interpolation::Nearest));
    modes.push_back(ChoiceOption<Interpolation>::text(text("inspector.scene.texture_set.interpolation_mode_linear"),
                                                      Interpolation::Linear));
    column.push_child(labeled_row(
        text("inspector.scene.texture_set.interpolation_mode"),
        choice_column<Interpolation>(std::move(modes), set.interpolation_mode, [i](const Interpolation& mode) {
          return send(AppMessage::SetTextureSetInterpolationMode{i, mode});
        })));
  }

  column.push_child(labeled_row(text("inspector.scene.texture_set.reference_resolution"),
                                resolution_field(i, set.reference_resolution)));
  column.push_child(labeled_row(text("inspector.scene.texture_set.padding"), padding_field(i, set.padding)));

  Node card = framed_card(std::move(column)).with_id(texture_set_card_identity(set));
  // The hook is decided while the card is built, so a change of the active surface shows up with
  // the next build.
  if (is_active_set(state, i)) card.paint_hooks.push_back(std::make_unique<ActiveTextureSetFill>());
  return card;
}

std::optional<Node> domain_card(const EditorState& state, std::size_t n) {
  const model::Domain* domain = state.model.domains.domain(n);
  if (!domain) return std::nullopt;
  using Format = model::CanvasFormat;
  using Usage = model::DomainUsage;
  // Domain 0 is the layer mask; it gets no menu, and so can be neither renamed nor deleted from
  // its card.
  const bool custom = n >= 1;

  Node column = flex(1);
  column.push_child(
      header_row(domain->name.view(), custom ? std::optional<Node>(contextual_menu(domain_menu(n, *domain))) : std::nullopt));

  // The layer mask keeps its format and usage: no rows for them.
  if (custom) {
    std::vector<ChoiceOption<Format>> formats;
    formats.push_back(ChoiceOption<Format>::text(text("export.selector.format.byte_color"), Format::ByteColor));
    formats.push_back(ChoiceOption<Format>::text(text("export.selector.format.float_color"), Format::FloatColor));
    formats.push_back(ChoiceOption<Format>::text(text("export.selector.format.byte_channel"), Format::ByteChannel));
    formats.push_back(ChoiceOption<Format>::text(text("export.selector.format.float_channel"), Format::FloatChannel));
    column.push_child(labeled_row(text("inspector.scene.domain.format_label"),
                                  picker<Format>(std::move(formats), domain->format, [n](const Format& format) {
                                    return send(AppMessage::SetDomainFormat{n, format});
                                  })));

    // No layer-mask option: a custom domain that holds that usage shows no match.
    std::vector<ChoiceOption<Usage>> usages;
    // This order is the order in the selector. The names come from the static table, so they can
    // be passed as static text.
    for (Usage usage : {Usage::Color, Usage::Bump, Usage::Albedo, Usage::Metalness, Usage::Roughness})
      usages.push_back(ChoiceOption<Usage>::static_text(domain_usage_display_name(usage), usage));
    column.push_child(labeled_row(text("inspector.scene.domain.usage_label"),
                                  picker<Usage>(std::move(usages), domain->usage, [n](const Usage& usage) {
                                    return send(AppMessage::SetDomainUsage{n, usage});
                                  })));
  }

  // This test also covers the layer mask, which can have the toggle though it has no format row.
  // ByteColor and ByteChannel get the row; FloatColor and FloatChannel do not.
  if (dithers(domain->format)) {
    auto toggle = std::make_unique<Toggle>();
    toggle->property.value = domain->stochastic_dithering;
    toggle->binding.on_commit = PropertyCallback<bool>(
        PropertyCallback<bool>::Closure([n](const Property<bool>& p) -> std::unique_ptr<Message> {
          return boxed(AppMessage::SetDomainStochasticDithering{n, p.value});
        }));
    column.push_child(labeled_row(text("inspector.scene.domain.stochastic_dithering"), Node(std::move(toggle))));
  }

  return framed_card(std::move(column)).with_id(domain_card_identity(*domain));
}

Node build_texture_set_list(const EditorState& state) {
  std::vector<Node> set_cards;
  // The card builder does the bounds check, so the loop needs no count. With two sets, indices 0
  // and 1 give cards and index 2 ends it.
  for (std::size_t i = 0;; ++i) {
    std::optional<Node> card = texture_set_card(state, i);
    if (!card) break;
    set_cards.push_back(std::move(*card));
  }
  std::vector<Node> domain_cards;
  // The first index without a domain ends the list, so domains have to be numbered from 0 without
  // gaps to be shown.
  for (std::size_t n = 0;; ++n) {
    std::optional<Node> card = domain_card(state, n);
    if (!card) break;
    domain_cards.push_back(std::move(*card));
  }

  // The content and both sections grow in height, so the two lists share the space and scroll
  // independently of each other.
  Node content = grown(flex(1), 1, 1).with_id("texture_sets_and_domains_outliner");
  content.push_child(card_section(
      "texture_sets_section",
      icon_text_button(text("inspector.scene.texture_set.new"), "app::document_new",
                       send(AppMessage::CreateTextureSet{std::string(kNewTextureSetName)})),
      "texture_sets_list", std::move(set_cards)));
  content.push_child(grown(Node::separator(), 1, 0));
  // A new domain starts with the Color usage and the FloatColor format, so its card first appears
  // without the dithering row.
  content.push_child(card_section(
      "domains_outliner",
      icon_text_button(text("inspector.scene.domain.new"), "app::document_new",
                       send(AppMessage::AddDomain{std::nullopt, model::DomainUsage::Color, model::CanvasFormat::FloatColor})),
      "domains_list", std::move(domain_cards)));
  return content;
}

}  // namespace orvel
