#pragma once

// How the persisted records describe themselves, so that every writer and reader of
// every codec family walks one definition.
//
// A record type R has
//   static constexpr std::string_view record_name;   // "Domain"
//   static constexpr auto fields();                   // tuple of Field, in written order
// A unit enumeration E has an EnumInfo<E> specialisation with its name and its variant
// names in index order. A data enumeration D (variants holding values) has
//   static constexpr std::string_view type_name;
//   static constexpr std::array<std::string_view, N> variant_names;
//   std::variant<...> value;                          // alternative i is variant i
// (std::monostate marks a variant without data).
//
// Value kinds a codec meets inside fields, decided by type alone:
//   bool, unsigned and signed integers, float             scalars
//   unit enumeration                                      its variant name
//   record, data enumeration                              nested, as described above
//   std::string, SharedString                             texts
//   std::optional<T>                                      nil or the value
//   std::array<T, N>                                      fixed array (vectors, matrices)
//   std::vector<T> with T a record or data enumeration    list
//   std::vector<T> / SharedArray<T> with T a BlobElement  one byte blob
//   std::vector<CanvasPage<T>>                            list of blobs (canvas pages)
//   TrackedValue<T>                                       the value only, never the id; a
//                                                         tracked float is a one-element array
//                                                         unless the writer is human-readable
//   GuardedCell<T>                                        the value, under a shared hold taken
//                                                         with try_borrow (a conflict fails the
//                                                         write with "already mutably borrowed")

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "base/fatal.h"

namespace orvel::model {

// How a reader treats a field that a stored record lacks.
enum class Presence : std::uint8_t {
  Required,        // the read fails with a missing-field error
  Optional,        // an optional value: a map without the key reads as none; an array must hold it
  Default,         // takes the value of a default-made record, in map and array forms
  DefaultMapOnly,  // as Default in map form; an array form must hold every field
};

template <class Record, class Member>
struct Field {
  using record_type = Record;
  using member_type = Member;

  std::string_view name;
  Member Record::*member;
  Presence presence = Presence::Required;
  bool written = true;  // false: read and kept, never written
  // What readers name as expected when the value is refused; empty: the text of the
  // member's type (see record_reader.h).
  std::string_view expecting{};

  constexpr Field expect(std::string_view text) const {
    Field f = *this;
    f.expecting = text;
    return f;
  }

  constexpr Member& of(Record& r) const { return r.*member; }
  constexpr const Member& of(const Record& r) const { return r.*member; }
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view name, Member Record::*member,
                                      Presence presence = Presence::Required) {
  return {name, member, presence, true, {}};
}

// A field that is accepted from stored documents but never written.
template <class Record, class Member>
constexpr Field<Record, Member> read_only_field(std::string_view name, Member Record::*member) {
  return {name, member, Presence::Default, false, {}};
}

template <class R>
concept Record = requires {
  { R::record_name } -> std::convertible_to<std::string_view>;
  R::fields();
};

// A record whose readers name it by its bare type name ("Color" rather than
// "struct Color") declares `static constexpr bool bare_type_name = true;`. A record whose
// tracked values take their ids before any of its content is read (in declaration
// order, by default construction) declares `static constexpr bool ids_up_front = true;`.
template <class R>
constexpr bool has_bare_type_name() {
  if constexpr (requires { R::bare_type_name; }) {
    return R::bare_type_name;
  } else {
    return false;
  }
}
template <class R>
constexpr bool takes_ids_up_front() {
  if constexpr (requires { R::ids_up_front; }) {
    return R::ids_up_front;
  } else {
    return false;
  }
}

template <Record R>
constexpr std::size_t field_count() {
  return std::tuple_size_v<decltype(R::fields())>;
}

template <Record R>
constexpr std::size_t written_field_count() {
  return std::apply([](const auto&... f) { return (std::size_t{0} + ... + (f.written ? 1 : 0)); },
                    R::fields());
}

// Calls fn(field) for every field of R in declaration order.
template <Record R, class Fn>
constexpr void for_each_field(Fn&& fn) {
  std::apply([&](const auto&... f) { (fn(f), ...); }, R::fields());
}

// ---- unit enumerations ------------------------------------------------------------------

template <class E>
struct EnumInfo;  // specialised per enumeration: name, variants

template <class E>
concept UnitEnum = std::is_enum_v<E> && requires {
  { EnumInfo<E>::name } -> std::convertible_to<std::string_view>;
  EnumInfo<E>::variants;
};

template <UnitEnum E>
constexpr std::size_t enum_count() {
  return EnumInfo<E>::variants.size();
}

template <UnitEnum E>
constexpr std::size_t enum_index(E e) {
  return static_cast<std::size_t>(e);
}

template <UnitEnum E>
constexpr std::string_view enum_name(E e) {
  const auto i = enum_index(e);
  if (i >= enum_count<E>()) fatal("enumeration value out of range");
  return EnumInfo<E>::variants[i];
}

template <UnitEnum E>
constexpr std::optional<E> enum_from_index(std::uint64_t index) {
  if (index >= enum_count<E>()) return std::nullopt;
  return static_cast<E>(index);
}

// Exact, case-sensitive match on the whole name.
template <UnitEnum E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
  for (std::size_t i = 0; i < enum_count<E>(); ++i) {
    if (EnumInfo<E>::variants[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

// ---- data enumerations ------------------------------------------------------------------

template <class D>
concept DataEnum = requires(const D& d) {
  { D::type_name } -> std::convertible_to<std::string_view>;
  D::variant_names;
  d.value.index();
};

template <DataEnum D>
constexpr std::string_view variant_name(const D& d) {
  return D::variant_names[d.value.index()];
}

template <DataEnum D>
constexpr std::optional<std::size_t> variant_index_from_name(std::string_view name) {
  for (std::size_t i = 0; i < D::variant_names.size(); ++i) {
    if (D::variant_names[i] == name) return i;
  }
  return std::nullopt;
}

// ---- blob elements ----------------------------------------------------------------------

// Plain elements stored back to back, little endian, in one byte blob.
template <class T>
struct is_blob_element : std::bool_constant<std::is_arithmetic_v<T>> {};
template <class T, std::size_t N>
struct is_blob_element<std::array<T, N>> : std::bool_constant<std::is_arithmetic_v<T>> {};

template <class T>
concept BlobElement = is_blob_element<T>::value || requires { requires T::blob_element; };

}  // namespace orvel::model
