// The data options the fold suites run every case under: weights with a
// row that does not count, penalty factors with a free variable, no
// intercept, no standardisation, and column exponents of the host's
// power-of-two scaling; and the harness that compares the folds of a
// cross-validation without a copy of their rows with the copies.
#ifndef QUORVEX_TEST_OPTION_CASES_H
#define QUORVEX_TEST_OPTION_CASES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "paths.h"
#include "test_support.h"

struct Options_Case {
  std::string name;
  bool weights, factors, intercept, standardize;
};

const Options_Case options_cases[] = {
    {"defaults", false, false, true, true},
    {"weights", true, false, true, true},
    {"factors", false, true, true, true},
    {"weights, factors, unstandardised", true, true, true, false},
    {"no intercept", false, false, false, true},
    {"no intercept, weights, unstandardised", true, false, false, false},
};

// The options of one case for n rows and p columns; the vectors live here.
// Column j gets the exponent round(j / exponent_spread - 2).
struct Options_Holder {
  arma::vec weights, factors, exponents;
  Data_Options options;
  Options_Holder(const Options_Case& c, const arma::uword n, const arma::uword p,
                 const double exponent_spread = 1.0) {
    if (c.weights) {
      weights = arma::linspace(0.2, 2.0, n);
      weights[3] = 0;  // a row that does not count
      options.weights = &weights;
    }
    if (c.factors) {
      factors = arma::linspace(0.5, 1.5, p);
      factors[1] = 0;  // a free variable
      options.penalty_factors = &factors;
    }
    exponents = arma::round(arma::regspace<arma::vec>(0, static_cast<double>(p) - 1) /
                                exponent_spread - 2.0);
    options.column_exponents = &exponents;
    options.intercept = c.intercept;
    options.standardize = c.standardize;
  }
};

// Largest difference relative to the largest entry of b.
inline double Relative_Difference(const arma::mat& a, const arma::mat& b) {
  return arma::abs(a - b).max() / std::max(1e-300, arma::abs(b).max());
}

// One cross-validation the harness below runs: settings, grid, folds.
struct Fold_Run {
  const arma::mat& x;
  const arma::vec& y;
  const std::vector<arma::uvec>& folds;
  Penalty_Path along;
  arma::vec grid;
  double fixed;
  arma::mat Errors(const Solver_Settings& settings) const {
    return CV_Fold_Errors(x, y, folds, along, grid, fixed, settings);
  }
};

// For every data option and three grids (several models, diversity along
// and across the grid, elastic net): the fold errors of the
// cross-validation with the settings `without_copies` makes against those
// of the copies of the folds' rows. Every fold must be counted by the
// trace's `counter`, the errors must be the copies' within `tolerance`
// relative, and the same bits on each of `threads`. `more` (may be empty)
// checks further with the run, its settings and errors. The options'
// column exponents are spread by `exponent_spread`.
inline void Expect_Folds_Without_Copies_Agree(
    const arma::mat& x, const arma::vec& y, const std::vector<arma::uvec>& folds,
    const double exponent_spread, const std::function<void(Solver_Settings&)>& without_copies,
    std::uint64_t Trace::*counter, const double tolerance,
    const std::initializer_list<unsigned> threads,
    const std::function<void(const Fold_Run&, const Solver_Settings&, const arma::mat&,
                             const std::string&)>& more = {}) {
  struct Grid_Case {
    Penalty_Path along;
    double fixed, alpha;
    arma::uword G;
  };
  const Grid_Case grid_cases[] = {{Penalty_Path::Sparsity, 0.0, 1.0, 3},
                                  {Penalty_Path::Sparsity, 0.15, 0.7, 4},
                                  {Penalty_Path::Diversity, 0.03, 1.0, 3}};
  for (const Options_Case& c : options_cases)
    for (const Grid_Case& g : grid_cases) {
      const Options_Holder holder(c, x.n_rows, x.n_cols, exponent_spread);
      Solver_Settings settings = Settings_For(Sweep_Mode::Automatic, Kernel::Fastest, g.alpha,
                                              g.G, 1e-24, 3000);
      settings.data = holder.options;
      settings.drop_constant_columns = true;
      const Fold_Run run{x, y, folds, g.along,
                         g.along == Penalty_Path::Sparsity
                             ? Log_Spaced_Grid(0.5, 0.02, 12)
                             : arma::vec(arma::join_cols(arma::vec{0.0},
                                                         Log_Spaced_Grid(2, 0.01, 6))),
                         g.fixed};
      const arma::mat copies = run.Errors(settings);
      without_copies(settings);
      Trace trace;
      settings.trace = &trace;
      const arma::mat errors = run.Errors(settings);
      const std::string label = c.name + ", G = " + std::to_string(g.G);
      EXPECT_EQ(trace.*counter, folds.size()) << label;
      EXPECT_LT(Relative_Difference(errors, copies), tolerance) << label;
      settings.trace = nullptr;
      for (const unsigned count : threads) {
        settings.num_threads = count;
        EXPECT_TRUE(Bitwise_Equal(errors, run.Errors(settings)))
            << label << ", " << count << " threads";
      }
      if (more) more(run, settings, errors, label);
    }
}

#endif
