@group(1) @binding(0) var<storage, read> vertex_data: array<StorageVertex>;
@group(1) @binding(1) var<storage, read> wire_indices: array<u32>;
@group(2) @binding(0) var<uniform> custom: CustomDrawUniforms;
@group(3) @binding(1) var<uniform> overlay: OverlayData;

fn wire_uv(k: u32) -> vec2<f32> {
  let v = vertex_data[wire_indices[k]];
  return vec2(v.uv_x, v.uv_y);
}

@vertex
fn vs_uv2d_wireframe(@builtin(vertex_index) i: u32) -> LineVaryings {
  let k = i / 6u;
  let a = uv_to_clip(wire_uv(2u * k), overlay.uv_aspect_ratio);
  let b = uv_to_clip(wire_uv(2u * k + 1u), overlay.uv_aspect_ratio);
  return line_varyings(line_vertex(i, a, b));
}

@fragment
fn fs_uv2d_wireframe(in: LineVaryings) -> @location(0) vec4<f32> {
  if (outside_viewport(in.position.xy)) {
    discard;
  }
  let v = frame.viewport.wireframe_value;
  let coverage = line_coverage(in.position.xy, in.a, in.b, in.width);
  return vec4(v, v, v, 1.0) * frame.viewport.wireframe_opacity * coverage * custom.opacity_modulate;
}
