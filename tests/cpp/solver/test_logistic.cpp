// The logistic loss of the point solver: the subgradient conditions of the
// penalised objective at converged fits, the unpenalised limit against
// Newton's method, and finite fits of separated classes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "solver.h"

namespace {

// Standardised columns (weighted mean 0, weighted mean square 1) of a
// random x whose log-odds depend on its first columns, and 0/1 labels.
struct Logistic_Fixture {
  arma::mat x;
  arma::vec y, weights;
};

Logistic_Fixture Make_Fixture(const arma::uword n, const arma::uword p, const bool weighted,
                              const unsigned seed) {
  arma::arma_rng::set_seed(seed);
  Logistic_Fixture fixture;
  fixture.x = arma::randn(n, p);
  fixture.weights = weighted ? arma::vec(arma::randu(n) * 2 + 0.1) : arma::vec();
  arma::vec w = weighted ? fixture.weights : arma::vec(n, arma::fill::ones);
  w *= static_cast<double>(n) / arma::accu(w);
  if (weighted) fixture.weights = w;
  for (arma::uword j = 0; j < p; ++j) {
    arma::vec column = fixture.x.col(j);
    column -= arma::dot(w, column) / n;
    column /= std::sqrt(arma::dot(w, arma::square(column)) / n);
    fixture.x.col(j) = column;
  }
  arma::vec eta = 0.3 + fixture.x.col(0) - 0.8 * fixture.x.col(std::min<arma::uword>(1, p - 1));
  const arma::vec u = arma::randu(n);
  fixture.y = arma::conv_to<arma::vec>::from(u < 1 / (1 + arma::exp(-eta)));
  return fixture;
}

Standardised_Data Data_Of(const Logistic_Fixture& fixture,
                          const Penalty_Factors& factors = Penalty_Factors()) {
  Standardised_Data data;
  data.x = fixture.x;
  data.y = fixture.y;
  data.weights = fixture.weights;
  data.factors = factors;
  return data;
}

Solver_Settings Logistic_Settings(const arma::uword G, const double alpha, const bool intercept) {
  Solver_Settings settings = Routine_Settings(alpha, G, 1e-16, 100000);
  settings.family = Family::Binomial;
  settings.data.intercept = intercept;
  return settings;
}

struct Fitted {
  arma::mat betas, eta;
  arma::rowvec intercepts;
};

// The fits at the given pairs in turn (warm starts), the last one kept.
Fitted Fit_Along(const Standardised_Data& data, const Solver_Settings& settings,
                 const std::vector<std::pair<double, double>>& pairs) {
  const Fit_Plan plan = Plan_Fit(Facts_Of(data, true), settings);
  Point_Solver solver(data, plan, settings);
  solver.Start();
  for (const auto& pair : pairs) solver.Fit(pair.first, pair.second);
  return Fitted{solver.Betas(), solver.Residuals(), solver.Intercepts()};
}

// The largest violation of the subgradient conditions of the objective
// in model g's coefficients and intercept: the gradient of the loss
// -(1/n) sum w_i (y_i - p_i) z_ij plus the ridge term must be minus the
// level times the sign of a non-zero coefficient, and within the level of
// a zero one; the intercept's gradient must vanish.
double Largest_Violation(const Standardised_Data& data, const Fitted& fit,
                         const double lambda_sparsity, const double lambda_diversity,
                         const double alpha, const bool intercept) {
  const arma::mat& x = data.As<arma::mat>();
  const arma::uword n = x.n_rows, p = x.n_cols, G = fit.betas.n_cols;
  const arma::vec w = data.weights.n_elem > 0 ? data.weights : arma::vec(n, arma::fill::ones);
  double worst = 0;
  for (arma::uword g = 0; g < G; ++g) {
    const arma::vec prob = 1 / (1 + arma::exp(-fit.eta.col(g)));
    const arma::vec residual = w % (data.y - prob) / static_cast<double>(n);
    if (intercept) worst = std::max(worst, std::abs(arma::accu(residual)));
    for (arma::uword j = 0; j < p; ++j) {
      double others = 0;
      for (arma::uword h = 0; h < G; ++h)
        if (h != g) others += std::abs(fit.betas(j, h));
      const double sparsity = data.factors.Uniform() ? 1 : data.factors.sparsity[j];
      const double square = data.factors.Uniform() ? 1 : data.factors.square[j];
      const double level = lambda_sparsity * alpha * sparsity + lambda_diversity * square * others;
      const double b = fit.betas(j, g);
      const double gradient =
          -arma::dot(x.col(j), residual) + lambda_sparsity * (1 - alpha) * square * b;
      const double violation = b != 0 ? std::abs(gradient + level * (b > 0 ? 1 : -1))
                                      : std::max(0.0, std::abs(gradient) - level);
      worst = std::max(worst, violation);
    }
  }
  return worst;
}

// Unpenalised logistic regression with intercept by Newton's method on
// [1, x], from zero: (intercept, coefficients).
arma::vec Newton_Fit(const arma::mat& x, const arma::vec& y, const arma::vec& weights) {
  const arma::uword n = x.n_rows;
  const arma::mat design = arma::join_rows(arma::ones(n), x);
  const arma::vec w = weights.n_elem > 0 ? weights : arma::vec(n, arma::fill::ones);
  arma::vec theta(design.n_cols, arma::fill::zeros);
  for (int step = 0; step < 100; ++step) {
    const arma::vec prob = 1 / (1 + arma::exp(-design * theta));
    const arma::vec gradient = design.t() * (w % (y - prob));
    const arma::mat hessian = design.t() * arma::diagmat(w % prob % (1 - prob)) * design;
    const arma::vec delta = arma::solve(hessian, gradient);
    theta += delta;
    if (arma::norm(delta, "inf") < 1e-14) break;
  }
  return theta;
}

}  // namespace

