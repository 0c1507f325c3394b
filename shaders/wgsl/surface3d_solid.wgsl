@group(1) @binding(0) var depth_texture: texture_2d<f32>;
@group(2) @binding(0) var<uniform> custom: CustomDrawUniforms;
@group(3) @binding(0) var<storage, read> triangle_states: array<u32>;
@group(3) @binding(1) var<uniform> overlay: OverlayData;

struct Varyings {
  @builtin(position) position: vec4<f32>,
  @location(0) world: vec3<f32>,
  @location(1) @interpolate(flat, either) state: u32,
};

@vertex
fn vs_surface3d_solid(in: MeshVertexInput, @builtin(vertex_index) i: u32) -> Varyings {
  var out: Varyings;
  out.position = apply_viewport(frame.view_proj * vec4(in.position, 1.0));
  out.world = in.position;
  out.state = triangle_states[i / 3u];
  return out;
}

@fragment
fn fs_surface3d_solid(in: Varyings) -> @location(0) vec4<f32> {
  let lines = render_symmetry_lines(in.world, overlay);
  let vp = custom.viewport;
  let uv = (in.position.xy - vp.viewport_origin) * vp.inverse_viewport_size;
  let opacity = biased_depth_opacity_uv(uv, in.position.z, 0.025);
  if (outside_viewport(in.position.xy) || opacity <= 0.0001) {
    discard;
  }
  var color = render_selection_overlay(vec4(0.0), in.state, in.position.xy);
  color = render_selection_active_overlay(color, in.state);
  if ((frame.viewport.overlays & OVERLAY_SYMMETRY) != 0u) {
    color = premul_overlay(color, lines);
  }
  color = render_color_modulate_overlay(color, overlay.color_modulate);
  return color * custom.opacity_modulate * opacity;
}
