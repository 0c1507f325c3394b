@group(1) @binding(0) var<uniform> custom: CustomDrawUniforms;
@group(2) @binding(0) var<storage, read> triangle_states: array<u32>;
@group(2) @binding(1) var<uniform> overlay: OverlayData;

struct Varyings {
  @builtin(position) position: vec4<f32>,
  @location(0) @interpolate(flat, either) state: u32,
};

@vertex
fn vs_uv2d_solid(in: MeshVertexInput, @builtin(vertex_index) i: u32) -> Varyings {
  var out: Varyings;
  out.position = uv_to_clip(in.uv, overlay.uv_aspect_ratio);
  out.state = triangle_states[i / 3u];
  return out;
}

@fragment
fn fs_uv2d_solid(in: Varyings) -> @location(0) vec4<f32> {
  if (outside_viewport(in.position.xy)) {
    discard;
  }
  var color = render_selection_overlay(vec4(0.0), in.state, in.position.xy);
  color = render_selection_active_overlay(color, in.state);
  color = render_color_modulate_overlay(color, overlay.color_modulate);
  return color * custom.opacity_modulate;
}
