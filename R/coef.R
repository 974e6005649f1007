#' Coefficients of an ensemble fit
#'
#' Returns the coefficients of every model, with the intercept in the first
#' row, named \code{"(Intercept)"}, and one row per column of \code{x}. The
#' intercept of a model is \code{mean(y) - colMeans(x) \%*\% beta} on the data
#' the fit was made on.
#'
#' @param object A fit from \code{\link{quorvex}} or \code{\link{cv.quorvex}}.
#' @param s Penalty values at which to return the coefficients. For a
#'   \code{"quorvex"} fit, values of its grid (\code{object$lambdas}), or
#'   \code{NULL} for all of them. For a \code{"cv.quorvex"} fit,
#'   \code{"lambda_opt"} (the penalties chosen by cross-validation) or values
#'   of its sparsity grid (\code{object$lambdas_sparsity}), taken at the chosen
#'   diversity penalty.
#' @param ensemble \code{TRUE} for the coefficients of the averaged model,
#'   the mean over the models (its predictions are the ensemble average).
#' @param ... Not used.
#' @return For one value of \code{s}: a (p + 1) x G matrix with one column per
#'   model, or with \code{ensemble = TRUE} a named vector of length p + 1. For
#'   several values: a (p + 1) x G x length(s) array, or a (p + 1) x length(s)
#'   matrix.
#' @examples
#' x <- as.matrix(mtcars[, -1]); y <- mtcars$mpg
#' path <- quorvex(x, y, lambda_diversity = 0.5, num_models = 3,
#'                 num_lambdas_sparsity = 10)
#' coef(path, s = path$lambdas[3])
#' coef(path, s = path$lambdas[3], ensemble = TRUE)
#' @export
coef.quorvex <- function(object, s = NULL, ensemble = FALSE, ...) {
  ensemble <- check_flag(ensemble, "ensemble")
  idx <- grid_positions(object, s)
  coefs <- coefficient_array(object, idx)
  if (ensemble) {
    averaged <- apply(coefs, c(1, 3), mean)
    dim(averaged) <- dim(coefs)[c(1, 3)]
    dimnames(averaged) <- dimnames(coefs)[c(1, 3)]
    if (length(idx) == 1) averaged[, 1] else averaged
  } else {
    if (length(idx) == 1) first_slice(coefs) else coefs
  }
}

#' @rdname coef.quorvex
#' @export
coef.cv.quorvex <- function(object, s = "lambda_opt", ensemble = FALSE, ...) {
  coef(object$fit, s = cv_penalty(object, s), ensemble = ensemble)
}

# The sparsity penalties meant by `s` for a cross-validated fit.
cv_penalty <- function(object, s) {
  if (is.character(s)) {
    if (!identical(s, "lambda_opt"))
      abort('s must be "lambda_opt" or values of the sparsity grid of the fit, got ',
            describe(s))
    return(object$lambdas_sparsity[object$index_opt])
  }
  if (is.null(s))
    abort('s must be "lambda_opt" or values of the sparsity grid of the fit, got NULL')
  s
}
