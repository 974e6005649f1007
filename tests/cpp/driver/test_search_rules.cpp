#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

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

Complete_Fit_Settings Tuned_Settings(Proposal_Rule rule, double margin, arma::uword threads = 1) {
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

// Blocks of ten correlated columns, the first block all active with one
// sign: the ensemble's average gains on it.
void Same_Sign_Block_Data(arma::uword n, arma::uword p, double noise, unsigned seed,
                          arma::mat& x, arma::vec& y) {
  arma::arma_rng::set_seed(seed);
  const arma::mat common = arma::randn(n, p / 5);
  x = 0.6 * arma::randn(n, p);
  for (arma::uword j = 0; j < p; ++j) x.col(j) += 0.8 * common.col(j / 5);
  arma::vec beta(p, arma::fill::zeros);
  beta.head(10).fill(0.5);
  y = x * beta + noise * arma::randn(n) + 2.0;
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
  EXPECT_EQ(Diversity_Candidate(errors, se, Proposal_Rule::Min), 2u);
  EXPECT_EQ(Diversity_Candidate(errors, se, Proposal_Rule::One_Se), 4u);

  struct Keep { double margin, gain, se; bool replaces; };
  const Keep keeps[] = {{1.0, 0.03, 0.02, true},  {1.0, 0.01, 0.02, false},
                        {0.5, 0.011, 0.02, true}, {0.5, 0.009, 0.02, false},
                        {0.0, 0.01, 0.02, true},  {0.0, -0.01, 0.02, false},
                        {0.0, 0.0, 0.0, false},   {1.0, 0.0, 0.0, false}};
  for (const Keep& k : keeps)
    EXPECT_EQ(Replaces_Current(Paired_Difference{k.gain, k.se}, k.margin), k.replaces)
        << k.margin << " " << k.gain << " " << k.se;
}

TEST(ChoiceRule, ACurveHasRisenPastItsMinimumWhenItsLastPointsAreAllAboveTheBound) {
  // Positions from the point fitted last (0) up; the minimum 0.5 at 3,
  // standard error 0.1: the bound at a rise of 1 is 0.6.
  const arma::vec se(6, arma::fill::value(0.1));
  struct Case { arma::vec errors; arma::uword points; double rise; bool risen; };
  const Case cases[] = {
      {{0.9, 0.8, 0.7, 0.5, 0.6, 0.9}, 3, 1.0, true},
      {{0.9, 0.8, 0.6, 0.5, 0.6, 0.9}, 3, 1.0, false},   // at the bound is not above it
      {{0.9, 0.8, 0.55, 0.5, 0.6, 0.9}, 2, 1.0, true},  // fewer points asked
      {{0.9, 0.8, 0.7, 0.5, 0.6, 0.9}, 3, 3.0, false},  // a larger rise asked
      {{0.9, 0.8, 0.7, 0.5, 0.6, 0.9}, 3, 0.0, false},  // a rise of 0: never
      {{0.9, 0.8, 0.7, 0.5, 0.6, 0.9}, 0, 1.0, false},  // no points: never
      {{0.9, 0.4, 0.7, 0.5, 0.6, 0.9}, 3, 1.0, false},  // the minimum among the last points
      {{0.9, 0.8, 0.7}, 3, 1.0, false},                 // no minimum beyond them
      {{0.9, 0.8, 0.7, arma::datum::nan, 0.5, 0.6}, 3, 1.0, true}};
  for (const Case& c : cases)
    EXPECT_EQ(Risen_Past_Minimum(c.errors, se.head(c.errors.n_elem), c.points, c.rise), c.risen)
        << c.errors.t() << c.points << " " << c.rise;
}

TEST(TunedSearch, ADiversityStepStopsOnceItsCurveHasRisenPastItsMinimum) {
  // On this fixture a diversity step's error rises clearly past its
  // minimum, towards diversity 0 and away from it. With the stop, that step
  // fits fewer points, the same bits at the points it fits, and the choice
  // is the same; on any number of threads; fitted from either end.
  arma::mat x;
  arma::vec y;
  Same_Sign_Block_Data(40, 40, 0.8, 31, x, y);
  for (const Grid_Order order : {Grid_Order::Largest_First, Grid_Order::Smallest_First}) {
    Complete_Fit_Settings settings = Tuned_Settings(Proposal_Rule::One_Se, 0.0);
    settings.num_lambdas_diversity = 12;
    settings.choice.max_passes = 10;  // the step that stops may be a later pass's
    settings.choice.step_order = order;
    settings.choice.slow_step_order = order;
    settings.choice.stop_window = 0;  // asked at every point
    settings.choice.stop_rise = 0.0;
    const Complete_Fit_Result whole = Complete_Fit(x, y, settings);
    settings.choice.stop_rise = 1.0;
    const Complete_Fit_Result stopped = Complete_Fit(x, y, settings);
    settings.solver.num_threads = 4;
    const Complete_Fit_Result threads = Complete_Fit(x, y, settings);
    const bool smallest_first = order == Grid_Order::Smallest_First;
    const auto fitted = [&](const arma::mat& m, const arma::uword rows) {
      return arma::mat(smallest_first ? m.head_rows(rows) : m.tail_rows(rows));
    };

    ASSERT_EQ(stopped.steps.size(), whole.steps.size());
    arma::uword shorter = 0;
    for (std::size_t i = 0; i < stopped.steps.size(); ++i) {
      const CV_Step& a = stopped.steps[i];
      const CV_Step& b = whole.steps[i];
      const arma::uword points = a.grid.n_elem;
      ASSERT_LE(points, b.grid.n_elem);
      shorter += points < b.grid.n_elem;
      EXPECT_TRUE(Bitwise_Equal(arma::mat(a.grid), fitted(b.grid, points))) << i;
      EXPECT_TRUE(Bitwise_Equal(a.fold_errors, fitted(b.fold_errors, points))) << i;
      EXPECT_TRUE(Bitwise_Equal(a.fold_errors, threads.steps.at(i).fold_errors)) << i;
      if (points < b.grid.n_elem) {
        EXPECT_EQ(a.along, Penalty_Path::Diversity);
        const arma::vec last_first = smallest_first ? arma::vec(arma::flipud(a.errors)) : a.errors;
        const arma::vec se = smallest_first ? arma::vec(arma::flipud(a.standard_errors))
                                            : a.standard_errors;
        EXPECT_TRUE(Risen_Past_Minimum(last_first, se, settings.choice.stop_points,
                                       settings.choice.stop_rise));
      }
    }
    EXPECT_GE(shorter, 1u);
    EXPECT_EQ(stopped.fit.lambda_sparsity_opt, whole.fit.lambda_sparsity_opt);
    EXPECT_EQ(stopped.fit.lambda_diversity_opt, whole.fit.lambda_diversity_opt);
    EXPECT_EQ(stopped.fit.cv_mse_opt, whole.fit.cv_mse_opt);
    EXPECT_TRUE(
        Bitwise_Equal(arma::vectorise(stopped.fit.betas), arma::vectorise(whole.fit.betas)));
    EXPECT_TRUE(
        Bitwise_Equal(arma::vectorise(threads.fit.betas), arma::vectorise(whole.fit.betas)));
  }
}

TEST(TunedSearch, ADiversityStepAfterASlowCurveIsFittedFromItsTopDown) {
  // Columns that are smooth mixtures of three curves (as spectra are): the
  // lasso's folds take many cycles per point, and the diversity step runs
  // from its largest penalty down; on the block data they take few, and it
  // runs up from diversity 0.
  arma::arma_rng::set_seed(3);
  const arma::uword n = 40, p = 60;
  const arma::mat curves = arma::randn(n, 3);
  arma::mat smooth_x(n, p);
  for (arma::uword j = 0; j < p; ++j) {
    const double t = static_cast<double>(j) / p;
    smooth_x.col(j) = curves.col(0) * std::cos(3 * t) + curves.col(1) * std::sin(3 * t) +
                      curves.col(2) * t + 0.01 * arma::randn(n);
  }
  const arma::vec smooth_y = smooth_x.cols(10, 12) * arma::vec{1, 1, 1} + 0.1 * arma::randn(n);
  arma::mat block_x;
  arma::vec block_y;
  Same_Sign_Block_Data(40, 40, 0.8, 31, block_x, block_y);
  struct Case { const arma::mat& x; const arma::vec& y; bool slow; };
  for (const Case& c : {Case{smooth_x, smooth_y, true}, Case{block_x, block_y, false}}) {
    Complete_Fit_Settings settings = Tuned_Settings(Proposal_Rule::Min, 0.0);
    settings.solver.active_set = true;  // as the package fits
    const Complete_Fit_Result result = Complete_Fit(c.x, c.y, settings);
    // (The lasso's curve is the last before the step: its floor may have
    // been extended.)
    std::size_t d = 1;
    while (d < result.steps.size() && result.steps[d].along != Penalty_Path::Diversity) ++d;
    ASSERT_LT(d, result.steps.size());
    const CV_Step& lasso = result.steps[d - 1];
    const double per_point = static_cast<double>(lasso.cycles) /
                             static_cast<double>(lasso.grid.n_elem * settings.num_folds);
    EXPECT_EQ(per_point > settings.choice.slow_cycles, c.slow) << per_point;
    const CV_Step& step = result.steps[d];
    EXPECT_EQ(step.order, c.slow ? Grid_Order::Largest_First : Grid_Order::Smallest_First);
  }
}

TEST(TunedSearch, ADiverseCurveStopsOnceItHasRisenPastItsMinimum) {
  // The diverse curve chosen here rises past its minimum at its smallest
  // penalties. Stopped there, it holds the same bits at the points it
  // fitted, the choice is the same, and the fit's grid ends where it
  // stopped, its models those of the whole fit at those points (the grid is
  // fitted from its top down); on any threads, with the refit beside the
  // folds (more threads than folds) or after them.
  arma::mat x;
  arma::vec y;
  Same_Sign_Block_Data(40, 40, 0.8, 31, x, y);
  Complete_Fit_Settings settings = Tuned_Settings(Proposal_Rule::One_Se, 0.0);
  settings.lambda_min_ratio = 1e-3;  // (down to where the lasso's curve rises too)
  settings.num_lambdas_sparsity = 30;
  settings.choice.stop_curves = false;
  const Complete_Fit_Result whole = Complete_Fit(x, y, settings);
  settings.choice.stop_curves = true;
  for (const unsigned threads : {1u, 3u, 8u}) {
    settings.solver.num_threads = threads;
    const Complete_Fit_Result stopped = Complete_Fit(x, y, settings);
    ASSERT_EQ(stopped.steps.size(), whole.steps.size());
    for (std::size_t i = 0; i < stopped.steps.size(); ++i) {
      const CV_Step& a = stopped.steps[i];
      const CV_Step& b = whole.steps[i];
      const arma::uword points = a.grid.n_elem;
      if (points < b.grid.n_elem)
        EXPECT_TRUE(a.along == Penalty_Path::Sparsity && a.lambda_fixed > 0) << i;
      EXPECT_TRUE(Bitwise_Equal(a.fold_errors, b.fold_errors.tail_rows(points))) << i;
    }
    const Quorvex_Fit& fit = stopped.fit;
    EXPECT_TRUE(stopped.curve_stopped);
    EXPECT_GT(fit.lambda_diversity_opt, 0);
    EXPECT_EQ(fit.lambda_diversity_opt, whole.fit.lambda_diversity_opt);
    EXPECT_EQ(fit.lambda_sparsity_opt, whole.fit.lambda_sparsity_opt);
    EXPECT_EQ(fit.cv_mse_opt, whole.fit.cv_mse_opt);
    const arma::uword L = fit.lambdas_sparsity.n_elem;
    ASSERT_LT(L, whole.fit.lambdas_sparsity.n_elem);
    EXPECT_TRUE(Bitwise_Equal(fit.lambdas_sparsity, whole.fit.lambdas_sparsity.tail(L)));
    EXPECT_TRUE(Bitwise_Equal(arma::vectorise(fit.betas),
                              arma::vectorise(whole.fit.betas.tail_slices(L))));
  }
  // On the default grid the lasso's curve does not rise past its minimum,
  // and the diverse curve is not asked to stop: it fits its whole grid.
  Complete_Fit_Settings shorter = Tuned_Settings(Proposal_Rule::One_Se, 0.0);
  const Complete_Fit_Result unasked = Complete_Fit(x, y, shorter);
  shorter.choice.stop_curves = false;
  const Complete_Fit_Result never = Complete_Fit(x, y, shorter);
  ASSERT_EQ(unasked.steps.size(), never.steps.size());
  for (std::size_t i = 0; i < unasked.steps.size(); ++i)
    EXPECT_TRUE(Bitwise_Equal(unasked.steps[i].fold_errors, never.steps[i].fold_errors)) << i;
  EXPECT_FALSE(unasked.curve_stopped);
}

TEST(TunedSearch, TheReportedErrorIsThatOfTheReturnedModelsPath) {
  // On data where the search falls back to the lasso, and where it keeps a
  // diversity penalty. With a thread more than folds, threads left idle
  // by the folds' last round (five folds on four threads: three), or as many
  // threads as folds in lockstep (five on five), the refit of a candidate
  // runs beside its folds and is kept when its curve is chosen: the models
  // are those of the refit after.
  arma::mat block_x, same_sign_x;
  arma::vec block_y, same_sign_y;
  Block_Data(40, 30, 0.8, 3, block_x, block_y);
  Same_Sign_Block_Data(40, 40, 0.8, 31, same_sign_x, same_sign_y);
  struct Case {
    bool same_sign;
    Proposal_Rule rule;
    double margin;
    arma::uword threads;
    bool stop_curves = true;  // (a curve that stops is refitted after: its grid is shorter)
    bool lockstep = false;    // diverse curves in lockstep, whatever the data's size, never stopping
  };
  arma::uword kept_beside = 0, kept_idle = 0, kept_lockstep = 0;
  for (const Case c : {Case{false, Proposal_Rule::Min, 1.0, 1}, Case{false, Proposal_Rule::Min, 0.0, 1},
                       Case{false, Proposal_Rule::One_Se, 0.0, 1}, Case{false, Proposal_Rule::Min, 0.0, 6},
                       Case{true, Proposal_Rule::One_Se, 0.0, 1}, Case{true, Proposal_Rule::One_Se, 0.0, 6},
                       Case{true, Proposal_Rule::Min, 0.0, 6},
                       Case{true, Proposal_Rule::One_Se, 0.0, 6, false},
                       Case{true, Proposal_Rule::Min, 0.0, 6, false},
                       Case{true, Proposal_Rule::One_Se, 0.0, 4, false},
                       Case{true, Proposal_Rule::Min, 0.0, 4, false},
                       Case{true, Proposal_Rule::Min, 0.0, 3, false},
                       Case{true, Proposal_Rule::One_Se, 0.0, 5, true, true},
                       Case{true, Proposal_Rule::Min, 0.0, 5, true, true},
                       Case{false, Proposal_Rule::Min, 0.0, 5, true, true}}) {
    const arma::mat& x = c.same_sign ? same_sign_x : block_x;
    const arma::vec& y = c.same_sign ? same_sign_y : block_y;
    Complete_Fit_Settings settings = Tuned_Settings(c.rule, c.margin, c.threads);
    settings.choice.stop_curves = c.stop_curves;
    if (c.lockstep) {
      // (The curves never rise far enough to stop: the refit is along the whole grid.)
      settings.choice.stop_curves_min_values = 0;
      settings.choice.stop_rise = 1e300;
    }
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
    // (Three threads leave one idle: no refit beside.)
    if (c.threads < settings.num_folds && c.threads != 4) EXPECT_FALSE(result.refit_beside_kept);
    if (c.threads > settings.num_folds) kept_beside += result.refit_beside_kept;
    if (c.threads == 4) kept_idle += result.refit_beside_kept;
    if (c.threads == settings.num_folds) kept_lockstep += result.refit_beside_kept;
  }
  EXPECT_GE(kept_beside, 1u);
  EXPECT_GE(kept_idle, 1u);
  EXPECT_GE(kept_lockstep, 1u);
}

TEST(TunedSearch, TheTraceCountsTheWorkKeptWhateverTheThreads) {
  // Diverse curves in lockstep that stop, with the refit at their penalty
  // beside their folds (abandoned where they stop, at a point the threads'
  // timing decides): the trace counts the points kept and the refit used,
  // the same on one thread as on six or eight, run after run.
  arma::mat x;
  arma::vec y;
  Same_Sign_Block_Data(40, 40, 0.8, 6, x, y);
  Complete_Fit_Settings settings = Tuned_Settings(Proposal_Rule::Min, 0.0);
  settings.choice.stop_curves_min_values = 0;
  // (An extended lasso curve is one cross-validation on many threads, two
  // on one, which fits the old grid's points again.)
  settings.choice.max_floor_extensions = 0;
  Trace one;
  settings.solver.trace = &one;
  const Complete_Fit_Result serial = Complete_Fit(x, y, settings);
  bool stopped = false;
  for (const CV_Step& step : serial.steps)
    stopped = stopped || (step.along == Penalty_Path::Sparsity && step.lambda_fixed > 0 &&
                          step.grid.n_elem < serial.steps[0].grid.n_elem);
  ASSERT_TRUE(stopped);  // the fixture is the case it stands for
  for (const unsigned threads : {6u, 8u, 6u, 8u}) {
    SCOPED_TRACE(testing::Message() << "threads " << threads);
    Trace many;
    settings.solver.trace = &many;
    settings.solver.num_threads = threads;
    Complete_Fit(x, y, settings);
    EXPECT_EQ(many.solves, one.solves);
    EXPECT_EQ(many.cycles, one.cycles);
  }
}

TEST(TunedSearch, TheOnlyCurveIsRefittedBesideItsFoldsOnTwoThreads) {
  // At a given diversity penalty, and for one model (whose lasso curve is
  // the only one), the curve's refit is the fit's: on two threads it runs
  // beside the folds and is kept, and the models are those of the refit
  // after.
  arma::mat x;
  arma::vec y;
  Same_Sign_Block_Data(40, 40, 0.8, 31, x, y);
  for (const bool fixed : {true, false}) {
    Complete_Fit_Settings settings = Tuned_Settings(Proposal_Rule::One_Se, 0.0, 2);
    if (fixed) {
      settings.choice.fixed_diversity = true;
      settings.choice.lambda_diversity = 0.5;
    } else {
      settings.solver.num_models = 1;
    }
    const Complete_Fit_Result result = Complete_Fit(x, y, settings);
    EXPECT_TRUE(result.refit_beside_kept) << fixed;
    const Quorvex_Fit& fit = result.fit;
    const arma::cube refit = Fit_Grid(x, y, Penalty_Path::Sparsity, fit.lambdas_sparsity,
                                      fit.lambda_diversity_opt, settings.solver);
    EXPECT_TRUE(Bitwise_Equal(arma::vectorise(refit), arma::vectorise(fit.betas))) << fixed;
    settings.solver.num_threads = 1;
    const Complete_Fit_Result alone = Complete_Fit(x, y, settings);
    EXPECT_FALSE(alone.refit_beside_kept) << fixed;
    EXPECT_TRUE(Bitwise_Equal(arma::vectorise(alone.fit.betas), arma::vectorise(fit.betas)))
        << fixed;
  }
}

TEST(TunedSearch, TheLassosRefitMadeBesideTheSearchIsTheFit) {
  // Where the search falls back to the lasso, the lasso's refit made beside
  // the diversity-grid search (on more than one thread) is the fit's: the
  // models of the refit made after it on one thread, bit for bit, as a cube
  // and point by point (the host's path, with a logistic fit's intercepts).
  // The search waits for it here; where it does not, the refit is kept or
  // abandoned as the threads' timing has it, and the models are the same.
  // The progress test has the case on three threads too.
  arma::mat x;
  arma::vec y;
  Block_Data(40, 30, 0.8, 3, x, y);
  arma::arma_rng::set_seed(9);
  const arma::mat bx = arma::randn(80, 20);
  const arma::vec eta = 0.5 + 1.5 * bx.col(0) - bx.col(1) + bx.col(2);
  const arma::vec by =
      arma::conv_to<arma::vec>::from(arma::randu(80) < 1 / (1 + arma::exp(-eta)));
  struct Case { bool binomial; bool by_points; };
  for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << "binomial " << c.binomial << ", points " << c.by_points);
    struct Outcome { Complete_Fit_Result result; arma::cube betas; arma::mat intercepts; };
    const auto fit_on = [&](const unsigned threads, const bool waits) {
      Complete_Fit_Settings settings = Tuned_Settings(Proposal_Rule::One_Se, 1.0, threads);
      settings.choice.search_waits_for_refit = waits;
      if (c.binomial) {
        settings.solver.family = Family::Binomial;
        settings.solver.data.measure = Error_Measure::Deviance;
        settings.choice.margin = 2.0;  // (the lasso, as the case asks)
      }
      Outcome out;
      const arma::uword p = c.binomial ? bx.n_cols : x.n_cols;
      if (c.by_points) {
        settings.on_final_grid = [&](const arma::vec& grid) {
          out.betas.set_size(p, settings.solver.num_models, grid.n_elem);
          out.betas.fill(arma::datum::nan);
          out.intercepts.set_size(settings.solver.num_models, grid.n_elem);
          out.intercepts.fill(arma::datum::nan);
        };
        settings.on_final_point = [&](const arma::uword l, const arma::mat& point) {
          out.betas.slice(l) = point;
        };
        settings.on_final_intercepts = [&](const arma::uword l, const arma::rowvec& point) {
          out.intercepts.col(l) = point.t();
        };
      }
      out.result = c.binomial ? Complete_Fit(bx, by, settings) : Complete_Fit(x, y, settings);
      if (!c.by_points) out.betas = out.result.fit.betas;
      return out;
    };
    const Outcome one = fit_on(1, false);
    ASSERT_EQ(one.result.fit.lambda_diversity_opt, 0.0);
    ASSERT_TRUE(one.result.diversity_tried);
    EXPECT_FALSE(one.result.refit_beside_search_kept);
    EXPECT_TRUE(one.betas.is_finite());
    for (const bool waits : {true, false}) {
      const Outcome three = fit_on(3, waits);
      if (waits) EXPECT_TRUE(three.result.refit_beside_search_kept);
      // (Point by point its zeros are handed on without their sign: the
      // host keeps only the non-zeros.)
      const arma::vec a = arma::vectorise(one.betas), b = arma::vectorise(three.betas);
      EXPECT_TRUE(c.by_points ? Bitwise_Equal_Up_To_Zero_Sign(a, b) : Bitwise_Equal(a, b)) << waits;
      if (c.binomial && c.by_points) {
        EXPECT_TRUE(one.intercepts.is_finite());
        EXPECT_TRUE(
            Bitwise_Equal(arma::vectorise(one.intercepts), arma::vectorise(three.intercepts)));
      }
    }
  }
}

