# The "quorvex" object: an ensemble fitted along one penalty grid, with what
# coef, predict, print and plot need. The data are not kept; the means carry
# the intercepts and the standard deviations put coefficients on a common
# scale for plotting.

# Means and standard deviations (normalised by n) of the columns of x and of
# y; weighted with weights (summing to n). Without intercept the means are
# 0 and the scales root mean squares, as the fit takes them. (The plain
# fit has them from the native data preparation.)
data_scales <- function(x, y, weights = NULL, intercept = TRUE) {
  n <- nrow(x)
  w <- if (is.null(weights)) 1 else weights
  x_means <- if (!intercept) stats::setNames(numeric(ncol(x)), colnames(x))
             else if (is.null(weights)) colMeans(x)
             else stats::setNames(drop(crossprod(weights, x)) / n, colnames(x))
  # Column by column, without the copies of x that sweep() would make.
  x_sds <- vapply(seq_len(ncol(x)), function(j) sqrt(sum(w * (x[, j] - x_means[j])^2) / n),
                  numeric(1))
  names(x_sds) <- names(x_means)
  y_mean <- if (!intercept) 0 else if (is.null(weights)) mean(y) else sum(weights * y) / n
  list(x_means = x_means, x_sds = x_sds, y_mean = y_mean,
       y_sd = sqrt(sum(w * (y - y_mean)^2) / n), nobs = n)
}

# `beta`: one sparse p x L matrix per model (Matrix's "dgCMatrix", the
# variables by the grid points; the variables' names are `names`), as glmnet
# stores its paths: the object grows with the coefficients in use, not with
# p x G x L. Models whose paths are identical (all of them, when the fit
# collapses to one model) hold the same matrix, so the result keeps one copy.
new_quorvex <- function(beta, path, lambda_sparsity, lambda_diversity, scales,
                        settings, names, named, call) {
  beta <- share_identical_paths(beta)
  names(beta) <- paste0("model_", seq_along(beta))
  structure(c(list(beta = beta, path = path,
                   lambdas = if (path == "sparsity") lambda_sparsity else lambda_diversity,
                   lambda_sparsity = lambda_sparsity, lambda_diversity = lambda_diversity),
              scales, settings,
              list(names = names, named = named, call = call)),
            class = "quorvex")
}

# The fields of a glmnet fit that mean the same here: lambda, the sparsity
# penalty of every grid point on glmnet's scale (times the scale of y), and
# those of the averaged model (`averaged`, p x L on the data's scale), whose
# predictions are the ensemble's: a0 its intercepts, df the variables it
# uses (those some model uses), dim its p x L size, dev.ratio the fraction
# of the deviance explained.
glmnet_fields <- function(fit, averaged) {
  labels <- grid_labels(fit)
  list(lambda = fit$lambda_sparsity * glmnet_lambda_scale(fit),
       a0 = stats::setNames(fit$y_mean - as.vector(Matrix::crossprod(averaged, fit$x_means)),
                            labels),
       df = stats::setNames(as.integer(variables_in_use(fit)), labels),
       dim = dim(averaged), dev.ratio = fit$dev_ratio)
}

# What a lambda_sparsity is multiplied by to be glmnet's lambda: the scale
# of y for least squares; 1 for the binomial family, whose penalties are
# glmnet's as they stand.
glmnet_lambda_scale <- function(fit) if (identical(fit$family, "binomial")) 1 else fit$y_sd

# Makes each model's path that is identical to an earlier model's the same R
# object, so R stores it once (object.size still counts every reference).
share_identical_paths <- function(beta) {
  distinct <- integer(0)
  for (g in seq_along(beta)) {
    same <- Find(function(h) identical(beta[[g]], beta[[h]]), distinct)
    if (is.null(same)) distinct <- c(distinct, g) else beta[[g]] <- beta[[same]]
  }
  beta
}

