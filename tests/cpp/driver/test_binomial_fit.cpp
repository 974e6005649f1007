// The complete fit of the logistic model: the tuned search on the
// cross-validated deviance, its grid cut where the path ends, the same
// choice on any number of threads.
#include <gtest/gtest.h>

#include <cmath>

#include "driver.h"
#include "paths.h"

namespace {

Complete_Fit_Settings Binomial_Fit_Settings(const arma::uword G, const unsigned threads) {
  Complete_Fit_Settings settings;
  settings.solver.family = Family::Binomial;
  settings.solver.data.measure = Error_Measure::Deviance;
  settings.solver.num_models = G;
  settings.solver.num_threads = threads;
  settings.solver.tolerance = 1e-8;
  settings.num_lambdas_sparsity = 30;
  settings.num_lambdas_diversity = 8;
  settings.num_folds = 5;
  return settings;
}

}  // namespace

TEST(BinomialFit, ChoosesTheMinimumOfItsCurveOnAnyThreads) {
  arma::arma_rng::set_seed(9);
  const arma::mat x = arma::randn(80, 20);
  const arma::vec eta = 0.5 + 1.5 * x.col(0) - x.col(1) + x.col(2);
  const arma::vec y = arma::conv_to<arma::vec>::from(arma::randu(80) < 1 / (1 + arma::exp(-eta)));
  for (const arma::uword G : {1u, 4u}) {
    const Complete_Fit_Result one = Complete_Fit(x, y, Binomial_Fit_Settings(G, 1));
    const Complete_Fit_Result four = Complete_Fit(x, y, Binomial_Fit_Settings(G, 4));
    const Quorvex_Fit& fit = one.fit;
    EXPECT_TRUE(fit.betas.is_finite()) << G;
    EXPECT_EQ(fit.betas.n_slices, fit.lambdas_sparsity.n_elem) << G;
    // The chosen point is where its curve is lowest, a deviance below the
    // null model's (1.38 per row here; cv.glmnet's lasso curve on these
    // folds has its minimum 1.234 too).
    const CV_Step& chosen = one.steps[one.chosen_step];
    EXPECT_EQ(fit.cv_mse_opt, chosen.errors.min()) << G;
    EXPECT_LT(fit.cv_mse_opt, 1.3) << G;
    EXPECT_GT(arma::accu(fit.betas.slice(static_cast<arma::uword>(fit.index_opt) - 1) != 0), 0u)
        << G;
    EXPECT_EQ(fit.lambda_sparsity_opt, four.fit.lambda_sparsity_opt) << G;
    EXPECT_EQ(fit.lambda_diversity_opt, four.fit.lambda_diversity_opt) << G;
    EXPECT_EQ(fit.cv_mse_opt, four.fit.cv_mse_opt) << G;
  }
}

TEST(BinomialFit, SeparatedClassesGiveAShorterFiniteGrid) {
  arma::arma_rng::set_seed(10);
  const arma::mat x = arma::randn(60, 5);
  const arma::vec y = arma::conv_to<arma::vec>::from(x.col(0) + 0.5 * x.col(1) > 0);
  Complete_Fit_Settings settings = Binomial_Fit_Settings(3, 2);
  settings.num_lambdas_sparsity = 100;
  settings.lambda_min_ratio = 1e-6;
  const Complete_Fit_Result result = Complete_Fit(x, y, settings);
  EXPECT_LT(result.fit.lambdas_sparsity.n_elem, 100u);
  EXPECT_TRUE(result.fit.betas.is_finite());
  for (const CV_Step& step : result.steps) EXPECT_TRUE(step.errors.is_finite());
}
