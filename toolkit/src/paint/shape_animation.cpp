/*
 * Moves a painted list of shapes gradually from one frame to the next. It keeps two lists in step
 * by index: output holds what is drawn now, displayed holds what each shape is heading for, and
 * tracks connect the two over time. update matches a new frame to the old one by key and starts,
 * keeps or drops tracks, then advance spends elapsed time on them: disappearing first, then
 * changing, then appearing. Both note altered indices as dirty until clear_dirty. Clip rectangles
 * sit in shared banks, claimed when update begins and released when it ends.
 */
#include "toolkit/shape_animation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/fatal.h"
#include "base/rounding.h"

namespace orvel {
namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// NaN, infinite, zero and negative lengths become 0. advance then puts such a track straight on
// its target and never divides by the duration.
double valid_duration(float seconds) {
  return std::isfinite(seconds) && seconds > 0.0f ? static_cast<double>(seconds) : 0.0;
}

// Compares only the fields that can be interpolated. glyph_uv, the clip fields and the extra style
// bits are left out because update copies them at once. The mask later tells interpolate which
// fields it may write.
std::uint8_t change_between(const Shape& a, const Shape& b) {
  std::uint8_t m = 0;
  if (a.geom != b.geom) m |= change_mask::kGeometry;
  if (a.style_geom != b.style_geom) m |= change_mask::kStyle;
  if (a.color_primary != b.color_primary) m |= change_mask::kPrimary;
  if (a.color_secondary != b.color_secondary) m |= change_mask::kSecondary;
  if (a.opacity() != b.opacity()) m |= change_mask::kOpacity;
  return m;
}

float lerp(float e, float start, float target) { return (1.0f - e) * start + e * target; }

// Blends the four bytes separately so that no channel carries into its neighbour. At e = 0.25 a
// byte going from 0x10 to 0x20 gives 12 + 8 = 20, or 0x14. The clamp comes before the cast because
// converting a negative float to unsigned is undefined.
std::uint32_t lerp_bytes(float e, std::uint32_t start, std::uint32_t target) {
  std::uint32_t out = 0;
  for (int b = 0; b < 32; b += 8) {
    const float v = round_half_away(lerp(e, float((start >> b) & 0xFF), float((target >> b) & 0xFF)));
    out |= std::uint32_t(std::clamp(v, 0.0f, 255.0f)) << b;
  }
  return out;
}

// Treats the word as two signed 16-bit numbers. The int16 cast restores the sign: 0xFFF8 is read
// as -8, not 65528, so going from -8 to 8 at e = 0.25 gives -6 + 2 = -4.
std::uint32_t lerp_halves(float e, std::uint32_t start, std::uint32_t target) {
  auto half = [&](int shift) {
    const float s = static_cast<std::int16_t>(start >> shift);
    const float t = static_cast<std::int16_t>(target >> shift);
    return static_cast<std::int32_t>(std::clamp(round_half_away(lerp(e, s, t)), -32768.0f, 32767.0f));
  };
  return pack16(half(0), half(16));
}

// Moves the output towards the target for a track at time t (elapsed < duration).
void interpolate(const AnimationTrack& track, float t, const Shape& target, Shape& out) {
  // Steps are computed from the start saved in the track, not from the last output, so rounding
  // does not add up. The target comes from the displayed entry, so a kept track follows a target
  // that update has since replaced.
  if (track.kind == track_kind::kChange) {
    const float e = ease_in_out(t);
    const Shape& s = track.start;
    if (track.change_mask & change_mask::kGeometry) {
      out.geom[0] = lerp_halves(e, s.geom[0], target.geom[0]);
      // Glyphs take this word straight from the target, in line with update, which also writes it
      // to the output as soon as a new frame arrives.
      out.geom[1] = target.type() == shape_type::kGlyph ? target.geom[1]
                                                         : lerp_halves(e, s.geom[1], target.geom[1]);
    }
    if (track.change_mask & change_mask::kStyle) out.style_geom = lerp_bytes(e, s.style_geom, target.style_geom);
    if (track.change_mask & change_mask::kPrimary)
      out.color_primary = lerp_bytes(e, s.color_primary, target.color_primary);
    if (track.change_mask & change_mask::kSecondary)
      out.color_secondary = lerp_bytes(e, s.color_secondary, target.color_secondary);
    if (track.change_mask & change_mask::kOpacity) {
      out.set_opacity(static_cast<std::uint8_t>(lerp_bytes(e, s.opacity(), target.opacity()) & 0xFF));
    }
    return;
  }
  // Appear and disappear tracks move opacity alone, and linearly rather than eased: from 0 to 200
  // at t = 0.25 gives 50.
  const float v = round_half_away(lerp(t, float(track.start.opacity()), float(target.opacity())));
  out.set_opacity(static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)));
}

