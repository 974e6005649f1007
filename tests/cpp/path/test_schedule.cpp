// The active-set schedule (cycles over the coefficients in use between full
// cycles) against full cycles: the same optimum where the problem is convex
// (one model, or no diversity), and a point that meets the optimality
// conditions with diversity, for the dense screened sweep, the shared rows
// of a cross-validation's folds and the sparse sweep.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "paths.h"
#include "test_support.h"

namespace {

enum class Form { Dense, Sparse };

struct Schedule_Problem {
  arma::mat x;  // n x p, p > n, correlated pairs of columns
  arma::vec y;
};

Schedule_Problem Make_Problem(const unsigned seed) {
  arma::arma_rng::set_seed(seed);
  const arma::uword n = 40, p = 90;
  Schedule_Problem problem;
  arma::mat mask = arma::randu(n, p);
  problem.x = arma::floor(1 + 4 * arma::randu(n, p)) % (mask < 0.4);
  problem.x.col(1) += problem.x.col(0);
  problem.x.col(3) += problem.x.col(2);
  arma::vec beta(p, arma::fill::zeros);
  beta.head(6) = arma::vec{1.5, -1, 0.8, 0, 0.6, -0.5};
  problem.y = problem.x * beta + 0.5 * arma::randn(n);
  return problem;
}

struct Standardised {
  Grid_Data data;
  arma::mat z;  // the standardised columns the fit sees, dense
  arma::sp_mat sparse;
};

// The data in the given form; `held` keeps a sparse x alive for its view.
Standardised Standardise(const Schedule_Problem& problem, const Form form, arma::sp_mat& held) {
  Standardised s;
  const arma::uword n = problem.x.n_rows, p = problem.x.n_cols;
  if (form == Form::Dense) {
    s.data = Standardise_Grid_Data(Design(problem.x), problem.y);
    s.z = s.data.standardised.As<arma::mat>();
  } else {
    held = arma::sp_mat(problem.x);
    s.data = Standardise_Sparse_Data(Sparse_View(held), problem.y, arma::vec(n, arma::fill::ones),
                                     static_cast<double>(n), Data_Options());
    const Standardised_Sparse& sparse = s.data.standardised.As<Standardised_Sparse>();
    s.z.set_size(n, p);
    for (arma::uword j = 0; j < p; ++j)
      s.z.col(j) = (problem.x.col(j) - sparse.means[j]) / sparse.scales[j];
  }
  return s;
}

struct Fit_Result {
  arma::cube betas;  // p x G x points, standardised scale
  arma::cube residuals;
  Trace trace;
};

// Fits the pairs in order, warm started, with the schedule the plan gives.
Fit_Result Fit_Pairs(const Grid_Data& data, const arma::uword G, const double alpha,
                     const std::vector<std::pair<double, double>>& pairs, const bool active_set,
                     const double tolerance) {
  Fit_Result result;
  Solver_Settings settings;
  settings.num_models = G;
  settings.alpha = alpha;
  settings.tolerance = tolerance;
  settings.max_iter = 20000;
  settings.mode = Sweep_Mode::Screened;
  settings.active_set = active_set;
  settings.trace = &result.trace;
  const Fit_Plan plan = Plan_Fit(Facts_Of(data.standardised, true), settings);
  EXPECT_EQ(plan.schedule, active_set ? Schedule::Active_Set : Schedule::Full_Cycles);
  Point_Solver solver(data.standardised, plan, settings);
  solver.Start();
  result.betas.set_size(data.standardised.Columns(), G, pairs.size());
  result.residuals.set_size(data.standardised.Rows(), G, pairs.size());
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    solver.Fit(pairs[k].first, pairs[k].second);
    result.betas.slice(k) = solver.Betas();
    result.residuals.slice(k) = solver.Residuals();
  }
  return result;
}

double Largest_Score(const Standardised& s) {
  return arma::abs(s.z.t() * s.data.standardised.y).max() / s.z.n_rows;
}

const char* Name(const Form form) { return form == Form::Dense ? "dense" : "sparse"; }

