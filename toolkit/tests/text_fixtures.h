#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "toolkit/font_set.h"

namespace orvel::testing {

// The UI face (face 0 of the embedded collection), parsed once per test program.
inline const std::shared_ptr<const FontSet>& ui_font() {
  static const std::shared_ptr<const FontSet> font = load_embedded_font_set();
  return font;
}

// DejaVu Sans from the system (fonts-dejavu-core): Latin ligatures and Hebrew.
inline const std::shared_ptr<const FontSet>& dejavu_font() {
  static const std::shared_ptr<const FontSet> font = [] {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto set = FontSet::from_bytes(std::move(bytes), 0);
    return set ? std::move(set).value() : nullptr;
  }();
  return font;
}

}  // namespace orvel::testing
