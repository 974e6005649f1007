#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <limits>
#include <string>

#include "host_capture.h"
#include "driver.h"
#include "paths.h"
#include "test_support.h"

namespace {


void Make_Data(arma::uword n, arma::uword p, unsigned seed, arma::mat& x, arma::vec& y) {
  arma::arma_rng::set_seed(seed);
  x = arma::randn(n, p);
  x.col(1) += 0.5 * x.col(0);
  arma::vec beta(p, arma::fill::zeros);
  beta(0) = 2.0;
  beta(p - 1) = -1.0;
  y = x * beta + 0.6 * arma::randn(n) + 5.0;
  x.each_row() += arma::linspace<arma::rowvec>(1.0, 3.0, p);
}

// The largest sparsity penalty from first principles: the largest absolute
// inner product of the standardised response with a standardised column
// (both scaled by their standard deviations normalised by n), / (alpha n).
double Lambda_Max_By_Hand(const arma::mat& x, const arma::vec& y, double alpha) {
  const double n = x.n_rows;
  const arma::vec yc = y - arma::accu(y) / n;
  const double sd_y = std::sqrt(arma::dot(yc, yc) / n);
  double largest = 0.0;
  for (arma::uword j = 0; j < x.n_cols; ++j) {
    const arma::vec xc = x.col(j) - arma::accu(x.col(j)) / n;
    const double sd = std::sqrt(arma::dot(xc, xc) / n);
    largest = std::max(largest, std::abs(arma::dot(xc, yc)) / (sd * sd_y));
  }
  return largest / (alpha * n);
}

void Expect_Relative(double actual, double expected, double relative) {
  EXPECT_NEAR(actual, expected, relative * std::abs(expected));
}

}  // namespace

TEST(MainQuorvex, SparsityGridRatioDependsOnTheShapeOfX) {
  struct Case { arma::uword n, p; double eps; };
  const Case cases[] = {{12, 4, 1e-4}, {6, 6, 1e-2}, {5, 8, 1e-2}};
  for (const Case& c : cases) {
    arma::mat x;
    arma::vec y;
    Make_Data(c.n, c.p, 30 + c.p, x, y);
    const Quorvex_Fit fit = Main_Quorvex(x, y, 3, 2, 0.7, 2, 1e-6, 200, 2);
    const double top = Lambda_Max_By_Hand(x, y, 0.7);
    ASSERT_EQ(fit.lambdas_sparsity.n_elem, 3u);
    Expect_Relative(fit.lambdas_sparsity(2), top, 1e-12);
    Expect_Relative(fit.lambdas_sparsity(1), top * std::sqrt(c.eps), 1e-12);
    Expect_Relative(fit.lambdas_sparsity(0), top * c.eps, 1e-12);
    // The scale and sign of y do not enter the grid.
    const Quorvex_Fit scaled = Main_Quorvex(x, -3.0 * y, 3, 2, 0.7, 2, 1e-6, 200, 2);
    for (arma::uword l = 0; l < 3; ++l)
      Expect_Relative(scaled.lambdas_sparsity(l), fit.lambdas_sparsity(l), 1e-12);
  }
}

