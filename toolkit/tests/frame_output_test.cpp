/*
 * Checks how the output a widget produces in one frame is handed on. Flushing sends messages to a
 * shared queue, layer operations to a list and platform requests to a callback, and each of these
 * goes its own way when another fails. A queue that is busy makes the messages wait in a kept
 * list, which goes in ahead of newer messages; a poisoned queue loses them. Further tests cover
 * recognising message types, deep copies of the output and the mapping of pointer buttons to
 * capture slots.
 */
#include <gtest/gtest.h>

#include "toolkit/frame_output.h"
#include "toolkit/layer.h"

namespace orvel {
namespace {

struct Ping : MessageOf<Ping> {
  int n = 0;
  explicit Ping(int v) : n(v) {}
};
struct Pong : MessageOf<Pong> {};

struct Root : WidgetOf<Root> {
  int marker = 0;
  std::optional<WidgetOptions> options(AppDelegate*) const override { return std::nullopt; }
};

// Stands in for everything a flush writes to. The contexts it hands out point back into it, so it
// must outlive them and stay in place.
struct Sink {
  SharedMessageQueue queue = std::make_shared<MessageQueue>();
  std::vector<LayerOp> ops;
  std::vector<std::size_t> request_counts;
  MessageList kept;

  FlushContext context(std::uint64_t layer = 42) {
    // The layer id and origin are recognisable values, which lets tests see them stamped onto
    // layer operations.
    FlushContext c;
    c.layer_id = layer;
    c.origin = LayoutRecord{1, 2, 3, 4};
    c.queue = queue;
    c.layer_ops = &ops;
    c.run_platform_requests = [this](std::vector<PlatformRequest> r, SharedMessageQueue q) {
      EXPECT_EQ(q, queue);
      request_counts.push_back(r.size());
    };
    c.kept_messages = &kept;
    return c;
  }
  // Takes the queue's write access for the length of the expression, so it must not be called
  // while a guard is held or after the queue is poisoned.
  std::size_t queued() { return queue->write().value()->size(); }
};

TEST(MessageIdentity, RecognisesConcreteTypeOnly) {
  Ping ping(3);
  EXPECT_EQ(message_as<Ping>(ping)->n, 3);
  EXPECT_EQ(message_as<Pong>(ping), nullptr);
  auto copy = ping.clone_box();
  ASSERT_NE(message_as<Ping>(*copy), nullptr);
  // The copy has the same concrete type but is a separate object.
  EXPECT_NE(message_as<Ping>(*copy), &ping);
}

TEST(FlushFrameOutput, QueuesPlainMessagesBeforeNodeMessages) {
  Sink sink;
  FrameOutput out;
  // Node message 1 is added before plain message 0, yet the queue must read 0, 1, 2: plain
  // messages go first, and each group keeps its own order. Node messages arrive wrapped together
  // with their address.
  out.node_messages.emplace_back(std::make_unique<Ping>(1), NodeAddress{5, NodePath::of({1})});
  out.messages.push_back(std::make_unique<Ping>(0));
  out.node_messages.emplace_back(std::make_unique<Ping>(2), NodeAddress{5, NodePath::of({2})});
  flush_frame_output(sink.context(), std::move(out));

  // The guard q keeps the queue held until the end of the test, which the references into it rely
  // on.
  auto q = sink.queue->write().value();
  ASSERT_EQ(q->size(), 3u);
  EXPECT_EQ(message_as<Ping>(*(*q)[0])->n, 0);
  const auto* first = message_as<NodeMessage>(*(*q)[1]);
  const auto* second = message_as<NodeMessage>(*(*q)[2]);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(message_as<Ping>(*first->message)->n, 1);
  EXPECT_EQ(second->address.path, NodePath::of({2}));
}

TEST(FlushFrameOutput, EmptyOutputLeavesQueueAlone) {
  Sink sink;
  sink.queue->write().value()->push_back(std::make_unique<Pong>());
  flush_frame_output(sink.context(), FrameOutput{});
  EXPECT_EQ(sink.queued(), 1u);
  EXPECT_TRUE(sink.ops.empty());
  // With no requests the callback is not run at all, rather than run with an empty list.
  EXPECT_TRUE(sink.request_counts.empty());
}

TEST(FlushFrameOutput, RetargetsCloseToCurrentLayerAndStampsOpenOrigin) {
  Sink sink;
  FrameOutput out = FrameOutput::open_layer(Layer("popup", std::make_unique<Root>()));
  LayerOp close = LayerOp::close();
  // A widget can close only the layer it belongs to: the 999 is replaced by the context's 42 and
  // names_layer is set.
  close.layer_id = 999;  // whatever the widget wrote
  out.layer_ops.push_back(std::move(close));
  flush_frame_output(sink.context(42), std::move(out));
  ASSERT_EQ(sink.ops.size(), 2u);
  EXPECT_EQ(sink.ops[0].kind, LayerOp::kOpen);
  EXPECT_EQ(sink.ops[0].origin, (LayoutRecord{1, 2, 3, 4}));
  ASSERT_TRUE(sink.ops[0].layer);
  EXPECT_EQ(sink.ops[0].layer->name, "popup");
  EXPECT_EQ(sink.ops[1].kind, LayerOp::kClose);
  EXPECT_EQ(sink.ops[1].names_layer, 1);
  EXPECT_EQ(sink.ops[1].layer_id, 42u);
}

TEST(FlushFrameOutput, RunsPlatformRequestsAndKeepsMessagesWhenQueueIsBusy) {
  Sink sink;
  FrameOutput out = FrameOutput::open_url("https://example.org");
  out.messages.push_back(std::make_unique<Ping>(7));
  out.layer_ops.push_back(LayerOp::close());
  {
    // Holding the guard on the same thread shows that a flush does not wait for the queue; a
    // blocking lock would hang here. The inner scope must end before queued() and the requeue
    // call, which need the queue themselves.
    auto held = sink.queue->write();
    flush_frame_output(sink.context(), std::move(out));
  }
  EXPECT_EQ(sink.request_counts, std::vector<std::size_t>{1});
  EXPECT_EQ(sink.ops.size(), 1u);  // layer operations still apply
  EXPECT_EQ(sink.queued(), 0u);
  ASSERT_EQ(sink.kept.size(), 1u);
  EXPECT_TRUE(requeue_kept_messages(*sink.queue, sink.kept));
  EXPECT_TRUE(sink.kept.empty());
  EXPECT_EQ(sink.queued(), 1u);
}

TEST(FlushFrameOutput, KeptMessagesArriveBeforeLaterOnes) {
  Sink sink;
  {
    auto held = sink.queue->write();
    flush_frame_output(sink.context(), FrameOutput::message(std::make_unique<Ping>(1)));
  }
  FrameOutput later = FrameOutput::message(std::make_unique<Ping>(2));
  later.node_messages.emplace_back(std::make_unique<Ping>(3), NodeAddress{5, {}});
  // This flush finds the queue free and first moves in the message kept from the earlier one, so
  // the order is 1, 2, then node message 3.
  flush_frame_output(sink.context(), std::move(later));
  EXPECT_TRUE(sink.kept.empty());
  // Requeuing an empty list counts as success.
  EXPECT_TRUE(requeue_kept_messages(*sink.queue, sink.kept));

  auto q = sink.queue->write().value();
  ASSERT_EQ(q->size(), 3u);
  EXPECT_EQ(message_as<Ping>(*(*q)[0])->n, 1);
  EXPECT_EQ(message_as<Ping>(*(*q)[1])->n, 2);
  ASSERT_NE(message_as<NodeMessage>(*(*q)[2]), nullptr);
}

TEST(FlushFrameOutput, PoisonedQueueDropsMessagesOnly) {
  Sink sink;
  sink.queue->poison();
  FrameOutput out = FrameOutput::message(std::make_unique<Ping>(1));
  out.layer_ops.push_back(LayerOp::close());
  testing::internal::CaptureStderr();
  flush_frame_output(sink.context(), std::move(out));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Message queue poisoned: 1 messages dropped\n");
  // Unlike a busy queue, a poisoned one will not recover, so nothing is kept for a retry, while
  // the layer operation still goes through.
  EXPECT_TRUE(sink.kept.empty());
  EXPECT_EQ(sink.ops.size(), 1u);
}

TEST(FrameOutputClone, CopiesDeeplyWithFreshLayers) {
  Layer layer("menu", std::make_unique<Root>());
  layer.placement = 2;
  layer.input_policy = InputPolicy::kPopup;
  layer.anchor = LayerAnchor{0.25f, 0.5f, 10, 20};
  FrameOutput out = FrameOutput::open_layer(std::move(layer));
  out.messages.push_back(std::make_unique<Ping>(4));
  out.node_messages.emplace_back(std::make_unique<Ping>(5), NodeAddress{1, {}});
  out.platform_requests.push_back(OpenUrlRequest{"u"});
  // Gives the original a built root, so that the empty root in the copies proves that frame state
  // is left behind.
  out.layer_ops[0].layer->build_root();

  FrameOutput a = out.clone();
  FrameOutput b = out.clone();
  ASSERT_EQ(a.layer_ops.size(), 1u);
  Layer& la = *a.layer_ops[0].layer;
  Layer& lb = *b.layer_ops[0].layer;
  // Both copies come from one source, so differing ids and root widgets show that each clone makes
  // a new layer instead of sharing one.
  EXPECT_NE(&la, &lb);
  EXPECT_NE(la.root_widget.get(), lb.root_widget.get());
  EXPECT_NE(la.root_widget.get(), out.layer_ops[0].layer->root_widget.get());
  EXPECT_NE(la.id, lb.id);
  EXPECT_EQ(la.name, "menu");
  EXPECT_EQ(la.placement, 2u);
  EXPECT_EQ(la.input_policy, InputPolicy::kPopup);
  EXPECT_EQ(la.anchor->fx, 0.25f);
  EXPECT_FALSE(la.root);  // per-frame state starts empty
  EXPECT_EQ(la.lifecycle, 0);
  EXPECT_TRUE(la.flags.needs_rebuild);
  EXPECT_EQ(message_as<Ping>(*a.messages[0])->n, 4);
  EXPECT_NE(a.messages[0].get(), out.messages[0].get());
  EXPECT_EQ(message_as<Ping>(*a.node_messages[0].message)->n, 5);
  EXPECT_NE(a.node_messages[0].message.get(), out.node_messages[0].message.get());
  EXPECT_EQ(a.platform_requests.size(), 1u);
}

TEST(CaptureSlot, MapsSourceKindAndButton) {
  // Rows are kind, button and expected slot. Kind 0 uses slots 0 to 2, with buttons above 2
  // sharing slot 2; kind 1 uses 3 and 4, so button 7 lands on 4; kind 2 starts at 5 and adds the
  // button, so 3 gives 8. The ranges must not overlap, or two pointers would share a capture.
  const std::vector<std::tuple<int, int, std::size_t>> cases = {
      {0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {0, 3, 2}, {0, 4, 2},
      {1, 0, 3}, {1, 1, 4}, {1, 7, 4}, {2, 0, 5}, {2, 3, 8}};
  for (auto [kind, button, slot] : cases)
    EXPECT_EQ(capture_slot(std::uint8_t(kind), std::uint8_t(button)), slot) << kind << "/" << button;
}

}  // namespace
}  // namespace orvel
