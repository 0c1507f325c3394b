// Lighting of the lit surface shaders: the BRDF lookup beside the surface textures (group 1,
// bindings 4 and 5), the environment (group 2), and the shading models. Every lookup names
// its level, so shading may follow a non-uniform return.

struct SHCoefficients {
  data: array<vec4<f32>, 7>,
};

@group(1) @binding(4) var brdf_lut: texture_2d<f32>;
@group(1) @binding(5) var brdf_lut_sampler: sampler;

@group(2) @binding(0) var environment_cubemap: texture_cube<f32>;
@group(2) @binding(1) var<uniform> irradiance_sh: SHCoefficients;
@group(2) @binding(2) var prefiltered_cubemap: texture_cube<f32>;
@group(2) @binding(3) var env_sampler: sampler;

const SHADING_FLAT: u32 = 0u;
const SHADING_SIMPLE: u32 = 1u;

// Coefficient k (L00, L1-1, L10, L11, L2-2, L2-1, L20, L21, L22) of all three channels.
fn sh_coefficient(k: u32) -> vec3<f32> {
  var c: vec3<f32>;
  for (var channel = 0u; channel < 3u; channel++) {
    let i = k * 3u + channel;
    c[channel] = irradiance_sh.data[i / 4u][i % 4u];
  }
  return c;
}

fn sample_irradiance(n: vec3<f32>) -> vec3<f32> {
  let x = n.x;
  let y = n.y;
  let z = n.z;
  let e = 3.141593 * 0.282095 * sh_coefficient(0u) +
          2.094395 * 0.488603 *
              (y * sh_coefficient(1u) + z * sh_coefficient(2u) + x * sh_coefficient(3u)) +
          0.785398 * (1.092548 * x * y * sh_coefficient(4u) + 1.092548 * y * z * sh_coefficient(5u) +
                      0.315392 * (3.0 * z * z - 1.0) * sh_coefficient(6u) +
                      1.092548 * x * z * sh_coefficient(7u) +
                      0.546274 * (x * x - y * y) * sh_coefficient(8u));
  return max(e, vec3(0.0));
}

// Cubic B-spline weights of the four texels around a sample at fraction f.
fn bspline_weights(f: f32) -> vec4<f32> {
  let f2 = f * f;
  let f3 = f2 * f;
  return vec4((1.0 - f) * (1.0 - f) * (1.0 - f), 3.0 * f3 - 6.0 * f2 + 4.0,
              -3.0 * f3 + 3.0 * f2 + 3.0 * f + 1.0, f3) / 6.0;
}

// The environment smoothed with a bicubic B-spline over the face the direction hits.
fn sample_environment(dir: vec3<f32>) -> vec3<f32> {
  let s = f32(textureDimensions(environment_cubemap, 0).x);
  let hit = dir_to_face_uv(normalize(dir));
  let t = (hit.uv + 1.0) * 0.5 * s - 0.5;
  let base = floor(t);
  let f = t - base;
  let wu = bspline_weights(f.x);
  let wv = bspline_weights(f.y);
  var sum = vec3(0.0);
  for (var j = 0; j < 4; j++) {
    for (var i = 0; i < 4; i++) {
      let u = (base.x + f32(i) - 1.0 + 0.5) / s * 2.0 - 1.0;
      let v = (base.y + f32(j) - 1.0 + 0.5) / s * 2.0 - 1.0;
      let c = textureSampleLevel(environment_cubemap, env_sampler, normalize(face_dir(hit.face, u, v)), 0.0);
      sum += c.rgb * wu[i] * wv[j];
    }
  }
  return sum;
}

fn get_background_color(dir: vec3<f32>) -> vec3<f32> {
  let settings = frame.viewport;
  if (settings.background_mode == 2u) {
    return linear_to_srgb(aces_fitted(sample_environment(dir) * settings.environment_intensity));
  }
  if (settings.background_mode == 1u) {
    return settings.background_color;
  }
  return settings.theme_background_color;
}

