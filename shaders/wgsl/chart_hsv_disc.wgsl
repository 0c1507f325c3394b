// Colour chart: HSV disc.

@vertex
fn vs_hsv_disc_chart(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> ChartVertex {
  return chart_vertex(vertex, instance);
}

@fragment
fn fs_hsv_disc_chart(in: ChartVertex) -> @location(0) vec4<f32> {
  let s = shapes[in.instance];
  let u = in.uv.x;
  let v = in.uv.y;
  let c = 2.0 * in.uv - 1.0;
  let r = length(c);
  if (r > 1.0) {
    return vec4<f32>(0.0);
  }
  let hue = (atan2(c.y, c.x) + PI) / (2.0 * PI);
  return disc_output(s, hsv_to_rgb(hue, r, chart_value(s)), r);
}
