/*
 * Shows a camera's orientation as six handles, one at each end of the three axes, and turns taps
 * and drags on them into events. refresh copies the source camera's matrix into view_transform,
 * and both hit testing and painting derive their handles from that copy, so a handle is hit where
 * it is drawn. The camera itself is not changed here: send gives each event to event_sink and
 * emits the message that comes back. Frame sizes, radii and painter coordinates are in 1/256 px,
 * while handle positions are in whole pixels as floats.
 */
#include "camera/camera_gizmo.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "camera/viewport_camera.h"
#include "base/rounding.h"
#include "mathlib/mat4_ops.h"
#include "toolkit/painter.h"
#include "toolkit/platform.h"

namespace orvel {
namespace {

constexpr float kHitSlop = 4.0f;                 // px beyond the drawn radius
constexpr float kNegativeScale = 0.71428573f;    // 5/7: negative handles are harder to hit
constexpr float kEndOn = 1e-6f;                  // squared view-plane length of an axis seen end-on

// IEEE total order: negative NaN < −inf < … < −0 < +0 < … < +inf < NaN.
bool total_less(float a, float b) {
  // Makes the bits of a float comparable as a signed integer. Positive values stay as they are;
  // negative ones have every bit but the sign flipped, so a larger magnitude sorts lower: −2
  // becomes 0xBFFFFFFF, below −1 at 0xC07FFFFF. Unlike a plain <, this also orders NaN, which
  // sorting needs.
  auto key = [](float f) {
    const auto i = std::bit_cast<std::int32_t>(f);
    return i ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(i >> 31) >> 1);
  };
  return key(a) < key(b);
}

Mat4 transform_of(GizmoCamera camera) {
  if (auto* c3 = std::get_if<model::ViewportCamera3D>(&camera)) {
    // The control takes a reference to an override slot, so it gets an empty local one. The camera
    // was passed by value, so nothing reaches the source.
    std::optional<ProjectionType> no_override;
    return ViewportCamera3DControl(*c3, no_override).transform();
  }
  return ViewportCamera2DControl(std::get<model::ViewportCamera2D>(camera)).transform();
}

// A degenerate camera gives a singular inverse: positions may be anything, NaN included.
std::int32_t to_units(float px) { return round_to<std::int32_t>(px * 256.0f); }

// The world axis (w = 0) in view space.
Vec4 view_direction(const Mat4& view, std::uint8_t axis, float sign) {
  Vec4 a{};
  if (axis == 0) a.x = sign;
  if (axis == 1) a.y = sign;
  if (axis == 2) a.z = sign;
  return mat4_mul_vec4(view, a);
}

std::uint8_t track_of(const PointerEvent& event) { return event.contact.track_id; }

void request_repaint(const NodeContext& context) {
  if (LayerFlags* flags = context.event.flags) {
    flags->needs_paint = true;
    flags->needs_render = true;
  }
}

}  // namespace

// Handles come in the order +x, −x, +y, −y, +z, −z. On a 100 by 80 node the centre is (50, 40) and
// the radius 0.32 * 80 = 25.6, so an unrotated view puts +x at (75.6, 40) and both z handles on
// the centre.
std::array<GizmoHandle, 6> CameraGizmo::handles(float w, float h) const {
  const float cx = w / 2, cy = h / 2, radius = std::min(w, h) * 0.32f;
  const Mat4 view = mat4_inverse(view_transform);
  std::array<GizmoHandle, 6> out;
  for (std::uint8_t axis = 0; axis < 3; ++axis) {
    for (int sign = 0; sign < 2; ++sign) {
      const Vec4 v = view_direction(view, axis, sign == 0 ? 1.0f : -1.0f);
      // y is subtracted because it grows downward on the screen but upward in view space. The
      // camera looks along −z, so a larger depth is nearer to the viewer.
      out[axis * 2 + sign] = GizmoHandle{cx + v.x * radius, cy - v.y * radius, v.z, axis, sign == 0};
    }
  }
  return out;
}

