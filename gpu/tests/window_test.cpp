// A real X11 window under a private Xvfb server: the surface is created from the native
// handles, cleared and presented, and a screenshot of the window must show the colour.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "../../libs/gpu/tests/gpu_unavailable.h"
#include "gpu/gpu_resources.h"
#include "gpu/main_gpu_features.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orvel {
namespace {

// An Xvfb server started for this test process, stopped with it.
class PrivateXServer {
 public:
  // The child runs Xvfb and the parent blocks on a pipe until the server reports its display
  // number. If the pipe or the fork fails, or the server exits before writing, display_ stays
  // empty, and the test checks for that before it goes on.
  PrivateXServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      // With -displayfd the server picks a free display number itself and writes it, with a
      // newline, to this descriptor. The write end stays open across exec, so the child needs only
      // its number as text.
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      // Reached only when execlp fails. _exit skips the exit handlers and stdio buffers copied
      // from the test process, and the closed pipe ends the parent's read.
      _exit(127);
    }
    // While the parent still held this end, a server that died early would never produce
    // end-of-file and the read below would hang.
    close(fds[1]);
    char buffer[32] = {};
    std::size_t got = 0;
    // A read may return only part of the number, so bytes gather until the newline. The last byte
    // of the buffer is never written and keeps the text zero-terminated for strcspn: "99\n"
    // becomes ":99".
    while (got < sizeof(buffer) - 1) {
      const ssize_t n = read(fds[0], buffer + got, sizeof(buffer) - 1 - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      if (std::memchr(buffer, '\n', got)) break;
    }
    close(fds[0]);
    if (got > 0) display_ = ":" + std::string(buffer, strcspn(buffer, "\n"));
  }
  ~PrivateXServer() {
    // pid_ is -1 when nothing was forked, and kill with -1 would signal every process the user may
    // signal. The wait reaps the child so that no zombie remains.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct Rgb {
  int r, g, b;
};

// Reads one pixel back from the X server and splits it by the image's own channel masks. A failed
// read gives -1 in each channel, which lies outside the test's tolerance and so counts as not yet
// shown.
Rgb pixel_at(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return {-1, -1, -1};
  const unsigned long pixel = XGetPixel(image, 0, 0);
  auto channel = [&](unsigned long mask) {
    int shift = 0;
    // Moves the mask down to bit 0 while counting the shift: for pixel 0x339966 and mask 0xFF00
    // the shift is 8, and 0x3399 & 0xFF gives 153. The check for a zero mask keeps the loop from
    // running forever.
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    return static_cast<int>((pixel >> shift) & mask);
  };
  Rgb rgb{channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
  XDestroyImage(image);
  return rgb;
}

// The pass draws nothing: its load operation fills the view with the colour and the store
// operation keeps the result. The commands must be submitted before present, which ends the use of
// this frame.
void clear_frame(GpuResources& gpu, const FrameTexture& frame, WGPUColor colour) {
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "window::frame");
  WGPURenderPassColorAttachment attachment{};
  attachment.view = frame.view.get();
  // A value-initialised 0 would name slice 0 of a 3D texture; a 2D view needs the undefined value.
  attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  attachment.loadOp = WGPULoadOp_Clear;
  attachment.storeOp = WGPUStoreOp_Store;
  attachment.clearValue = colour;
  WGPURenderPassDescriptor pass{};
  pass.colorAttachmentCount = 1;
  pass.colorAttachments = &attachment;
  webgpu::RenderPassEncoder encoded(
      webgpu::wgpu().CommandEncoderBeginRenderPass(encoder.get(), &pass));
  webgpu::wgpu().RenderPassEncoderEnd(encoded.get());
  webgpu::submit(gpu.queue(), encoder);
  gpu.present();
}

TEST(WindowSurface, ClearedColourReachesTheX11Window) {
  PrivateXServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (is the xvfb package installed?)";
  setenv("DISPLAY", server.display().c_str(), 1);
  unsetenv("EGL_PLATFORM");

  Display* display = XOpenDisplay(server.display().c_str());
  ASSERT_NE(display, nullptr);
  const int screen = DefaultScreen(display);
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 96, 64, 0,
                                      BlackPixel(display, screen), BlackPixel(display, screen));
  // Selected before mapping, since a MapNotify sent earlier would not be delivered and the loop
  // below would wait forever.
  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }

  set_main_gpu_features(startup_gpu_features());
  {
    // The inner scope destroys the GPU resources, with the surface made from these handles, before
    // the window is destroyed and the display closed.
    auto created = GpuResources::create(GpuWindow{display, window, 96, 64});
    if (!created && webgpu::testing::is_no_device_error(created.error())) {
      ORVEL_GPU_UNAVAILABLE(created.error());
    }
    ASSERT_TRUE(created) << created.error();
    GpuResources& gpu = *created;
    EXPECT_TRUE(gpu.has_window_surface());
    // Neither format is sRGB, so the clear value is stored without a transfer curve and can be
    // compared with plain byte values.
    const WGPUTextureFormat format = gpu.surface_config().format;
    EXPECT_TRUE(format == WGPUTextureFormat_BGRA8Unorm || format == WGPUTextureFormat_RGBA8Unorm)
        << format;

    const WGPUColor colour = {0.2, 0.6, 0.4, 1.0};
    // The clear colour times 255: 0.2 gives 51, 0.6 gives 153 and 0.4 gives 102.
    const Rgb expected{51, 153, 102};
    bool found = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A presented frame may reach the window a little later, so each round presents a new one and
    // looks again, for up to 10 seconds.
    while (!found && std::chrono::steady_clock::now() < deadline) {
      std::optional<FrameTexture> frame = gpu.acquire_frame();
      ASSERT_TRUE(frame);
      EXPECT_EQ(frame->width, 96u);
      EXPECT_EQ(frame->height, 64u);
      clear_frame(gpu, *frame, colour);
      XSync(display, False);
      const Rgb seen = pixel_at(display, window, 48, 32);
      // Two steps either way allow for rounding, so red may be 49 to 53.
      found = std::abs(seen.r - expected.r) <= 2 && std::abs(seen.g - expected.g) <= 2 &&
              std::abs(seen.b - expected.b) <= 2;
      if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(found) << "the window never showed the cleared colour";

    // The structs the surface fills stay within their declared size.
    constexpr unsigned char kGuard = 0xA5;
    // The 64 bytes behind the struct hold a known pattern; a callee that takes the struct to be
    // larger than declared here would overwrite some of them.
    alignas(16) unsigned char caps_bytes[sizeof(WGPUSurfaceCapabilities) + 64];
    std::memset(caps_bytes, kGuard, sizeof(caps_bytes));
    auto* caps = reinterpret_cast<WGPUSurfaceCapabilities*>(caps_bytes);
    // The fill pattern must not be left here, as it would be followed as a pointer to a chained
    // struct.
    caps->nextInChain = nullptr;
    WGPUSurface surface = gpu.window_surface()->surface.get();
    ASSERT_EQ(webgpu::wgpu().SurfaceGetCapabilities(surface, gpu.adapter().get(), caps),
              WGPUStatus_Success);
    EXPECT_TRUE(std::all_of(caps_bytes + sizeof(WGPUSurfaceCapabilities), std::end(caps_bytes),
                            [](unsigned char b) { return b == kGuard; }));
    ASSERT_GT(caps->formatCount, 0u);
    EXPECT_NE(std::find(caps->formats, caps->formats + caps->formatCount, format),
              caps->formats + caps->formatCount);
    EXPECT_NE(std::find(caps->presentModes, caps->presentModes + caps->presentModeCount,
                        WGPUPresentMode_Fifo),
              caps->presentModes + caps->presentModeCount);
    EXPECT_TRUE(caps->usages & WGPUTextureUsage_RenderAttachment);
    // Frees the arrays the query allocated, so formats and presentModes must not be read after
    // this.
    webgpu::wgpu().SurfaceCapabilitiesFreeMembers(*caps);

    alignas(16) unsigned char texture_bytes[sizeof(WGPUSurfaceTexture) + 64];
    std::memset(texture_bytes, kGuard, sizeof(texture_bytes));
    auto* texture = reinterpret_cast<WGPUSurfaceTexture*>(texture_bytes);
    texture->nextInChain = nullptr;
    // The surface can give a texture here because clear_frame presented each frame taken before.
    webgpu::wgpu().SurfaceGetCurrentTexture(surface, texture);
    EXPECT_TRUE(std::all_of(texture_bytes + sizeof(WGPUSurfaceTexture), std::end(texture_bytes),
                            [](unsigned char b) { return b == kGuard; }));
    EXPECT_EQ(texture->status, WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal);
    {
      webgpu::Texture current(texture->texture);
      EXPECT_EQ(webgpu::wgpu().TextureGetWidth(current.get()), 96u);
    }
    // Gives up the texture taken directly above, so that acquire_frame can take the next one.
    webgpu::wgpu().SurfacePresent(surface);

    // After a resize the frames follow the new size.
    XResizeWindow(display, window, 120, 80);
    // Waits until the server has handled the resize, so that the window already has its new size
    // when the surface follows.
    XSync(display, False);
    gpu.resize(120, 80);
    std::optional<FrameTexture> frame = gpu.acquire_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 120u);
    EXPECT_EQ(frame->height, 80u);
    clear_frame(gpu, *frame, colour);

    // A surface that cannot give a texture skips the frame with the reason.
    webgpu::wgpu().SurfaceUnconfigure(surface);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(gpu.acquire_frame());
    const std::string log = ::testing::internal::GetCapturedStderr();
    // The newline in the searched text makes sure that the line ends right after the status name.
    EXPECT_NE(log.find("Failed to get surface texture: Error\n"), std::string::npos) << log;
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace orvel
