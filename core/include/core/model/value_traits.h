#pragma once

// Type tests that sort a field's type into the value kinds listed in schema.h; shared by
// the writers and readers so that both decide a value's form the same way.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/model/canvas_page.h"
#include "core/model/guarded_cell.h"
#include "core/model/shared.h"
#include "core/model/tracked_value.h"
#include "record/schema.h"

namespace orvel::model {

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_std_array : std::false_type {};
template <class T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};

template <class T>
struct is_tracked : std::false_type {};
template <class T>
struct is_tracked<TrackedValue<T>> : std::true_type {};

template <class T>
struct is_guarded : std::false_type {};
template <class T>
struct is_guarded<GuardedCell<T>> : std::true_type {};

template <class T>
struct is_shared_array : std::false_type {};
template <class T>
struct is_shared_array<SharedArray<T>> : std::true_type {};

// One bin: a std::vector, SharedArray or CanvasPage of plain elements.
template <class T>
concept BlobValue = (is_vector<T>::value || is_shared_array<T>::value || is_canvas_page<T>::value) &&
                    BlobElement<typename T::value_type>;

// A list of values written one by one.
template <class T>
concept ListValue = is_vector<T>::value && !BlobElement<typename T::value_type>;

template <class T>
concept TextValue = std::is_same_v<T, std::string> || std::is_same_v<T, SharedString>;

}  // namespace orvel::model