// Lands exactly on the target, free of rounding. The fields copied are the ones change_between
// compares; the others are already current in the output.
void take_target(const Shape& target, Shape& out) {
  out.geom = target.geom;
  out.style_geom = target.style_geom;
  out.color_primary = target.color_primary;
  out.color_secondary = target.color_secondary;
  out.set_opacity(target.opacity());
}

}  // namespace

// Two cubic halves that meet at 0.5: t = 0.25 gives 0.0625 and t = 0.75 gives 0.9375, so motion is
// slow at both ends.
float ease_in_out(float t) {
  if (t < 0.5f) return 4.0f * t * t * t;
  const float u = 1.0f - t;
  return 1.0f - 4.0f * u * u * u;
}

// A product's low bits depend only on the low bits of its factors, so the shift folds high bits
// back down after each multiplication. Without it, fields packed above bit 32 would barely affect
// the low bits of the hash.
std::size_t ShapeAnimation::KeyHash::operator()(const Key& k) const noexcept {
  std::uint64_t h = k.id * 0x9E3779B97F4A7C15ull;
  for (std::uint64_t w : {std::uint64_t{k.ordinal} | std::uint64_t{k.type} << 32,
                          std::uint64_t{k.glyph_extra} | std::uint64_t{k.draw_event} << 32,
                          std::uint64_t{k.glyph_uv}}) {
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  return static_cast<std::size_t>(h);
}

// Type and draw event are part of the key, so an identity that changes either one is not blended:
// the old shape goes out and a new one comes in.
ShapeAnimation::Key ShapeAnimation::key_of(const Shape& shape, const ShapeIdentity& identity,
                                           std::uint8_t draw_event) {
  Key k{identity.id, identity.ordinal, shape.type(), 0, 0, draw_event};
  // Icon glyphs are told apart by their atlas cell; text glyphs only by identity.
  if (shape.type() == shape_type::kGlyph && (shape.style_geom_extra_and_type & 0xFF) != 0) {
    k.glyph_extra = shape.style_geom_extra_and_type & 0xFFFFFF;
    k.glyph_uv = shape.glyph_uv;
  }
  return k;
}

// Finds a bank for the frame's clip rectangles and stamps its index on the shapes. An equal bank
// in use is shared, which avoids another upload; otherwise a free slot is refilled, and only then
// does the list grow. Filled slots are marked dirty so that their rectangles get uploaded. With no
// clips, the shapes keep the clip_bank they came with.
void ShapeAnimation::assign_clip_bank(PainterFrame& frame) {
  if (frame.clip_count == 0) {
    current_bank.reset();
    return;
  }
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < clip_banks.size() && !found; ++i)
    if (clip_banks[i].in_use && clip_banks[i].rects == frame.clip_bank) found = i;
  if (!found) {
    for (std::size_t i = 0; i < clip_banks.size() && !found; ++i) {
      if (!clip_banks[i].in_use) {
        clip_banks[i] = {frame.clip_bank, true, true};
        found = i;
      }
    }
  }
  if (!found) {
    clip_banks.push_back({frame.clip_bank, true, true});
    found = clip_banks.size() - 1;
  }
  current_bank = static_cast<std::uint32_t>(*found);
  for (Shape& s : frame.shapes) s.clip_bank = *current_bank;
}

