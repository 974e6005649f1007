// Logistic fits along the paths: the grid's top, the early end of a path,
// invariances of the fit (repeated rows as weights, swapped classes, a
// sparse x), the held-out measures and their cross-validation on threads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "paths.h"
#include "path/fold_errors.h"

namespace {

struct Binary_Data {
  arma::mat x;
  arma::vec y;
};

Binary_Data Make_Binary(const arma::uword n, const arma::uword p, const unsigned seed) {
  arma::arma_rng::set_seed(seed);
  Binary_Data data;
  data.x = arma::randn(n, p) * 2 + 1;
  const arma::vec eta = -0.4 + data.x.col(0) - 0.7 * data.x.col(1);
  data.y = arma::conv_to<arma::vec>::from(arma::randu(n) < 1 / (1 + arma::exp(-eta)));
  return data;
}

Solver_Settings Binomial_Settings(const arma::uword G) {
  Solver_Settings settings = Routine_Settings(1, G, 1e-14, 100000);
  settings.family = Family::Binomial;
  return settings;
}

struct Path_Fit {
  arma::cube betas;      // p x G x L on the data's scale
  arma::mat intercepts;  // G x L
  arma::uword first_fitted = 0;
  arma::vec ratios;      // deviance explained per point
};

// With `end_early` the path ends as the default grid of a logistic fit does.
Path_Fit Fit_Path(const Design& x, const arma::vec& y, const arma::vec& grid,
                  const double lambda_diversity, const Solver_Settings& settings,
                  const bool end_early = false) {
  Binomial_Path_End end;
  const Grid_Data data = Standardise_Binomial_Data(x, y, settings.data);
  Path_Fit fit;
  fit.betas.zeros(x.n_cols, settings.num_models, grid.n_elem);
  fit.intercepts.zeros(settings.num_models, grid.n_elem);
  fit.ratios.zeros(grid.n_elem);
  fit.first_fitted = grid.n_elem;
  Fit_Grid_Points(data, Penalty_Path::Sparsity, grid, lambda_diversity, settings,
                  [&](const Grid_Point& point) {
                    fit.betas.slice(point.index) = point.betas;
                    fit.intercepts.col(point.index) = point.intercepts->t();
                    fit.ratios[point.index] = point.deviance_ratio;
                    fit.first_fitted = point.index;
                    if (end_early && end.Ends(point.deviance_ratio)) *point.stop = true;
                  });
  return fit;
}

}  // namespace

TEST(BinomialPath, GridTopIsTheFirstPenaltyThatKeepsEveryCoefficientZero) {
  const Binary_Data d = Make_Binary(60, 5, 1);
  const Solver_Settings settings = Binomial_Settings(1);
  const double top = Binomial_Sparsity_Top(Standardise_Binomial_Data(d.x, d.y), 1, true);
  const Path_Fit at = Fit_Path(d.x, d.y, arma::vec{top * 0.99, top}, 0, settings);
  EXPECT_EQ(arma::abs(at.betas.slice(1)).max(), 0);
  EXPECT_GT(arma::abs(at.betas.slice(0)).max(), 0);
  // At the top the intercept is the log-odds of the mean.
  const double mean = arma::mean(d.y);
  EXPECT_NEAR(at.intercepts(0, 1), std::log(mean / (1 - mean)), 1e-12);
}

TEST(BinomialPath, SeparatedClassesEndThePathEarlyWithFiniteCoefficients) {
  Binary_Data d = Make_Binary(40, 4, 2);
  d.y = arma::conv_to<arma::vec>::from(d.x.col(0) > 1);
  const double top = Binomial_Sparsity_Top(Standardise_Binomial_Data(d.x, d.y), 1, true);
  const arma::vec grid = Log_Spaced_Grid(top, 1e-6, 100);
  // Without diversity the models explain the classes; with it they are
  // held apart, and the path ends where the deviance stops falling.
  struct Case {
    arma::uword G;
    double lambda_diversity;
    bool explained;
  };
  for (const Case& c : {Case{1, 0, true}, Case{3, 0, true}, Case{3, 0.01, false}}) {
    const Path_Fit fit =
        Fit_Path(d.x, d.y, grid, c.lambda_diversity, Binomial_Settings(c.G), true);
    const std::string name = std::to_string(c.G) + " models, diversity " +
                             std::to_string(c.lambda_diversity);
    EXPECT_GT(fit.first_fitted, 0u) << name;
    if (c.explained)
      EXPECT_GE(fit.ratios[fit.first_fitted], binomial_path_deviance_explained) << name;
    else
      EXPECT_LT(fit.ratios[fit.first_fitted] - fit.ratios[fit.first_fitted + 1],
                binomial_path_least_gain) << name;
    EXPECT_TRUE(fit.betas.is_finite()) << name;
    EXPECT_TRUE(fit.intercepts.is_finite()) << name;
  }
}

