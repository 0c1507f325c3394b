#pragma once
// The application's side of the toolkit: what the application driver asks of the
// application every frame. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/duration.h"
#include "filesys/persistent_file.h"
#include "toolkit/any_ref.h"
#include "toolkit/frame_output.h"
#include "toolkit/glyph_atlas.h"
#include "toolkit/gpu_context.h"
#include "toolkit/input_event.h"
#include "toolkit/shape.h"
#include "toolkit/theme.h"
#include "trackparser/track_parser.h"
#include "webgpu/handles.h"

namespace orvel {

// A viewport panel's rectangle as it reports it after its layer settled: corners in 1/256
// logical px (absolute in the window), the panel index and the display scale.
struct ViewportRecord {
  std::int32_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  std::uint64_t panel = 0;
  float scale = 1.0f;
  friend bool operator==(const ViewportRecord&, const ViewportRecord&) = default;
};

class AppDelegate {
 public:
  virtual ~AppDelegate() = default;

  virtual AnyRef as_any() const = 0;
  virtual AnyMut as_any_mut() = 0;
  // Lets the application work; true when its state changed.
  virtual bool update(Duration since_last_update, const InputState& tracks, GpuContextSlot gpu) {
    (void)since_last_update, (void)tracks, (void)gpu;
    return false;
  }
  // May append to the queue's list before the frame takes it.
  virtual void before_frame(MessageList& queue) { (void)queue; }
  // Whether handling this message invalidates the user interface.
  virtual bool accepts_message(const Message& message) {
    (void)message;
    return true;
  }
  virtual void handle_message(const Message& message, const InputState& tracks, GpuContextSlot gpu) = 0;
  // After the frame's messages were handled: work they asked for that is done once per frame
  // however many asked; true when the application's state changed.
  virtual bool after_messages(const InputState& tracks, GpuContextSlot gpu) {
    (void)tracks, (void)gpu;
    return false;
  }
  virtual void release_gpu_resources() {}
  virtual void prepare_gpu_resources(GpuResources& gpu, const webgpu::CommandEncoder& encoder) {
    (void)gpu, (void)encoder;
  }
  // An input event no node consumed, with the queue's list to append to.
  virtual void dispatch_shortcuts(const InputEvent& event, MessageList& out) { (void)event, (void)out; }
  // A file the operating system handed over.
  virtual void open_file(PersistentFile file, MessageList& out) { (void)file, (void)out; }
  virtual void update_viewport_layout(const ViewportRecord& record, const InputState& tracks,
                                      GpuContextSlot gpu) {
    (void)record, (void)tracks, (void)gpu;
  }
  virtual void write_app_name(std::string& sink) const = 0;
  // A file to share, taken once.
  virtual std::optional<PersistentFile> take_pending_request() { return std::nullopt; }
  virtual bool request_quit(MessageList& out) = 0;
  virtual bool should_quit() = 0;
  virtual std::shared_ptr<const Theme> current_theme() = 0;
  virtual std::vector<IconFontSource> icon_fonts() const { return {}; }
};

// What a draw event's renderer may record during the frame update, before rendering
// (viewport panels, charts and textures record the data they will draw with).
class DrawEventFramePreparer {
 public:
  virtual ~DrawEventFramePreparer() = default;
  virtual void prepare_frame(AppDelegate& app, const Shape& shape, float display_scale) = 0;
};

}  // namespace orvel
