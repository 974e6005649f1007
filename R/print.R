#' Print an ensemble fit
#'
#' For a cross-validated fit: the size of the data, the number of models, the
#' chosen penalties, the cross-validated error, the number of variables each
#' model uses and the variables shared by two or more models. For a fit along
#' a grid: one line per grid value with the penalties, the average number of
#' variables per model and the numbers of variables used and shared.
#'
#' @param x A fit from \code{\link{cv.quorvex}} or \code{\link{quorvex}}.
#' @param digits Significant digits of the numbers printed.
#' @param ... Not used.
#' @return \code{x}, invisibly.
#' @examples
#' x <- as.matrix(mtcars[, -1]); y <- mtcars$mpg
#' set.seed(1)
#' fit <- cv.quorvex(x, y, num_models = 3, num_folds = 4,
#'                   num_lambdas_sparsity = 20, num_lambdas_diversity = 20)
#' print(fit)
#' @export
print.cv.quorvex <- function(x, digits = 4, ...) {
  fit <- x$fit
  betas <- fit$betas[, , x$index_opt]
  betas <- matrix(betas, nrow = dim(fit$betas)[1], dimnames = dimnames(fit$betas)[1:2])
  used <- betas != 0
  shared <- rowSums(used) >= 2
  num <- function(v) format(signif(v, digits))
  order_text <- if (identical(x$permutation, seq_len(fit$nobs))) "in the given row order"
                else "after a permutation of the rows"
  cat("Quorvex ensemble of ", fit$num_models, " models, penalties chosen by ",
      x$num_folds, "-fold cross-validation\n", sep = "")
  cat("  data:                ", fit$nobs, " observations, ", length(fit$names),
      " variables (folds formed ", order_text, ")\n", sep = "")
  cat("  alpha:               ", num(fit$alpha), "\n", sep = "")
  cat("  lambda_sparsity:     ", num(x$lambda_sparsity_opt), " (value ", x$index_opt,
      " of ", length(x$lambdas_sparsity), ", from ", num(min(x$lambdas_sparsity)),
      " to ", num(max(x$lambdas_sparsity)), ")\n", sep = "")
  cat("  lambda_diversity:    ", num(x$lambda_diversity_opt), "\n", sep = "")
  cat("  cross-validated MSE: ", num(x$cv_mse_opt), "\n", sep = "")
  cat("  variables per model: ", paste(colSums(used), collapse = " "), "\n", sep = "")
  cat("  variables used:      ", sum(rowSums(used) >= 1), " of ", length(fit$names),
      "\n", sep = "")
  cat("  shared by 2+ models: ", sum(shared),
      if (any(shared)) paste0(" (", short_list(fit$names[shared]), ")"), "\n", sep = "")
  invisible(x)
}

#' @rdname print.cv.quorvex
#' @export
print.quorvex <- function(x, digits = 4, ...) {
  cat("Quorvex ensemble of ", x$num_models, " models along a grid of ",
      length(x$lambdas), " ", x$path, " penalties\n", sep = "")
  cat("  data: ", x$nobs, " observations, ", length(x$names), " variables; alpha: ",
      format(signif(x$alpha, digits)), "\n\n", sep = "")
  used <- x$betas != 0
  per_grid <- function(f) apply(used, 3, f)
  table <- data.frame(
    lambda_sparsity = signif(x$lambda_sparsity, digits),
    lambda_diversity = signif(x$lambda_diversity, digits),
    vars_per_model = round(per_grid(function(u) mean(colSums(u))), 2),
    vars_used = per_grid(function(u) sum(rowSums(u) >= 1)),
    vars_shared = per_grid(function(u) sum(rowSums(u) >= 2)))
  print(table, row.names = FALSE)
  invisible(x)
}
