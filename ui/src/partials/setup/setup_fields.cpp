/*
 * Builds the controls for the setup of a new document. The property functions bind one setup field
 * each to its id, value, default and name, and the node builders combine such a property with the
 * options on offer. Picks in the choice lists go to the queue as property edits, while the
 * resolution button commits through a message made here.
 */
#include "ui/setup_fields.h"

#include <any>
#include <utility>

#include "toolkit/icon.h"
#include "toolkit/label.h"
#include "toolkit/layout.h"
#include "toolkit/toggle.h"
#include "ui/ui_text.h"

namespace orvel {
namespace {

// Takes the default as a function, not a value, so a property carries a plain pointer to it.
// Callers spell out T because a captureless lambda converts to a function pointer but cannot have
// T deduced from it.
template <class T>
Property<T> choice_property(const SetupChoice<T>& choice, T (*default_value)(), std::string_view (*id_text)()) {
  Property<T> property;
  property.default_value = default_value;
  property.id_text = id_text;
  property.id = choice.id;
  property.value = choice.value;
  return property;
}

// Centres the label on both axes within its parent; the cards use it for title and description,
// which differ in style and role.
Node centred_label(std::string_view text, std::uint8_t style, std::uint8_t role) {
  auto label = std::make_unique<Label>(text);
  label->text_style = style;
  label->color = ColorRef::text_role(role);
  Node node(std::move(label));
  node.align_x = 1;
  node.align_y = 1;
  return node;
}

// The settings every setup choice shares; the lists differ in their layout and background.
template <class T>
Node choice_node(Property<T> property, std::vector<ChoiceOption<T>> options, std::uint64_t layout_kind,
                 std::optional<BoxStyleRef> background) {
  return choice_buttons(std::move(options), ChoiceBinding<T>::to_queue(std::move(property)),
                        layout_kind, background);
}

}  // namespace

Property<DomainSetup> domain_setup_property(const InitialDocumentSetup& setup) {
  return choice_property<DomainSetup>(
      setup.domain_setup, [] { return DomainSetup::SingleColor; },
      []() -> std::string_view { return "initial_document_setup.domain_setup"; });
}

Property<SetupResolutionPolicy> resolution_policy_property(const InitialDocumentSetup& setup) {
  return choice_property<SetupResolutionPolicy>(
      setup.resolution_policy, [] { return SetupResolutionPolicy::Default; },
      []() -> std::string_view { return "initial_document_setup.resolution_policy"; });
}

// The default is 4096 by 4096. This field is separate from the resolution policy, so changing one
// leaves the other as stored.
Property<WidthHeight> setup_resolution_property(const InitialDocumentSetup& setup) {
  return choice_property<WidthHeight>(
      setup.resolution, [] { return WidthHeight{4096, 4096}; },
      []() -> std::string_view { return "initial_document_setup.resolution"; });
}

// The default is the mode that the list below labels with the "setup.solid" text.
Property<model::TextureSetDisplayMode> display_policy_property(const InitialDocumentSetup& setup) {
  return choice_property<model::TextureSetDisplayMode>(
      setup.texture_set_display_policy, [] { return model::TextureSetDisplayMode::CpuDeferred; },
      []() -> std::string_view { return "initial_document_setup.texture_set_display_policy"; });
}

// Stacks icon, title and description in a centred column. The icon is the same on every card, so
// only the texts and the value tell two cards apart.
ChoiceOption<DomainSetup> build_domain_preset_card(std::string_view title, std::string_view description,
                                                   DomainSetup value) {
  auto column = std::make_unique<FlexBox>();
  column->direction = 1;
  column->spacing = SizeRef{0, 0x80};
  column->cross_align = 1;
  Node card(std::move(column));
  auto icon = std::make_unique<Icon>("tool::paint");
  icon->color = ColorRef::text(1);
  icon->icon_style = 1;
  Node icon_node(std::move(icon));
  icon_node.align_x = 1;
  icon_node.align_y = 1;
  card.push_child(std::move(icon_node));
  card.push_child(centred_label(title, 3, 3));
  card.push_child(centred_label(description, 1, 1));
  return ChoiceOption<DomainSetup>::node(std::move(card), value);
}

// The std::any holds exactly a WidthHeight, and std::any_cast matches types exactly, so a receiver
// has to ask for that same type. The id tells it which setting to change, and the tag marks the
// edit as finished.
std::unique_ptr<Message> make_resolution_property_message(const Property<WidthHeight>& property) {
  return std::make_unique<PropertyMessage>(std::any(property.value), property.id, property_tag::kCommit);
}

// The cards use layout 0 and no shared background, unlike the two text lists below, which use
// layout 1 on surface 0.
Node build_domain_preset_choices(const InitialDocumentSetup& setup) {
  std::vector<ChoiceOption<DomainSetup>> options;
  options.push_back(build_domain_preset_card(ui_text("setup.single_color_title"), ui_text("setup.single_color_desc"),
                                             DomainSetup::SingleColor));
  options.push_back(build_domain_preset_card(ui_text("setup.basic_pbr_title"), ui_text("setup.basic_pbr_desc"),
                                             DomainSetup::BasicPbr));
  return choice_node(domain_setup_property(setup), std::move(options), 0, std::nullopt);
}

// Edits the policy alone; the size for Custom is entered through build_custom_resolution_button.
Node build_resolution_policy_choices(const InitialDocumentSetup& setup) {
  std::vector<ChoiceOption<SetupResolutionPolicy>> options;
  options.push_back(ChoiceOption<SetupResolutionPolicy>::text(ui_text("setup.resolution_default"),
                                                              SetupResolutionPolicy::Default));
  options.push_back(ChoiceOption<SetupResolutionPolicy>::text(ui_text("setup.resolution_custom"),
                                                              SetupResolutionPolicy::Custom));
  return choice_node(resolution_policy_property(setup), std::move(options), 1, BoxStyleRef::surface(0));
}

// The enum names do not match the labels: "setup.solid" stores CpuDeferred and "setup.transparent"
// stores GpuForward.
Node build_display_policy_choices(const InitialDocumentSetup& setup) {
  using Mode = model::TextureSetDisplayMode;
  std::vector<ChoiceOption<Mode>> options;
  options.push_back(ChoiceOption<Mode>::text(ui_text("setup.solid"), Mode::CpuDeferred));
  options.push_back(ChoiceOption<Mode>::text(ui_text("setup.transparent"), Mode::GpuForward));
  return choice_node(display_policy_property(setup), std::move(options), 1, BoxStyleRef::surface(0));
}

// Binds the commit alone, so a size is reported once it is complete and not while it is being
// entered. The two box styles separate the resting look from the active one.
Node build_custom_resolution_button(const InitialDocumentSetup& setup) {
  auto button = std::make_unique<ResolutionValueButton>();
  button->property = setup_resolution_property(setup);
  button->binding.on_commit = PropertyCallback<WidthHeight>(&make_resolution_property_message);
  TextBoxStyle style;
  style.box = BoxStyleRef::surface(0);
  style.active_box = BoxStyleRef::surface(2);
  style.padding = SizeRef{0, 0x100};
  style.text_color = ColorRef::text(0);
  style.font_index = 0;
  button->style = style;
  // Each side has its own limit, 16 times the default of 4096.
  button->max_width = 65536;
  button->max_height = 65536;
  return Node(std::move(button));
}

}  // namespace orvel
