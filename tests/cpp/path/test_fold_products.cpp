// Folds of the cached mode from the products of the whole data against the
// copy of their rows: the standardised data a fold sees, the fold errors of
// the cross-validation with several models, diversity and data options,
// the guard that sends an unsafe fold to the copy, threads, and the sums
// kept between calls.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "path/fold_products.h"
#include "paths.h"
#include "option_cases.h"
#include "test_support.h"

namespace {

// Correlated columns far from the origin (an offset of 1e5: without the
// shared centre the difference of the sums would cancel about ten digits),
// and a response with a mean of its own.
void Offset_Data(const arma::uword n, const arma::uword p, const unsigned seed, arma::mat& x,
                 arma::vec& y) {
  arma::arma_rng::set_seed(seed);
  x = arma::randn(n, p);
  const arma::vec common = arma::randn(n);
  for (arma::uword j = 0; j < p; ++j) x.col(j) = 0.8 * x.col(j) + 0.6 * common + 1e5 + j;
  arma::vec beta(p, arma::fill::zeros);
  for (arma::uword k = 0; k < 5; ++k) beta(k * 3 % p) = 1.2 - 0.5 * k;
  y = x * beta + arma::randn(n) + 50.0;
}

}  // namespace

// What the cached sweep reads of a fold (the standardised cross-products and
// gradients, the means, scales and penalty factors) from the products equals
// what the standardised copy of its training rows gives, for every data
// option, on columns far from the origin and with a column left out.
TEST(FoldProducts, StandardisedDataOfAFoldAreThoseOfTheCopy) {
  const arma::uword n = 90, p = 7;
  arma::mat x;
  arma::vec y;
  Offset_Data(n, p, 5, x, y);
  const arma::uvec test_rows = arma::regspace<arma::uvec>(20, 3, 60);  // every third row
  const arma::uvec train_rows = Set_Diff(arma::regspace<arma::uvec>(0, n - 1), test_rows);
  const arma::uvec columns{0, 1, 2, 4, 5, 6};
  for (const Options_Case& c : options_cases) {
    const Options_Holder all(c, n, p);
    // The fold's options, as the cross-validation makes them.
    arma::vec train_weights, fold_factors;
    const arma::vec fold_exponents = all.exponents.elem(columns);
    Data_Options fold = all.options;
    if (c.weights) {
      train_weights = all.weights.elem(train_rows);
      fold.weights = &train_weights;
    }
    if (c.factors) {
      fold_factors = all.factors.elem(columns);
      fold.penalty_factors = &fold_factors;
    }
    fold.column_exponents = &fold_exponents;
    const Grid_Data copy =
        Standardise_Grid_Data(arma::mat(x.submat(train_rows, columns)), y.elem(train_rows), fold);
    const Shared_Products shared = Share_Products(x, y, all.options.weights);
    Grid_Data data;
    ASSERT_TRUE(Fold_From_Products(x, y, all.options.weights, shared, test_rows, columns, fold,
                                   data))
        << c.name;
    const double m = static_cast<double>(train_rows.n_elem);
    const arma::mat& copy_x = copy.standardised.As<arma::mat>();
    const arma::mat xtx = copy_x.t() * copy_x / m;
    const arma::vec xty = copy_x.t() * copy.standardised.y / m;
    ASSERT_EQ(data.standardised.Kind(), Representation::Products) << c.name;
    const Standardised_Products& products = data.standardised.As<Standardised_Products>();
    EXPECT_LT(Relative_Difference(products.xtx, xtx), 1e-12) << c.name;
    EXPECT_LT(Relative_Difference(products.xty, xty), 1e-12) << c.name;
    EXPECT_LT(Relative_Difference(data.sd_ratio, copy.sd_ratio), 1e-12) << c.name;
    EXPECT_LT(Relative_Difference(data.mu_x, copy.mu_x), 1e-14) << c.name;
    EXPECT_NEAR(data.y_mean, copy.y_mean, 1e-12 * std::abs(copy.y_mean)) << c.name;
    const Penalty_Factors& factors = data.standardised.factors;
    const Penalty_Factors& copy_factors = copy.standardised.factors;
    ASSERT_EQ(factors.Uniform(), copy_factors.Uniform()) << c.name;
    if (!copy_factors.Uniform()) {
      EXPECT_LT(Relative_Difference(factors.sparsity, copy_factors.sparsity), 1e-12) << c.name;
      EXPECT_LT(Relative_Difference(factors.square, copy_factors.square), 1e-12) << c.name;
    }
  }
}

