/*
 * Tests the sweep that updates one model's coefficients in place, coordinate by coordinate, and
 * the weights a model gets from the other models' coefficients. Several tests follow one path:
 * build a design whose columns have mean square 1, derive residuals as targets - x * betas, sweep
 * one model, then compare with a closed form or with residuals computed afresh. Coefficients and
 * residuals are shared state that must agree on entry, because the sweep works from the residuals
 * alone. The columns of the other models must come out unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "solver.h"
#include "solver/coordinate.h"
#include "solver/reference.h"
#include "test_support.h"

namespace {

// n x p design with orthogonal columns of mean square 1: (1/n) x'x = I.
arma::mat Orthogonal_Design(arma::uword n, arma::uword p) {
  arma::mat q, r;
  // The economy QR gives p orthonormal columns only when n >= p, so callers must keep to that.
  // Scaling by sqrt(n) then makes each column's squares sum to n: with n = 40, x'x is 40 times the
  // identity.
  arma::qr_econ(q, r, arma::mat(n, p, arma::fill::randn));
  return std::sqrt(static_cast<double>(n)) * q;
}

// Columns centred and scaled to mean square 1, as the grid fitting does.
arma::mat Standardised_Design(arma::uword n, arma::uword p) {
  arma::mat x(n, p, arma::fill::randn);
  // Needs at least two columns, and has to come before the centring and scaling so that the mixed
  // column is standardised as well.
  x.col(1) += 0.8 * x.col(0);  // correlated columns, so coordinates interact
  // Centring goes first: dividing by a constant afterwards keeps the means at 0, whereas centring
  // after scaling would disturb the unit mean squares.
  x.each_row() -= arma::mean(x, 0);
  x.each_row() /= arma::sqrt(arma::mean(arma::square(x), 0));
  return x;
}

// Residuals of every model for the responses `targets` (n x G).
arma::mat Residuals(const arma::mat& x, const arma::mat& targets, const arma::mat& betas) {
  return targets - x * betas;
}


const arma::vec unused_y;  // Cycling never reads the response

}  // namespace

TEST(BetaWeights, SumOfTheOtherModelsAbsoluteCoefficients) {
  const arma::mat B{{1, -2}, {0, 3}};
  const arma::mat w0 = beta_weights(B, 0), w1 = beta_weights(B, 1);
  // Model 0 gets |-2| and |3| from model 1, and model 1 gets |1| and |0| in return; a model's own
  // coefficients never enter its weights.
  EXPECT_TRUE(Bitwise_Equal(w0, Column({2, 3})));
  EXPECT_TRUE(Bitwise_Equal(w1, Column({1, 0})));

  const arma::mat three{{1, -2, 0.5}, {0, 3, -4}, {-1, 0, 0}};
  // With three models the others are summed row by row: 1 + 0.5 = 1.5, 0 + 4 = 4 and 1 + 0 = 1.
  EXPECT_TRUE(Bitwise_Equal(beta_weights(three, 1), Column({1.5, 4, 1})));
}

TEST(BetaWeights, OneModelZeroModelsAndEmptyMatrices) {
  EXPECT_TRUE(Bitwise_Equal(beta_weights(Column({1, -2, 3}), 0), arma::mat(3, 1, arma::fill::zeros)));
  // A model whose coefficients are all 0 adds nothing to the others' weights.
  const arma::mat with_zero_model{{1, -2, 0}, {0, 3, 0}};
  EXPECT_TRUE(Bitwise_Equal(beta_weights(with_zero_model, 0), Column({2, 3})));
  EXPECT_TRUE(Bitwise_Equal(beta_weights(with_zero_model, 2), Column({3, 3})));
  // No entries: a p x 1 column of zeros.
  EXPECT_TRUE(Bitwise_Equal(beta_weights(arma::mat(3, 0), 0), arma::mat(3, 1, arma::fill::zeros)));
  // Without rows the result must still be one column wide, so its shape is checked and not only
  // its emptiness.
  const arma::mat no_rows = beta_weights(arma::mat(0, 2), 1);
  EXPECT_EQ(no_rows.n_rows, 0u);
  EXPECT_EQ(no_rows.n_cols, 1u);
}

TEST(Cycling, CoefficientsBelowTheirLevelsStayZeroAndResidualsAreUntouched) {
  arma::arma_rng::set_seed(11);
  const arma::mat x = Standardised_Design(30, 5);
  arma::mat betas(5, 2, arma::fill::zeros);
  // Only model 1 starts away from zero; model 0 stays at zero for the first sweep, which should
  // therefore have nothing to change.
  betas.col(1).randn();
  arma::mat current_res(30, 2, arma::fill::randn);
  // With standardised columns and residuals of order 1, a level of 1000 lies far above any |z|, so
  // every coordinate is thresholded to 0.
  const arma::mat thresholds(5, 1, arma::fill::value(1e3));
  const arma::mat res_before = current_res, betas_before = betas;

  Cycling(x, unused_y, thresholds, 1.0, 0, current_res, betas);
  EXPECT_TRUE(Bitwise_Equal(current_res, res_before));
  // Equal, not bitwise: a negative z thresholded to 0 comes back as -0.
  EXPECT_TRUE(arma::all(arma::vectorise(betas == betas_before)));

  // Non-zero coefficients pushed to 0 hand their fit back to the residuals.
  const arma::mat targets = current_res.col(1) + x * betas.col(1);
  // Dropping a coefficient b adds x_j * b back to the residuals, so once all are 0 they equal the
  // old residuals plus the model's whole former fit.
  Cycling(x, unused_y, thresholds, 1.0, 1, current_res, betas);
  EXPECT_TRUE(arma::all(betas.col(1) == 0));
  EXPECT_LT(arma::abs(current_res.col(1) - targets).max(), 1e-12);
  EXPECT_TRUE(Bitwise_Equal(current_res.col(0), res_before.col(0)));
}

TEST(Cycling, OneUnpenalisedSweepIsLeastSquaresOnAnOrthogonalDesign) {
  arma::arma_rng::set_seed(12);
  const arma::uword n = 40, p = 6;
  const arma::mat x = Orthogonal_Design(n, p);
  const arma::mat targets(n, 3, arma::fill::randn);
  arma::mat betas(p, 3, arma::fill::randn);  // any start
  arma::mat current_res = Residuals(x, targets, betas);
  const arma::mat betas_before = betas;

  // With orthogonal columns no update alters another coordinate's z, so a single pass reaches the
  // solution from any start. Zero thresholds and a denominator of 1 leave z itself as the new
  // coefficient.
  Cycling(x, unused_y, arma::mat(p, 1, arma::fill::zeros), 1.0, 1, current_res, betas);
  // Because (1/n) x'x = I, the normal equations reduce to x'y / n.
  const arma::vec least_squares = x.t() * targets.col(1) / n;
  EXPECT_LT(arma::abs(betas.col(1) - least_squares).max(), 1e-12);
  EXPECT_TRUE(Bitwise_Equal(betas.cols(0, 0), betas_before.cols(0, 0)));
  EXPECT_TRUE(Bitwise_Equal(betas.cols(2, 2), betas_before.cols(2, 2)));
}

TEST(Cycling, PenalisedSweepOnAnOrthogonalDesignIsTheClosedForm) {
  arma::arma_rng::set_seed(13);
  const arma::uword n = 50, p = 5;
  const arma::mat x = Orthogonal_Design(n, p);
  const arma::mat targets(n, 2, arma::fill::randn);
  arma::mat betas(p, 2, arma::fill::zeros);
  arma::mat current_res = Residuals(x, targets, betas);
  const arma::vec z = x.t() * targets.col(0) / n;
  // Levels straddle |z|, so some coefficients are thresholded to 0.
  const arma::mat thresholds = arma::abs(z) % arma::vec{0.2, 1.5, 0.0, 0.9, 2.0};
  const double denominator = 1.5;

  Cycling(x, unused_y, thresholds, denominator, 0, current_res, betas);
  for (arma::uword j = 0; j < p; ++j) {
    const double t = thresholds(j);
    // The level is subtracted first and the division follows: z = 1 with t = 0.2 gives 0.8 / 1.5,
    // about 0.533.
    const double expected = (z(j) > t ? z(j) - t : z(j) < -t ? z(j) + t : 0.0) / denominator;
    EXPECT_NEAR(betas(j, 0), expected, 1e-12) << "j = " << j;
  }
  // Coordinates 1 and 4 have levels of 1.5 and 2 times |z|, so they must be exactly 0 and not
  // merely small.
  EXPECT_EQ(betas(1, 0), 0.0);
  EXPECT_EQ(betas(4, 0), 0.0);
}

TEST(Cycling, ResidualsFollowEveryChangeAndLastCoordinateIsOptimal) {
  arma::arma_rng::set_seed(14);
  const arma::uword n = 35, p = 7, G = 3;
  const arma::mat x = Standardised_Design(n, p);
  const arma::mat targets(n, G, arma::fill::randn);
  arma::mat betas(p, G, arma::fill::zeros);
  arma::mat current_res = Residuals(x, targets, betas);
  // Seven levels from 0 to 0.3 in steps of 0.05, so the sweep meets both an unpenalised coordinate
  // and clearly penalised ones.
  const arma::mat thresholds = arma::linspace<arma::vec>(0.0, 0.3, p);
  const double denominator = 1.2;

  for (int sweep = 0; sweep < 4; ++sweep) {
    for (arma::uword g = 0; g < G; ++g) {
      const arma::mat res_before = current_res, betas_before = betas;
      Cycling(x, unused_y, thresholds, denominator, g, current_res, betas);
      // Residuals are updated step by step, so they are compared with a fresh computation after
      // each sweep; an update that missed a change would show here.
      EXPECT_LT(arma::abs(current_res - Residuals(x, targets, betas)).max(), 1e-12);
      for (arma::uword h = 0; h < G; ++h) {
        if (h == g) continue;
        EXPECT_TRUE(Bitwise_Equal(current_res.cols(h, h), res_before.cols(h, h)));
        EXPECT_TRUE(Bitwise_Equal(betas.cols(h, h), betas_before.cols(h, h)));
      }
      // The last coordinate was updated after all others: it minimises
      // (1/2n)|r|^2 + t |b| + (denominator - 1) / 2 b^2 given them.
      const double b = betas(p - 1, g);
      const double gradient = -arma::dot(x.col(p - 1), current_res.col(g)) / n +
                              (denominator - 1) * b;
      // At a non-zero b the gradient must cancel t times the sign of b. At b = 0 the absolute
      // value has a kink, and a gradient anywhere within [-t, t] is optimal.
      const double t = thresholds(p - 1);
      if (b != 0)
        EXPECT_NEAR(gradient + t * (b > 0 ? 1 : -1), 0, 1e-12);
      else
        EXPECT_LE(std::fabs(gradient), t + 1e-12);
    }
  }
}

TEST(Cycling, NaNCoefficientCountsAsAChange) {
  const arma::mat x = Column({1, -1});
  arma::mat betas(1, 1, arma::fill::value(std::numeric_limits<double>::quiet_NaN()));
  arma::mat current_res = Column({0.5, 0.25});
  // The new coefficient is NaN, and a NaN difference fails every ordered comparison. A test such
  // as "change > 0" would skip the residual update and leave finite residuals beside a NaN
  // coefficient.
  Cycling(x, unused_y, arma::mat(1, 1, arma::fill::zeros), 1.0, 0, current_res, betas);
  EXPECT_TRUE(std::isnan(betas(0, 0)));
  EXPECT_TRUE(current_res.has_nan());
}

TEST(Cycling, DesignWithoutColumnsChangesNothing) {
  const arma::mat x(4, 0);
  arma::mat betas{{1, 2}}, current_res(4, 2, arma::fill::randu);
  const arma::mat betas_before = betas, res_before = current_res;
  // Returns before any index is checked, even for a model that does not exist.
  for (arma::uword g : {0u, 1u, 7u}) {
    // The empty thresholds and model index 7, with only two models present, would both be out of
    // range if the sweep looked at them.
    Cycling(x, unused_y, arma::mat(), 1.0, g, current_res, betas);
    EXPECT_TRUE(Bitwise_Equal(betas, betas_before));
    EXPECT_TRUE(Bitwise_Equal(current_res, res_before));
  }
}

TEST(Cycling, IndexAndSizeErrors) {
  arma::arma_rng::set_seed(15);
  const arma::mat x = Standardised_Design(6, 3);
  struct Case {
    const char* condition;
    arma::mat betas, current_res, design;
    arma::uword g;
    const char* message;
    // True where the error must come before the first write, so the inputs are compared
    // afterwards. False leaves the state after the error unchecked, because some updates may
    // already have been made.
    bool before_any_change;
  };
  const Case cases[] = {
      {"model index not below the columns of betas", arma::mat(3, 2, arma::fill::randn),
       arma::mat(6, 3, arma::fill::randn), x, 2, "Mat::operator(): index out of bounds", true},
      {"betas without rows", arma::mat(0, 2), arma::mat(6, 2, arma::fill::randn), x, 0,
       "Mat::operator(): index out of bounds", true},
      {"model index not below the columns of current_res", arma::mat(3, 3, arma::fill::randn),
       arma::mat(6, 2, arma::fill::randn), x, 2, "Mat::col(): index out of bounds", false},
      {"current_res and x differ in rows", arma::mat(3, 2, arma::fill::randn),
       arma::mat(5, 2, arma::fill::randn), x, 1,
       "dot(): objects must have the same number of elements", false},
      {"x has more columns than betas has rows", arma::mat(2, 2, arma::fill::randn),
       arma::mat(6, 2, arma::fill::randn), x, 0, "Mat::operator(): index out of bounds", false},
  };
  const arma::mat thresholds(3, 1, arma::fill::zeros);
  for (const Case& c : cases) {
    // Works on copies, since the sweep writes to both matrices and the originals are needed for
    // the comparison below.
    arma::mat betas = c.betas, current_res = c.current_res;
    // The expected texts are Armadillo's own, so these cases rely on its bounds and size checks
    // being compiled in.
    EXPECT_EQ(Error_Text([&] {
                Cycling(c.design, unused_y, thresholds, 1.0, c.g, current_res, betas);
              }),
              c.message)
        << c.condition;
    if (c.before_any_change) {
      EXPECT_TRUE(Bitwise_Equal(betas, c.betas)) << c.condition;
      EXPECT_TRUE(Bitwise_Equal(current_res, c.current_res)) << c.condition;
    }
  }
}

TEST(Cycling, MissingCoefficientRowIsMetOnlyWhenTheSweepReachesIt) {
  arma::arma_rng::set_seed(16);
  const arma::uword n = 20;
  const arma::mat x = Orthogonal_Design(n, 3);
  const arma::vec target(n, arma::fill::randn);
  arma::mat betas(2, 1, arma::fill::zeros);  // one row short
  arma::mat current_res = target;
  // Three design columns meet two coefficient rows, so the sweep gets through j = 0 and j = 1 and
  // throws at j = 2.
  EXPECT_THROW(Cycling(x, unused_y, arma::mat(3, 1, arma::fill::zeros), 1.0, 0,
                       current_res, betas),
               std::logic_error);
  // Coordinates 0 and 1 were updated before the error, and the residuals kept up.
  const arma::vec least_squares = x.cols(0, 1).t() * target / n;
  // Orthogonality makes the first two coefficients final as soon as they are updated, so they can
  // be checked although the sweep never finished.
  EXPECT_LT(arma::abs(betas.col(0) - least_squares).max(), 1e-12);
  EXPECT_LT(arma::abs(current_res - (target - x.cols(0, 1) * betas)).max(), 1e-12);
}
