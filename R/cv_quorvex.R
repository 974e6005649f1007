#' Fit an ensemble with both penalties chosen by cross-validation
#'
#' The complete fit: builds a grid of sparsity penalties, chooses the sparsity
#' penalty and the diversity penalty by K-fold cross-validation of the
#' ensemble-average prediction (alternating between the two until the error
#' stops improving), and refits the ensemble along the whole sparsity grid at
#' the chosen diversity penalty.
#'
#' The folds are contiguous blocks of rows. By default the rows are first
#' permuted with R's random number generator, so \code{set.seed} makes a fit
#' reproducible; the permutation is kept in the result. Row order affects the
#' fit only through the folds: means, and so intercepts, are those of the
#' full data.
#'
#' The penalties are on the scale of \code{\link{quorvex}}: glmnet's
#' \code{lambda} divided by the standard deviation of \code{y} normalised by n.
#' Constant columns of \code{x}, scaling and sizes are handled as there.
#' Columns that are constant only on the training rows of a fold are refused
#' (use fewer folds or another permutation).
#'
#' @inheritParams quorvex
#' @param num_lambdas_sparsity Number of values of the sparsity grid.
#' @param num_lambdas_diversity Number of log-spaced values of each diversity
#'   grid (a 0 is put in front of them).
#' @param num_folds Number of folds K, from 2 to the number of rows.
#' @param tolerance Convergence tolerance of the coordinate descent (see
#'   \code{\link{quorvex}}); also the relative improvement of the
#'   cross-validated error below which the alternation stops.
#' @param permute \code{TRUE} to permute the rows at random before forming the
#'   folds, \code{FALSE} to form them in the given row order, or a permutation
#'   of \code{1:nrow(x)} to use.
#' @return An object of class \code{"cv.quorvex"}, a list with
#'   \item{fit}{the \code{"quorvex"} fit along the sparsity grid at the chosen
#'     diversity penalty;}
#'   \item{lambda_sparsity_opt, lambda_diversity_opt}{the chosen penalties;}
#'   \item{index_opt}{the position of \code{lambda_sparsity_opt} on the grid;}
#'   \item{cv_mse_opt}{the cross-validated mean squared error at the chosen
#'     penalties;}
#'   \item{lambdas_sparsity, lambdas_diversity}{the sparsity grid and the
#'     diversity grid searched last;}
#'   \item{permutation}{the row order the folds were formed in: row i of the
#'     fitted data is row \code{permutation[i]} of \code{x};}
#'   \item{num_folds, num_lambdas_sparsity, num_lambdas_diversity, call}{the
#'     settings.}
#' @seealso \code{\link[=coef.cv.quorvex]{coef}},
#'   \code{\link[=predict.cv.quorvex]{predict}},
#'   \code{\link[=plot.cv.quorvex]{plot}}, \code{\link{compare_quorvex}}.
#' @examples
#' x <- as.matrix(mtcars[, -1]); y <- mtcars$mpg
#' set.seed(1)
#' fit <- cv.quorvex(x, y, num_models = 3, num_folds = 4,
#'                   num_lambdas_sparsity = 20, num_lambdas_diversity = 20)
#' fit
#' coef(fit)
#' head(predict(fit, x))
#' @export
cv.quorvex <- function(x, y, num_models = 10, alpha = 1, num_lambdas_sparsity = 100,
                       num_lambdas_diversity = 100, num_folds = 10, tolerance = 1e-8,
                       max_iter = 1e5, permute = TRUE) {
  call <- match.call()
  prep <- prepare_data(x, y)
  n <- nrow(prep$x)
  num_models <- check_count(num_models, "num_models", 1)
  alpha <- check_alpha(alpha)
  num_lambdas_sparsity <- check_count(num_lambdas_sparsity, "num_lambdas_sparsity", 1)
  num_lambdas_diversity <- check_count(num_lambdas_diversity, "num_lambdas_diversity", 1)
  num_folds <- check_count(num_folds, "num_folds", 2, n)
  tolerance <- check_tolerance(tolerance)
  max_iter <- check_count(max_iter, "max_iter", 0)
  permutation <- check_permutation(permute, n)
  prep <- reorder_rows(prep, permutation)
  check_folds(prep$x, prep$y, num_folds)
  check_cv_sizes(prep, num_models, num_lambdas_sparsity, num_lambdas_diversity)

  result <- restore_cv_result(prep, native_main(prep$x, prep$y, num_lambdas_sparsity,
                                                num_lambdas_diversity, alpha, num_models,
                                                tolerance, max_iter, num_folds))
  lambdas_sparsity <- drop(result$lambdas_sparsity)
  L <- length(lambdas_sparsity)
  fit <- fit_from_native(prep, result$betas, "sparsity", lambdas_sparsity,
                         rep_len(result$lambda_diversity_opt, L),
                         list(alpha = alpha, num_models = num_models, tolerance = tolerance,
                              max_iter = max_iter),
                         call)
  structure(list(fit = fit,
                 lambda_sparsity_opt = result$lambda_sparsity_opt,
                 lambda_diversity_opt = result$lambda_diversity_opt,
                 index_opt = as.integer(result$index_opt),
                 cv_mse_opt = result$cv_mse_opt,
                 lambdas_sparsity = lambdas_sparsity,
                 lambdas_diversity = drop(result$lambdas_diversity),
                 permutation = permutation,
                 num_folds = num_folds,
                 num_lambdas_sparsity = num_lambdas_sparsity,
                 num_lambdas_diversity = num_lambdas_diversity,
                 call = call),
            class = "cv.quorvex")
}
