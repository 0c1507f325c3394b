// Colour chart: hue ring.

@vertex
fn vs_h_ring_chart(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> ChartVertex {
  return chart_vertex(vertex, instance);
}

@fragment
fn fs_h_ring_chart(in: ChartVertex) -> @location(0) vec4<f32> {
  let s = shapes[in.instance];
  let u = in.uv.x;
  let v = in.uv.y;
  let c = 2.0 * in.uv - 1.0;
  let r = length(c);
  let hue = (atan2(c.y, c.x) + PI) / (2.0 * PI);
  let d = max(r - 1.0, 0.85 - r) / fwidth(r);
  let coverage = clamp(0.5 - d, 0.0, 1.0);
  if (coverage < 0.001) {
    return vec4<f32>(0.0);
  }
  var color = with_border(s, hsv_to_rgb(hue, 1.0, 1.0), d);
  color = with_outline(s, color, d);
  return chart_output(s, color, coverage);
}
