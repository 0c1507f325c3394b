#pragma once

// The depth test of the viewport's pipelines: a Depth32Float buffer holding reversed depth (near
// is 1), so a nearer or equal fragment passes. The format has no stencil, which stays untouched.

#include "webgpu/webgpu.h"

namespace orvel {

inline WGPUDepthStencilState viewport_depth_state(bool write_depth) {
  WGPUDepthStencilState depth{};
  depth.format = WGPUTextureFormat_Depth32Float;
  depth.depthWriteEnabled = write_depth ? WGPUOptionalBool_True : WGPUOptionalBool_False;
  depth.depthCompare = WGPUCompareFunction_GreaterEqual;
  depth.stencilFront = {WGPUCompareFunction_Always, WGPUStencilOperation_Keep, WGPUStencilOperation_Keep,
                        WGPUStencilOperation_Keep};
  depth.stencilBack = depth.stencilFront;
  depth.stencilReadMask = 0xFFFFFFFF;
  depth.stencilWriteMask = 0xFFFFFFFF;
  return depth;
}

}  // namespace orvel
