#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvel {

// UTF-8 helpers; every function here is safe on untrusted bytes.

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Length in bytes of the longest prefix of ASCII bytes (below 0x80), read a word at a time.
std::size_t ascii_prefix(std::string_view bytes);

// Length in bytes of the longest valid prefix.
std::size_t valid_utf8_prefix(std::string_view bytes);

// Replaces each maximal ill-formed subpart with U+FFFD, as the Unicode standard recommends.
std::string utf8_lossy(std::string_view bytes);

// Decodes the scalar value starting at bytes[pos] and advances pos past it; on an
// ill-formed sequence returns nothing and advances pos past the maximal subpart.
std::optional<char32_t> decode_utf8(std::string_view bytes, std::size_t& pos);

// Appends the UTF-8 form of a scalar value (surrogates and values past U+10FFFF give U+FFFD).
void append_utf8(std::string& out, char32_t scalar);

// The Unicode White_Space property (25 code points).
bool is_unicode_white_space(char32_t c);

// The text without White_Space at either end; ill-formed bytes count as content.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace orvel
