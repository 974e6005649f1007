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


// A regression problem on a design with columns of mean 0 and mean square 1.
struct Problem {
  arma::mat x;
  arma::vec y;
};

Problem Random_Problem(arma::uword n, arma::uword p) {
  Problem problem;
  problem.x.randn(n, p);
  problem.x.col(1) += 0.7 * problem.x.col(0);
  problem.x.col(p - 1) -= 0.5 * problem.x.col(2);
  problem.x.each_row() -= arma::mean(problem.x, 0);
  problem.x.each_row() /= arma::sqrt(arma::mean(arma::square(problem.x), 0));
  arma::vec truth(p, arma::fill::zeros);
  truth.head(4) = arma::vec{1.5, -1, 0.8, 0.5};
  problem.y = problem.x * truth + 0.5 * arma::vec(n, arma::fill::randn);
  problem.y -= arma::mean(problem.y);
  return problem;
}

// The largest |(1/n) x_j' y|: the smallest lasso penalty that keeps all at 0.
double Largest_Correlation(const Problem& problem) {
  return arma::abs(problem.x.t() * problem.y).max() / problem.x.n_rows;
}

struct Fit {
  arma::mat betas, current_res;
};

Fit Cold_Start(const Problem& problem, arma::uword G) {
  return {arma::mat(problem.x.n_cols, G, arma::fill::zeros),
          arma::repmat(problem.y, 1, G)};
}

struct Penalties {
  double lambda_sparsity, lambda_diversity, alpha;
};

// One cycle as the solver's callers understand it: every model in turn gets
// its diversity weights from the current coefficients, then one sweep.
void Cycle_By_Hand(const Problem& problem, const Penalties& pen, Fit& fit) {
  const double denominator = (1 - pen.alpha) * pen.lambda_sparsity + 1;
  for (arma::uword g = 0; g < fit.betas.n_cols; ++g) {
    const arma::mat thresholds =
        pen.lambda_diversity * beta_weights(fit.betas, g) + pen.lambda_sparsity * pen.alpha;
    Cycling(problem.x, problem.y, thresholds, denominator, g, fit.current_res, fit.betas);
  }
}

void Solve(const Problem& problem, const Penalties& pen, double tolerance,
           arma::uword max_iter, Fit& fit) {
  Quorvex_Solver(problem.x, problem.y, pen.lambda_sparsity, pen.lambda_diversity,
                 pen.alpha, fit.betas.n_cols, tolerance, max_iter, fit.current_res,
                 fit.betas);
}

double Objective(const Fit& fit, const Penalties& pen) {
  return Quorvex_Objective(fit.current_res, fit.betas, pen.lambda_sparsity,
                           pen.lambda_diversity, pen.alpha);
}

}  // namespace

TEST(QuorvexSolver, MaxIterCapsTheCycleCount) {
  arma::arma_rng::set_seed(21);
  const Problem problem = Random_Problem(40, 8);
  const Penalties pen{0.1 * Largest_Correlation(problem), 0.2, 0.7};
  // A negative tolerance never stops the loop: exactly max_iter + 1 cycles.
  for (arma::uword max_iter : {0u, 1u, 2u, 6u}) {
    Fit solved = Cold_Start(problem, 3), by_hand = Cold_Start(problem, 3);
    Solve(problem, pen, -1, max_iter, solved);
    for (arma::uword k = 0; k <= max_iter; ++k) Cycle_By_Hand(problem, pen, by_hand);
    EXPECT_TRUE(Bitwise_Equal(solved.betas, by_hand.betas)) << "max_iter = " << max_iter;
    EXPECT_TRUE(Bitwise_Equal(solved.current_res, by_hand.current_res))
        << "max_iter = " << max_iter;
  }
}