TEST(TunedSearch, ResultsDoNotDependOnTheNumberOfThreads) {
  arma::mat x;
  arma::vec y;
  Block_Data(50, 40, 0.5, 8, x, y);
  const Complete_Fit_Result one = Complete_Fit(x, y, Tuned_Settings(Proposal_Rule::One_Se, 0.5, 1));
  // Fewer threads than folds, and one more (the refit beside the folds).
  for (const arma::uword threads : {3u, 6u}) {
    const Complete_Fit_Result many =
        Complete_Fit(x, y, Tuned_Settings(Proposal_Rule::One_Se, 0.5, threads));
    ASSERT_EQ(one.steps.size(), many.steps.size());
    for (std::size_t i = 0; i < one.steps.size(); ++i)
      EXPECT_TRUE(Bitwise_Equal(one.steps[i].fold_errors, many.steps[i].fold_errors)) << i;
    EXPECT_EQ(one.chosen_step, many.chosen_step);
    EXPECT_TRUE(Bitwise_Equal(arma::vectorise(one.fit.betas), arma::vectorise(many.fit.betas)));
    EXPECT_EQ(one.fit.lambda_diversity_opt, many.fit.lambda_diversity_opt);
  }
}

// The progress a fit reports, in seconds spent and expected: the time it
// expects is never less than the time spent, the time spent never goes
// back, and at the end nothing is left: on a grid extended twice, on a
// search that falls back to the lasso, and on one that keeps a diversity
// penalty whose curve extended the floor, with its refit made beside the
// folds.
TEST(TunedSearch, ProgressExpectsTheTimeTheFitTakes) {
  arma::mat floor_x, block_x, same_sign_x;
  arma::vec floor_y, block_y, same_sign_y;
  Block_Data(30, 40, 1e-4, 5, floor_x, floor_y);
  Block_Data(40, 30, 0.8, 3, block_x, block_y);
  Same_Sign_Block_Data(40, 40, 0.8, 31, same_sign_x, same_sign_y);
  struct Case { const arma::mat& x; const arma::vec& y; double margin; arma::uword threads;
                arma::uword extensions; bool diverse; bool stop_path; };
  for (const Case& c : {Case{floor_x, floor_y, 0.5, 1, 2, false, false},
                        Case{floor_x, floor_y, 0.5, 1, 0, false, true},
                        Case{block_x, block_y, 1.0, 1, 0, false, true},
                        Case{block_x, block_y, 1.0, 3, 0, false, true},
                        Case{same_sign_x, same_sign_y, 0.0, 6, 1, true, true}}) {
    Complete_Fit_Settings settings = Tuned_Settings(Proposal_Rule::One_Se, c.margin, c.threads);
    settings.stop_path = c.stop_path;
    Run_Control control;
    control.poll_interval = std::chrono::milliseconds(0);
    std::vector<std::pair<double, double>> polls;
    control.on_poll = [&](const Run_Control& r) {
      if (r.progress) polls.push_back(r.progress());
    };
    settings.solver.control = &control;
    const Complete_Fit_Result result = Complete_Fit(c.x, c.y, settings);
    // The fixture is the case it stands for.
    SCOPED_TRACE(testing::Message() << "margin " << c.margin << ", threads " << c.threads);
    ASSERT_EQ(result.floor_extensions, c.extensions);
    ASSERT_EQ(result.path_stopped, c.stop_path && &c.x == &floor_x);
    ASSERT_EQ(result.fit.lambda_diversity_opt > 0, c.diverse);
    ASSERT_GT(polls.size(), 10u);
    for (std::size_t i = 0; i < polls.size(); ++i) {
      EXPECT_GT(polls[i].second, 0);
      EXPECT_LE(polls[i].first, polls[i].second);
      if (i > 0) EXPECT_GE(polls[i].first, polls[i - 1].first);
    }
    ASSERT_TRUE(static_cast<bool>(control.progress));
    const std::pair<double, double> last = control.progress();
    EXPECT_EQ(last.first, last.second);
  }
}

