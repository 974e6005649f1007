// Sparse data: the plain sweep over a compressed sparse x standardised on the
// fly against the dense plain sweep on the same matrix made dense, along a
// grid, in the cross-validation (folds sharing x, a column constant on a
// fold's training rows, threads) and in the complete fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver.h"
#include "paths.h"
#include "test_support.h"

namespace {

struct Sparse_Problem {
  arma::mat dense;
  arma::sp_mat sparse;
  arma::vec y;
};

// About `density` of the entries non-zero (positive counts, so that the
// columns have means far from 0) and a row without any; y depends on the
// first columns.
Sparse_Problem Make_Sparse_Problem(const arma::uword n, const arma::uword p, const double density,
                                   const unsigned seed) {
  arma::arma_rng::set_seed(seed);
  Sparse_Problem problem;
  arma::mat mask = arma::randu(n, p);
  problem.dense = arma::floor(1 + 4 * arma::randu(n, p)) % (mask < density);
  problem.dense.row(5).zeros();
  problem.dense.col(1) += problem.dense.col(0);  // correlated, so that models compete
  arma::vec beta(p, arma::fill::zeros);
  beta.head(5) = arma::vec{1.5, -1, 0, 0.8, 0.6};
  problem.y = problem.dense * beta + 0.5 * arma::randn(n) + 3;
  problem.sparse = arma::sp_mat(problem.dense);
  return problem;
}

// Largest difference relative to the largest coefficient.
double Relative_Difference(const arma::cube& a, const arma::cube& b) {
  return arma::abs(a - b).max() / std::max(1e-300, arma::abs(a).max());
}

struct Options_Case {
  std::string name;
  bool weighted, factors, intercept, standardize;
};

const Options_Case option_cases[] = {
    {"plain", false, false, true, true},
    {"weights", true, false, true, true},
    {"penalty factors", false, true, true, true},
    {"no intercept", false, false, false, true},
    {"no standardisation", false, false, true, false},
    {"everything", true, true, false, false},
};

// The options of a case; the vectors live in `weights` and `factors`.
Data_Options Options_Of(const Options_Case& c, const arma::uword n, const arma::uword p,
                        arma::vec& weights, arma::vec& factors) {
  Data_Options options;
  if (c.weighted) {
    weights = arma::floor(3 * arma::randu(n));  // zeros among them
    weights(0) = 2;
    options.weights = &weights;
  }
  if (c.factors) {
    factors = arma::ones(p);
    factors(0) = 0;  // unpenalised
    factors(3) = 2;
    options.penalty_factors = &factors;
  }
  options.intercept = c.intercept;
  options.standardize = c.standardize;
  return options;
}

}  // namespace

TEST(SparseSweep, GridFitsAreThoseOfTheDensePlainSweep) {
  const Sparse_Problem problem = Make_Sparse_Problem(60, 30, 0.2, 3);
  const arma::vec grid = arma::exp(arma::linspace(std::log(0.02), std::log(0.5), 8));
  struct Penalties { double alpha; arma::uword G; double diversity; };
  // (G models without diversity: only model 0 is swept, and copied.)
  for (const Penalties& penalties : {Penalties{1.0, 1, 0.0}, Penalties{1.0, 3, 0.0},
                                     Penalties{1.0, 3, 0.4}, Penalties{0.6, 4, 1.0}})
    for (const Options_Case& c : option_cases) {
      SCOPED_TRACE(c.name + ", G = " + std::to_string(penalties.G));
      arma::vec weights, factors;
      Solver_Settings settings = Routine_Settings(penalties.alpha, penalties.G, 1e-14, 100000);
      settings.data = Options_Of(c, problem.dense.n_rows, problem.dense.n_cols, weights, factors);
      settings.mode = Sweep_Mode::Plain;
      Trace dense_trace, sparse_trace;
      settings.trace = &dense_trace;
      const arma::cube dense =
          Fit_Grid(problem.dense, problem.y, Penalty_Path::Sparsity, grid, penalties.diversity,
                   settings);
      settings.trace = &sparse_trace;
      const arma::cube sparse =
          Fit_Grid(problem.sparse, problem.y, Penalty_Path::Sparsity, grid, penalties.diversity,
                   settings);
      ASSERT_TRUE(sparse.is_finite());
      EXPECT_LT(Relative_Difference(dense, sparse), 1e-9);
      EXPECT_GT(arma::accu(dense != 0), 0u);
      // The same iterates: the cycle counts may differ only where a
      // rounding difference meets the convergence test.
      EXPECT_NEAR(static_cast<double>(sparse_trace.cycles),
                  static_cast<double>(dense_trace.cycles), 0.02 * dense_trace.cycles + 2);
    }
}

