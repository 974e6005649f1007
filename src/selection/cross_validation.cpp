// K-fold cross-validation over one penalty grid. Folds are contiguous blocks
// of rows in the order given; callers who want random folds permute the rows.
#include "selection.h"

#include <stdexcept>

namespace {

// first, first + 1, ..., end - 1 (empty when end <= first).
arma::uvec Index_Range(const arma::uword first, const arma::uword end) {
  arma::uvec range(end > first ? end - first : 0);
  for (arma::uword i = 0; i < range.n_elem; ++i) range(i) = first + i;
  return range;
}

}  // namespace

arma::uvec Set_Diff(const arma::uvec& full_idx, const arma::uvec& drop_idx) {
  arma::uvec marks(full_idx.n_elem, arma::fill::zeros);
  for (arma::uword k = 0; k < drop_idx.n_elem; ++k) marks(drop_idx(k)) = drop_idx(k);
  marks = full_idx - marks;  // zero exactly at the dropped values (and at 0)
  if (drop_idx(0) != 0) marks(0) = 1;
  return arma::find(marks);
}

arma::vec CV_Quorvex(const arma::mat& x, const arma::vec& y,
                     const arma::uword& which_lambda, const arma::vec& lambdas_grid,
                     const double& lambda_fixed, const double& alpha,
                     const arma::uword& num_models, const arma::uword& num_folds,
                     const double& tolerance, const arma::uword& max_iter,
                     const arma::uword& /* spare_count */) {
  const arma::uword n = x.n_rows;
  const arma::uword L = lambdas_grid.n_elem;
  const arma::uword K = num_folds;
  const double scale = std::sqrt(static_cast<double>(n));

  // A fold without rows has nothing to predict and nothing to fit on its own.
  if (K > n) throw std::invalid_argument("num_folds must not exceed the number of rows of x");

  const arma::uvec all_idx = Index_Range(0, n);
  const arma::uvec fold_bounds = arma::linspace<arma::uvec>(0, n, K + 1);
  arma::mat cv_errors(L, K, arma::fill::zeros);

  for (arma::uword k = 0; k < K; ++k) {
    const arma::uword first = fold_bounds(k);
    const arma::uword end = fold_bounds(k + 1);
    const arma::uvec test_idx = Index_Range(first, end);
    const arma::uvec train_idx = Set_Diff(all_idx, test_idx);

    const arma::mat x_train = x.rows(train_idx);
    const arma::vec y_train = y.elem(train_idx);
    const arma::cube betas_grid =
        Quorvex_Grid(x_train, y_train, static_cast<int>(which_lambda), lambdas_grid,
                     lambda_fixed, alpha, num_models, tolerance, max_iter);
    const arma::cube predictions =
        Prediction_Grid(x.rows(test_idx), x_train, y_train, betas_grid);

    const arma::cube avg_pred = arma::mean(predictions, 1);  // n_k x 1 x L
    const arma::vec y_test = y.elem(test_idx);
    const arma::uword n_k = y_test.n_elem;
    // Without models (G = 0) the average has no column to read: raise the
    // size error that y_test - avg_pred would, instead of reading past it.
    if (L > 0 && avg_pred.n_cols != 1) (void)arma::accu(y_test - avg_pred.slice(0));

    for (arma::uword l = 0; l < L; ++l) {
      const double* fitted = avg_pred.slice_memptr(l);
      // Even and odd positions in two partial sums, added at the end.
      double even = 0.0, odd = 0.0;
      arma::uword r = 0;
      for (; r + 1 < n_k; r += 2) {
        const double a = y_test(r) / scale - fitted[r] / scale;
        const double b = y_test(r + 1) / scale - fitted[r + 1] / scale;
        even += a * a;
        odd += b * b;
      }
      if (r < n_k) {
        const double a = y_test(r) / scale - fitted[r] / scale;
        even += a * a;
      }
      cv_errors(l, k) = even + odd;
    }
  }
  return arma::sum(cv_errors, 1);
}
