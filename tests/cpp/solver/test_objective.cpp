/*
 * Checks the penalised objective and its two penalty terms against hand-worked matrices, shapes
 * without entries, and random fits summed by an independent loop. The worked two-model matrix
 * feeds several tests, so changing it shifts every expected value built from its totals.
 * Non-finite input has to reach the result instead of being masked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "solver.h"
#include "solver/coordinate.h"
#include "solver/reference.h"

namespace {

// A one-column matrix (a brace list of one-element rows is ambiguous).
arma::mat Column(std::initializer_list<double> values) { return arma::mat(arma::vec(values)); }

// Columns (1, 0) and (-2, 3): sum of squares 14, sum of absolute values 6,
// and the two models share variable 0 with |1| * |-2| = 2.
arma::mat Worked_Example() { return arma::mat{{1, -2}, {0, 3}}; }

// F written out term by term, with the model pairs enumerated explicitly.
double Objective_By_Loops(const arma::mat& R, const arma::mat& B, double lambda_s,
                          double lambda_d, double alpha) {
  double loss = 0;
  for (arma::uword k = 0; k < R.n_elem; ++k) loss += R[k] * R[k];
  // The divisor is the row count, not the element count, so the models' losses add up: 7 rows and
  // 2 models of ones give 14 / 14 = 1. At least one row is needed, since zero rows would make this
  // 0 / 0.
  loss /= 2.0 * R.n_rows;
  double elastic_net = 0;
  for (arma::uword k = 0; k < B.n_elem; ++k)
    elastic_net += (1 - alpha) / 2 * B[k] * B[k] + alpha * std::fabs(B[k]);
  double shared = 0;
  // Starting h at g + 1 counts each pair of models once. With a single column the inner loops
  // never run and the term stays 0.
  for (arma::uword g = 0; g < B.n_cols; ++g)
    for (arma::uword h = g + 1; h < B.n_cols; ++h)
      for (arma::uword j = 0; j < B.n_rows; ++j)
        shared += std::fabs(B(j, g)) * std::fabs(B(j, h));
  return loss + lambda_s * elastic_net + lambda_d * shared;
}

}  // namespace

TEST(Penalties, WorkedExample) {
  const arma::mat B = Worked_Example();
  struct Case { double lambda, alpha, expected; };
  const Case cases[] = {
      {1, 0.5, 6.5},   // 0.25 * 14 + 0.5 * 6
      {1, 1, 6},       // lasso: sum of absolute values only
      {1, 0, 7},       // ridge: half the sum of squares only
      {2, 0.5, 13},
      {0, 0.5, 0}};
  // lambda multiplies the whole penalty: at alpha 0.5, lambda 2 doubles 6.5 to 13 and lambda 0
  // leaves nothing.
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(EN_penalty(B, c.lambda, c.alpha), c.expected)
        << "lambda = " << c.lambda << ", alpha = " << c.alpha;
  EXPECT_DOUBLE_EQ(Diversity_Penalty(B, 1), 2);
  EXPECT_DOUBLE_EQ(Diversity_Penalty(B, 0.75), 1.5);
}

TEST(Penalties, OneModelAndEmptyMatrices) {
  // A lone model has no partner to share variables with, so the penalty is 0 however large lambda
  // is.
  EXPECT_EQ(Diversity_Penalty(Column({1, -2, 3}), 5), 0);
  const arma::mat empties[] = {arma::mat(), arma::mat(3, 0), arma::mat(0, 2)};
  for (const arma::mat& B : empties) {
    EXPECT_EQ(EN_penalty(B, 2, 0.5), 0) << B.n_rows << " x " << B.n_cols;
    EXPECT_EQ(Diversity_Penalty(B, 2), 0) << B.n_rows << " x " << B.n_cols;
  }
}

TEST(Objective, AllOnesResidualsGiveHalfTheModelCount) {
  for (arma::uword G : {1u, 2u, 5u}) {
    const arma::mat R(7, G, arma::fill::ones);
    const arma::mat B(4, G, arma::fill::zeros);
    // Zero coefficients remove both penalties despite their non-zero weights, which leaves 7 * G /
    // (2 * 7) = G / 2.
    EXPECT_DOUBLE_EQ(Quorvex_Objective(R, B, 3, 2, 0.5), G / 2.0) << "G = " << G;
  }
}

TEST(Objective, WorkedExampleAndEmptyResiduals) {
  const arma::mat B = Worked_Example();
  const arma::mat R{{1, 2}, {-1, 0}};  // loss (1 + 4 + 1) / 4 = 1.5
  EXPECT_DOUBLE_EQ(Quorvex_Objective(R, B, 1, 1, 0.5), 1.5 + 6.5 + 2);
  EXPECT_DOUBLE_EQ(Quorvex_Objective(R, B, 1, 0, 1), 1.5 + 6);
  EXPECT_DOUBLE_EQ(Quorvex_Objective(R, B, 1, 0.5, 0), 1.5 + 7 + 1);
  // An empty residual matrix adds no loss, whatever the coefficients are.
  EXPECT_DOUBLE_EQ(Quorvex_Objective(arma::mat(0, 2), B, 1, 1, 0.5), 8.5);
  // Here there are rows but no models, so the loss is again 0 and the penalties 6.5 + 2 remain.
  EXPECT_DOUBLE_EQ(Quorvex_Objective(arma::mat(5, 0), B, 1, 1, 0.5), 8.5);
  EXPECT_EQ(Quorvex_Objective(arma::mat(), arma::mat(), 1, 1, 0.5), 0);
}

TEST(Objective, MatchesTermByTermSumOnRandomFits) {
  arma::arma_rng::set_seed(20261222);
  struct Case { arma::uword n, p, G_res, G_beta; double lambda_s, lambda_d, alpha; };
  const Case cases[] = {{20, 6, 3, 3, 0.3, 0.7, 0.5},
                        {9, 4, 4, 4, 1.2, 0.1, 1},
                        {15, 8, 1, 1, 0.5, 3, 0},
                        // residuals and coefficients are not compared with each other
                        {6, 3, 2, 4, 0.4, 0.2, 0.25}};
  for (const Case& c : cases) {
    const arma::mat R(c.n, c.G_res, arma::fill::randn);
    arma::mat B(c.p, c.G_beta, arma::fill::randn);
    B.elem(arma::find(arma::abs(B) < 0.5)).zeros();
    const double expected = Objective_By_Loops(R, B, c.lambda_s, c.lambda_d, c.alpha);
    // The bound is relative because the two sums may add their terms in a different order and so
    // round differently.
    EXPECT_NEAR(Quorvex_Objective(R, B, c.lambda_s, c.lambda_d, c.alpha), expected,
                1e-12 * std::fabs(expected))
        << "n = " << c.n << ", p = " << c.p << ", G = " << c.G_beta;
  }
}

TEST(Objective, NonFiniteValuesPropagate) {
  const double nan_value = std::numeric_limits<double>::quiet_NaN();
  arma::mat B = Worked_Example();
  // This NaN sits opposite a 0 in the other model; 0 * NaN is still NaN, so neither penalty term
  // may hide it.
  B(1, 1) = nan_value;
  EXPECT_TRUE(std::isnan(Quorvex_Objective(arma::mat(2, 2, arma::fill::ones), B, 1, 1, 0.5)));
  arma::mat R(2, 2, arma::fill::ones);
  R(0, 0) = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Quorvex_Objective(R, Worked_Example(), 1, 1, 0.5),
            std::numeric_limits<double>::infinity());
}