TEST(SparseSweep, ResidualsAreThoseOfTheCoefficientsOnEveryRow) {
  // Weight 0 on some rows (a fold's held-out rows): their residuals follow
  // the coefficients all the same, which the held-out predictions rely on.
  const Sparse_Problem problem = Make_Sparse_Problem(40, 25, 0.25, 5);
  arma::vec weights(40, arma::fill::ones);
  weights.subvec(0, 9).zeros();
  const Grid_Data data = Standardise_Sparse_Data(Sparse_View(problem.sparse), problem.y, weights, 30.0,
                                                 Data_Options());
  Solver_Settings settings = Routine_Settings(1.0, 3, 1e-12, 10000);
  Point_Solver solver(data.standardised, Plan_Fit(Facts_Of(data.standardised, true), settings),
                      settings);
  solver.Start();
  const Standardised_Sparse& design = data.standardised.As<Standardised_Sparse>();
  solver.Fit(0.05, 0.3);
  arma::mat z = problem.dense;
  z.each_row() -= arma::rowvec(design.means.t());
  z.each_row() /= arma::rowvec(design.scales.t());
  arma::mat expected = arma::repmat(data.standardised.y, 1, 3) - z * solver.Betas();
  EXPECT_LT(arma::abs(solver.Residuals() - expected).max(), 1e-12);
  // The statistics are those of the rows of positive weight alone.
  const arma::mat train = problem.dense.rows(10, 39);
  EXPECT_LT(arma::abs(design.means - arma::mean(train, 0).t()).max(), 1e-13);
  EXPECT_LT(arma::abs(design.scales(arma::uvec{0, 1, 3}) -
                      arma::stddev(train.cols(arma::uvec{0, 1, 3}), 1, 0).t())
                .max(),
            1e-13);
}

TEST(SparseCrossValidation, FoldErrorsAreThoseOfTheDenseFolds) {
  const Sparse_Problem problem = Make_Sparse_Problem(50, 20, 0.3, 11);
  arma::sp_mat sparse = problem.sparse;
  arma::mat dense = problem.dense;
  // Column 4 is non-zero only on rows of fold 0: constant (zero) on the
  // training rows of every other fold, and left out of their fits.
  dense.col(4).zeros();
  dense(arma::uvec{1, 3}, arma::uvec{4}).fill(2.0);
  dense(7, 4) = 1.0;
  sparse = arma::sp_mat(dense);
  const std::vector<arma::uvec> folds = Contiguous_Folds(50, 5);
  const arma::vec grid = arma::exp(arma::linspace(std::log(0.02), std::log(0.4), 6));
  for (const Options_Case& c : option_cases) {
    SCOPED_TRACE(c.name);
    arma::vec weights, factors;
    Solver_Settings settings = Routine_Settings(1.0, 3, 1e-14, 100000);
    settings.data = Options_Of(c, 50, 20, weights, factors);
    settings.data.measure = c.weighted ? Error_Measure::Absolute : Error_Measure::Squared;
    settings.drop_constant_columns = true;
    settings.mode = Sweep_Mode::Plain;
    for (const Penalty_Path along : {Penalty_Path::Sparsity, Penalty_Path::Diversity}) {
      const double fixed = along == Penalty_Path::Sparsity ? 0.3 : 0.05;
      const arma::vec& path = along == Penalty_Path::Sparsity ? grid : arma::vec(grid * 5);
      const arma::mat expected = CV_Fold_Errors(Design(dense), problem.y, folds, along, path,
                                                fixed, settings);
      const arma::mat errors = CV_Fold_Errors(Design(sparse), problem.y, folds, along, path,
                                              fixed, settings);
      ASSERT_TRUE(errors.is_finite());
      EXPECT_LT(arma::abs(errors - expected).max() / expected.max(), 1e-9);
      // Folds on threads share the one x and give the bits of one thread.
      Solver_Settings threaded = settings;
      threaded.num_threads = 4;
      EXPECT_TRUE(Bitwise_Equal(
          CV_Fold_Errors(Design(sparse), problem.y, folds, along, path, fixed, threaded), errors));
    }
  }
}