TEST(QuorvexSolver, StopsAtTheFirstCycleWhoseAverageMovesLittle) {
  arma::arma_rng::set_seed(22);
  const Problem problem = Random_Problem(30, 6);
  struct Case { arma::uword G; double lambda_diversity, tolerance; };
  const Case cases[] = {{1, 0.0, 1e-6}, {1, 0.0, 1e-10}, {3, 0.3, 1e-6}, {3, 0.3, 1e-9}};
  for (const Case& c : cases) {
    const Penalties pen{0.05 * Largest_Correlation(problem), c.lambda_diversity, 0.8};
    // The trajectory by hand: stop after the first cycle k >= 2 whose largest
    // squared change of the row means of betas is at most the tolerance.
    std::vector<Fit> states{Cold_Start(problem, c.G)};
    for (int k = 0; k < 200; ++k) {
      Fit next = states.back();
      Cycle_By_Hand(problem, pen, next);
      states.push_back(next);
    }
    arma::uword cycles = 1;
    while (cycles < 200) {
      ++cycles;
      const arma::vec change = arma::mean(states[cycles].betas, 1) - arma::mean(states[cycles - 1].betas, 1);
      if (!(arma::square(change).max() > c.tolerance)) break;
    }
    ASSERT_LT(cycles, 200u);
    ASSERT_GT(cycles, 3u);  // the states around the stop differ, so the count is visible
    Fit solved = Cold_Start(problem, c.G);
    Solve(problem, pen, c.tolerance, 1000, solved);
    EXPECT_TRUE(Bitwise_Equal(solved.betas, states[cycles].betas))
        << "G = " << c.G << ", tolerance = " << c.tolerance << ", expected cycles = " << cycles;
    EXPECT_FALSE(Bitwise_Equal(states[cycles].betas, states[cycles - 1].betas));
    EXPECT_FALSE(Bitwise_Equal(states[cycles].betas, states[cycles + 1].betas));
  }
}

// x = (2, 0)' has mean square 2, so one sweep maps a coefficient b to 2 - b:
// two models started at 0.5 and 1.5 swap their values in every cycle while
// their average stays at 1 exactly. The parity of the cycle count can be read
// off the result, and the convergence measure is 0 from the second cycle on.
TEST(QuorvexSolver, CycleCountsOnModelsThatTradeTheirCoefficients) {
  const Problem problem{Column({2, 0}), arma::vec{2, 0}};
  const arma::mat start{{0.5, 1.5}};
  const arma::mat swapped{{1.5, 0.5}};
  const double nan_value = std::numeric_limits<double>::quiet_NaN();
  struct Case { arma::uword max_iter; double tolerance; arma::uword cycles; };
  const Case cases[] = {
      {0, 0.5, 1}, {0, -1, 1},                // max_iter 0: one cycle, whatever the tolerance
      {10, 1, 1}, {10, 2.5, 1}, {10, nan_value, 1},  // tolerance >= 1 or NaN: one cycle
      {10, 0, 2}, {10, 0.5, 2}, {1, 0, 2},    // the average does not move: two cycles
      {10, -1, 11}, {3, -1, 4}};              // otherwise max_iter + 1 cycles
  for (const Case& c : cases) {
    Fit fit{start, arma::repmat(problem.y, 1, 2) - problem.x * start};
    Solve(problem, Penalties{0, 0, 1}, c.tolerance, c.max_iter, fit);
    EXPECT_TRUE(Bitwise_Equal(fit.betas, c.cycles % 2 ? swapped : start))
        << "max_iter = " << c.max_iter << ", tolerance = " << c.tolerance
        << ", expected cycles = " << c.cycles;
    EXPECT_TRUE(Bitwise_Equal(fit.current_res, arma::repmat(problem.y, 1, 2) - problem.x * fit.betas));
  }
}

TEST(QuorvexSolver, ColdStartAboveTheLargestCorrelationStaysAtZero) {
  arma::arma_rng::set_seed(23);
  const Problem problem = Random_Problem(25, 5);
  const Penalties pen{Largest_Correlation(problem), 2.0, 1.0};
  for (double tolerance : {0.0, 1e-8, 0.5}) {
    Fit fit = Cold_Start(problem, 3);
    const arma::mat res_before = fit.current_res;
    Solve(problem, pen, tolerance, 50, fit);
    EXPECT_TRUE(arma::all(arma::vectorise(fit.betas) == 0));
    EXPECT_TRUE(Bitwise_Equal(fit.current_res, res_before));
  }
}

