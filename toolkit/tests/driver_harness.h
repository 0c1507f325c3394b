/*
 * Builds an ApplicationDriver with a single layer named "ui" and lets a test size it, run frames,
 * send pointer input and look up nodes without a window. The driver reads its time from a shared
 * counter, which frame() and tap() move forward. Redraw requests are counted by the fake platform,
 * and frame() compares that count before and after the update.
 */
#pragma once
// A driver over the test delegate with a recording platform and a clock the test moves.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "test_delegate.h"

namespace orvel::test {

struct FakePlatform final : PlatformServices {
  // Holds no GPU resources by default; a test that needs them puts in a slot of its own.
  GpuContextSlot slot = std::make_shared<GpuContext>();
  std::vector<std::string> titles;
  int redraws = 0;
  GpuContextSlot gpu_context() override { return slot; }
  void start_text_input(std::optional<TextInputRect>) override {}
  void stop_text_input() override {}
  bool is_text_input_active() override { return false; }
  void set_cursor(std::uint8_t) override {}
  void set_window_title(std::string_view title) override { titles.emplace_back(title); }
  void reserved() override {}
  std::optional<std::string> clipboard_text() override { return std::nullopt; }
  bool set_clipboard_text(std::string_view) override { return true; }
  bool has_clipboard_text() override { return false; }
  void request_redraw() override { ++redraws; }
  void request_exit() override {}
};

// A driver over the test delegate, with a clock the test moves.
struct Harness {
  // The driver's clock function holds a copy of this pointer, so a change here is the time it
  // reads next.
  std::shared_ptr<std::uint64_t> ms = std::make_shared<std::uint64_t>(1000);
  TestDelegate* app = nullptr;
  // Shared with the Root, so the count can still be read after the Root has moved into the layers.
  std::shared_ptr<int> builds;
  std::unique_ptr<ApplicationDriver> driver;
  FakePlatform platform;

  explicit Harness(std::function<std::vector<Node>()> view = test_view) {
    auto delegate = std::make_unique<TestDelegate>();
    app = delegate.get();
    auto root = std::make_unique<Root>(std::move(view));
    builds = root->builds;
    std::vector<Layer> layers;
    layers.emplace_back("ui", std::move(root));
    driver = std::make_unique<ApplicationDriver>(std::move(delegate), std::move(layers), test_resources(),
                                                 [ms = ms] { return Duration::from_millis(*ms); });
  }
  void size(std::uint32_t w, std::uint32_t h) { driver->set_display_scale(w * 256, h * 256, 1.0f); }
  // One frame after `advance` ms; true when it asked for a redraw.
  bool frame(std::uint64_t advance = 16) {
    *ms += advance;
    const int before = platform.redraws;
    driver->update_frame(platform);
    return platform.redraws > before;
  }
  // Searches depth first, a parent before its children, and gives null when no layer has the id. A
  // frame may rebuild the tree, so look the node up again afterwards.
  Node* find(std::string_view identity) {
    const NodeId id = node_id(identity);
    std::function<Node*(Node&)> search = [&](Node& n) -> Node* {
      if (n.id == id) return &n;
      for (Node& c : n.children)
        if (Node* f = search(c)) return f;
      return nullptr;
    };
    for (Layer& layer : driver->layers)
      if (layer.root)
        if (Node* f = search(*layer.root)) return f;
    return nullptr;
  }
  void pointer(float x, float y, PointerPhase phase) {
    InputEvent::Pointer p;
    p.x = x;
    p.y = y;
    p.phase = phase;
    p.pressure = phase == PointerPhase::Hover ? 0.0f : 1.0f;
    driver->handle_input_event(p, platform);
  }
  void tap(float x, float y) {
    pointer(x, y, PointerPhase::Down);
    *ms += 20;
    pointer(x, y, PointerPhase::Up);
  }
  void tap(std::string_view identity) {
    Node* n = find(identity);
    ASSERT_NE(n, nullptr) << identity;
    // Node frames are in 1/256 pixel and pointers in pixels: position 2560 and size 5120 give
    // (2560 + 2560) / 256 = 20.
    tap((n->position[0] + n->size[0] / 2) / 256.0f, (n->position[1] + n->size[1] / 2) / 256.0f);
  }
  void settle() {
    // Runs ten frames, one second in all, whether or not they ask for a redraw.
    for (int i = 0; i < 10; ++i) frame(100);
  }
};

}  // namespace orvel::test
