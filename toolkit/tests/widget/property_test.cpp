/*
 * Exercises how a property value travels and is limited, by calling the property functions
 * directly without a window. A message carries a type-erased value with the property's id and a
 * phase tag; emit routes it to a node or to the general queue, and a receiver stores it when id
 * and type both match. Clamping and the callbacks that build such messages are covered on their
 * own.
 */
#include "toolkit/property.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvel {
namespace {

// Both enums have the same size and underlying type, so the C++ type is all that tells their
// values apart inside a std::any.
enum class Shading : std::uint8_t { Flat, Shaded };
enum class Anchor : std::uint8_t { Camera, World };

TEST(PropertyMessage, AClonePreservesValueAndIdAndAlwaysCommits) {
  const UniqueId id = UniqueId::next();
  for (std::uint8_t tag : {property_tag::kBegin, property_tag::kChange, property_tag::kCommit}) {
    const PropertyMessage original(std::any(7u), id, tag);
    const auto clone = original.clone_box();
    const auto* copy = message_as<PropertyMessage>(*clone);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->tag, property_tag::kCommit) << "from tag " << int{tag};
    EXPECT_EQ(copy->id, id);
    ASSERT_NE(copy->value_as<unsigned>(), nullptr);
    EXPECT_EQ(*copy->value_as<unsigned>(), 7u);
  }
}

TEST(PropertyMessage, AReceiverStoresOnlyItsOwnIdAndValueType) {
  Property<Shading> shading;
  Property<Anchor> anchor;
  anchor.id = shading.id;  // same id, another one-byte type
  const struct {
    std::any value;
    UniqueId id;
    bool stored;
  } cases[] = {
      {std::any(Shading::Shaded), shading.id, true},
      {std::any(Shading::Shaded), shading.id, false},  // unchanged
      {std::any(Anchor::World), shading.id, false},
      {std::any(std::uint8_t{0}), shading.id, false},
      {std::any(Shading::Flat), UniqueId::next(), false},
      {std::any(), shading.id, false},
  };
  // The order of the cases matters, as they share one property: the first stores Shaded, so the
  // second finds nothing to change, and the rest must leave Shaded in place.
  for (const auto& c : cases) {
    const PropertyMessage message(c.value, c.id, property_tag::kChange);
    EXPECT_EQ(receive_property_message(shading, message), c.stored);
  }
  EXPECT_EQ(shading.value, Shading::Shaded);
  EXPECT_FALSE(receive_property_message(shading, *std::make_unique<NodeMessage>(nullptr, NodeAddress{})));
}

TEST(PropertyMessage, EmitSendsToTheTargetNodeOnlyOrElseToTheQueue) {
  Property<unsigned> p;
  p.value = 12;
  PropertyBinding<unsigned> binding;
  FrameOutput queued = emit(binding, make_property_message(p));
  ASSERT_EQ(queued.messages.size(), 1u);
  EXPECT_TRUE(queued.node_messages.empty() && queued.layer_ops.empty() && queued.platform_requests.empty());
  const auto* m = message_as<PropertyMessage>(*queued.messages[0]);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->id, p.id);
  EXPECT_EQ(m->tag, property_tag::kCommit);
  EXPECT_EQ(*m->value_as<unsigned>(), 12u);

  // The same binding changes route once it has a target: the message then goes to that node's
  // address and no longer to the queue.
  binding.target = NodeAddress{3, NodePath::of({0, 2})};
  FrameOutput addressed = emit(binding, make_property_message(p));
  EXPECT_TRUE(addressed.messages.empty());
  ASSERT_EQ(addressed.node_messages.size(), 1u);
  EXPECT_EQ(addressed.node_messages[0].address, *binding.target);
  EXPECT_NE(message_as<PropertyMessage>(*addressed.node_messages[0].message), nullptr);
  EXPECT_TRUE(emit(binding, nullptr).empty());
}

TEST(PropertyBound, ClampEvaluatesBoundsNowAndComparesUnsigned) {
  Property<std::uint32_t> p;
  p.max = PropertyBound<std::uint32_t>::computed([] { return std::numeric_limits<std::uint32_t>::max(); });
  // 4,000,000,000 does not fit a signed 32-bit integer, so a signed comparison would take it for a
  // negative number and clamp it wrongly.
  EXPECT_EQ(clamp_to_bounds(p, 4'000'000'000u), 4'000'000'000u);  // no bound in effect above

  // An empty bound leaves its side open. With crossed bounds the upper one wins: 25 is raised to
  // 30, then cut to 20.
  const struct {
    PropertyBound<std::uint32_t> lower, upper;
    std::uint32_t v, expected;
  } cases[] = {
      {PropertyBound<std::uint32_t>::fixed(10), PropertyBound<std::uint32_t>::fixed(20), 5, 10},
      {PropertyBound<std::uint32_t>::fixed(10), PropertyBound<std::uint32_t>::fixed(20), 25, 20},
      {PropertyBound<std::uint32_t>::fixed(10), {}, 3'000'000'000u, 3'000'000'000u},
      {{}, PropertyBound<std::uint32_t>::fixed(20), 0, 0},
      {PropertyBound<std::uint32_t>::fixed(30), PropertyBound<std::uint32_t>::fixed(20), 25, 20},  // lower > upper
      {PropertyBound<std::uint32_t>::computed([] { return 7u; }), {}, 1, 7},
  };
  for (const auto& c : cases) {
    p.min = c.lower;
    p.max = c.upper;
    EXPECT_EQ(clamp_to_bounds(p, c.v), c.expected) << c.v;
  }
}

TEST(PropertyCallback, CopiesShareTheClosure) {
  auto calls = std::make_shared<int>(0);
  PropertyCallback<bool> callback(PropertyCallback<bool>::Closure([calls](const Property<bool>& p) {
    ++*calls;
    return make_property_message(p);
  }));
  const PropertyCallback<bool> copy = callback;
  Property<bool> p;
  EXPECT_NE(copy(p), nullptr);
  EXPECT_NE(callback(p), nullptr);
  EXPECT_EQ(*calls, 2);
  // The count is the local pointer plus the one captured by the closure; a closure duplicated with
  // the callback would make it 3.
  EXPECT_EQ(calls.use_count(), 2);  // one closure for both copies
  const PropertyCallback<bool> plain(&make_property_message<bool>);
  EXPECT_NE(message_as<PropertyMessage>(*plain(p)), nullptr);
}

}  // namespace
}  // namespace orvel
