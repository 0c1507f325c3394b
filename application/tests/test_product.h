#pragma once

#include <mutex>

#include "product/product.h"

namespace orvel::testing {

// Sets Orvel's product descriptor once for the whole test program.
inline void ensure_product() {
  static std::once_flag once;
  std::call_once(once, [] { set_product(orvel_product()); });
}

}  // namespace orvel::testing
