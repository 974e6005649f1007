#include <gtest/gtest.h>

#include <cmath>

#include "host_capture.h"
#include "driver.h"
#include "paths.h"
#include "test_support.h"

namespace {

// Blocks of correlated columns, a few of them active, and noise.
void Block_Data(arma::uword n, arma::uword p, double noise, unsigned seed, arma::mat& x,
                arma::vec& y) {
  arma::arma_rng::set_seed(seed);
  const arma::mat common = arma::randn(n, p / 5);
  x = 0.6 * arma::randn(n, p);
  for (arma::uword j = 0; j < p; ++j) x.col(j) += 0.8 * common.col(j / 5);
  arma::vec beta(p, arma::fill::zeros);
  beta(0) = 1.5;
  beta(1) = 1.0;
  beta(7) = -1.0;
  y = x * beta + noise * arma::randn(n) + 2.0;
}

Complete_Fit_Settings Tuned_Settings(Choice_Rule rule, double margin, arma::uword threads = 1) {
  Complete_Fit_Settings settings;
  settings.solver = Routine_Settings(1.0, 4, 1e-8, 10000);
  settings.solver.num_threads = threads;
  settings.num_lambdas_sparsity = 20;
  settings.num_lambdas_diversity = 6;
  settings.num_folds = 5;
  settings.choice.rule = rule;
  settings.choice.margin = margin;
  return settings;
}

}  // namespace

TEST(ChoiceRule, StandardErrorsAreThoseOfTheFoldMeanSquaredErrors) {
  // Two grid values, three folds of 2, 3 and 5 rows of n = 10.
  const arma::mat fold_errors = {{0.2, 0.3, 0.5}, {0.1, 0.6, 0.3}};
  const arma::vec sizes = {2, 3, 5};
  const arma::vec errors = arma::sum(fold_errors, 1);
  const arma::vec se = CV_Standard_Errors(fold_errors, errors, sizes, 10);
  for (arma::uword l = 0; l < 2; ++l) {
    double spread = 0;
    for (arma::uword f = 0; f < 3; ++f) {
      const double fold_mse = fold_errors(l, f) * 10 / sizes(f);
      spread += sizes(f) * std::pow(fold_mse - errors(l), 2);
    }
    EXPECT_NEAR(se(l), std::sqrt(spread / 10 / 2), 1e-15);
  }
  EXPECT_TRUE(arma::all(CV_Standard_Errors(arma::mat(2, 0), errors, arma::vec(), 10) == 0));
}

TEST(ChoiceRule, PairedDifferenceOfTwoCurvesOnTheSameFolds) {
  // Two splits of two folds: the gain is the difference of the errors
  // (sums over the folds of a split, averaged over the splits).
  const arma::mat a = {{1.0, 2.0, 1.5, 1.5}, {0.5, 0.5, 0.5, 0.5}};
  const arma::mat b = {{0.9, 1.0, 1.0, 1.4}, {0.4, 0.4, 0.4, 0.4}};
  const Paired_Difference d = Paired_Fold_Difference(a, 0, b, 1, 2);
  const arma::rowvec diffs = a.row(0) - b.row(1);
  EXPECT_NEAR(d.gain, arma::accu(a.row(0)) / 2 - arma::accu(b.row(1)) / 2, 1e-15);
  EXPECT_NEAR(d.se, arma::stddev(diffs) * std::sqrt(4.0) / 2, 1e-15);
  // The same curve: no gain and no noise.
  const Paired_Difference same = Paired_Fold_Difference(a, 1, a, 1, 2);
  EXPECT_EQ(same.gain, 0.0);
  EXPECT_EQ(same.se, 0.0);
}

