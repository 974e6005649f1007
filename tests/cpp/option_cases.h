// The data options the fold suites run every case under: weights with a
// row that does not count, penalty factors with a free variable, no
// intercept, no standardisation, and column exponents of the host's
// power-of-two scaling.
#ifndef QUORVEX_TEST_OPTION_CASES_H
#define QUORVEX_TEST_OPTION_CASES_H

#include <algorithm>
#include <string>

#include "paths.h"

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

#endif
