#' Predictions of an ensemble fit
#'
#' Predicts new observations with every model of the ensemble; by default the
#' predictions are averaged over the models, the ensemble prediction.
#'
#' @inheritParams coef.quorvex
#' @param newx New observations: a numeric matrix or a data frame with the
#'   columns of the \code{x} the fit was made on (matched by name when both
#'   have names), or a vector of p values for a single observation.
#' @param type \code{"response"} for the ensemble average, \code{"models"} for
#'   the prediction of every model.
#' @return For one value of \code{s}: a vector of \code{nrow(newx)} ensemble
#'   predictions, or with \code{type = "models"} a \code{nrow(newx)} x G
#'   matrix. For several values: a \code{nrow(newx)} x length(s) matrix, or a
#'   \code{nrow(newx)} x G x length(s) array.
#' @examples
#' x <- as.matrix(mtcars[, -1]); y <- mtcars$mpg
#' path <- quorvex(x, y, lambda_diversity = 0.5, num_models = 3,
#'                 num_lambdas_sparsity = 10)
#' predict(path, x[1:4, ], s = path$lambdas[3])
#' predict(path, x[1:4, ], s = path$lambdas[3], type = "models")
#' @export
predict.quorvex <- function(object, newx, s = NULL, type = c("response", "models"), ...) {
  if (missing(newx)) abort("newx must be given: the observations to predict")
  type <- match_type(type)
  newx <- check_newx(newx, object$names, object$named)
  idx <- grid_positions(object, s)
  predictions <- native_prediction(newx, object$x_means, object$y_mean,
                                   object$betas[, , idx, drop = FALSE])
  dimnames(predictions) <- list(rownames(newx), dimnames(object$betas)[[2]],
                                dimnames(object$betas)[[3]][idx])
  if (type == "response") {
    averaged <- rowMeans(aperm(predictions, c(1, 3, 2)), dims = 2)
    dim(averaged) <- dim(predictions)[c(1, 3)]
    dimnames(averaged) <- dimnames(predictions)[c(1, 3)]
    if (length(idx) == 1) stats::setNames(averaged[, 1], rownames(newx)) else averaged
  } else {
    if (length(idx) == 1) first_slice(predictions) else predictions
  }
}

#' @rdname predict.quorvex
#' @export
predict.cv.quorvex <- function(object, newx, s = "lambda_opt",
                               type = c("response", "models"), ...) {
  if (missing(newx)) abort("newx must be given: the observations to predict")
  predict(object$fit, newx, s = cv_penalty(object, s), type = type)
}

match_type <- function(type) {
  if (identical(type, c("response", "models"))) return("response")
  if (!is.character(type) || length(type) != 1 || !type %in% c("response", "models"))
    abort('type must be "response" or "models", got ', describe(type))
  type
}
