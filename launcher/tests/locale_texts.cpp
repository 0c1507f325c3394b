/*
 * Collects the texts a widget tree shows and decides whether they belong to one locale. Collection
 * walks the nodes, and in its fuller form also paints the tree with a text log attached. For the
 * check, the locale's catalogue texts are indexed as exact strings or as patterns cut at their
 * placeholders, and each shown text is tried against values, exact texts, patterns and key
 * bindings in turn. The index holds views, so the characters of the catalogues and of the kept
 * texts must outlive it.
 */
#include "locale_texts.h"

#include <algorithm>
#include <unordered_set>

#include "application/catalogue_tables.h"
#include "ui/ui_text.h"
#include "core/settings/keymap_binding.h"
#include "toolkit/label.h"

namespace orvel::testing {
namespace {

bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Letters other than the "x" of a size ("1024x512", "2048 x 1024").
bool has_latin_letter(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Just ASCII letters count. The bytes of a multi-byte UTF-8 character are all 0x80 or above,
    // so Japanese or Chinese text holds no letter in this sense.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) continue;
    if (c != 'x') return true;
    std::size_t before = i, after = i + 1;
    while (before > 0 && text[before - 1] == ' ') --before;
    while (after < text.size() && text[after] == ' ') ++after;
    // In "2048 x 1024" the nearest characters past the spaces are 8 and 1, so the "x" belongs to a
    // size. In "xx" the first one has nothing before it and counts as a letter.
    if (before == 0 || after == text.size() || !is_digit(text[before - 1]) || !is_digit(text[after])) return true;
  }
  return false;
}

// A text cut at its placeholders: the literal pieces, one more than the placeholders.
std::vector<std::string_view> literal_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t copied = 0;
  for (std::size_t at = text.find("%{"); at != std::string_view::npos; at = text.find("%{", at)) {
    std::size_t end = at + 2;
    while (end < text.size() && is_name_char(text[end])) ++end;
    // An unclosed "%{" or one with a character outside the name set stays literal text; the search
    // resumes just after its "%".
    if (end == text.size() || text[end] != '}') {
      at += 1;
      continue;
    }
    pieces.push_back(text.substr(copied, at - copied));
    copied = at = end + 1;
  }
  // The tail is pushed even when empty, so a single piece means a text without placeholders: "a
  // %{n}" gives "a " and "".
  pieces.push_back(text.substr(copied));
  return pieces;
}

class LocaleTexts {
 public:
  LocaleTexts(std::string_view locale, std::span<const std::string_view> kept) : kept_(kept.begin(), kept.end()) {
    for (const auto tables : {core_catalogue_tables(), ui_catalogue_tables(), application_catalogue_tables()}) {
      for (const CatalogueLocale& table : tables) {
        // A locale code found in no table leaves both indexes empty; then just values, kept texts
        // and key bindings pass.
        if (table.code != locale) continue;
        for (const CatalogueEntry& entry : table.entries) {
          std::vector<std::string_view> pieces = literal_pieces(entry.text);
          if (pieces.size() == 1) {
            exact_.insert(entry.text);
          } else {
            patterns_.push_back(std::move(pieces));
          }
        }
      }
    }
  }

  bool passes(std::string_view text) const {
    if (is_value(text) || exact_.contains(text)) return true;
    for (const auto& pieces : patterns_)
      if (fills(text, pieces, 0)) return true;
    return is_binding(text);
  }

 private:
  // What may stand in a placeholder or on its own: no letters, or a kept text.
  bool is_value(std::string_view text) const { return !has_latin_letter(text) || kept_.contains(text); }

  // Whether `text` is `pieces[i]`, a value, `pieces[i + 1]`, ... to the last piece.
  bool fills(std::string_view text, const std::vector<std::string_view>& pieces, std::size_t i) const {
    // Backtracking match. With the pieces "'" and "' を選択", the text "'Body' を選択" loses its quote,
    // the cut grows to 4, "Body" passes as a kept text, and the rest equals the last piece.
    if (!text.starts_with(pieces[i])) return false;
    text.remove_prefix(pieces[i].size());
    if (i + 1 == pieces.size()) return text.empty();
    // The cut may be 0 or the whole rest, so a placeholder can be empty and a pattern can end in
    // one.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      if (is_value(text.substr(0, cut)) && fills(text.substr(cut), pieces, i + 1)) return true;
    }
    return false;
  }

  // "Ctrl+Shift+S": the locale's modifier texts and key names joined by "+". A key name
  // alone passes only as one character, so a plain English word never passes as a key.
  bool is_binding(std::string_view text) const {
    const bool joined = text.find('+') != std::string_view::npos;
    if (!joined) return text.size() == 1 && settings::key_from_name(text).has_value();
    // The bound includes text.size() so that a trailing "+" yields an empty token and fails: for
    // "Ctrl+" the second round starts at 5, the text's length.
    for (std::size_t start = 0; start <= text.size();) {
      const std::size_t plus = std::min(text.find('+', start), text.size());
      const std::string_view token = text.substr(start, plus - start);
      if (token.empty() || !(exact_.contains(token) || settings::key_from_name(token))) return false;
      start = plus + 1;
    }
    return true;
  }

  std::unordered_set<std::string_view> kept_;
  std::unordered_set<std::string_view> exact_;
  // One entry for each catalogue text with placeholders, holding at least two pieces.
  std::vector<std::vector<std::string_view>> patterns_;
};

}  // namespace

std::vector<std::string> shown_texts(Node& root) {
  std::vector<Node*> nodes;
  collect_preorder(root, nodes);
  std::vector<std::string> texts;
  for (Node* node : nodes) {
    // A node without a widget gives null from both casts and is passed over, as is a label or
    // block whose text is unset.
    if (const auto* label = dynamic_cast<const Label*>(node->widget.get()); label && label->text) {
      texts.push_back(*label->text);
    } else if (const auto* block = dynamic_cast<const TextElement*>(node->widget.get()); block && block->text) {
      texts.push_back(*block->text);
    }
  }
  return texts;
}

std::vector<std::string> shown_texts(Node& root, ResourceDatabase& resources, const Theme* theme) {
  std::vector<std::string> texts = shown_texts(root);
  Painter painter(&resources);
  painter.scopes.push_back(0);
  painter.theme = theme;
  // The log points at the list that already holds the node texts, so painted texts are added
  // behind them and a painted label can occur twice.
  painter.text_log = &texts;
  painter.paint_layer(root);
  return texts;
}

std::vector<std::string> texts_not_in_locale(const std::vector<std::string>& texts, std::string_view locale,
                                             std::span<const std::string_view> kept) {
  // The index is built once for the whole list. The result keeps the order of the input, repeats
  // included.
  const LocaleTexts known(locale, kept);
  std::vector<std::string> foreign;
  for (const std::string& text : texts)
    if (!known.passes(text)) foreign.push_back(text);
  return foreign;
}

}  // namespace orvel::testing
