// Colour chart: HSV square.

@vertex
fn vs_hsv_square_chart(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> ChartVertex {
  return chart_vertex(vertex, instance);
}

@fragment
fn fs_hsv_square_chart(in: ChartVertex) -> @location(0) vec4<f32> {
  let s = shapes[in.instance];
  let u = in.uv.x;
  let v = in.uv.y;
  return box_output(s, in.uv, hsv_to_rgb(u, 1.0 - v, chart_value(s)), true);
}