TEST(QuorvexSolver, OneModelIsAPlainElasticNet) {
  arma::arma_rng::set_seed(24);
  const Problem problem = Random_Problem(40, 7);
  const double lambda = 0.1 * Largest_Correlation(problem);
  Fit plain = Cold_Start(problem, 1), charged = Cold_Start(problem, 1);
  Solve(problem, Penalties{lambda, 0, 0.5}, 1e-20, 10000, plain);
  Solve(problem, Penalties{lambda, 7.5, 0.5}, 1e-20, 10000, charged);
  EXPECT_TRUE(Bitwise_Equal(plain.betas, charged.betas));
  // Elastic-net optimality of every coefficient.
  const arma::vec score = problem.x.t() * plain.current_res / problem.x.n_rows;
  for (arma::uword j = 0; j < plain.betas.n_rows; ++j) {
    const double b = plain.betas(j, 0);
    if (b != 0)
      EXPECT_NEAR(-score(j) + lambda * 0.5 * b + lambda * 0.5 * (b > 0 ? 1 : -1), 0, 1e-8);
    else
      EXPECT_LE(std::fabs(score(j)), lambda * 0.5 + 1e-8);
  }
}

TEST(QuorvexSolver, WithoutDiversityIdenticalModelsStayIdentical) {
  arma::arma_rng::set_seed(25);
  const Problem problem = Random_Problem(30, 6);
  const Penalties pen{0.1 * Largest_Correlation(problem), 0, 0.9};
  Fit single = Cold_Start(problem, 1), three = Cold_Start(problem, 3);
  Solve(problem, pen, -1, 40, single);  // same number of cycles for both
  Solve(problem, pen, -1, 40, three);
  for (arma::uword g = 0; g < 3; ++g)
    EXPECT_TRUE(Bitwise_Equal(three.betas.cols(g, g), single.betas)) << "g = " << g;
}

TEST(QuorvexSolver, ColdStartGivesTheFirstModelAPlainSweepAndSpreadsTheOthers) {
  arma::arma_rng::set_seed(26);
  const Problem problem = Random_Problem(50, 8);
  const double lambda = 0.05 * Largest_Correlation(problem);
  Fit ensemble = Cold_Start(problem, 3), single = Cold_Start(problem, 1);
  Solve(problem, Penalties{lambda, 5.0, 1}, 0, 0, ensemble);
  Solve(problem, Penalties{lambda, 5.0, 1}, 0, 0, single);
  EXPECT_TRUE(Bitwise_Equal(ensemble.betas.cols(0, 0), single.betas));
  // Later models are charged for what model 0 took: they use other variables.
  Fit converged = Cold_Start(problem, 3);
  Solve(problem, Penalties{lambda, 5.0, 1}, 1e-20, 10000, converged);
  const arma::umat used = converged.betas != 0;
  EXPECT_LE(arma::sum(used, 1).max(), 1u);
  EXPECT_GE(arma::accu(arma::sum(used, 0) > 0), 2u);
}

TEST(QuorvexSolver, EmptyCoefficientsFailAtTheFirstConvergenceTest) {
  struct Case {
    const char* what;
    arma::uword p, G;
    arma::uword max_iter;
    double tolerance;
    const char* message;
  };
  const char* no_elements = "max(): object has no elements";
  const Case cases[] = {
      {"no variables", 0, 2, 1, 0.5, no_elements},
      {"no models", 4, 0, 3, 0.0, no_elements},
      {"no variables, max_iter 0", 0, 2, 0, 0.5, "no error"},
      {"no models, tolerance 1", 4, 0, 3, 1.0, "no error"},
  };
  for (const Case& c : cases) {
    const Problem problem{arma::mat(5, c.p, arma::fill::randn), arma::vec(5, arma::fill::randn)};
    Fit fit{arma::mat(c.p, c.G, arma::fill::zeros), arma::repmat(problem.y, 1, c.G)};
    EXPECT_EQ(Error_Text([&] { Solve(problem, Penalties{0.1, 0.1, 0.5}, c.tolerance, c.max_iter, fit); }),
              c.message)
        << c.what;
  }
}

