#' Predictions of an ensemble fit
#'
#' Predicts new observations with every model of the ensemble; by default the
#' predictions are averaged over the models, the ensemble prediction. As in
#' glmnet, \code{type = "coefficients"} and \code{type = "nonzero"} describe
#' the fit itself and need no \code{newx}.
#'
#' @inheritParams coef.quorvex
#' @param newx New observations: a numeric matrix, a data frame or a sparse
#'   matrix of the \pkg{Matrix} package (predicted without making it dense)
#'   with the columns of the \code{x} the fit was made on (matched by name
#'   when both have names and those of \code{x} are distinct, else by
#'   position, as glmnet takes them), or a vector of p values for a single observation. Not
#'   needed for \code{type = "coefficients"} or \code{"nonzero"}.
#' @param type \code{"response"} for the ensemble average, \code{"models"} for the
#'   prediction of every model, \code{"coefficients"} for the coefficients (as
#'   \code{\link[=coef.quorvex]{coef}}), \code{"nonzero"} for the indices of the variables
#'   that at least one model uses. glmnet's \code{"link"} is taken as \code{"response"},
#'   which it is for a least-squares fit. For a fit with \code{family = "binomial"}:
#'   \code{"link"} (the default there, as in glmnet) the log-odds of the ensemble's
#'   probability, the average of its models' probabilities; \code{"response"} that
#'   probability; \code{"class"} the label of the class it favours (the second above 1/2);
#'   \code{"models"} every model's probability.
#' @return For one value of \code{s}: a vector of \code{nrow(newx)} ensemble
#'   predictions, or with \code{type = "models"} a \code{nrow(newx)} x G
#'   matrix. For several values: a \code{nrow(newx)} x length(s) matrix, or a
#'   \code{nrow(newx)} x G x length(s) array. With \code{type =
#'   "coefficients"}, what \code{coef} returns; with \code{type = "nonzero"},
#'   for one value of \code{s} an integer vector of column indices of
#'   \code{x}, named by the columns, and for several a list of them, one per
#'   value.
#' @examples
#' x <- as.matrix(mtcars[, -1]); y <- mtcars$mpg
#' path <- quorvex(x, y, lambda_diversity = 0.5, num_models = 3,
#'                 num_lambdas_sparsity = 10)
#' predict(path, x[1:4, ], s = path$lambdas[3])
#' predict(path, x[1:4, ], s = path$lambdas[3], type = "models")
#' predict(path, s = path$lambdas[3], type = "nonzero")
#' @export
predict.quorvex <- function(object, newx, s = NULL,
                            type = c("response", "models", "coefficients", "nonzero"),
                            exact = FALSE, x = NULL, y = NULL, ...) {
  if (identical(object$family, "binomial"))
    return(predict_binomial(object, newx, s, type, exact, x, y))
  type <- check_type(type)
  exact <- check_exact(exact)
  answer <- predict_without_newx_values(object, newx, s, type, exact, x, y)
  if (!is.null(answer)) return(answer)
  newx <- check_newx(newx, object$names, object$named, type)
  betas <- betas_at(object, s)
  predictions <- scaled_prediction(object, newx, betas)
  dimnames(predictions) <- list(rownames(newx), dimnames(betas)[[2]], dimnames(betas)[[3]])
  single <- dim(betas)[3] == 1
  if (type == "response") {
    averaged <- rowMeans(aperm(predictions, c(1, 3, 2)), dims = 2)
    dim(averaged) <- dim(predictions)[c(1, 3)]
    dimnames(averaged) <- dimnames(predictions)[c(1, 3)]
    if (single) stats::setNames(averaged[, 1], rownames(newx)) else averaged
  } else {
    if (single) first_slice(predictions) else predictions
  }
}

#' @rdname predict.quorvex
#' @export
predict.cv.quorvex <- function(object, newx, s = "lambda_opt",
                               type = c("response", "models", "coefficients", "nonzero"),
                               exact = FALSE, x = NULL, y = NULL, ...) {
  predict(object$fit, newx, s = cv_penalty(object, s), type = type, exact = exact,
          x = x, y = y)
}

# The variables at least one model uses at each value of s.
# What predict gives without predicting from newx: the coefficients, the
# predictions of a refit at s (exact = TRUE), the variables in use; NULL
# when the type asks for predictions of this fit.
predict_without_newx_values <- function(object, newx, s, type, exact, x, y) {
  if (type == "coefficients") return(coef(object, s = s, exact = exact, x = x, y = y))
  if (exact && !is.null(s)) {
    refit <- refit_at(object, s, x, y)
    return(predict(refit, newx, s = s, type = type))
  }
  if (type == "nonzero") return(nonzero_variables(object, s))
  NULL
}

nonzero_variables <- function(object, s) {
  betas <- betas_at(object, s)
  used <- lapply(seq_len(dim(betas)[3]), function(k) {
    rows <- which(rowSums(matrix(betas[, , k], nrow = dim(betas)[1]) != 0) > 0)
    stats::setNames(rows, object$names[rows])
  })
  names(used) <- dimnames(betas)[[3]]
  if (length(used) == 1) used[[1]] else used
}

# Predictions of every model at every slice of `betas`, computed on the fit's
# scaled data (the columns of newx times the powers of two of the fit, the
# constant columns left out, whose coefficients are zero) and put back on
# the scale of y, so that no product of an entry and a coefficient leaves the
# double range unless the prediction itself does.
scaled_prediction <- function(object, newx, betas) {
  keep <- object$keep
  ex <- object$x_exponents
  ey <- object$y_exponent
  scaled_x <- newx[, keep, drop = FALSE]
  if (is_sparse(scaled_x)) {
    scaled_x@x <- times_power_of_two(scaled_x@x, -rep.int(ex, diff(scaled_x@p)))
  } else {
    for (j in seq_len(ncol(scaled_x))) scaled_x[, j] <- times_power_of_two(scaled_x[, j], -ex[j])
  }
  kept <- betas[keep, , , drop = FALSE]
  for (j in seq_len(dim(kept)[1])) kept[j, , ] <- times_power_of_two(kept[j, , ], ex[j] - ey)
  means <- times_power_of_two(object$x_means[keep], -ex)
  y_mean <- times_power_of_two(object$y_mean, -ey)
  scaled <- if (is_sparse(scaled_x)) sparse_prediction(scaled_x, means, y_mean, kept)
            else native_prediction(scaled_x, means, y_mean, kept)
  predictions <- times_power_of_two(scaled, ey)
  if (!all(is.finite(predictions)))
    abort("the predictions exceed the double range: newx is too large for the ",
          "coefficients of the fit")
  predictions
}

# The predictions of the prediction routine for a sparse newx, grouped as
# there: (mean(y) + newx B) - means B, slice by slice, never densifying newx.
sparse_prediction <- function(newx, x_means, y_mean, betas) {
  d <- dim(betas)
  out <- array(0, c(nrow(newx), d[2], d[3]))
  for (l in seq_len(d[3])) {
    coefficients <- matrix(betas[, , l], d[1], d[2])
    centre <- drop(matrix(x_means, nrow = 1) %*% coefficients)
    out[, , l] <- sweep(y_mean + as.matrix(newx %*% coefficients), 2, centre)
  }
  out
}
