// The columns a residual sweep reads: those of a matrix as they are, or
// shared columns standardised on the fly (Standardised_View), where column
// j stands for a_j (c_j - m_j v). Private to the solver.
#ifndef QUORVEX_COLUMNS_H
#define QUORVEX_COLUMNS_H

#include "kernels.h"
#include "solver.h"

#include <vector>

struct Sweep_Columns {
  std::vector<const double*> starts;  // p: the n_rows values of c_j
  arma::uword n_rows = 0;
  // Values split..n_rows - 1 of c_j lie `gap` further on (split = n_rows:
  // one run, as in a matrix).
  arma::uword split = 0, gap = 0;
  // Null for a matrix's columns; a_j, m_j and v otherwise.
  const double* scales = nullptr;
  const double* shifts = nullptr;
  const double* row_roots = nullptr;
  arma::uword n_cols() const { return starts.size(); }
  bool Affine() const { return scales != nullptr; }
  bool One_Run() const { return split == n_rows; }
  // The second run of c_j, and its length.
  const double* Second(const arma::uword j) const { return starts[j] + split + gap; }
  arma::uword Second_Length() const { return n_rows - split; }
};

Sweep_Columns Columns_Of(const arma::mat& x);
Sweep_Columns Columns_Of(const Standardised_View& x);

// The inner product of column j with r from c_j' r (`raw`) and v' r
// (`total`, the affine columns only).
inline double Column_Inner(const Sweep_Columns& x, const arma::uword j, const double raw,
                           const double total) {
  return x.Affine() ? x.scales[j] * (raw - x.shifts[j] * total) : raw;
}

// A residual update held back to be fused with the next inner product:
// r += step * (column k), none when k is npos.
struct Pending_Update {
  static constexpr arma::uword none = static_cast<arma::uword>(-1);
  arma::uword column = none;
  double step = 0;
};

// c_j' r (r: n_rows values).
inline double Raw_Dot(const Kernel& kernel, const Sweep_Columns& x, const arma::uword j,
                      const double* r) {
  if (x.One_Run()) return Dot(kernel, x.starts[j], r, x.n_rows);
  return Dot(kernel, x.starts[j], r, x.split) +
         Dot(kernel, x.Second(j), r + x.split, x.Second_Length());
}

// Does the pending update, if any.
inline void Apply_Pending(const Kernel& kernel, const Sweep_Columns& x, double* r,
                          Pending_Update& pending) {
  const arma::uword k = pending.column;
  if (k == Pending_Update::none) return;
  pending.column = Pending_Update::none;
  if (!x.Affine()) return Axpy(kernel, r, x.starts[k], pending.step, x.n_rows);
  const double step = pending.step * x.scales[k], shift = -(step * x.shifts[k]);
  Axpy2(kernel, r, x.starts[k], step, x.row_roots, shift, x.split);
  Axpy2(kernel, r + x.split, x.Second(k), step, x.row_roots + x.split, shift,
        x.Second_Length());
}

// c_j' r after the pending update, fused with it in one pass.
inline double Raw_Dot_After_Pending(const Kernel& kernel, const Sweep_Columns& x, double* r,
                                    Pending_Update& pending, const arma::uword j) {
  const arma::uword k = pending.column;
  const arma::uword n = x.n_rows;
  pending.column = Pending_Update::none;
  if (k == Pending_Update::none) return Raw_Dot(kernel, x, j, r);
  if (!x.Affine()) return Axpy_Dot(kernel, r, x.starts[k], pending.step, x.starts[j], n);
  const double step = pending.step * x.scales[k], shift = -(step * x.shifts[k]);
  const double first =
      Axpy2_Dot(kernel, r, x.starts[k], step, x.row_roots, shift, x.starts[j], x.split);
  if (x.One_Run()) return first;
  return first + Axpy2_Dot(kernel, r + x.split, x.Second(k), step, x.row_roots + x.split, shift,
                           x.Second(j), x.Second_Length());
}

#endif
