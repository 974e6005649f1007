# summary of a fit (what print shows, with the choice and the size of every
# model), and fitted and residuals, which a fit without its data cannot give.

#' Summary of an ensemble fit
#'
#' \code{summary} of a cross-validated fit prints the fit (as
#' \code{\link[=print.cv.quorvex]{print}}), then the choice: the chosen
#' penalties (the sparsity penalty also on glmnet's scale), the
#' cross-validated error with its standard error, and whether a diversity
#' penalty beat the lasso (the paired gain over it, in standard errors) or
#' the fit fell back to it; then one line per model at the chosen penalties:
#' its intercept, the number of variables it uses, how many of them no
#' other model uses, and the L1 norm of its standardised coefficients. For
#' a fit along a grid: the fit, then the number of variables of every model
#' at every grid point.
#'
#' A fit keeps no data (its size follows the coefficients, not x), so
#' \code{fitted} and \code{residuals} stop with an error that says what
#' gives them: \code{predict(fit, newx = x)}, or
#' \code{\link[=augment.quorvex]{augment}(fit, newx = x, y = y)} for both.
#'
#' @param object A fit from \code{\link{cv.quorvex}} or \code{\link{quorvex}}.
#' @param x A summary.
#' @param ... Not used.
#' @return \code{summary}: an object of class \code{"summary.cv.quorvex"}
#'   or \code{"summary.quorvex"}, a list holding the fit and a data frame of
#'   the models' sizes (\code{models}), printed as described.
#' @examples
#' x <- as.matrix(mtcars[, -1]); y <- mtcars$mpg
#' set.seed(1)
#' fit <- cv.quorvex(x, y, num_models = 3, num_folds = 4,
#'                   num_lambdas_sparsity = 20, num_lambdas_diversity = 10)
#' summary(fit)
#' @export
summary.cv.quorvex <- function(object, ...) {
  fit <- object$fit
  betas <- first_slice(dense_betas(fit, object$index_opt))
  used <- betas != 0
  standardised <- standardised_betas(fit)[, , object$index_opt]
  models <- data.frame(model = seq_len(ncol(betas)),
                       intercept = fit$y_mean - drop(crossprod(betas, fit$x_means)),
                       variables = colSums(used),
                       own = colSums(used & rowSums(used) == 1),
                       l1_norm = colSums(abs(matrix(standardised, nrow = nrow(betas)))),
                       row.names = NULL)
  structure(list(fit = object, models = models), class = "summary.cv.quorvex")
}

#' @rdname summary.cv.quorvex
#' @export
print.summary.cv.quorvex <- function(x, ...) {
  cv <- x$fit
  print(cv)
  num <- function(v) format(signif(v, 4))
  cat("\nThe choice\n")
  cat("  lambda_sparsity:     ", num(cv$lambda.min), " (glmnet's lambda ",
      num(cv$lambda[cv$index_opt]), "), position ", cv$index_opt, " of ",
      length(cv$lambdas_sparsity), "\n", sep = "")
  cat("  lambda_diversity:    ", num(cv$lambda_diversity_opt), "\n", sep = "")
  cat("  ", measure_name(cv), ": ", num(cv$cv_mse_opt), " (standard error ",
      num(cv$cvsd[cv$index_opt]), ")\n", sep = "")
  cat("  against the lasso:   ", choice_text(cv), "\n", sep = "")
  cat("\nThe models at the chosen penalties\n")
  models <- x$models
  models$intercept <- signif(models$intercept, 4)
  models$l1_norm <- signif(models$l1_norm, 4)
  names(models)[names(models) == "own"] <- "used_by_it_alone"
  names(models)[names(models) == "l1_norm"] <- "l1_norm_standardised"
  print(indent(models), row.names = FALSE)
  invisible(x)
}

# How the chosen diversity penalty relates to the lasso, in words.
choice_text <- function(cv) {
  gain <- cv$diversity_gain
  if (cv$fit$num_models == 1) return("one model: the fit is the lasso curve")
  if (length(gain) < 2 || anyNA(gain)) return("no diverse curve was searched")
  in_se <- if (is.finite(gain[2]) && gain[2] > 0)
    paste0(" (", format(signif(gain[1] / gain[2], 3)), " standard errors)") else ""
  paste0(if (cv$lambda_diversity_opt > 0) "the diverse curve kept; " else "fell back to the lasso; ",
         "the lasso's error less the best diverse curve's: ", format(signif(gain[1], 3)), in_se,
         ", margin ", format(cv$diversity_margin))
}

#' @rdname summary.cv.quorvex
#' @export
summary.quorvex <- function(object, ...) {
  counts <- vapply(object$beta, function(b) as.integer(Matrix::colSums(b != 0)),
                   integer(length(object$lambdas)))
  counts <- matrix(counts, nrow = length(object$lambdas),
                   dimnames = list(NULL, names(object$beta)))
  models <- cbind(data.frame(lambda_sparsity = object$lambda_sparsity,
                             lambda_diversity = object$lambda_diversity), counts)
  structure(list(fit = object, models = models), class = "summary.quorvex")
}

#' @rdname summary.cv.quorvex
#' @export
print.summary.quorvex <- function(x, ...) {
  print(x$fit)
  cat("\nVariables of every model at every grid point\n")
  models <- x$models
  models$lambda_sparsity <- signif(models$lambda_sparsity, 4)
  models$lambda_diversity <- signif(models$lambda_diversity, 4)
  print(models, row.names = FALSE)
  invisible(x)
}

#' @rdname summary.cv.quorvex
#' @export
fitted.quorvex <- function(object, ...) no_training_data("fitted values")

#' @rdname summary.cv.quorvex
#' @export
fitted.cv.quorvex <- function(object, ...) no_training_data("fitted values")

#' @rdname summary.cv.quorvex
#' @export
residuals.quorvex <- function(object, ...) no_training_data("residuals")

#' @rdname summary.cv.quorvex
#' @export
residuals.cv.quorvex <- function(object, ...) no_training_data("residuals")

no_training_data <- function(what) {
  abort("object keeps no data, so it has no ", what, ": predict(object, newx = x) gives ",
        "the fitted values and augment(object, newx = x, y = y) the residuals too, ",
        "with x and y the data the fit was made on")
}
