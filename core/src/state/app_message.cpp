#include "core/state/app_message.h"

#include <array>

namespace orvel {

bool same_path(const SharedPath& a, const SharedPath& b) {
  if (a == b) return true;
  return a && b && *a == *b;
}

namespace {

using Variant = AppMessage::Variant;
constexpr std::size_t kCount = std::variant_size_v<Variant>;

// One small function per alternative, reached through a table by index. The variant's own
// copy, move and comparison construct each alternative through a chain as deep as its
// index, which for this many alternatives cost minutes and gigabytes to compile; emplace
// reaches the storage in a few steps and the table is built once.
template <std::size_t I>
using Alternative = std::variant_alternative_t<I, Variant>;

using Build = void (*)(Variant& into, void* payload);
using Address = void* (*)(const Variant& from);
using Equal = bool (*)(const Variant& a, const Variant& b);

template <std::size_t... I>
constexpr std::array<Build, kCount> copy_table(std::index_sequence<I...>) {
  return {+[](Variant& into, void* payload) {
    into.template emplace<I>(*static_cast<const Alternative<I>*>(payload));
  }...};
}
template <std::size_t... I>
constexpr std::array<Build, kCount> move_table(std::index_sequence<I...>) {
  static_assert((std::is_nothrow_move_constructible_v<Alternative<I>> && ...));
  return {+[](Variant& into, void* payload) {
    into.template emplace<I>(std::move(*static_cast<Alternative<I>*>(payload)));
  }...};
}
template <std::size_t... I>
constexpr std::array<Address, kCount> address_table(std::index_sequence<I...>) {
  return {+[](const Variant& from) -> void* {
    return const_cast<Alternative<I>*>(std::get_if<I>(&from));
  }...};
}
template <std::size_t... I>
constexpr std::array<Equal, kCount> equal_table(std::index_sequence<I...>) {
  return {+[](const Variant& a, const Variant& b) {
    return *std::get_if<I>(&a) == *std::get_if<I>(&b);
  }...};
}

constexpr auto kIndices = std::make_index_sequence<kCount>();
constexpr std::array<Build, kCount> kCopy = copy_table(kIndices);
constexpr std::array<Build, kCount> kMove = move_table(kIndices);
constexpr std::array<Address, kCount> kAddress = address_table(kIndices);
constexpr std::array<Equal, kCount> kEqual = equal_table(kIndices);

// What a message holds for the instant before its payload is placed: an empty alternative
// near the front, so reaching it is short.
constexpr auto kPlaceholder = std::in_place_index<6>;
static_assert(std::is_empty_v<Alternative<6>>);

}  // namespace

AppMessage::AppMessage(std::size_t index, void* payload, bool move) : value(kPlaceholder) {
  (move ? kMove : kCopy)[index](value, payload);
}

AppMessage::AppMessage(const AppMessage& other) : MessageOf(other), value(kPlaceholder) {
  kCopy[other.index()](value, kAddress[other.index()](other.value));
}

AppMessage::AppMessage(AppMessage&& other) noexcept : MessageOf(std::move(other)), value(kPlaceholder) {
  kMove[other.index()](value, kAddress[other.index()](other.value));
}

AppMessage& AppMessage::operator=(const AppMessage& other) {
  if (this != &other) kCopy[other.index()](value, kAddress[other.index()](other.value));
  return *this;
}

AppMessage& AppMessage::operator=(AppMessage&& other) noexcept {
  if (this != &other) kMove[other.index()](value, kAddress[other.index()](other.value));
  return *this;
}

AppMessage::~AppMessage() = default;

bool operator==(const AppMessage& a, const AppMessage& b) {
  return a.index() == b.index() && kEqual[a.index()](a.value, b.value);
}

const PersistentFile* ToolkitMessage::file() const {
  return std::visit(
      [](const auto& payload) -> const PersistentFile* {
        if constexpr (requires { payload.file; }) {
          return &payload.file;
        } else {
          return nullptr;
        }
      },
      value);
}

}  // namespace orvel
