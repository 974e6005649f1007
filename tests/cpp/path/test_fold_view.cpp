// Folds of the screened sweep on one shared copy of x against the copy of
// their rows: the standardised columns and the coefficient path a fold
// gets, and the fold errors of the cross-validation with several models,
// diversity, data options, a column constant on one fold's training rows
// and threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "path/fold_view.h"
#include "paths.h"
#include "option_cases.h"
#include "test_support.h"

namespace {

// Correlated columns far from the origin (an offset of 1e5, so that a fold
// that did not centre its own columns would be far off) and a response
// with a mean of its own; more columns than rows.
void Wide_Data(const arma::uword n, const arma::uword p, const unsigned seed, arma::mat& x,
               arma::vec& y) {
  arma::arma_rng::set_seed(seed);
  x = arma::randn(n, p);
  const arma::vec common = arma::randn(n);
  for (arma::uword j = 0; j < p; ++j) x.col(j) = 0.8 * x.col(j) + 0.6 * common + 1e5 + j;
  arma::vec beta(p, arma::fill::zeros);
  for (arma::uword k = 0; k < 6; ++k) beta(k * 7 % p) = 1.2 - 0.4 * k;
  y = x * beta + 0.5 * arma::randn(n) + 50.0;
}

// Folds of rows in no particular order: fold k takes the rows i with
// (7 i + 3) mod K = k.
std::vector<arma::uvec> Scattered_Folds(const arma::uword n, const arma::uword K) {
  std::vector<std::vector<arma::uword>> rows(K);
  for (arma::uword i = 0; i < n; ++i) rows[(7 * i + 3) % K].push_back(i);
  std::vector<arma::uvec> folds;
  for (const auto& r : rows) folds.emplace_back(r);
  return folds;
}

}  // namespace

// A fold on the shared rows: its standardised columns (the view's affine
// map written out, rows back in the copy's order), y, means, scales and
// penalty factors are those of the standardised copy of its training rows,
// and so is its coefficient path in the screened sweep, support included,
// with several models, diversity and every data option.
TEST(FoldView, StandardisedColumnsAndPathOfAFoldAreThoseOfTheCopy) {
  const arma::uword n = 60, p = 80, K = 5, k = 2;
  arma::mat x;
  arma::vec y;
  Wide_Data(n, p, 5, x, y);
  const std::vector<arma::uvec> folds = Scattered_Folds(n, K);
  const arma::uvec train_rows = Set_Diff(arma::regspace<arma::uvec>(0, n - 1), folds[k]);
  arma::uvec columns = arma::regspace<arma::uvec>(0, p - 1);
  columns.shed_row(4);  // a column left out, as a constant one would be
  for (const Options_Case& c : options_cases) {
    const Options_Holder all(c, n, p, 8.0);
    arma::vec train_weights, fold_factors;
    const arma::vec fold_exponents = all.exponents.elem(columns);
    Data_Options fold = all.options;
    if (c.weights) {
      train_weights = all.weights.elem(train_rows);
      fold.weights = &train_weights;
    }
    if (c.factors) {
      fold_factors = all.factors.elem(columns);
      fold.penalty_factors = &fold_factors;
    }
    fold.column_exponents = &fold_exponents;
    const Grid_Data copy =
        Standardise_Grid_Data(arma::mat(x.submat(train_rows, columns)), y.elem(train_rows), fold);
    const Shared_Fold_Rows shared = Share_Fold_Rows(x, folds, all.options);
    Grid_Data data;
    ASSERT_TRUE(Fold_From_Shared_Rows(shared, y, k, columns, fold, data)) << c.name;
    ASSERT_EQ(data.standardised.Kind(), Representation::Shared_Rows) << c.name;
    const Standardised_View& view = data.standardised.As<Standardised_View>();
    ASSERT_EQ(view.n_rows, train_rows.n_elem) << c.name;
    // The view's rows in the copy's order (ascending rows of x).
    const auto position = [&](const arma::uword t) { return t < view.split ? t : t + view.gap; };
    const arma::uword skipped = shared.start[k] > 0 ? 0 : folds[k].n_elem;
    arma::uvec rows(view.n_rows);
    for (arma::uword t = 0; t < view.n_rows; ++t) rows[t] = shared.order[position(t) + skipped];
    const arma::uvec to_copy = arma::sort_index(rows);
    arma::mat z(view.n_rows, columns.n_elem);
    for (arma::uword j = 0; j < columns.n_elem; ++j)
      for (arma::uword t = 0; t < view.n_rows; ++t)
        z(t, j) = view.scales[j] *
                  (view.columns[j][position(t)] - view.shifts[j] * view.row_roots[t]);
    // Both centre values about 1e5 from the origin, each to about 1e5 u
    // = 1e-11 of the columns' spread (measured: up to 1.7e-11).
    EXPECT_LT(Relative_Difference(z.rows(to_copy), copy.standardised.As<arma::mat>()), 1e-10)
        << c.name;
    EXPECT_LT(Relative_Difference(data.standardised.y.elem(to_copy), copy.standardised.y), 1e-10)
        << c.name;
    EXPECT_LT(Relative_Difference(data.sd_ratio, copy.sd_ratio), 1e-11) << c.name;
    EXPECT_LT(Relative_Difference(data.mu_x, copy.mu_x), 1e-14) << c.name;
    EXPECT_NEAR(data.y_mean, copy.y_mean, 1e-12 * std::abs(copy.y_mean)) << c.name;
    const Penalty_Factors& factors = data.standardised.factors;
    const Penalty_Factors& copy_factors = copy.standardised.factors;
    ASSERT_EQ(factors.Uniform(), copy_factors.Uniform()) << c.name;
    if (!copy_factors.Uniform()) {
      EXPECT_LT(Relative_Difference(factors.sparsity, copy_factors.sparsity), 1e-11) << c.name;
      EXPECT_LT(Relative_Difference(factors.square, copy_factors.square), 1e-11) << c.name;
    }

    // The path: the same coefficients on the data's scale at every point
    // (measured: up to 3e-12; a coordinate skipped that should have moved
    // would differ in the support).
    Solver_Settings settings = Settings_For(Sweep_Mode::Screened, Kernel::Fastest, 0.8, 3,
                                            1e-24, 5000);
    settings.data = fold;
    const arma::vec grid = Log_Spaced_Grid(0.4, 0.05, 8);
    std::vector<arma::mat> along_copy, along_view;
    Fit_Grid_Points(copy, Penalty_Path::Sparsity, grid, 0.05, settings,
                    [&](const Grid_Point& point) { along_copy.push_back(point.betas); });
    Fit_Grid_Points(data, Penalty_Path::Sparsity, grid, 0.05, settings,
                    [&](const Grid_Point& point) { along_view.push_back(point.betas); });
    ASSERT_EQ(along_copy.size(), along_view.size()) << c.name;
    for (std::size_t point = 0; point < along_copy.size(); ++point) {
      const arma::mat& a = along_view[point];
      const arma::mat& b = along_copy[point];
      EXPECT_LT(Relative_Difference(a, b), 1e-9) << c.name << ", point " << point;
      EXPECT_TRUE(arma::all(arma::vectorise((a != 0) == (b != 0))))
          << c.name << ", point " << point;
    }
  }
}

