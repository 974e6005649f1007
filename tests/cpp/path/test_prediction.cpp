/*
 * Checks Prediction_Grid against predictions worked out by hand from the training means: for each
 * slice of coefficients, the mean of y plus the product with x_test, less the product of the
 * column means with the same coefficients. The tests draw their data from one seeded fixture, and
 * they go from bit-for-bit agreement through identities of the mean to empty extents and the text
 * of errors.
 */
#include <gtest/gtest.h>

#include <string>

#include "driver.h"
#include "paths.h"
#include "test_support.h"

namespace {


// Training data far from the origin, so that the order in which the mean
// term enters shows in the last bits.
struct Fixture {
  arma::mat x_train, x_test;
  arma::vec y_train;
  arma::cube betas;
};

// Reseeds on each call, so every test gets the same numbers; reordering the draws below would
// change them all.
Fixture Make_Fixture() {
  arma::arma_rng::set_seed(7);
  Fixture f;
  f.x_train = 3.0 * arma::randn(9, 3);
  f.x_train.each_row() += arma::rowvec{1000.0, -250.0, 40.0};
  f.x_test = 3.0 * arma::randn(5, 3);
  f.x_test.each_row() += arma::rowvec{1001.0, -249.0, 41.0};
  f.y_train = 50.0 + arma::randn(9);
  // Three variables, two columns and four slices: with 5 test rows the predictions are 5 x 2 x 4,
  // extents that all differ, so a swapped pair would show.
  f.betas = arma::randn(3, 2, 4);
  return f;
}

}  // namespace

TEST(PredictionGrid, AddsTheMeanToTheProductThenSubtractsTheCentreTerm) {
  const Fixture f = Make_Fixture();
  const arma::cube predictions = Prediction_Grid(f.x_test, f.x_train, f.y_train, f.betas);
  ASSERT_EQ(arma::size(predictions), arma::size(5, 2, 4));

  const arma::rowvec x_bar = arma::mean(f.x_train, 0);
  const double y_bar = arma::mean(f.y_train);
  bool centred_form_differs = false;
  for (arma::uword l = 0; l < f.betas.n_slices; ++l) {
    const arma::mat& b = f.betas.slice(l);
    arma::mat expected = y_bar + f.x_test * b;
    const arma::rowvec centre = x_bar * b;
    expected.each_row() -= centre;
    // Compared with ==, not a tolerance, so the expected value must be built in the same order of
    // operations.
    EXPECT_TRUE(arma::all(arma::vectorise(predictions.slice(l) == expected))) << "slice " << l;

    arma::mat centred = f.x_test;
    centred.each_row() -= x_bar;
    const arma::mat centred_prediction = y_bar + centred * b;
    EXPECT_LT(arma::abs(centred_prediction - expected).max(), 1e-9);
    if (arma::any(arma::vectorise(centred_prediction != expected))) centred_form_differs = true;
  }
  // Otherwise this fixture could not tell the two groupings apart.
  EXPECT_TRUE(centred_form_differs);
}

TEST(PredictionGrid, ZeroCoefficientsPredictTheTrainingMeanExactly) {
  Fixture f = Make_Fixture();
  // A zero column makes both products exactly zero, leaving y_bar + 0 - 0 with no rounding; hence
  // the exact comparison below.
  f.betas.col(1).zeros();
  // Only the mean of y_train counts, whatever its length.
  const arma::vec y_other = {1.0, 2.5, 4.0, 8.0};
  for (const arma::vec& y : {f.y_train, y_other}) {
    const arma::cube predictions = Prediction_Grid(f.x_test, f.x_train, y, f.betas);
    const double y_bar = arma::mean(y);
    for (arma::uword l = 0; l < predictions.n_slices; ++l)
      for (arma::uword r = 0; r < predictions.n_rows; ++r)
        EXPECT_EQ(predictions(r, 1, l), y_bar);
  }
}

TEST(PredictionGrid, TrainingRowsAverageToTheTrainingMean) {
  const Fixture f = Make_Fixture();
  // Averaged over the training rows, the product equals the centre term and the two cancel, up to
  // rounding.
  const arma::cube predictions = Prediction_Grid(f.x_train, f.x_train, f.y_train, f.betas);
  const double y_bar = arma::mean(f.y_train);
  for (arma::uword l = 0; l < predictions.n_slices; ++l) {
    const arma::rowvec averages = arma::mean(predictions.slice(l), 0);
    for (const double average : averages) EXPECT_NEAR(average, y_bar, 1e-9);
  }
}

TEST(PredictionGrid, EmptyExtents) {
  const Fixture f = Make_Fixture();
  // The empty x_test keeps its 3 columns, so the product still conforms.
  EXPECT_EQ(arma::size(Prediction_Grid(arma::mat(0, 3), f.x_train, f.y_train, f.betas)),
            arma::size(0, 2, 4));
  const arma::cube no_slices(3, 2, 0);
  EXPECT_EQ(arma::size(Prediction_Grid(f.x_test, f.x_train, f.y_train, no_slices)),
            arma::size(5, 2, 0));
}

TEST(PredictionGrid, Errors) {
  const Fixture f = Make_Fixture();
  const arma::cube no_slices(3, 2, 0);
  const arma::mat four_columns(5, 4, arma::fill::ones);
  struct Case { arma::mat x_test, x_train; arma::vec y_train; arma::cube betas; std::string message; };
  // The second case has no slices and still fails, so the mean of y_train is taken even with
  // nothing to predict. In the last, 1x4 is the row of training means.
  const Case cases[] = {
      {f.x_test, f.x_train, arma::vec(), f.betas, "mean(): object has no elements"},
      {f.x_test, f.x_train, arma::vec(), no_slices, "mean(): object has no elements"},
      {four_columns, f.x_train, f.y_train, f.betas,
       "matrix multiplication: incompatible matrix dimensions: 5x4 and 3x2"},
      {f.x_test, four_columns, f.y_train, f.betas,
       "matrix multiplication: incompatible matrix dimensions: 1x4 and 3x2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Error_Text([&] { Prediction_Grid(c.x_test, c.x_train, c.y_train, c.betas); }),
              c.message);
}