TEST(Logistic, SubgradientConditionsHoldAtConvergedFits) {
  struct Case {
    std::string name;
    arma::uword G;
    double lambda_sparsity, lambda_diversity, alpha;
    bool weighted, intercept, factors;
  };
  const Case cases[] = {
      {"one model, lasso", 1, 0.02, 0, 1, false, true, false},
      {"one model, elastic net, weights", 1, 0.05, 0, 0.5, true, true, false},
      {"one model, no intercept", 1, 0.02, 0, 1, false, false, false},
      {"three models, diversity", 3, 0.01, 0.05, 1, false, true, false},
      {"four models, diversity, weights, alpha 0.3", 4, 0.02, 0.1, 0.3, true, true, false},
      {"three models, diversity, penalty factors", 3, 0.01, 0.05, 1, false, true, true},
      {"two models, strong diversity, no intercept", 2, 0.005, 1, 1, false, false, false},
  };
  for (const Case& c : cases) {
    const Logistic_Fixture fixture = Make_Fixture(80, 12, c.weighted, 7);
    Penalty_Factors factors;
    if (c.factors) {
      factors.sparsity = arma::linspace<arma::vec>(0, 2, 12);
      factors.square = arma::square(factors.sparsity);
    }
    const Standardised_Data data = Data_Of(fixture, factors);
    const Solver_Settings settings = Logistic_Settings(c.G, c.alpha, c.intercept);
    // Along a short path, so that the last fit starts warm.
    const Fitted fit = Fit_Along(data, settings,
                                 {{4 * c.lambda_sparsity, c.lambda_diversity},
                                  {2 * c.lambda_sparsity, c.lambda_diversity},
                                  {c.lambda_sparsity, c.lambda_diversity}});
    EXPECT_LT(Largest_Violation(data, fit, c.lambda_sparsity, c.lambda_diversity, c.alpha,
                                c.intercept),
              1e-6)
        << c.name;
    EXPECT_TRUE(fit.betas.is_finite()) << c.name;
    EXPECT_GT(arma::accu(fit.betas != 0), 0u) << c.name;
    // The models' linear predictors are those of their coefficients.
    arma::mat eta = fixture.x * fit.betas;
    eta.each_row() += fit.intercepts;
    EXPECT_LT(arma::abs(eta - fit.eta).max(), 1e-10) << c.name;
    if (!c.intercept) EXPECT_EQ(arma::abs(fit.intercepts).max(), 0) << c.name;
  }
}

// The solver carries the gradients of the coordinates outside the models'
// sets from pair to pair, as bounds for their checks: a coordinate that
// leaves the set when the penalty rises a little must still be checked when
// it falls again, at every point of a path that steps down two grid values
// and up one.
TEST(Logistic, SubgradientConditionsHoldAlongAPathThatGoesUpAndDown) {
  std::vector<double> path;
  for (int k = 0; k < 40; ++k)
    for (const int step : {k, k + 2}) path.push_back(0.2 * std::pow(0.9, step));
  for (const arma::uword G : {1u, 3u}) {
    const Logistic_Fixture fixture = Make_Fixture(60, 15, false, 11);
    const Standardised_Data data = Data_Of(fixture);
    const Solver_Settings settings = Logistic_Settings(G, 1, true);
    const double lambda_diversity = G > 1 ? 0.02 : 0.0;
    const Fit_Plan plan = Plan_Fit(Facts_Of(data, true), settings);
    Point_Solver solver(data, plan, settings);
    solver.Start();
    for (const double lambda : path) {
      solver.Fit(lambda, lambda_diversity);
      const Fitted fit{solver.Betas(), solver.Residuals(), solver.Intercepts()};
      EXPECT_LT(Largest_Violation(data, fit, lambda, lambda_diversity, 1, true), 1e-6)
          << G << " models, lambda " << lambda;
    }
  }
}

