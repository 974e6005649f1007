/*
 * Pins the scalar helpers at ordinary values and at the corners of floating point: signed zeros,
 * infinities and NaN. Ordinary equality treats -0 and +0 as the same, so the sign of a zero is
 * checked separately with signbit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "solver.h"
#include "solver/coordinate.h"
#include "solver/reference.h"

namespace {
const double nan_value = std::numeric_limits<double>::quiet_NaN();
}

TEST(SoftThresholding, Examples) {
  struct Case { double x, t, expected; };
  // The last row puts the input exactly on the threshold, which must already give 0. A zero
  // threshold returns the input unchanged.
  const Case cases[] = {{3, 1, 2}, {-3, 1, -2}, {0.5, 1, 0}, {0, 1, 0}, {-0.5, 1, 0},
                        {1.25, 0, 1.25}, {-7.5, 0, -7.5}, {1, 1, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(Soft_Thresholding(c.x, c.t), c.expected) << "x = " << c.x << ", t = " << c.t;
}

TEST(ScalarOperators, NaNAndSignedZero) {
  EXPECT_EQ(Sign(0.0), 0.0);
  EXPECT_EQ(Sign(-0.0), 0.0);
  EXPECT_EQ(Sign(nan_value), 0.0);
  EXPECT_TRUE(std::isnan(Positive_Part(nan_value)));
  EXPECT_EQ(Positive_Part(-2.0), 0.0);
  EXPECT_FALSE(std::signbit(Positive_Part(-0.0)));
  EXPECT_TRUE(std::isnan(Absolute_Value(nan_value)));
  EXPECT_EQ(Absolute_Value(-4.0), 4.0);
}

TEST(ScalarOperators, SignedZeroFollowsTheProducts) {
  // Absolute_Value is x * Sign(x), so -0 keeps its sign; a negative input that
  // is thresholded away comes back as -0 (Sign(x) times +0).
  EXPECT_TRUE(std::signbit(Absolute_Value(-0.0)));
  EXPECT_FALSE(std::signbit(Absolute_Value(0.0)));
  EXPECT_TRUE(std::signbit(Soft_Thresholding(-0.5, 1)));
  EXPECT_FALSE(std::signbit(Soft_Thresholding(0.5, 1)));
  EXPECT_FALSE(std::signbit(Soft_Thresholding(-0.0, 1)));
  EXPECT_FALSE(std::signbit(Soft_Thresholding(-0.0, 0)));
  EXPECT_EQ(Positive_Part(0.0), 0.0);
}

TEST(ScalarOperators, NonFiniteInputs) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Sign(inf), 1.0);
  EXPECT_EQ(Sign(-inf), -1.0);
  EXPECT_EQ(Absolute_Value(-inf), inf);
  EXPECT_EQ(Positive_Part(inf), inf);
  EXPECT_EQ(Positive_Part(-inf), 0.0);
  // The magnitude inf - 1 is still inf, and multiplying by the sign -1 brings back -inf.
  EXPECT_EQ(Soft_Thresholding(-inf, 1), -inf);
  // Sign(NaN) = 0 but |NaN| - t is NaN, and 0 * NaN is NaN.
  EXPECT_TRUE(std::isnan(Soft_Thresholding(nan_value, 1)));
  EXPECT_TRUE(std::isnan(Soft_Thresholding(2, nan_value)));
  // A zero input must not hide a NaN threshold, although its sign factor is 0.
  EXPECT_TRUE(std::isnan(Soft_Thresholding(0, nan_value)));
}
