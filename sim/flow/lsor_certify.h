// The line solver's certificate (internal to sim/flow/lsor*.cpp): the tests that say when a row
// solved in double precision (sim/flow/lsor_fast.cpp) might not give the floats the
// extended-precision expressions as written give (sim/flow/lsor.cpp, solve_rows_as_written).
//
// Why double precision gives the same floats, and when it might not:
//  1. A product of two floats (24-bit significands) has at most 48 bits: it is exact in double
//     precision (53 bits) as in extended precision (64 bits). A float widened is exact in both.
//  2. A double sum, difference or product of exact operands, rounded to nearest, lies within
//     2^-53 |result| of the exact value; the extended one within 2^-64 |result|. An error
//     relative to the result is less than one unit of the result's last place (ulp, 2^-52 times
//     the power of 2 at or below |result|) in double precision: 2^-53 |r| < 2^(e-52) for
//     2^e <= |r| < 2^(e+1).
//  3. The results of a row (the double expressions next to the extended ones they stand for):
//       forward link  g = (R - AW g') * RBETA      extended (R - AW g') / BETA
//       back link     X = g - GAM X'               extended  g - GAM X'
//       relaxation    P = OMEGA X + W1 POLD        extended  OMEGA X + W1 POLD
//     A forward link has three double roundings (the difference, 1/BETA, the product): its
//     relative error is below 3 * 2^-53 (1 + 2^-52)^2, the extended one's below 2 * 2^-64, so
//     the two results lie less than 3.01 ulps of the double result apart. A back link or a
//     relaxation has one rounding (its products are exact, step 1): less than 1.01 ulps.
//  4. Both round to the same float unless a rounding boundary of floats lies between them. The
//     boundaries are the midpoints between adjacent floats: the doubles whose 29 fraction bits
//     below single precision are exactly kMidpoint (0x10000000; the first dropped bit set, the
//     rest clear), in units of the double's last place. A result whose 29 bits lie at least
//     kLinkWindow = 16 units from kMidpoint has no boundary within 3.01 units: it is certified.
//     The window holds a margin of five over the bound (step 8 says why no wider one).
//  5. The float must be normal and finite in both: a result whose biased double exponent lies
//     outside [kExponentLow, kExponentLow + kExponentSpan] = [898, 1149] (2^-125 <= |q| <
//     2^127, one binade inside the normal floats on either side) is flagged. This catches zero,
//     subnormals, overflow, infinities and NaN (exponents 0 and 2047) with the same test.
//  6. A right side, float(float(B - AS PS - AN PN) - AT PT - AB PB), is two parts; each part is
//     t1 = r - a p, t2 = t1 - b q with exact products and r a float (B, or the rounded first
//     part, itself certified). t1's rounding, at most 2^-53 |t1|, is carried into t2: in ulps
//     of t2 that is |t1| / |t2| ulps, unbounded where the second difference cancels the first.
//     A part is therefore flagged when t1's exponent exceeds t2's by more than kExponentGap = 6:
//     otherwise |t1| < 2^7 |t2|, and t2 lies within 2^6 + 1 + 0.1 = 65.1 ulps of the extended
//     value. The window for right sides is kRightSideWindow = 512 units (margin of about 8).
//  7. A flagged back link or relaxation that double precision formed exactly (the rounding
//     error of the sum, recovered by two more sums, is zero) is accepted: the extended result
//     is then exact too. A relaxation with OMEGA of few digits is often exactly a midpoint.
//  8. Why the windows are not wider: relaxed values often lie just below a midpoint
//     (OMEGA X + (1 - OMEGA) POLD with 1 - OMEGA rounded is POLD times 1 + 2^-25 where X is
//     POLD), and each flagged row is solved again as written: a wider window costs speed, not
//     correctness. A narrower one than the bound of step 3 or 6 gives wrong floats.
//  9. A new or changed expression in the fast row solve must (a) evaluate in double precision
//     only sums, differences and products of floats, and products with a rounded reciprocal, in
//     the order the extended expression gives; (b) have its error bound re-derived as above: for
//     each double rounding, the magnitude of the value rounded over that of the result, in ulps
//     of the result (one per rounding where no cancellation can occur; otherwise bound the ratio
//     by an exponent-gap test like step 6's), plus 0.01 for the extended rounding; (c) store its
//     double result where the certification reads it (Rows::q) and test it with a window that
//     is a power of 2 at least twice the bound; (d) get a case in sim/flow/lsor_test.cpp whose
//     exact value lies just past a midpoint by less than a double ulp (the
//     ...NearARoundingBoundary... tests), which fails if the window is too narrow.
// The same float expressions are written three times: as written in sim/flow/lsor.cpp
// (solve_rows_as_written), in double precision in sim/flow/lsor_fast.cpp (FastRows), and one
// row at a time through LTRI in sim/flow/lsor_test.cpp (reference_lsor); a change to one is a
// change to all three.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace permsim::lsor {

