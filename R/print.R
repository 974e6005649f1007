#' Print an ensemble fit
#'
#' For a cross-validated fit: the number of models and of folds (and of
#' random splits into folds when there are several), the size of the data,
#' the call, the chosen diversity penalty, the factor between the sparsity
#' penalty and glmnet's \code{lambda} (a numeric \code{s} of \code{coef}
#' and \code{predict} is a sparsity penalty), the default \code{s} of
#' \code{coef} and \code{predict} (\code{lambda.min}, where glmnet's is
#' \code{lambda.1se}) and, as \code{print} of a
#' \code{cv.glmnet} fit shows them, the sparsity penalties \code{lambda.min}
#' and \code{lambda.1se} with their grid positions, cross-validated mean
#' squared errors, standard errors and numbers of variables used (by at
#' least one model, "Nonzero"); then the number of variables each model uses
#' at \code{lambda.min} and the variables shared by two or more models. A
#' note follows when the chosen sparsity penalty is at either end of its
#' grid, when the chosen diversity penalty is the largest of the grid searched
#' last (a grid that ends where the models share no variable), and when the
#' models of the fit are all identical (the ensemble is a single lasso, or
#' elastic net when \code{alpha < 1}), or all empty (the null model). With several
#' values of \code{alpha}, the chosen one and a table of the candidates
#' (their errors, penalties and paired gains). For a fit along a
#' grid: the factor to glmnet's \code{lambda}, then one line per grid
#' value with the penalties, the average number of
#' variables per model and the numbers of variables used and shared, and a
#' note on the grid points of the null model.
#'
#' @param x A fit from \code{\link{cv.quorvex}} or \code{\link{quorvex}}.
#' @param digits Significant digits of the numbers printed: a whole number
#'   from 1 to 22.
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
  digits <- check_digits(digits)
  fit <- x$fit
  betas <- first_slice(dense_betas(fit, x$index_opt))
  used <- betas != 0
  shared <- rowSums(used) >= 2
  num <- function(v) format(signif(v, digits))
  repeats <- if (is.null(x$num_repeats)) 1L else x$num_repeats
  order_text <- if (is.null(x$permutation)) "folds given by foldid"
                else if (repeats > 1) "folds formed after random permutations of the rows"
                else if (identical(x$permutation, seq_len(fit$nobs))) "folds formed in the given row order"
                else "folds formed after a permutation of the rows"
  cat("Quorvex ensemble of ", fit$num_models, " models, penalties chosen by ",
      x$num_folds, "-fold cross-validation",
      if (repeats > 1) paste0(", averaged over ", repeats, " splits into folds"), "\n", sep = "")
  cat("  data:                ", fit$nobs, " observations, ", length(fit$names),
      " variables (", order_text, ")\n", sep = "")
  if (!is.null(x$call))
    cat("  call:                ", paste(deparse(x$call, width.cutoff = 500L), collapse = " "),
        "\n", sep = "")
  cat("  alpha:               ", num(fit$alpha),
      if (!is.null(x$alpha_choice))
        paste0(", chosen on the same folds among ", paste(num(x$alpha_choice$alpha), collapse = ", ")),
      "\n", sep = "")
  cat("  lambda_diversity:    ", num(x$lambda_diversity_opt), "\n", sep = "")
  cat("  lambda_sparsity:     ", length(x$lambdas_sparsity), " values from ",
      num(min(x$lambdas_sparsity)), " to ", num(max(x$lambdas_sparsity)), "\n", sep = "")
  cat(glmnet_scale_text(fit, digits), sep = "\n")
  cat("  coef and predict:    s = \"lambda_opt\" (lambda.min) by default, not cv.glmnet's ",
      "\"lambda.1se\"\n", sep = "")
  cat("\n  Measure: ", measure_name(x), " (cross-validated)\n\n", sep = "")
  print(indent(cv_table(x, digits)))
  cat("\n")
  cat("  variables per model: ", paste(colSums(used), collapse = " "), "\n", sep = "")
  cat("  variables used:      ", sum(rowSums(used) >= 1), " of ", length(fit$names),
      "\n", sep = "")
  cat("  shared by 2+ models: ", sum(shared),
      if (any(shared)) paste0(" (", short_list(fit$names[shared]), ")"), "\n", sep = "")
  for (line in cv_notes(x, any(used), all(betas == betas[, 1]))) cat("note: ", line, "\n", sep = "")
  if (!is.null(x$alpha_choice)) {
    cat("\n  alpha candidates (*: chosen; a gain over the best before it, vs, on the paired fold errors\n",
        "  is needed to replace it):\n", sep = "")
    print(indent(alpha_table(x$alpha_choice, digits)))
  }
  invisible(x)
}

# The candidates of an alpha choice as print shows them: each one's chosen
# penalties and error, and its paired gain over the best before it.
alpha_table <- function(choice, digits) {
  num <- function(v) ifelse(is.na(v), "", format(signif(v, digits)))
  table <- data.frame(alpha = paste0(num(choice$alpha), ifelse(choice$chosen, "*", "")),
                      Measure = num(choice$cv_min), lambda_sparsity = num(choice$lambda_sparsity_opt),
                      lambda_diversity = num(choice$lambda_diversity_opt),
                      vs = num(choice$compared_with), gain = num(choice$gain),
                      SE = num(choice$gain_se))
  rownames(table) <- seq_len(nrow(table))
  table
}