TEST(Logistic, DiversityPenaltyLowersSharing) {
  // The same data and sparsity penalty: a diversity penalty makes the
  // models use fewer variables in common, and the coupled fit still
  // satisfies its conditions (above).
  const Logistic_Fixture fixture = Make_Fixture(80, 12, false, 11);
  const Standardised_Data data = Data_Of(fixture);
  const Solver_Settings settings = Logistic_Settings(3, 1, true);
  const Fitted plain = Fit_Along(data, settings, {{0.01, 0}});
  const Fitted diverse = Fit_Along(data, settings, {{0.01, 0}, {0.01, 0.2}});
  EXPECT_GT(Diversity_Penalty(plain.betas, 1), 0);
  EXPECT_LT(Diversity_Penalty(diverse.betas, 1), 0.5 * Diversity_Penalty(plain.betas, 1));
}

TEST(Logistic, NoPenaltyGivesTheUnpenalisedFit) {
  struct Case {
    std::string name;
    bool weighted;
  };
  for (const Case& c : {Case{"unweighted", false}, Case{"weighted", true}}) {
    const Logistic_Fixture fixture = Make_Fixture(60, 3, c.weighted, 3);
    const Standardised_Data data = Data_Of(fixture);
    const Fitted fit = Fit_Along(data, Logistic_Settings(1, 1, true), {{0.05, 0}, {0, 0}});
    const arma::vec newton = Newton_Fit(fixture.x, fixture.y, fixture.weights);
    EXPECT_NEAR(fit.intercepts[0], newton[0], 1e-7) << c.name;
    for (arma::uword j = 0; j < 3; ++j)
      EXPECT_NEAR(fit.betas(j, 0), newton[j + 1], 1e-7) << c.name << ", variable " << j;
  }
}

TEST(Logistic, SeparatedClassesGiveFiniteFits) {
  // y = 1 exactly when the first column is positive: the unpenalised
  // coefficient has no finite value, every penalised one has, growing as
  // the penalty falls.
  Logistic_Fixture fixture = Make_Fixture(40, 3, false, 5);
  fixture.y = arma::conv_to<arma::vec>::from(fixture.x.col(0) > 0);
  const Standardised_Data data = Data_Of(fixture);
  struct Case {
    arma::uword G;
    double lambda_diversity;
  };
  for (const Case& c : {Case{1, 0}, Case{2, 0.01}, Case{3, 1}}) {
    const Fitted fit = Fit_Along(data, Logistic_Settings(c.G, 1, true),
                                 {{0.1, c.lambda_diversity}, {1e-2, c.lambda_diversity},
                                  {1e-4, c.lambda_diversity}, {1e-6, c.lambda_diversity}});
    EXPECT_TRUE(fit.betas.is_finite()) << c.G << " models";
    EXPECT_TRUE(fit.intercepts.is_finite()) << c.G << " models";
    if (c.G == 1) EXPECT_GT(fit.betas(0, 0), 20);
  }
}

TEST(Logistic, DevianceOfTheAverageProbability) {
  // Two models with log-odds 0 and log(3): probabilities 1/2 and 3/4,
  // average 5/8.
  const arma::mat eta = {{0.0, std::log(3.0)}, {0.0, std::log(3.0)}};
  arma::vec log_p, log_q;
  Average_Log_Probabilities(eta, log_p, log_q);
  EXPECT_NEAR(std::exp(log_p[0]), 0.625, 1e-15);
  EXPECT_NEAR(std::exp(log_q[1]), 0.375, 1e-15);
  const arma::vec y = {1, 0};
  EXPECT_NEAR(Binomial_Deviance(y, arma::vec(), log_p, log_q),
              -2 * (std::log(0.625) + std::log(0.375)), 1e-14);
  // A weight of 2 counts a row twice; proportions y in (0, 1) are deviance
  // against their own log-likelihood.
  EXPECT_NEAR(Binomial_Deviance(y, arma::vec{2, 0}, log_p, log_q), -4 * std::log(0.625), 1e-14);
  EXPECT_NEAR(Binomial_Null_Deviance(arma::vec{0.25, 0.25}, arma::vec(), true), 0, 1e-15);
  EXPECT_NEAR(Binomial_Null_Deviance(arma::vec{1, 0}, arma::vec(), false), 4 * std::log(2.0),
              1e-14);
}

// Without variables (a fold whose only column is constant on its training
// rows) every model is the intercept alone: the log-odds of the weighted
// mean of y, for uncoupled models that start alike (fitted once and copied)
// as for coupled ones.
TEST(Logistic, WithoutVariablesEveryModelIsTheIntercept) {
  Standardised_Data data;
  data.x = arma::mat(6, 0);
  data.y = arma::vec{1, 0, 1, 1, 0, 1};
  for (const double lambda_diversity : {0.0, 0.5}) {
    const Fitted fit = Fit_Along(data, Logistic_Settings(3, 1, true), {{0.5, lambda_diversity}});
    ASSERT_EQ(fit.intercepts.n_elem, 3u);
    for (arma::uword g = 0; g < 3; ++g)
      EXPECT_NEAR(fit.intercepts[g], std::log(4.0 / 2.0), 1e-8)
          << "diversity " << lambda_diversity << ", model " << g;
  }
}
