#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvel {

// Which product this process is. Set once at start-up, read everywhere.
struct Product {
  std::string_view codename;
  std::string_view name;
  std::string_view display_name;
  std::uint64_t version_major = 0;
  std::uint64_t version_minor = 0;
  std::uint64_t version_patch = 0;
  std::string_view build_date;
  std::string_view document_extension;
};

// Orvel's own descriptor, as application start-up sets it.
Product orvel_product();

// Stores the descriptor; a second call stops with "Product already initialized".
void set_product(const Product& product);
// The descriptor; before set_product stops with "Product not initialized". Any thread.
const Product& product();

// Lower-case, file-system-friendly form of a display name: alphanumerics lower-cased,
// every run of other characters one "-", no leading or trailing "-", "app" when empty.
std::string slug_of(std::string_view display_name);
// slug_of(product().display_name), computed anew on every call.
std::string product_slug();

}  // namespace orvel
