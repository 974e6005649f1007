// The five registered routines whose arguments, results and errors are
// fixed. Each lists its arguments in call order and makes exactly one model
// call; everything else is the shared frame. The routines of the package's
// own R functions are in package_entries.cpp.
#include "driver.h"
#include "entry_frame.h"
#include "paths.h"
#include "solver.h"

#include <cmath>
#include <vector>

using quorvex::Argument;
using quorvex::Count_Argument;
using quorvex::Entry_Frame;

extern "C" SEXP _Quorvex_Quorvex_Objective(SEXP current_resSEXP, SEXP betasSEXP,
                                           SEXP lambda_sparsitySEXP,
                                           SEXP lambda_diversitySEXP, SEXP alphaSEXP) {
  return Entry_Frame([&]() -> Rcpp::RObject {
    Argument<const arma::mat&> current_res(current_resSEXP);
    Argument<const arma::mat&> betas(betasSEXP);
    Argument<const double&> lambda_sparsity(lambda_sparsitySEXP);
    Argument<const double&> lambda_diversity(lambda_diversitySEXP);
    Argument<const double&> alpha(alphaSEXP);
    return Rcpp::wrap(
        Quorvex_Objective(current_res, betas, lambda_sparsity, lambda_diversity, alpha));
  });
}

extern "C" SEXP _Quorvex_Prediction_Grid(SEXP x_testSEXP, SEXP x_trainSEXP,
                                         SEXP y_trainSEXP, SEXP betas_gridSEXP) {
  return Entry_Frame([&]() -> Rcpp::RObject {
    Argument<const arma::mat&> x_test(x_testSEXP);
    Argument<const arma::mat&> x_train(x_trainSEXP);
    Argument<const arma::vec&> y_train(y_trainSEXP);
    Argument<const arma::cube&> betas_grid(betas_gridSEXP);
    return Rcpp::wrap(Prediction_Grid(x_test, x_train, y_train, betas_grid));
  });
}

extern "C" SEXP _Quorvex_Quorvex_Grid(SEXP xSEXP, SEXP ySEXP, SEXP which_lambdaSEXP,
                                      SEXP lambdas_gridSEXP, SEXP lambda_fixedSEXP,
                                      SEXP alphaSEXP, SEXP num_modelsSEXP,
                                      SEXP toleranceSEXP, SEXP max_iterSEXP) {
  return Entry_Frame([&]() -> Rcpp::RObject {
    Argument<const arma::mat&> x(xSEXP);
    Argument<const arma::vec&> y(ySEXP);
    Argument<const int&> which_lambda(which_lambdaSEXP);
    Argument<const arma::vec&> lambdas_grid(lambdas_gridSEXP);
    Argument<const double&> lambda_fixed(lambda_fixedSEXP);
    Argument<const double&> alpha(alphaSEXP);
    Count_Argument num_models(num_modelsSEXP, "num_models");
    Argument<const double&> tolerance(toleranceSEXP);
    Count_Argument max_iter(max_iterSEXP, "max_iter");
    return Rcpp::wrap(Quorvex_Grid(x, y, which_lambda, lambdas_grid, lambda_fixed, alpha,
                                   num_models, tolerance, max_iter));
  });
}

extern "C" SEXP _Quorvex_CV_Quorvex(SEXP xSEXP, SEXP ySEXP, SEXP which_lambdaSEXP,
                                    SEXP lambdas_gridSEXP, SEXP lambda_fixedSEXP,
                                    SEXP alphaSEXP, SEXP num_modelsSEXP,
                                    SEXP num_foldsSEXP, SEXP toleranceSEXP,
                                    SEXP max_iterSEXP, SEXP spare_countSEXP) {
  return Entry_Frame([&]() -> Rcpp::RObject {
    Argument<const arma::mat&> x(xSEXP);
    Argument<const arma::vec&> y(ySEXP);
    Count_Argument which_lambda(which_lambdaSEXP, "which_lambda");
    Argument<const arma::vec&> lambdas_grid(lambdas_gridSEXP);
    Argument<const double&> lambda_fixed(lambda_fixedSEXP);
    Argument<const double&> alpha(alphaSEXP);
    Count_Argument num_models(num_modelsSEXP, "num_models");
    Count_Argument num_folds(num_foldsSEXP, "num_folds");
    Argument<const double&> tolerance(toleranceSEXP);
    Count_Argument max_iter(max_iterSEXP, "max_iter");
    Count_Argument spare_count(spare_countSEXP, "spare_count");  // checked, not read
    return Rcpp::wrap(CV_Quorvex(x, y, which_lambda, lambdas_grid, lambda_fixed, alpha,
                                 num_models, num_folds, tolerance, max_iter));
  });
}

extern "C" SEXP _Quorvex_Main_Quorvex(SEXP xSEXP, SEXP ySEXP,
                                      SEXP num_lambdas_sparsitySEXP,
                                      SEXP num_lambdas_diversitySEXP, SEXP alphaSEXP,
                                      SEXP num_modelsSEXP, SEXP toleranceSEXP,
                                      SEXP max_iterSEXP, SEXP num_foldsSEXP,
                                      SEXP spare_countSEXP) {
  return Entry_Frame([&]() -> Rcpp::RObject {
    Argument<const arma::mat&> x(xSEXP);
    Argument<const arma::vec&> y(ySEXP);
    Count_Argument num_lambdas_sparsity(num_lambdas_sparsitySEXP, "num_lambdas_sparsity");
    Count_Argument num_lambdas_diversity(num_lambdas_diversitySEXP, "num_lambdas_diversity");
    Argument<const double&> alpha(alphaSEXP);
    Count_Argument num_models(num_modelsSEXP, "num_models");
    Argument<const double&> tolerance(toleranceSEXP);
    Count_Argument max_iter(max_iterSEXP, "max_iter");
    Count_Argument num_folds(num_foldsSEXP, "num_folds");
    Count_Argument spare_count(spare_countSEXP, "spare_count");  // checked, not read
    const Quorvex_Fit fit =
        Main_Quorvex(x, y, num_lambdas_sparsity, num_lambdas_diversity, alpha, num_models,
                     tolerance, max_iter, num_folds);
    Rcpp::List result;
    result["betas"] = fit.betas;
    result["index_opt"] = fit.index_opt;
    result["lambda_sparsity_opt"] = fit.lambda_sparsity_opt;
    result["lambda_diversity_opt"] = fit.lambda_diversity_opt;
    result["lambdas_sparsity"] = fit.lambdas_sparsity;
    result["lambdas_diversity"] = fit.lambdas_diversity;
    result["cv_mse_opt"] = fit.cv_mse_opt;
    return result;
  });
}
