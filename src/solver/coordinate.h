// The coordinate update every sweep mode applies, and the scalar operators
// it is made of. Private to the solver; inline so that the sweeps inline it.
#ifndef QUORVEX_COORDINATE_H
#define QUORVEX_COORDINATE_H

// The comparisons are written so that NaN falls through to the documented
// branch.

// max(x, 0); NaN is returned unchanged and -0 gives +0.
inline double Positive_Part(const double& x) {
  if (x <= 0) return 0.0;
  return x;
}
// 1 for x > 0, -1 for x < 0, otherwise 0 (so 0 for +-0 and NaN).
inline double Sign(const double& x) {
  if (x > 0) return 1.0;
  if (x < 0) return -1.0;
  return 0.0;
}
// x * Sign(x); NaN stays NaN.
inline double Absolute_Value(const double& x) { return x * Sign(x); }
// Sign(x) * Positive_Part(|x| - t).
inline double Soft_Thresholding(const double& x, const double& t) {
  return Sign(x) * Positive_Part(Absolute_Value(x) - t);
}

// The exact minimiser of the objective in one coefficient b = betas(j, g),
// given the others: S(b + x_j' r_g / n, level) / denominator, with
// `gradient` = x_j' r_g / n as the sweep mode computed it, level =
// lambda_sparsity * alpha + lambda_diversity * (weight of j for model g) and
// denominator = 1 + lambda_sparsity * (1 - alpha).
inline double Coordinate_Update(const double& old, const double& gradient, const double& level,
                                const double& denominator) {
  return Soft_Thresholding(old + gradient, level) / denominator;
}

#endif
