/*
 * Provides an application that draws nothing and ignores input, yet keeps the platform's loop
 * going. A change of size or scale marks a redraw, which the next update_frame requests once, and
 * should_quit turns true after the first quit request.
 */
#include "empty_frame_application.h"

namespace orvel {
namespace {

class EmptyFrameApplication final : public PlatformApplication {
 public:
  bool is_dark_theme() override { return true; }
  void set_display_scale(std::uint32_t width, std::uint32_t height, float scale) override {
    // Compared before the fields are overwritten; a call with unchanged values asks for nothing.
    if (width != width_ || height != height_ || scale != scale_) needs_redraw_ = true;
    width_ = width;
    height_ = height;
    scale_ = scale;
  }
  void update_frame(PlatformServices& services) override {
    if (!needs_redraw_) return;
    needs_redraw_ = false;
    services.request_redraw();
  }
  void handle_input_event(const InputEvent&, PlatformServices&) override {}
  void request_quit() override { quit_ = true; }
  bool should_quit() override { return quit_; }
  void open_file(PersistentFile) override {}
  void render_frame(GpuResources&) override {}
  void release_gpu_resources() override {}
  void create_gpu_resources(GpuResources&, GpuFrameContext&) override {}

 private:
  std::uint32_t width_ = 0, height_ = 0;
  float scale_ = 0;
  // Starts true so that the first update_frame requests a redraw.
  bool needs_redraw_ = true;
  bool quit_ = false;
};

}  // namespace

std::unique_ptr<PlatformApplication> make_empty_frame_application() {
  return std::make_unique<EmptyFrameApplication>();
}

}  // namespace orvel