// The fold errors of the cross-validation from the products against those
// of the copies, with several models, diversity along and across the grid,
// elastic net, and every data option (factors with alpha < 1 give every
// coordinate its own denominator), and a column constant on one fold's
// training rows. Both paths centre columns that sit 1e5 from the origin, so
// each centred value carries a rounding of about 1e-11 of the columns'
// spread, which the fits (run to squared changes of 1e-24, or to the cycle
// cap where the fits without intercept are ill-conditioned) carry into the
// errors: the differences measured are up to 5e-11. 1e-9 relative leaves a margin of over an order, while an error in
// the standardisation (a mean, weight or scale) moves the errors by far
// more.
TEST(FoldProducts, FoldErrorsAgreeWithTheCopiesOnAnyThreadsAndFromKeptSums) {
  const arma::uword n = 120, p = 12, K = 5;
  arma::mat x;
  arma::vec y;
  Offset_Data(n, p, 9, x, y);
  // Column 11 is constant outside the first fold: that fold leaves it out.
  x.col(11).fill(2.0);
  x.submat(0, 11, 23, 11) = arma::randn(24);
  Expect_Folds_Without_Copies_Agree(
      x, y, Contiguous_Folds(n, K), 1.0,
      [](Solver_Settings& settings) { settings.folds_from_products = true; },
      &Trace::product_folds, 1e-9, {4u},
      [](const Fold_Run& run, const Solver_Settings& settings, const arma::mat& products,
         const std::string& label) {
        // The sums kept from one call serve the next with the same bits.
        std::shared_ptr<const Shared_Products> kept;
        for (const int call : {1, 2})
          EXPECT_TRUE(Bitwise_Equal(products,
                                    CV_Fold_Errors(run.x, run.y, run.folds, run.along, run.grid,
                                                   run.fixed, settings, {}, nullptr, &kept)))
              << label << ", call " << call;
        EXPECT_NE(kept, nullptr) << label;
      });
}

// A fold whose held-out rows carry nearly all of a column's spread (here
// 1e-6 of it is left on the training rows, whose sum of squares the
// subtraction would then get to about 1e-4) copies its rows instead and gets
// the copy's errors bit for bit, while the other folds take the products.
// Folds with more variables than training rows copy too.
TEST(FoldProducts, UnsafeFoldsAndWideFoldsCopyTheirRows) {
  const arma::uword n = 60, K = 4;
  const std::vector<arma::uvec> folds = Contiguous_Folds(n, K);
  struct Case {
    std::string name;
    arma::uword p;
    arma::uword product_folds;
  };
  const Case cases[] = {{"column spread in one fold", 6, K - 1}, {"p above n - n / K", 50, 0}};
  for (const Case& c : cases) {
    arma::mat x;
    arma::vec y;
    Offset_Data(n, c.p, 21, x, y);
    if (c.product_folds == K - 1) {
      x.col(3) = 5 + 1e-6 * arma::randn(n);
      x.submat(folds[2], arma::uvec{3}) = arma::randn(folds[2].n_elem);
    }
    Solver_Settings settings = Settings_For(Sweep_Mode::Automatic, Kernel::Fastest, 1.0, 3,
                                            1e-16, 100000);
    const arma::vec grid = Log_Spaced_Grid(0.5, 0.05, 8);
    const arma::mat copies = CV_Fold_Errors(x, y, folds, Penalty_Path::Sparsity, grid, 0.1,
                                            settings);
    settings.folds_from_products = true;
    Trace trace;
    settings.trace = &trace;
    std::shared_ptr<const Shared_Products> kept;
    const arma::mat products = CV_Fold_Errors(x, y, folds, Penalty_Path::Sparsity, grid, 0.1,
                                              settings, {}, nullptr, &kept);
    EXPECT_EQ(trace.product_folds, c.product_folds) << c.name;
    // No fold can take wide data's products (p + 1 squared): none are made.
    EXPECT_EQ(kept != nullptr, c.product_folds > 0) << c.name;
    if (c.product_folds == K - 1) {
      EXPECT_TRUE(Bitwise_Equal(products.col(2), copies.col(2))) << c.name;
      EXPECT_LT(Relative_Difference(products, copies), 1e-8) << c.name;
    } else {
      EXPECT_TRUE(Bitwise_Equal(products, copies)) << c.name;
    }
  }
}
