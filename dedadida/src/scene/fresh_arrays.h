#pragma once

// reserve_fresh and reserve_claimed live beside the memory advice they use.
#include "base/huge_pages.h"
