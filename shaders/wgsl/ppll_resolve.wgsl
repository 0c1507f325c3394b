// Order-independent transparency, second pass: each pixel's list sorted and composited far to
// near. Up to 32 nodes are kept; deeper lists fold their farthest nodes into a tail colour
// under the kept ones.

@group(1) @binding(0) var<storage, read> ppll_heads: array<u32>;
@group(1) @binding(1) var<storage, read> ppll_nodes: array<u32>;

const PPLL_KEPT: u32 = 32u;

struct ResolveOutput {
  @location(0) color: vec4<f32>,
  @builtin(frag_depth) depth: f32,
};

@vertex
fn vs_ppll_resolve(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  var corners = array<vec2<f32>, 3>(vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
  return vec4(corners[i], 1.0, 1.0);
}

fn over(color: vec4<f32>, under: vec4<f32>) -> vec4<f32> {
  return color + under * (1.0 - color.a);
}

@fragment
fn fs_ppll_resolve(@builtin(position) frag: vec4<f32>) -> ResolveOutput {
  if (frag.x >= frame.size.x || frag.y >= frame.size.y) {
    discard;
  }
  let capacity = arrayLength(&ppll_nodes) / 3u;
  let pixel = u32(frag.y) * u32(frame.size.x) + u32(frag.x);
  var colors: array<u32, PPLL_KEPT>;
  var depths: array<f32, PPLL_KEPT>;
  var count = 0u;
  var tail = vec4(0.0);
  var link = ppll_heads[pixel];
  var visited = 0u;
  loop {
    if (link == 0u || link > capacity || visited >= capacity) {
      break;
    }
    visited++;
    let node = link - 1u;
    let color = ppll_nodes[node * 3u];
    let depth = bitcast<f32>(ppll_nodes[node * 3u + 1u]);
    link = ppll_nodes[node * 3u + 2u];
    if (count == PPLL_KEPT) {
      if (depth <= depths[0]) {
        tail = over(unpack4x8unorm(color), tail);
        continue;
      }
      tail = over(unpack4x8unorm(colors[0]), tail);
      for (var k = 1u; k < count; k++) {
        colors[k - 1u] = colors[k];
        depths[k - 1u] = depths[k];
      }
      count--;
    }
    // Insert after every kept node of smaller or equal depth.
    var at = count;
    while (at > 0u && depths[at - 1u] > depth) {
      colors[at] = colors[at - 1u];
      depths[at] = depths[at - 1u];
      at--;
    }
    colors[at] = color;
    depths[at] = depth;
    count++;
  }
  if (count == 0u) {
    discard;
  }
  var result = tail;
  for (var k = 0u; k < count; k++) {
    result = over(unpack4x8unorm(colors[k]), result);
  }
  var out: ResolveOutput;
  out.color = result;
  out.depth = depths[count - 1u];
  return out;
}