// The fold errors on the shared rows against those of the copies, folds
// in no order of rows, several models with diversity along and across the
// grid, elastic net, every data option and a column constant on the
// training rows of one fold (which that fold leaves out); the same bits on
// any number of threads. The fits near the end of the grid are
// ill-conditioned (more variables than rows, run to squared changes of
// 1e-24 or to the cycle cap): the copies' own errors move by up to 1.7e-9
// relative when only the kernel's order of summation changes, those on the
// shared rows differ from the copies' by up to 5.8e-9 (most cases below
// 1.3e-10). 2e-8 leaves a margin of three; a wrong centre, weight, scale
// or row moves the errors by far more.
TEST(FoldView, FoldErrorsAgreeWithTheCopiesOnAnyThreads) {
  const arma::uword n = 70, p = 90, K = 5;
  arma::mat x;
  arma::vec y;
  Wide_Data(n, p, 9, x, y);
  const std::vector<arma::uvec> folds = Scattered_Folds(n, K);
  // Column 11 is constant outside the first fold: that fold leaves it out.
  x.col(11).fill(2.0);
  x.submat(folds[0], arma::uvec{11}) = arma::randn(folds[0].n_elem);
  Expect_Folds_Without_Copies_Agree(
      x, y, folds, 8.0,
      [&](Solver_Settings& settings) {
        settings.folds_share_rows = true;
        settings.shared_rows_min_values = n * p;  // (x is just large enough)
      },
      &Trace::shared_row_folds, 2e-8, {2u, 5u});
}

// The registered routine's settings, the cached mode (more training rows
// than variables), the plain and vector modes, folds that do not partition
// the rows and an x smaller than the size that shares keep the copies, bit
// for bit.
TEST(FoldView, OtherModesAndOverlappingFoldsCopyTheirRows) {
  const arma::uword n = 60, K = 4;
  struct Case {
    std::string name;
    arma::uword p;
    Sweep_Mode mode;
    bool overlapping;
    arma::uword min_values;
  };
  const Case cases[] = {{"cached", 20, Sweep_Mode::Automatic, false, 0},
                        {"plain", 80, Sweep_Mode::Plain, false, 0},
                        {"vector", 80, Sweep_Mode::Vector, false, 0},
                        {"folds of two splits", 80, Sweep_Mode::Automatic, true, 0},
                        {"x below the size that shares", 80, Sweep_Mode::Automatic, false,
                         n * 80 + 1}};
  for (const Case& c : cases) {
    arma::mat x;
    arma::vec y;
    Wide_Data(n, c.p, 21, x, y);
    std::vector<arma::uvec> folds = Contiguous_Folds(n, K);
    if (c.overlapping) {
      const std::vector<arma::uvec> more = Scattered_Folds(n, K);
      folds.insert(folds.end(), more.begin(), more.end());
    }
    Solver_Settings settings = Settings_For(c.mode, Kernel::Fastest, 1.0, 3, 1e-16, 100000);
    const arma::vec grid = Log_Spaced_Grid(0.5, 0.05, 8);
    const arma::mat copies = CV_Fold_Errors(x, y, folds, Penalty_Path::Sparsity, grid, 0.1,
                                            settings);
    settings.folds_share_rows = true;
    settings.shared_rows_min_values = c.min_values;
    Trace trace;
    settings.trace = &trace;
    const arma::mat shared = CV_Fold_Errors(x, y, folds, Penalty_Path::Sparsity, grid, 0.1,
                                            settings);
    EXPECT_EQ(trace.shared_row_folds, 0u) << c.name;
    EXPECT_TRUE(Bitwise_Equal(shared, copies)) << c.name;
  }
}
