#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "driver.h"
#include "paths.h"
#include "solver/cached.h"
#include "solver/reference.h"
#include "solver/screened.h"
#include "solver/state.h"
#include "test_support.h"

namespace {


// Correlated columns with non-zero means, a sparse signal and noise.
void Make_Data(arma::uword n, arma::uword p, unsigned seed, arma::mat& x, arma::vec& y) {
  arma::arma_rng::set_seed(seed);
  x = arma::randn(n, p);
  x.col(1) += 0.6 * x.col(0);
  arma::vec beta(p, arma::fill::zeros);
  beta(0) = 1.5;
  beta(1) = -1.0;
  beta(p - 1) = 0.5;
  y = x * beta + 0.5 * arma::randn(n) + 3.0;
  for (arma::uword j = 0; j < p; ++j) x.col(j) = 2.0 * x.col(j) + 10.0 * j;
}

// The grid fit spelled out: standardise, fit the last grid value from zeros,
// warm-start every earlier value from the one after it, and divide each
// coefficient by sd_x(k) / sd_y.
arma::cube Grid_By_Hand(const arma::mat& x, const arma::vec& y, bool over_sparsity,
                        const arma::vec& grid, double fixed, double alpha, arma::uword G,
                        double tolerance, arma::uword max_iter) {
  arma::mat x_std, mu_x, sd_x;
  Standardise_Columns(x, x_std, mu_x, sd_x);
  arma::vec y_std = y - arma::mean(y);
  const double sd_y = arma::stddev(y_std, 1);
  y_std /= sd_y;
  arma::mat betas(x.n_cols, G, arma::fill::zeros);
  arma::mat residuals = arma::repmat(y_std, 1, G);
  arma::cube fits(x.n_cols, G, grid.n_elem);
  for (arma::uword j = grid.n_elem; j-- > 0;) {
    const double sparsity = over_sparsity ? grid(j) : fixed;
    const double diversity = over_sparsity ? fixed : grid(j);
    Quorvex_Solver(x_std, y_std, sparsity, diversity, alpha, G, tolerance, max_iter,
                   residuals, betas);
    for (arma::uword k = 0; k < x.n_cols; ++k)
      for (arma::uword g = 0; g < G; ++g) fits(k, g, j) = betas(k, g) / (sd_x(k) / sd_y);
  }
  return fits;
}

bool Same_Bits(const arma::cube& a, const arma::cube& b) {
  return arma::size(a) == arma::size(b) && arma::all(arma::vectorise(a == b));
}

// The grid fit along the residual sweep, which runs the same operations as
// the loop above and so gives the same bits.
arma::cube Grid_Along_Residuals(const arma::mat& x, const arma::vec& y, int which,
                                const arma::vec& grid, double fixed, double alpha,
                                arma::uword G, double tolerance, arma::uword max_iter) {
  return Grid_In_Mode(Sweep_Mode::Vector, Kernel::Fastest, x, y, which, grid, fixed, alpha, G,
                      tolerance, max_iter)
      .betas;
}

double Largest_Relative_Difference(const arma::cube& a, const arma::cube& b) {
  return arma::abs(a - b).max() / std::max(1.0, arma::abs(b).max());
}

}  // namespace

TEST(Standardisation, DividesByTheNumberOfRows) {
  const arma::mat x = arma::vec{1.0, 2.0, 3.0};
  arma::mat x_std, mu_x, sd_x;
  Standardise_Columns(x, x_std, mu_x, sd_x);
  EXPECT_DOUBLE_EQ(mu_x(0), 2.0);
  EXPECT_DOUBLE_EQ(sd_x(0), std::sqrt(2.0 / 3.0));
  EXPECT_NEAR(x_std(0), -std::sqrt(1.5), 1e-15);
  EXPECT_EQ(x_std(1), 0.0);
  EXPECT_NEAR(x_std(2), std::sqrt(1.5), 1e-15);
}

// One variable: the standardised coefficient is the elastic-net shrinkage of
// the correlation (0.5 here, with sd normalised by n), scaled back by
// sd_y / sd_x = 2. Any other normalisation changes the value.
TEST(QuorvexGrid, SingleVariableMatchesClosedForm) {
  const arma::mat x = arma::vec{1.0, 2.0, 3.0};
  const arma::vec y = {2.0, 6.0, 4.0};
  struct Case { double alpha, lambda, expected; };
  const Case cases[] = {{1.0, 0.0, 1.0},
                        {1.0, 0.2, 0.6},
                        {0.5, 0.2, 2.0 * 0.4 / 1.1},
                        {1.0, 0.6, 0.0}};
  for (const Case& c : cases) {
    const arma::cube fit =
        Quorvex_Grid(x, y, 1, arma::vec{c.lambda}, 0.0, c.alpha, 1, 1e-14, 100);
    EXPECT_NEAR(fit(0, 0, 0), c.expected, 1e-13)
        << "alpha = " << c.alpha << ", lambda = " << c.lambda;
  }
}