# Where the penalty values `s` fall on the grid of `object` (NULL: every grid
# value). A value on the grid, up to a relative 1e-8, takes its grid point; a
# value between two grid values takes the coefficients interpolated linearly
# in the penalty between them, as glmnet does. Returns, for each value, the
# grid positions below and above it, the weight of the one above, and a
# label ("s3" for the third grid value, "s=0.0123" between grid values).
grid_locations <- function(object, s) {
  lambdas <- object$lambdas
  labels <- grid_labels(object)
  if (is.null(s)) {
    at <- seq_along(lambdas)
    return(list(lower = at, upper = at, weight = numeric(length(at)), label = labels))
  }
  if (!is.numeric(s) || length(s) == 0 || !all(is.finite(s)))
    abort("s must be NULL or finite values of the ", object$path, " penalty, got ",
          describe(s))
  lower <- upper <- integer(length(s))
  weight <- numeric(length(s))
  label <- character(length(s))
  for (i in seq_along(s)) {
    value <- s[i]
    hit <- which(abs(lambdas - value) <= 1e-8 * pmax(abs(lambdas), abs(value)))
    if (length(hit) > 0) {
      lower[i] <- upper[i] <- hit[1]
      label[i] <- labels[hit[1]]
      next
    }
    if (value < min(lambdas) || value > max(lambdas))
      abort("s must lie within the ", object$path, " penalty grid of the fit (",
            signif(min(lambdas), 4), " to ", signif(max(lambdas), 4), "), got ",
            format(value), "; exact = TRUE (with x and y) refits at any value")
    below <- findInterval(value, lambdas)
    lower[i] <- below
    upper[i] <- below + 1L
    weight[i] <- (value - lambdas[below]) / (lambdas[below + 1L] - lambdas[below])
    label[i] <- paste0("s=", format(signif(value, 4)))
  }
  list(lower = lower, upper = upper, weight = weight, label = label)
}

#' Dense coefficients of an ensemble fit
#'
#' A \code{"quorvex"} fit stores its coefficients sparsely, one p x L matrix
#' per model in \code{fit$beta} (class \code{"dgCMatrix"} of the Matrix
#' package). \code{as.array} gives them as one dense p x G x L array, the
#' variables by the models by the grid points (no intercepts; see
#' \code{\link[=coef.quorvex]{coef}} for those).
#'
#' @param x A fit from \code{\link{quorvex}} (or \code{cv.quorvex(...)$fit}).
#' @param ... Not used.
#' @return A p x G x L numeric array with dimnames (variables,
#'   \code{"model_1"}, ..., \code{"s1"}, ...).
#' @examples
#' x <- as.matrix(mtcars[, -1]); y <- mtcars$mpg
#' path <- quorvex(x, y, lambda_diversity = 0.5, num_models = 3,
#'                 num_lambdas_sparsity = 10)
#' dim(as.array(path))
#' @export
as.array.quorvex <- function(x, ...) dense_betas(x)

# "s1", "s2", ...: the names of the grid points.
grid_labels <- function(object) paste0("s", seq_along(object$lambdas))

# The dense p x G x length(at) coefficients (no intercept) at the grid
# positions `at`, on the scale of the data, named as the grid points.
dense_betas <- function(object, at = seq_along(object$lambdas)) {
  beta <- object$beta
  out <- array(0, c(length(object$names), length(beta), length(at)),
               dimnames = list(object$names, names(beta), grid_labels(object)[at]))
  for (g in seq_along(beta))
    out[, g, ] <- as.matrix(beta[[g]][, at, drop = FALSE])
  out
}

# p x G x length(s) coefficients (no intercept) at the values `s`, on the
# scale of the data.
betas_at <- function(object, s) {
  where <- grid_locations(object, s)
  betas <- dense_betas(object, where$lower)
  between <- which(where$weight > 0)
  if (length(between) > 0) {
    upper <- dense_betas(object, where$upper)
    for (k in between) {
      w <- where$weight[k]
      betas[, , k] <- (1 - w) * betas[, , k] + w * upper[, , k]
    }
  }
  dimnames(betas)[[3]] <- where$label
  betas
}

