/*
 * Compares what two frames drew and turns the differences into pixel rectangles to redraw.
 * frame_damage pairs the layers of both frames by id and hands each pair to layer_damage, which
 * compares clip rectangles, shape records and the pictures attached to records; a layer found in
 * only one frame is damaged whole. The footprint functions bound the pixels a record can reach, so
 * they must err on the large side. merge_damage runs last, cuts the list to the window and joins
 * rectangles until few enough remain.
 */
#include "toolkit/frame_damage.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace orvel {
namespace {

// Positions are unpacked as signed and sizes as unsigned: the half-word 0xFFFF is -1 through the
// i16 helpers and 65535 through the u16 ones.
std::int32_t low_i16(std::uint32_t w) { return static_cast<std::int16_t>(w & 0xFFFF); }
std::int32_t high_i16(std::uint32_t w) { return static_cast<std::int16_t>(w >> 16); }
std::int32_t low_u16(std::uint32_t w) { return static_cast<std::int32_t>(w & 0xFFFF); }
std::int32_t high_u16(std::uint32_t w) { return static_cast<std::int32_t>(w >> 16); }
std::int32_t byte_of(std::uint32_t w, int i) { return static_cast<std::int32_t>((w >> (8 * i)) & 0xFF); }

DamageRect united(const DamageRect& a, const DamageRect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

DamageRect intersected(const DamageRect& a, const DamageRect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Overlapping or sharing an edge. Rectangles that overlap and stay apart are both redrawn,
// each whole, which costs time but draws the same pixels.
bool touching(const DamageRect& a, const DamageRect& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

const DrawnLayer::Event* event_at(const DrawnLayer& layer, std::uint32_t shape_index) {
  // The binary search needs events in rising shape_index order, which add_event keeps only if its
  // caller adds them that way.
  const auto it = std::lower_bound(layer.events.begin(), layer.events.end(), shape_index,
                                   [](const DrawnLayer::Event& e, std::uint32_t i) { return e.shape_index < i; });
  return it != layer.events.end() && it->shape_index == shape_index ? &*it : nullptr;
}

bool same_picture(const DrawnLayer& a, const DrawnLayer::Event& ea, const DrawnLayer& b, const DrawnLayer::Event& eb) {
  // An event without a key never matches, not even itself, so its picture is redrawn each frame.
  // Sizes are compared first, which keeps memcmp inside both key stores.
  return ea.keyed && eb.keyed && ea.key_size == eb.key_size &&
         std::memcmp(a.keys.data() + ea.key_offset, b.keys.data() + eb.key_offset, ea.key_size) == 0;
}

void damage_all(const DrawnLayer& layer, std::vector<DamageRect>& out) {
  for (const Shape& shape : layer.shapes) out.push_back(shape_footprint(shape));
}

void layer_damage(const DrawnLayer& before, const DrawnLayer& after, std::vector<DamageRect>& out) {
  const std::size_t banks = std::max(before.banks.size(), after.banks.size());
  for (std::size_t b = 0; b < banks; ++b) {
    for (std::size_t r = 0; r < kClipBankSize; ++r) {
      const ClipRect was = b < before.banks.size() ? before.banks[b][r] : ClipRect{};
      const ClipRect is = b < after.banks.size() ? after.banks[b][r] : ClipRect{};
      if (was == is) continue;
      // Both places count: pixels the old clip let through may have to vanish, and those the new
      // one lets through may have to appear.
      out.push_back(clip_footprint(was));
      out.push_back(clip_footprint(is));
    }
  }

  // Records are paired by index when the count stayed; otherwise by the common head and tail,
  // and whatever lies between them is damaged.
  const std::span<const Shape> a(before.shapes), b(after.shapes);
  const std::size_t na = a.size(), nb = b.size();
  std::size_t head = 0, tail = 0;
  if (na == nb) {
    for (std::size_t i = 0; i < na; ++i) {
      if (a[i] == b[i]) continue;
      out.push_back(shape_footprint(a[i]));
      out.push_back(shape_footprint(b[i]));
    }
  } else {
    // Limiting the tail to what the head left over keeps a record from being counted in both:
    // going from A A to A A A gives head 2, tail 0 and one damaged record.
    const std::size_t shorter = std::min(na, nb);
    while (head < shorter && a[head] == b[head]) ++head;
    while (tail < shorter - head && a[na - 1 - tail] == b[nb - 1 - tail]) ++tail;
    for (std::size_t i = head; i < na - tail; ++i) out.push_back(shape_footprint(a[i]));
    for (std::size_t i = head; i < nb - tail; ++i) out.push_back(shape_footprint(b[i]));
  }
  // The index the other frame gives the same record, when it is paired.
  const auto paired = [&](std::size_t i, std::size_t from, std::size_t to) -> std::optional<std::size_t> {
    if (na == nb || i < head) return i;
    // Tail records keep their distance from the end: index 3 of 5 maps to 3 - 5 + 4 = 2 of 4. The
    // unsigned subtraction wraps and the addition wraps it back.
    if (i >= from - tail) return i - from + to;
    return std::nullopt;
  };

  for (const DrawnLayer::Event& e : after.events) {
    const std::optional<std::size_t> j = paired(e.shape_index, nb, na);
    if (!j || e.shape_index >= nb) continue;
    const DrawnLayer::Event* was = event_at(before, static_cast<std::uint32_t>(*j));
    if (was && same_picture(before, *was, after, e)) continue;
    if (was && was->bounded && e.bounded) {
      // Both pictures lie inside the same placeholder.
      const DamageRect box = shape_footprint(b[e.shape_index]);
      out.push_back(intersected(was->bounds, box));
      out.push_back(intersected(e.bounds, box));
    } else {
      out.push_back(shape_footprint(b[e.shape_index]));
    }
  }
  // The loop above starts from the new events, so an event that vanished from a paired record is
  // picked up here.
  for (const DrawnLayer::Event& e : before.events) {
    const std::optional<std::size_t> i = paired(e.shape_index, na, nb);
    if (!i || e.shape_index >= na) continue;
    if (!event_at(after, static_cast<std::uint32_t>(*i))) out.push_back(shape_footprint(a[e.shape_index]));
  }
}

}  // namespace

DamageRect shape_footprint(const Shape& shape) {
  if (shape.type() == shape_type::kLine) {
    const std::int32_t ax = low_i16(shape.geom[0]), ay = high_i16(shape.geom[0]);
    const std::int32_t bx = low_i16(shape.geom[1]), by = high_i16(shape.geom[1]);
    // Half the width, the 1.125 px of antialiasing and the snap to a pixel, rounded up.
    const std::int32_t r = byte_of(shape.style_geom, 0) / 2 + 4;
    return {std::min(ax, bx) - r, std::min(ay, by) - r, std::max(ax, bx) + r, std::max(ay, by) + r};
  }
  const std::int32_t x = low_i16(shape.geom[0]), y = high_i16(shape.geom[0]);
  const std::int32_t w = low_u16(shape.geom[1]), h = high_u16(shape.geom[1]);
  const std::int32_t offset = byte_of(shape.style_geom, 3);
  // With bytes 2 and 3 at 6 and 2, pad is 9: the box grows by 9 on three sides and by 11 at the
  // bottom, where offset is added a second time.
  const std::int32_t pad = byte_of(shape.style_geom, 2) + offset + 1;
  return {x - pad, y - pad, x + w + pad, y + h + pad + offset};
}

DamageRect clip_footprint(const ClipRect& rect) {
  const std::int32_t x = low_i16(rect.geom[0]), y = high_i16(rect.geom[0]);
  return {x - 1, y - 1, x + low_u16(rect.geom[1]) + 1, y + high_u16(rect.geom[1]) + 1};
}

void DrawnLayer::clear(std::uint64_t layer_id) {
  id = layer_id;
  shapes.clear();
  banks.clear();
  events.clear();
  keys.clear();
}

// The keys of a layer's events share one array. Events store an offset, not a pointer, because the
// array may move as it grows, and the offset has to be read before the bytes are appended.
void DrawnLayer::add_event(std::uint32_t shape_index, bool keyed, std::span<const std::byte> key,
                           std::optional<DamageRect> bounds) {
  Event e;
  e.shape_index = shape_index;
  e.keyed = keyed;
  e.bounded = bounds.has_value();
  if (bounds) e.bounds = *bounds;
  e.key_offset = static_cast<std::uint32_t>(keys.size());
  e.key_size = static_cast<std::uint32_t>(key.size());
  keys.insert(keys.end(), key.begin(), key.end());
  events.push_back(e);
}

// Returns false when paired layers changed places; out may then hold a partial list, and the
// caller has to redraw the window.
bool frame_damage(std::span<const DrawnLayer> before, std::span<const DrawnLayer> after,
                  std::vector<DamageRect>& out) {
  // Layers are paired by id; the pairs must keep their order.
  std::vector<bool> paired(before.size(), false);
  std::size_t next = 0;
  for (const DrawnLayer& layer : after) {
    std::optional<std::size_t> found;
    for (std::size_t j = 0; j < before.size() && !found; ++j)
      if (!paired[j] && before[j].id == layer.id) found = j;
    if (!found) {
      damage_all(layer, out);
      continue;
    }
    // Going from layers 1 2 3 to 2 1, layer 2 is found at 1 and next becomes 2; layer 1 is then
    // found at 0, below next. Such a swap can change overlapping pixels though no record differs.
    if (*found < next) return false;
    next = *found + 1;
    paired[*found] = true;
    layer_damage(before[*found], layer, out);
  }
  for (std::size_t j = 0; j < before.size(); ++j)
    if (!paired[j]) damage_all(before[j], out);
  return true;
}

void merge_damage(std::vector<DamageRect>& rects, std::int32_t width, std::int32_t height, std::size_t limit) {
  for (DamageRect& r : rects) {
    r.x0 = std::max(r.x0, 0);
    r.y0 = std::max(r.y0, 0);
    r.x1 = std::min(r.x1, width);
    r.y1 = std::min(r.y1, height);
  }
  std::erase_if(rects, [](const DamageRect& r) { return r.empty(); });
  // Past a few dozen, pairing costs more than the pixels it saves.
  if (rects.size() > 64) {
    DamageRect all = rects.front();
    for (const DamageRect& r : rects) all = united(all, r);
    rects.assign(1, all);
  }
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < rects.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        const DamageRect both = united(rects[i], rects[j]);
        // Joining may cost at most a quarter more pixels. Two 10x10 squares side by side pass with
        // 800 against 1000; a 100x10 and a 10x100 strip forming an L fail with 40000 against
        // 10000.
        if (!touching(rects[i], rects[j]) || 4 * both.area() > 5 * (rects[i].area() + rects[j].area())) continue;
        rects[i] = both;
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
        // Restarts the scan, since the grown rectangle may now touch earlier ones.
        merged = true;
        break;
      }
    }
  }
  // A limit of 0 counts as 1. Each round joins one pair, so the list shrinks by one until it fits.
  while (rects.size() > std::max<std::size_t>(limit, 1)) {
    std::size_t bi = 0, bj = 1;
    std::int64_t best = -1;
    for (std::size_t i = 0; i < rects.size(); ++i) {
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        const std::int64_t grown = united(rects[i], rects[j]).area() - rects[i].area() - rects[j].area();
        if (best < 0 || grown < best) {
          best = grown;
          bi = i;
          bj = j;
        }
      }
    }
    rects[bi] = united(rects[bi], rects[bj]);
    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bj));
  }
}

}  // namespace orvel
