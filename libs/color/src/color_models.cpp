/*
 * Turns picker coordinates into RGB with pure functions. HSV is computed directly per channel.
 * Okhsl goes through OkLab: for the hue it finds the cusp, the most colourful point of the RGB
 * gamut, then the largest chroma at the wanted lightness, and maps saturation to a chroma on a
 * curve that ends there. The helpers take the hue as a unit vector (a, b).
 */
#include "color/color_models.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvel::color {
namespace {

struct Lc {
  float L, C;
};

// The result is not negative even for negative input: -0.25 gives 0.75, so hues wrap in both
// directions.
float fract(float x) { return x - std::floor(x); }

// Saturation of the most saturated colour of hue (a, b), from the fitted polynomial and one
// Halley step.
float max_saturation(float a, float b) {
  float k0, k1, k2, k3, k4, wl, wm, ws;
  // The branch picks the RGB channel that falls to zero first as saturation grows. Its wl, wm, ws
  // are that channel's row of the matrix in oklab_to_linear_rgb, red, green and blue in turn, so
  // both places must change together.
  if (-1.88170328f * a - 0.80936493f * b > 1) {
    k0 = 1.19086277f, k1 = 1.76576728f, k2 = 0.59662641f, k3 = 0.75515197f, k4 = 0.56771245f;
    wl = 4.0767416621f, wm = -3.3077115913f, ws = 0.2309699292f;
  } else if (1.81444104f * a - 1.19445276f * b > 1) {
    k0 = 0.73956515f, k1 = -0.45954404f, k2 = 0.08285427f, k3 = 0.12541070f, k4 = 0.14503204f;
    wl = -1.2684380046f, wm = 2.6097574011f, ws = -0.3413193965f;
  } else {
    k0 = 1.35733652f, k1 = -0.00915799f, k2 = -1.15130210f, k3 = -0.50559606f, k4 = 0.00692167f;
    wl = -0.0041960863f, wm = -0.7034186147f, ws = 1.7076147010f;
  }
  float S = k0 + k1 * a + k2 * b + k3 * a * a + k4 * a * b;
  const float k_l = 0.3963377774f * a + 0.2158037573f * b;
  const float k_m = -0.1055613458f * a - 0.0638541728f * b;
  const float k_s = -0.0894841775f * a - 1.2914855480f * b;
  const float l_ = 1 + S * k_l, m_ = 1 + S * k_m, s_ = 1 + S * k_s;
  const float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
  const float l_dS = 3 * k_l * l_ * l_, m_dS = 3 * k_m * m_ * m_, s_dS = 3 * k_s * s_ * s_;
  const float l_dS2 = 6 * k_l * k_l * l_, m_dS2 = 6 * k_m * k_m * m_, s_dS2 = 6 * k_s * k_s * s_;
  // The chosen channel's value at lightness 1 and chroma S, with its first and second derivatives
  // by S; the step below moves S toward the point where the channel is zero.
  const float f = wl * l + wm * m + ws * s;
  const float f1 = wl * l_dS + wm * m_dS + ws * s_dS;
  const float f2 = wl * l_dS2 + wm * m_dS2 + ws * s_dS2;
  return S - f * f1 / (f1 * f1 - 0.5f * f * f2);
}

Lc find_cusp(float a, float b) {
  const float S = max_saturation(a, b);
  const Rgb rgb = oklab_to_linear_rgb(1, S * a, S * b);
  // Scaling L and chroma by t scales linear RGB by t cubed, hence the cube root: if the largest
  // channel is 8 at lightness 1, L is 0.5 and that channel becomes 1.
  const float L = std::cbrt(1.0f / std::max({rgb[0], rgb[1], rgb[2]}));
  return {L, L * S};
}

float gamut_intersection(float a, float b, float L1, float C1, float L0, Lc cusp) {
  float t;
  if ((L1 - L0) * cusp.C - (cusp.L - L0) * C1 <= 0) {
    t = cusp.C * L0 / (C1 * cusp.L + cusp.C * (L0 - L1));
  } else {
    // Above the cusp the border is curved, so the triangle's edge is only a first guess, refined
    // by one Halley step per channel toward the value 1.
    t = cusp.C * (L0 - 1) / (C1 * (cusp.L - 1) + cusp.C * (L0 - L1));
    const float dL = L1 - L0, dC = C1;
    const float k_l = 0.3963377774f * a + 0.2158037573f * b;
    const float k_m = -0.1055613458f * a - 0.0638541728f * b;
    const float k_s = -0.0894841775f * a - 1.2914855480f * b;
    const float l_dt = dL + dC * k_l, m_dt = dL + dC * k_m, s_dt = dL + dC * k_s;
    const float L = L0 * (1 - t) + t * L1, C = t * C1;
    const float l_ = L + C * k_l, m_ = L + C * k_m, s_ = L + C * k_s;
    const float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    const float ldt = 3 * l_dt * l_ * l_, mdt = 3 * m_dt * m_ * m_, sdt = 3 * s_dt * s_ * s_;
    const float ldt2 = 6 * l_dt * l_dt * l_, mdt2 = 6 * m_dt * m_dt * m_, sdt2 = 6 * s_dt * s_dt * s_;
    auto step = [&](float wl, float wm, float ws) {
      const float v = wl * l + wm * m + ws * s - 1;
      const float v1 = wl * ldt + wm * mdt + ws * sdt;
      const float v2 = wl * ldt2 + wm * mdt2 + ws * sdt2;
      const float u = v1 / (v1 * v1 - 0.5f * v * v2);
      // A channel whose step has no usable direction gets a huge value, so the minimum below
      // ignores it.
      return u >= 0 ? -v * u : 1000000.0f;
    };
    const float tr = step(4.0767416621f, -3.3077115913f, 0.2309699292f);
    const float tg = step(-1.2684380046f, 2.6097574011f, -0.3413193965f);
    const float tb = step(-0.0041960863f, -0.7034186147f, 1.7076147010f);
    t += std::min({tr, tg, tb});
  }
  return t;
}

// Maps the picker's lightness to OkLab lightness. k3 is chosen so that 0 and 1 map to themselves;
// 0.5 gives about 0.569.
float toe_inv(float x) {
  constexpr float k1 = 0.206f, k2 = 0.03f, k3 = (1 + k1) / (1 + k2);
  return (x * x + k1 * x) / (k3 * (x + k2));
}

}  // namespace

