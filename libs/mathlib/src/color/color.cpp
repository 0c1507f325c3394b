/*
 * Converts premultiplied linear colours to HSV, Oklab and Okhsl and back, and derives a
 * contrasting marker colour. The Okhsl path removes alpha, goes through Oklab and splits the
 * result into lightness, hue direction and chroma. For that lightness and hue it finds the edge of
 * the sRGB gamut, from which come three chroma limits that scale chroma to a saturation in [0, 1].
 * The way back computes the same limits and inverts the same two curves, so both directions must
 * change together. The functions share constants but no mutable state.
 */
#include "mathlib/color.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace orvel {
namespace {

constexpr float kPi = 3.14159265358979323846f;

// Okhsl toe constants.
constexpr float kToeK1 = 0.206f;
constexpr float kToeK2 = 0.03f;
// This ratio fixes the white end: okhsl_toe_inv(1) = (1 + k1) / (k3 * (1 + k2)) = 1.
constexpr float kToeK3 = (1.0f + kToeK1) / (1.0f + kToeK2);

// Floor that keeps the chroma limits away from a division by zero at L = 0 or 1.
constexpr float kChromaFloor = 1e-7f;

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

// Besides h, s and v this keeps d, the spread between the largest and smallest channel, which
// contrast_marker_color needs to scale saturation.
struct HsvParts {
  float h = 0, s = 0, v = 0, d = 0;
};

HsvParts hsv_parts(float r, float g, float b) {
  HsvParts out;
  float v = std::fmax(std::fmax(r, g), b);
  float m = std::fmin(std::fmin(r, g), b);
  float d = v - m;
  out.v = v;
  out.d = d;
  if (d == 0.0f) {
    out.h = 0.0f;
  } else if (v == r) {
    // With red largest the quotient lies in [-1, 1], and negative values belong at the top of the
    // circle: (1, 0, 0.5) gives -0.5, then 5.5, and a hue of 5.5 / 6 = 0.917.
    float h6 = std::fmod((g - b) / d, 6.0f);
    if (h6 < 0.0f) h6 += 6.0f;
    if (h6 >= 6.0f) h6 = 0.0f;  // a tiny negative remainder rounds up to 6
    out.h = h6 / 6.0f;
  } else if (v == g) {
    out.h = ((b - r) / d + 2.0f) / 6.0f;
  } else {
    out.h = ((r - g) / d + 4.0f) / 6.0f;
  }
  // The test avoids dividing by zero for black and gives saturation 0 when no channel is positive.
  out.s = v > 0.0f ? d / v : 0.0f;
  return out;
}

// How far each LMS cone root moves per unit of chroma along hue (a, b).
std::array<float, 3> lms_chroma_slopes(float a, float b) {
  // These are the a and b coefficients of oklab_to_linear_srgb, so a root at lightness L and
  // chroma C is L + C * slope. The two places must stay in step.
  return {0.3963377774f * a + 0.2158037573f * b, -0.1055613458f * a - 0.0638541728f * b,
          -0.0894841775f * a - 1.2914855480f * b};
}

// The LMS cone responses at the roots `root`, with their first and second derivatives along a
// parameter that moves each root by `slope`.
struct LmsAlong {
  std::array<float, 3> value, d1, d2;
};

LmsAlong lms_along(const std::array<float, 3>& root, const std::array<float, 3>& slope) {
  LmsAlong out;
  for (int i = 0; i < 3; ++i) {
    // The response is the cube of a root that moves linearly, so the chain rule gives 3 * slope *
    // root^2 and then 6 * slope^2 * root.
    out.value[i] = root[i] * root[i] * root[i];
    out.d1[i] = 3.0f * slope[i] * root[i] * root[i];
    out.d2[i] = 6.0f * slope[i] * slope[i] * root[i];
  }
  return out;
}

// Halley's step for f = w . value - target along the parameter: f and u = f' / (f'^2 - f f'' / 2),
// the step being -f u.
struct HalleyTerms {
  float f, u;
};

// The weights are one row of the LMS to RGB matrix, so f says how far that channel is from the
// target: 0 where it vanishes, 1 where it is full. Where f'' is 0, u is 1 / f' and the step
// becomes Newton's.
HalleyTerms halley_terms(const LmsAlong& lms, float wl, float wm, float ws, float target) {
  const float f = wl * lms.value[0] + wm * lms.value[1] + ws * lms.value[2] - target;
  const float f1 = wl * lms.d1[0] + wm * lms.d1[1] + ws * lms.d1[2];
  const float f2 = wl * lms.d2[0] + wm * lms.d2[1] + ws * lms.d2[2];
  return {f, f1 / (f1 * f1 - 0.5f * f * f2)};
}

// The saturation at which one sRGB channel of hue (a, b) reaches zero: the published polynomial
// fit refined by one Halley step.
float compute_max_saturation(float a, float b) {
  float k0, k1, k2, k3, k4, wl, wm, ws;
  // Each branch picks the channel that reaches zero first, and its weights are that channel's row
  // in oklab_to_linear_srgb: red for (a, b) = (-1, 0), green for (1, 0), blue for (0, 1).
  if (-1.88170328f * a - 0.80936493f * b > 1.0f) {
    k0 = 1.19086277f, k1 = 1.76576728f, k2 = 0.59662641f, k3 = 0.75515197f, k4 = 0.56771245f;
    wl = 4.0767416621f, wm = -3.3077115913f, ws = 0.2309699292f;
  } else if (1.81444104f * a - 1.19445276f * b > 1.0f) {
    k0 = 0.73956515f, k1 = -0.45954404f, k2 = 0.08285427f, k3 = 0.12541070f, k4 = 0.14503204f;
    wl = -1.2684380046f, wm = 2.6097574011f, ws = -0.3413193965f;
  } else {
    k0 = 1.35733652f, k1 = -0.00915799f, k2 = -1.15130210f, k3 = -0.50559606f, k4 = 0.00692167f;
    wl = -0.0041960863f, wm = -0.7034186147f, ws = 1.7076147010f;
  }
  float S = k0 + k1 * a + k2 * b + k3 * a * a + k4 * a * b;
  const std::array<float, 3> k = lms_chroma_slopes(a, b);
  // Saturation here means C / L, so the roots are taken at L = 1 and chroma S.
  const LmsAlong lms = lms_along({1.0f + S * k[0], 1.0f + S * k[1], 1.0f + S * k[2]}, k);
  const HalleyTerms h = halley_terms(lms, wl, wm, ws, 0.0f);
  return S - h.f * h.u;
}

struct Cusp {
  float L = 0, C = 0;
};

// The cusp is the point of largest chroma for a hue inside the gamut; a and b must form a unit
// vector.
Cusp find_cusp(float a, float b) {
  float S = compute_max_saturation(a, b);
  ColorTriple rgb = oklab_to_linear_srgb(1.0f, S * a, S * b);
  // Scaling L and C by x scales each channel by x cubed, so this cube root brings the largest
  // channel to 1. If that channel is 8 at L = 1, the cusp lies at L = 0.5.
  float L = std::cbrt(1.0f / std::max(std::max(rgb[0], rgb[1]), rgb[2]));
  return {L, L * S};
}

// Where the line from (L0, 0) to (L1, C1) leaves the gamut of hue (a, b), as a fraction t of it:
// exact below the cusp, one Halley step above it.
float find_gamut_intersection(float a, float b, float L1, float C1, float L0, Cusp cusp) {
  // Not above the cusp, the edge is the straight line from black. For cusp (0.5, 0.2) and a
  // horizontal line at L = 0.25 with C1 = 1, t = 0.2 * 0.25 / 0.5 = 0.1.
  if ((L1 - L0) * cusp.C - (cusp.L - L0) * C1 <= 0.0f)
    return cusp.C * L0 / (C1 * cusp.L + cusp.C * (L0 - L1));

  // The first guess treats the upper edge as a straight line from the cusp to white; the real edge
  // is curved, hence the correction below.
  float t = cusp.C * (L0 - 1.0f) / (C1 * (cusp.L - 1.0f) + cusp.C * (L0 - L1));
  const float dL = L1 - L0;
  const float dC = C1;
  const std::array<float, 3> k = lms_chroma_slopes(a, b);
  const float L = L0 * (1.0f - t) + t * L1;
  const float C = t * C1;
  const LmsAlong lms = lms_along({L + C * k[0], L + C * k[1], L + C * k[2]},
                                 {dL + dC * k[0], dL + dC * k[1], dL + dC * k[2]});

  // Above the cusp the gamut ends where a channel reaches 1. A channel with negative u offers no
  // usable step, so FLT_MAX keeps it from winning the minimum, which selects the channel that
  // reaches 1 first.
  auto step = [&](float wl, float wm, float ws) {
    const HalleyTerms h = halley_terms(lms, wl, wm, ws, 1.0f);
    return h.u >= 0.0f ? -h.f * h.u : FLT_MAX;
  };
  float t_r = step(4.0767416621f, -3.3077115913f, 0.2309699292f);
  float t_g = step(-1.2684380046f, 2.6097574011f, -0.3413193965f);
  float t_b = step(-0.0041960863f, -0.7034186147f, 1.7076147010f);
  return t + std::min(t_r, std::min(t_g, t_b));
}

// The published mid-saturation fit: (S, T) of a smooth approximation of the gamut triangle.
std::array<float, 2> st_mid(float a, float b) {
  // okhsl_chroma_limits uses S as chroma per unit of lightness above black and T as chroma per
  // unit below white.
  float S = 0.11516993f +
            1.0f / (7.44778970f + 4.15901240f * b +
                    a * (-2.19557347f + 1.75198401f * b +
                         a * (-2.13704948f - 10.02301043f * b +
                              a * (-4.24894561f + 5.38770819f * b + 4.69891013f * a))));
  float T = 0.11239642f +
            1.0f / (1.61320320f - 0.68124379f * b +
                    a * (0.40370612f + 0.90148123f * b +
                         a * (-0.27087943f + 0.61223990f * b +
                              a * (0.00299215f - 0.45399568f * b - 0.14661872f * a))));
  return {S, T};
}

// Okhsl saturation of chroma C against the limits.
float okhsl_saturation(float C, const OkhslChromaLimits& cs) {
  // This curve starts with slope 1 / c0 at zero chroma and reaches exactly 0.8 at c_mid, where the
  // denominator reduces to c_mid.
  if (C < cs.c_mid) {
    float k1 = 0.8f * cs.c0;
    float k2 = 1.0f - k1 / cs.c_mid;
    return 0.8f * C / (k1 + k2 * C);
  }
  // The second curve runs from 0.8 at c_mid to 1 at c_max. The factor 1.25 squared makes its
  // starting slope equal the first curve's final slope, 0.64 * c0 / c_mid^2, so there is no kink.
  float k1 = 0.2f * cs.c_mid * cs.c_mid * 1.25f * 1.25f / cs.c0;
  float k2 = 1.0f - k1 / (cs.c_max - cs.c_mid);
  return 0.8f + 0.2f * (C - cs.c_mid) / (k1 + k2 * (C - cs.c_mid));
}

}  // namespace

