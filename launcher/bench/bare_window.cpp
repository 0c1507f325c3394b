// The floor of start-up: a bare program that opens the window as the application does (the
// display's usable area up to 1920 x 1080, centred), creates the same WebGPU device on it,
// presents one cleared frame and then waits to be ended.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "gpu/gpu_resources.h"
#include "gpu/main_gpu_features.h"
#include "sdl3/sdl3.h"

namespace {

using namespace orvel;

// Returns 1 on any failure; on success it stays in the final loop and does not return.
int run() {
  if (!sdl3::Init(0) || !sdl3::InitSubSystem(sdl3::INIT_VIDEO)) {
    std::fprintf(stderr, "SDL error: %s\n", sdl3::GetError().c_str());
    return 1;
  }
  const sdl3::PropertiesID props = sdl3::CreateProperties();
  sdl3::SetStringProperty(props, sdl3::PROP_WINDOW_CREATE_TITLE_STRING, "bare");
  sdl3::SetNumberProperty(props, sdl3::PROP_WINDOW_CREATE_X_NUMBER, sdl3::WINDOWPOS_CENTERED);
  sdl3::SetNumberProperty(props, sdl3::PROP_WINDOW_CREATE_Y_NUMBER, sdl3::WINDOWPOS_CENTERED);
  sdl3::SetNumberProperty(props, sdl3::PROP_WINDOW_CREATE_WIDTH_NUMBER, 1920);
  sdl3::SetNumberProperty(props, sdl3::PROP_WINDOW_CREATE_HEIGHT_NUMBER, 1080);
  // Created hidden, so that the size and position can be fitted to the display before the window
  // is first seen.
  sdl3::SetNumberProperty(props, sdl3::PROP_WINDOW_CREATE_FLAGS_NUMBER,
                          static_cast<std::int64_t>(sdl3::WINDOW_HIDDEN | sdl3::WINDOW_RESIZABLE |
                                                    sdl3::WINDOW_HIGH_PIXEL_DENSITY));
  sdl3::Window* window = sdl3::CreateWindowWithProperties(props);
  // Needed only for the creation, so they are released before the check and the failure path does
  // not leak them.
  sdl3::DestroyProperties(props);
  if (!window) {
    std::fprintf(stderr, "SDL error: %s\n", sdl3::GetError().c_str());
    return 1;
  }
  sdl3::Rect usable;
  // If the bounds cannot be had or are empty, the window keeps its centred 1920 x 1080.
  if (sdl3::GetWindowDisplayUsableBounds(window, &usable) && usable.w > 0 && usable.h > 0) {
    const int w = std::min(usable.w, 1920), h = std::min(usable.h, 1080);
    sdl3::SetWindowSize(window, w, h);
    // The bounds' origin is added because panels or other displays can shift it: with 2560 x 1400
    // usable at (0, 40), the window is 1920 x 1080 at (320, 200).
    sdl3::SetWindowPosition(window, usable.x + (usable.w - w) / 2, usable.y + (usable.h - h) / 2);
  }
  sdl3::ShowWindow(window);

  // A WebGPU device's features are fixed when it is created, so this comes before
  // GpuResources::create.
  set_main_gpu_features(startup_gpu_features());
  GpuWindow native;
  const sdl3::PropertiesID window_props = sdl3::GetWindowProperties(window);
  // The defaults, null here and 0 for the window number, remain when SDL does not run on X11.
  native.x11_display = sdl3::GetPointerProperty(window_props, sdl3::PROP_WINDOW_X11_DISPLAY_POINTER, nullptr);
  native.x11_window =
      static_cast<std::uint64_t>(sdl3::GetNumberProperty(window_props, sdl3::PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  int pw = 0, ph = 0;
  // With high pixel density the size in pixels can differ from the window size set above, and the
  // surface is measured in pixels.
  if (!sdl3::GetWindowSizeInPixels(window, &pw, &ph)) pw = ph = 0;
  // Clamped before the cast, as a negative value would turn into a huge unsigned one.
  native.width = static_cast<std::uint32_t>(pw > 0 ? pw : 0);
  native.height = static_cast<std::uint32_t>(ph > 0 ? ph : 0);
  auto created = GpuResources::create(native);
  if (!created) {
    std::fprintf(stderr, "%s\n", created.error().c_str());
    return 1;
  }
  GpuResources& gpu = *created;
  std::optional<FrameTexture> frame = gpu.acquire_frame();
  // One attempt only: without a frame there is nothing to present and the program ends with 1.
  if (!frame) return 1;
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "bare::frame");
  WGPURenderPassColorAttachment attachment{};
  attachment.view = frame->view.get();
  attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  attachment.loadOp = WGPULoadOp_Clear;
  attachment.storeOp = WGPUStoreOp_Store;
  attachment.clearValue = {0.2, 0.6, 0.4, 1.0};
  WGPURenderPassDescriptor pass{};
  pass.colorAttachmentCount = 1;
  pass.colorAttachments = &attachment;
  webgpu::RenderPassEncoder encoded(webgpu::wgpu().CommandEncoderBeginRenderPass(encoder.get(), &pass));
  webgpu::wgpu().RenderPassEncoderEnd(encoded.get());
  webgpu::submit(gpu.queue(), encoder);
  gpu.present();
  // Shown until ended, as the application stays.
  for (;;) {
    // Keeps the connection to the window system served. The queued events are not read, so a
    // request to close the window does not end the loop.
    sdl3::PumpEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

int main() { return run(); }
