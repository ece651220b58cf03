// Linear systems of the implicit saturation update: one NV x NV block per grid block and per
// neighbour of the seven-point stencil, solved by BiCGSTAB preconditioned with the block
// incomplete factorisation of the stencil (no fill: only the diagonal blocks change).
#pragma once
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace permsim {

template <int NV>
struct Block {
  double a[NV][NV] = {};
};

// y = A x for small blocks.
template <int NV>
inline void block_mul(const Block<NV>& A, const double* x, double* y) {
  for (int r = 0; r < NV; ++r) {
    double s = 0;
    for (int c = 0; c < NV; ++c) s += A.a[r][c] * x[c];
    y[r] = s;
  }
}

template <int NV>
inline Block<NV> block_inverse(const Block<NV>& A) {
  Block<NV> R;
  if constexpr (NV == 1) {
    R.a[0][0] = A.a[0][0] != 0 ? 1 / A.a[0][0] : 0;
  } else {
    const double det = A.a[0][0] * A.a[1][1] - A.a[0][1] * A.a[1][0];
    const double r = det != 0 ? 1 / det : 0;
    R.a[0][0] = A.a[1][1] * r;
    R.a[1][1] = A.a[0][0] * r;
    R.a[0][1] = -A.a[0][1] * r;
    R.a[1][0] = -A.a[1][0] * r;
  }
  return R;
}

template <int NV>
inline Block<NV> block_product(const Block<NV>& A, const Block<NV>& B) {
  Block<NV> R;
  for (int r = 0; r < NV; ++r)
    for (int c = 0; c < NV; ++c) {
      double s = 0;
      for (int k = 0; k < NV; ++k) s += A.a[r][k] * B.a[k][c];
      R.a[r][c] = s;
    }
  return R;
}

// The matrix on a grid of n1 x n2 x n3 blocks in storage order (the first index fastest): the
// diagonal blocks D and, for each direction W, E, S, N, T, B (0..5), the block coupling a row to
// its neighbour in that direction (unused where the neighbour is missing).
template <int NV>
struct StencilMatrix {
  int n1 = 0, n2 = 0, n3 = 0;
  std::vector<Block<NV>> D;
  std::array<std::vector<Block<NV>>, 6> O;

  std::size_t size() const { return std::size_t(n1) * n2 * n3; }
  void resize(int i, int j, int k) {
    n1 = i, n2 = j, n3 = k;
    D.assign(size(), {});
    for (auto& o : O) o.assign(size(), {});
  }
  // Offsets of the neighbour in direction d and whether it exists, for block x at (i, j, k) (0-based).
  std::ptrdiff_t step(int d) const {
    const std::ptrdiff_t row = n1, layer = std::ptrdiff_t(n1) * n2;
    switch (d) {
      case 0: return -1;
      case 1: return 1;
      case 2: return -row;
      case 3: return row;
      case 4: return -layer;
      default: return layer;
    }
  }
};

struct SolveResult {
  int iterations = 0;
  double residual = 0;  // final residual over the right side's, 2-norm
  bool converged = false;
};

// Block ILU(0) of a seven-point matrix and its application.
template <int NV>
class BlockIlu {
 public:
  void factor(const StencilMatrix<NV>& A) {
    A_ = &A;
    const std::size_t n = A.size();
    inv_.resize(n);
    const int n1 = A.n1, n2 = A.n2;
    std::size_t x = 0;
    for (int k = 0; k < A.n3; ++k)
      for (int j = 0; j < n2; ++j)
        for (int i = 0; i < n1; ++i, ++x) {
          Block<NV> d = A.D[x];
          const bool has[3] = {i > 0, j > 0, k > 0};
          for (int t = 0; t < 3; ++t) {
            if (!has[t]) continue;
            const int lo = 2 * t, hi = 2 * t + 1;  // toward the lower neighbour, and back
            const std::size_t l = std::size_t(std::ptrdiff_t(x) + A.step(lo));
            const Block<NV> m = block_product(block_product(A.O[lo][x], inv_[l]), A.O[hi][l]);
            for (int r = 0; r < NV; ++r)
              for (int c = 0; c < NV; ++c) d.a[r][c] -= m.a[r][c];
          }
          inv_[x] = block_inverse(d);
        }
  }
  // z = M^-1 r.
  void apply(const std::vector<double>& r, std::vector<double>& z) const {
    const StencilMatrix<NV>& A = *A_;
    const int n1 = A.n1, n2 = A.n2;
    const std::size_t n = A.size();
    z.resize(n * NV);
    double t[NV], u[NV];
    std::size_t x = 0;
    for (int k = 0; k < A.n3; ++k)
      for (int j = 0; j < n2; ++j)
        for (int i = 0; i < n1; ++i, ++x) {
          for (int v = 0; v < NV; ++v) t[v] = r[x * NV + v];
          const bool has[3] = {i > 0, j > 0, k > 0};
          for (int s = 0; s < 3; ++s) {
            if (!has[s]) continue;
            const std::size_t l = std::size_t(std::ptrdiff_t(x) + A.step(2 * s));
            block_mul(A.O[2 * s][x], &z[l * NV], u);
            for (int v = 0; v < NV; ++v) t[v] -= u[v];
          }
          block_mul(inv_[x], t, &z[x * NV]);
        }
    for (std::size_t y = n; y-- > 0;) {
      const int i = int(y % n1), j = int((y / n1) % n2), k = int(y / (std::size_t(n1) * n2));
      const bool has[3] = {i < n1 - 1, j < n2 - 1, k < A.n3 - 1};
      for (int v = 0; v < NV; ++v) t[v] = 0;
      bool any = false;
      for (int s = 0; s < 3; ++s) {
        if (!has[s]) continue;
        const std::size_t h = std::size_t(std::ptrdiff_t(y) + A.step(2 * s + 1));
        block_mul(A.O[2 * s + 1][y], &z[h * NV], u);
        for (int v = 0; v < NV; ++v) t[v] += u[v];
        any = true;
      }
      if (!any) continue;
      block_mul(inv_[y], t, u);
      for (int v = 0; v < NV; ++v) z[y * NV + v] -= u[v];
    }
  }

 private:
  const StencilMatrix<NV>* A_ = nullptr;
  std::vector<Block<NV>> inv_;
};

// y = A x.
template <int NV>
void stencil_multiply(const StencilMatrix<NV>& A, const std::vector<double>& x, std::vector<double>& y) {
  const int n1 = A.n1, n2 = A.n2;
  y.resize(A.size() * NV);
  double u[NV];
  std::size_t b = 0;
  for (int k = 0; k < A.n3; ++k)
    for (int j = 0; j < n2; ++j)
      for (int i = 0; i < n1; ++i, ++b) {
        block_mul(A.D[b], &x[b * NV], &y[b * NV]);
        const bool has[6] = {i > 0, i < n1 - 1, j > 0, j < n2 - 1, k > 0, k < A.n3 - 1};
        for (int d = 0; d < 6; ++d) {
          if (!has[d]) continue;
          const std::size_t h = std::size_t(std::ptrdiff_t(b) + A.step(d));
          block_mul(A.O[d][b], &x[h * NV], u);
          for (int v = 0; v < NV; ++v) y[b * NV + v] += u[v];
        }
      }
}

// The preconditioner's memory of stencil_solve, kept by its caller from solve to solve.
template <int NV>
struct SolveWork {
  BlockIlu<NV> ilu;
  std::vector<Block<NV>> dinv;
};

// Solves A x = rhs from x = 0 to the relative residual tol; the preconditioner is the block ILU(0),
// or only the inverse diagonal blocks (block Jacobi) when jacobi is set.
template <int NV>
SolveResult stencil_solve(const StencilMatrix<NV>& A, const std::vector<double>& rhs, std::vector<double>& x,
                          double tol, int max_iterations, SolveWork<NV>& work, bool jacobi = false) {
  const std::size_t n = A.size() * NV;
  SolveResult out;
  BlockIlu<NV>& ilu = work.ilu;
  std::vector<Block<NV>>& dinv = work.dinv;
  if (jacobi) {
    dinv.resize(A.size());
    for (std::size_t b = 0; b < A.size(); ++b) dinv[b] = block_inverse(A.D[b]);
  } else {
    ilu.factor(A);
  }
  auto precondition = [&](const std::vector<double>& r, std::vector<double>& z) {
    if (!jacobi) return ilu.apply(r, z);
    z.resize(n);
    for (std::size_t b = 0; b < A.size(); ++b) block_mul(dinv[b], &r[b * NV], &z[b * NV]);
  };
  auto dot = [n](const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
  };
  x.assign(n, 0.0);
  std::vector<double> r = rhs, r0 = rhs, p(n, 0.0), v(n, 0.0), s(n), t(n), ph, sh;
  const double bnorm = std::sqrt(dot(rhs, rhs));
  if (bnorm == 0) {
    out.converged = true;
    return out;
  }
  double rho = 1, alpha = 1, omega = 1;
  for (int it = 1; it <= max_iterations; ++it) {
    const double rho1 = dot(r0, r);
    if (rho1 == 0) break;
    const double beta = (rho1 / rho) * (alpha / omega);
    rho = rho1;
    for (std::size_t i = 0; i < n; ++i) p[i] = r[i] + beta * (p[i] - omega * v[i]);
    precondition(p, ph);
    stencil_multiply(A, ph, v);
    const double rv = dot(r0, v);
    if (rv == 0) break;
    alpha = rho / rv;
    for (std::size_t i = 0; i < n; ++i) s[i] = r[i] - alpha * v[i];
    out.iterations = it;
    const double snorm = std::sqrt(dot(s, s));
    if (snorm <= tol * bnorm) {
      for (std::size_t i = 0; i < n; ++i) x[i] += alpha * ph[i];
      out.residual = snorm / bnorm;
      out.converged = true;
      return out;
    }
    precondition(s, sh);
    stencil_multiply(A, sh, t);
    const double tt = dot(t, t);
    omega = tt > 0 ? dot(t, s) / tt : 0;
    for (std::size_t i = 0; i < n; ++i) {
      x[i] += alpha * ph[i] + omega * sh[i];
      r[i] = s[i] - omega * t[i];
    }
    const double rnorm = std::sqrt(dot(r, r));
    out.residual = rnorm / bnorm;
    if (rnorm <= tol * bnorm) {
      out.converged = true;
      return out;
    }
    if (omega == 0) break;
  }
  return out;
}

}  // namespace permsim
