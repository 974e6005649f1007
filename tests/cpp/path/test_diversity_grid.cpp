#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "host_capture.h"
#include "driver.h"
#include "paths.h"
#include "test_support.h"

namespace {

const double nan_value = std::numeric_limits<double>::quiet_NaN();
const char* const failure_warning =
    "Failure to find lambda_diversity that kills all interactions";


// Standardised data, as the main driver hands them over.
void Make_Standardised_Data(arma::uword n, arma::uword p, unsigned seed, arma::mat& x_std,
                            arma::vec& y_std) {
  arma::arma_rng::set_seed(seed);
  arma::mat x = arma::randn(n, p);
  x.col(1) += 0.7 * x.col(0);
  arma::vec beta(p, arma::fill::zeros);
  beta.head(3) = arma::vec{1.0, -0.7, 0.5};
  const arma::vec y = x * beta + 0.5 * arma::randn(n);
  arma::mat mu_x, sd_x;
  Standardise_Columns(x, x_std, mu_x, sd_x);
  y_std = (y - arma::mean(y)) / std::sqrt(arma::var(y, 1));
}

arma::vec Log_Grid(double upper, double eps, arma::uword num) {
  return arma::exp(arma::linspace(std::log(eps * upper), std::log(upper), num));
}

void Expect_Close(const arma::vec& actual, const arma::vec& expected) {
  ASSERT_EQ(actual.n_elem, expected.n_elem);
  for (arma::uword i = 0; i < expected.n_elem; ++i)
    EXPECT_NEAR(actual(i), expected(i), 1e-12 * std::abs(expected(i))) << "element " << i;
}

}  // namespace

