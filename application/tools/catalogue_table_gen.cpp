// Build-time tool: turns one catalogue source file (TOML, one table per locale of quoted
// keys to texts) into a C++ source of constant tables sorted by key, so the program reads
// no file at run time and building a catalogue copies no text.
//
//   catalogue_table_gen <catalogue.toml> <output.cpp> <accessor function name> <header>
//
// <header> is the include that declares the accessor.
#include <toml++/toml.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// One table of the catalogue. After read_catalogue() its entries are in ascending key order.
struct Locale {
  std::string code;
  std::vector<std::pair<std::string, std::string>> entries;  // key, text
};

// Two to five dot-separated segments of lower-case ASCII letters, digits and "_".
bool is_localisation_key(std::string_view key) {
  // Starts at 1 because there is one segment more than there are dots: "menu.file.open" has two
  // dots and three segments.
  int segments = 1;
  std::size_t segment_length = 0;
  for (const char c : key) {
    if (c == '.') {
      // Refuses a leading dot and two dots in a row; the length test at the end refuses a trailing
      // dot and an empty key.
      if (segment_length == 0) return false;
      ++segments;
      segment_length = 0;
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
      ++segment_length;
    } else {
      return false;
    }
  }
  return segment_length > 0 && segments >= 2 && segments <= 5;
}

bool is_locale_code(std::string_view code) {
  return !code.empty() && std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// A C++ string literal of the UTF-8 text; octal escapes keep a following digit apart.
std::string cpp_literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, the bytes of non-ASCII UTF-8 are negative and would pass for control
    // characters below. As unsigned values they are 0x80 or more and are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      // An octal escape takes at most three digits, so writing all three ends it: a newline before
      // "1" becomes \0121, read as \012 and then 1.
      std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Prints path:line:column, the form compilers use, and ends the process, so callers need no path
// for carrying on after an error.
[[noreturn]] void fail(const std::string& path, const toml::source_region& where, const std::string& message) {
  std::cerr << path << ":" << where.begin.line << ":" << where.begin.column << ": " << message << "\n";
  std::exit(1);
}

// Checks the whole catalogue while copying it into Locale records, and stops the program at the
// first fault. The result is sorted by locale code and, within a locale, by key.
std::vector<Locale> read_catalogue(const std::string& path) {
  toml::table root;
  try {
    root = toml::parse_file(path);
  } catch (const toml::parse_error& error) {
    fail(path, error.source(), std::string(error.description()));
  }
  std::vector<Locale> locales;
  for (const auto& [code, node] : root) {
    const toml::table* table = node.as_table();
    if (!table) fail(path, node.source(), "a locale must be a table, such as [en]");
    if (!is_locale_code(code.str())) fail(path, code.source(), "not a locale code: " + std::string(code.str()));
    // The reference holds for this pass only; the next emplace_back may move the elements.
    Locale& locale = locales.emplace_back();
    locale.code = code.str();
    for (const auto& [key, value] : *table) {
      // An unquoted menu.open = "x" is a dotted key in TOML and arrives as a table named menu.
      // Testing for that first gives the helpful message; the key check would only complain about
      // "menu".
      if (value.is_table()) fail(path, key.source(), "quote the key so that its dots stay part of it");
      if (!is_localisation_key(key.str())) fail(path, key.source(), "not a localisation key: " + std::string(key.str()));
      const auto text = value.value<std::string>();
      if (!value.is_string() || !text) fail(path, value.source(), "a text must be a string");
      locale.entries.emplace_back(std::string(key.str()), *text);
    }
    // std::string compares bytes as unsigned char: ascending byte order, as lookups expect.
    std::sort(locale.entries.begin(), locale.entries.end());
  }
  std::sort(locales.begin(), locales.end(), [](const Locale& a, const Locale& b) { return a.code < b.code; });
  return locales;
}

// Builds the output in two passes over the locales: first an array of entries for each, then the
// list that refers to those arrays. Both passes name an array by the locale's index, so the order
// must not change between them.
std::string write_tables(const std::string& source_name, const std::vector<Locale>& locales,
                         const std::string& accessor, const std::string& header) {
  std::ostringstream out;
  out << "// Generated from " << source_name << " by catalogue_table_gen; edit that file instead.\n"
      << "#include \"" << header << "\"\n\n"
      << "namespace orvel {\nnamespace {\n";
  for (std::size_t i = 0; i < locales.size(); ++i) {
    // C++ has no zero-length arrays, so a locale without texts gets none and is listed with {}
    // below. Numbers are not closed up: if locale 1 is empty, the arrays are locale_0 and
    // locale_2.
    if (locales[i].entries.empty()) continue;
    // The index is used in the name because a code may contain "-", which an identifier cannot.
    out << "\n// " << locales[i].code << "\n"
        << "constexpr CatalogueEntry locale_" << i << "[] = {\n";
    for (const auto& [key, text] : locales[i].entries) {
      out << "    {" << cpp_literal(key) << ", " << cpp_literal(text) << "},\n";
    }
    out << "};\n";
  }
  out << "\nconstexpr CatalogueLocale locales[] = {\n";
  for (std::size_t i = 0; i < locales.size(); ++i) {
    out << "    {" << cpp_literal(locales[i].code) << ", ";
    if (locales[i].entries.empty()) {
      out << "{}";
    } else {
      out << "locale_" << i;
    }
    out << "},\n";
  }
  // The accessor stands outside the unnamed namespace so that other sources can link to it. Its
  // span points at a constant of static lifetime.
  out << "};\n\n}  // namespace\n\n"
      << "std::span<const CatalogueLocale> " << accessor << "() { return locales; }\n\n"
      << "}  // namespace orvel\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 means wrong usage, 1 a bad catalogue or an output that cannot be written.
  if (argc != 5) {
    std::cerr << "usage: catalogue_table_gen <catalogue.toml> <output.cpp> <accessor function name> <header>\n";
    return 2;
  }
  const std::string input = argv[1];
  // Runs before the output is opened, so a faulty catalogue leaves an earlier output file as it
  // was.
  const std::vector<Locale> locales = read_catalogue(input);
  // Without any locale the generated list would be an empty array, which does not compile.
  if (locales.empty()) {
    std::cerr << input << ": no locale tables\n";
    return 1;
  }
  // Without a slash, find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole name.
  // "data/texts.toml" becomes "texts.toml".
  const std::string source_name = input.substr(input.find_last_of('/') + 1);
  const std::string text = write_tables(source_name, locales, argv[3], argv[4]);
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  // Tested after close(), which flushes, so one check covers a failed open, write or flush.
  if (!file) {
    std::cerr << argv[2] << ": cannot write\n";
    return 1;
  }
  return 0;
}
