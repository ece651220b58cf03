// The line solver's rows in double precision, certified (sim/flow/lsor_certify.h gives the proof):
// the links, the relaxation and the right sides of a row formed in double precision, every result
// kept and tested afterwards; a row with a flagged result is solved again as written. The same
// expressions as written: sim/flow/lsor.cpp (solve_rows_as_written); one row at a time through
// LTRI: sim/flow/lsor_test.cpp (reference_lsor).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "sim/flow/lsor_certify.h"
#include "sim/flow/lsor_rows.h"

namespace permsim::lsor {
namespace {

// A change needs its value as written only above the largest so far times 1 - kChangeMargin:
// the double difference of two floats lies within 2^-53 of the exact one, so one below that
// bound rounds to a float no larger than the largest (rounding is monotonic).
constexpr double kChangeMargin = 0x1p-30;

#if defined(__SSE2__)
inline __m128d load2(const float* p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// One part of two right sides, r - a*p - b*q, each difference rounded; the two differences kept in
// d1 and d2 for the tests (step 6), the part rounded to float as stored.
inline __m128d part(__m128d r, const float* a, const float* p, const float* b, const float* q, double* d1,
                    double* d2) {
  const __m128d t1 = _mm_sub_pd(r, _mm_mul_pd(load2(a), load2(p)));
  const __m128d t2 = _mm_sub_pd(t1, _mm_mul_pd(load2(b), load2(q)));
  _mm_storeu_pd(d1, t1);
  _mm_storeu_pd(d2, t2);
  return _mm_cvtps_pd(_mm_cvtpd_ps(t2));
}
#endif

// The current rows of M sweeps; Y, Z: the grid has more than one row, more than one layer.
template <int M, bool Y, bool Z>
struct FastRows {
  static constexpr int NP = int(Y) + int(Z);  // parts of a right side
  const Rows& w;
  Sweep* sw;
  const int II;
  std::size_t base[M];
  const float *ps[M], *pn[M], *pt[M], *pb[M];
  float* old[M];
  float* g[M];
  double* fq[M];  // the forward links' results
  double* bq[M];  // the back links'
  double* rq[M];  // the relaxations'
  float gprev[M], xnext[M], dmax[M], omega[M], w1[M];
  double above[M];  // a change needs its exact value only above this
  double* d1[M][2];  // the right sides' differences: the first and the second of each part
  double* d2[M][2];

  FastRows(const Rows& rows, Sweep* sweeps) : w(rows), sw(sweeps), II(rows.II) {
    for (int m = 0; m < M; ++m) set_up(m);
  }

  void set_up(int m) {
    const int r = sw[m].row, JJ = w.JJ;
    const int J = r % JJ, K = r / JJ;
    // Rows on the grid edge have zero coefficients toward the missing row; the row itself is read.
    base[m] = std::size_t(r) * II;
    ps[m] = w.P + std::size_t(J > 0 ? r - 1 : r) * II;
    pn[m] = w.P + std::size_t(J < JJ - 1 ? r + 1 : r) * II;
    pt[m] = w.P + std::size_t(K > 0 ? r - JJ : r) * II;
    pb[m] = w.P + std::size_t(K < w.KK - 1 ? r + JJ : r) * II;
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
    above[m] = double(dmax[m]) * (1 - kChangeMargin);
  }

  // The forward link of block i of sweep m's row, from its right side.
  void link(int m, int i, float R) {
    const std::size_t x = base[m] + std::size_t(i);
    const float pold = w.P[x];
    old[m][i] = pold;
    double q;
    float gi;
    if (w.BETA[x] == 0) [[unlikely]] {
      gi = pold;  // a zero pivot keeps the unknown's value
      q = 1;
    } else {
      q = (double(R) - double(w.AW[x]) * double(gprev[m])) * w.RBETA[x];
      gi = float(q);
    }
    fq[m][i] = q;
    g[m][i] = gi;
    gprev[m] = gi;
  }

  // The right sides and the forward links: the right sides read only rows finished before, so
  // two blocks' are formed at a time ahead of their links; the last block of an odd row as written.
  void forward() {
    int i = 0;
    for (; i + 2 <= II; i += 2) {
      alignas(16) float R[M][4];
#pragma GCC unroll 4
      for (int m = 0; m < M; ++m) {
        const std::size_t x = base[m] + std::size_t(i);
        __m128d r = load2(w.B + x);
        if constexpr (Y) r = part(r, w.AS + x, ps[m] + i, w.AN + x, pn[m] + i, d1[m][0] + i, d2[m][0] + i);
        if constexpr (Z) r = part(r, w.AT + x, pt[m] + i, w.AB + x, pb[m] + i, d1[m][NP - 1] + i, d2[m][NP - 1] + i);
        _mm_store_ps(R[m], _mm_cvtpd_ps(r));
      }
#pragma GCC unroll 4
      for (int m = 0; m < M; ++m) link(m, i, R[m][0]);
#pragma GCC unroll 4
      for (int m = 0; m < M; ++m) link(m, i + 1, R[m][1]);
    }
    if (i < II) {
#pragma GCC unroll 4
      for (int m = 0; m < M; ++m) {
        const std::size_t x = base[m] + std::size_t(i);
        float R = w.B[x];
        if constexpr (Y) R = float(LD(R) - LD(w.AS[x]) * ps[m][i] - LD(w.AN[x]) * pn[m][i]);
        if constexpr (Z) R = float(LD(R) - LD(w.AT[x]) * pt[m][i] - LD(w.AB[x]) * pb[m][i]);
        link(m, i, R);
      }
    }
  }

  // The back links, the relaxation and the largest change.
  void back() {
    for (int i = II - 1; i >= 0; --i) {
#pragma GCC unroll 4
      for (int m = 0; m < M; ++m) {
        const std::size_t x = base[m] + std::size_t(i);
        const float pold = old[m][i];
        const double d = double(g[m][i]) - double(w.GAM[x]) * double(xnext[m]);
        bq[m][i] = d;
        const float X = float(d);
        xnext[m] = X;
        const double q = double(omega[m]) * double(X) + double(w1[m]) * double(pold);
        rq[m][i] = q;
        const float pnew = float(q);
        w.P[x] = pnew;
        if (std::fabs(double(pnew) - double(pold)) > above[m]) [[unlikely]] {
          const float change = float(LD(pnew) - pold);
          if (std::fabs(change) > dmax[m]) {
            dmax[m] = std::fabs(change);
            above[m] = double(dmax[m]) * (1 - kChangeMargin);
          }
        }
      }
    }
  }

  // Whether a flagged back link or relaxation was formed exactly (step 7): a + b == sum exactly.
  static bool exact(double a, double b, double sum) {
    const double bb = sum - a;
    return (a - (sum - bb)) + (b - bb) == 0;
  }

  // Whether a link of the rows is flagged, each result tested on its own (step 7's exceptions).
  bool flagged_link() const {
    for (int m = 0; m < M; ++m)
      for (int i = 0; i < II; ++i) {
        const std::size_t x = base[m] + std::size_t(i);
        const double X = double(float(bq[m][i]));
        const double xn = i == II - 1 ? 0.0 : double(float(bq[m][i + 1]));
        if (risky(fq[m][i], kLinkWindow) ||
            (risky(bq[m][i], kLinkWindow) && !exact(double(g[m][i]), -(double(w.GAM[x]) * xn), bq[m][i])) ||
            (risky(rq[m][i], kLinkWindow) && !exact(double(omega[m]) * X, double(w1[m]) * double(old[m][i]), rq[m][i])))
          return true;
      }
    return false;
  }

  // The certification of every result kept, the right sides' and the links': true if the rows'
  // floats are those of the expressions as written.
  bool certified() const {
    const std::size_t nd = std::size_t(NP * M) * II;
    if (NP > 0 && (any_risky(d2[0][0], nd, kRightSideWindow, w.wide) || any_gap(d1[0][0], d2[0][0], nd, w.wide)))
      return false;
    if (any_risky(w.q, std::size_t(3 * M) * II, kLinkWindow, w.wide)) [[unlikely]]
      return !flagged_link();
    return true;
  }

  bool solve() {
    forward();
    back();
    if (!certified()) [[unlikely]] {
      for (int m = 0; m < M; ++m) std::copy(old[m], old[m] + II, w.P + base[m]);
      return false;
    }
    for (int m = 0; m < M; ++m) {
      sw[m].dmax = dmax[m];
      ++sw[m].row;
    }
    return true;
  }
};

}  // namespace

template <int M>
bool solve_rows_fast(const Rows& w, Sweep* sw) {
  const bool y = w.JJ != 1, z = w.KK != 1;
  if (y) return z ? FastRows<M, true, true>(w, sw).solve() : FastRows<M, true, false>(w, sw).solve();
  return z ? FastRows<M, false, true>(w, sw).solve() : FastRows<M, false, false>(w, sw).solve();
}

template bool solve_rows_fast<1>(const Rows&, Sweep*);
template bool solve_rows_fast<2>(const Rows&, Sweep*);
template bool solve_rows_fast<3>(const Rows&, Sweep*);
template bool solve_rows_fast<4>(const Rows&, Sweep*);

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

}  // namespace permsim::lsor