ColorTriple unpremultiply(const Rgba& c, float min_alpha) {
  if (c.a > min_alpha) return {c.r / c.a, c.g / c.a, c.b / c.a};
  return {0.0f, 0.0f, 0.0f};
}

float wrap_hue(float h) {
  // Truncation keeps the sign, so 2.25 gives 0.25 while -0.25 stays negative and needs the added
  // turn to become 0.75.
  float w = h - std::trunc(h);
  return w < 0.0f ? w + 1.0f : w;
}

ColorTriple rgb_to_hsv(float r, float g, float b) {
  HsvParts p = hsv_parts(r, g, b);
  return {p.h, p.s, p.v};
}

ColorTriple hsv_to_rgb(float h, float s, float v) {
  float c = s * v;
  float h6 = 6.0f * h;
  // The middle channel rises and falls across each pair of sextants: h = 0.25 with s = v = 1 gives
  // h6 = 1.5, x = 0.5 and the colour (0.5, 1, 0).
  float x = c * (1.0f - std::fabs(std::fmod(h6, 2.0f) - 1.0f));
  // Hues outside the range use an end sextant, and NaN uses 0, because converting such a float to
  // int could be undefined.
  int sextant = h6 >= 0.0f && h6 < 6.0f ? static_cast<int>(h6) : (h6 >= 6.0f ? 5 : 0);
  float r, g, b;
  switch (sextant) {
    case 0: r = c, g = x, b = 0; break;
    case 1: r = x, g = c, b = 0; break;
    case 2: r = 0, g = c, b = x; break;
    case 3: r = 0, g = x, b = c; break;
    case 4: r = x, g = 0, b = c; break;
    default: r = c, g = 0, b = x; break;
  }
  float m = v - c;
  return {r + m, g + m, b + m};
}

