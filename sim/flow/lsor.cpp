// Line relaxation solver: rows along I solved exactly, swept Gauss-Seidel, over-relaxed by an
// acceleration factor that adapts to the observed convergence rate.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "sim/flow/flow.h"

namespace permsim {
namespace {

void report_not_converged(State& S, int32_t ITER, float DMAX) {
  static const textio::Layout kNotConverged(
      R"(T15, "CONVERGENCE(LSOR)  WAS NOT REACHED IN ", I5, " ITERATIONS", /, T15, "TOL = ", F10.7, 10X, "DMAX = ", F15.7)");
  S.out().write(kNotConverged, {ITER, S.TOL, DMAX});
}

void report_converged(State& S, int32_t ITER, float DMAX, float THETA, float RHO1) {
  static const textio::Layout kConverged(
      R"(T5, "CONVERGENCE(LSOR)  HAS BEEN REACHED AFTER ", I3, " ITERATIONS", 5X, "OMEGA = ", F6.3, /, T5, "DMAX = ", F10.6, 5X, "THETA = ", F10.6, 5X, "RHO1 = ", F10.6, /)");
  S.out().write(kConverged, {ITER, S.OMEGA, DMAX, THETA, RHO1});
}

}  // namespace

// Thomas algorithm without pivoting. An unknown whose pivot is zero cannot be solved for: it
// keeps the value X holds on entry and the other unknowns are solved with it fixed (a block
// with no pore volume and no connections keeps its pressure).
void LTRI(int32_t NL, const F1& A, const F1& D, const F1& C, const F1& R, F1& X) {
  if (NL < 1) return;
  // Work arrays kept from call to call (every value is written before it is read): the solver
  // calls this once per row and sweep.
  static thread_local F1 BETA, GAM, G;
  if (BETA.size() < NL)
    for (F1* a : {&BETA, &GAM, &G}) a->resize(NL);
  auto solve = [&](int i, LD rhs) {
    if (BETA(i) == 0) {
      GAM(i) = 0;
      G(i) = X(i);
    } else {
      G(i) = float(rhs / BETA(i));
    }
  };
  BETA(1) = D(1);
  solve(1, LD(R(1)));
  for (int i = 1; i <= NL - 1; ++i) {
    if (BETA(i) != 0) GAM(i) = float(LD(C(i)) / BETA(i));
    BETA(i + 1) = float(LD(D(i + 1)) - LD(A(i + 1)) * GAM(i));
    // A zero pivot at i+1 fixes that unknown, so the next row no longer leans on it.
    solve(i + 1, LD(R(i + 1)) - LD(A(i + 1)) * G(i));
  }
  X(NL) = G(NL);
  for (int i = NL - 1; i >= 1; --i) X(i) = float(LD(G(i)) - LD(GAM(i)) * X(i + 1));
}

namespace {

// The line solver works on the store's rows in place: row r = (K-1)*JJ + (J-1) holds blocks
// r*II .. r*II+II-1. The coefficients do not change between sweeps, so each row's tridiagonal
// matrix is factored once per call (BETA the pivots, GAM the upper factors, as LTRI forms them).
// The forward and back recurrences of a row are chains whose latency sets the pace; several
// sweeps therefore run at once, each one row-lag behind the one before (it reads only rows that
// sweep has finished), and their rows are solved side by side. A sweep started ahead of the
// convergence test is undone if the test stops the iteration or if OMEGA adapts after the sweep
// before it; every value is the one the same expressions on the same values give one sweep at
// a time.
constexpr int kMaxSweeps = 4;

struct Rows {
  int II = 0, JJ = 0, KK = 0, NR = 0;
  const float *AW, *AS, *AN, *AT, *AB, *B, *BETA, *GAM;
  const double* RBETA;  // 1 / BETA, rounded (not used where BETA is zero)
  float* P;
  double* q;  // the double results of a call: the links (three rows of II for each sweep), then
              // the right sides' differences (four rows of II for each sweep)
};

struct Sweep {
  int32_t iter = 0;    // the sweep's number within the call
  int row = 0;         // next row to solve
  float omega = 0;     // OMEGA the sweep uses
  float w1 = 0;        // 1 - OMEGA
  float dmax = 0;      // largest change so far
  float* old = nullptr;  // the values before the sweep, of the rows it has solved
  float* g = nullptr;    // forward values of the current row
};

// The recurrences of a row are chains of extended-precision operations, each value rounded to
// single precision before the next link uses it; on x87 a link costs the operations' latency
// plus a store and a load for the rounding. Double precision gives the same floats faster, and
// says when it might not: a product of two floats is exact in double as in extended precision,
// and a double result of at most three further roundings (a sum or a difference; a difference
// times the rounded reciprocal of the pivot for a quotient) lies within 3.01 units of its last
// place of the extended result (within 3 * 2^-53 and 2^-63 of the exact value), so both round
// to the same float unless a rounding boundary of floats (the midpoint between two of them)
// lies that close. `risky` flags such a result: its 29 bits below single precision within 16
// units of the midpoint, or a value outside the normal range of floats (zero, subnormal,
// overflow, not a number). A row with a flagged result is solved again by the
// extended-precision expressions themselves. (A wider window would do as well in principle,
// but relaxed values lie close below midpoints often: OMEGA * X + (1 - OMEGA) * POLD with
// 1 - OMEGA rounded is POLD times 1 plus up to 2^-25 where X is POLD.)
inline uint32_t risky(double q, uint32_t near) {
  const uint64_t b = std::bit_cast<uint64_t>(q);
  const uint32_t hi = uint32_t(b >> 32), lo = uint32_t(b);
  const uint32_t out_of_range = (hi & 0x7FF00000u) - (898u << 20) > (251u << 20);
  const uint32_t near_midpoint = ((lo + near) & (0x1FFFFFFFu & ~(2 * near - 1))) == 0x10000000u;
  return out_of_range | near_midpoint;
}

// Whether any of n results is risky: the same tests on their bits, two (or eight) at a time;
// near: the half-width of the window around the midpoint, a power of 2.
bool any_risky_sse2(const double* q, std::size_t n, uint32_t near) {
  std::size_t k = 0;
  uint32_t f = 0;
#if defined(__SSE2__)
  const __m128i expo = _mm_set1_epi64x(0x7FF0000000000000ll);
  const __m128i low = _mm_set1_epi64x(0x1FFFFFFFll & ~(2ll * near - 1));
  // The exponent, compared unsigned through a signed comparison with the sign bit flipped.
  const __m128i bias = _mm_set1_epi32(int(0x80000000u - (898u << 20)));
  const __m128i top = _mm_set1_epi32(int(0x80000000u + (251u << 20)));
  const __m128i add = _mm_set1_epi64x(near), mid = _mm_set1_epi64x(0x10000000ll);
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

// Whether the first of two differences exceeds the second by more than 2^6 in exponent anywhere.
bool any_gap_sse2(const double* d1, const double* d2, std::size_t n) {
  std::size_t k = 0;
  uint32_t f = 0;
#if defined(__SSE2__)
  const __m128i expo = _mm_set1_epi64x(0x7FF0000000000000ll), six = _mm_set1_epi32(6 << 20);
  __m128i gap = _mm_setzero_si128();
  for (; k + 2 <= n; k += 2) {
    const __m128i e1 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d1 + k)), expo);
    const __m128i e2 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d2 + k)), expo);
    gap = _mm_or_si128(gap, _mm_cmpgt_epi32(_mm_sub_epi32(e1, e2), six));
  }
  f = uint32_t(_mm_movemask_epi8(gap) & 0xF0F0);
