// Colour charts: the channel bars, vertical (1 at the top) and horizontal (1 at the right).

fn alpha_bar(s: Shape, uv: vec2<f32>, t: f32) -> vec3<f32> {
  let cell = floor(uv * shape_size(s) / 8.0);
  var grey = 0.3;
  if ((cell.x + cell.y) % 2.0 > 0.5) {
    grey = 0.7;
  }
  return mix(vec3<f32>(grey), primary_rgb(s), t);
}

@vertex
fn vs_h_vertical_bar_chart(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> ChartVertex {
  return chart_vertex(vertex, instance);
}

@fragment
fn fs_h_vertical_bar_chart(in: ChartVertex) -> @location(0) vec4<f32> {
  let s = shapes[in.instance];
  let u = in.uv.x;
  let v = in.uv.y;
  return box_output(s, in.uv, hsv_to_rgb(v, 1.0, 1.0), false);
}

@vertex
fn vs_h_horizontal_bar_chart(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> ChartVertex {
  return chart_vertex(vertex, instance);
}

@fragment
fn fs_h_horizontal_bar_chart(in: ChartVertex) -> @location(0) vec4<f32> {
  let s = shapes[in.instance];
  let u = in.uv.x;
  let v = in.uv.y;
  return box_output(s, in.uv, hsv_to_rgb(u, 1.0, 1.0), false);
}

@vertex
fn vs_s_vertical_bar_chart(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> ChartVertex {
  return chart_vertex(vertex, instance);
}

@fragment
fn fs_s_vertical_bar_chart(in: ChartVertex) -> @location(0) vec4<f32> {
  let s = shapes[in.instance];
  let u = in.uv.x;
  let v = in.uv.y;
  return box_output(s, in.uv, hsv_to_rgb(chart_hue(s), 1.0 - v, chart_value(s)), false);
}

@vertex
fn vs_s_horizontal_bar_chart(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> ChartVertex {
  return chart_vertex(vertex, instance);
}

@fragment
fn fs_s_horizontal_bar_chart(in: ChartVertex) -> @location(0) vec4<f32> {
  let s = shapes[in.instance];
  let u = in.uv.x;
  let v = in.uv.y;
  return box_output(s, in.uv, hsv_to_rgb(chart_hue(s), u, chart_value(s)), false);
}

@vertex
fn vs_v_vertical_bar_chart(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> ChartVertex {
  return chart_vertex(vertex, instance);
}

@fragment
fn fs_v_vertical_bar_chart(in: ChartVertex) -> @location(0) vec4<f32> {
  let s = shapes[in.instance];
  let u = in.uv.x;
  let v = in.uv.y;
  return box_output(s, in.uv, hsv_to_rgb(chart_hue(s), chart_saturation(s), 1.0 - v), false);
}

@vertex
fn vs_v_horizontal_bar_chart(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> ChartVertex {
  return chart_vertex(vertex, instance);
}

@fragment
fn fs_v_horizontal_bar_chart(in: ChartVertex) -> @location(0) vec4<f32> {
  let s = shapes[in.instance];
  let u = in.uv.x;
  let v = in.uv.y;
  return box_output(s, in.uv, hsv_to_rgb(chart_hue(s), chart_saturation(s), u), false);
}

@vertex
fn vs_l_vertical_bar_chart(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> ChartVertex {
  return chart_vertex(vertex, instance);
}

@fragment
fn fs_l_vertical_bar_chart(in: ChartVertex) -> @location(0) vec4<f32> {
  let s = shapes[in.instance];
  let u = in.uv.x;
  let v = in.uv.y;
  return box_output(s, in.uv, okhsl_to_rgb(chart_hue(s), chart_saturation(s), 1.0 - v), false);
}

@vertex
fn vs_l_horizontal_bar_chart(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> ChartVertex {
  return chart_vertex(vertex, instance);
}

@fragment
fn fs_l_horizontal_bar_chart(in: ChartVertex) -> @location(0) vec4<f32> {
  let s = shapes[in.instance];
  let u = in.uv.x;
  let v = in.uv.y;
  return box_output(s, in.uv, okhsl_to_rgb(chart_hue(s), chart_saturation(s), u), false);
}

@vertex
fn vs_r_vertical_bar_chart(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> ChartVertex {
  return chart_vertex(vertex, instance);
}

@fragment
fn fs_r_vertical_bar_chart(in: ChartVertex) -> @location(0) vec4<f32> {
  let s = shapes[in.instance];
  let u = in.uv.x;
  let v = in.uv.y;
  return box_output(s, in.uv, vec3<f32>(1.0 - v, primary_rgb(s).g, primary_rgb(s).b), false);
}

@vertex
fn vs_r_horizontal_bar_chart(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> ChartVertex {
  return chart_vertex(vertex, instance);
}

@fragment
fn fs_r_horizontal_bar_chart(in: ChartVertex) -> @location(0) vec4<f32> {
  let s = shapes[in.instance];
  let u = in.uv.x;
  let v = in.uv.y;
  return box_output(s, in.uv, vec3<f32>(u, primary_rgb(s).g, primary_rgb(s).b), false);
}

@vertex
fn vs_g_vertical_bar_chart(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> ChartVertex {
  return chart_vertex(vertex, instance);
}

@fragment
fn fs_g_vertical_bar_chart(in: ChartVertex) -> @location(0) vec4<f32> {
  let s = shapes[in.instance];
  let u = in.uv.x;
  let v = in.uv.y;
  return box_output(s, in.uv, vec3<f32>(primary_rgb(s).r, 1.0 - v, primary_rgb(s).b), false);
}

@vertex
fn vs_g_horizontal_bar_chart(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> ChartVertex {
  return chart_vertex(vertex, instance);
}

@fragment
fn fs_g_horizontal_bar_chart(in: ChartVertex) -> @location(0) vec4<f32> {
  let s = shapes[in.instance];
  let u = in.uv.x;
  let v = in.uv.y;
  return box_output(s, in.uv, vec3<f32>(primary_rgb(s).r, u, primary_rgb(s).b), false);
}

@vertex
fn vs_b_vertical_bar_chart(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> ChartVertex {
  return chart_vertex(vertex, instance);
}

@fragment
fn fs_b_vertical_bar_chart(in: ChartVertex) -> @location(0) vec4<f32> {
  let s = shapes[in.instance];
  let u = in.uv.x;
  let v = in.uv.y;
  return box_output(s, in.uv, vec3<f32>(primary_rgb(s).r, primary_rgb(s).g, 1.0 - v), false);
}

@vertex
fn vs_b_horizontal_bar_chart(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> ChartVertex {
  return chart_vertex(vertex, instance);
}

@fragment
fn fs_b_horizontal_bar_chart(in: ChartVertex) -> @location(0) vec4<f32> {
  let s = shapes[in.instance];
  let u = in.uv.x;
  let v = in.uv.y;
  return box_output(s, in.uv, vec3<f32>(primary_rgb(s).r, primary_rgb(s).g, u), false);
}

@vertex
fn vs_a_vertical_bar_chart(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> ChartVertex {
  return chart_vertex(vertex, instance);
}

@fragment
fn fs_a_vertical_bar_chart(in: ChartVertex) -> @location(0) vec4<f32> {
  let s = shapes[in.instance];
  let u = in.uv.x;
  let v = in.uv.y;
  return box_output(s, in.uv, alpha_bar(s, in.uv, 1.0 - v), false);
}

@vertex
fn vs_a_horizontal_bar_chart(@builtin(vertex_index) vertex: u32, @builtin(instance_index) instance: u32) -> ChartVertex {
  return chart_vertex(vertex, instance);
}

@fragment
fn fs_a_horizontal_bar_chart(in: ChartVertex) -> @location(0) vec4<f32> {
  let s = shapes[in.instance];
  let u = in.uv.x;
  let v = in.uv.y;
  return box_output(s, in.uv, alpha_bar(s, in.uv, u), false);
}
