#pragma once
// What one `update_frame` shares between its steps (private to the driver's sources).
#include <vector>

#include "toolkit/application_driver.h"

namespace orvel {

struct ApplicationDriver::Frame {
  Duration elapsed;
  bool changed = false;    // ends the frame with a redraw request
  bool recompose = false;  // overlay shapes of all layers are recomposed after the layers
  std::vector<ViewportRecord> viewport_records;
};

}  // namespace orvel