#endif
  for (; k < n; ++k)
    f |= int64_t(std::bit_cast<uint64_t>(d1[k]) & 0x7FF0000000000000ull) -
             int64_t(std::bit_cast<uint64_t>(d2[k]) & 0x7FF0000000000000ull) >
         (int64_t(6) << 52);
  return f != 0;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx512f"))) bool any_risky_avx512(const double* q, std::size_t n, uint32_t near) {
  const __m512i expo = _mm512_set1_epi64(898ll << 52), span = _mm512_set1_epi64(251ll << 52);
  const __m512i add = _mm512_set1_epi64(near), low = _mm512_set1_epi64(0x1FFFFFFFll & ~(2ll * near - 1));
  const __m512i mid = _mm512_set1_epi64(0x10000000ll), exponent = _mm512_set1_epi64(0x7FF0000000000000ll);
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

__attribute__((target("avx512f"))) bool any_gap_avx512(const double* d1, const double* d2, std::size_t n) {
  const __m512i exponent = _mm512_set1_epi64(0x7FF0000000000000ll), six = _mm512_set1_epi64(6ll << 52);
  std::size_t k = 0;
  __mmask8 f = 0;
  for (; k + 8 <= n; k += 8) {
    const __m512i e1 = _mm512_and_si512(_mm512_loadu_si512(d1 + k), exponent);
    const __m512i e2 = _mm512_and_si512(_mm512_loadu_si512(d2 + k), exponent);
    f |= _mm512_cmpgt_epi64_mask(_mm512_sub_epi64(e1, e2), six);
  }
  return f != 0 || any_gap_sse2(d1 + k, d2 + k, n - k);
}