TEST(CheckInteractions, SharedVariablesInAnyRow) {
  struct Case { const char* name; arma::mat betas; bool expected; };
  const Case cases[] = {
      {"only the last row shared", {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {0, -4, 5}}, true},
      {"one model per row", {{1, 0, 0}, {0, -2, 0}, {7, 0, 0}, {0, 0, 0}, {0, 0, 9}}, false},
      {"NaN beside a value", {{0, 1}, {nan_value, 1e-300}}, true},
      {"NaN beside NaN", {{0, 0}, {nan_value, nan_value}}, true},
      {"single model", arma::vec{1, 2, nan_value}, false},
      {"no rows", arma::mat(0, 3), false},
      {"no columns", arma::mat(4, 0), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Check_Interactions_Beta(c.betas), c.expected) << c.name;
}

TEST(CheckInteractions, EverySliceInOrder) {
  arma::cube grid(3, 2, 5, arma::fill::zeros);
  for (arma::uword s = 0; s < 5; ++s) {
    grid(0, 0, s) = 1.0;
    grid(2, 1, s) = 1.0;
    if (s % 2 == 0) grid(2, 0, s) = -0.5;
  }
  const arma::uvec interactions = Check_Interactions(grid);
  EXPECT_TRUE(arma::all(interactions == arma::uvec{1, 0, 1, 0, 1}));
  EXPECT_EQ(Check_Interactions(arma::cube(3, 2, 0)).n_elem, 0u);
}

// Grid returned on success: 0, then N values from eps * lambda_kill up to
// lambda_kill, the smallest trial value whose fit shares no variable.
TEST(LambdasDiversityGrid, EndsAtTheFirstTrialValueWithoutInteractions) {
  arma::mat x;
  arma::vec y;
  Make_Standardised_Data(40, 6, 2, x, y);
  const double eps = 1e-4, lambda_sparsity = 0.02;
  const arma::uword G = 3, N = 6;
  Clear_Host_Warnings();
  const arma::vec grid = Lambdas_Diversity_Grid(x, y, lambda_sparsity, N, 1.0, eps, G, 1e-8, 500);
  EXPECT_TRUE(Host_Warnings().empty());
  ASSERT_EQ(grid.n_elem, N + 1);
  EXPECT_EQ(grid(0), 0.0);

  // Find the first upper end G * 2^d whose fit at its largest value is
  // clean, then the first clean value of that trial grid.
  double upper = G;
  arma::vec trial = Log_Grid(upper, eps, N);
  arma::cube fits = Quorvex_Grid(x, y, 2, trial, lambda_sparsity, 1.0, G, 1e-8, 500);
  while (Check_Interactions_Beta(fits.slice(N - 1))) {
    upper *= 2;
    ASSERT_LE(upper, 64.0 * G);
    trial = Log_Grid(upper, eps, N);
    fits = Quorvex_Grid(x, y, 2, trial, lambda_sparsity, 1.0, G, 1e-8, 500);
  }
  arma::uword first_clean = 0;
  while (Check_Interactions_Beta(fits.slice(first_clean))) ++first_clean;
  // The fixture should need a search: smallest trial values share variables.
  EXPECT_GT(first_clean, 0u);
  Expect_Close(grid.tail(N), Log_Grid(trial(first_clean), eps, N));
}

TEST(LambdasDiversityGrid, OneModelAndOneValue) {
  arma::mat x;
  arma::vec y;
  Make_Standardised_Data(30, 5, 4, x, y);
  const double eps = 0.01;

  // One model never shares: the first value of the first trial grid wins.
  const arma::vec one_model = Lambdas_Diversity_Grid(x, y, 0.01, 4, 1.0, eps, 1, 1e-8, 500);
  ASSERT_EQ(one_model.n_elem, 5u);
  EXPECT_EQ(one_model(0), 0.0);
  Expect_Close(one_model.tail(4), Log_Grid(eps, eps, 4));
  EXPECT_NEAR(one_model(1), eps * eps, 1e-15);

  // One value: the trial grid is the upper end G alone, clean here.
  const arma::vec one_value = Lambdas_Diversity_Grid(x, y, 0.05, 1, 1.0, eps, 2, 1e-8, 500);
  ASSERT_EQ(one_value.n_elem, 2u);
  EXPECT_EQ(one_value(0), 0.0);
  EXPECT_NEAR(one_value(1), 2.0, 1e-14);
}

// A heavy ridge part keeps every coefficient tiny, so even 64 G times the
// other models' weights cannot push a shared variable out.
TEST(LambdasDiversityGrid, FailedSearchWarnsOnceAndReturnsTheLastTrialGrid) {
  arma::mat x;
  arma::vec y;
  Make_Standardised_Data(30, 5, 6, x, y);
  const double eps = 1e-4, alpha = 1e-6, lambda_sparsity = 1e4;
  const arma::uword G = 2, N = 4;
  const arma::cube top = Quorvex_Grid(x, y, 2, arma::vec{64.0 * G}, lambda_sparsity, alpha, G,
                                      1e-8, 500);
  ASSERT_TRUE(Check_Interactions_Beta(top.slice(0)));

  Clear_Host_Warnings();
  const arma::vec grid =
      Lambdas_Diversity_Grid(x, y, lambda_sparsity, N, alpha, eps, G, 1e-8, 500);
  ASSERT_EQ(Host_Warnings().size(), 1u);
  EXPECT_EQ(Host_Warnings()[0], failure_warning);
  Expect_Close(grid, Log_Grid(64.0 * G, eps, N));
  EXPECT_NEAR(grid(0), eps * 64.0 * G, 1e-12);
  EXPECT_NEAR(grid(N - 1), 64.0 * G, 1e-12);
}

TEST(LambdasDiversityGrid, NoValuesIsAnIndexError) {
  arma::mat x;
  arma::vec y;
  Make_Standardised_Data(20, 4, 8, x, y);
  EXPECT_EQ(Error_Text([&] { Lambdas_Diversity_Grid(x, y, 0.05, 0, 1.0, 1e-4, 2, 1e-8, 100); }),
            "Cube::slice(): index out of bounds");
}

// An attempt that stops after `stop` fits in a row sharing a variable ends
// at the smallest clean value fitted before such a run, and fits nothing
// below it; 0 fits the whole trial grid (the registered routine's search).
TEST(SearchDiversityGrid, StopsAfterARunOfSharedFits) {
  // Two blocks of ten correlated columns, every third one active: along
  // this trial grid the fits share a variable, then none, then again.
  arma::arma_rng::set_seed(6);
  const arma::uword n = 30, p = 20;
  const arma::mat blocks = arma::randn(n, p / 10);
  arma::mat raw = 0.4 * arma::randn(n, p);
  for (arma::uword j = 0; j < p; ++j) raw.col(j) += blocks.col(j / 10);
  arma::vec beta(p, arma::fill::zeros);
  for (arma::uword j = 0; j < p; j += 3) beta(j) = 1.0;
  const arma::vec raw_y = raw * beta + arma::randn(n);
  arma::mat x, mu_x, sd_x;
  Standardise_Columns(raw, x, mu_x, sd_x);
  const arma::vec y = (raw_y - arma::mean(raw_y)) / std::sqrt(arma::var(raw_y, 1));
  const double eps = 1e-2, lambda_sparsity = 0.1;
  const arma::uword G = 4, N = 12;
  const Solver_Settings routine = Routine_Settings(1.0, G, 1e-8, 500);
  // The flags of the whole first trial grid, fitted from its top.
  const arma::vec trial = Log_Grid(G, eps, N);
  const arma::cube fits = Quorvex_Grid(x, y, 2, trial, lambda_sparsity, 1.0, G, 1e-8, 500);
  ASSERT_FALSE(Check_Interactions_Beta(fits.slice(N - 1)));
  const arma::uvec shared = Check_Interactions(fits);
  // The fixture needs a shared fit above the smallest clean value, so that
  // a stop after one shared fit ends elsewhere than the whole grid does.
  const arma::uword first_clean = arma::as_scalar(arma::find(shared == 0, 1));
  ASSERT_TRUE(arma::any(shared.tail(N - first_clean) == 1));

  for (const arma::uword stop : {0u, 1u, 2u, 3u, 12u}) {
    arma::uword expected = N - 1, fitted = 0, in_a_row = 0;
    for (arma::uword i = N; i-- > 0;) {
      ++fitted;
      if (shared(i) == 0) expected = i;
      in_a_row = shared(i) ? in_a_row + 1 : 0;
      if (stop > 0 && in_a_row >= stop) break;
    }
    Trace trace;
    Solver_Settings settings = routine;
    settings.trace = &trace;
    const Diversity_Search search =
        Search_Diversity_Grid(Design(x), y, lambda_sparsity, N, eps, settings, stop);
    EXPECT_FALSE(search.failed) << stop;
    ASSERT_EQ(search.grid.n_elem, N + 1) << stop;
    Expect_Close(search.grid.tail(N), Log_Grid(trial(expected), eps, N));
    EXPECT_EQ(trace.solves, fitted) << stop;
  }
}

// The tuned search's stop (by default: after 6 of 25 values) on data whose
// kill value lies above every run of shared fits: the search fits fewer
// points and the fit chooses and returns what the whole trial grid gives,
// bit for bit.
TEST(SearchDiversityGrid, TheTunedSearchsStopKeepsTheFitWhereTheKillLiesAbove) {
  arma::arma_rng::set_seed(3);
  const arma::uword n = 50, p = 40;
  const arma::mat blocks = arma::randn(n, p / 5);
  arma::mat x = 0.6 * arma::randn(n, p);
  for (arma::uword j = 0; j < p; ++j) x.col(j) += 0.8 * blocks.col(j / 5);
  arma::vec beta(p, arma::fill::zeros);
  beta.head(10).fill(0.5);
  const arma::vec y = x * beta + 0.5 * arma::randn(n) + 2.0;

  Complete_Fit_Settings settings;
  settings.solver = Routine_Settings(1.0, 4, 1e-8, 10000);
  settings.num_lambdas_sparsity = 20;
  settings.num_lambdas_diversity = 25;
  settings.num_folds = 5;
  settings.choice.rule = Proposal_Rule::One_Se;
  Trace stopped_trace, whole_trace;
  settings.solver.trace = &stopped_trace;
  const Complete_Fit_Result stopped = Complete_Fit(x, y, settings);
  settings.choice.search_stop_share = 0;
  settings.solver.trace = &whole_trace;
  const Complete_Fit_Result whole = Complete_Fit(x, y, settings);

  EXPECT_LT(stopped_trace.solves, whole_trace.solves);
  EXPECT_TRUE(Bitwise_Equal(stopped.fit.lambdas_diversity, whole.fit.lambdas_diversity));
  ASSERT_EQ(stopped.steps.size(), whole.steps.size());
  for (std::size_t i = 0; i < whole.steps.size(); ++i)
    EXPECT_TRUE(Bitwise_Equal(stopped.steps[i].fold_errors, whole.steps[i].fold_errors)) << i;
  EXPECT_EQ(stopped.chosen_step, whole.chosen_step);
  EXPECT_EQ(stopped.fit.lambda_diversity_opt, whole.fit.lambda_diversity_opt);
  EXPECT_TRUE(Bitwise_Equal(arma::vectorise(stopped.fit.betas), arma::vectorise(whole.fit.betas)));
}
