// AppMessage's moves, apart from its copies: each file instantiates its own table over
// every alternative, and together they passed the compile memory a file may take.
#include "app_message_tables.h"

namespace orvel {

namespace app_message_tables {

namespace {

template <std::size_t... I>
constexpr std::array<Build, kCount> move_table(std::index_sequence<I...>) {
  static_assert((std::is_nothrow_move_constructible_v<Alternative<I>> && ...));
  return {+[](Variant& into, void* payload) {
    into.template emplace<I>(std::move(*static_cast<Alternative<I>*>(payload)));
  }...};
}

constexpr std::array<Build, kCount> kMove = move_table(kIndices);
constexpr std::array<Address, kCount> kAddress = address_table(kIndices);

}  // namespace

void move_payload(Variant& into, std::size_t index, void* payload) noexcept { kMove[index](into, payload); }

}  // namespace app_message_tables

using namespace app_message_tables;

AppMessage::AppMessage(AppMessage&& other) noexcept : MessageOf(std::move(other)), value(kPlaceholder) {
  kMove[other.index()](value, kAddress[other.index()](other.value));
}

AppMessage& AppMessage::operator=(AppMessage&& other) noexcept {
  if (this != &other) kMove[other.index()](value, kAddress[other.index()](other.value));
  return *this;
}

}  // namespace orvel
