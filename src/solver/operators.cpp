// Scalar operators of the coordinate update. The comparisons are written so
// that NaN falls through to the documented branch.
#include "solver.h"

double Positive_Part(const double& x) {
  if (x <= 0) return 0.0;
  return x;  // NaN: the test above is false, so NaN comes back unchanged
}

double Sign(const double& x) {
  if (x > 0) return 1.0;
  if (x < 0) return -1.0;
  return 0.0;
}

double Absolute_Value(const double& x) { return x * Sign(x); }

double Soft_Thresholding(const double& x, const double& t) {
  return Sign(x) * Positive_Part(Absolute_Value(x) - t);
}
