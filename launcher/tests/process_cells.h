#pragma once
// The product and the GPU features are process-wide cells that may be set only once; every test
// of a binary that needs them goes through here.

#include "gpu/main_gpu_features.h"
#include "product/product.h"

namespace orvel::testing {

inline void set_process_cells_once() {
  static const bool done = [] {
    set_product(orvel_product());
    set_main_gpu_features(startup_gpu_features());
    return true;
  }();
  (void)done;
}

}  // namespace orvel::testing