// Takes over a new frame. Without match the frame replaces the old one at once. With match but
// without animating, new and changed shapes jump to their targets, yet shapes that left still get
// a disappear track. The overlay is read only to keep its clip banks alive.
void ShapeAnimation::update(PainterFrame&& frame, bool match, bool animating,
                            std::span<const Shape> overlay) {
  if (frame.shapes.size() != frame.identities.size()) fatal("Missing shape identities");
  assign_clip_bank(frame);
  const std::size_t n_new = frame.shapes.size();
  std::vector<std::uint8_t> new_events(n_new, 0);
  std::vector<DrawEvent*> new_event_at(n_new, nullptr);
  for (DrawEvent& e : frame.draw_events) {
    if (e.shape_index < n_new) {
      // Stored as kind + 1 so that 0 can mean a shape without a draw event.
      new_events[e.shape_index] = static_cast<std::uint8_t>(e.kind + 1);
      new_event_at[e.shape_index] = &e;
    }
  }

  PainterFrame next;
  std::vector<DisplayedShape> next_displayed;
  std::vector<AnimationTrack> next_tracks;
  next.shapes.reserve(std::max<std::size_t>(n_new, 4));
  next.identities.reserve(std::max<std::size_t>(n_new, 4));
  next_displayed.reserve(std::max<std::size_t>(n_new, 4));

  if (!match) {
    // The displayed entries are copied first, because the shapes are moved out of the frame right
    // after. Running tracks are dropped, and outgoing shapes vanish immediately.
    for (std::size_t j = 0; j < n_new; ++j) {
      next_displayed.push_back({frame.shapes[j], static_cast<std::uint32_t>(j), 0, new_events[j]});
    }
    next.shapes = std::move(frame.shapes);
    next.identities = std::move(frame.identities);
    next.draw_events = std::move(frame.draw_events);
    displayed = std::move(next_displayed);
    tracks.clear();
    commit_shapes(std::move(next));
    collect_clip_banks(overlay);
    return;
  }

  const std::size_t n_old = displayed.size();
  match_.clear();
  // emplace keeps the first of several old shapes with equal keys. The later ones stay unmatched
  // and go out.
  for (std::size_t i = 0; i < n_old; ++i)
    match_.emplace(key_of(displayed[i].shape, output.identities[i], displayed[i].draw_event), std::int64_t(i));
  new_to_old_.assign(n_new, -1);
  old_to_new_.assign(n_old, -1);
  for (std::size_t j = 0; j < n_new; ++j) {
    auto it = match_.find(key_of(frame.shapes[j], frame.identities[j], new_events[j]));
    // An old shape can be claimed once. A second new shape with the same key keeps -1 and is
    // treated as appearing.
    if (it == match_.end() || old_to_new_[it->second] >= 0) continue;
    new_to_old_[j] = it->second;
    old_to_new_[it->second] = std::int64_t(j);
  }
  std::vector<DrawEvent*> old_event_at(n_old, nullptr);
  for (DrawEvent& e : output.draw_events)
    if (e.shape_index < n_old) old_event_at[e.shape_index] = &e;

  const double appear = valid_duration(timing.appear);
  const double disappear = valid_duration(timing.disappear);
  const double change = valid_duration(timing.change);

  // Appends one shape to the next lists. An old index alone means it is leaving, a new index alone
  // that it is arriving, and both that it stays. output and tracks are only read here, so pointers
  // into them hold until the loop is done.
  auto animate_shape = [&](std::optional<std::size_t> old_index, std::optional<std::size_t> new_index) {
    if (!old_index && !new_index) fatal("An outgoing shape must exist");
    const std::uint64_t out_index = next.shapes.size();
    if (out_index > kU32Max) fatal("Too many shapes");
    auto start_track = [&](std::uint8_t kind, const Shape& start, double duration, std::uint8_t mask) {
      if (next_tracks.size() >= kU32Max) fatal("Too many animation tracks");
      next_tracks.push_back({0.0, duration, start, static_cast<std::uint32_t>(out_index), mask, kind});
      // The size after the push is the track's index plus one, which leaves 0 free to mean that no
      // track runs.
      return static_cast<std::uint32_t>(next_tracks.size());
    };
    const AnimationTrack* running = nullptr;
    if (old_index && displayed[*old_index].track != 0) running = &tracks[displayed[*old_index].track - 1];
    // Carries a running track over with its elapsed time, so a new frame does not restart it. Only
    // its shape index changes.
    auto keep_track = [&]() -> std::uint32_t {
      if (!running) return 0;
      if (next_tracks.size() >= kU32Max) fatal("Too many animation tracks");
      next_tracks.push_back(*running);
      next_tracks.back().shape_index = static_cast<std::uint32_t>(out_index);
      return static_cast<std::uint32_t>(next_tracks.size());
    };

    Shape out;
    DisplayedShape entry;
    ShapeIdentity identity;
    DrawEvent* event = nullptr;
    if (!old_index) {
      const Shape& s = frame.shapes[*new_index];
      entry = {s, static_cast<std::uint32_t>(*new_index), 0, new_events[*new_index]};
      out = s;
      if (animating) {
        out.set_opacity(0);
        entry.track = start_track(track_kind::kAppear, out, appear, change_mask::kOpacity);
      }
      identity = frame.identities[*new_index];
      event = new_event_at[*new_index];
    } else if (!new_index) {
      if (*old_index >= output.shapes.size()) fatal("Missing outgoing index");
      const Shape& current = output.shapes[*old_index];
      entry = displayed[*old_index];
      out = current;
      // A shape already on its way out continues its fade. Starting a new track here would
      // lengthen the fade with each update.
      if (running && running->kind == track_kind::kDisappear) {
        entry.track = keep_track();
      } else {
        // The target is the shape as it looks now, at opacity 0, so one caught in the middle of a
        // change fades from there without a jump.
        entry.shape = current;
        entry.shape.set_opacity(0);
        entry.track = start_track(track_kind::kDisappear, current, disappear, change_mask::kOpacity);
      }
      identity = output.identities[*old_index];
      event = old_event_at[*old_index];
    } else {
      const Shape& n = frame.shapes[*new_index];
      const Shape& current = output.shapes[*old_index];
      bool kept_displayed = false;
      std::uint32_t track = 0;
      // The target is unchanged, so the output stays where it is and any running track goes on.
      if (change_between(n, displayed[*old_index].shape) == 0) {
        out = current;
        kept_displayed = true;
        track = keep_track();
      } else if (running && running->kind == track_kind::kAppear) {
        // A shape still fading in takes its new look at once and keeps its current opacity, so the
        // appear track can finish.
        out = n;
        out.set_opacity(current.opacity());
        track = keep_track();
      } else if (animating) {
        // Compared with the drawn shape, not the old target, since an interrupted change begins
        // where it stands. A zero mask means the shape already looks right and needs no track.
        const std::uint8_t mask = change_between(current, n);
        if (mask == 0) {
          out = n;
        } else {
          out = current;
          kept_displayed = true;
          track = start_track(track_kind::kChange, current, change, mask);
        }
      } else {
        out = n;
      }
      // These fields are not interpolated and must follow the new frame even while a track runs.
      // The low byte of the opacity word stays with the moving shape.
      out.style_geom_extra_and_type = n.style_geom_extra_and_type;
      out.glyph_uv = n.glyph_uv;
      out.clip_bitmask = n.clip_bitmask;
      out.opacity_modulate_and_padding = (out.opacity_modulate_and_padding & 0xFF) |
                                         (n.opacity_modulate_and_padding & ~0xFFu);
      out.clip_bank = n.clip_bank;
      if (kept_displayed && n.type() == shape_type::kGlyph) out.geom[1] = n.geom[1];
      entry = {n, static_cast<std::uint32_t>(*new_index), track, new_events[*new_index]};
      identity = frame.identities[*new_index];
      event = new_event_at[*new_index];
    }
    next.shapes.push_back(out);
    next.identities.push_back(identity);
    next_displayed.push_back(entry);
    if (event) {
      // The renderer is moved, not copied. That works because an old or new index is passed to
      // animate_shape at most once.
      next.draw_events.push_back({event->kind, std::move(event->renderer), out_index});
    }
  };

  // Outgoing shapes keep their place among the shapes around them.
  std::size_t next_old = 0;
  // Walks the old list with a cursor that only moves forward. With old A B C and new A C D,
  // reaching C first emits B, giving A B C D.
  auto emit_outgoing_before = [&](std::size_t limit) {
    for (; next_old < limit; ++next_old)
      if (old_to_new_[next_old] < 0) animate_shape(next_old, std::nullopt);
  };
  for (std::size_t j = 0; j < n_new; ++j) {
    const std::int64_t i = new_to_old_[j];
    if (i >= 0) {
      emit_outgoing_before(static_cast<std::size_t>(i));
      // If a shape moved towards the front, i lies behind the cursor; max stops the cursor from
      // going back and emitting an outgoing shape twice.
      next_old = std::max(next_old, static_cast<std::size_t>(i) + 1);
      animate_shape(static_cast<std::size_t>(i), j);
    } else {
      animate_shape(std::nullopt, j);
    }
  }
  emit_outgoing_before(n_old);

  displayed = std::move(next_displayed);
  tracks = std::move(next_tracks);
  // output is replaced only now because animate_shape read from it, and clip banks are collected
  // afterwards because that scans the new output.
  commit_shapes(std::move(next));
  collect_clip_banks(overlay);
}

