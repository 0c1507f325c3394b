#pragma once

// Per-alternative tables behind AppMessage's copy, move and comparison, shared by the two
// files that build them (each table is compiled once, in one of them).

#include <array>
#include <cstddef>
#include <utility>
#include <variant>

#include "core/state/app_message.h"

namespace orvel::app_message_tables {

using Variant = AppMessage::Variant;
constexpr std::size_t kCount = std::variant_size_v<Variant>;

// One small function per alternative, reached through a table by index. The variant's own
// copy, move and comparison construct each alternative through a chain as deep as its
// index, which for this many alternatives cost minutes and gigabytes to compile; emplace
// reaches the storage in a few steps and each table is built once.
template <std::size_t I>
using Alternative = std::variant_alternative_t<I, Variant>;

using Build = void (*)(Variant& into, void* payload);
using Address = void* (*)(const Variant& from);

template <std::size_t... I>
constexpr std::array<Address, kCount> address_table(std::index_sequence<I...>) {
  return {+[](const Variant& from) -> void* {
    return const_cast<Alternative<I>*>(std::get_if<I>(&from));
  }...};
}

constexpr auto kIndices = std::make_index_sequence<kCount>();

// What a message holds for the instant before its payload is placed: an empty alternative
// near the front, so reaching it is short.
constexpr auto kPlaceholder = std::in_place_index<6>;
static_assert(std::is_empty_v<Alternative<6>>);

// Moves the payload of alternative `index` at `payload` into `into` (app_message_move.cpp).
void move_payload(Variant& into, std::size_t index, void* payload) noexcept;

}  // namespace orvel::app_message_tables
