#pragma once
// A modal that asks for one line of text: a title, a text field holding an initial text,
// and Cancel (Escape) and Confirm (Return). Nothing reaches the application until Confirm:
// then the caller's callback turns the text into the message to send.
#include <string>
#include <string_view>

#include "toolkit/frame_output.h"
#include "toolkit/property.h"
#include "toolkit/widget.h"

namespace orvel {

// The root widget of the modal's layer "string_input_modal".
class StringInputView final : public WidgetOf<StringInputView> {
 public:
  PropertyBinding<std::string> binding;  // only `on_commit`, the caller's callback
  std::string title;
  Property<std::string> property;  // value: the text now; default: the initial text

  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
  // The field's edits: a text `PropertyMessage` with this property's id.
  FrameOutput handle_node_message(const Message& message) override;
  std::optional<AnyMut> as_any() override { return AnyMut::of(&property); }
  void take_state(AnyMut previous) override;
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
};

// The output that opens the modal; emit it or keep it as a button's output. Each call makes
// a property with a fresh id, so two modals never take each other's edits.
FrameOutput string_input_modal(std::string_view title, std::string initial,
                               PropertyCallback<std::string> on_commit);

}  // namespace orvel
