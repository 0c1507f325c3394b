/*
 * Turns an input event into one line of text. The event's variant goes through std::visit to a
 * visitor with one overload per alternative.
 */
#include <fmt/format.h>

#include <string>

#include "toolkit/input_event.h"

namespace orvel {
namespace {

// Indexed by the numeric value of the phase, as kKinds is by the kind, so the order of the names
// must follow the enums.
constexpr const char* kPhases[] = {"Down", "Drag", "Hover", "Up"};
constexpr const char* kKinds[] = {"Mouse", "Pen", "Touch"};

struct Describe {
  std::string operator()(const InputEvent::Pointer& p) const {
    // The remainders wrap a value past the end of a name table back into it: a kind of 4 prints as
    // Pen. Doubled braces are fmt's escape for a literal brace.
    return fmt::format("Pointer {{{} {} index {} at ({}, {}) tilt ({}, {}) pressure {} distance {}}}",
                       kKinds[static_cast<int>(p.kind) % 3], kPhases[static_cast<int>(p.phase) % 4],
                       p.index, p.x, p.y, p.tilt_x, p.tilt_y, p.pressure, p.distance);
  }
  std::string operator()(const InputEvent::Key& k) const {
    return fmt::format("Key {{{} {} {}}}", k.device == 0 ? "mouse" : "keyboard", k.key,
                       k.state == 0 ? "pressed" : "released");
  }
  std::string operator()(const InputEvent::Shortcut& s) const {
    // The key prints as its number and a modifier only when set, so key 4 with shift and alt gives
    // Shortcut {4 shift alt}.
    return fmt::format("Shortcut {{{}{}{}{}{}}}", static_cast<std::uint32_t>(s.key),
                       s.released ? " released" : "", s.shift ? " shift" : "",
                       s.command ? " command" : "", s.alt ? " alt" : "");
  }
  std::string operator()(const InputEvent::Text& t) const {
    if (t.kind == InputEvent::TextKind::Commit) return fmt::format("Text {{commit \"{}\"}}", t.text);
    return fmt::format("Text {{composition \"{}\" {} {}}}", t.text, t.start, t.length);
  }
  std::string operator()(const InputEvent::Wheel& w) const {
    return fmt::format("Wheel {{{} ({}, {}) at ({}, {}) by {}}}", w.delta_kind, w.delta_x, w.delta_y,
                       w.x, w.y, static_cast<int>(w.kind));
  }
};

}  // namespace

std::string describe(const InputEvent& event) { return std::visit(Describe{}, event.value); }

}  // namespace orvel
