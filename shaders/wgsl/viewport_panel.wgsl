// The panel's rectangle in the window, as the custom-draw block carries it, and the mapping of
// a full-window clip position into it. The text that includes this declares `custom`.

struct ViewportDefinition {
  window_size: vec2<f32>,
  inverse_window_size: vec2<f32>,
  viewport_size: vec2<f32>,
  inverse_viewport_size: vec2<f32>,
  viewport_origin: vec2<f32>,
  _padding: vec2<f32>,
};

struct CustomDrawUniforms {
  viewport: ViewportDefinition,
  opacity_modulate: f32,
};

// A clip position of a full-window camera placed into the panel's rectangle.
fn apply_viewport(clip: vec4<f32>) -> vec4<f32> {
  let vp = custom.viewport;
  let ndc = vec2(clip.x, -clip.y) / clip.w;
  let p = (ndc * 0.5 + 0.5) * vp.viewport_size + vp.viewport_origin;
  let q = (p * vp.inverse_window_size - 0.5) * 2.0;
  return vec4(q.x * clip.w, -q.y * clip.w, clip.z, clip.w);
}

fn outside_viewport(frag: vec2<f32>) -> bool {
  let vp = custom.viewport;
  return frag.x < vp.viewport_origin.x || frag.x > vp.viewport_origin.x + vp.viewport_size.x ||
         frag.y < vp.viewport_origin.y || frag.y > vp.viewport_origin.y + vp.viewport_size.y;
}