TEST(SparseCrossValidation, AFoldWithoutVaryingColumnsHasTheErrorsOfTheDenseFold) {
  // x is non-zero only on the rows of fold 0, so every column is constant on
  // that fold's training rows: its models are empty and predict the mean.
  const arma::uword n = 20, p = 4;
  arma::arma_rng::set_seed(5);
  arma::mat dense(n, p, arma::fill::zeros);
  dense.rows(0, 4) = arma::randn(5, p);
  const arma::sp_mat sparse(dense);
  const arma::vec y = arma::randn(n) + dense * arma::vec{1, -1, 0.5, 0};
  const std::vector<arma::uvec> folds = Contiguous_Folds(n, 4);
  const arma::vec grid = arma::exp(arma::linspace(std::log(0.02), std::log(0.4), 5));
  for (const Options_Case& c : option_cases) {
    SCOPED_TRACE(c.name);
    arma::vec weights, factors;
    Solver_Settings settings = Routine_Settings(1.0, 2, 1e-14, 100000);
    settings.data = Options_Of(c, n, p, weights, factors);
    if (c.weighted)  // (positive: every fold's held-out rows have weight)
      for (arma::uword i = 0; i < n; ++i) weights[i] = 1.0 + static_cast<double>(i % 3);
    settings.drop_constant_columns = true;
    for (const Penalty_Path along : {Penalty_Path::Sparsity, Penalty_Path::Diversity}) {
      const double fixed = along == Penalty_Path::Sparsity ? 0.3 : 0.05;
      const arma::mat expected = CV_Fold_Errors(Design(sparse), y, folds, along, grid, fixed,
                                                settings);
      const arma::mat errors = CV_Fold_Errors(Design(dense), y, folds, along, grid, fixed,
                                              settings);
      ASSERT_TRUE(errors.is_finite());
      EXPECT_LT(arma::abs(errors - expected).max() / expected.max(), 1e-9);
      // The same error at every grid point of fold 0.
      EXPECT_LT(arma::abs(errors.col(0) - errors(0, 0)).max(), 1e-12 * errors(0, 0));
    }
  }
}

TEST(SparseCompleteFit, ChoosesThePenaltiesOfTheDenseFit) {
  const Sparse_Problem problem = Make_Sparse_Problem(80, 40, 0.15, 17);
  Complete_Fit_Settings settings;
  settings.solver = Routine_Settings(1.0, 4, 1e-12, 100000);
  settings.solver.drop_constant_columns = true;
  settings.num_lambdas_sparsity = 30;
  settings.num_lambdas_diversity = 10;
  settings.num_folds = 5;
  settings.choice.rule = Proposal_Rule::One_Se;
  for (const bool weighted : {false, true}) {
    SCOPED_TRACE(weighted ? "weights" : "no weights");
    const arma::vec weights = arma::linspace(0.5, 2, 80);
    settings.solver.data.weights = weighted ? &weights : nullptr;
    const Complete_Fit_Result dense = Complete_Fit(Design(problem.dense), problem.y, settings);
    const Complete_Fit_Result sparse = Complete_Fit(Design(problem.sparse), problem.y, settings);
    EXPECT_LT(arma::abs(sparse.fit.lambdas_sparsity - dense.fit.lambdas_sparsity).max(),
              1e-12 * dense.fit.lambdas_sparsity.max());
    EXPECT_EQ(sparse.fit.index_opt, dense.fit.index_opt);
    EXPECT_NEAR(sparse.fit.lambda_diversity_opt, dense.fit.lambda_diversity_opt,
                1e-9 * std::max(1.0, dense.fit.lambda_diversity_opt));
    EXPECT_NEAR(sparse.fit.cv_mse_opt, dense.fit.cv_mse_opt, 1e-9 * dense.fit.cv_mse_opt);
    EXPECT_LT(Relative_Difference(dense.fit.betas, sparse.fit.betas), 1e-8);
    EXPECT_EQ(sparse.steps.size(), dense.steps.size());
  }
}
