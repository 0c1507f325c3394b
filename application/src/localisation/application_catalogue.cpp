/*
 * Holds the document notification texts in English, Japanese and Chinese and looks them up by key.
 * The catalogue is built at the first lookup and shared by all later ones.
 * application_text_or_key() adds the current locale to a key and falls back to the key itself, so
 * a caller gets some text in any case.
 */
#include "application/translation.h"

namespace orvel {
namespace {

// Only the document notifications so far; the other groups join as their screens do.
TranslationCatalogue build_application_catalogue() {
  TranslationCatalogue catalogue;
  // Keys stand in ascending order, the order that the binary search in
  // TranslationCatalogue::translate() depends on.
  catalogue.add_locale("en", {
      {"document.notifications.created", "New document created successfully"},
      {"document.notifications.loaded", "Document loaded successfully"},
      {"document.notifications.opened", "Document opened successfully"},
      {"document.notifications.saved", "Document saved successfully"},
  });
  catalogue.add_locale("ja", {
      {"document.notifications.created", "新しいドキュメントを作成しました"},
      {"document.notifications.loaded", "ドキュメントを読み込みました"},
      {"document.notifications.opened", "ドキュメントを開きました"},
      {"document.notifications.saved", "ドキュメントを保存しました"},
  });
  catalogue.add_locale("zh", {
      {"document.notifications.created", "已成功创建新文档"},
      {"document.notifications.loaded", "已成功加载文档"},
      {"document.notifications.opened", "已成功打开文档"},
      {"document.notifications.saved", "已成功保存文档"},
  });
  return catalogue;
}

const TranslationCatalogue& application_catalogue() {
  // A function-local static is the one-time guard: concurrent first lookups build it once.
  static const TranslationCatalogue catalogue = build_application_catalogue();
  return catalogue;
}

}  // namespace

std::optional<std::string_view> application_catalogue_try_translate(std::string_view locale,
                                                                    std::string_view key) {
  return application_catalogue().lookup(locale, key);
}

std::string application_text_or_key(std::string_view key) {
  const auto locale = current_locale();
  // `locale` holds a share of the code string, so it outlives the lookup even if another thread
  // changes the locale.
  return std::string(application_catalogue_try_translate(*locale, key).value_or(key));
}

}  // namespace orvel