// Spends the elapsed time on one kind of track after another and returns whether a drawn shape
// changed. False does not mean that the tracks are done: a small step can round to the same
// values.
bool ShapeAnimation::advance(Duration elapsed) {
  double dt = elapsed.as_secs_f64();
  bool changed = false;
  for (std::uint8_t kind : {track_kind::kDisappear, track_kind::kChange, track_kind::kAppear}) {
    double remaining = -1.0;
    for (const AnimationTrack& t : tracks)
      if (t.kind == kind) remaining = std::max(remaining, t.duration - t.elapsed);
    if (remaining < 0.0) continue;  // nothing of this kind runs
    // The longest track of a kind sets its remaining time. With dt = 0.10 and 0.04 left for
    // disappearing, the step is 0.04 and 0.06 passes on to changes.
    const double step = std::min(dt, remaining);
    bool any_ended = false;
    for (AnimationTrack& t : tracks) {
      if (t.kind != kind) continue;
      t.elapsed = std::min(t.elapsed + step, t.duration);
      Shape& out = output.shapes[t.shape_index];
      const Shape before = out;
      const Shape& target = displayed[t.shape_index].shape;
      if (t.elapsed < t.duration) {
        interpolate(t, static_cast<float>(t.elapsed / t.duration), target, out);
      } else {
        take_target(target, out);
        any_ended = true;
      }
      if (!(before == out)) {
        changed = true;
        mark_dirty(t.shape_index);
      }
    }
    const bool kind_finished = remaining - step <= 0.0;
    if (any_ended) {
      // Ended tracks are removed; track numbers of the displayed entries follow.
      std::vector<AnimationTrack> kept;
      kept.reserve(tracks.size());
      for (const AnimationTrack& t : tracks) {
        const bool ended = t.kind == kind && t.elapsed >= t.duration;
        // Shapes that have left wait at opacity 0 until every disappear track is done.
        if (ended && !(kind == track_kind::kDisappear && !kind_finished)) {
          // Dropping a track shifts the ones after it, so the 1-based numbers in displayed are
          // rewritten while kept is filled.
          displayed[t.shape_index].track = 0;
          continue;
        }
        kept.push_back(t);
        displayed[t.shape_index].track = static_cast<std::uint32_t>(kept.size());
      }
      if (kind == track_kind::kDisappear && kind_finished) {
        // Read from tracks, not kept, because the finished disappear tracks have already been left
        // out of kept.
        std::vector<bool> gone(displayed.size(), false);
        for (const AnimationTrack& t : tracks)
          if (t.kind == track_kind::kDisappear) gone[t.shape_index] = true;
        // Closes the gaps in place. With index 1 of four shapes gone, remap is 0, -1, 1, 2; draw
        // events and surviving tracks are renumbered from it.
        std::vector<std::int64_t> remap(displayed.size(), -1);
        std::size_t w = 0;
        for (std::size_t i = 0; i < displayed.size(); ++i) {
          if (gone[i]) continue;
          remap[i] = std::int64_t(w);
          displayed[w] = displayed[i];
          output.shapes[w] = output.shapes[i];
          output.identities[w] = output.identities[i];
          ++w;
        }
        displayed.resize(w);
        output.shapes.resize(w);
        output.identities.resize(w);
        std::vector<DrawEvent> events;
        for (DrawEvent& e : output.draw_events) {
          if (e.shape_index < remap.size() && remap[e.shape_index] >= 0) {
            e.shape_index = static_cast<std::uint64_t>(remap[e.shape_index]);
            events.push_back(std::move(e));
          }
        }
        output.draw_events = std::move(events);
        for (AnimationTrack& t : kept) t.shape_index = static_cast<std::uint32_t>(remap[t.shape_index]);
        // The old ranges refer to positions before the removal, so they give way to a full
        // rewrite. The overlay is stored right after the shapes and moves with their count.
        all_shapes_dirty = true;
        overlay_dirty = true;
        dirty_ranges.clear();
        changed = true;
      }
      tracks = std::move(kept);
    }
    if (!kind_finished) break;  // later kinds wait for this one
    dt -= step;
  }
  return changed;
}

