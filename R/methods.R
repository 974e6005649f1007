#' Deviance and number of observations of an ensemble fit
#'
#' \code{deviance} gives, for every value of the grid, the residual sum of
#' squares of the ensemble prediction (the average of the models) on the data
#' the fit was made on, \code{sum((y - yhat)^2)}: the deviance of a Gaussian
#' fit, as glmnet's \code{deviance} gives it for \code{family = "gaussian"}.
#' It is computed when the fit is made, with the deviance of the mean alone
#' (\code{object$nulldev}) and the fraction of it the fit explains
#' (\code{object$dev_ratio}, glmnet's \code{dev.ratio}). For a
#' cross-validated fit, the deviance along its sparsity grid at the chosen
#' diversity penalty. \code{nobs} gives the number of rows of the data.
#' With \code{family = "binomial"} the deviance is the binomial deviance of
#' the models' average probability p on the data the fit was made on,
#' \code{2 sum(w (y log(y / p) + (1 - y) log((1 - y) / (1 - p))))}, and
#' \code{nulldev} that of the intercepts alone (p = 1/2 without
#' intercept).
#'
#' @param object A fit from \code{\link{quorvex}} or \code{\link{cv.quorvex}}.
#' @param ... Not used.
#' @return \code{deviance}: a vector with one value per grid value, named as
#'   the grid (\code{"s1"}, \code{"s2"}, ...). \code{nobs}: a single integer.
#'   \code{deviance} stops with an error when the sum of squares exceeds the
#'   double range (a response of the order of 1e154 or more); the deviance
#'   ratio is still available.
#' @examples
#' x <- as.matrix(mtcars[, -1]); y <- mtcars$mpg
#' path <- quorvex(x, y, num_models = 3, num_lambdas_sparsity = 10)
#' deviance(path)
#' nobs(path)
#' @export
deviance.quorvex <- function(object, ...) {
  if (!all(is.finite(object$dev)))
    abort("the deviance exceeds the double range on the scale of y (y is about 2^",
          object$y_exponent, "); object$dev_ratio holds the fraction it explains")
  stats::setNames(object$dev, grid_labels(object))
}

#' @rdname deviance.quorvex
#' @export
deviance.cv.quorvex <- function(object, ...) deviance(object$fit)

#' @rdname deviance.quorvex
#' @export
nobs.quorvex <- function(object, ...) as.integer(object$nobs)

#' @rdname deviance.quorvex
#' @export
nobs.cv.quorvex <- function(object, ...) as.integer(object$fit$nobs)
