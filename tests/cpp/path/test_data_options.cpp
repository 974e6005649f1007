// The data options of the package's fits: penalty factors in the coordinate
// update (checked against the optimality conditions, with diversity on),
// unit factors and unit weights against the plain fit, and whole weights
// against repeated rows.
#include <gtest/gtest.h>

#include "driver.h"
#include "paths.h"
#include "solver.h"
#include "test_support.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Holds the raw data; standardisation happens inside the fits. The member order matters to the
// brace initialisation of the repeated rows below.
struct Problem {
  arma::mat x;
  arma::vec y;
};

// Needs p of at least 4, because the first four coefficients are set; the remaining columns have
// no true effect.
Problem Make_Problem(const arma::uword n, const arma::uword p, const unsigned seed) {
  arma::arma_rng::set_seed(seed);
  Problem problem;
  problem.x = arma::randn(n, p);
  problem.x.col(1) += problem.x.col(0);  // correlated, so that models compete
  arma::vec beta(p, arma::fill::zeros);
  beta.head(4) = arma::vec{2, -1, 1, 0.5};
  problem.y = problem.x * beta + arma::randn(n);
  return problem;
}

// The fit at one pair on standardised data with the given options.
arma::mat Fit_With(const Problem& problem, const Data_Options& options, const double lambda_s,
                   const double lambda_d, const double alpha, const arma::uword G,
                   Grid_Data* data_out = nullptr) {
  // The tight tolerance and high cycle cap bring the fit close enough to its optimum for the small
  // margins used by the tests.
  Solver_Settings settings = Routine_Settings(alpha, G, 1e-16, 100000);
  // The options are handed over twice, here for the plan and the solver and below for the
  // standardisation; both must describe the same fit.
  settings.data = options;
  const Grid_Data data = Standardise_Grid_Data(arma::mat(problem.x), problem.y, options);
  Point_Solver solver(data.standardised, Plan_Fit(Facts_Of(data.standardised, true), settings),
                      settings);
  solver.Start();
  solver.Fit(lambda_s, lambda_d);
  // The coefficients returned are on the standardised scale, so a caller checking gradients needs
  // these same standardised data.
  if (data_out != nullptr) *data_out = data;
  return solver.Betas();
}

}  // namespace

// At the optimum each coefficient must balance its own penalty while the other models are held
// fixed. A nonzero one has a gradient, less the ridge part, equal to its sign times the level; a
// zero one has a gradient no larger than the level.
TEST(DataOptions, PenaltyFactorsMeetTheOptimalityConditionsWithDiversity) {
  const Problem problem = Make_Problem(80, 10, 7);
  // Factor 0 leaves the first and last variables unpenalised. The last has no true effect, so only
  // its missing penalty brings it into every model.
  const arma::vec factors{0, 1, 2, 0.5, 1, 1, 3, 1, 1, 0};
  for (const double alpha : {1.0, 0.6}) {
    Data_Options options;
    // The options hold a pointer to the factors, so the vector must outlive the fits that read it.
    options.penalty_factors = &factors;
    Grid_Data data;
    const double lambda_s = 0.05, lambda_d = 0.3;
    const arma::uword G = 3;
    const arma::mat betas = Fit_With(problem, options, lambda_s, lambda_d, alpha, G, &data);
    const arma::mat& z = data.standardised.As<arma::mat>();
    const double n = static_cast<double>(z.n_rows);
    for (arma::uword g = 0; g < G; ++g) {
      // The residual uses model g alone; the models are tied together only through the diversity
      // term in the level.
      const arma::vec gradient = z.t() * (data.standardised.y - z * betas.col(g)) / n;
      for (arma::uword j = 0; j < factors.n_elem; ++j) {
        // Sums the absolute coefficients of the same variable in the other models, which is what
        // makes sharing it costly.
        double others = 0;
        for (arma::uword h = 0; h < G; ++h)
          if (h != g) others += std::abs(betas(j, h));
        // The factor scales both the sparsity and the diversity part. With alpha 0.6, factor 2 and
        // others 0.1 the level is 2 * (0.05 * 0.6 + 0.3 * 0.1) = 0.12.
        const double level = factors[j] * (lambda_s * alpha + lambda_d * others);
        // The factor scales the ridge part too: for factor 2 and alpha 0.6 it is 0.04 times the
        // coefficient, and it vanishes at alpha 1.
        const double ridge = factors[j] * lambda_s * (1 - alpha) * betas(j, g);
        const double b = betas(j, g);
        if (b != 0)
          EXPECT_NEAR(gradient[j] - ridge, (b > 0 ? 1 : -1) * level, 1e-5) << j << "," << g;
        else
          EXPECT_LE(std::abs(gradient[j]), level + 1e-5) << j << "," << g;
      }
    }
    // The unpenalised variables are in every model: sharing them costs nothing.
    for (arma::uword g = 0; g < G; ++g) {
      // With factor 0 the level is 0, so a zero coefficient would need a gradient of practically
      // zero, which random data do not give.
      EXPECT_NE(betas(0, g), 0);
      EXPECT_NE(betas(9, g), 0);
    }
  }
}