TEST(ChoiceRule, CandidatesAndWhetherTheyReplaceTheCurrentCurve) {
  // Errors along an ascending diversity grid (0 first); the 1-se rules take
  // the largest penalty within the bound, past a value above it.
  const arma::vec errors = {1.00, 0.90, 0.80, 0.86, 0.84, 0.95};
  const arma::vec se(6, arma::fill::value(0.05));
  EXPECT_EQ(Diversity_Candidate(errors, se, Choice_Rule::Min), 2u);
  EXPECT_EQ(Diversity_Candidate(errors, se, Choice_Rule::One_Se), 4u);

  struct Keep { double margin, gain, se; bool replaces; };
  const Keep keeps[] = {{1.0, 0.03, 0.02, true},  {1.0, 0.01, 0.02, false},
                        {0.5, 0.011, 0.02, true}, {0.5, 0.009, 0.02, false},
                        {0.0, 0.01, 0.02, true},  {0.0, -0.01, 0.02, false},
                        {0.0, 0.0, 0.0, false},   {1.0, 0.0, 0.0, false}};
  for (const Keep& k : keeps)
    EXPECT_EQ(Replaces_Current(Paired_Difference{k.gain, k.se}, k.margin), k.replaces)
        << k.margin << " " << k.gain << " " << k.se;
}

TEST(TunedSearch, TheReportedErrorIsThatOfTheReturnedModelsPath) {
  arma::mat x;
  arma::vec y;
  Block_Data(40, 30, 0.8, 3, x, y);
  struct Case { Choice_Rule rule; double margin; };
  for (const Case c : {Case{Choice_Rule::Min, 1.0}, Case{Choice_Rule::Min, 0.0},
                       Case{Choice_Rule::One_Se, 0.0}}) {
    const Complete_Fit_Settings settings = Tuned_Settings(c.rule, c.margin);
    const Complete_Fit_Result result = Complete_Fit(x, y, settings);
    const Quorvex_Fit& fit = result.fit;
    const CV_Step& chosen = result.steps.at(result.chosen_step);
    ASSERT_EQ(chosen.along, Penalty_Path::Sparsity);
    EXPECT_EQ(chosen.lambda_fixed, fit.lambda_diversity_opt);
    const arma::uword at = static_cast<arma::uword>(fit.index_opt) - 1;
    EXPECT_EQ(arma::index_min(chosen.errors), at);
    EXPECT_EQ(fit.cv_mse_opt, chosen.errors(at));
    EXPECT_TRUE(Bitwise_Equal(chosen.grid, fit.lambdas_sparsity));
    // The returned models are the grid fit along that curve's grid.
    const arma::cube refit = Fit_Grid(x, y, Penalty_Path::Sparsity, fit.lambdas_sparsity,
                                      fit.lambda_diversity_opt, settings.solver);
    EXPECT_TRUE(Bitwise_Equal(arma::vectorise(refit), arma::vectorise(fit.betas)));
    // A kept diversity penalty beat the lasso as the rule asks; a lasso
    // after a diverse try did not.
    if (result.diversity_tried)
      EXPECT_EQ(fit.lambda_diversity_opt > 0,
                Replaces_Current(result.diversity_gain, c.margin));
  }
}

TEST(TunedSearch, ResultsDoNotDependOnTheNumberOfThreads) {
  arma::mat x;
  arma::vec y;
  Block_Data(50, 40, 0.5, 8, x, y);
  const Complete_Fit_Result one = Complete_Fit(x, y, Tuned_Settings(Choice_Rule::One_Se, 0.5, 1));
  const Complete_Fit_Result three = Complete_Fit(x, y, Tuned_Settings(Choice_Rule::One_Se, 0.5, 3));
  ASSERT_EQ(one.steps.size(), three.steps.size());
  for (std::size_t i = 0; i < one.steps.size(); ++i)
    EXPECT_TRUE(Bitwise_Equal(one.steps[i].fold_errors, three.steps[i].fold_errors)) << i;
  EXPECT_EQ(one.chosen_step, three.chosen_step);
  EXPECT_TRUE(Bitwise_Equal(arma::vectorise(one.fit.betas), arma::vectorise(three.fit.betas)));
  EXPECT_EQ(one.fit.lambda_diversity_opt, three.fit.lambda_diversity_opt);
}

