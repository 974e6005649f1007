# The "quorvex" object: an ensemble fitted along one penalty grid, with what
# coef, predict, print and plot need. The data are not kept; the means carry
# the intercepts and the standard deviations put coefficients on a common
# scale for plotting.

# Means and standard deviations (normalised by n) of the columns of x and of y.
data_scales <- function(x, y) {
  n <- nrow(x)
  x_means <- colMeans(x)
  x_sds <- sqrt(colSums(sweep(x, 2, x_means)^2) / n)
  y_mean <- mean(y)
  list(x_means = x_means, x_sds = x_sds, y_mean = y_mean,
       y_sd = sqrt(sum((y - y_mean)^2) / n), nobs = n)
}

new_quorvex <- function(betas, path, lambda_sparsity, lambda_diversity, scales,
                        settings, names, named, call) {
  num_models <- dim(betas)[2]
  dimnames(betas) <- list(names, paste0("model_", seq_len(num_models)),
                          paste0("s", seq_len(dim(betas)[3])))
  structure(c(list(betas = betas, path = path,
                   lambdas = if (path == "sparsity") lambda_sparsity else lambda_diversity,
                   lambda_sparsity = lambda_sparsity, lambda_diversity = lambda_diversity),
              scales, settings,
              list(names = names, named = named, call = call)),
            class = "quorvex")
}

# Positions on the grid of `object` of the penalty values `s` (NULL: all).
# Values must lie on the grid, up to a relative 1e-8.
grid_positions <- function(object, s) {
  lambdas <- object$lambdas
  if (is.null(s)) return(seq_along(lambdas))
  if (!is.numeric(s) || length(s) == 0 || anyNA(s))
    abort("s must be NULL or values of the ", object$path, " penalty grid of the fit, got ",
          describe(s))
  vapply(s, function(value) {
    hit <- which(abs(lambdas - value) <= 1e-8 * pmax(abs(lambdas), abs(value)))
    if (length(hit) == 0)
      abort("s must be values of the ", object$path, " penalty grid of the fit (",
            signif(min(lambdas), 4), " to ", signif(max(lambdas), 4), "), got ", format(value))
    hit[1]
  }, integer(1))
}

# (p + 1) x G x length(idx) coefficients with the intercept row first.
coefficient_array <- function(object, idx) {
  betas <- object$betas[, , idx, drop = FALSE]
  p <- dim(betas)[1]
  intercepts <- object$y_mean - crossprod(matrix(betas, nrow = p), object$x_means)
  out <- array(0, dim = dim(betas) + c(1, 0, 0),
               dimnames = list(c("(Intercept)", dimnames(betas)[[1]]),
                               dimnames(betas)[[2]], dimnames(betas)[[3]]))
  out[1, , ] <- drop(intercepts)
  out[-1, , ] <- betas
  out
}

# The first slice of a three-dimensional array as a matrix, whatever its
# extents.
first_slice <- function(a) {
  matrix(a[, , 1], nrow = dim(a)[1], ncol = dim(a)[2], dimnames = dimnames(a)[1:2])
}