std::optional<GizmoHandle> CameraGizmo::hit(float x, float y, float w, float h) const {
  const float rho = static_cast<float>(handle_radius) / 256.0f;
  std::optional<GizmoHandle> best;
  for (const GizmoHandle& handle : handles(w, h)) {
    // With a drawn radius of 7 px, a positive handle reaches 11 px and a negative one 7 * 5/7 + 4
    // = 9 px.
    const float reach = (handle.positive ? rho : rho * kNegativeScale) + kHitSlop;
    // Written as a negated <= so that a NaN distance is a miss.
    if (!(std::hypot(x - handle.x, y - handle.y) <= reach)) continue;
    // The handle nearest to the viewer wins, and at equal depth the earlier one stays.
    if (!best || handle.depth > best->depth) best = handle;
  }
  return best;
}

// Returns true only when the view has changed. Without a source or a camera the last view is kept.
bool CameraGizmo::refresh(AppDelegate* app) const {
  if (!camera_source || !*camera_source) return false;
  const std::optional<GizmoCamera> camera = (*camera_source)(app);
  if (!camera) return false;
  const Mat4 m = transform_of(*camera);
  // Compared as floats, value by value.
  bool changed = false;
  // A NaN entry never equals itself and so counts as a change on every call, while 0 and −0 count
  // as equal.
  for (int i = 0; i < 16; ++i) changed = changed || !(m.m[i] == view_transform.m[i]);
  if (changed) view_transform = m;
  return changed;
}

// The sink may answer an event with nothing, and then no message is emitted.
void CameraGizmo::send(const NodeContext& context, const CameraGizmoEvent& event) const {
  if (!event_sink || !*event_sink) return;
  if (auto message = (*event_sink)(event)) context.emit(FrameOutput::message(std::move(message)));
}

std::optional<WidgetOptions> CameraGizmo::options(AppDelegate* app) const {
  refresh(app);
  WidgetOptions o;
  o.tick_interval = TickInterval::every_frame();
  o.paints = 1;
  o.paints_children = 1;
  o.pointer_mode = 1;
  o.focusable = 0;
  return o;
}

// The new widget takes over the drag and hover state of the previous one, so a drag goes on when
// the widget is rebuilt.
void CameraGizmo::take_state(AnyMut previous) {
  if (const Interaction* state = previous.get<Interaction>()) interaction = *state;
}

void CameraGizmo::tick(const NodeContext& context, Duration) {
  if (refresh(context.event.app)) request_repaint(context);
}

void CameraGizmo::handle_hover(const NodeContext& context, const HoverInput& event) {
  if (refresh(context.event.app)) request_repaint(context);
  const auto over = hit(event.x, event.y, context.frame.width / 256.0f, context.frame.height / 256.0f);
  // 1 is a positive handle, 0 a negative one and 2 none. The axis is compared below only over a
  // handle, because otherwise its 0 means nothing.
  const std::uint8_t kind = over ? (over->positive ? 1 : 0) : 2;
  const std::uint8_t axis = over ? over->axis : 0;
  if (context.event.platform) context.event.platform->set_cursor(over ? 1 : 3);
  if (kind != interaction.hovered_kind || (over && axis != interaction.hovered_axis)) {
    interaction.hovered_kind = kind;
    interaction.hovered_axis = axis;
    request_repaint(context);
  }
}

