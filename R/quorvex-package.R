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
#' The numeric work is done by the package's native C++ library. Its
#' routines are registered for \code{.Call}: \code{_Quorvex_Quorvex_Objective},
#' \code{_Quorvex_Prediction_Grid}, \code{_Quorvex_Quorvex_Grid},
#' \code{_Quorvex_CV_Quorvex} and \code{_Quorvex_Main_Quorvex} keep a fixed
#' interface (the objective, predictions, a grid fit, a cross-validation and
#' the complete fit, on one thread and with contiguous folds); the functions
#' above call further routines, which may change between versions.
#'
#' @keywords internal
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
