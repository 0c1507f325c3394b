#pragma once

namespace orvel {

// The runtime view record of one viewport panel, paired by position with the model's
// panels. The viewport and the camera controller give it its content.
struct PanelViewState {};

}  // namespace orvel
