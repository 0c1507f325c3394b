#pragma once

// The one place the platform learns what the GPU context is.
#include "gpu/gpu_resources.h"
