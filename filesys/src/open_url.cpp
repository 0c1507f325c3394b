/*
 * Hands a web address to the system's opener, but only after a check of its text alone: the bytes,
 * the scheme and the start of the host. The two-argument open_url makes the check and reports a
 * refusal as invalid_input and an opener's failure as other. The one-argument form only supplies
 * SDL's opener, so both pass the same gate.
 */
#include "filesys/open_url.h"

#include <string>

#include "sdl3/sdl3.h"

namespace orvel {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Only the text is lowered, so the prefix must be given in lower case.
    if (ascii_lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool is_openable_url(std::string_view url) {
  for (const char c : url) {
    // Without the cast, bytes from 0x80 up could be negative and fail the <= 0x20 test; they are
    // let through.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  std::string_view rest;
  if (starts_with_ignoring_case(url, "https://")) {
    rest = url.substr(8);
  } else if (starts_with_ignoring_case(url, "http://")) {
    rest = url.substr(7);
  } else {
    return false;
  }
  // A host must follow: "https:///x" names no host.
  return !rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#';
}

IoResult open_url(std::string_view url, const std::function<bool(const char*)>& opener) {
  if (!is_openable_url(url)) return Err{IoError::invalid_input("Only http and https URLs are opened")};
  // A string_view need not end in a NUL, which the opener relies on. Embedded NULs were refused
  // above, so c_str() shows it the whole URL.
  const std::string text(url);
  if (!opener || !opener(text.c_str())) return Err{IoError::other("The URL could not be opened")};
  return {};
}

IoResult open_url(std::string_view url) {
  return open_url(url, [](const char* text) { return sdl3::OpenURL(text); });
}

}  // namespace orvel
