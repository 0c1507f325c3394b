/*
 * Keeps named values in numbered sets, all held by one process-wide registry behind one mutex. A
 * caller creates a set, stores strings, integers or pointers in it through the typed setters, and
 * reads them back with a default. The setters and getters share two templates that treat an
 * unknown set or a null name as an ordinary miss: storing returns false, reading returns the
 * default.
 */
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <variant>

#include "sdl3/sdl3.h"

namespace orvel::sdl3 {
namespace {

using Value = std::variant<std::string, std::int64_t, void*>;

struct Registry {
  std::mutex mutex;
  PropertiesID next = 1;
  // The transparent std::less<> lets get_value look a name up by its const char* without building
  // a std::string.
  std::unordered_map<PropertiesID, std::map<std::string, Value, std::less<>>> sets;
};

Registry& registry() {
  static Registry* r = new Registry;  // lives until process end; windows may outlive statics
  return *r;
}

template <class T>
bool set_value(PropertiesID props, const char* name, T value) {
  if (!name) return false;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.sets.find(props);
  if (it == r.sets.end()) return false;
  // Storing under a name already in use replaces the value, even one of another type.
  it->second[name] = Value(std::move(value));
  return true;
}

template <class T>
T get_value(PropertiesID props, const char* name, T fallback) {
  if (!name) return fallback;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.sets.find(props);
  if (it == r.sets.end()) return fallback;
  auto found = it->second.find(name);
  if (found == it->second.end()) return fallback;
  // There is no conversion: a number read through GetStringProperty gives the default.
  if (const T* v = std::get_if<T>(&found->second)) return *v;
  return fallback;
}

}  // namespace

PropertiesID CreateProperties() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const PropertiesID id = r.next++;
  r.sets[id];
  return id;
}

void DestroyProperties(PropertiesID props) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Erasing an unknown id does nothing. What a stored pointer refers to is not freed.
  r.sets.erase(props);
}

bool SetStringProperty(PropertiesID props, const char* name, const char* value) {
  // A null value is stored as an empty string; it does not remove the name.
  return set_value(props, name, std::string(value ? value : ""));
}
bool SetNumberProperty(PropertiesID props, const char* name, std::int64_t value) {
  return set_value(props, name, value);
}
bool SetPointerProperty(PropertiesID props, const char* name, void* value) {
  return set_value(props, name, value);
}
std::string GetStringProperty(PropertiesID props, const char* name, const char* default_value) {
  return get_value(props, name, std::string(default_value ? default_value : ""));
}
std::int64_t GetNumberProperty(PropertiesID props, const char* name, std::int64_t default_value) {
  return get_value(props, name, default_value);
}
void* GetPointerProperty(PropertiesID props, const char* name, void* default_value) {
  return get_value(props, name, default_value);
}

}  // namespace orvel::sdl3
