/*
 * Checks the cross-validation of a penalty grid against a plain loop over folds whose boundaries
 * are listed as literals, along with the row splitting it needs. Make_Data draws a seeded
 * regression problem, and CV_By_Hand refits it with Quorvex_Grid and Prediction_Grid, so a
 * mismatch points to the fold split, the averaging or the error sum rather than to the solver. The
 * other tests pin the edge cases: duplicate or complete removals, no folds, one fold and more
 * folds than rows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver.h"
#include "paths.h"
#include "test_support.h"

namespace {


// Resetting the generator on entry makes each data set depend on its seed alone, not on which
// tests ran before.
void Make_Data(arma::uword n, unsigned seed, arma::mat& x, arma::vec& y) {
  arma::arma_rng::set_seed(seed);
  x = arma::randn(n, 3);
  x.col(1) += 0.5 * x.col(0);
  y = x * arma::vec{1.0, -0.8, 0.4} + 0.7 * arma::randn(n) + 2.0;
}

// Cross-validation written out with given fold boundaries: fit the grid on
// the other rows, predict the fold, average the models, and add the squared
// errors of all folds divided by n.
arma::vec CV_By_Hand(const arma::mat& x, const arma::vec& y,
                     const std::vector<arma::uword>& bounds, arma::uword which,
                     const arma::vec& grid, double fixed, double alpha, arma::uword G,
                     double tolerance, arma::uword max_iter) {
  const arma::uword n = x.n_rows;
  arma::vec errors(grid.n_elem, arma::fill::zeros);
  // Fold k is the half-open range from bounds[k] to bounds[k + 1], so K folds need K + 1
  // boundaries.
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    std::vector<arma::uword> test, train;
    for (arma::uword i = 0; i < n; ++i)
      (i >= bounds[k] && i < bounds[k + 1] ? test : train).push_back(i);
    const arma::uvec test_rows(test), train_rows(train);
    const arma::cube fits = Quorvex_Grid(x.rows(train_rows), y.elem(train_rows),
                                         static_cast<int>(which), grid, fixed, alpha, G,
                                         tolerance, max_iter);
    const arma::cube predictions =
        Prediction_Grid(x.rows(test_rows), x.rows(train_rows), y.elem(train_rows), fits);
    for (arma::uword l = 0; l < grid.n_elem; ++l)
      for (arma::uword r = 0; r < test.size(); ++r) {
        // The models are averaged before squaring: predictions 1 and 3 for a response of 2 give an
        // error of 0, not 1.
        double average = 0.0;
        for (arma::uword g = 0; g < G; ++g) average += predictions(r, g, l);
        average /= G;
        // Row r of the predictions is a position within the fold; test[r] maps it back to the row
        // of y.
        const double error = y(test[r]) - average;
        // Dividing by n, not by the fold's size, makes the total a mean over all rows even when
        // folds differ in size.
        errors(l) += error * error / n;
      }
  }
  return errors;
}

}  // namespace

TEST(SetDiff, Examples) {
  struct Case { arma::uword m; std::vector<arma::uword> drop, expected; };
  const Case cases[] = {
      {5, {2, 3}, {0, 1, 4}},
      {5, {0, 1}, {2, 3, 4}},
      {5, {4}, {0, 1, 2, 3}},
      {5, {0, 1, 2, 3, 4}, {}},
      {5, {1, 1}, {0, 2, 3, 4}},
      {10, {2, 3, 4}, {0, 1, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    // m must be at least 1, since m - 1 is unsigned and would wrap at 0.
    const arma::uvec full = arma::regspace<arma::uvec>(0, c.m - 1);
    const arma::uvec result = Set_Diff(full, arma::uvec(c.drop));
    EXPECT_EQ(std::vector<arma::uword>(result.begin(), result.end()), c.expected)
        << "m = " << c.m << ", first dropped " << c.drop.front();
  }
}

// Contiguous folds in row order, with the boundaries truncated from
// i * (n / K): the larger folds are not simply the last ones.
TEST(CVQuorvex, MatchesAFoldLoopWithTheTabulatedBoundaries) {
  // For n = 10 and K = 4 the step is 2.5, so 0, 2.5, 5, 7.5, 10 truncate to 0, 2, 5, 7, 10 and the
  // folds hold 2, 3, 2 and 3 rows.
  struct Case { arma::uword n, K, which, G; std::vector<arma::uword> bounds; };
  const Case cases[] = {
      {10, 3, 1, 2, {0, 3, 6, 10}},
      {10, 4, 2, 3, {0, 2, 5, 7, 10}},
      {7, 3, 1, 1, {0, 2, 4, 7}},
      {11, 10, 2, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11}},
      {6, 6, 1, 2, {0, 1, 2, 3, 4, 5, 6}},  // leave-one-out
  };
  for (const Case& c : cases) {
    arma::mat x;
    arma::vec y;
    Make_Data(c.n, 20 + c.n + c.K, x, y);
    const arma::vec grid = c.which == 1 ? arma::vec{0.01, 0.08, 0.3} : arma::vec{0.0, 0.5, 3.0};
    const double fixed = c.which == 1 ? 0.2 : 0.05;
    // Both sides use the same tolerance and cycle cap, so their fits stop alike and the errors can
    // be compared to 1e-12.
    const arma::vec cv =
        CV_Quorvex(x, y, c.which, grid, fixed, 0.8, c.G, c.K, 1e-10, 500);
    const arma::vec expected =
        CV_By_Hand(x, y, c.bounds, c.which, grid, fixed, 0.8, c.G, 1e-10, 500);
    ASSERT_EQ(cv.n_elem, grid.n_elem);
    for (arma::uword l = 0; l < grid.n_elem; ++l)
      EXPECT_NEAR(cv(l), expected(l), 1e-12 * expected(l))
          << "n = " << c.n << ", K = " << c.K << ", grid value " << l;
  }
}

TEST(CVQuorvex, NoFoldsGiveZeros) {
  arma::mat x;
  arma::vec y;
  Make_Data(9, 4, x, y);
  const arma::vec grid = {0.01, 0.1, 0.5};
  // Zero folds is accepted, not refused: the result still has one entry per grid value.
  const arma::vec none = CV_Quorvex(x, y, 1, grid, 0.0, 1.0, 2, 0, 1e-8, 100);
  EXPECT_EQ(none.n_elem, 3u);
  EXPECT_TRUE(arma::all(none == 0.0));
}

TEST(CVQuorvex, Errors) {
  arma::mat x;
  arma::vec y;
  Make_Data(6, 5, x, y);
  const arma::vec grid = {0.1};
  // More folds than rows is refused before any fold is fitted.
  EXPECT_THROW(CV_Quorvex(x, y, 1, grid, 0.0, 1.0, 2, 7, 1e-8, 100), std::invalid_argument);
  // EXPECT_THROW checks only the type, so the call is repeated for its text. Seven is the smallest
  // refused count for six rows; six folds of six rows pass above.
  EXPECT_EQ(Error_Text([&] { CV_Quorvex(x, y, 1, grid, 0.0, 1.0, 2, 7, 1e-8, 100); }),
            "num_folds must not exceed the number of rows of x");
  // One fold leaves no training rows.
  EXPECT_EQ(Error_Text([&] { CV_Quorvex(x, y, 1, grid, 0.0, 1.0, 2, 1, 1e-8, 100); }),
            "each_row(): incompatible size; expected 1x3, got 0x3");
}
