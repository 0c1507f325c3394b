@group(1) @binding(0) var depth_texture: texture_2d<f32>;
@group(2) @binding(0) var<storage, read> vertex_data: array<StorageVertex>;
@group(2) @binding(1) var<storage, read> wire_indices: array<u32>;
@group(3) @binding(0) var<uniform> custom: CustomDrawUniforms;

fn wire_clip(k: u32) -> vec4<f32> {
  let v = vertex_data[wire_indices[k]];
  return apply_viewport(frame.view_proj * vec4(v.position_x, v.position_y, v.position_z, 1.0));
}

@vertex
fn vs_surface3d_wireframe(@builtin(vertex_index) i: u32) -> LineVaryings {
  let k = i / 6u;
  return line_varyings(line_vertex(i, wire_clip(2u * k), wire_clip(2u * k + 1u)));
}

@fragment
fn fs_surface3d_wireframe(in: LineVaryings) -> @location(0) vec4<f32> {
  let vp = custom.viewport;
  let uv = (in.position.xy - vp.viewport_origin) * vp.inverse_viewport_size;
  let opacity = biased_depth_opacity_uv(uv, in.position.z, 0.025);
  if (outside_viewport(in.position.xy) || opacity <= 0.0001) {
    discard;
  }
  let v = frame.viewport.wireframe_value;
  let coverage = line_coverage(in.position.xy, in.a, in.b, in.width);
  return vec4(v, v, v, 1.0) * frame.viewport.wireframe_opacity * coverage *
         custom.opacity_modulate * opacity;
}