TEST(MainQuorvex, ResultFieldsAgreeWithEachOther) {
  arma::mat x;
  arma::vec y;
  Make_Data(30, 5, 41, x, y);
  const arma::uword S = 6, D = 4, G = 3, K = 3, max_iter = 300;
  const double alpha = 0.9, tolerance = 1e-6;
  Clear_Host_Warnings();
  const Quorvex_Fit fit = Main_Quorvex(x, y, S, D, alpha, G, tolerance, max_iter, K);
  EXPECT_TRUE(Host_Warnings().empty());

  EXPECT_EQ(arma::size(fit.betas), arma::size(5, G, S));
  EXPECT_TRUE(fit.lambdas_sparsity.is_sorted("strictascend"));
  ASSERT_GE(fit.index_opt, 1.0);
  ASSERT_LE(fit.index_opt, static_cast<double>(S));
  EXPECT_EQ(fit.index_opt, std::floor(fit.index_opt));
  const arma::uword opt = static_cast<arma::uword>(fit.index_opt) - 1;
  EXPECT_EQ(fit.lambdas_sparsity(opt), fit.lambda_sparsity_opt);

  // Successful diversity search: 0 first, D values after it, and the chosen
  // diversity penalty is one of them.
  ASSERT_EQ(fit.lambdas_diversity.n_elem, D + 1);
  EXPECT_EQ(fit.lambdas_diversity(0), 0.0);
  EXPECT_TRUE(arma::any(fit.lambdas_diversity == fit.lambda_diversity_opt));

  // The refit along the sparsity grid at the chosen diversity penalty.
  const arma::cube refit = Quorvex_Grid(x, y, 1, fit.lambdas_sparsity, fit.lambda_diversity_opt,
                                        alpha, G, tolerance, max_iter);
  EXPECT_TRUE(arma::all(arma::vectorise(fit.betas == refit)));

  // The best error is the cross-validated error of the chosen pair, reached
  // either by the sparsity step or by the diversity step.
  const arma::vec cv_sparsity = CV_Quorvex(x, y, 1, fit.lambdas_sparsity,
                                           fit.lambda_diversity_opt, alpha, G, K, tolerance,
                                           max_iter);
  const arma::vec cv_diversity = CV_Quorvex(x, y, 2, fit.lambdas_diversity,
                                            fit.lambda_sparsity_opt, alpha, G, K, tolerance,
                                            max_iter);
  const bool from_sparsity = cv_sparsity.min() == fit.cv_mse_opt &&
                             cv_sparsity.index_min() == opt;
  const bool from_diversity =
      cv_diversity.min() == fit.cv_mse_opt &&
      fit.lambdas_diversity(cv_diversity.index_min()) == fit.lambda_diversity_opt;
  EXPECT_TRUE(from_sparsity || from_diversity);
}

TEST(MainQuorvex, ZeroOrOneSparsityValueGivesOneSlice) {
  arma::mat x;
  arma::vec y;
  Make_Data(15, 3, 50, x, y);
  const double top = Lambda_Max_By_Hand(x, y, 1.0);
  for (const arma::uword S : {0u, 1u}) {
    const Quorvex_Fit fit = Main_Quorvex(x, y, S, 2, 1.0, 2, 1e-6, 200, 3);
    ASSERT_EQ(fit.lambdas_sparsity.n_elem, 1u) << "S = " << S;
    Expect_Relative(fit.lambdas_sparsity(0), top, 1e-12);
    EXPECT_EQ(fit.betas.n_slices, 1u);
    EXPECT_EQ(fit.index_opt, 1.0);
    EXPECT_EQ(fit.lambda_sparsity_opt, fit.lambdas_sparsity(0));
  }
}

namespace {

// The alternation written out: pass one always runs, a sparsity step that
// does not improve turns the diversity steps off, a diversity step sets the
// relative improvement, and the loop goes on while it exceeds the tolerance
// for at most 11 passes.
struct Alternation {
  double lambda_sparsity_opt = 0, lambda_diversity_opt = 0, cv_mse_opt = 0;
  arma::vec lambdas_diversity;
  unsigned passes = 0;
};

Alternation Alternation_By_Hand(const arma::mat& x, const arma::vec& y,
                                const arma::vec& lambdas_sparsity, arma::uword D,
                                double alpha, arma::uword G, double tolerance,
                                arma::uword max_iter, arma::uword K) {
  const double eps = x.n_rows > x.n_cols ? 1e-4 : 1e-2;
  arma::mat x_std, mu_x, sd_x;
  Standardise_Columns(x, x_std, mu_x, sd_x);
  const arma::vec y_std = (y - arma::mean(y)) / std::sqrt(arma::var(y, 1));
  Alternation a;
  double rel_improvement = 1;
  bool diversity_enabled = true;
  while (a.passes == 0 || (a.passes <= 10 && rel_improvement > tolerance)) {
    ++a.passes;
    const arma::vec cv_sparsity = CV_Quorvex(x, y, 1, lambdas_sparsity, a.lambda_diversity_opt,
                                             alpha, G, K, tolerance, max_iter);
    if (a.passes == 1 || cv_sparsity.min() < a.cv_mse_opt) {
      a.lambda_sparsity_opt = lambdas_sparsity(cv_sparsity.index_min());
      a.cv_mse_opt = cv_sparsity.min();
    } else {
      diversity_enabled = false;
    }
    if (!diversity_enabled) {
      rel_improvement = 0;
      continue;
    }
    const arma::vec grid = Lambdas_Diversity_Grid(x_std, y_std, a.lambda_sparsity_opt, D,
                                                  alpha, eps, G, tolerance, max_iter);
    const arma::vec cv_diversity =
        CV_Quorvex(x, y, 2, grid, a.lambda_sparsity_opt, alpha, G, K, tolerance, max_iter);
    if (a.passes == 1) a.lambdas_diversity = grid;
    if (cv_diversity.min() < a.cv_mse_opt) {
      a.lambdas_diversity = grid;
      rel_improvement = (a.cv_mse_opt - cv_diversity.min()) / cv_diversity.min();
      a.cv_mse_opt = cv_diversity.min();
      a.lambda_diversity_opt = grid(cv_diversity.index_min());
    } else {
      rel_improvement = 0;
    }
  }
  return a;
}

}  // namespace

