# Shared pieces of the benchmarks: data, grids, folds, timing.

# Gaussian design with pairwise column correlation rho (a shared factor),
# built column by column so that making it needs little more memory than x,
# a sparse true coefficient vector (10 non-zero) and unit noise.
make_data <- function(n, p, rho = 0.5, seed = 1) {
  set.seed(seed)
  common <- rnorm(n)
  x <- matrix(0, n, p)
  for (j in seq_len(p)) x[, j] <- sqrt(1 - rho) * rnorm(n) + sqrt(rho) * common
  beta <- numeric(p)
  beta[round(seq(1, p, length.out = 10))] <- c(2, -2, 1.5, -1.5, 1, -1, 0.75, -0.75, 0.5, -0.5)
  list(x = x, y = drop(x %*% beta) + rnorm(n))
}

# Correlated blocks: columns in blocks of `block`, pairwise correlation rho
# within a block (a factor shared by the block) and 0 across blocks; a few
# active blocks (evenly spread, three non-zero coefficients each); unit noise.
# Built block by block so that making it needs little more memory than x.
make_block_data <- function(n, p, block = 25, rho = 0.5, active_blocks = 4, seed = 1) {
  set.seed(seed)
  x <- matrix(0, n, p)
  blocks <- ceiling(p / block)
  for (b in seq_len(blocks)) {
    common <- rnorm(n)
    for (j in ((b - 1) * block + 1):min(p, b * block))
      x[, j] <- sqrt(1 - rho) * rnorm(n) + sqrt(rho) * common
  }
  beta <- numeric(p)
  for (b in unique(round(seq(1, blocks, length.out = active_blocks))))
    beta[(b - 1) * block + 1:3] <- c(1.5, -1, 0.5)
  list(x = x, y = drop(x %*% beta) + rnorm(n))
}

sd_n <- function(v) sqrt(mean((v - mean(v))^2))

# The sparsity grid and the contiguous folds of the complete fit, from the
# package's own routines (one rule for them): the grid ascending, log-spaced,
# its floor by the shape of x (ratio 0); the folds as glmnet's foldid.
sparsity_grid <- function(x, y, alpha, size) Quorvex:::native_sparsity_grid(x, y, alpha, size, 0)
contiguous_folds <- function(n, K) Quorvex:::contiguous_fold_ids(n, K)

now <- function() as.numeric(bench::hires_time())

# Runs every function of `jobs` once per round, `reps` rounds, so that the
# compared jobs see the same machine state; returns the median seconds.
side_by_side <- function(jobs, reps) {
  seconds <- matrix(NA_real_, reps, length(jobs), dimnames = list(NULL, names(jobs)))
  for (r in seq_len(reps)) for (k in seq_along(jobs)) {
    gc(FALSE)
    start <- now()
    jobs[[k]]()
    seconds[r, k] <- now() - start
  }
  apply(seconds, 2, median)
}

# The threads a fit uses by default, as cv.quorvex counts them: every core
# this process may use, at most one per fold.
default_threads <- function(K = 10L) {
  cores <- if (requireNamespace("parallelly", quietly = TRUE)) parallelly::availableCores()
           else parallel::detectCores()
  as.integer(max(1L, min(cores, K)))
}

# True when cv.quorvex takes num_threads and hands back the trace (the user
# function on the complete-fit routine); otherwise the routine is called
# directly with the settings cv.quorvex would give it.
user_function_threads <- function() "num_threads" %in% names(formals(Quorvex::cv.quorvex))

# The complete fit as a user runs it: cv.quorvex(x, y, num_models = G) with
# the default settings (rows permuted with seed 1), threads = NULL for the
# default number of threads. Returns the fit, its trace (named numeric
# vector of counts), the final refit and the fold ids.
complete_fit <- function(x, y, G = 10L, threads = NULL, ...) {
  if (user_function_threads()) {
    set.seed(1)
    fit <- suppressWarnings(Quorvex::cv.quorvex(x, y, num_models = G, num_threads = threads, ...))
    # (Before the sparse paths the fit held the dense array itself.)
    betas <- if (is.null(fit$fit[["beta"]])) fit$fit$betas else as.array(fit$fit)
    return(list(fit = fit, trace = fit$trace, betas = betas, foldid = fit$foldid,
                result_mb = as.numeric(utils::object.size(fit)) / 2^20))
  }
  settings <- list(num_models = G, alpha = 1, tolerance = 1e-8, max_iter = 1e5,
                   num_lambdas_sparsity = 100, num_lambdas_diversity = 100, num_folds = 10,
                   num_threads = if (is.null(threads)) default_threads() else threads)
  extra <- list(...)
  settings[names(extra)] <- extra
  fit <- .Call("_Quorvex_Fit_Ensemble", x, y, settings, matrix(0, 0, 0), NULL)
  list(fit = fit, trace = fit$trace, betas = fit$betas,
       foldid = matrix(as.numeric(contiguous_folds(nrow(x), 10L))),
       result_mb = as.numeric(utils::object.size(fit$betas)) / 2^20)
}

# Where the time of a complete fit goes (cv_seconds, search_seconds,
# refit_seconds of the core's trace, which cv.quorvex leaves out of its
# fit): one more fit through the registered routine with the settings and
# folds cv.quorvex used, on the default threads.
time_parts <- function(x, y, G, foldid, threads = default_threads()) {
  defaults <- formals(Quorvex::cv.quorvex)
  settings <- list(num_models = G, alpha = 1, tolerance = 1e-8, max_iter = 1e5,
                   num_lambdas_sparsity = defaults$num_lambdas_sparsity,
                   num_lambdas_diversity = defaults$num_lambdas_diversity,
                   lambda_min_ratio = Quorvex:::check_lambda_min_ratio(NULL),
                   num_threads = threads, final_sparsity_cv = 1, drop_constant_columns = 1)
  trace <- suppressWarnings(.Call("_Quorvex_Fit_Ensemble", x, y, settings, foldid * 1.0,
                                  NULL))$trace
  trace[c("cv_seconds", "search_seconds", "refit_seconds")]
}

quorvex_main <- function(x, y, G, tolerance, alpha, S = 100L, D = 10L, K = 10L,
                         max_iter = 10000L) {
  .Call("_Quorvex_Main_Quorvex", x, y, as.integer(S), as.integer(D), alpha, as.integer(G),
        tolerance, as.integer(max_iter), as.integer(K), 0L)
}

# A sparse design (Matrix's dgCMatrix) of about `density` non-zeros, counts
# from 1 to 5 as in text or count data, built column block by column block
# without a dense n x p matrix; ten columns carry the signal.
make_sparse_data <- function(n, p, density, seed = 1) {
  set.seed(seed)
  nonzeros <- stats::rbinom(p, n, density)
  rows <- unlist(lapply(nonzeros, function(k) sort(sample.int(n, k))))
  x <- Matrix::sparseMatrix(i = rows, p = c(0L, cumsum(nonzeros)),
                            x = as.double(sample.int(5, length(rows), TRUE)), dims = c(n, p))
  beta <- numeric(p)
  beta[round(seq(1, p, length.out = 10))] <- c(2, -2, 1.5, -1.5, 1, -1, 0.75, -0.75, 0.5, -0.5)
  list(x = x, y = as.vector(x %*% beta) + 2 * rnorm(n))
}