// Half-widths of the windows around the midpoint (step 4), in units of a double's last place:
// powers of 2.
inline constexpr uint32_t kLinkWindow = 16;
inline constexpr uint32_t kRightSideWindow = 512;
// The exponent gap between a right side's two differences beyond which it is flagged (step 6).
inline constexpr int kExponentGap = 6;
// The biased double exponents of certified results: kExponentLow .. kExponentLow + kExponentSpan.
inline constexpr uint32_t kExponentLow = 898;
inline constexpr uint32_t kExponentSpan = 251;
// The 29 fraction bits of a double below single precision, and their value at a midpoint.
inline constexpr uint32_t kBelowFloat = 0x1FFFFFFFu;
inline constexpr uint32_t kMidpoint = 0x10000000u;
// The exponent field of a double (the high word's and the whole word's).
inline constexpr uint32_t kExponentHigh = 0x7FF00000u;
inline constexpr uint64_t kExponentBits = 0x7FF0000000000000ull;

// Whether a double result might round to another float than its extended counterpart: its 29 bits
// below single precision within `near` units of the midpoint (kMidpoint - near <= bits < kMidpoint
// + near), or its exponent outside the certified range. near: a window, a power of 2.
inline uint32_t risky(double q, uint32_t near) {
  const uint64_t b = std::bit_cast<uint64_t>(q);
  const uint32_t hi = uint32_t(b >> 32), lo = uint32_t(b);
  const uint32_t out_of_range = (hi & kExponentHigh) - (kExponentLow << 20) > (kExponentSpan << 20);
  const uint32_t near_midpoint = ((lo + near) & (kBelowFloat & ~(2 * near - 1))) == kMidpoint;
  return out_of_range | near_midpoint;
}

// Whether the first of two differences exceeds the second by more than kExponentGap in exponent.
inline uint32_t gap(double d1, double d2) {
  return int64_t(std::bit_cast<uint64_t>(d1) & kExponentBits) - int64_t(std::bit_cast<uint64_t>(d2) & kExponentBits) >
         (int64_t(kExponentGap) << 52);
}

// Whether any of n results is risky: the same tests on their bits, two at a time.
inline bool any_risky_sse2(const double* q, std::size_t n, uint32_t near) {
  std::size_t k = 0;
  uint32_t f = 0;
#if defined(__SSE2__)
  const __m128i expo = _mm_set1_epi64x(int64_t(kExponentBits));
  const __m128i low = _mm_set1_epi64x(int64_t(kBelowFloat & ~(2 * near - 1)));
  // The exponent, compared unsigned through a signed comparison with the sign bit flipped.
  const __m128i bias = _mm_set1_epi32(int(0x80000000u - (kExponentLow << 20)));
  const __m128i top = _mm_set1_epi32(int(0x80000000u + (kExponentSpan << 20)));
  const __m128i add = _mm_set1_epi64x(near), mid = _mm_set1_epi64x(kMidpoint);
  __m128i range = _mm_setzero_si128(), midpoint = _mm_setzero_si128();
  for (; k + 2 <= n; k += 2) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + k));
    range = _mm_or_si128(range, _mm_cmpgt_epi32(_mm_add_epi32(_mm_and_si128(b, expo), bias), top));
    midpoint = _mm_or_si128(midpoint, _mm_cmpeq_epi32(_mm_and_si128(_mm_add_epi32(b, add), low), mid));
  }
  // The range test counts in the high words, the midpoint test in the low words.
  f = uint32_t(_mm_movemask_epi8(range) & 0xF0F0) | uint32_t(_mm_movemask_epi8(midpoint) & 0x0F0F);
