// The two penalties and the objective value. The solver never calls these;
// they exist so that a fit can be checked from the host.
#include "solver.h"

double EN_penalty(const arma::mat& betas, const double& lambda_sparsity,
                  const double& alpha) {
  const double ridge_weight = (1 - alpha) * 0.5;
  if (betas.n_elem == 0) return lambda_sparsity * (ridge_weight * 0.0 + alpha * 0.0);
  const double frobenius = arma::norm(arma::vectorise(betas), 2);
  const double l1 = arma::accu(arma::abs(betas));
  return lambda_sparsity * (ridge_weight * frobenius * frobenius + alpha * l1);
}

double Diversity_Penalty(const arma::mat& betas, const double& lambda_diversity) {
  const arma::mat abs_betas = arma::abs(betas);
  arma::mat shared = abs_betas.t() * abs_betas;  // G x G
  shared.diag().zeros();
  // Every unordered pair of models appears twice off the diagonal.
  return (arma::accu(shared) * 0.5) * lambda_diversity;
}

double Quorvex_Objective(const arma::mat& current_res, const arma::mat& betas,
                         const double& lambda_sparsity,
                         const double& lambda_diversity, const double& alpha) {
  const double two_n = 2.0 * current_res.n_rows;
  const arma::mat squared = arma::square(current_res);
  double loss = 0.0;
  for (arma::uword k = 0; k < squared.n_elem; ++k) loss += squared[k] / two_n;
  const double elastic_net = EN_penalty(betas, lambda_sparsity, alpha);
  const double diversity = Diversity_Penalty(betas, lambda_diversity);
  return (elastic_net + loss) + diversity;
}
