#pragma once

#include <utility>

#include "webgpu/procs.h"

namespace orvel::webgpu {

// An owning reference to a WebGPU object: released on destruction, copied by adding a
// reference (the object lives until its last handle goes). Empty handles are allowed.
template <class H, auto AddRef, auto Release>
class Handle {
 public:
  Handle() = default;
  // Takes over one reference (what a create or get call returned).
  explicit Handle(H raw) : raw_(raw) {}
  Handle(const Handle& other) : raw_(other.raw_) {
    if (raw_) (wgpu().*AddRef)(raw_);
  }
  Handle(Handle&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  Handle& operator=(Handle other) noexcept {
    std::swap(raw_, other.raw_);
    return *this;
  }
  ~Handle() { reset(); }

  void reset() {
    if (raw_) (wgpu().*Release)(std::exchange(raw_, nullptr));
  }
  H get() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  friend bool operator==(const Handle& a, const Handle& b) { return a.raw_ == b.raw_; }

 private:
  H raw_ = nullptr;
};

#define ORVEL_WEBGPU_HANDLE(Name) \
  using Name = Handle<WGPU##Name, &Procs::Name##AddRef, &Procs::Name##Release>
ORVEL_WEBGPU_HANDLE(Instance);
ORVEL_WEBGPU_HANDLE(Adapter);
ORVEL_WEBGPU_HANDLE(Device);
ORVEL_WEBGPU_HANDLE(Queue);
ORVEL_WEBGPU_HANDLE(Surface);
ORVEL_WEBGPU_HANDLE(Buffer);
ORVEL_WEBGPU_HANDLE(Texture);
ORVEL_WEBGPU_HANDLE(TextureView);
ORVEL_WEBGPU_HANDLE(Sampler);
ORVEL_WEBGPU_HANDLE(ShaderModule);
ORVEL_WEBGPU_HANDLE(BindGroupLayout);
ORVEL_WEBGPU_HANDLE(BindGroup);
ORVEL_WEBGPU_HANDLE(PipelineLayout);
ORVEL_WEBGPU_HANDLE(RenderPipeline);
ORVEL_WEBGPU_HANDLE(ComputePipeline);
ORVEL_WEBGPU_HANDLE(CommandEncoder);
ORVEL_WEBGPU_HANDLE(CommandBuffer);
ORVEL_WEBGPU_HANDLE(RenderPassEncoder);
ORVEL_WEBGPU_HANDLE(ComputePassEncoder);
#undef ORVEL_WEBGPU_HANDLE

}  // namespace orvel::webgpu
