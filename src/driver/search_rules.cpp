// The rules of the tuned search: standard errors of cross-validated errors,
// paired comparisons of two curves on the same folds, the diversity penalty
// a step proposes (Proposal_Rule) and whether its curve is kept.
#include "driver.h"
#include "paths.h"

#include <cmath>

arma::vec CV_Standard_Errors(const arma::mat& fold_errors, const arma::vec& errors,
                             const arma::vec& fold_sizes, const arma::uword& n) {
  const arma::uword F = fold_errors.n_cols;
  arma::vec se(fold_errors.n_rows, arma::fill::zeros);
  if (F == 0) return se;
  // Fold f holds the sum over its rows of r^2 / n: its own mean squared
  // error is that times n / size_f.
  const double total = arma::accu(fold_sizes);
  for (arma::uword l = 0; l < fold_errors.n_rows; ++l) {
    double spread = 0;
    for (arma::uword f = 0; f < F; ++f) {
      const double d = fold_errors(l, f) * (static_cast<double>(n) / fold_sizes(f)) - errors(l);
      spread += fold_sizes(f) * d * d;
    }
    se(l) = std::sqrt(spread / total / std::max(1.0, F - 1.0));
  }
  return se;
}

Paired_Difference Paired_Fold_Difference(const arma::mat& fold_errors_a, const arma::uword& at_a,
                                         const arma::mat& fold_errors_b, const arma::uword& at_b,
                                         const arma::uword& num_splits) {
  Paired_Difference result;
  const arma::uword F = fold_errors_a.n_cols;
  if (F == 0 || fold_errors_b.n_cols != F) return result;
  const arma::rowvec differences = fold_errors_a.row(at_a) - fold_errors_b.row(at_b);
  const double R = static_cast<double>(std::max<arma::uword>(1, num_splits));
  result.gain = arma::accu(differences) / R;
  result.se = F > 1 ? arma::stddev(differences) * std::sqrt(static_cast<double>(F)) / R : 0.0;
  return result;
}

bool Replaces_Current(const Paired_Difference& difference, const double& margin) {
  return difference.gain > (margin > 0 ? margin * difference.se : 0.0);
}

arma::uword Diversity_Candidate(const arma::vec& errors, const arma::vec& standard_errors,
                                const Proposal_Rule& rule) {
  const arma::uword best = arma::index_min(errors);
  if (rule != Proposal_Rule::One_Se) return best;
  const double bound = errors(best) + standard_errors(best);
  arma::uword chosen = best;
  for (arma::uword l = best; l < errors.n_elem; ++l)
    if (errors(l) <= bound) chosen = l;
  return chosen;
}

bool Risen_Past_Minimum(const arma::vec& errors, const arma::vec& standard_errors,
                        const arma::uword& points, const double& rise) {
  if (!(rise > 0) || points == 0 || errors.n_elem <= points) return false;
  const arma::uword best = arma::index_min(errors);
  if (best < points) return false;
  const double bound = errors(best) + rise * standard_errors(best);
  for (arma::uword l = 0; l < points; ++l)
    if (!(errors(l) > bound)) return false;
  return true;
}