// Setting the options to ones must change nothing, so code that handles factors and weights has to
// reduce to the plain fit up to rounding.
TEST(DataOptions, UnitFactorsAndWeightsGiveThePlainFit) {
  const Problem problem = Make_Problem(50, 8, 3);
  const arma::vec ones_p(8, arma::fill::ones), ones_n(50, arma::fill::ones);
  const arma::mat plain = Fit_With(problem, Data_Options(), 0.04, 0.2, 0.8, 3);
  Data_Options options;
  options.penalty_factors = &ones_p;
  options.weights = &ones_n;
  const arma::mat with_options = Fit_With(problem, options, 0.04, 0.2, 0.8, 3);
  EXPECT_LT(arma::abs(plain - with_options).max(), 1e-10);
}

// A row of weight w must count exactly as w copies of it. This also fixes the scale of the loss:
// it has to be relative to the total weight, or the same penalties would act with different
// strength on the two data sets.
TEST(DataOptions, WholeWeightsAreRepeatedRows) {
  const Problem problem = Make_Problem(40, 6, 11);
  arma::vec weights(40);
  std::vector<arma::uword> rows;
  for (arma::uword i = 0; i < 40; ++i) {
    // Each weight from 0 to 3 occurs ten times, so the copies have 60 rows against 40, and rows of
    // weight 0 are absent from them.
    weights[i] = static_cast<double>(i % 4);  // 0 to 3 copies
    for (arma::uword c = 0; c < i % 4; ++c) rows.push_back(i);
  }
  const arma::uvec repeated(rows);
  const Problem copies{problem.x.rows(repeated), problem.y.elem(repeated)};
  // Run with and without an intercept, as the weights also enter the means when there is one.
  for (const bool intercept : {true, false}) {
    Data_Options weighted, plain;
    weighted.weights = &weights;
    weighted.intercept = plain.intercept = intercept;
    const Solver_Settings settings = Routine_Settings(0.9, 3, 1e-16, 100000);
    Solver_Settings with_weights = settings, without = settings;
    with_weights.data = weighted;
    without.data = plain;
    const arma::vec grid{0, 0.1, 1};
    const arma::cube a = Fit_Grid(problem.x, problem.y, Penalty_Path::Diversity, grid, 0.03,
                                  with_weights);
    const arma::cube b = Fit_Grid(copies.x, copies.y, Penalty_Path::Diversity, grid, 0.03, without);
    // The maximum runs over every variable, model and grid value, including diversity 0.
    EXPECT_LT(arma::abs(a - b).max(), 1e-9);
    // The sparsity grid and the fold errors see the same weights.
    const arma::vec grid_a = Sparsity_Grid(problem.x, problem.y, 1, 5, 0.01, nullptr, nullptr, weighted);
    const arma::vec grid_b = Sparsity_Grid(copies.x, copies.y, 1, 5, 0.01, nullptr, nullptr, plain);
    EXPECT_LT(arma::abs(grid_a - grid_b).max(), 1e-12);
  }
}

TEST(DataOptions, OptionsThatDoNotFitTheDataAreRefusedOnEntry) {
  // Every public function of the paths checks them before any fold or fit;
  // the folds and fits inside trust them.
  const Problem problem = Make_Problem(30, 5, 3);
  // Each is one short of the 30 rows or 5 columns.
  const arma::vec short_rows(29, arma::fill::ones), short_columns(4, arma::fill::ones);
  arma::vec negative(30, arma::fill::ones), infinite(5, arma::fill::ones);
  // A single bad entry must be enough for a refusal. The zero weights below are each valid, but
  // leave no weight in total.
  negative[2] = -1;
  infinite[1] = arma::datum::inf;
  const arma::vec zeros(30, arma::fill::zeros), columns(5, arma::fill::ones);
  // A null pointer leaves that option unset, so each message can be traced to one option. The last
  // case adds valid factors, so its refusal must come from the exponents.
  struct Case {
    const char* message;
    const arma::vec* weights;
    const arma::vec* factors;
    const arma::vec* exponents;
  };
  const std::vector<Case> cases = {
      {"weights must have one value per row of x", &short_rows, nullptr, nullptr},
      {"weights must be finite and >= 0, not all zero", &negative, nullptr, nullptr},
      {"weights must be finite and >= 0, not all zero", &zeros, nullptr, nullptr},
      {"penalty factors must have one value per column of x", nullptr, &short_columns, nullptr},
      {"penalty factors must be finite and >= 0", nullptr, &infinite, nullptr},
      {"x_exponents must have one value per column of x", nullptr, nullptr, &short_columns},
      {"x_exponents must be finite", nullptr, &columns, &infinite},
  };
  const std::vector<arma::uvec> folds = Contiguous_Folds(30, 3);
  const arma::vec grid{0.1, 0.2};
  for (const Case& c : cases) {
    Solver_Settings settings = Routine_Settings(1.0, 2, 1e-8, 100);
    settings.data.weights = c.weights;
    settings.data.penalty_factors = c.factors;
    settings.data.column_exponents = c.exponents;
    // Returns "no error" when nothing is thrown, which matches no expected message. Only
    // std::invalid_argument is caught; any other exception escapes and fails the test.
    const auto message_of = [](const std::function<void()>& call) {
      try {
        call();
      } catch (const std::invalid_argument& error) {
        return std::string(error.what());
      }
      return std::string("no error");
    };
    EXPECT_EQ(message_of([&] {
                CV_Fold_Errors(problem.x, problem.y, folds, Penalty_Path::Sparsity, grid, 0.0,
                               settings);
              }),
              c.message);
    // The direct fit must refuse with the same text as the cross-validation.
    EXPECT_EQ(message_of([&] {
                Fit_Grid(problem.x, problem.y, Penalty_Path::Sparsity, grid, 0.0, settings);
              }),
              c.message);
  }
}
