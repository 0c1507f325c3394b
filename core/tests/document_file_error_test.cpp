/*
 * Checks how document errors turn into text. Plain kinds print their enumerator's name, and the
 * kind that carries an extension prints it as a quoted, escaped literal. The quoting helper is
 * then tested by itself on the same escapes and on bytes that are not valid UTF-8.
 */
#include "core/document/document_file_error.h"

#include <gtest/gtest.h>

#include "core/debug_text.h"

namespace orvel {
namespace {

TEST(DocumentFileError, DebugTextsInIndexOrder) {
  using K = DocumentFileErrorKind;
  const std::pair<K, std::string_view> cases[] = {
      {K::FileSystemPermissionDenied, "FileSystemPermissionDenied"},
      {K::FileWriteFailed, "FileWriteFailed"},
      {K::FileNotFound, "FileNotFound"},
      {K::FileCorrupted, "FileCorrupted"},
      {K::FileExtensionError, "FileExtensionError"},
      {K::FileVersioningError, "FileVersioningError"},
      {K::CompressionError, "CompressionError"},
      {K::SerializationError, "SerializationError"},
      {K::DeserializationError, "DeserializationError"},
  };
  // The row number doubles as the expected enumerator value, so moving or inserting a kind fails
  // here even when its text is still right.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(cases[i].first), i);
    EXPECT_EQ(DocumentFileError(cases[i].first).debug_text(), cases[i].second);
  }
  // Kept out of the table because its text takes an argument. Nine rows use up 0 to 8, which makes
  // 9 the next value.
  EXPECT_EQ(static_cast<std::size_t>(K::InvalidFileExtension), 9u);
}

TEST(DocumentFileError, InvalidFileExtensionShowsTheTextAsAQuotedLiteral) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"(InvalidFileExtension(""))"},
      {"txt", R"(InvalidFileExtension("txt"))"},
      {"a\"b\\c", R"(InvalidFileExtension("a\"b\\c"))"},
      {"tab\there\n", R"(InvalidFileExtension("tab\there\n"))"},
  };
  for (const auto& [extension, expected] : cases) {
    const auto e = DocumentFileError::invalid_file_extension(extension);
    EXPECT_EQ(e.debug_text(), expected);
    EXPECT_EQ(fmt::format("Document controller error: {}", e), "Document controller error: " + expected);
  }
}

TEST(DebugQuoted, EscapesQuotesBackslashesAndControlCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"/tmp/a\"b.orv", R"("/tmp/a\"b.orv")"},
      {"back\\slash", R"("back\\slash")"},
      {"\r\n\t", R"("\r\n\t")"},
      {std::string("nul\0", 4), R"("nul\0")"},
      {"\x1b[0m", R"("\u{1b}[0m")"},
      {"del\x7f", R"("del\u{7f}")"},
      {"\xc2\x85", R"("\u{85}")"},
      {"\xe6\x97\xa5\xe6\x9c\xac", "\"\xe6\x97\xa5\xe6\x9c\xac\""},
      {"bad\xff", "\"bad\xef\xbf\xbd\""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(debug_quoted(text), expected);
}

}  // namespace
}  // namespace orvel
