/*
 * Maps the names of keymap actions to functions that make the messages they send. The templates
 * turn a payload type and constant arguments into a function without parameters, so that a table
 * row needs nothing but function pointers. Rows that start a modal or switch the tool also name a
 * second function, whose message stops the modal or reactivates the tool.
 */
#include "launcher/keymap_triggers.h"

#include <array>
#include <utility>

#include "core/state/app_message.h"
#include "core/state/history_message.h"

namespace orvel {

namespace {

template <class M, auto... Args>
std::unique_ptr<Message> make() {
  return std::make_unique<M>(Args...);
}

// Each set of arguments yields a function of its own: app<Modal, std::uint8_t{0}> builds an
// AppMessage from Modal{0} at every call, with no captured state.
template <class Payload, auto... Args>
std::unique_ptr<Message> app() {
  return std::make_unique<AppMessage>(Payload{Args...});
}

template <class Payload>
std::unique_ptr<Message> toolkit() {
  return std::make_unique<ToolkitMessage>(Payload{});
}

using A = AppMessage;
using T = ToolkitMessage;
using Modal = A::StartInteractionModal;
using Shortcut = A::SelectToolByShortcut;
constexpr auto stop_modal = &app<A::StopInteractionModal>;
constexpr auto reactivate = &app<A::ReactivateTool>;
// Written out: not every compiler we build with takes a float template argument.
std::unique_ptr<Message> radius_step_up() { return std::make_unique<AppMessage>(A::AdjustBrushRadius{2.0f}); }
std::unique_ptr<Message> radius_step_down() { return std::make_unique<AppMessage>(A::AdjustBrushRadius{-2.0f}); }

// The size is written out and has to follow the rows: one row too many does not compile, while one
// too few leaves an entry with an empty name at the end.
const std::array<std::pair<std::string_view, KeymapTrigger>, 25> kTriggers{{
    {"document_save", {&toolkit<T::SaveDocument>}},
    {"document_save_version", {&toolkit<T::SaveDocumentVersion>}},
    {"document_new", {&toolkit<T::NewDocument>}},
    {"document_undo", {&make<HistoryMessage, std::uint64_t{HistoryMessage::Undo}, std::uint64_t{1}>}},
    {"document_redo", {&make<HistoryMessage, std::uint64_t{HistoryMessage::Redo}, std::uint64_t{1}>}},
    {"inspector_tool", {&app<A::ToggleInspector, std::uint8_t{0}>}},
    {"inspector_layer", {&app<A::ToggleInspector, std::uint8_t{1}>}},
    {"inspector_scene", {&app<A::ToggleInspector, std::uint8_t{2}>}},
    {"inspector_viewport", {&app<A::ToggleInspector, std::uint8_t{3}>}},
    {"inspector_document", {&app<A::ToggleInspector, std::uint8_t{4}>}},
    {"viewport_switch_activate", {&app<Modal, std::uint8_t{4}>, stop_modal}},
    {"viewport_frame_scene", {&app<A::FramePanelContent, std::size_t{0}>}},
    {"action_select_all", {&app<A::SetAllTriangleSelectionOnActiveSurface, std::uint8_t{1}>}},
    {"tweak_primary_secondary", {&app<A::SwapAllDomainPaintColors>}},
    {"tweak_step_radius_increase", {&radius_step_up}},
    {"tweak_step_radius_decrease", {&radius_step_down}},
    {"tweak_control_radius", {&app<Modal, std::uint8_t{0}>, stop_modal}},
    {"tweak_control_flow", {&app<Modal, std::uint8_t{1}>, stop_modal}},
    {"tweak_stencil_position", {&app<Modal, std::uint8_t{2}>, stop_modal}},
    {"tweak_stencil_rotation_scale", {&app<Modal, std::uint8_t{3}>, stop_modal}},
    {"tool_override_sampler", {&app<Shortcut, std::uint8_t{0}>, reactivate}},
    {"tool_override_blur", {&app<Shortcut, std::uint8_t{1}>, reactivate}},
    {"tool_override_fill", {&app<Shortcut, std::uint8_t{3}>, reactivate}},
    {"tool_override_selection", {&app<Shortcut, std::uint8_t{2}>, reactivate}},
    {"tool_override_partial_visibility", {&app<Shortcut, std::uint8_t{4}>, reactivate}},
}};

}  // namespace

// Names must match exactly, including case. An unknown name gives an empty trigger, so the caller
// has to check for a function before calling it.
KeymapTrigger keymap_trigger(std::string_view action) {
  for (const auto& [id, trigger] : kTriggers) {
    if (id == action) return trigger;
  }
  return {};
}

}  // namespace orvel
