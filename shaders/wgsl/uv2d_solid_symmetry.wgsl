@group(1) @binding(0) var<uniform> custom: CustomDrawUniforms;
@group(2) @binding(0) var<storage, read> triangle_states: array<u32>;
@group(2) @binding(1) var<uniform> overlay: OverlayData;

struct Varyings {
  @builtin(position) position: vec4<f32>,
  @location(0) world: vec3<f32>,
};

@vertex
fn vs_uv2d_solid_symmetry(in: MeshVertexInput) -> Varyings {
  var out: Varyings;
  out.position = apply_viewport(frame.view_proj * vec4(in.position, 1.0));
  out.world = in.position;
  return out;
}

@fragment
fn fs_uv2d_solid_symmetry(in: Varyings) -> @location(0) vec4<f32> {
  let lines = render_symmetry_lines(in.world, overlay);
  if (outside_viewport(in.position.xy) || (frame.viewport.overlays & OVERLAY_SYMMETRY) == 0u ||
      lines.a <= 0.0001) {
    discard;
  }
  return lines;
}
