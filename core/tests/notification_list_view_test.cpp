/*
 * Checks the widget that lists a notification centre's entries as cards, mostly by building it in
 * a view harness and inspecting the node tree. Entries go into the shared centre, a build turns
 * them into cards and records the sum of their ids, and a later tick compares that sum with the
 * centre to decide whether to ask for a refresh. Clicking a card emits a dismissal message;
 * removing the entry is left to the application, a part the test plays itself. The last test
 * drives the widget by hand to see its messages and its behaviour while the centre is locked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/state/app_message.h"
#include "core/state/notification_list_view.h"
#include "toolkit/button.h"
#include "toolkit/containers.h"
#include "toolkit/label.h"
#include "toolkit/layout.h"
#include "toolkit/view_test_kit.h"

namespace orvel {
namespace {

using testkit::ViewHarness;

// A message with a number in it, so that a test can tell which action's output it got back.
struct Ping : MessageOf<Ping> {
  int value = 0;
  explicit Ping(int v) : value(v) {}
};

FrameOutput ping(int value) { return FrameOutput::message(std::make_unique<Ping>(value)); }

// Cards are found in the tree by the notification id written as text.
std::string id_text(const Notification& notification) { return std::to_string(notification_id(notification)); }

// The list view shares `center` with the test, so entries can be added before or after the view
// exists. `harness` is empty until `start` runs, and `view` must not be called before that.
struct ListFixture {
  SharedNotificationCenter center = std::make_shared<NotificationCenter>();
  std::unique_ptr<ViewHarness> harness;

  void start(float width = 600) {
    harness = std::make_unique<ViewHarness>(std::make_unique<NotificationListView>(center), width, 800);
  }
  NotificationListView& view() { return ViewHarness::widget_of<NotificationListView>(harness->root()); }
  // The labels of a node's subtree, in pre-order.
  static std::vector<Label*> labels(Node& node) {
    // Finds detail lines and button captions. Message texts are a different widget type,
    // `TextElement`, and do not appear here.
    std::vector<Node*> nodes;
    collect_preorder(node, nodes);
    std::vector<Label*> out;
    for (Node* n : nodes)
      if (auto* label = dynamic_cast<Label*>(n->widget.get())) out.push_back(label);
    return out;
  }
  // Returns the first message text of the subtree, or null when there is none. The node is
  // returned, not the widget, because positions are measured on nodes.
  static Node* message_node(Node& node) {
    std::vector<Node*> nodes;
    collect_preorder(node, nodes);
    for (Node* n : nodes)
      if (dynamic_cast<TextElement*>(n->widget.get())) return n;
    return nullptr;
  }
  // The plain cast is sound because `message_node` has already tested the type.
  static TextElement* message(Node& node) {
    Node* n = message_node(node);
    return n ? static_cast<TextElement*>(n->widget.get()) : nullptr;
  }
};

TEST(NotificationListView, NoEntriesGiveOneEmptyColumn) {
  ListFixture fixture;
  fixture.start();
  Node& root = fixture.harness->root();
  ASSERT_EQ(root.children.size(), 1u);
  auto* column = dynamic_cast<FlexBox*>(root.children[0].widget.get());
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->direction, 1);
  EXPECT_TRUE(root.children[0].children.empty());
  // An empty centre sums to 0, the same number a build records when it cannot read the centre.
  EXPECT_EQ(fixture.view().last_sum, 0u);
}

TEST(NotificationListView, ShowsTheNewestFirstWithStripesDetailsAndActions) {
  ListFixture fixture;
  Notification a("Saved");
  Notification b = Notification("Open this mesh?").with_detail("Mesh received").with_action("Create", ping(1));
  b = std::move(b).with_action("Cancel", ping(2));
  Notification c("Could not save\nsecond line");
  c.kind = NotificationKind::Error;
  Notification w("Careful");
  w.kind = NotificationKind::Warning;
  // Added in the order a, b, c, w, which makes w the newest. The locals stay valid for computing
  // ids afterwards.
  for (Notification* n : {&a, &b, &c, &w}) fixture.center->add(*n);
  fixture.start();

  // The sum acts as a fingerprint of what is shown: adding or removing an entry changes it,
  // whereas the order of entries has no effect on it.
  EXPECT_EQ(fixture.view().last_sum,
            notification_id(a) + notification_id(b) + notification_id(c) + notification_id(w));
  Node* na = fixture.harness->find(id_text(a));
  Node* nb = fixture.harness->find(id_text(b));
  Node* nc = fixture.harness->find(id_text(c));
  Node* nw = fixture.harness->find(id_text(w));
  ASSERT_TRUE(na && nb && nc && nw);
  // Newest at the top.
  EXPECT_LT(testkit::rect_px(*nw).y, testkit::rect_px(*nc).y);
  EXPECT_LT(testkit::rect_px(*nc).y, testkit::rect_px(*nb).y);
  EXPECT_LT(testkit::rect_px(*nb).y, testkit::rect_px(*na).y);

  // Each entry: a button (no outline while hovered or pressed) around the stripe and the content.
  auto& button = ViewHarness::widget_of<Button>(*nb);
  EXPECT_EQ(button.style, BoxStyleRef::background(2));
  EXPECT_EQ(button.highlight, ButtonHighlight::NoHighlight);
  // The button has no press output of its own, although a tap on the card does send a dismissal,
  // as the click test shows.
  EXPECT_FALSE(button.press_output.has_value());
  // `a` keeps the kind a notification has by default, which gives the blue stripe.
  const std::pair<Node*, OutlineStyle> stripes[] = {
      {na, OutlineStyle::Blue}, {nw, OutlineStyle::Orange}, {nc, OutlineStyle::Red}};
  for (const auto& [node, style] : stripes) {
    Node& row = node->children.at(0);
    auto& stripe = ViewHarness::widget_of<Separator>(row.children.at(0));
    EXPECT_EQ(stripe.color, ColorRef::outline(style));
    EXPECT_TRUE(stripe.vertical);
    EXPECT_EQ(row.children[0].fill, (std::array<std::uint8_t, 2>{0, 1}));
  }

  // Detail above the message in the header style; the message wraps, whole; an entry without
  // detail starts with its message.
  auto b_labels = ListFixture::labels(*nb);
  // Pre-order puts the detail first and the two action captions after it; the message sits between
  // them in the tree but is not a `Label`.
  ASSERT_EQ(b_labels.size(), 3u);
  EXPECT_EQ(*b_labels[0]->text, "Mesh received");
  EXPECT_EQ(b_labels[0]->text_style, 3);
  EXPECT_EQ(b_labels[0]->color, ColorRef::text_role(3));
  EXPECT_EQ(*b_labels[1]->text, "Create");
  EXPECT_EQ(*b_labels[2]->text, "Cancel");
  for (auto [node, text] : {std::pair{nb, "Open this mesh?"}, {nc, "Could not save\nsecond line"}}) {
    TextElement* message = ListFixture::message(*node);
    ASSERT_NE(message, nullptr) << text;
    EXPECT_EQ(*message->text, text);
    // Masked so that other flags may be set without failing the test.
    EXPECT_EQ(message->flags & TextElement::kWrap, TextElement::kWrap);
    EXPECT_EQ(message->text_style, 2);
    EXPECT_EQ(message->color, ColorRef::text_role(2));
  }
  EXPECT_TRUE(ListFixture::labels(*nc).empty());

  // The action row: one button per action, in order, each emitting a copy of its output.
  Node& content = nb->children.at(0).children.at(1);
  // Child 0 of the row is the stripe and child 1 the content. With a detail and actions the
  // content has three parts: detail, message, action row.
  ASSERT_EQ(content.children.size(), 3u);
  Node& actions = content.children[2];
  ASSERT_EQ(actions.children.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    auto& action = ViewHarness::widget_of<Button>(actions.children[i]);
    ASSERT_EQ(action.prepared_output().messages.size(), 1u);
    // The actions were given `ping(1)` and `ping(2)`, so the button at index i must emit i + 1. A
    // swapped order or a shared output would show here.
    EXPECT_EQ(message_as<Ping>(*action.prepared_output().messages[0])->value, i + 1);
  }
  EXPECT_EQ(nc->children.at(0).children.at(1).children.size(), 1u);  // no action row
}

TEST(NotificationListView, ALongMessageWrapsInsideItsCard) {
  ListFixture fixture;
  const Notification short_one("Saved");
  Notification long_one(
      "Failed to import scene from damaged_helmet_with_a_long_name.gltf: InvalidGltf(\"syntax error while "
      "parsing object key - unexpected end of input; expected string literal at line 12 column 4\")");
  long_one.kind = NotificationKind::Error;
  fixture.center->add(short_one);
  fixture.center->add(long_one);
  // Narrow enough that the long message cannot fit on one line.
  fixture.start(320);

  Node* card = fixture.harness->find(id_text(long_one));
  Node* short_card = fixture.harness->find(id_text(short_one));
  ASSERT_TRUE(card && short_card);
  Node* text = ListFixture::message_node(*card);
  Node* short_text = ListFixture::message_node(*short_card);
  ASSERT_TRUE(text && short_text);
  const auto card_rect = testkit::rect_px(*card);
  const auto text_rect = testkit::rect_px(*text);
  EXPECT_LE(card_rect.x + card_rect.width, 320.0f);
  EXPECT_GE(text_rect.x, card_rect.x);
  EXPECT_LE(text_rect.x + text_rect.width, card_rect.x + card_rect.width);
  // More than one line, and the card grows to hold them all.
  const float line = testkit::rect_px(*short_text).height;
  // The short message's height serves as the unit for one line. Were it 0, the two-line check
  // below would pass for any text.
  ASSERT_GT(line, 0.0f);
  EXPECT_GE(text_rect.height, 2.0f * line);
  EXPECT_GE(card_rect.y + card_rect.height, text_rect.y + text_rect.height);
}

TEST(NotificationListView, ClickingAnEntrySendsItsDismissal) {
  ListFixture fixture;
  fixture.center->notify_info("Saved");
  fixture.center->notify_error("Failed");
  fixture.start();
  // The id follows from the notification's content, so an equal one built here has the id of the
  // entry inside the centre.
  const std::uint64_t id = notification_id(Notification("Saved"));
  fixture.harness->tap(std::to_string(id));
  const MessageList messages = fixture.harness->take_messages();
  const auto dismissals = ViewHarness::messages_of<DismissNotification>(messages);
  ASSERT_EQ(dismissals.size(), 1u);
  EXPECT_EQ(dismissals[0]->id, id);

  // The application's handling; the list follows at its next once-a-second tick.
  fixture.center->dismiss(dismissals[0]->id);
  // Three steps of 600 ms make 1800 ms, enough to pass a one-second tick, with frames in between
  // for the refresh to be carried out.
  for (int i = 0; i < 3; ++i) {
    fixture.harness->advance_ms(600);
    fixture.harness->frame();
  }
  EXPECT_EQ(fixture.harness->find(std::to_string(id)), nullptr);
  // The kind is set as well, so that this copy matches what `notify_error` added and yields the
  // same id.
  EXPECT_NE(fixture.harness->find(id_text([] {
              Notification n("Failed");
              n.kind = NotificationKind::Error;
              return n;
            }())),
            nullptr);
}

TEST(NotificationListView, TickAsksForARefreshUntilTheNextBuild) {
  auto center = std::make_shared<NotificationCenter>();
  NotificationListView view(center);
  auto queue = std::make_shared<MessageQueue>();
  EventContext event;
  event.layer_id = 7;
  // Messages posted through the context land in this queue, where the test can read them without a
  // harness.
  event.flush.queue = queue;
  const NodeAddress address{7, NodePath::of({0, 2})};
  NodeContext context{event, address, {}, nullptr, 0};

  // Records the sum for the empty centre; the ticks below compare against it.
  ASSERT_TRUE(view.build_children(nullptr, address));
  view.tick(context, {});
  EXPECT_TRUE((*queue->try_write())->empty());  // nothing changed

  center->notify_info("Saved");
  view.tick(context, {});
  // A tick does not update the recorded sum, so a second tick before the next build asks again and
  // the queue holds two requests.
  view.tick(context, {});
  {
    // The block ends the hold on the queue before the next tick has to write to it.
    auto list = queue->try_write();
    ASSERT_EQ((*list)->size(), 2u);
    for (const auto& message : **list) {
      const NodeMessage* node_message = message_as<NodeMessage>(*message);
      ASSERT_NE(node_message, nullptr);
      EXPECT_EQ(node_message->address, address);
      EXPECT_NE(message_as<RefreshMessage>(*node_message->message), nullptr);
    }
    (*list)->clear();
  }
  // Building records the new sum, after which a tick finds nothing to do.
  ASSERT_TRUE(view.build_children(nullptr, address));
  view.tick(context, {});
  EXPECT_TRUE((*queue->try_write())->empty());

  // A busy centre builds nothing and records 0; the next tick asks again.
  std::atomic<int> stage{0};
  // `stage` goes from 0 to 1 once the thread holds the entries, or to -1 if it could not get them.
  // Setting it to 2 lets the thread go, so the build in between runs while another thread has the
  // lock.
  std::thread holder([&] {
    auto held = center->entries().try_write();
    stage = held ? 1 : -1;
    while (stage.load() == 1) std::this_thread::yield();
  });
  while (stage.load() == 0) std::this_thread::yield();
  ASSERT_EQ(stage.load(), 1);
  EXPECT_TRUE(view.build_children(nullptr, address));
  // Must come before `join`: the thread keeps spinning as long as the stage is 1.
  stage = 2;
  holder.join();
  EXPECT_EQ(view.last_sum, 0u);
  view.tick(context, {});
  // The recorded 0 differs from the id of the entry still in the centre, so the skipped build is
  // made up for by a new request.
  EXPECT_EQ((*queue->try_write())->size(), 1u);
}

}  // namespace
}  // namespace orvel