// Records one index in a list of half-open ranges sorted by start, joining ranges that touch. Once
// the list would exceed kMaxDirtyRanges, it is replaced by the flag for the whole list.
void ShapeAnimation::mark_dirty(std::uint32_t index) {
  if (all_shapes_dirty) return;
  const std::uint32_t end = index + 1;
  // Quick path for rising indices: with {3, 5} last, index 5 extends it to {3, 6}, while index 7
  // opens {7, 8}.
  if (!dirty_ranges.empty() && index >= dirty_ranges.back().start) {
    DirtyRange& last = dirty_ranges.back();
    if (index <= last.end) {
      last.end = std::max(last.end, end);
      return;
    }
    if (dirty_ranges.size() >= kMaxDirtyRanges) {
      dirty_ranges.clear();
      all_shapes_dirty = true;
      return;
    }
    dirty_ranges.push_back({index, end});
    return;
  }
  // An earlier index may bridge neighbours: index 4 joins {2, 4} and {5, 7} into {2, 7}. Since the
  // ranges are sorted, those it touches are adjacent and can be erased as one run.
  DirtyRange merged{index, end};
  auto first = dirty_ranges.end(), last = dirty_ranges.end();
  for (auto it = dirty_ranges.begin(); it != dirty_ranges.end(); ++it) {
    if (it->end >= index && it->start <= end) {
      if (first == dirty_ranges.end()) first = it;
      last = it + 1;
      merged.start = std::min(merged.start, it->start);
      merged.end = std::max(merged.end, it->end);
    }
  }
  if (first != dirty_ranges.end()) {
    *first = merged;
    dirty_ranges.erase(first + 1, last);
    return;
  }
  if (dirty_ranges.size() >= kMaxDirtyRanges) {
    dirty_ranges.clear();
    all_shapes_dirty = true;
    return;
  }
  auto at = std::lower_bound(dirty_ranges.begin(), dirty_ranges.end(), merged,
                             [](const DirtyRange& a, const DirtyRange& b) { return a.start < b.start; });
  dirty_ranges.insert(at, merged);
}

