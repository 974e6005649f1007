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
  // Null for a matrix's columns; a_j, m_j and v otherwise.
  const double* scales = nullptr;
  const double* shifts = nullptr;
  const double* row_roots = nullptr;
  arma::uword n_cols() const { return starts.size(); }
  bool Affine() const { return scales != nullptr; }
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

// Does the pending update, if any.
inline void Apply_Pending(const Kernel& kernel, const Sweep_Columns& x, double* r,
                          Pending_Update& pending) {
  const arma::uword k = pending.column;
  if (k == Pending_Update::none) return;
  pending.column = Pending_Update::none;
  if (!x.Affine()) return Axpy(kernel, r, x.starts[k], pending.step, x.n_rows);
  const double step = pending.step * x.scales[k];
  Axpy2(kernel, r, x.starts[k], step, x.row_roots, -(step * x.shifts[k]), x.n_rows);
}

// c_j' r after the pending update, fused with it in one pass.
inline double Raw_Dot_After_Pending(const Kernel& kernel, const Sweep_Columns& x, double* r,
                                    Pending_Update& pending, const arma::uword j) {
  const arma::uword k = pending.column;
  const arma::uword n = x.n_rows;
  pending.column = Pending_Update::none;
  if (k == Pending_Update::none) return Dot(kernel, x.starts[j], r, n);
  if (!x.Affine()) return Axpy_Dot(kernel, r, x.starts[k], pending.step, x.starts[j], n);
  const double step = pending.step * x.scales[k];
  return Axpy2_Dot(kernel, r, x.starts[k], step, x.row_roots, -(step * x.shifts[k]),
                   x.starts[j], n);
}

#endif
