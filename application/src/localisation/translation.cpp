#include <mutex>

#include "application/translation.h"

namespace orvel {
namespace {

struct LocaleCell {
  std::mutex mutex;
  std::shared_ptr<const std::string> code = std::make_shared<const std::string>("en");
};

LocaleCell& locale_cell() {
  static LocaleCell cell;
  return cell;
}

}  // namespace

std::shared_ptr<const std::string> current_locale() {
  auto& cell = locale_cell();
  std::lock_guard lock(cell.mutex);
  return cell.code;
}

void set_current_locale(std::string_view code) {
  auto fresh = std::make_shared<const std::string>(code);
  auto& cell = locale_cell();
  std::lock_guard lock(cell.mutex);
  cell.code = std::move(fresh);
}

std::optional<std::string_view> cut_locale_region(std::string_view locale) {
  const auto dash = locale.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view cut = locale.substr(0, dash);
  while (cut.size() >= 2 && cut.substr(cut.size() - 2) == "-x") cut.remove_suffix(2);
  return cut;
}

void TranslationCatalogue::add_locale(std::string_view code, std::initializer_list<Entry> entries) {
  auto& table = locales_[code];
  table.reserve(table.size() + entries.size());
  for (const auto& [key, text] : entries) table.insert_or_assign(key, text);
}

std::optional<std::string_view> TranslationCatalogue::translate(std::string_view locale,
                                                                std::string_view key) const {
  const auto table = locales_.find(locale);
  if (table == locales_.end()) return std::nullopt;
  const auto text = table->second.find(key);
  if (text == table->second.end()) return std::nullopt;
  return text->second;
}

std::optional<std::string_view> TranslationCatalogue::lookup(std::string_view locale,
                                                             std::string_view key) const {
  if (auto text = translate(locale, key)) return text;
  for (auto code = cut_locale_region(locale); code; code = cut_locale_region(*code)) {
    if (auto text = translate(*code, key)) return text;
  }
  return translate("en", key);
}

}  // namespace orvel