// Compares raw bytes, which also catches fields change_between ignores, such as glyph_uv and
// clip_bank.
void ShapeAnimation::commit_shapes(PainterFrame&& next) {
  if (next.shapes.size() == output.shapes.size()) {
    for (std::size_t i = 0; i < next.shapes.size(); ++i) {
      if (std::memcmp(&next.shapes[i], &output.shapes[i], sizeof(Shape)) != 0)
        mark_dirty(static_cast<std::uint32_t>(i));
    }
  } else {
    all_shapes_dirty = true;
    overlay_dirty = true;
  }
  output = std::move(next);
}

// Rebuilds the in_use flags from scratch. Outgoing shapes may still refer to an older bank, so the
// output is scanned as well as the current bank. Only unused banks at the end are removed, since
// shapes hold bank indices that must not shift.
void ShapeAnimation::collect_clip_banks(std::span<const Shape> overlay) {
  for (ClipBankSlot& b : clip_banks) b.in_use = false;
  auto use = [&](std::uint32_t bank) {
    if (bank < clip_banks.size()) clip_banks[bank].in_use = true;
  };
  if (current_bank) use(*current_bank);
  for (const Shape& s : output.shapes)
    if (s.clip_bitmask != 0) use(s.clip_bank);
  for (const Shape& s : overlay)
    if (s.clip_bitmask != 0) use(s.clip_bank);
  while (!clip_banks.empty() && !clip_banks.back().in_use) clip_banks.pop_back();
}

void ShapeAnimation::trim(bool reset) {
  // Small lists are left alone: with 100 entries the limit is 4 * 256 = 1024, with 500 it is 2000.
  if (!reset && displayed.capacity() <= 4 * std::max<std::size_t>(displayed.size(), 256)) return;
  displayed.shrink_to_fit();
  tracks.shrink_to_fit();
  // These hold nothing between updates; update clears or reassigns them before reading.
  match_ = {};
  new_to_old_ = {};
  old_to_new_ = {};
}

void ShapeAnimation::clear_dirty() {
  dirty_ranges.clear();
  all_shapes_dirty = false;
  overlay_dirty = false;
}

}  // namespace orvel