# TRUE at every grid point where every model is empty: no coefficient moves
# a prediction by more than 1e-9 of the scale of y (`y_scale`; 1 for
# probabilities), the coefficient times its column's standard deviation.
# The top of a grid the fit built, the smallest penalty that keeps every
# coefficient at zero, leaves some of about 1e-15 there, which a test for
# exact zeros would count as used.
empty_models <- function(beta, x_sds, y_scale) {
  L <- ncol(beta[[1]])
  empty <- rep(TRUE, L)
  for (b in beta) {
    columns <- rep(seq_len(L), diff(b@p))
    moving <- abs(b@x) * x_sds[b@i + 1L] > 1e-9 * y_scale
    empty[columns[moving]] <- FALSE
  }
  empty
}

# The number of models using each variable at every grid point (p x L).
models_using <- function(object) {
  counts <- matrix(0L, length(object$names), length(object$lambdas))
  for (b in object$beta) {
    columns <- rep(seq_len(ncol(b)), diff(b@p))
    used <- b@x != 0
    at <- cbind(b@i[used] + 1L, columns[used])
    counts[at] <- counts[at] + 1L
  }
  counts
}

# (p + 1) x G x length(s) coefficients with the intercept row first.
coefficient_array <- function(object, s) {
  betas <- betas_at(object, s)
  p <- dim(betas)[1]
  intercepts <- if (identical(object$family, "binomial")) binomial_intercepts_at(object, s)
                else object$y_mean - crossprod(matrix(betas, nrow = p), object$x_means)
  out <- array(0, dim = dim(betas) + c(1, 0, 0),
               dimnames = list(c("(Intercept)", dimnames(betas)[[1]]),
                               dimnames(betas)[[2]], dimnames(betas)[[3]]))
  out[1, , ] <- drop(intercepts)
  out[-1, , ] <- betas
  out
}

# The fit refitted along its grid with the values `s` added, on the data x
# and y it was made on (exact = TRUE of coef and predict).
refit_at <- function(object, s, x, y) {
  if (is.null(x) || is.null(y))
    abort("exact = TRUE refits the ensemble and needs its data: give x and y, ",
          "the data the fit was made on")
  if (!is.numeric(s) || length(s) == 0 || !all(is.finite(s)) || any(s < 0))
    abort("s must be finite values >= 0 of the ", object$path, " penalty, got ",
          describe(s))
  grid <- sort(unique(c(object$lambdas, s)))
  fixed <- if (object$path == "sparsity") object$lambda_diversity[1]
           else object$lambda_sparsity[1]
  arguments <- list(x = x, y = y, alpha = object$alpha, num_models = object$num_models,
                    tolerance = object$tolerance, max_iter = object$max_iter,
                    weights = object$weights, penalty.factor = object$penalty.factor,
                    exclude = object$exclude, intercept = !isFALSE(object$intercept),
                    standardize = !isFALSE(object$standardize),
                    family = if (is.null(object$family)) "gaussian" else object$family)
  if (object$path == "sparsity") {
    arguments$lambda_sparsity <- grid; arguments$lambda_diversity <- fixed
  } else {
    arguments$lambda_sparsity <- fixed; arguments$lambda_diversity <- grid
  }
  refit <- withCallingHandlers(do.call(quorvex, arguments),
    quorvex_constant_columns = function(m) invokeRestart("muffleMessage"),
    quorvex_two_values = function(w) invokeRestart("muffleWarning"))
  if (refit$nobs != object$nobs || !identical(refit$names, object$names) ||
      !isTRUE(all.equal(refit$x_means, object$x_means)) ||
      !isTRUE(all.equal(refit$y_mean, object$y_mean)))
    abort("x and y must be the data the fit was made on (", object$nobs, " rows, columns ",
          short_list(object$names), ") for exact = TRUE")
  refit
}

# The first slice of a three-dimensional array as a matrix, whatever its
# extents.
first_slice <- function(a) {
  matrix(a[, , 1], nrow = dim(a)[1], ncol = dim(a)[2], dimnames = dimnames(a)[1:2])
}
