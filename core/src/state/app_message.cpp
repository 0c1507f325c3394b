/*
 * Copies and compares messages through function tables indexed by the variant's alternative, and
 * finds the file inside a toolkit message. A copy starts from the placeholder, then the table
 * entry for the source's index emplaces the real payload over it.
 */
#include "core/state/app_message.h"

#include "app_message_tables.h"
#include "core/state/tool_preset.h"

namespace orvel {

// Two null pointers are equal, one null is not, and distinct objects are equal when their paths
// are.
bool same_path(const SharedPath& a, const SharedPath& b) {
  if (a == b) return true;
  return a && b && *a == *b;
}

namespace {

using namespace app_message_tables;

using Equal = bool (*)(const Variant& a, const Variant& b);

template <std::size_t... I>
constexpr std::array<Build, kCount> copy_table(std::index_sequence<I...>) {
  return {+[](Variant& into, void* payload) {
    into.template emplace<I>(*static_cast<const Alternative<I>*>(payload));
  }...};
}
template <std::size_t... I>
constexpr std::array<Equal, kCount> equal_table(std::index_sequence<I...>) {
  return {+[](const Variant& a, const Variant& b) {
    // Neither pointer is tested, so both variants must already hold alternative I.
    return *std::get_if<I>(&a) == *std::get_if<I>(&b);
  }...};
}

constexpr std::array<Build, kCount> kCopy = copy_table(kIndices);
constexpr std::array<Address, kCount> kAddress = address_table(kIndices);
constexpr std::array<Equal, kCount> kEqual = equal_table(kIndices);

}  // namespace

// The payload must point to a live object of the type at this index, since the tables cast it
// unchecked.
AppMessage::AppMessage(std::size_t index, void* payload, bool move) : value(kPlaceholder) {
  if (move) {
    move_payload(value, index, payload);
  } else {
    kCopy[index](value, payload);
  }
}

AppMessage::AppMessage(const AppMessage& other) : MessageOf(other), value(kPlaceholder) {
  kCopy[other.index()](value, kAddress[other.index()](other.value));
}

AppMessage& AppMessage::operator=(const AppMessage& other) {
  // emplace destroys the old payload first, so a self-assignment would copy from a dead object.
  if (this != &other) kCopy[other.index()](value, kAddress[other.index()](other.value));
  return *this;
}

AppMessage::~AppMessage() = default;

bool operator==(const AppMessage& a, const AppMessage& b) {
  // The index test must come first, as kEqual relies on it.
  return a.index() == b.index() && kEqual[a.index()](a.value, b.value);
}

const PersistentFile* ToolkitMessage::file() const {
  return std::visit(
      [](const auto& payload) -> const PersistentFile* {
        // Decided per payload type at compile time; the pointer leads into this message and dies
        // with its payload.
        if constexpr (requires { payload.file; }) {
          return &payload.file;
        } else {
          return nullptr;
        }
      },
      value);
}

}  // namespace orvel