float okhsl_toe(float L) {
  // This is the positive root of the quadratic obtained by solving okhsl_toe_inv for l. At L = 0
  // the two terms cancel and give 0.
  float t = kToeK3 * L - kToeK1;
  return 0.5f * (t + std::sqrt(t * t + 4.0f * kToeK2 * kToeK3 * L));
}

float okhsl_toe_inv(float l) { return (l * l + kToeK1 * l) / (kToeK3 * (l + kToeK2)); }

ColorTriple linear_srgb_to_oklab(float r, float g, float b) {
  float l = 0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b;
  float m = 0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b;
  float s = 0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b;
  float l_ = std::cbrt(std::max(l, 0.0f));
  float m_ = std::cbrt(std::max(m, 0.0f));
  float s_ = std::cbrt(std::max(s, 0.0f));
  return {0.2104542553f * l_ + 0.7936177850f * m_ - 0.0040720468f * s_,
          1.9779984951f * l_ - 2.4285922050f * m_ + 0.4505937099f * s_,
          0.0259040371f * l_ + 0.7827717662f * m_ - 0.8086757660f * s_};
}

ColorTriple oklab_to_linear_srgb(float L, float a, float b) {
  float l_ = L + 0.3963377774f * a + 0.2158037573f * b;
  float m_ = L - 0.1055613458f * a - 0.0638541728f * b;
  float s_ = L - 0.0894841775f * a - 1.2914855480f * b;
  float l = l_ * l_ * l_;
  float m = m_ * m_ * m_;
  float s = s_ * s_ * s_;
  // Nothing is clamped here: find_cusp needs channels above 1, and okhsl_to_linear_rgba does its
  // own clamping.
  return {4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s,
          -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s,
          -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s};
}