TEST(TunedSearch, AFloorChoiceExtendsTheGridDownward) {
  // Almost no noise: the best penalty lies far below the default floor.
  arma::mat x;
  arma::vec y;
  Block_Data(30, 40, 0.01, 5, x, y);
  Complete_Fit_Settings settings = Tuned_Settings(Proposal_Rule::One_Se, 0.5);
  settings.stop_path = false;  // (the path of so little noise stops above the floor)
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

// The default grid ends where the lasso path of the whole data stops: the
// share of the deviance it explains reaches 0.999, or grows by less than
// 1e-5 of itself from one point to the next; its floor is then not
// extended. A given grid runs to its end.
TEST(TunedSearch, TheGridEndsWhereTheLassoPathStops) {
  arma::mat x;
  arma::vec y;
  Block_Data(30, 40, 0.01, 5, x, y);  // so little noise that the path saturates
  Complete_Fit_Settings settings = Tuned_Settings(Proposal_Rule::One_Se, 0.5);
  const Complete_Fit_Result result = Complete_Fit(x, y, settings);
  const arma::vec& grid = result.fit.lambdas_sparsity;
  ASSERT_TRUE(result.path_stopped);
  EXPECT_EQ(result.floor_extensions, 0u);
  EXPECT_LT(grid.n_elem, 20u);
  EXPECT_GE(grid.n_elem, settings.path_stop.min_points);
  EXPECT_NEAR(result.eps, grid(0) / grid(grid.n_elem - 1), 1e-15);
  for (const CV_Step& step : result.steps)
    if (step.along == Penalty_Path::Sparsity) EXPECT_EQ(step.grid.n_elem, grid.n_elem);
  // The default grid, of which the stopped one is the top: the share the
  // lasso explains (least squares on the standardised columns, from the
  // refit without diversity) meets the rule at the last point and nowhere
  // before it.
  Complete_Fit_Settings full = settings;
  full.stop_path = false;
  full.choice.fixed_diversity = true;
  full.choice.lambda_diversity = 0;
  const Complete_Fit_Result unstopped = Complete_Fit(x, y, full);
  const arma::vec& all = unstopped.fit.lambdas_sparsity;
  ASSERT_EQ(all.n_elem, 20u);
  EXPECT_TRUE(Bitwise_Equal(arma::vec(all.tail(grid.n_elem)), grid));
  const arma::vec centred = y - arma::mean(y);
  const arma::mat xc = x.each_row() - arma::mean(x, 0);
  arma::vec explained(all.n_elem);
  for (arma::uword l = 0; l < all.n_elem; ++l) {
    const arma::vec residual = centred - xc * unstopped.fit.betas.slice(l).col(0);
    explained(l) = 1 - arma::dot(residual, residual) / arma::dot(centred, centred);
  }
  const auto meets = [&](const arma::uword l) {
    return explained(l) >= 0.999 || explained(l) - explained(l + 1) < 1e-5 * explained(l);
  };
  const arma::uword last = all.n_elem - grid.n_elem;  // the smallest penalty fitted
  EXPECT_TRUE(meets(last)) << explained(last);
  for (arma::uword l = last + 1; l + settings.path_stop.min_points <= all.n_elem; ++l)
    EXPECT_FALSE(meets(l)) << l << ": " << explained(l);
  // A given grid is fitted to its end.
  Complete_Fit_Settings given = settings;
  given.lambdas_sparsity = all;
  EXPECT_EQ(Complete_Fit(x, y, given).fit.lambdas_sparsity.n_elem, 20u);
}

// An extended lasso curve fits the lasso path of the whole data beside its
// folds, which stop where it does: its step, the grid and the models are
// those of the curve along the extended grid cut where the path stops, on
// any number of threads, with the same trace; where the path stopped at the
// old floor itself nothing is extended.
TEST(TunedSearch, AnExtendedLassoCurveEndsWhereThePathStops) {
  struct Case { double noise; unsigned seed; bool extended; };
  for (const Case c : {Case{0.08, 5, true}, Case{0.05, 6, false}}) {
    SCOPED_TRACE(testing::Message() << "noise " << c.noise);
    arma::mat x;
    arma::vec y;
    Block_Data(30, 40, c.noise, c.seed, x, y);
    Complete_Fit_Settings settings = Tuned_Settings(Proposal_Rule::One_Se, 0.5);
    // The grid extended once, without the path's stop, and where the path stops on it.
    Complete_Fit_Settings unstopped = settings;
    unstopped.stop_path = false;
    unstopped.choice.max_floor_extensions = 1;
    const Complete_Fit_Result whole = Complete_Fit(x, y, unstopped);
    ASSERT_EQ(whole.floor_extensions, 1u);  // the fixture is the case it stands for
    const arma::vec& extended = whole.fit.lambdas_sparsity;
    const arma::uword first = Path_Start(Standardise_Grid_Data(Design(x), y, settings.solver.data),
                                         extended, settings.solver, settings.path_stop);
    ASSERT_EQ(first < extended.n_elem - 20, c.extended);
    const arma::vec expected = c.extended ? arma::vec(extended.tail(extended.n_elem - first))
                                          : arma::vec(extended.tail(20));
    Trace first_trace;
    for (const unsigned threads : {3u, 8u, 1u}) {
      SCOPED_TRACE(testing::Message() << "threads " << threads);
      Complete_Fit_Settings on = settings;
      on.solver.num_threads = threads;
      Trace trace;
      on.solver.trace = &trace;
      const Complete_Fit_Result result = Complete_Fit(x, y, on);
      on.solver.trace = nullptr;
      if (threads == 3) first_trace = trace;
      // (One thread fits the old grid's points again on the extended grid.)
      if (threads == 1 && c.extended) {
        EXPECT_GT(trace.cycles, first_trace.cycles);
      } else {
        EXPECT_EQ(trace.cycles, first_trace.cycles);
        EXPECT_EQ(trace.solves, first_trace.solves);
      }
      // The lasso's first curve: the fold errors along the default grid.
      const arma::vec top = extended.tail(20);
      ASSERT_TRUE(Bitwise_Equal(result.steps.at(0).grid, top));
      EXPECT_TRUE(Bitwise_Equal(result.steps[0].fold_errors,
                                CV_Fold_Errors(x, y, Contiguous_Folds(30, 5),
                                               Penalty_Path::Sparsity, top, 0.0, on.solver)));
      EXPECT_TRUE(result.path_stopped);
      EXPECT_EQ(result.floor_extensions, c.extended ? 1u : 0u);
      ASSERT_TRUE(Bitwise_Equal(result.fit.lambdas_sparsity, expected));
      // The lasso's last curve: the fold errors along the cut grid.
      const CV_Step& lasso = result.steps.at(c.extended ? 1 : 0);
      ASSERT_TRUE(Bitwise_Equal(lasso.grid, expected));
      const arma::mat direct = CV_Fold_Errors(x, y, Contiguous_Folds(30, 5), Penalty_Path::Sparsity,
                                              expected, 0.0, on.solver);
      EXPECT_TRUE(Bitwise_Equal(lasso.fold_errors, direct));
      const arma::cube refit = Fit_Grid(x, y, Penalty_Path::Sparsity, expected,
                                        result.fit.lambda_diversity_opt, on.solver);
      EXPECT_TRUE(Bitwise_Equal(arma::vectorise(refit), arma::vectorise(result.fit.betas)));
    }
  }
}

TEST(TunedSearch, TheLassoCurveAndItsExtensionInOneCrossValidationAreTheTwoCurves) {
  // The same steps, bit for bit, as the lasso curve and its extension
  // cross-validated one after the other: where the extension is made, where
  // the curve's minimum is above its floor (the folds stop at it), where
  // the path stops at the floor and where it stops above it.
  struct Case { arma::uword n, p; double noise; unsigned seed; };
  for (const Case c : {Case{30, 40, 0.08, 5}, Case{30, 40, 0.05, 6}, Case{40, 30, 0.8, 4},
                       Case{30, 200, 0.05, 3}}) {
    SCOPED_TRACE(testing::Message() << "noise " << c.noise << " seed " << c.seed);
    arma::mat x;
    arma::vec y;
    Block_Data(c.n, c.p, c.noise, c.seed, x, y);
    for (const unsigned threads : {2u, 8u}) {
      SCOPED_TRACE(testing::Message() << "threads " << threads);
      Complete_Fit_Settings settings = Tuned_Settings(Proposal_Rule::One_Se, 0.5, threads);
      Complete_Fit_Settings apart = settings;
      apart.choice.extension_in_lockstep_max_values = 0;
      Trace together_trace, apart_trace;
      settings.solver.trace = &together_trace;
      apart.solver.trace = &apart_trace;
      const Complete_Fit_Result together = Complete_Fit(x, y, settings);
      const Complete_Fit_Result one_by_one = Complete_Fit(x, y, apart);
      ASSERT_EQ(together.steps.size(), one_by_one.steps.size());
      for (std::size_t i = 0; i < together.steps.size(); ++i) {
        const CV_Step& a = together.steps[i];
        const CV_Step& b = one_by_one.steps[i];
        EXPECT_TRUE(a.along == b.along && Bitwise_Equal(a.grid, b.grid) &&
                    Bitwise_Equal(a.fold_errors, b.fold_errors) &&
                    Bitwise_Equal(a.errors, b.errors))
            << "step " << i;
        EXPECT_EQ(a.cycles, b.cycles) << "step " << i;
        EXPECT_EQ(a.path_at_floor, b.path_at_floor) << "step " << i;
      }
      EXPECT_EQ(together.floor_extensions, one_by_one.floor_extensions);
      EXPECT_EQ(together.path_stopped, one_by_one.path_stopped);
      EXPECT_TRUE(Bitwise_Equal(together.fit.lambdas_sparsity, one_by_one.fit.lambdas_sparsity));
      EXPECT_TRUE(Bitwise_Equal(arma::vectorise(together.fit.betas),
                                arma::vectorise(one_by_one.fit.betas)));
      // The old grid's points are fitted once where the extension is made.
      // (On 2 threads nothing the threads' timing decides is counted; on 8
      // the refits beside the curves' folds are abandoned where they stop.)
      if (threads == 2 && together.floor_extensions > 0)
        EXPECT_LT(together_trace.cycles, apart_trace.cycles);
      if (threads == 2 && together.floor_extensions == 0)
        EXPECT_EQ(together_trace.cycles, apart_trace.cycles);
    }
  }
}

TEST(TunedSearch, AGivenGridAndDiversityAreCrossValidatedWithoutASearch) {
  arma::mat x;
  arma::vec y;
  Block_Data(40, 30, 0.8, 4, x, y);
  Complete_Fit_Settings settings = Tuned_Settings(Proposal_Rule::One_Se, 0.5);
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
  Complete_Fit_Settings settings = Tuned_Settings(Proposal_Rule::Min, 0.0);
  settings.choice.max_passes = 10;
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
  // The default search makes one pass, whatever the margin.
  settings.choice.continue_margin = 0.0;
  settings.choice.max_passes = Choice_Settings().max_passes;
  EXPECT_EQ(diversity_steps(Complete_Fit(x, y, settings)), 1u);
}
