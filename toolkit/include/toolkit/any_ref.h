#pragma once
#include <type_traits>

namespace orvel {

// Identity of a concrete type, compared by address of a per-type tag. Messages and
// widget states are recognised through it, never by name.
struct TypeId {
  const void* tag = nullptr;
  template <class T>
  static TypeId of();
  friend bool operator==(TypeId, TypeId) = default;
};

namespace detail {
template <class T>
inline constexpr char type_tag = 0;
}

template <class T>
TypeId TypeId::of() {
  return TypeId{&detail::type_tag<std::remove_cvref_t<T>>};
}

// A read-only reference to a value together with its type identity.
struct AnyRef {
  TypeId type;
  const void* ptr = nullptr;

  template <class T>
  static AnyRef of(const T* value) {
    return AnyRef{TypeId::of<T>(), value};
  }
  // The value as T when it is one, else null.
  template <class T>
  const T* get() const {
    return type == TypeId::of<T>() ? static_cast<const T*>(ptr) : nullptr;
  }
};

// A mutable reference to a value with its type identity; widget states travel in it so
// the receiving widget may take their contents.
struct AnyMut {
  TypeId type;
  void* ptr = nullptr;

  template <class T>
  static AnyMut of(T* value) {
    return AnyMut{TypeId::of<T>(), value};
  }
  template <class T>
  T* get() const {
    return type == TypeId::of<T>() ? static_cast<T*>(ptr) : nullptr;
  }
};

}  // namespace orvel
