// Predictions of every model of every grid fit. The intercept is rebuilt from
// the training means, and the terms are grouped as
// (mean(y) + x_test * B) - mean(x_train) * B, never in the centred form,
// because the two round differently.
#include "fold_errors.h"
#include "paths.h"

void Predict_Slice(const arma::mat& x_test, const arma::mat& x_bar, const double& y_bar,
                   const arma::mat& coefficients, arma::mat& out) {
  out = y_bar + x_test * coefficients;
  const arma::mat centre_term = x_bar * coefficients;
  // The broadcast binds a reference to the first element of every column,
  // which a matrix without rows does not have (and there is nothing to do).
  if (out.n_rows > 0) out.each_row() -= centre_term;
}

arma::cube Prediction_Grid(const arma::mat& x_test, const arma::mat& x_train,
                           const arma::vec& y_train, const arma::cube& betas_grid) {
  const arma::mat x_bar = arma::mean(x_train, 0);
  const double y_bar = arma::mean(y_train);

  arma::cube predictions(x_test.n_rows, betas_grid.n_cols, betas_grid.n_slices,
                         arma::fill::zeros);
  arma::mat slice;
  for (arma::uword l = 0; l < betas_grid.n_slices; ++l) {
    Predict_Slice(x_test, x_bar, y_bar, betas_grid.slice(l), slice);
    predictions.slice(l) = slice;
  }
  return predictions;
}

void Predict_Rows(const arma::mat& x, const arma::uvec& rows, const arma::uvec& columns,
                  const arma::mat& x_bar, const double& y_bar, const arma::mat& coefficients,
                  arma::mat& out) {
  const arma::uword m = rows.n_elem, G = coefficients.n_cols;
  out.zeros(m, G);
  arma::vec values(m);
  for (arma::uword j = 0; j < columns.n_elem; ++j) {
    bool used = false;
    for (arma::uword g = 0; g < G && !used; ++g) used = coefficients.at(j, g) != 0;
    if (!used) continue;
    const double* column = x.colptr(columns[j]);
    for (arma::uword i = 0; i < m; ++i) values[i] = column[rows[i]];
    for (arma::uword g = 0; g < G; ++g) {
      const double b = coefficients.at(j, g);
      if (b == 0) continue;
      double* to = out.colptr(g);
      for (arma::uword i = 0; i < m; ++i) to[i] += b * values[i];
    }
  }
  out += y_bar;
  const arma::mat centre_term = x_bar * coefficients;
  if (m > 0) out.each_row() -= centre_term;
}
