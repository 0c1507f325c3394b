/*
 * Takes the application's place behind the platform: calls are written down in vectors and
 * counters, and the public flags decide the answers. The list of calls gives the order of device,
 * update, render and quit requests, while input events, opened files and sizes go only to their
 * own lists.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/gpu_resources.h"
#include "toolkit/platform.h"

namespace orvel::testing {

// A driver that records what the platform asks of it.
struct RecordingApp final : PlatformApplication {
  struct Scale {
    // In 1/256 pixel, as the platform sends them.
    std::uint32_t width, height;
    float scale;
  };
  std::vector<InputEvent> events;
  std::vector<std::string> opened;
  std::vector<Scale> scales;
  std::vector<std::string> calls;  // device, update, render, ...
  // The device of the last device_created call.
  WGPUDevice announced_device = nullptr;
  int quit_requests = 0;
  // The answer of should_quit(). request_quit() does not set it, so a test has to.
  bool quit = false;
  bool dark = true;
  // While set, each update asks for a redraw; clear it to test an idle window.
  bool request_redraw_each_frame = true;

  bool is_dark_theme() override { return dark; }
  void set_display_scale(std::uint32_t w, std::uint32_t h, float s) override {
    scales.push_back({w, h, s});
  }
  void update_frame(PlatformServices& services) override {
    calls.push_back("update");
    if (request_redraw_each_frame) services.request_redraw();
  }
  void handle_input_event(const InputEvent& event, PlatformServices&) override {
    events.push_back(event);
  }
  void request_quit() override {
    ++quit_requests;
    calls.push_back("request_quit");
  }
  bool should_quit() override { return quit; }
  void open_file(PersistentFile file) override { opened.push_back(file.path().string()); }
  void render_frame(GpuResources&) override { calls.push_back("render"); }
  void release_gpu_resources() override {}
  void create_gpu_resources(GpuResources&, GpuFrameContext&) override {}
  void device_created(GpuResources& gpu) override {
    calls.push_back("device");
    announced_device = gpu.device().get();
  }
};

}  // namespace orvel::testing