OkhslChromaLimits okhsl_chroma_limits(float L, float a, float b) {
  Cusp cusp = find_cusp(a, b);
  // With L0 = L1 and C1 = 1 the line is horizontal and its fraction t is the chroma itself.
  float c_max = find_gamut_intersection(a, b, L, 1.0f, L, cusp);
  float s_cusp = cusp.C / cusp.L;
  float t_cusp = cusp.C / (1.0f - cusp.L);
  // k compares the true maximum chroma with that of the triangle through black, cusp and white,
  // and carries this correction over to c_mid.
  float k = c_max / std::max(std::min(L * s_cusp, (1.0f - L) * t_cusp), kChromaFloor);

  std::array<float, 2> mid = st_mid(a, b);
  float ca = std::max(L * mid[0], kChromaFloor);
  float cb = std::max((1.0f - L) * mid[1], kChromaFloor);
  // The fourth powers form a smooth minimum: equal ca and cb give about 0.84 of either, while very
  // unequal ones give nearly the smaller.
  float c_mid =
      0.9f * k * std::sqrt(std::sqrt(1.0f / (1.0f / (ca * ca * ca * ca) + 1.0f / (cb * cb * cb * cb))));

  // c0 ignores hue. At L = 0.5, ca is 0.2 and cb 0.4, which gives about 0.179.
  ca = std::max(0.4f * L, kChromaFloor);
  cb = std::max(0.8f * (1.0f - L), kChromaFloor);
  float c0 = std::sqrt(1.0f / (1.0f / (ca * ca) + 1.0f / (cb * cb)));
  return {c0, c_mid, c_max};
}