// A tolerance of 1 or more (or NaN) still gives one measured pass; a small
// one lets this fixture improve in a second pass; a negative one runs all
// 11 passes, sparsity steps only once one has failed.
TEST(MainQuorvex, AlternationChoosesAsItsStepsDictate) {
  arma::mat x;
  arma::vec y;
  Make_Data(30, 5, 41, x, y);
  const arma::uword S = 6, D = 4, G = 3, K = 3, max_iter = 60;
  const double alpha = 0.9;
  struct Case { double tolerance; unsigned min_passes, max_passes; };
  const Case cases[] = {{1.0, 1, 1},
                        {5.0, 1, 1},
                        {std::numeric_limits<double>::quiet_NaN(), 1, 1},
                        {1e-6, 2, 11},
                        {-1.0, 11, 11}};
  for (const Case& c : cases) {
    const Quorvex_Fit fit = Main_Quorvex(x, y, S, D, alpha, G, c.tolerance, max_iter, K);
    const Alternation expected = Alternation_By_Hand(x, y, fit.lambdas_sparsity, D, alpha, G,
                                                     c.tolerance, max_iter, K);
    EXPECT_GE(expected.passes, c.min_passes) << "tolerance " << c.tolerance;
    EXPECT_LE(expected.passes, c.max_passes) << "tolerance " << c.tolerance;
    EXPECT_TRUE(std::isfinite(fit.index_opt));
    EXPECT_EQ(fit.lambda_sparsity_opt, expected.lambda_sparsity_opt) << "tolerance " << c.tolerance;
    EXPECT_EQ(fit.lambda_diversity_opt, expected.lambda_diversity_opt) << "tolerance " << c.tolerance;
    EXPECT_EQ(fit.cv_mse_opt, expected.cv_mse_opt) << "tolerance " << c.tolerance;
    ASSERT_GT(fit.lambdas_diversity.n_elem, 0u);
    EXPECT_TRUE(arma::all(fit.lambdas_diversity == expected.lambdas_diversity))
        << "tolerance " << c.tolerance;
  }
}

TEST(MainQuorvex, Errors) {
  arma::mat x;
  arma::vec y;
  Make_Data(6, 3, 70, x, y);
  struct Case { const char* name; arma::mat x; arma::vec y; arma::uword D, K; std::string message; };
  const Case cases[] = {
      {"y shorter than x", x, y.head(5), 2, 2,
       "matrix multiplication: incompatible matrix dimensions: 1x5 and 6x3"},
      {"empty y", x, arma::vec(), 2, 2, "mean(): object has no elements"},
      {"x without columns", arma::mat(6, 0), y, 2, 2, "max(): object has no elements"},
      {"no diversity values", x, y, 0, 2, "Cube::slice(): index out of bounds"},
      {"more folds than rows", x, y, 2, 7, "num_folds must not exceed the number of rows of x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Error_Text([&] { Main_Quorvex(c.x, c.y, 3, c.D, 1.0, 2, 1e-6, 100, c.K); }),
              c.message)
        << c.name;
}

// Data that are not finite give a grid of NaN and no chosen position; the
// fit says so in its result and prints nothing on the way.
TEST(MainQuorvex, NonFiniteDataChooseNoPositionQuietly) {
  arma::mat x;
  arma::vec y;
  Make_Data(12, 3, 71, x, y);
  y(4) = std::numeric_limits<double>::quiet_NaN();
  std::ostringstream printed;
  std::streambuf* console = std::cerr.rdbuf(printed.rdbuf());
  const Quorvex_Fit fit = Main_Quorvex(x, y, 4, 3, 1.0, 2, 1e-6, 50, 3);
  std::cerr.rdbuf(console);
  EXPECT_TRUE(std::isnan(fit.lambda_sparsity_opt));
  EXPECT_TRUE(std::isnan(fit.index_opt));
  EXPECT_EQ(printed.str(), "");
}
