#pragma once
// The four choices of the new-document setup form. Each control edits one choice of the
// setup record by sending a commit `PropertyMessage` with the choice's id into the queue;
// the application's message handler stores it. Nothing here writes the state.
#include <memory>
#include <string_view>

#include "core/state/editor_state.h"
#include "toolkit/choice_buttons.h"
#include "toolkit/node.h"
#include "toolkit/property.h"
#include "toolkit/resolution_selector.h"

namespace orvel {

// The properties the controls edit, made afresh from the record with the record's ids.
Property<DomainSetup> domain_setup_property(const InitialDocumentSetup& setup);
Property<SetupResolutionPolicy> resolution_policy_property(const InitialDocumentSetup& setup);
Property<WidthHeight> setup_resolution_property(const InitialDocumentSetup& setup);
Property<model::TextureSetDisplayMode> display_policy_property(const InitialDocumentSetup& setup);

// An option whose label is a card: the paint icon, the title and the description, centred.
ChoiceOption<DomainSetup> build_domain_preset_card(std::string_view title, std::string_view description,
                                                   DomainSetup value);

// The commit callback of the custom resolution: a commit message with a copy of the pair.
std::unique_ptr<Message> make_resolution_property_message(const Property<WidthHeight>& property);

// The controls, each one node.
Node build_domain_preset_choices(const InitialDocumentSetup& setup);
Node build_resolution_policy_choices(const InitialDocumentSetup& setup);
Node build_display_policy_choices(const InitialDocumentSetup& setup);
// The value button of the custom resolution; its selector allows up to 65536 on each side.
Node build_custom_resolution_button(const InitialDocumentSetup& setup);

}  // namespace orvel
