// Counts the allocations this binary's threads make while a flag is set, to show that a
// lookup allocates nothing.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string_view>

#include "application/translation.h"

namespace {

thread_local bool counting = false;
thread_local std::size_t allocations = 0;

void* counted_allocation(std::size_t size) {
  if (counting) ++allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
// The nothrow forms too (std::stable_sort's buffer uses them), so every delete frees what malloc gave.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (counting) ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace orvel {
namespace {

TEST(Lookup, AllocatesNothing) {
  using Lookup = std::optional<std::string_view> (*)(std::string_view, std::string_view);
  const Lookup lookups[] = {translate_key, application_catalogue_try_translate};
  const std::string_view keys[] = {"notification.layer.resized", "blend_modes.multiply",
                                   "settings.keymap.missing_entry"};
  const std::string_view locales[] = {"zh", "zh-Hans-CN", "de-CH-x-foo", "", "en"};
  for (const Lookup lookup : lookups) lookup("en", "warm.up");  // the first lookup builds

  counting = true;
  ::operator delete(::operator new(16));  // the counter sees allocations
  counting = false;
  ASSERT_EQ(allocations, 1u);
  allocations = 0;

  std::size_t found = 0;
  counting = true;
  for (const Lookup lookup : lookups) {
    for (const auto locale : locales) {
      for (const auto key : keys) found += lookup(locale, key).has_value();
    }
  }
  counting = false;
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(found, std::size(lookups) * std::size(locales));  // each catalogue holds one of the keys
}

}  // namespace
}  // namespace orvel
