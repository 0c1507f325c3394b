/*
 * Keeps the process-wide product descriptor in a write-once cell and derives slugs from display
 * names. set_product must run before product() or product_slug(), while slug_of works on its
 * argument alone.
 */
#include "product/product.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include "base/set_once.h"
#include "base/utf8.h"

namespace orvel {
namespace {

// Constant initialisation makes the cell ready before any dynamic initialiser runs.
constinit SetOnce<Product> g_product;

bool is_alphanumeric(char32_t c) {
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

// Full lower-case mapping of one character, without context (a lone capital sigma maps
// to the medial form).
void append_lowercase(std::string& out, char32_t c) {
  icu::UnicodeString text(static_cast<UChar32>(c));
  // The root locale keeps slugs the same on every machine; under Turkish rules "I" would
  // lower-case to a dotless i.
  text.toLower(icu::Locale::getRoot());
  std::string lowered;
  text.toUTF8String(lowered);
  out += lowered;
}

}  // namespace

Product orvel_product() {
  return Product{
      .codename = "morvat",
      .name = "orvel",
      .display_name = "Orvel",
      .version_major = 1,
      .version_minor = 4,
      .version_patch = 3,
      .build_date = "2026-10-19",
      .document_extension = "orv",
  };
}

void set_product(const Product& product) { g_product.set(product, "Product already initialized"); }

const Product& product() { return g_product.get("Product not initialized"); }

std::string slug_of(std::string_view display_name) {
  std::string out;
  bool after_separator = false;
  std::size_t pos = 0;
  while (pos < display_name.size()) {
    // Moves pos past what it read, which is what ends the loop. Undecodable input yields no
    // character and counts as a separator.
    const auto c = decode_utf8(display_name, pos);
    if (c && is_alphanumeric(*c)) {
      append_lowercase(out, *c);
      after_separator = false;
    } else if (!out.empty() && !after_separator) {
      // Skipped while out is empty, so leading separators vanish: "--A  b" becomes "a-b".
      out.push_back('-');
      after_separator = true;
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? std::string("app") : out;
}

std::string product_slug() { return slug_of(product().display_name); }

}  // namespace orvel