TEST(TunedSearch, AFloorChoiceExtendsTheGridDownward) {
  // Almost no noise: the best penalty lies far below the default floor.
  arma::mat x;
  arma::vec y;
  Block_Data(30, 40, 0.01, 5, x, y);
  Complete_Fit_Settings settings = Tuned_Settings(Choice_Rule::One_Se, 0.5);
  const Complete_Fit_Result result = Complete_Fit(x, y, settings);
  const arma::vec& grid = result.fit.lambdas_sparsity;
  ASSERT_GE(result.floor_extensions, 1u);
  EXPECT_LE(result.floor_extensions, settings.choice.max_floor_extensions);
  // The first curve chose its floor; the grid grew by half its length per
  // extension at the same log spacing, and the ratio recorded is the new one.
  EXPECT_EQ(arma::index_min(result.steps[0].errors), 0u);
  EXPECT_EQ(grid.n_elem, 20u + 10u * result.floor_extensions);
  const arma::vec steps = arma::diff(arma::log(grid));
  EXPECT_LT(arma::abs(steps - steps(steps.n_elem - 1)).max(), 1e-10);
  EXPECT_NEAR(result.eps, grid(0) / grid(grid.n_elem - 1), 1e-15);
  EXPECT_LT(result.eps, 0.01 * 0.5);
  // A given floor is the user's: not extended.
  settings.lambda_min_ratio = 0.01;
  const Complete_Fit_Result given = Complete_Fit(x, y, settings);
  EXPECT_EQ(given.floor_extensions, 0u);
  EXPECT_EQ(given.fit.lambdas_sparsity.n_elem, 20u);
}

TEST(TunedSearch, AGivenGridAndDiversityAreCrossValidatedWithoutASearch) {
  arma::mat x;
  arma::vec y;
  Block_Data(40, 30, 0.8, 4, x, y);
  Complete_Fit_Settings settings = Tuned_Settings(Choice_Rule::One_Se, 0.5);
  settings.lambdas_sparsity = {0.01, 0.05, 0.2};
  settings.choice.fixed_diversity = true;
  settings.choice.lambda_diversity = 0.3;
  const Complete_Fit_Result result = Complete_Fit(x, y, settings);
  ASSERT_EQ(result.steps.size(), 1u);
  const std::vector<arma::uvec> folds = Contiguous_Folds(40, 5);
  const arma::mat expected = CV_Fold_Errors(x, y, folds, Penalty_Path::Sparsity,
                                            settings.lambdas_sparsity, 0.3, settings.solver);
  EXPECT_TRUE(Bitwise_Equal(result.steps[0].fold_errors, expected));
  EXPECT_EQ(result.fit.lambda_diversity_opt, 0.3);
  EXPECT_TRUE(Bitwise_Equal(result.fit.lambdas_diversity, arma::vec{0.3}));
  EXPECT_TRUE(Bitwise_Equal(result.fit.lambdas_sparsity, settings.lambdas_sparsity));
  EXPECT_EQ(result.fit.cv_mse_opt, arma::min(result.steps[0].errors));
}

TEST(TunedSearch, AGainWithinTheNoiseEndsTheAlternation) {
  // Without the stop the search takes further passes on this fixture; a
  // gain asked beyond any noise leaves one diversity step and one diverse
  // curve, whatever they gained.
  arma::mat x;
  arma::vec y;
  Block_Data(40, 30, 0.8, 30, x, y);
  Complete_Fit_Settings settings = Tuned_Settings(Choice_Rule::Min, 0.0);
  settings.choice.continue_margin = 0.0;
  const Complete_Fit_Result open = Complete_Fit(x, y, settings);
  settings.choice.continue_margin = 1e300;
  const Complete_Fit_Result stopped = Complete_Fit(x, y, settings);
  const auto diversity_steps = [](const Complete_Fit_Result& r) {
    arma::uword count = 0;
    for (const CV_Step& step : r.steps) count += step.along == Penalty_Path::Diversity;
    return count;
  };
  ASSERT_GT(diversity_steps(open), 1u);
  EXPECT_EQ(diversity_steps(stopped), 1u);
  EXPECT_EQ(stopped.steps.size(), 3u);
}