TEST(QuorvexGrid, FitsFromTheLastValueWithWarmStartsInBothDirections) {
  arma::mat x;
  arma::vec y;
  Make_Data(30, 4, 11, x, y);
  const arma::vec sparsity_grid = {0.01, 0.05, 0.2};
  const arma::vec diversity_grid = {0.0, 0.3, 2.0};
  const double tolerance = 1e-10;
  const arma::uword max_iter = 500;

  // Along the residual sweep the grid is the loop above bit for bit; the
  // default path (cached cross-products) reaches the same fits up to rounding.
  EXPECT_TRUE(Same_Bits(
      Grid_Along_Residuals(x, y, 1, sparsity_grid, 0.4, 0.9, 3, tolerance, max_iter),
      Grid_By_Hand(x, y, true, sparsity_grid, 0.4, 0.9, 3, tolerance, max_iter)));
  EXPECT_TRUE(Same_Bits(
      Grid_Along_Residuals(x, y, 2, diversity_grid, 0.05, 0.9, 3, tolerance, max_iter),
      Grid_By_Hand(x, y, false, diversity_grid, 0.05, 0.9, 3, tolerance, max_iter)));

  const arma::cube over_sparsity =
      Quorvex_Grid(x, y, 1, sparsity_grid, 0.4, 0.9, 3, tolerance, max_iter);
  EXPECT_LT(Largest_Relative_Difference(
                over_sparsity,
                Grid_By_Hand(x, y, true, sparsity_grid, 0.4, 0.9, 3, tolerance, max_iter)),
            1e-10);
  const arma::cube over_diversity =
      Quorvex_Grid(x, y, 2, diversity_grid, 0.05, 0.9, 3, tolerance, max_iter);
  EXPECT_LT(Largest_Relative_Difference(
                over_diversity,
                Grid_By_Hand(x, y, false, diversity_grid, 0.05, 0.9, 3, tolerance, max_iter)),
            1e-10);

  // Only 1 selects the sparsity grid; every other value runs over diversity.
  for (const int which : {0, -1, 7}) {
    EXPECT_TRUE(Same_Bits(Quorvex_Grid(x, y, which, diversity_grid, 0.05, 0.9, 3, tolerance,
                                       max_iter),
                          over_diversity))
        << "which_lambda = " << which;
  }
  EXPECT_FALSE(Same_Bits(Quorvex_Grid(x, y, 1, diversity_grid, 0.05, 0.9, 3, tolerance,
                                      max_iter),
                         over_diversity));
}

// With a loose tolerance the solver stops early, so where it starts shows:
// the last grid value starts from zeros like a one-point grid, the first one
// from the fit at the last value.
TEST(QuorvexGrid, WarmStartMakesTwoPointGridDifferFromOnePoint) {
  arma::mat x;
  arma::vec y;
  Make_Data(25, 5, 3, x, y);
  const double a = 0.002, b = 0.3, tolerance = 1e-3;
  const arma::cube pair = Quorvex_Grid(x, y, 1, arma::vec{a, b}, 0.5, 1.0, 2, tolerance, 2);
  const arma::cube only_a = Quorvex_Grid(x, y, 1, arma::vec{a}, 0.5, 1.0, 2, tolerance, 2);
  const arma::cube only_b = Quorvex_Grid(x, y, 1, arma::vec{b}, 0.5, 1.0, 2, tolerance, 2);
  EXPECT_TRUE(arma::all(arma::vectorise(pair.slice(1) == only_b.slice(0))));
  EXPECT_FALSE(arma::all(arma::vectorise(pair.slice(0) == only_a.slice(0))));
  EXPECT_LT(arma::abs(pair.slice(0) - only_a.slice(0)).max(), 0.5);
}

TEST(QuorvexGrid, EmptyGridFitsNothingButStillStandardises) {
  arma::mat x;
  arma::vec y;
  Make_Data(8, 3, 5, x, y);
  const arma::vec none;
  const arma::cube empty = Quorvex_Grid(x, y, 1, none, 0.0, 1.0, 2, 1e-8, 100);
  EXPECT_EQ(empty.n_rows, 3u);
  EXPECT_EQ(empty.n_cols, 2u);
  EXPECT_EQ(empty.n_slices, 0u);

  // A design without columns makes every solver call fail (its convergence
  // test takes the maximum of nothing), so a clean return means no call.
  const arma::mat no_columns(8, 0);
  EXPECT_EQ(Error_Text([&] { Quorvex_Grid(no_columns, y, 1, arma::vec{0.1}, 0.0, 1.0, 2,
                                          1e-8, 100); }),
            "max(): object has no elements");
  const arma::cube nothing = Quorvex_Grid(no_columns, y, 1, none, 0.0, 1.0, 2, 1e-8, 100);
  EXPECT_EQ(arma::size(nothing), arma::size(0, 2, 0));

  struct Case { arma::mat x; arma::vec y; std::string message; };
  const Case cases[] = {
      {arma::mat(0, 3), y, "each_row(): incompatible size; expected 1x3, got 0x3"},
      {x, arma::vec(), "mean(): object has no elements"},
      {x, y.head(5), "each_col(): incompatible size; expected 8x1, got 5x1"},
  };
  for (const Case& c : cases) {
    for (const arma::vec& grid : {none, arma::vec{0.1, 0.2}}) {
      const std::string text =
          Error_Text([&] { Quorvex_Grid(c.x, c.y, 1, grid, 0.0, 1.0, 2, 1e-8, 100); });
      EXPECT_EQ(text, c.message) << "grid of " << grid.n_elem;
    }
  }
}
