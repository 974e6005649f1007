// The diversity weights of the reference form, and bookkeeping in proportion
// to what changes: the diversity level of a coefficient from the models that
// use its variable, and the convergence measure from the rows that changed.
// Both give the values of the full computation: a variable no other model uses has weight +0, and a row that
// did not change has the same mean as before, so its squared change is 0.
#include "levels.h"

#include <cmath>

namespace {

// Row j of the matrix library's row mean: the sum in model order, one
// division by G, and its running mean when that quotient is not finite.
double Row_Mean(const double* row, const arma::uword G) {
  double sum = 0.0;
  for (arma::uword h = 0; h < G; ++h) sum += row[h];
  const double mean = sum / static_cast<double>(G);
  if (std::isfinite(mean)) return mean;
  double running = 0.0;
  for (arma::uword h = 0; h < G; ++h)
    running = running + (row[h] - running) / static_cast<double>(h + 1);
  return running;
}

}  // namespace

void Diversity_Weights(const arma::mat& betas, const arma::uword& g, arma::mat& weights) {
  const arma::uword p = betas.n_rows;
  weights.zeros(p, 1);
  double* __restrict w = weights.memptr();
  for (arma::uword h = 0; h < betas.n_cols; ++h) {
    const double factor = h == g ? 0.0 : 1.0;
    const double* __restrict column = betas.colptr(h);
    arma::uword j = 0;
    for (; j + 4 <= p; j += 4) {  // four at a time: the compiler pairs them into vector operations
      w[j] += std::abs(column[j]) * factor;
      w[j + 1] += std::abs(column[j + 1]) * factor;
      w[j + 2] += std::abs(column[j + 2]) * factor;
      w[j + 3] += std::abs(column[j + 3]) * factor;
    }
    for (; j < p; ++j) w[j] += std::abs(column[j]) * factor;
  }
}

void Reset_Row_Tracker(Row_Tracker& rows, const arma::mat& betas) {
  const arma::uword p = betas.n_rows;
  rows.models_using.zeros(p);
  rows.means.zeros(p);
  rows.changed.clear();
  rows.changed.reserve(p);
  rows.is_changed.assign(p, 0);
  rows.weight_sum.zeros(p);
  rows.weight_stale.assign(p, 1);
  const arma::uword G = betas.n_cols;
  rows.by_row.set_size(G, p);  // the transpose, filled by hand: betas may be empty
  for (arma::uword j = 0; j < p; ++j) {
    for (arma::uword h = 0; h < G; ++h) {
      rows.by_row.at(h, j) = betas.at(j, h);
      if (betas.at(j, h) != 0) ++rows.models_using[j];
    }
    if (G > 0) rows.means[j] = Row_Mean(rows.by_row.colptr(j), G);
  }
}

void Note_Change(Row_Tracker& rows, const arma::uword& j, const arma::uword& g,
                 const double& old, const double& updated) {
  rows.by_row.at(g, j) = updated;
  if (old == 0 && updated != 0) ++rows.models_using[j];
  if (old != 0 && updated == 0) --rows.models_using[j];
  rows.weight_stale[j] = 1;
  if (!rows.is_changed[j]) {
    rows.is_changed[j] = 1;
    rows.changed.push_back(j);
  }
}

double Largest_Mean_Change(const arma::mat& betas, Row_Tracker& rows) {
  double largest = -arma::datum::inf;
  for (const arma::uword j : rows.changed) {
    const double mean = Row_Mean(rows.by_row.colptr(j), betas.n_cols);
    const double change = rows.means[j] - mean;
    if (change * change > largest) largest = change * change;
    rows.means[j] = mean;
    rows.is_changed[j] = 0;
  }
  if (rows.changed.size() < betas.n_rows && 0.0 > largest) largest = 0.0;
  rows.changed.clear();
  return largest;
}

void Update_Means(const arma::mat& betas, Row_Tracker& rows) {
  for (const arma::uword j : rows.changed) {
    rows.means[j] = Row_Mean(rows.by_row.colptr(j), betas.n_cols);
    rows.is_changed[j] = 0;
  }
  rows.changed.clear();
}
