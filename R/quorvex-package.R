#' Quorvex: ensembles of sparse and diverse linear regression models
#'
#' Fits G elastic-net penalised linear models at once and charges every pair
#' of models for each variable both use, so that the models spread over
#' different variables.
#'
#' \itemize{
#'   \item \code{\link{cv.quorvex}}: the complete fit, both penalties chosen by
#'     cross-validation.
#'   \item \code{\link{quorvex}}: fits along a grid of penalties.
#'   \item \code{\link[=coef.quorvex]{coef}},
#'     \code{\link[=predict.quorvex]{predict}},
#'     \code{\link[=plot.cv.quorvex]{plot}} and
#'     \code{\link[=print.cv.quorvex]{print}} methods for both.
#'   \item \code{\link{compare_quorvex}}: several complete fits (settings and
#'     random fold splits) through the future framework.
#' }
#'
#' On standardised columns of \code{x} and a standardised \code{y} (means
#' 0, standard deviations 1 with divisor n), with \eqn{B} the p x G matrix
#' of coefficients (column g is model g) and \eqn{r_g = y - x B_g} the
#' residuals of model g, \code{\link{cv.quorvex}} and \code{\link{quorvex}}
#' minimise
#' \deqn{F(B) = \frac{1}{2n} \sum_g \|r_g\|^2
#'   + \lambda_s \sum_g \sum_j \left(\frac{1 - \alpha}{2} B_{jg}^2 + \alpha |B_{jg}|\right)
#'   + \lambda_d \sum_{g < h} \sum_j |B_{jg}| |B_{jh}|}{F(B) = 1/(2n) sum_g ||r_g||^2
#'   + lambda_sparsity * sum_g sum_j ((1 - alpha)/2 B[j,g]^2 + alpha |B[j,g]|)
#'   + lambda_diversity * sum_(g < h) sum_j |B[j,g]| |B[j,h]|}
#' with \eqn{\lambda_s}{lambda_sparsity} the sparsity penalty (glmnet's
#' \code{lambda} divided by the standard deviation of \code{y}) and
#' \eqn{\lambda_d}{lambda_diversity} the diversity penalty. At
#' \code{lambda_diversity = 0} every model is the same lasso (or elastic
#' net); the larger it is, the fewer variables the models share. The
#' ensemble predicts by the average of its models. The vignette
#' (\code{vignette("quorvex")}) shows a data set where the ensemble helps
#' and one where the fit falls back to the lasso.
#'
#' The numeric work is done by the package's native C++ library. Its
#' routines are registered for \code{.Call}: \code{_Quorvex_Quorvex_Objective},
#' \code{_Quorvex_Prediction_Grid}, \code{_Quorvex_Quorvex_Grid},
#' \code{_Quorvex_CV_Quorvex} and \code{_Quorvex_Main_Quorvex} keep a fixed
#' interface (the objective, predictions, a grid fit, a cross-validation and
#' the complete fit, on one thread and with contiguous folds); the functions
#' above call further routines, which may change between versions.
#'
#' @examples
#' # Ten columns in two groups of near-copies; the response follows one
#' # column of each group.
#' set.seed(1)
#' n <- 60
#' groups <- matrix(rnorm(n * 2), n)[, rep(1:2, each = 5)]
#' x <- groups + 0.3 * matrix(rnorm(n * 10), n)
#' y <- x[, 1] - x[, 6] + rnorm(n)
#' fit <- cv.quorvex(x, y, num_models = 3, num_folds = 5, num_threads = 2,
#'                   num_lambdas_sparsity = 30, num_lambdas_diversity = 10)
#' fit                                   # the choice, and whether it is a lasso
#' coef(fit, s = "lambda.min")           # one column per model
#' predict(fit, x[1:3, ], s = "lambda.min")  # the ensemble's average
#' @useDynLib Quorvex, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @importFrom stats coef predict deviance nobs fitted residuals
#' @importFrom generics tidy glance augment
#' @importFrom Matrix sparseMatrix
"_PACKAGE"

# The paths of a fit are Matrix's dgCMatrix objects. Importing from Matrix
# loads its namespace with this package's, so that a fit read back with
# readRDS() in a new session finds their methods (subsetting, as.matrix) on
# its first use.
