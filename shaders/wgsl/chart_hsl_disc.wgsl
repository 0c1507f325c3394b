// Colour chart: Okhsl disc.

@vertex
fn vs_hsl_disc_chart(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> ChartVertex {
  return chart_vertex(vertex, instance);
}

@fragment
fn fs_hsl_disc_chart(in: ChartVertex) -> @location(0) vec4<f32> {
  let s = shapes[in.instance];
  let u = in.uv.x;
  let v = in.uv.y;
  let c = in.uv - 0.5;
  let r = 2.0 * length(c);
  if (r > 1.0) {
    return vec4<f32>(0.0);
  }
  var hue = atan2(c.y, c.x) / (2.0 * PI);
  if (hue < 0.0) {
    hue = hue + 1.0;
  }
  return disc_output(s, okhsl_to_rgb(hue, r, chart_lightness(s)), r);
}
