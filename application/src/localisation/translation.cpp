/*
 * Keeps the process-wide current locale and finds texts in sorted catalogue tables. A lookup tries
 * the exact locale, then shorter forms of it, then English, and reports nothing if all fail.
 * Placeholders are filled in a separate step afterwards. The locale sits behind a mutex and is
 * handed out as a shared immutable string, so readers hold the lock only for a pointer copy.
 */
#include "application/translation.h"

#include <algorithm>

namespace orvel {
namespace {

struct LocaleCell {
  std::mutex mutex;
  std::shared_ptr<const std::string> code = std::make_shared<const std::string>("en");
};

LocaleCell& locale_cell() {
  // Built at first use, so code that runs during static initialisation can already ask for the
  // locale.
  static LocaleCell cell;
  return cell;
}

bool is_placeholder_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

std::shared_ptr<const std::string> current_locale() {
  auto& cell = locale_cell();
  std::lock_guard lock(cell.mutex);
  return cell.code;
}

void set_current_locale(std::string_view code) {
  // Allocated before the lock is taken, to keep the locked part down to a swap.
  auto fresh = std::make_shared<const std::string>(code);
  auto& cell = locale_cell();
  std::lock_guard lock(cell.mutex);
  cell.code.swap(fresh);
  // The previous text is released outside the lock, by `fresh`, unless a reader holds it.
}

// Drops the last subtag: "zh-Hant-TW" gives "zh-Hant", then "zh", then nothing. A trailing "-x"
// only introduces private subtags, so "en-x-foo" goes straight to "en".
std::optional<std::string_view> cut_locale_region(std::string_view locale) {
  const auto dash = locale.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view cut = locale.substr(0, dash);
  while (cut.ends_with("-x")) cut.remove_suffix(2);
  return cut;
}

std::vector<std::string_view> TranslationCatalogue::locale_codes() const {
  std::vector<std::string_view> codes;
  codes.reserve(locales_.size());
  for (const CatalogueLocale& locale : locales_) codes.push_back(locale.code);
  return codes;
}

std::optional<std::span<const CatalogueEntry>> TranslationCatalogue::locale_entries(
    std::string_view locale) const {
  // The binary search needs locales_ sorted by code. It returns the first code not less than the
  // one sought, hence the check for equality.
  const auto found = std::lower_bound(locales_.begin(), locales_.end(), locale,
                                      [](const CatalogueLocale& l, std::string_view code) { return l.code < code; });
  if (found == locales_.end() || found->code != locale) return std::nullopt;
  return found->entries;
}

std::optional<std::string_view> TranslationCatalogue::translate(std::string_view locale,
                                                                std::string_view key) const {
  const auto entries = locale_entries(locale);
  if (!entries) return std::nullopt;
  // Entries must be sorted by key within their locale, or existing keys would be missed.
  const auto found = std::lower_bound(entries->begin(), entries->end(), key,
                                      [](const CatalogueEntry& e, std::string_view k) { return e.key < k; });
  if (found == entries->end() || found->key != key) return std::nullopt;
  return found->text;
}

std::optional<std::string_view> TranslationCatalogue::lookup(std::string_view locale,
                                                             std::string_view key) const {
  if (auto text = translate(locale, key)) return text;
  // Each cut is shorter than the last, so the loop ends once no dash is left.
  for (auto code = cut_locale_region(locale); code; code = cut_locale_region(*code)) {
    if (auto text = translate(*code, key)) return text;
  }
  return translate("en", key);
}

// Replaces each %{name} that has a value and leaves unknown ones as written: "%{n} of %{total}"
// with only n = 3 gives "3 of %{total}". Inserted values are not scanned again, so a "%{" inside
// one stays plain text.
std::string fill_placeholders(std::string_view text, std::span<const Placeholder> values) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;  // text before this index is in `out`
  for (std::size_t at = text.find("%{"); at != std::string_view::npos; at = text.find("%{", at)) {
    std::size_t end = at + 2;
    while (end < text.size() && is_placeholder_name_char(text[end])) ++end;
    if (end == text.size() || text[end] != '}') {
      // Stepping by one lets a later start be found: in "%{a%{b}" the search resumes at 1 and
      // finds "%{b}" at 3.
      at += 1;  // not a placeholder: its "%" stays plain text
      continue;
    }
    const std::string_view name = text.substr(at + 2, end - at - 2);
    const auto value = std::find_if(values.begin(), values.end(),
                                    [&](const Placeholder& p) { return p.name == name; });
    if (value != values.end()) {
      out.append(text, copied, at - copied);
      out.append(value->value);
      // Moves only on a replacement, so skipped text, unknown placeholders included, is copied
      // with the next piece.
      copied = end + 1;
    }
    at = end + 1;
  }
  out.append(text, copied);
  return out;
}

}  // namespace orvel
