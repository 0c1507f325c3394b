#pragma once
// What every property widget edits and how it reports an edit. A widget never writes the
// value back: it hands its copy of the `Property` to a callback of the view, which makes a
// message (normally a `PropertyMessage`), and sends that to a node or into the queue.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "product/unique_id.h"
#include "toolkit/frame_output.h"
#include "toolkit/message.h"

namespace orvel {

struct NodeContext;

// One bound of a property: computed by a plain function each time it is needed, a fixed
// value, or none.
template <class T>
struct PropertyBound {
  std::variant<T (*)(), T, std::monostate> form{std::monostate{}};

  static PropertyBound computed(T (*bound)()) { return {decltype(form)(std::in_place_index<0>, bound)}; }
  static PropertyBound fixed(T bound) { return {decltype(form)(std::in_place_index<1>, std::move(bound))}; }
  static PropertyBound unbounded() { return {}; }

  // The bound now, or none.
  std::optional<T> get() const {
    if (const auto* f = std::get_if<0>(&form)) return *f ? std::optional<T>((*f)()) : std::nullopt;
    if (const auto* v = std::get_if<1>(&form)) return *v;
    return std::nullopt;
  }
};

// A value with its default, bounds, identity text and process-wide id. Copied by value:
// every widget that edits it holds its own copy.
template <class T>
struct Property {
  std::variant<T (*)(), T> default_value{T{}};  // carried, not read by the widgets
  PropertyBound<T> min;
  PropertyBound<T> max;
  std::string_view (*id_text)() = nullptr;  // e.g. "resolution_selector.width"; carried
  UniqueId id = UniqueId::next();
  T value{};
};

// The phases an edit reports.
namespace property_tag {
inline constexpr std::uint8_t kBegin = 0;
inline constexpr std::uint8_t kChange = 1;
inline constexpr std::uint8_t kCommit = 2;
}  // namespace property_tag

// A changed value for the receiver that owns the property with `id`. The receiver
// recognises the value by its C++ type (`value_as`): every value type, each one-byte enum
// included, is a type of its own, so a value of another type with a matching id is
// ignored. A clone always reports a commit, whatever the phase of the message it copies.
struct PropertyMessage : Message {
  std::any value;
  UniqueId id;
  std::uint8_t tag = property_tag::kCommit;

  PropertyMessage() = default;
  PropertyMessage(std::any value, UniqueId id, std::uint8_t tag = property_tag::kCommit)
      : value(std::move(value)), id(id), tag(tag) {}

  std::unique_ptr<Message> clone_box() const override {
    return std::make_unique<PropertyMessage>(value, id, property_tag::kCommit);
  }
  AnyRef as_any() const override { return AnyRef::of(this); }

  template <class T>
  const T* value_as() const {
    return std::any_cast<T>(&value);
  }
};

// Turns a property into the message to send: a shared closure (copies share it) or a
// plain function.
template <class T>
class PropertyCallback {
 public:
  using Function = std::unique_ptr<Message> (*)(const Property<T>&);
  using Closure = std::function<std::unique_ptr<Message>(const Property<T>&)>;

  PropertyCallback(Function function) : target_(function) {}  // NOLINT: implicit
  explicit PropertyCallback(Closure closure)
      : target_(std::make_shared<const Closure>(std::move(closure))) {}

  std::unique_ptr<Message> operator()(const Property<T>& property) const {
    if (const auto* f = std::get_if<Function>(&target_)) return *f ? (*f)(property) : nullptr;
    const auto& closure = std::get<std::shared_ptr<const Closure>>(target_);
    return closure && *closure ? (*closure)(property) : nullptr;
  }

 private:
  std::variant<Function, std::shared_ptr<const Closure>> target_;
};

// Where a property widget's messages go (a node, or the queue when `target` is absent) and
// the callbacks of the three phases. Copied unchanged to the widgets a widget opens.
template <class T>
struct PropertyBinding {
  std::optional<NodeAddress> target;
  std::optional<PropertyCallback<T>> on_begin;
  std::optional<PropertyCallback<T>> on_change;
  std::optional<PropertyCallback<T>> on_commit;
};

// The standard callback: a commit `PropertyMessage` holding a copy of the value.
template <class T>
std::unique_ptr<Message> make_property_message(const Property<T>& property) {
  return std::make_unique<PropertyMessage>(std::any(property.value), property.id, property_tag::kCommit);
}

// The output that sends `message`: one node message to the target, or the message alone in
// the message list without one. A null message gives an empty output.
FrameOutput emit(const std::optional<NodeAddress>& target, std::unique_ptr<Message> message);
template <class T>
FrameOutput emit(const PropertyBinding<T>& binding, std::unique_ptr<Message> message) {
  return emit(binding.target, std::move(message));
}

// Calls the callback, when present, with the property and flushes its message at once.
void emit_now(const NodeContext& context, const std::optional<NodeAddress>& target,
              std::unique_ptr<Message> message);
template <class T>
void report(const NodeContext& context, const PropertyBinding<T>& binding,
            const std::optional<PropertyCallback<T>>& callback, const Property<T>& property) {
  if (callback) emit_now(context, binding.target, (*callback)(property));
}

// v within the property's bounds, each evaluated now; no check that lower ≤ upper (with
// lower > upper the result is the upper bound).
template <class T>
T clamp_to_bounds(const Property<T>& property, T v) {
  if (auto lower = property.min.get(); lower && v < *lower) v = *lower;
  if (auto upper = property.max.get(); upper && *upper < v) v = *upper;
  return v;
}

// Stores the value of a `PropertyMessage` addressed to this property when its type is T
// and it differs from the stored one. True when the value changed.
template <class T>
bool receive_property_message(Property<T>& property, const Message& message) {
  const auto* change = message_as<PropertyMessage>(message);
  if (!change || change->id != property.id) return false;
  const T* value = change->value_as<T>();
  if (!value || *value == property.value) return false;
  property.value = *value;
  return true;
}

}  // namespace orvel
