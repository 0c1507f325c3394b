#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/rw_lock.h"
#include "filesys/persistent_file.h"
#include "toolkit/message.h"
#include "toolkit/node.h"

namespace orvel {

struct Layer;

using MessageList = std::vector<std::unique_ptr<Message>>;

// The shared queue of messages for the application. Every user takes it for writing;
// flushing, the frame update and the driver only ever try it without waiting.
using MessageQueue = RwLock<MessageList>;
using SharedMessageQueue = std::shared_ptr<MessageQueue>;

// A message for one node. It travels boxed through the queue like any other message.
struct NodeMessage : MessageOf<NodeMessage> {
  std::unique_ptr<Message> message;
  NodeAddress address;

  NodeMessage(std::unique_ptr<Message> m, NodeAddress a) : message(std::move(m)), address(a) {}
  NodeMessage(const NodeMessage& other)
      : message(other.message ? other.message->clone_box() : nullptr), address(other.address) {}
  NodeMessage(NodeMessage&&) noexcept = default;
  NodeMessage& operator=(NodeMessage&&) noexcept = default;
};

// A layer operation: kind 0 opens `layer`, kind 1 closes the layer `layer_id`.
struct LayerOp {
  static constexpr std::uint32_t kOpen = 0;
  static constexpr std::uint32_t kClose = 1;

  std::uint32_t kind = kOpen;
  std::optional<LayoutRecord> origin;  // open: layout of the node that opened it
  std::uint8_t names_layer = 0;        // close: 1 when `layer_id` names a layer
  std::uint64_t layer_id = 0;          // close: the layer to close
  std::unique_ptr<Layer> layer;        // open only

  LayerOp();
  LayerOp(LayerOp&&) noexcept;
  LayerOp& operator=(LayerOp&&) noexcept;
  ~LayerOp();

  static LayerOp open(std::unique_ptr<Layer> layer);
  // Closes the layer the emitting widget lives in (the target is set at flush time).
  static LayerOp close();
  LayerOp clone() const;
};

// Files chosen in a dialog; an empty list when the user cancelled. The callbacks return
// the messages to emit.
using FilesCallback =
    std::shared_ptr<std::function<MessageList(std::vector<std::filesystem::path>)>>;
using FileCallback =
    std::shared_ptr<std::function<MessageList(std::optional<std::filesystem::path>)>>;

struct OpenFilesRequest {
  std::vector<std::string> extensions;
  SharedPath start_directory;
  std::uint8_t multiple = 0;
  FilesCallback callback;
};
// The answer is the file that will be written, its required extension set; when that file
// exists the user is asked once, about it, unless `requester_confirms` (the requester asks
// before it writes).
struct SaveFileRequest {
  std::optional<std::string> proposed_name;
  std::optional<std::string> required_extension;
  SharedPath start_directory;
  FileCallback callback;
  bool requester_confirms = false;
};
// When some of the files the answer will be written into (`writes`, names inside the folder)
// are already there, the user is asked once whether to replace them.
struct PickFolderRequest {
  FileCallback callback;
  SharedPath start_directory;
  std::vector<std::string> writes;
};
// Carried and released; no effect.
struct InertRequest {
  std::string first;
  std::string second;
  std::uint64_t value = 0;
};
struct ShareFileRequest {
  PersistentFile file;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
};
struct OpenUrlRequest {
  std::string url;
};

// A request to the platform; variant index = request number.
using PlatformRequest = std::variant<OpenFilesRequest, SaveFileRequest, PickFolderRequest,
                                     InertRequest, ShareFileRequest, OpenUrlRequest>;

// What a widget callback or hook wants done: messages for the application, messages for
// nodes, layer operations and platform requests.
struct FrameOutput {
  MessageList messages;
  std::vector<NodeMessage> node_messages;
  std::vector<LayerOp> layer_ops;
  std::vector<PlatformRequest> platform_requests;

  static FrameOutput message(std::unique_ptr<Message> message);
  static FrameOutput node_message(std::unique_ptr<Message> message, NodeAddress address);
  static FrameOutput platform_request(PlatformRequest request);
  static FrameOutput open_url(std::string_view bytes);
  static FrameOutput open_layer(Layer layer);
  static FrameOutput close_layer();

  bool empty() const {
    return messages.empty() && node_messages.empty() && layer_ops.empty() &&
           platform_requests.empty();
  }
  // Deep copy; opened layers are rebuilt from their declared parts with empty state.
  FrameOutput clone() const;
};

// Runs platform requests (owned by the platform layer); gets a reference to the queue
// for the dialog results.
using PlatformRequestRunner =
    std::function<void(std::vector<PlatformRequest>, SharedMessageQueue)>;

// Where a flushed frame output goes.
struct FlushContext {
  std::uint64_t layer_id = 0;          // the current layer (close operations target it)
  std::optional<LayoutRecord> origin;  // stamped into open operations
  SharedMessageQueue queue;
  std::vector<LayerOp>* layer_ops = nullptr;  // the frame's list of layer operations
  PlatformRequestRunner run_platform_requests;
  // Messages that found the queue busy wait here for `requeue_kept_messages`; without
  // this list they are dropped with a line on standard error.
  MessageList* kept_messages = nullptr;
};

// Consumes the output: platform requests run first; messages, then node messages, go
// into the queue when it can be taken without waiting (after any kept messages, which
// keep their place ahead of them); layer operations are appended
// (close operations retargeted to the current layer, open ones stamped with the origin).
void flush_frame_output(const FlushContext& context, FrameOutput output);

// Moves kept messages into the queue, in order, when it can be taken without waiting.
// Returns false when the queue was busy (the messages stay kept).
bool requeue_kept_messages(MessageQueue& queue, MessageList& kept);

}  // namespace orvel