fn reconstruct_world_position(pixel: vec2<f32>, depth: f32, size: vec2<f32>) -> vec3<f32> {
  let clip = vec4(pixel.x / size.x * 2.0 - 1.0, 1.0 - pixel.y / size.y * 2.0, depth, 1.0);
  let world = frame.inv_view_proj * clip;
  return world.xyz / world.w;
}

fn shade_simple(n: vec3<f32>, v: vec3<f32>, base: vec3<f32>) -> vec3<f32> {
  let settings = frame.viewport;
  let r = max(settings.roughness, 0.04);
  var l = normalize(vec3(0.5, 0.9, 0.5));
  if (settings.light_anchor == 0u) {
    let up = normalize((frame.inv_view * vec4(0.0, 1.0, 0.0, 0.0)).xyz);
    l = normalize(v + up * 0.25);
  }
  let c = dot(n, l);
  let n_dot_l = max(c, 0.0);
  // The diffuse part wraps 0.2 past the terminator.
  let soft = clamp((c + 0.2) / 1.2, 0.0, 1.0);
  let brdf = cook_torrance_brdf(n, v, l, base, 0.0, r);
  let h = normalize(v + l);
  let f = fresnel_schlick(max(dot(v, h), 0.0), vec3(0.04));
  let diffuse = (1.0 - f) * base / PI;
  let direct = (brdf * n_dot_l + diffuse * (soft - n_dot_l)) * settings.light_intensity * settings.specular;
  return base * settings.ambient_intensity + direct;
}

fn calculate_ibl(n: vec3<f32>, v: vec3<f32>, base: vec3<f32>, metallic: f32, roughness: f32,
                 ao: f32) -> vec3<f32> {
  let n_dot_v = max(dot(n, v), 0.001);
  let f0 = mix(vec3(0.04), base, metallic);
  let f = f0 + (max(vec3(1.0 - roughness), f0) - f0) * pow(clamp(1.0 - n_dot_v, 0.0, 1.0), 5.0);
  let kd = (1.0 - f) * (1.0 - metallic);
  let diffuse = sample_irradiance(n) * base;
  let r = reflect(-v, n);
  let prefiltered = textureSampleLevel(prefiltered_cubemap, env_sampler, r, roughness * 7.0).rgb;
  let lookup = vec2(clamp(n_dot_v, 0.001, 1.0), clamp(roughness, 0.001, 1.0));
  let split = textureSampleLevel(brdf_lut, brdf_lut_sampler, lookup, 0.0).rg;
  let specular = prefiltered * (f * split.x + split.y);
  return (kd * diffuse + specular) * ao * frame.viewport.environment_intensity;
}

fn shade(mode: u32, n: vec3<f32>, v: vec3<f32>, base: vec3<f32>, metallic: f32, roughness: f32,
         ao: f32) -> vec3<f32> {
  if (mode == SHADING_FLAT) {
    return base;
  }
  if (mode == SHADING_SIMPLE) {
    return shade_simple(n, v, base);
  }
  return calculate_ibl(n, v, base, metallic, roughness, ao);
}

fn shade_surface(n: vec3<f32>, p: vec3<f32>, base: vec3<f32>, metallic: f32, roughness: f32,
                 ao: f32) -> vec3<f32> {
  let mode = frame.viewport.shading_mode;
  let v = normalize(frame.camera_position - p);
  let color = shade(mode, normalize(n), v, base, metallic, max(roughness, 0.04), ao);
  if (mode == 2u) {
    return aces_fitted(color);
  }
  return color;
}

fn shade_surface_premultiplied(n: vec3<f32>, p: vec3<f32>, base: vec3<f32>, metallic: f32,
                               roughness: f32, ao: f32, alpha: f32) -> vec4<f32> {
  return vec4(shade_surface(n, p, base, metallic, roughness, ao) * alpha, alpha);
}