TEST(ActiveSetSchedule, ConvexFitsAgreeWithFullCyclesAlongTheGrid) {
  for (const Form form : {Form::Dense, Form::Sparse}) {
    for (const double alpha : {1.0, 0.5}) {
      arma::sp_mat held;
      const Standardised s = Standardise(Make_Problem(5), form, held);
      const double top = Largest_Score(s) / alpha;
      std::vector<std::pair<double, double>> pairs;
      for (int k = 1; k <= 12; ++k) pairs.emplace_back(top * std::pow(0.7, k), 0.0);
      // One model, and three alike (no diversity): the same convex problem.
      for (const arma::uword G : {1u, 3u}) {
        const Fit_Result full = Fit_Pairs(s.data, G, alpha, pairs, false, 1e-24);
        const Fit_Result active = Fit_Pairs(s.data, G, alpha, pairs, true, 1e-24);
        const std::string where = std::string(Name(form)) + ", alpha " + std::to_string(alpha) +
                                  ", G " + std::to_string(G);
        EXPECT_GT(active.trace.active_cycles, 0u) << where;
        EXPECT_EQ(full.trace.active_cycles, 0u) << where;
        EXPECT_LT(arma::abs(active.betas - full.betas).max(), 1e-9) << where;
        EXPECT_GT(arma::accu(active.betas.slice(pairs.size() - 1) != 0), 10u) << where;
      }
    }
  }
}

TEST(ActiveSetSchedule, DiverseFitsMeetTheOptimalityConditions) {
  arma::uword distinct = 0;
  for (const Form form : {Form::Dense, Form::Sparse}) {
    for (const unsigned seed : {11u, 12u}) {
      arma::sp_mat held;
      const Standardised s = Standardise(Make_Problem(seed), form, held);
      const double alpha = 0.8;
      const double lambda_s = 0.1 * Largest_Score(s) / alpha;
      // From a diverse fit down (to the lasso, fitted as one model), and up
      // from the lasso (every model alike) as a diversity step is fitted. Leaving the lasso the models first
      // trade variables with their average nearly still, and the
      // convergence measure, the change of that average, can end a fit
      // mid-trade: the first diverse point of seed 11 stops about 1e-8 short
      // of the conditions (it meets them to 1e-9 after 10^5 cycles).
      struct Path { std::vector<std::pair<double, double>> pairs; double slack; };
      for (const Path& path :
           {Path{{{lambda_s, 1.0}, {lambda_s, 0.3}, {0.7 * lambda_s, 0.3}}, 1e-9},
            Path{{{lambda_s, 1.0}, {lambda_s, 0.3}, {lambda_s, 0.0}}, 1e-9},
            Path{{{lambda_s, 0.0}, {lambda_s, 0.05}, {lambda_s, 0.3}, {lambda_s, 1.0}}, 1e-7}}) {
        const std::vector<std::pair<double, double>>& pairs = path.pairs;
        const arma::uword G = 3, n = s.z.n_rows;
        // A tolerance far below the default's, so that the conditions hold
        // closely.
        const Fit_Result fit = Fit_Pairs(s.data, G, alpha, pairs, true, 1e-24);
        EXPECT_GT(fit.trace.active_cycles, 0u);
        for (std::size_t k = 0; k < pairs.size(); ++k) {
          const arma::mat& betas = fit.betas.slice(k);
          const arma::mat& res = fit.residuals.slice(k);
          const double ls = pairs[k].first, ld = pairs[k].second;
          const std::string where = std::string(Name(form)) + ", seed " + std::to_string(seed) +
                                    ", pair " + std::to_string(k);
          EXPECT_LT(
              arma::abs(res - (arma::repmat(s.data.standardised.y, 1, G) - s.z * betas)).max(),
              1e-9)
              << where;
          if (arma::abs(betas.col(0) - betas.col(1)).max() > 1e-3) ++distinct;
          if (ld == 0)
            for (arma::uword g = 1; g < G; ++g)
              EXPECT_TRUE(arma::approx_equal(betas.col(g), betas.col(0), "absdiff", 0))
                  << where << ": the lasso is one model's fit, g " << g;
          arma::uword nonzero = 0;
          for (arma::uword g = 0; g < G; ++g)
            for (arma::uword j = 0; j < s.z.n_cols; ++j) {
              double w = 0;  // the other models' use of j
              for (arma::uword h = 0; h < G; ++h)
                if (h != g) w += std::fabs(betas(j, h));
              const double b = betas(j, g);
              const double score = arma::dot(s.z.col(j), res.col(g)) / n;
              const double level = ls * alpha + ld * w;
              if (b != 0) {
                ++nonzero;
                EXPECT_NEAR(-score + ls * (1 - alpha) * b + level * (b > 0 ? 1 : -1), 0, path.slack)
                    << where << ", g " << g << ", j " << j;
              } else {
                EXPECT_LE(std::fabs(score), level + path.slack)
                    << where << ", g " << g << ", j " << j;
              }
            }
          EXPECT_GT(nonzero, 5u) << where;
        }
      }
    }
  }
  EXPECT_GE(distinct, 8u) << "the diversity penalty should set the models apart";
}

}  // namespace