bool wide_checks_allowed = true;

bool avx512() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
  }();
  return has && wide_checks_allowed;
}
#endif

bool any_risky(const double* q, std::size_t n, uint32_t near) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (avx512()) return any_risky_avx512(q, n, near);
#endif
  return any_risky_sse2(q, n, near);
}

bool any_gap(const double* d1, const double* d2, std::size_t n) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (avx512()) return any_gap_avx512(d1, d2, n);
#endif
  return any_gap_sse2(d1, d2, n);
}

// The right side of a block, float(float(B - AS*PS - AN*PN) - AT*PT - AB*PB) with each
// difference rounded to extended precision (the first or the second part only in a grid of one
// layer or of one row), for two blocks at a time in double precision. A part's double result lies
// within 65.1 units of its last place of the extended one (each difference within 2^-53 of its
// exact value either way) if the first difference is less than 2^6 times the second in
// exponent; the result is flagged unless it is, and like a link's but within 512 units of the
// midpoint.
#if defined(__SSE2__)
inline __m128d load2(const float* p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// r - a*p - b*q, each difference rounded; the two differences kept in d1 and d2 for the tests.
inline __m128d part(__m128d r, const float* a, const float* p, const float* b, const float* q, double* d1,
                    double* d2) {
  const __m128d t1 = _mm_sub_pd(r, _mm_mul_pd(load2(a), load2(p)));
  const __m128d t2 = _mm_sub_pd(t1, _mm_mul_pd(load2(b), load2(q)));
  _mm_storeu_pd(d1, t1);
  _mm_storeu_pd(d2, t2);
  // Rounded to float, as stored.
  return _mm_cvtps_pd(_mm_cvtpd_ps(t2));
}
#endif

// The double evaluation needs the processors' default arithmetic: SSE rounding to nearest with
// subnormals kept, x87 at 64 bits to nearest (the extended expressions it stands for).
bool default_arithmetic() {
#if defined(__x86_64__) && defined(__GNUC__)
  uint32_t mxcsr = 0;
  uint16_t cw = 0;
  asm volatile("stmxcsr %0" : "=m"(mxcsr));
  asm volatile("fnstcw %0" : "=m"(cw));
  return (mxcsr & 0xFFC0u) == 0x1F80u && (cw & 0x0F00u) == 0x0300u;
#else
  return false;
#endif
}

// Solves the current row of each of the M sweeps and moves them on by one row, every value by
// the extended-precision expressions as written.
template <int M>
void solve_rows_as_written(const Rows& w, Sweep* sw) {
  const int II = w.II, JJ = w.JJ;
  const bool ydir = w.JJ != 1, zdir = w.KK != 1;
  const float* const P = w.P;
  std::size_t base[M], ps[M], pn[M], pt[M], pb[M];
  float gprev[M], xnext[M], dmax[M];
  for (int m = 0; m < M; ++m) {
    const int r = sw[m].row;
    const int J = r % JJ, K = r / JJ;
    // Rows on the grid edge have zero coefficients toward the missing row; the row itself is read.
    base[m] = std::size_t(r) * II;
    ps[m] = std::size_t(J > 0 ? r - 1 : r) * II;
    pn[m] = std::size_t(J < JJ - 1 ? r + 1 : r) * II;
    pt[m] = std::size_t(K > 0 ? r - JJ : r) * II;
    pb[m] = std::size_t(K < w.KK - 1 ? r + JJ : r) * II;
    gprev[m] = 0;
    xnext[m] = 0;
    dmax[m] = sw[m].dmax;
  }
  for (int i = 0; i < II; ++i) {
#pragma GCC unroll 4
    for (int m = 0; m < M; ++m) {
      const std::size_t x = base[m] + std::size_t(i);
      const float pold = P[x];
      sw[m].old[x] = pold;
      float R = w.B[x];
      if (ydir) R = float(LD(R) - LD(w.AS[x]) * P[ps[m] + i] - LD(w.AN[x]) * P[pn[m] + i]);
      if (zdir) R = float(LD(R) - LD(w.AT[x]) * P[pt[m] + i] - LD(w.AB[x]) * P[pb[m] + i]);
      const float beta = w.BETA[x];
      float g;
      if (beta == 0)
        g = pold;  // a zero pivot keeps the unknown's value
      else if (i == 0)
        g = float(LD(R) / beta);
      else
        g = float((LD(R) - LD(w.AW[x]) * gprev[m]) / beta);
      sw[m].g[i] = g;
      gprev[m] = g;
    }
  }
  for (int i = II - 1; i >= 0; --i) {
#pragma GCC unroll 4
    for (int m = 0; m < M; ++m) {
      const std::size_t x = base[m] + std::size_t(i);
      const float X = i == II - 1 ? sw[m].g[i] : float(LD(sw[m].g[i]) - LD(w.GAM[x]) * xnext[m]);
      xnext[m] = X;
      const float pold = sw[m].old[x];
      const float pnew = float(LD(sw[m].omega) * X + LD(sw[m].w1) * pold);
      w.P[x] = pnew;
      const float change = float(LD(pnew) - pold);
      if (std::fabs(change) > dmax[m]) dmax[m] = std::fabs(change);
    }
  }
  for (int m = 0; m < M; ++m) {
    sw[m].dmax = dmax[m];
    ++sw[m].row;
  }
}

// The same, the links, the relaxation and the right sides in double precision and checked
// (above): false if a result was flagged, the rows then as they were. Y, Z: the grid has more
// than one row, more than one layer.
template <int M, bool Y, bool Z>
bool solve_rows_fast(const Rows& w, Sweep* sw) {
  const int II = w.II, JJ = w.JJ;
  float* const __restrict P = w.P;
  const float* const __restrict AW = w.AW;
  const float* const __restrict B = w.B;
  const float* const __restrict BETA = w.BETA;
  const float* const __restrict GAM = w.GAM;
  const double* const __restrict RBETA = w.RBETA;
  std::size_t base[M];
  const float *ps[M], *pn[M], *pt[M], *pb[M];
  float* __restrict old[M];
  float* __restrict g[M];
  double* __restrict fq[M];
  double* __restrict bq[M];
  double* __restrict rq[M];
  float gprev[M], xnext[M], dmax[M], omega[M], w1[M];
  double above[M];  // a change needs its exact value only above this
  constexpr int NP = int(Y) + int(Z);  // parts of a right side
  double* d1[M][2];  // the right sides' differences: the first and the second of each part
  double* d2[M][2];
  for (int m = 0; m < M; ++m) {
    const int r = sw[m].row;
    const int J = r % JJ, K = r / JJ;
    // Rows on the grid edge have zero coefficients toward the missing row; the row itself is read.
    base[m] = std::size_t(r) * II;
    ps[m] = P + std::size_t(J > 0 ? r - 1 : r) * II;
    pn[m] = P + std::size_t(J < JJ - 1 ? r + 1 : r) * II;
    pt[m] = P + std::size_t(K > 0 ? r - JJ : r) * II;
    pb[m] = P + std::size_t(K < w.KK - 1 ? r + JJ : r) * II;
    old[m] = sw[m].old + base[m];
    g[m] = sw[m].g;
    fq[m] = w.q + std::size_t(3 * m) * II;
    bq[m] = fq[m] + II;
    rq[m] = bq[m] + II;
    for (int k = 0; k < NP; ++k) {
      d2[m][k] = w.q + std::size_t(3 * M + NP * m + k) * II;
      d1[m][k] = w.q + std::size_t(3 * M + NP * M + NP * m + k) * II;
      if (II % 2 != 0) d1[m][k][II - 1] = d2[m][k][II - 1] = 1;  // the last block of an odd row as written
    }
    // The first link of either recurrence is the general one with a zero before it: the same
    // value, unless that is zero or not finite, which is flagged.
    gprev[m] = 0;
    xnext[m] = 0;
    dmax[m] = sw[m].dmax;
    omega[m] = sw[m].omega;
    w1[m] = sw[m].w1;
    above[m] = double(dmax[m]) * (1 - 0x1p-30);
  }
  auto forward = [&](int m, int i, float R) {
    const std::size_t x = base[m] + std::size_t(i);
    const float pold = P[x];
    old[m][i] = pold;
    double q;
    float gi;
    if (BETA[x] == 0) [[unlikely]] {
      gi = pold;  // a zero pivot keeps the unknown's value
      q = 1;
    } else {
      q = (double(R) - double(AW[x]) * double(gprev[m])) * RBETA[x];
      gi = float(q);
    }
    fq[m][i] = q;
    g[m][i] = gi;
    gprev[m] = gi;
  };
  int i = 0;
  for (; i + 2 <= II; i += 2) {
    // The right sides read only rows finished before: two blocks' at a time, ahead of their links.
    alignas(16) float R[M][4];
#pragma GCC unroll 4
    for (int m = 0; m < M; ++m) {
      const std::size_t x = base[m] + std::size_t(i);
      __m128d r = load2(B + x);
      if constexpr (Y) r = part(r, w.AS + x, ps[m] + i, w.AN + x, pn[m] + i, d1[m][0] + i, d2[m][0] + i);
      if constexpr (Z) r = part(r, w.AT + x, pt[m] + i, w.AB + x, pb[m] + i, d1[m][NP - 1] + i, d2[m][NP - 1] + i);
      _mm_store_ps(R[m], _mm_cvtpd_ps(r));
    }
#pragma GCC unroll 4
    for (int m = 0; m < M; ++m) forward(m, i, R[m][0]);
#pragma GCC unroll 4
    for (int m = 0; m < M; ++m) forward(m, i + 1, R[m][1]);
  }
  if (i < II) {
#pragma GCC unroll 4
    for (int m = 0; m < M; ++m) {
      const std::size_t x = base[m] + std::size_t(i);
      float R = B[x];
      if constexpr (Y) R = float(LD(R) - LD(w.AS[x]) * ps[m][i] - LD(w.AN[x]) * pn[m][i]);
      if constexpr (Z) R = float(LD(R) - LD(w.AT[x]) * pt[m][i] - LD(w.AB[x]) * pb[m][i]);
      forward(m, i, R);
    }
  }
  for (int i = II - 1; i >= 0; --i) {
#pragma GCC unroll 4
    for (int m = 0; m < M; ++m) {
      const std::size_t x = base[m] + std::size_t(i);
      const float pold = old[m][i];
      const double d = double(g[m][i]) - double(GAM[x]) * double(xnext[m]);
      bq[m][i] = d;
      const float X = float(d);
      xnext[m] = X;
      const double q = double(omega[m]) * double(X) + double(w1[m]) * double(pold);
      rq[m][i] = q;
      const float pnew = float(q);
      P[x] = pnew;
      // Rounding is monotonic: a change below the largest so far leaves it as it is whatever its
      // last bits; one near or above it is formed as written.
      if (std::fabs(double(pnew) - double(pold)) > above[m]) [[unlikely]] {
        const float change = float(LD(pnew) - pold);
        if (std::fabs(change) > dmax[m]) {
          dmax[m] = std::fabs(change);
          above[m] = double(dmax[m]) * (1 - 0x1p-30);
        }
      }
    }
  }
  // The tests of every result kept, the links' and the right sides'.
  bool flagged = NP > 0 && (any_risky(d2[0][0], std::size_t(NP * M) * II, 512) ||
                            any_gap(d1[0][0], d2[0][0], std::size_t(NP * M) * II));
  if (!flagged && any_risky(w.q, std::size_t(3 * M) * II, 16)) [[unlikely]] {
    // A flagged difference or sum that double precision formed exactly is the extended one too
    // (it rounds to the same float, whatever it is): a relaxation with OMEGA of few digits is
    // often exactly a midpoint. The sum's rounding error, as two more sums give it, says so.
    auto exact = [](double a, double b, double sum) {
      const double bb = sum - a;
      return (a - (sum - bb)) + (b - bb) == 0;
    };
    for (int m = 0; m < M && !flagged; ++m)
      for (int i = 0; i < II && !flagged; ++i) {
        const std::size_t x = base[m] + std::size_t(i);
        const double X = double(float(bq[m][i]));
        const double xn = i == II - 1 ? 0.0 : double(float(bq[m][i + 1]));
        flagged = risky(fq[m][i], 16) ||
                  (risky(bq[m][i], 16) && !exact(double(g[m][i]), -(double(GAM[x]) * xn), bq[m][i])) ||
                  (risky(rq[m][i], 16) &&
                   !exact(double(omega[m]) * X, double(w1[m]) * double(old[m][i]), rq[m][i]));
      }
  }
  if (flagged) [[unlikely]] {
    for (int m = 0; m < M; ++m) std::copy(old[m], old[m] + II, P + base[m]);
    return false;
  }
  for (int m = 0; m < M; ++m) {
    sw[m].dmax = dmax[m];
    ++sw[m].row;
  }
  return true;
}

template <int M>
void advance(const Rows& w, Sweep* sw, bool fast) {
  if (fast) {
    const bool y = w.JJ != 1, z = w.KK != 1;
    const bool done = y ? (z ? solve_rows_fast<M, true, true>(w, sw) : solve_rows_fast<M, true, false>(w, sw))
                        : (z ? solve_rows_fast<M, false, true>(w, sw) : solve_rows_fast<M, false, false>(w, sw));
    if (done) return;
  }
  solve_rows_as_written<M>(w, sw);
}

bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

}  // namespace