std::uint8_t CameraGizmo::handle_pointer(const NodeContext& context, const PointerEvent& event) {
  const std::uint8_t track = track_of(event);
  // Comes before the handled check, so a release ends the drag even when something else has
  // already taken the event.
  if (event.phase == 3) {
    if (interaction.dragging && interaction.drag_track == track) {
      interaction.dragging = false;
      send(context, CameraGizmoEvent{CameraGizmoEventKind::EndDrag, track, false, false, 0, 0});
    }
    return pointer_result::kHandled;
  }
  if (event.handled) return pointer_result::kPass;
  // While one track drags, events from the others are swallowed, so two pointers cannot mix their
  // movements.
  if (interaction.dragging && interaction.drag_track != track) return pointer_result::kHandled;
  if (event.phase == 0) return pointer_result::kClaim;
  if (event.phase != 1) return pointer_result::kHandled;

  const TrackContact& contact = event.contact;
  if (!contact.start || !contact.previous) return pointer_result::kHandled;
  // The straight distance from the press decides whether this is a drag, while the event carries
  // only the step since the previous position.
  const float travel = std::hypot(contact.current.x - contact.start->x, contact.current.y - contact.start->y);
  if (!(travel > drag_threshold(track))) return pointer_result::kHandled;
  const float dx = contact.current.x - contact.previous->x;
  const float dy = contact.current.y - contact.previous->y;
  if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0.0f && dy == 0.0f)) return pointer_result::kHandled;
  if (!interaction.dragging) {
    interaction.dragging = true;
    interaction.drag_track = track;
    // BeginDrag is sent once, ahead of the first Drag, and carries the track in the field that
    // SelectAxis uses for the axis.
    send(context, CameraGizmoEvent{CameraGizmoEventKind::BeginDrag, track, false, false, 0, 0});
  }
  send(context, CameraGizmoEvent{CameraGizmoEventKind::Drag, 0, false, false, dx, dy});
  return pointer_result::kHandled;
}

std::uint8_t CameraGizmo::handle_track_event(const NodeContext& context, const TrackEvent& event) {
  if (event.kind != TrackEventKind::TapClick) return 0;
  const float w = context.frame.width / 256.0f, h = context.frame.height / 256.0f;
  const auto chosen = hit(event.x, event.y, w, h);
  if (!chosen) return 0;
  // Clicking the axis the camera already looks along turns the view to its other side.
  const Vec4 v = view_direction(mat4_inverse(view_transform), chosen->axis, 1.0f);
  // Both handles then lie on the centre and the nearer one is hit, so the sign is flipped: tapping
  // +z while looking straight at it asks for −z.
  const bool end_on = v.x * v.x + v.y * v.y <= kEndOn;
  send(context, CameraGizmoEvent{CameraGizmoEventKind::SelectAxis, chosen->axis,
                                 end_on ? !chosen->positive : chosen->positive, orthographic_on_select, 0, 0});
  return 1;
}

void CameraGizmo::paint(Painter& painter, std::uint8_t mode) {
  if (mode != 0) return;
  const float w = painter.node_frame.width / 256.0f, h = painter.node_frame.height / 256.0f;
  std::array<GizmoHandle, 6> order = handles(w, h);
  // Painted from far to near, so nearer handles cover farther ones, in agreement with the choice
  // hit makes.
  std::stable_sort(order.begin(), order.end(),
                   [](const GizmoHandle& a, const GizmoHandle& b) { return total_less(a.depth, b.depth); });
  // Inverts the three colour bytes and keeps the top one: 0xFF202020 becomes 0xFFDFDFDF.
  const std::uint32_t back = painter.theme_color(ColorRef::text(0), 0) ^ 0x00FFFFFFu;
  const std::int32_t cx = to_units(w / 2), cy = to_units(h / 2);
  for (const GizmoHandle& handle : order) {
    const std::uint32_t color = axis_colors[handle.axis] | 0xFF000000u;
    const std::int32_t x = to_units(handle.x), y = to_units(handle.y);
    if (handle.positive) {
      // The line goes first so that the disc covers its end. Negative handles have no line.
      painter.push_line(cx, cy, x, y, color, line_width);
      painter.push_circle(x, y, handle_radius, CircleStyle{color, 0, 0});
    } else {
      painter.push_circle(x, y, handle_radius, CircleStyle{back, color, 2 * 256});
    }
  }
}

}  // namespace orvel
