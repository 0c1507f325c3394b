@group(1) @binding(0) var<uniform> custom: CustomDrawUniforms;

@vertex
fn vs_reference_background(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  var corners = array<vec2<f32>, 3>(vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
  return vec4(corners[i], 0.0, 1.0);
}

@fragment
fn fs_reference_background(@builtin(position) frag: vec4<f32>) -> @location(0) vec4<f32> {
  if (outside_viewport(frag.xy)) {
    discard;
  }
  var base = frame.viewport.theme_background_color;
  if (frame.viewport.background_mode == 1u) {
    base = frame.viewport.background_color;
  }
  let cell = fract(frag.xy / 20.0) - 0.5;
  let distance = length(cell * 20.0);
  let mask = 1.0 - smoothstep(1.0, 2.0, distance);
  let luminance = 0.299 * base.r + 0.587 * base.g + 0.114 * base.b;
  let shift = select(0.08, -0.08, luminance > 0.5) * mask;
  return vec4(base + shift, 1.0);
}
