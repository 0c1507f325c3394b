#pragma once

#include <cstdint>

#include "core/model/enums.h"

namespace orvel::model {

// What a content value from outside the document (a message's byte) means: any value past
// the known ones shows the reference board, so it never selects a camera or page by accident.
constexpr ViewportSceneContent checked_panel_content(ViewportSceneContent content) {
  return static_cast<std::uint8_t>(content) <= static_cast<std::uint8_t>(ViewportSceneContent::ReferenceBoard)
             ? content
             : ViewportSceneContent::ReferenceBoard;
}

}  // namespace orvel::model
