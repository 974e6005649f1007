# Tidy data frames of a fit, as methods of the generics of the generics
# package (those broom re-exports): tidy (the coefficients), glance (one
# row on the fit) and augment (predictions of given data).

#' Tidy data frames of an ensemble fit
#'
#' Methods of \code{tidy}, \code{glance} and \code{augment} of the
#' \pkg{generics} package (which \pkg{broom} re-exports, so
#' \code{broom::tidy(fit)} calls them too). \code{tidy} gives the
#' coefficients, one row per model, variable (the intercept included) and
#' penalty, with the penalties on the package's scale and glmnet's
#' \code{lambda}; as \code{broom}'s \code{tidy} of a glmnet fit, the zero
#' coefficients are left out unless \code{return_zeros = TRUE}.
#' \code{glance} gives one row on the fit: for a cross-validated fit
#' \code{lambda.min}, \code{lambda.1se}, the chosen diversity penalty, the
#' cross-validated error at the chosen penalties and its standard error, the
#' number of variables used (by at least one model), whether the models
#' came out alike (\code{collapsed}) and the sizes of the fit; for a fit
#' along a grid its sizes and null deviance. \code{augment} predicts
#' \code{newx} with the ensemble average (\code{.fitted}) and, given
#' \code{y}, gives the residuals (\code{.resid}): a fit keeps no data, so
#' the data come with the call.
#'
#' @param x A fit from \code{\link{quorvex}} or \code{\link{cv.quorvex}}.
#' @param s The penalties, as \code{\link[=coef.quorvex]{coef}} takes them:
#'   for \code{tidy}, \code{NULL} for every penalty of the fit's grid; for
#'   \code{augment}, a single value (\code{NULL} for the smallest penalty of
#'   a \code{"quorvex"} fit's grid; a cross-validated fit's default is
#'   \code{"lambda_opt"}, the chosen pair).
#' @param return_zeros \code{TRUE} to keep the rows of zero coefficients.
#' @param newx Observations to predict, as \code{\link[=predict.quorvex]{predict}}
#'   takes them (the data the fit was made on for its fitted values).
#' @param y Optional response of the rows of \code{newx}, for the residuals.
#' @param ... Not used.
#' @return A data frame. \code{tidy}: columns \code{model}, \code{term},
#'   \code{step} (the position of the penalty in \code{s}, or on the grid),
#'   \code{estimate}, \code{lambda_sparsity}, \code{lambda_diversity} and
#'   \code{lambda} (the sparsity penalty on glmnet's scale). \code{glance}:
#'   one row. \code{augment}: \code{.rownames} (when \code{newx} has row
#'   names), \code{.fitted} and, with \code{y}, \code{.y} and \code{.resid}.
#' @examples
#' x <- as.matrix(mtcars[, -1]); y <- mtcars$mpg
#' set.seed(1)
#' fit <- cv.quorvex(x, y, num_models = 3, num_folds = 4,
#'                   num_lambdas_sparsity = 20, num_lambdas_diversity = 10)
#' generics::tidy(fit, s = "lambda.min")
#' generics::glance(fit)
#' head(generics::augment(fit, newx = x, y = y))
#' @name tidy.quorvex
NULL

#' @rdname tidy.quorvex
#' @export
tidy.quorvex <- function(x, s = NULL, return_zeros = FALSE, ...) {
  return_zeros <- check_flag(return_zeros, "return_zeros")
  coefs <- coefficient_array(x, s)
  where <- grid_locations(x, s)
  at_s <- function(values) (1 - where$weight) * values[where$lower] + where$weight * values[where$upper]
  sparsity <- at_s(x$lambda_sparsity)
  diversity <- at_s(x$lambda_diversity)
  # Term fastest, then model, then step: each model's coefficients together.
  cells <- which(if (return_zeros) array(TRUE, dim(coefs)) else coefs != 0, arr.ind = TRUE)
  step <- cells[, 3]
  data.frame(model = cells[, 2], term = dimnames(coefs)[[1]][cells[, 1]], step = step,
             estimate = coefs[cells], lambda_sparsity = sparsity[step],
             lambda_diversity = diversity[step], lambda = sparsity[step] * glmnet_lambda_scale(x),
             stringsAsFactors = FALSE)
}

#' @rdname tidy.quorvex
#' @export
tidy.cv.quorvex <- function(x, s = NULL, return_zeros = FALSE, ...) {
  tidy(x$fit, s = if (is.null(s)) NULL else cv_penalty(x, s), return_zeros = return_zeros)
}

#' @rdname tidy.quorvex
#' @export
glance.quorvex <- function(x, ...) {
  data.frame(path = x$path, grid_size = length(x$lambdas), num_models = x$num_models,
             nobs = as.integer(x$nobs), nulldev = x$nulldev, stringsAsFactors = FALSE)
}

#' @rdname tidy.quorvex
#' @export
glance.cv.quorvex <- function(x, ...) {
  data.frame(lambda.min = x$lambda.min, lambda.1se = x$lambda.1se,
             lambda_diversity = x$lambda_diversity_opt, measure = x$type.measure,
             cv_error = x$cv_mse_opt, cv_error_se = x$cvsd[x$index_opt],
             variables_used = unname(x$nzero[x$index_opt]), collapsed = x$collapsed,
             num_models = x$fit$num_models, num_folds = x$num_folds,
             nobs = as.integer(x$fit$nobs), stringsAsFactors = FALSE)
}

#' @rdname tidy.quorvex
#' @export
augment.quorvex <- function(x, newx, y = NULL, s = NULL, ...) {
  if (missing(newx))
    abort("newx must be given: a fit keeps no data, so augment predicts the rows of newx ",
          "(the x the fit was made on for its fitted values)")
  if (is.null(s)) s <- min(x$lambdas)
  if (length(s) != 1) abort("s must be a single penalty for augment, got ", describe(s))
  augmented(predict(x, newx, s = s), y)
}

#' @rdname tidy.quorvex
#' @export
augment.cv.quorvex <- function(x, newx, y = NULL, s = "lambda_opt", ...) {
  if (missing(newx))
    abort("newx must be given: a fit keeps no data, so augment predicts the rows of newx ",
          "(the x the fit was made on for its fitted values)")
  if (length(s) != 1) abort("s must be a single penalty for augment, got ", describe(s))
  augmented(predict(x, newx, s = s), y)
}

# The data frame of augment: the predictions and, given y, the residuals.
augmented <- function(fitted, y) {
  out <- data.frame(.fitted = unname(fitted))
  if (!is.null(names(fitted))) out <- cbind(data.frame(.rownames = names(fitted)), out)
  if (!is.null(y)) {
    if (!is.numeric(y) || length(y) != length(fitted))
      abort("y must be a numeric vector with one value per row of newx (", length(fitted),
            "), got ", describe(y))
    out$.y <- as.vector(y)
    out$.resid <- out$.y - out$.fitted
  }
  out
}
