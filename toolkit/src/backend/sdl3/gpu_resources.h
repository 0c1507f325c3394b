#pragma once

// The one place the platform learns what the GPU context is.
#include "toolkit/gpu_stand_in.h"