TEST(QuorvexSolver, ConvergedEnsembleSatisfiesTheOptimalityConditions) {
  // lambda_diversity 0.3 leaves variables shared by several models, 1.0
  // spreads the models over different variables.
  arma::uword fits_with_distinct_models = 0;
  for (unsigned seed : {31u, 32u, 33u}) {
    arma::arma_rng::set_seed(seed);
    const Problem problem = Random_Problem(60, 10);
    for (double alpha : {1.0, 0.5}) {
      for (double lambda_diversity : {0.3, 1.0}) {
        const double lambda_s = 0.08 * Largest_Correlation(problem) / alpha;
        const Penalties pen{lambda_s, lambda_diversity, alpha};
        Fit fit = Cold_Start(problem, 3);
        // Tolerance 0: run until the averages stop moving at all. A small
        // positive tolerance can stop while two models still trade a
        // variable (their average stays put), short of a stationary point.
        Solve(problem, pen, 0, 5000, fit);
        const arma::uword n = problem.x.n_rows;
        EXPECT_LT(arma::abs(fit.current_res -
                            (arma::repmat(problem.y, 1, 3) - problem.x * fit.betas)).max(),
                  1e-10);
        if (arma::abs(fit.betas.col(0) - fit.betas.col(1)).max() > 1e-3 ||
            arma::abs(fit.betas.col(1) - fit.betas.col(2)).max() > 1e-3)
          ++fits_with_distinct_models;
        arma::uword nonzero = 0;
        for (arma::uword g = 0; g < 3; ++g) {
          for (arma::uword j = 0; j < problem.x.n_cols; ++j) {
            double w = 0;  // the other models' use of variable j
            for (arma::uword h = 0; h < 3; ++h)
              if (h != g) w += std::fabs(fit.betas(j, h));
            const double b = fit.betas(j, g);
            const double score = arma::dot(problem.x.col(j), fit.current_res.col(g)) / n;
            const double level = lambda_s * alpha + lambda_diversity * w;
            const std::string where = "seed " + std::to_string(seed) + ", alpha " +
                                      std::to_string(alpha) + ", lambda_diversity " +
                                      std::to_string(lambda_diversity) + ", g " +
                                      std::to_string(g) + ", j " + std::to_string(j);
            if (b != 0) {
              ++nonzero;
              EXPECT_NEAR(-score + lambda_s * (1 - alpha) * b + level * (b > 0 ? 1 : -1), 0,
                          1e-10)
                  << where;
            } else {
              EXPECT_LE(std::fabs(score), level + 1e-10) << where;
            }
          }
        }
        EXPECT_GT(nonzero, 3u) << "the fit should not be trivial";
      }
    }
  }
  EXPECT_GE(fits_with_distinct_models, 6u);
}

TEST(QuorvexSolver, ObjectiveNeverIncreasesFromCycleToCycle) {
  for (unsigned seed : {41u, 42u, 43u}) {
    arma::arma_rng::set_seed(seed);
    const Problem problem = Random_Problem(45, 9);
    for (const Penalties& pen : {Penalties{0.05 * Largest_Correlation(problem), 0.3, 1.0},
                                 Penalties{0.05 * Largest_Correlation(problem), 1.0, 0.5}}) {
      const double alpha = pen.alpha;
      Fit fit = Cold_Start(problem, 3);
      double previous = Objective(fit, pen);
      for (int cycle = 0; cycle < 40; ++cycle) {
        Solve(problem, pen, 0, 0, fit);  // max_iter 0: exactly one cycle
        const double current = Objective(fit, pen);
        EXPECT_LE(current, previous + 1e-12 * std::fabs(previous))
            << "seed " << seed << ", alpha " << alpha << ", cycle " << cycle;
        previous = current;
      }
    }
  }
}