Rgb hsv_to_rgb(float h, float s, float v) {
  const float k[3] = {1.0f, 2.0f / 3.0f, 1.0f / 3.0f};
  Rgb out;
  for (int i = 0; i < 3; ++i) {
    // The offsets shift one trapezoid wave by a third of a turn per channel. At h = 0 the values
    // of p are 3, 1 and 1, which clamp to 1, 0 and 0: red.
    const float p = std::fabs(fract(h + k[i]) * 6.0f - 3.0f);
    const float c = std::clamp(p - 1.0f, 0.0f, 1.0f);
    out[i] = v * (1.0f + (c - 1.0f) * s);
  }
  return out;
}

Rgb oklab_to_linear_rgb(float L, float a, float b) {
  const float l_ = L + 0.3963377774f * a + 0.2158037573f * b;
  const float m_ = L - 0.1055613458f * a - 0.0638541728f * b;
  const float s_ = L - 0.0894841775f * a - 1.2914855480f * b;
  const float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
  return {4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s,
          -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s,
          -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s};
}

Rgb okhsl_to_rgb(float h, float s, float l) {
  h = h - std::floor(h);
  s = std::clamp(s, 0.0f, 1.0f);
  l = std::clamp(l, 0.0f, 1.0f);
  // Both ends return early because the divisor of k below falls to zero there.
  if (l >= 1.0f) return {1, 1, 1};
  if (l <= 0.0f) return {0, 0, 0};
  const float angle = 2.0f * std::numbers::pi_v<float> * h;
  const float a_ = std::cos(angle), b_ = std::sin(angle);
  const float L = toe_inv(l);

  const Lc cusp = find_cusp(a_, b_);
  // With equal lightness at both ends and C1 = 1, the returned fraction is the chroma itself.
  const float C_max = gamut_intersection(a_, b_, L, 1, L, cusp);
  const float S_max = cusp.C / cusp.L, T_max = cusp.C / (1 - cusp.L);
  // Ratio of the real chroma limit to the triangle's: 1 below the cusp, and a correction for the
  // curved border above it.
  const float k = C_max / std::min(L * S_max, (1 - L) * T_max);
  const float S_mid = 0.11516993f + 1.0f / (7.44778970f + 4.15901240f * b_ +
                                          a_ * (-2.19557347f + 1.75198401f * b_ +
                                                a_ * (-2.13704948f - 10.02301043f * b_ +
                                                      a_ * (-4.24894561f + 5.38770819f * b_ + 4.69891013f * a_))));
  const float T_mid = 0.11239642f + 1.0f / (1.61320320f - 0.68124379f * b_ +
                                          a_ * (0.40370612f + 0.90148123f * b_ +
                                                a_ * (-0.27087943f + 0.61223990f * b_ +
                                                      a_ * (0.00299215f - 0.45399568f * b_ - 0.14661872f * a_))));
  float C_a = std::max(L * S_mid, 1e-7f), C_b = std::max((1 - L) * T_mid, 1e-7f);
  // A smooth minimum of the two sides, free of the kink a plain minimum would have; equal sides c
  // give about 0.84c. The 1e-7 floors keep the divisions finite near black and white.
  const float C_mid = 0.9f * k * std::sqrt(std::sqrt(1.0f / (1.0f / (C_a * C_a * C_a * C_a) + 1.0f / (C_b * C_b * C_b * C_b))));
  C_a = std::max(L * 0.4f, 1e-7f);
  C_b = std::max((1 - L) * 0.8f, 1e-7f);
  const float C_0 = std::sqrt(1.0f / (1.0f / (C_a * C_a) + 1.0f / (C_b * C_b)));

  constexpr float mid = 0.8f, mid_inv = 1.25f;
  float C;
  // This piece starts at chroma 0 with slope C_0 and reaches C_mid at s = 0.8, where t = 1.
  if (s < mid) {
    const float t = mid_inv * s;
    const float k1 = mid * C_0, k2 = 1 - k1 / C_mid;
    C = t * k1 / (1 - k2 * t);
  } else {
    const float t = (s - mid) / (1 - mid);
    // This k1 gives the second piece the same slope as the first at the join; at s = 1 it ends at
    // C_max.
    const float k0 = C_mid, k1 = (1 - mid) * C_mid * C_mid * mid_inv * mid_inv / C_0;
    const float k2 = 1 - k1 / (C_max - C_mid);
    C = k0 + t * k1 / (1 - k2 * t);
  }
  Rgb rgb = oklab_to_linear_rgb(L, C * a_, C * b_);
  // The gamut limit is approximate, so a channel can land slightly outside the range.
  for (float& c : rgb) c = std::clamp(c, 0.0f, 1.0f);
  return rgb;
}

}  // namespace orvel::color
