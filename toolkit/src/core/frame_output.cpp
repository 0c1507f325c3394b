/*
 * Builds the output that widgets produce, such as messages, platform requests and layer changes,
 * and passes it on to the queues of the application. The factory functions each wrap one item in a
 * FrameOutput, and flush_frame_output later splits it up by kind. Messages that meet a busy queue
 * wait in a kept list, which the next successful flush or requeue_kept_messages empties in the
 * original order.
 */
#include "toolkit/frame_output.h"

#include "base/console.h"
#include "toolkit/layer.h"

namespace orvel {

// Defaulted here, where layer.h makes Layer a complete type, because destroying the owned layer
// needs its full definition.
LayerOp::LayerOp() = default;
LayerOp::LayerOp(LayerOp&&) noexcept = default;
LayerOp& LayerOp::operator=(LayerOp&&) noexcept = default;
LayerOp::~LayerOp() = default;

LayerOp LayerOp::open(std::unique_ptr<Layer> layer) {
  LayerOp op;
  op.kind = kOpen;
  op.layer = std::move(layer);
  return op;
}

LayerOp LayerOp::close() {
  LayerOp op;
  op.kind = kClose;
  return op;
}

// The declared move operations rule out implicit copying, so duplicates are made here. A close
// operation owns no layer, hence the check.
LayerOp LayerOp::clone() const {
  LayerOp op;
  op.kind = kind;
  op.origin = origin;
  op.names_layer = names_layer;
  op.layer_id = layer_id;
  if (layer) op.layer = std::make_unique<Layer>(layer->clone_declared());
  return op;
}

FrameOutput FrameOutput::message(std::unique_ptr<Message> message) {
  FrameOutput out;
  out.messages.push_back(std::move(message));
  return out;
}

FrameOutput FrameOutput::node_message(std::unique_ptr<Message> message, NodeAddress address) {
  FrameOutput out;
  out.node_messages.emplace_back(std::move(message), address);
  return out;
}

FrameOutput FrameOutput::platform_request(PlatformRequest request) {
  FrameOutput out;
  out.platform_requests.push_back(std::move(request));
  return out;
}

FrameOutput FrameOutput::open_url(std::string_view bytes) {
  return platform_request(OpenUrlRequest{std::string(bytes)});
}

FrameOutput FrameOutput::open_layer(Layer layer) {
  FrameOutput out;
  out.layer_ops.push_back(LayerOp::open(std::make_unique<Layer>(std::move(layer))));
  return out;
}

FrameOutput FrameOutput::close_layer() {
  FrameOutput out;
  out.layer_ops.push_back(LayerOp::close());
  return out;
}

// Messages are polymorphic and copied through clone_box, so none of the stored pointers may be
// null.
FrameOutput FrameOutput::clone() const {
  FrameOutput out;
  out.messages.reserve(messages.size());
  for (const auto& m : messages) out.messages.push_back(m->clone_box());
  out.node_messages.reserve(node_messages.size());
  for (const auto& nm : node_messages) out.node_messages.push_back(NodeMessage(nm));
  out.layer_ops.reserve(layer_ops.size());
  for (const auto& op : layer_ops) out.layer_ops.push_back(op.clone());
  out.platform_requests = platform_requests;
  return out;
}

void flush_frame_output(const FlushContext& context, FrameOutput output) {
  // Runs before the queue is locked below, so the callback, which is given the queue, can write to
  // it without meeting this function's own lock.
  if (!output.platform_requests.empty() && context.run_platform_requests)
    context.run_platform_requests(std::move(output.platform_requests), context.queue);

  const std::size_t count = output.messages.size() + output.node_messages.size();
  if (count > 0) {
    // Only tries the lock and does not wait for it. A missing queue is treated like a busy one, so
    // its messages are kept too if there is a list for them.
    Result<MessageQueue::WriteGuard, LockError> queue =
        context.queue ? context.queue->try_write()
                      : Result<MessageQueue::WriteGuard, LockError>(Err(LockError::WouldBlock));
    if (queue) {
      // Messages kept from an earlier busy flush were sent first, so they arrive first.
      if (context.kept_messages) {
        for (auto& m : *context.kept_messages) queue.value()->push_back(std::move(m));
        context.kept_messages->clear();
      }
      for (auto& m : output.messages) queue.value()->push_back(std::move(m));
      for (auto& nm : output.node_messages)
        queue.value()->push_back(std::make_unique<NodeMessage>(std::move(nm)));
    } else if (queue.error() == LockError::WouldBlock && context.kept_messages) {
      // Kept in flush order for the next attempt rather than lost.
      for (auto& m : output.messages) context.kept_messages->push_back(std::move(m));
      for (auto& nm : output.node_messages)
        context.kept_messages->push_back(std::make_unique<NodeMessage>(std::move(nm)));
    } else {
      // Reached when the queue is poisoned, where a retry is not attempted, or when it is busy and
      // there is no kept list.
      eprint_line("Message queue {}: {} messages dropped",
                  queue.error() == LockError::Poisoned ? "poisoned" : "busy", count);
    }
  }

  if (context.layer_ops) {
    for (auto& op : output.layer_ops) {
      // A close request is created without knowing its layer, so it is tied here to the layer
      // whose output is being flushed. An open request records where it came from instead.
      if (op.kind == LayerOp::kClose) {
        op.names_layer = 1;
        op.layer_id = context.layer_id;
      } else {
        op.origin = context.origin;
      }
      context.layer_ops->push_back(std::move(op));
    }
  }
}

// Returns true when nothing is left waiting. If the lock cannot be taken, the list stays untouched
// and the call can be repeated.
bool requeue_kept_messages(MessageQueue& queue, MessageList& kept) {
  if (kept.empty()) return true;
  auto guard = queue.try_write();
  if (!guard) return false;
  for (auto& m : kept) guard.value()->push_back(std::move(m));
  kept.clear();
  return true;
}

}  // namespace orvel