# lambda.min and lambda.1se as cv.glmnet's print shows them: penalty, grid
# position, error, standard error and variables in use.
cv_table <- function(x, digits) {
  lambdas <- x$lambdas_sparsity
  one_se <- which.min(abs(lambdas - x$lambda.1se))
  at <- c(min = x$index_opt, "1se" = one_se)
  in_use <- variables_in_use(x$fit)
  each <- function(v) vapply(v, function(value) format(signif(value, digits)), "")
  table <- data.frame(lambda_sparsity = each(lambdas[at]), Index = at,
                      Measure = format(x$cvm[at], digits = digits),
                      SE = format(x$cvsd[at], digits = digits),
                      Nonzero = in_use[at])
  rownames(table) <- names(at)
  table
}

# The table with two spaces in front of its row names.
indent <- function(table) {
  rownames(table) <- paste0("  ", rownames(table))
  table
}

# Plain lines on a chosen penalty at an end of its grid (and how often its
# floor was extended) and on an ensemble of identical or nearly identical
# models.
cv_notes <- function(x, any_used, identical_models = TRUE) {
  notes <- character(0)
  if (length(x$edge) == 1 && !is.na(x$edge))
    notes <- c(notes, edge_text(x$edge, extensions = x$floor_extensions,
                                stopped = x$path_stopped))
  if (isTRUE(x$curve_stopped))
    notes <- c(notes, paste0("the grid ends at lambda_sparsity = ",
                             format(signif(min(x$lambdas_sparsity), 4)),
                             ", where the chosen curve's error had risen clearly past its minimum"))
  diversity <- x$lambdas_diversity
  # (Not for identical models, whose fit no diversity penalty changed.)
  if (!isTRUE(x$collapsed) && length(diversity) > 1 && max(diversity) > 0 &&
      x$lambda_diversity_opt >= max(diversity))
    notes <- c(notes, top_of_diversity_grid_text(x))
  if (isTRUE(x$null_model))
    notes <- c(notes, null_model_text(x$fit))
  else if (isTRUE(x$collapsed))
    notes <- c(notes, collapse_text(x$fit$num_models, identical_models, any_used, x$fit$alpha))
  notes
}

# The note on a diversity penalty chosen at the top of its grid. The grid
# ends where the models stop sharing variables at the sparsity penalty it
# was searched at; the fit chosen may sit at another, where they share some.
top_of_diversity_grid_text <- function(x) {
  steps <- diversity_steps(x)
  searched <- if (length(steps)) steps[[length(steps)]]$lambda_sparsity[1] else NA_real_
  text <- "the chosen diversity penalty is the largest value of its grid"
  if (is.na(searched) ||
      isTRUE(all.equal(searched, x$lambda_sparsity_opt, tolerance = 1e-12)))
    return(paste(text, "(the grid ends where the models stop sharing variables)"))
  paste0(text, " (the grid ends where the models stop sharing variables at lambda_sparsity = ",
         format(signif(searched, 4)), ", where it was searched; at the chosen ",
         format(signif(x$lambda_sparsity_opt, 4)), " they may share some)")
}

# The note on a fit whose chosen models are all empty.
null_model_text <- function(fit) {
  paste0("every model is empty: the fit is the null model (",
         if (identical(fit$family, "binomial")) "the mean probability" else "the mean of y",
         "), which no diversity penalty changes")
}

# The note on G models that came out alike: the fit is, in effect, one
# lasso (or elastic net).
collapse_text <- function(G, identical_models, any_used, alpha) {
  paste0("the ", G, " models are ", if (identical_models) "identical" else "nearly identical",
         if (!any_used) " and empty"
         else if (alpha < 1) ": the fit is an elastic net"
         else ": the fit is a lasso")
}

#' @rdname print.cv.quorvex
#' @export
print.quorvex <- function(x, digits = 4, ...) {
  digits <- check_digits(digits)
  cat("Quorvex ensemble of ", x$num_models, " models along a grid of ",
      length(x$lambdas), " ", x$path, " penalties\n", sep = "")
  cat("  data: ", x$nobs, " observations, ", length(x$names), " variables; alpha: ",
      format(signif(x$alpha, digits)), "\n", sep = "")
  cat(c(glmnet_scale_text(x, digits), ""), sep = "\n")
  using <- models_using(x)  # p x L: how many models use each variable
  table <- data.frame(
    lambda_sparsity = signif(x$lambda_sparsity, digits),
    lambda_diversity = signif(x$lambda_diversity, digits),
    vars_per_model = round(colSums(using) / length(x$beta), 2),
    vars_used = colSums(using >= 1),
    vars_shared = colSums(using >= 2))
  print(table, row.names = FALSE)
  null <- which(x$null_model)
  if (length(null) > 0)
    cat("note: the null model (every model empty) at grid value",
        if (length(null) > 1) "s", " ", short_list(null), "\n", sep = "")
  invisible(x)
}

# The two lines on the penalty scale: glmnet's lambda is lambda_sparsity
# times the scale of y (the fit's `lambda` holds the grid on that scale),
# and a numeric s of coef and predict is a lambda_sparsity.
glmnet_scale_text <- function(fit, digits) {
  c(if (identical(fit$family, "binomial"))
      "  glmnet's lambda:     lambda_sparsity as it stands (binomial), in x$lambda"
    else paste0("  glmnet's lambda:     lambda_sparsity x ", format(signif(fit$y_sd, digits)),
                " (the scale of y), in x$lambda"),
    "                       a numeric s of coef and predict is a lambda_sparsity")
}