#endif
  for (; k < n; ++k) f |= risky(q[k], near);
  return f != 0;
}

// Whether the first of two differences exceeds the second by more than kExponentGap anywhere.
inline bool any_gap_sse2(const double* d1, const double* d2, std::size_t n) {
  std::size_t k = 0;
  uint32_t f = 0;
#if defined(__SSE2__)
  const __m128i expo = _mm_set1_epi64x(int64_t(kExponentBits)), six = _mm_set1_epi32(kExponentGap << 20);
  __m128i g = _mm_setzero_si128();
  for (; k + 2 <= n; k += 2) {
    const __m128i e1 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d1 + k)), expo);
    const __m128i e2 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d2 + k)), expo);
    g = _mm_or_si128(g, _mm_cmpgt_epi32(_mm_sub_epi32(e1, e2), six));
  }
  f = uint32_t(_mm_movemask_epi8(g) & 0xF0F0);
#endif
  for (; k < n; ++k) f |= gap(d1[k], d2[k]);
  return f != 0;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same eight at a time.
__attribute__((target("avx512f"))) inline bool any_risky_avx512(const double* q, std::size_t n, uint32_t near) {
  const __m512i expo = _mm512_set1_epi64(int64_t(kExponentLow) << 52);
  const __m512i span = _mm512_set1_epi64(int64_t(kExponentSpan) << 52);
  const __m512i add = _mm512_set1_epi64(near), low = _mm512_set1_epi64(int64_t(kBelowFloat & ~(2 * near - 1)));
  const __m512i mid = _mm512_set1_epi64(kMidpoint), exponent = _mm512_set1_epi64(int64_t(kExponentBits));
  std::size_t k = 0;
  __mmask8 f = 0;
  for (; k + 8 <= n; k += 8) {
    const __m512i b = _mm512_loadu_si512(q + k);
    const __m512i e = _mm512_sub_epi64(_mm512_and_si512(b, exponent), expo);
    f |= _mm512_cmpgt_epu64_mask(e, span);
    f |= _mm512_cmpeq_epi64_mask(_mm512_and_si512(_mm512_add_epi64(b, add), low), mid);
  }
  uint32_t t = f;
  for (; k < n; ++k) t |= risky(q[k], near);
  return t != 0;
}

__attribute__((target("avx512f"))) inline bool any_gap_avx512(const double* d1, const double* d2, std::size_t n) {
  const __m512i exponent = _mm512_set1_epi64(int64_t(kExponentBits));
  const __m512i six = _mm512_set1_epi64(int64_t(kExponentGap) << 52);
  std::size_t k = 0;
  __mmask8 f = 0;
  for (; k + 8 <= n; k += 8) {
    const __m512i e1 = _mm512_and_si512(_mm512_loadu_si512(d1 + k), exponent);
    const __m512i e2 = _mm512_and_si512(_mm512_loadu_si512(d2 + k), exponent);
    f |= _mm512_cmpgt_epi64_mask(_mm512_sub_epi64(e1, e2), six);
  }
  return f != 0 || any_gap_sse2(d1 + k, d2 + k, n - k);
}

inline bool has_avx512() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
  }();
  return has;
}
#endif

// The widest form the processor has where wide is true, the two-at-a-time form otherwise.
inline bool any_risky(const double* q, std::size_t n, uint32_t near, bool wide) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (wide && has_avx512()) return any_risky_avx512(q, n, near);
#endif
  (void)wide;
  return any_risky_sse2(q, n, near);
}

inline bool any_gap(const double* d1, const double* d2, std::size_t n, bool wide) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (wide && has_avx512()) return any_gap_avx512(d1, d2, n);
#endif
  (void)wide;
  return any_gap_sse2(d1, d2, n);
}

}  // namespace permsim::lsor