ColorTriple linear_rgba_to_okhsl(const Rgba& c) {
  ColorTriple rgb = unpremultiply(c);
  ColorTriple lab = linear_srgb_to_oklab(rgb[0], rgb[1], rgb[2]);
  float L = lab[0];
  float C = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
  float l = okhsl_toe(L);
  // A grey has no hue direction, and returning here also avoids dividing by C below.
  if (C < 1e-8f) return {0.0f, 0.0f, l};

  float h = std::atan2(lab[2], lab[1]) / (2.0f * kPi);
  if (h < 0.0f) h += 1.0f;
  OkhslChromaLimits cs = okhsl_chroma_limits(L, lab[1] / C, lab[2] / C);
  // At L = 1 the limits collapse to zero and the saturation formula gives 0 / 0; such a colour is
  // white, so a NaN clamps to 0 rather than leaking into the picked colour.
  float s = okhsl_saturation(C, cs);
  s = s > 0.0f ? std::min(s, 1.0f) : 0.0f;
  return {h, s, l};
}

Rgba okhsl_to_linear_rgba(float h, float s, float l, float alpha) {
  l = clamp01(l);
  alpha = clamp01(alpha);
  // Black and white return early because the chroma limits collapse at both ends of the lightness
  // range.
  if (l <= 0.0f) return {0.0f, 0.0f, 0.0f, alpha};
  if (l >= 1.0f) return {alpha, alpha, alpha, alpha};

  float turn = 2.0f * kPi * wrap_hue(h);
  float a = std::cos(turn);
  float b = std::sin(turn);
  float L = okhsl_toe_inv(l);
  OkhslChromaLimits cs = okhsl_chroma_limits(L, a, b);
  s = clamp01(s);

  float C;
  // Inverts the first curve of okhsl_saturation; t = 1 would give c_mid, where the other branch
  // takes over.
  if (s < 0.8f) {
    float t = 1.25f * s;
    float k1 = 0.8f * cs.c0;
    float k2 = 1.0f - k1 / cs.c_mid;
    C = t * k1 / (1.0f - k2 * t);
  } else {
    // Stretches s from [0.8, 1] to t in [0, 1]; t = 1 gives c_max.
    float t = 5.0f * (s - 0.8f);
    float k1 = 0.2f * cs.c_mid * cs.c_mid * 1.25f * 1.25f / cs.c0;
    float k2 = 1.0f - k1 / (cs.c_max - cs.c_mid);
    C = cs.c_mid + t * k1 / (1.0f - k2 * t);
  }
  ColorTriple rgb = oklab_to_linear_srgb(L, C * a, C * b);
  // Clamping before multiplying by alpha keeps each premultiplied channel from exceeding alpha.
  return {clamp01(rgb[0]) * alpha, clamp01(rgb[1]) * alpha, clamp01(rgb[2]) * alpha, alpha};
}

float okhsl_lightness(const Rgba& c) {
  ColorTriple rgb = unpremultiply(c);
  return okhsl_toe(linear_srgb_to_oklab(rgb[0], rgb[1], rgb[2])[0]);
}

Rgba contrast_marker_color(const Rgba& c) {
  float r, g, b;
  // Zero, negative or NaN alpha starts from white and ends as a light grey of 0.9^4 = 0.656; a
  // barely positive alpha starts from black and stays black. Other colours start from their
  // complement.
  if (!(c.a > 0.0f)) {
    r = g = b = 1.0f;
  } else if (c.a <= kUnpremultiplyMinAlpha) {
    r = g = b = 0.0f;
  } else {
    r = 1.0f - c.r / c.a;
    g = 1.0f - c.g / c.a;
    b = 1.0f - c.b / c.a;
  }
  HsvParts p = hsv_parts(r, g, b);
  // The fourth power darkens middle values strongly, 0.5 becoming about 0.041. For opaque red the
  // complement is cyan, with v = 0.656 and s = 0.65, so the marker is about (0.23, 0.656, 0.656).
  float v4 = 0.9f * p.v;
  v4 = v4 * v4 * v4 * v4;
  float v = clamp01(v4);
  float s = p.v > 0.0f ? clamp01(0.65f * p.d / p.v) : 0.0f;
  ColorTriple rgb = hsv_to_rgb(wrap_hue(p.h), s, v);
  return {rgb[0], rgb[1], rgb[2], 1.0f};
}

}  // namespace orvel
