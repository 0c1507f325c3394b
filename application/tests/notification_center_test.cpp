/*
 * Tests the notification list against a clock that moves only when a test says so. The tests fix
 * what makes two notifications equal, when an entry runs out, and what the calls do while the list
 * cannot be locked. An id is hashed from the message, the detail and the kind, and a listed entry
 * with the same id keeps a newcomer out. Calls that find the list held or poisoned return at once,
 * without effect or with an empty result, so several tests check what is still listed afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "application/notification_center.h"
#include "base/siphash.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;

// A centre whose clock the test moves by hand.
struct FakeClockCenter {
  // Declared before center, whose initialiser copies this pointer into the clock function. Both
  // then share one instant, so advance() is seen by the centre at once. The start at 1000 s gives
  // entries easily recognised creation times.
  std::shared_ptr<MonotonicInstant> now = std::make_shared<MonotonicInstant>(1000s);
  NotificationCenter center{[clock = now] { return *clock; }};

  void advance(std::chrono::nanoseconds step) { *now += step; }
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const auto& entry : center.snapshot()) out.push_back(entry.notification.message);
    return out;
  }
};

Notification with_duration(const char* text, Duration duration) {
  Notification notification(text);
  notification.duration = duration;
  return notification;
}

TEST(NotificationId, HashesMessageDetailPresenceAndKind) {
  // message 0xFF, u64 LE detail flag, detail 0xFF, u64 LE kind
  std::string bytes = "Saved";
  // The 0xFF byte closes each string. It cannot occur in UTF-8 text, so the end of a message is
  // never confused with its content.
  bytes += '\xFF';
  // The length is given because the literal contains zero bytes, at which a plain C string would
  // end.
  bytes += std::string("\x01\0\0\0\0\0\0\0", 8);
  bytes += "Header";
  bytes += '\xFF';
  bytes += std::string("\x02\0\0\0\0\0\0\0", 8);
  Notification notification = Notification("Saved").with_detail("Header");
  notification.kind = NotificationKind::Error;
  EXPECT_EQ(notification_id(notification), siphash13(bytes));

  std::string plain = "Saved";
  plain += '\xFF';
  // Without a detail only its zero flag is hashed, and the default kind is 0 too, so two
  // eight-byte zeros follow the message.
  plain += std::string(16, '\0');
  EXPECT_EQ(notification_id(Notification("Saved")), siphash13(plain));
}

// The test above uses siphash13 on both sides and would not notice a change in the hasher itself.
// This constant would.
TEST(NotificationId, AFixedMessageHasItsPrecomputedValue) {
  // SipHash-1-3, zero key, over "Document saved successfully" 0xFF and 16 zero bytes,
  // computed apart from Orvel's hasher.
  EXPECT_EQ(notification_id(Notification("Document saved successfully")), 0x4bca1163a7425691u);
}

// A minimal message whose value tells one action's output from another's.
struct Ping : MessageOf<Ping> {
  int value = 0;
};

TEST(NotificationId, ActionsAndDurationAreNotPartOfTheId) {
  Notification plain("Open mesh");
  Notification rich = Notification("Open mesh").with_action("Create", FrameOutput::message(std::make_unique<Ping>()));
  rich.duration = Duration{60, 0};
  EXPECT_EQ(notification_id(plain), notification_id(rich));
  // An empty detail still counts as present: its flag is 1 where a missing detail has 0, so the
  // ids differ.
  EXPECT_NE(notification_id(plain), notification_id(Notification("Open mesh").with_detail("")));
}

TEST(NotificationCenter, ActionsKeepTheirOrderAndSnapshotsCloneTheirOutputs) {
  FakeClockCenter fixture;
  auto ping = [](int value) {
    auto message = std::make_unique<Ping>();
    message->value = value;
    return FrameOutput::message(std::move(message));
  };
  fixture.center.add(Notification("Import").with_action("First", ping(1)).with_action("Second", ping(2)));
  // A second notification equal but for its actions collapses into the first.
  fixture.center.add(Notification("Import").with_action("Other", ping(3)));
  auto first = fixture.center.snapshot();
  auto second = fixture.center.snapshot();
  ASSERT_EQ(first.size(), 1u);
  // Still the two actions of the first notification. "Other" was dropped together with the
  // notification that collapsed.
  ASSERT_EQ(first[0].notification.actions.size(), 2u);
  EXPECT_EQ(first[0].notification.actions[0].label, "First");
  EXPECT_EQ(first[0].notification.actions[1].label, "Second");
  const Message& a = *first[0].notification.actions[1].output.messages.at(0);
  const Message& b = *second[0].notification.actions[1].output.messages.at(0);
  EXPECT_NE(&a, &b);  // each snapshot owns its outputs
  ASSERT_NE(message_as<Ping>(a), nullptr);
  EXPECT_EQ(message_as<Ping>(a)->value, 2);
}

TEST(NotificationCenter, EqualNotificationsCollapseUntilTheFirstRunsOut) {
  FakeClockCenter fixture;
  auto& center = fixture.center;
  center.notify_info("Document saved successfully");
  fixture.advance(5s);
  center.notify_info("Document saved successfully");
  auto entries = center.snapshot();
  ASSERT_EQ(entries.size(), 1u);
  // The repeat came at 1005 s, but the entry keeps its first creation time and will run out at
  // 1008 s.
  EXPECT_EQ(entries[0].created, MonotonicInstant(1000s));  // not prolonged
  // The default of eight seconds is resolved in the entry, while the notification's own duration
  // stays unset.
  EXPECT_EQ(entries[0].duration, (Duration{8, 0}));
  EXPECT_FALSE(entries[0].notification.duration.has_value());

  // Same message, but with a detail or another kind: different notifications.
  center.add(Notification("Document saved successfully").with_detail("A"));
  center.add(Notification("Document saved successfully").with_detail("A"));
  center.notify_error("Document saved successfully");
  // The plain one, the one with detail "A" listed once, and the error.
  EXPECT_EQ(center.snapshot().size(), 3u);

  fixture.advance(3s);  // 8 s after the first add
  EXPECT_TRUE(center.expire());
  center.notify_info("Document saved successfully");
  entries = center.snapshot();
  // The entries added at 1005 s are only three seconds old and remain. The new one is appended
  // behind them, at index 2.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].notification.message, "Document saved successfully");
  EXPECT_EQ(entries[2].created, MonotonicInstant(1008s));
}

TEST(NotificationCenter, ExpireRemovesRunOutEntriesAndKeepsTheOrder) {
  FakeClockCenter fixture;
  auto& center = fixture.center;
  center.add(with_duration("zero", Duration{0, 0}));
  center.add(with_duration("update", Duration{60, 0}));
  center.notify_info("default");
  center.add(with_duration("short", Duration{7, 999'999'999}));
  // The clock has not moved, yet the zero duration has run out already: an age of 0 reaches a
  // duration of 0.
  EXPECT_TRUE(center.expire());
  EXPECT_EQ(fixture.messages(), (std::vector<std::string>{"update", "default", "short"}));

  // The age is now 7.999999999 s, exactly the duration of "short", which therefore goes. "default"
  // has one nanosecond left.
  fixture.advance(8s - 1ns);
  auto removed = center.take_expired();
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].notification.message, "short");
  fixture.advance(1ns);
  EXPECT_TRUE(center.expire());
  EXPECT_EQ(fixture.messages(), (std::vector<std::string>{"update"}));
  // Together with the eight seconds already passed this is one nanosecond short of 60 s, so
  // "update" must still be there.
  fixture.advance(52s - 1ns);
  EXPECT_FALSE(center.expire());
  fixture.advance(1ns);
  EXPECT_TRUE(center.expire());
  EXPECT_TRUE(center.snapshot().empty());
}

TEST(NotificationCenter, OneExpireRemovesTwoRunOutEntriesAroundALiveOne) {
  FakeClockCenter fixture;
  auto& center = fixture.center;
  center.add(with_duration("first", Duration{2, 0}));
  center.add(with_duration("second", Duration{60, 0}));
  center.add(with_duration("third", Duration{0, 0}));
  // "first" reaches its two seconds exactly and "third" ran out at once, so the entries on both
  // sides of "second" go in one call.
  fixture.advance(2s);
  EXPECT_TRUE(center.expire());
  EXPECT_EQ(fixture.messages(), (std::vector<std::string>{"second"}));
}

TEST(NotificationCenter, AnEntryCreatedAheadOfTheClockHasAgeZero) {
  NotificationEntry entry{Notification("x"), MonotonicInstant(10s), Duration{1, 0}, 0};
  // Created at 10 s and asked at 5 s, the age would be negative. It counts as 0, which is less
  // than the duration of one second.
  EXPECT_FALSE(notification_run_out(entry, MonotonicInstant(5s)));
  EXPECT_FALSE(notification_run_out(entry, MonotonicInstant(11s - 1ns)));
  EXPECT_TRUE(notification_run_out(entry, MonotonicInstant(11s)));
  entry.duration = Duration{0, 0};
  // With a duration of 0 the same age of 0 is enough, so the entry has run out even before its
  // creation time.
  EXPECT_TRUE(notification_run_out(entry, MonotonicInstant(5s)));
}

TEST(NotificationCenter, DismissRemovesOnlyTheNamedEntry) {
  FakeClockCenter fixture;
  auto& center = fixture.center;
  for (const char* text : {"a", "b", "c"}) center.notify_info(text);
  // An unknown id gives an empty result and leaves the list as it was.
  EXPECT_FALSE(center.dismiss(notification_id(Notification("missing"))));
  EXPECT_EQ(fixture.messages(), (std::vector<std::string>{"a", "b", "c"}));
  // The removed entries are handed back, for the editor's log.
  const std::optional<NotificationEntry> dismissed = center.dismiss(notification_id(Notification("b")));
  ASSERT_TRUE(dismissed);
  EXPECT_EQ(dismissed->notification.message, "b");
  EXPECT_EQ(fixture.messages(), (std::vector<std::string>{"a", "c"}));
  const std::vector<NotificationEntry> cleared = center.clear();
  ASSERT_EQ(cleared.size(), 2u);
  EXPECT_EQ(cleared[0].notification.message, "a");
  EXPECT_EQ(cleared[1].notification.message, "c");
  EXPECT_TRUE(center.snapshot().empty());
}

TEST(NotificationCenter, ABusyOrPoisonedListNeverBlocksAndDropsTheChange) {
  FakeClockCenter fixture;
  auto& center = fixture.center;
  // Already run out, so an expire() that got the list would remove it. Its survival shows that the
  // call did nothing.
  center.add(with_duration("old", Duration{0, 0}));
  {
    // The guard lives until the end of this block. While it is held, calls that change the list
    // are refused, even on the same thread.
    auto reader = center.entries().try_read();
    ASSERT_TRUE(reader);
    center.notify_info("lost");  // the update check's notice while the list is read
    EXPECT_FALSE(center.expire());
    EXPECT_TRUE(center.clear().empty());
  }
  EXPECT_EQ(fixture.messages(), (std::vector<std::string>{"old"}));
  {
    auto writer = center.entries().try_write();
    ASSERT_TRUE(writer);
    // A held write guard shuts out readers as well, so the snapshot is empty although "old" is
    // still listed.
    EXPECT_TRUE(center.snapshot().empty());
  }
  center.entries().poison();
  center.notify_info("after");
  EXPECT_FALSE(center.expire());
  // Poison does not lift with a scope as the guards do: "old" was never removed, but the list now
  // reads as empty.
  EXPECT_TRUE(center.snapshot().empty());
}

// Another thread holds the list: the main thread's calls return at once without effect.
TEST(NotificationCenter, AListHeldByAnotherThreadDropsAddAndSnapshotsEmpty) {
  FakeClockCenter fixture;
  auto& center = fixture.center;
  center.notify_info("listed");
  // 0 means the holder has not tried yet, 1 that it has the list, -1 that it could not get it, and
  // 2 tells it to let go.
  std::atomic<int> stage{0};
  std::thread holder([&] {
    auto writer = center.entries().try_write();
    stage = writer ? 1 : -1;
    while (stage.load() == 1) std::this_thread::yield();
  });
  while (stage.load() == 0) std::this_thread::yield();
  ASSERT_EQ(stage.load(), 1);
  Notification dropped("dropped");
  EXPECT_EQ(center.try_add(dropped), NotificationCenter::AddOutcome::Busy);
  EXPECT_EQ(dropped.message, "dropped");  // left for a retry
  center.notify_info("lost");
  EXPECT_TRUE(center.snapshot().empty());
  EXPECT_FALSE(center.expire());
  stage = 2;
  // The guard is released when the holder's function returns, so only after the join is the list
  // certain to be free.
  holder.join();
  EXPECT_EQ(fixture.messages(), (std::vector<std::string>{"listed"}));
  // Copied first, so the last call has an equal notification whatever the successful add does with
  // its argument.
  Notification again = dropped;
  EXPECT_EQ(center.try_add(dropped), NotificationCenter::AddOutcome::Added);
  EXPECT_EQ(center.try_add(again), NotificationCenter::AddOutcome::AlreadyListed);
}

TEST(NotificationCenter, AddingPrintsTheMessageOnce) {
  FakeClockCenter fixture;
  testing::internal::CaptureStdout();
  fixture.center.notify_info("Document opened successfully");
  // The repeat collapses into the listed entry and must print nothing.
  fixture.center.notify_info("Document opened successfully");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Adding notification: Document opened successfully\n");
}

}  // namespace
}  // namespace orvel