bool LsorWideChecks(bool allowed) {
#if defined(__x86_64__) && defined(__GNUC__)
  const bool before = wide_checks_allowed;
  wide_checks_allowed = allowed;
  return before;
#else
  (void)allowed;
  return false;
#endif
}

void LSOR(State& S, int32_t N) {
  const int II = S.II, JJ = S.JJ, KK = S.KK;
  const int NR = JJ * KK;
  const std::size_t NB = std::size_t(II) * std::size_t(NR);
  static thread_local std::vector<float> BETA, GAM, OLD[kMaxSweeps], G[kMaxSweeps];
  static thread_local std::vector<double> Q, RBETA;
  if (Q.size() < std::size_t(7 * kMaxSweeps) * II) Q.resize(std::size_t(7 * kMaxSweeps) * II);
  if (BETA.size() < NB) {
    BETA.resize(NB);
    RBETA.resize(NB);
    GAM.resize(NB);
    for (auto& o : OLD) o.resize(NB);
  }
  for (auto& g : G)
    if (g.size() < std::size_t(II)) g.resize(std::size_t(II));

  // Factorisation of every row, as LTRI does it: four rows side by side, whose chains of
  // divisions are independent.
  {
    const float *D = S.E.data(), *A = S.AW.data(), *C = S.AE.data();
    auto factor = [&]<int N>(int r0) {
      std::size_t b[N];
      for (int n = 0; n < N; ++n) {
        b[n] = std::size_t(r0 + n) * II;
        BETA[b[n]] = D[b[n]];
        GAM[b[n] + std::size_t(II) - 1] = 0;  // no upper factor: the back substitution starts with 0
      }
      for (int i = 0; i < II - 1; ++i)
#pragma GCC unroll 4
        for (int n = 0; n < N; ++n) {
          const std::size_t x = b[n] + std::size_t(i);
          const float gam = BETA[x] != 0 ? float(LD(C[x]) / BETA[x]) : 0.0f;
          GAM[x] = gam;
          BETA[x + 1] = float(LD(D[x + 1]) - LD(A[x + 1]) * gam);
        }
    };
    int r = 0;
    for (; r + 4 <= NR; r += 4) factor.template operator()<4>(r);
    for (; r < NR; ++r) factor.template operator()<1>(r);
  }
  const Rows w{II, JJ, KK, NR, S.AW.data(), S.AS.data(), S.AN.data(), S.AT.data(), S.AB.data(), S.B.data(),
               BETA.data(), GAM.data(), RBETA.data(), S.P.data(), Q.data()};
  for (std::size_t x = 0; x < NB; ++x) RBETA[x] = 1 / double(BETA[x]);
  // A sweep may start on a row once the sweep before it has finished every row it reads:
  // the one below (a layer on) or, in one layer, the next row.
  const int lag = (KK > 1 ? JJ : (JJ > 1 ? 1 : 0)) + 1;
  // Rows of a few blocks: the checks cost more than the double precision saves.
  const bool fast = II >= 16 && default_arithmetic();
  int32_t limit = S.MITR;
  if (S.limits.max_solver_iterations >= 0 && S.limits.max_solver_iterations < limit)
    limit = S.limits.max_solver_iterations;

  int32_t ITER = 0;
  float DMAX = 1.0f, RHO1 = 0, THETA = 0;
  Sweep fl[kMaxSweeps];  // sweeps under way, the furthest on first
  int nfl = 0;
  int32_t launched = 0;  // number of the last sweep started
  // Undoes the sweeps under way: the first of them holds the values before it of every row any
  // of them has solved.
  auto roll_back = [&] {
    if (nfl > 0) {
      const std::size_t n = std::size_t(fl[0].row) * II;
      std::copy(fl[0].old, fl[0].old + n, w.P);
    }
    nfl = 0;
    launched = ITER;
  };

  for (;;) {
    if (nfl == 0 && ITER >= limit) {
      report_not_converged(S, ITER, DMAX);
      return;
    }
    while (nfl < kMaxSweeps && launched < limit && (nfl == 0 || fl[nfl - 1].row >= lag)) {
      Sweep& s = fl[nfl++];
      s.iter = ++launched;
      s.row = 0;
      s.omega = S.OMEGA;
      s.w1 = float(1 - LD(S.OMEGA));
      s.dmax = 0;
      s.old = OLD[s.iter % kMaxSweeps].data();
      s.g = G[s.iter % kMaxSweeps].data();
    }
    switch (nfl) {
      case 1: advance<1>(w, fl, fast); break;
      case 2: advance<2>(w, fl, fast); break;
      case 3: advance<3>(w, fl, fast); break;
      default: advance<4>(w, fl, fast); break;
    }
    if (fl[0].row < NR) continue;

    // The leading sweep is complete: the convergence test and the adaptation, one sweep at a time.
    const float DMAXOLD = DMAX;
    const float THETAOLD = THETA;
    const float omega_used = fl[0].omega;
    ITER = fl[0].iter;
    DMAX = fl[0].dmax;
    for (int m = 1; m < nfl; ++m) fl[m - 1] = fl[m];
    --nfl;

    // Adaptation of OMEGA from the ratio of successive largest changes. A sweep that changed
    // nothing (or follows one that changed nothing) gives no rate to adapt to.
    if (S.TOL1 != 0 && DMAXOLD != 0) {
      THETA = float(LD(DMAX) / DMAXOLD);
      if (THETA != 0 && std::fabs(LD(THETA) - THETAOLD) <= S.TOL1) {
        const LD t = LD(THETA) + S.OMEGA - 1;
        RHO1 = float(t * t / (LD(THETA) * S.OMEGA * S.OMEGA));
        if (RHO1 < 1) S.OMEGA = float(LD(2) / (std::sqrt(1 - LD(RHO1)) + 1));
      }
    }

    if (DMAX <= S.TOL) {
      roll_back();
      if (N == S.NEXTLSOR) report_converged(S, ITER, DMAX, THETA, RHO1);
      return;
    }
    // The sweeps under way used the OMEGA before the adaptation: they start again.
    if (!same_bits(S.OMEGA, omega_used)) roll_back();
  }
}

}  // namespace permsim
