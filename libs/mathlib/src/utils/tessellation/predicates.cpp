/*
 * Finds the signs of the 2D orientation and in-circle determinants without letting rounding flip
 * them. orient2d and incircle first evaluate in plain doubles and accept the sign only when the
 * value exceeds a bound on its rounding error. Otherwise they call the exact versions, which carry
 * every rounding error along in an expansion and read the sign from its last component. This
 * relies on strict round-to-nearest double arithmetic without overflow or underflow; compiler
 * flags that reassociate sums would cancel the error terms to zero.
 */
#include "mathlib/predicates.h"

#include <array>
#include <cmath>
#include <vector>

namespace orvel {

namespace {

// Expansion arithmetic: a value is kept exactly as a sum of non-overlapping doubles, ordered
// by increasing magnitude, zeros removed.
constexpr double kEpsilon = 0x1p-53;

// Leaves the rounded sum in x and its exact error in y, whichever operand is larger. For a = 1 and
// b = 2^-60, x is 1 and y is 2^-60.
inline void two_sum(double a, double b, double& x, double& y) {
  x = a + b;
  double bv = x - a;
  double av = x - bv;
  y = (a - av) + (b - bv);
}

inline void two_product(double a, double b, double& x, double& y) {
  x = a * b;
  // fma rounds only once, so this is the exact error of the product above.
  y = std::fma(a, b, -x);
}

// e += b, in place; returns the new length. e must have room for one more component.
template <class Buffer>
size_t grow_expansion(Buffer& e, size_t length, double b) {
  double q = b;
  size_t out = 0;
  for (size_t i = 0; i < length; ++i) {
    double sum, err;
    two_sum(q, e[i], sum, err);
    q = sum;
    // out never passes i, so the write lands on a component that has already been read.
    if (err != 0) e[out++] = err;
  }
  // A lone zero is kept when everything cancels, so the length is at least 1 and callers may read
  // the last component.
  if (q != 0 || out == 0) e[out++] = q;
  return out;
}

int sign_of(double v) { return (v > 0) - (v < 0); }

using Expansion = std::vector<double>;

Expansion add(const Expansion& a, const Expansion& b) {
  Expansion r = a;
  r.reserve(a.size() + b.size());
  size_t n = r.size();
  for (double v : b) {
    r.push_back(0);
    n = grow_expansion(r, n, v);
    r.resize(n);
  }
  return r;
}

Expansion scale(const Expansion& e, double b) {
  Expansion r;
  r.reserve(e.size() * 2);
  size_t n = 0;
  for (double v : e) {
    double hi, lo;
    two_product(v, b, hi, lo);
    for (double part : {lo, hi}) {
      r.push_back(0);
      n = grow_expansion(r, n, part);
      r.resize(n);
    }
  }
  return r;
}

Expansion multiply(const Expansion& a, const Expansion& b) {
  // Starting from one zero component keeps the result non-empty, so back() is valid on it.
  Expansion r{0.0};
  for (double v : b) r = add(r, scale(a, v));
  return r;
}

Expansion difference(double a, double b) {
  double x, y;
  two_sum(a, -b, x, y);
  return y != 0 ? Expansion{y, x} : Expansion{x};
}

Expansion negate(Expansion e) {
  for (double& v : e) v = -v;
  return e;
}

int orient2d_exact(DVec2 a, DVec2 b, DVec2 c) {
  // The determinant is multiplied out and c.x * c.y cancels, which leaves six products of raw
  // coordinates and no rounded subtraction. They add at most 12 components, so 16 slots are
  // enough.
  const double terms[6][2] = {{a.x, b.y}, {-a.x, c.y}, {-c.x, b.y}, {-a.y, b.x}, {a.y, c.x}, {c.y, b.x}};
  std::array<double, 16> e{};
  size_t n = 0;
  for (const auto& t : terms) {
    double hi, lo;
    two_product(t[0], t[1], hi, lo);
    n = grow_expansion(e, n, lo);
    n = grow_expansion(e, n, hi);
  }
  return sign_of(e[n - 1]);
}

int incircle_exact(DVec2 a, DVec2 b, DVec2 c, DVec2 d) {
  const Expansion adx = difference(a.x, d.x), ady = difference(a.y, d.y);
  const Expansion bdx = difference(b.x, d.x), bdy = difference(b.y, d.y);
  const Expansion cdx = difference(c.x, d.x), cdy = difference(c.y, d.y);
  auto lift = [](const Expansion& x, const Expansion& y) { return add(multiply(x, x), multiply(y, y)); };
  auto cross = [](const Expansion& x1, const Expansion& y1, const Expansion& x2, const Expansion& y2) {
    return add(multiply(x1, y2), negate(multiply(x2, y1)));
  };
  Expansion det = multiply(lift(adx, ady), cross(bdx, bdy, cdx, cdy));
  det = add(det, multiply(lift(bdx, bdy), cross(cdx, cdy, adx, ady)));
  det = add(det, multiply(lift(cdx, cdy), cross(adx, ady, bdx, bdy)));
  return sign_of(det.back());
}

}  // namespace

int orient2d(DVec2 a, DVec2 b, DVec2 c) {
  const double left = (a.x - c.x) * (b.y - c.y);
  const double right = (a.y - c.y) * (b.x - c.x);
  const double det = left - right;
  // For (0,0), (1,1), (2,2) both products are 2, so det is 0, which is not above the bound, and
  // the exact version decides.
  const double bound = (3.0 + 16.0 * kEpsilon) * kEpsilon * (std::fabs(left) + std::fabs(right));
  if (det > bound || -det > bound) return sign_of(det);
  return orient2d_exact(a, b, c);
}

int incircle(DVec2 a, DVec2 b, DVec2 c, DVec2 d) {
  const double adx = a.x - d.x, ady = a.y - d.y;
  const double bdx = b.x - d.x, bdy = b.y - d.y;
  const double cdx = c.x - d.x, cdy = c.y - d.y;
  const double alift = adx * adx + ady * ady;
  const double blift = bdx * bdx + bdy * bdy;
  const double clift = cdx * cdx + cdy * cdy;
  const double det = alift * (bdx * cdy - cdx * bdy) + blift * (cdx * ady - adx * cdy) + clift * (adx * bdy - bdx * ady);
  // The terms of det with absolute values, so cancellation inside det does not shrink the error
  // bound.
  const double permanent = (std::fabs(bdx * cdy) + std::fabs(cdx * bdy)) * alift +
                           (std::fabs(cdx * ady) + std::fabs(adx * cdy)) * blift +
                           (std::fabs(adx * bdy) + std::fabs(bdx * ady)) * clift;
  const double bound = (10.0 + 96.0 * kEpsilon) * kEpsilon * permanent;
  if (det > bound || -det > bound) return sign_of(det);
  return incircle_exact(a, b, c, d);
}

}  // namespace orvel
