struct GridUniforms {
  texture_resolution: vec2<f32>,
  uv_aspect_ratio: f32,
  _padding: f32,
};

@group(1) @binding(0) var<uniform> custom: CustomDrawUniforms;
@group(2) @binding(0) var<uniform> grid: GridUniforms;

@vertex
fn vs_uv2d_grid(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  var corners = array<vec2<f32>, 6>(vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0),
                                     vec2(0.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));
  let p = corners[i] * custom.viewport.viewport_size + custom.viewport.viewport_origin;
  let q = p * custom.viewport.inverse_window_size * 2.0 - 1.0;
  return vec4(q.x, -q.y, 0.0, 1.0);
}

fn grid_coverage(uv: vec2<f32>, resolution: vec2<f32>) -> f32 {
  let p = uv * resolution;
  let e = ewidth2(p);
  let g = abs(fract(p - 0.5) - 0.5) / e;
  let line = clamp(1.0 - g, vec2(0.0), vec2(1.0)) * clamp(1.0 - e / 0.25, vec2(0.0), vec2(1.0));
  return clamp(line.x + line.y, 0.0, 1.0);
}

@fragment
fn fs_uv2d_grid(@builtin(position) frag: vec4<f32>) -> @location(0) vec4<f32> {
  let vp = custom.viewport;
  let panel = frag.xy - vp.viewport_origin;
  let ndc = panel * vp.inverse_viewport_size * 2.0 - 1.0;
  let w = frame.inv_view_proj * vec4(ndc.x, -ndc.y, 0.0, 1.0);
  let world = w.xyz / w.w;
  let uv = vec2(world.x + 0.5, world.y / max(grid.uv_aspect_ratio, 0.0001) + 0.5);
  // Both coverages before the discard: derivatives need uniform control flow.
  let texel = grid_coverage(uv, max(grid.texture_resolution, vec2(1.0)));
  let tile = grid_coverage(uv, vec2(1.0));
  if (outside_viewport(frag.xy)) {
    discard;
  }
  var color = premul_overlay(vec4(0.0), vec4(0.15, 0.15, 0.15, 0.5) * texel);
  color = premul_overlay(color, vec4(0.3, 0.3, 0.3, 0.8) * tile);
  return color * custom.opacity_modulate;
}
