#pragma once
// A small icon button for further actions: it opens the popup layer "contextual" listing
// the entries. A pick emits what the entry carries and closes the popup. The popup keeps
// the copy of the entries taken in the frame that opened it.
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/frame_output.h"
#include "toolkit/widget.h"

namespace orvel {

// One line of the menu: an action (a frame output to emit), a message to send, or a
// separator. Copies clone what the entry carries.
struct MenuEntry {
  struct Action {
    std::string label;
    FrameOutput output;
  };
  struct Send {
    std::string label;
    std::unique_ptr<Message> message;
  };
  struct Separator {};

  std::variant<Action, Send, Separator> form;

  static MenuEntry action(std::string label, FrameOutput output) { return {Action{std::move(label), std::move(output)}}; }
  static MenuEntry message(std::string label, std::unique_ptr<Message> message) {
    return {Send{std::move(label), std::move(message)}};
  }
  static MenuEntry separator() { return {Separator{}}; }

  MenuEntry(std::variant<Action, Send, Separator> form) : form(std::move(form)) {}  // NOLINT: implicit
  MenuEntry(const MenuEntry& other);
  MenuEntry(MenuEntry&&) noexcept = default;
  MenuEntry& operator=(const MenuEntry& other);
  MenuEntry& operator=(MenuEntry&&) noexcept = default;
};

std::vector<MenuEntry> clone_menu_entries(const std::vector<MenuEntry>& entries);

// The popup's root view: a panel holding a column of entry buttons.
class ContextualMenuView : public WidgetOf<ContextualMenuView> {
 public:
  explicit ContextualMenuView(std::vector<MenuEntry> entries) : entries(std::move(entries)) {}
  std::vector<MenuEntry> entries;

  std::optional<WidgetOptions> options(AppDelegate* app) const override;
  std::optional<std::vector<Node>> build_children(AppDelegate* app, const NodeAddress& address) override;
};

// The 24 × 24 px trigger button opening the menu of `entries`.
Node contextual_menu(const std::vector<MenuEntry>& entries);

}  // namespace orvel