TEST(BinomialPath, InvariancesOfTheFit) {
  const Binary_Data d = Make_Binary(50, 4, 3);
  const arma::vec grid = {0.005, 0.02, 0.08};
  const Solver_Settings settings = Binomial_Settings(3);
  const double diversity = 0.05;
  const Path_Fit plain = Fit_Path(d.x, d.y, grid, diversity, settings);
  ASSERT_GT(arma::abs(plain.betas).max(), 0);

  // Row 0 given twice is row 0 of weight 2.
  const arma::mat x_twice = arma::join_cols(d.x.row(0), d.x);
  const arma::vec y_twice = arma::join_cols(d.y.rows(0, 0), d.y);
  arma::vec weights(d.x.n_rows, arma::fill::ones);
  weights[0] = 2;
  Solver_Settings weighted = settings;
  weighted.data.weights = &weights;
  const Path_Fit repeated = Fit_Path(x_twice, y_twice, grid, diversity, settings);
  const Path_Fit by_weight = Fit_Path(d.x, d.y, grid, diversity, weighted);
  EXPECT_LT(arma::abs(repeated.betas - by_weight.betas).max(), 1e-9);
  EXPECT_LT(arma::abs(repeated.intercepts - by_weight.intercepts).max(), 1e-9);

  // Swapping the classes negates every coefficient and intercept.
  const Path_Fit swapped = Fit_Path(d.x, 1 - d.y, grid, diversity, settings);
  EXPECT_LT(arma::abs(swapped.betas + plain.betas).max(), 1e-9);
  EXPECT_LT(arma::abs(swapped.intercepts + plain.intercepts).max(), 1e-9);

  // A sparse x gives the dense fit.
  arma::mat x_sparse_values = d.x;
  x_sparse_values.elem(arma::find(arma::abs(x_sparse_values) < 1)).zeros();
  const arma::sp_mat x_sparse(x_sparse_values);
  const Path_Fit dense = Fit_Path(x_sparse_values, d.y, grid, diversity, settings);
  const Path_Fit sparse = Fit_Path(Design(x_sparse), d.y, grid, diversity, settings);
  EXPECT_LT(arma::abs(dense.betas - sparse.betas).max(), 1e-9);
  EXPECT_LT(arma::abs(dense.intercepts - sparse.intercepts).max(), 1e-9);
}

TEST(BinomialMeasures, HeldOutErrorsOfOneFold) {
  // Three rows of y (1, 0, 1) at probabilities (0.8, 0.4, 0.3), of n = 6.
  const arma::vec y = {1, 0, 1}, p = {0.8, 0.4, 0.3};
  const double n = 6;
  struct Case {
    std::string name;
    Error_Measure measure;
    double expected;
  };
  const Case cases[] = {
      {"deviance", Error_Measure::Deviance,
       -2 * (std::log(0.8) + std::log(0.6) + std::log(0.3)) / n},
      {"class", Error_Measure::Misclassification, 1 / n},
      {"mse", Error_Measure::Squared, 2 * (0.04 + 0.16 + 0.49) / n},
      {"mae", Error_Measure::Absolute, 2 * (0.2 + 0.4 + 0.7) / n},
      // Pairs (success, failure): (0.8, 0.4) concordant, (0.3, 0.4) not.
      {"auc", Error_Measure::Auc, -0.5 * 3 / n},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(Binomial_Held_Out_Error(y, arma::vec(), p, c.measure, n), c.expected, 1e-14)
        << c.name;
  // Weights count rows; the AUC counts ties 1/2 and weighs its fold.
  EXPECT_NEAR(Binomial_Held_Out_Error(y, arma::vec{2, 1, 0}, p, Error_Measure::Misclassification, n),
              0, 1e-15);
  EXPECT_NEAR(Weighted_Auc(arma::vec{1, 0, 1}, arma::vec{1, 1, 3}, arma::vec{0.5, 0.5, 0.9}),
              (0.5 + 3) / 4, 1e-15);
  EXPECT_NEAR(Binomial_Held_Out_Error(y, arma::vec{1, 1, 4}, p, Error_Measure::Auc, n),
              -(1.0 / 5) * 6 / n, 1e-15);
}

TEST(BinomialMeasures, FoldErrorsOnThreadsAreThoseOfOneThread) {
  const Binary_Data d = Make_Binary(90, 30, 4);
  const double top = Binomial_Sparsity_Top(Standardise_Binomial_Data(d.x, d.y), 1, true);
  const arma::vec grid = Log_Spaced_Grid(top, 0.01, 12);
  const std::vector<arma::uvec> folds = Contiguous_Folds(d.x.n_rows, 5);
  for (const Error_Measure measure :
       {Error_Measure::Deviance, Error_Measure::Misclassification, Error_Measure::Auc}) {
    Solver_Settings one = Binomial_Settings(4);
    one.data.measure = measure;
    one.tolerance = 1e-8;
    Solver_Settings four = one;
    four.num_threads = 4;
    const arma::mat a = CV_Fold_Errors(Design(d.x), d.y, folds, Penalty_Path::Sparsity, grid,
                                       0.02, one);
    const arma::mat b = CV_Fold_Errors(Design(d.x), d.y, folds, Penalty_Path::Sparsity, grid,
                                       0.02, four);
    EXPECT_EQ(arma::accu(a != b), 0u);
    EXPECT_TRUE(a.is_finite());
    // The sparse x shares its rows among the folds: the same errors.
    const arma::mat c = CV_Fold_Errors(Design(arma::sp_mat(d.x)), d.y, folds,
                                       Penalty_Path::Sparsity, grid, 0.02, four);
    EXPECT_LT(arma::abs(a - c).max(), 1e-6);
  }
}
