# Study of the defaults of cv.quorvex: held-out error of the default ensemble
# (10 models, alpha = 1) under candidate settings of lambda_min_ratio,
# num_repeats and num_lambdas_diversity, against cv.glmnet's lasso
# (lambda.min) on the same training/test split and the same folds.
#
#   Rscript bench/study/run.R [quick|full] [workers] [threads]
#
# quick: few repetitions of every data set (a first table in minutes);
# full: more. Every task (data set x repetition) writes one CSV file to
# bench/study/raw/<mode>/ and is skipped when that file exists, so a stopped
# run resumes where it was. The seeds depend on the data set and the
# repetition only, so the full mode's first repetitions are the quick mode's:
# a full run starts from the quick files when they are there.
# workers processes run tasks in parallel, each fit on threads threads; keep
# workers x threads at about 12 on this 15-core machine.
# bench/study/summarise.R turns the raw files into the tables.

suppressPackageStartupMessages({
  library(Quorvex)
  library(glmnet)
  library(pls)
  library(parallel)
})

args <- commandArgs(trailingOnly = TRUE)
mode <- if (length(args) >= 1) args[1] else "quick"
workers <- if (length(args) >= 2) as.integer(args[2]) else 2L
threads <- if (length(args) >= 3) as.integer(args[3]) else 6L
stopifnot(mode %in% c("quick", "full"), workers >= 1, threads >= 1)

here <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f)) else "bench/study"
})
raw_dir <- file.path(here, "raw", mode)
dir.create(raw_dir, recursive = TRUE, showWarnings = FALSE)

reps <- if (mode == "quick") c(sim = 8L, spectra = 16L) else c(sim = 30L, spectra = 80L)

# The candidate settings: every combination of the floor of the sparsity
# grid and the number of fold splits, and the cheaper diversity grid at
# two floors and both numbers of splits.
settings <- rbind(
  expand.grid(lambda_min_ratio = c(1e-2, 3e-3, 1e-3, 1e-4), num_repeats = c(1L, 3L),
              num_lambdas_diversity = 100L),
  data.frame(lambda_min_ratio = c(1e-2, 1e-2, 1e-3), num_repeats = c(1L, 3L, 1L),
             num_lambdas_diversity = 25L))
settings$setting <- sprintf("ratio=%g,repeats=%d,div_grid=%d", settings$lambda_min_ratio,
                            settings$num_repeats, settings$num_lambdas_diversity)

# ---- data -------------------------------------------------------------------

# Blocks of 25 columns, correlation rho within a block, none between blocks;
# active_blocks blocks carry per_block active variables each, coefficients
# of random sign (one sign per block with same_sign) and size 0.5..1.5;
# noise for a signal-to-noise ratio (the variance of x beta over the noise
# variance) of snr.
block_design <- function(n, p, rho, size = 25) {
  blocks <- ceiling(p / size)
  z <- matrix(rnorm(n * blocks), n, blocks)
  sqrt(rho) * z[, rep(seq_len(blocks), each = size)[seq_len(p)]] +
    sqrt(1 - rho) * matrix(rnorm(n * p), n, p)
}

simulate <- function(design, seed) {
  set.seed(seed)
  p <- design$p
  beta <- numeric(p)
  if (design$rho > 0) {
    blocks <- sample(ceiling(p / 25), design$active_blocks)
    for (b in blocks) {
      j <- (b - 1) * 25 + sample(25, design$per_block)
      sign <- if (isTRUE(design$same_sign)) sample(c(-1, 1), 1) else
        sample(c(-1, 1), design$per_block, TRUE)
      beta[j] <- sign * runif(design$per_block, 0.5, 1.5)
    }
  } else {
    j <- sample(p, design$active)
    beta[j] <- sample(c(-1, 1), design$active, TRUE) * runif(design$active, 0.5, 1.5)
  }
  x <- block_design(design$n + 1000, p, design$rho)
  # signal variance from the design's covariance, the same for every draw
  sigma_x <- outer(seq_len(p), seq_len(p), function(i, k)
    ifelse(i == k, 1, ifelse((i - 1) %/% 25 == (k - 1) %/% 25, design$rho, 0)))
  active <- which(beta != 0)
  signal_var <- drop(crossprod(beta[active], sigma_x[active, active] %*% beta[active]))
  sigma <- sqrt(signal_var / design$snr)
  mu <- drop(x %*% beta)
  y <- mu + sigma * rnorm(length(mu))
  train <- seq_len(design$n)
  list(x = x[train, ], y = y[train], x_test = x[-train, ], y_test = y[-train],
       mu_test = mu[-train], noise_var = sigma^2)
}

data(gasoline, package = "pls")
spectra <- function(seed) {
  set.seed(seed)
  x <- unclass(gasoline$NIR)
  dimnames(x) <- NULL
  y <- gasoline$octane
  train <- sort(sample(nrow(x), 50))
  list(x = x[train, ], y = y[train], x_test = x[-train, , drop = FALSE],
       y_test = y[-train], mu_test = NULL, noise_var = NA_real_)
}

datasets <- list(
  blocks_rho0.5 = list(kind = "sim", n = 100, p = 1000, rho = 0.5, active_blocks = 4,
                       per_block = 3, snr = 2),
  blocks_rho0.8 = list(kind = "sim", n = 100, p = 1000, rho = 0.8, active_blocks = 4,
                       per_block = 3, snr = 2),
  blocks_rho0.8_small = list(kind = "sim", n = 50, p = 500, rho = 0.8, active_blocks = 3,
                             per_block = 3, snr = 2),
  independent = list(kind = "sim", n = 100, p = 1000, rho = 0, active = 5, snr = 2),
  independent_small = list(kind = "sim", n = 50, p = 500, rho = 0, active = 5, snr = 2),
  spectra = list(kind = "spectra"),
  # variants where averaging over correlated columns should pay more: the
  # active columns of a block pulling the same way, and a noisier response
  blocks_rho0.8_same_sign = list(kind = "sim", n = 100, p = 1000, rho = 0.8, active_blocks = 4,
                                 per_block = 5, snr = 2, same_sign = TRUE),
  blocks_rho0.5_snr1 = list(kind = "sim", n = 100, p = 1000, rho = 0.5, active_blocks = 4,
                            per_block = 3, snr = 1),
  # more rows than columns: the other branch of the default floor
  blocks_rho0.8_tall = list(kind = "sim", n = 200, p = 100, rho = 0.8, active_blocks = 2,
                            per_block = 3, snr = 2))

# Runs task(name, rep) for every row of `tasks` on `workers` processes, each
# logging its data set, repetition, result file and seconds; returns the
# results, with "ERROR ..." for the tasks that failed.
run_tasks <- function(tasks, task, workers) {
  parallel::mclapply(seq_len(nrow(tasks)), function(i) {
    t0 <- Sys.time()
    res <- tryCatch(task(tasks$name[i], tasks$rep[i]),
                    error = function(e) paste("ERROR", conditionMessage(e)))
    message(sprintf("[%s] %s rep %d: %s (%.0f s)", format(Sys.time(), "%H:%M:%S"),
                    tasks$name[i], tasks$rep[i], basename(res),
                    as.numeric(difftime(Sys.time(), t0, units = "secs"))))
    res
  }, mc.cores = workers, mc.preschedule = FALSE)
}

# ---- one task ---------------------------------------------------------------

muffle_edge <- function(expr)
  withCallingHandlers(expr, quorvex_edge_of_grid = function(w) invokeRestart("muffleWarning"))

# The lasso with its CV errors averaged over the 3 fold splits (on the grid
# of the first split's fit), as cv.quorvex averages them with num_repeats = 3:
# it tells how much of the gain of repeated splits a lasso would get too.
lasso_repeats_row <- function(d, foldid, name, rep, mse, excess) {
  t0 <- proc.time()[["elapsed"]]
  fits <- list()
  for (r in seq_len(ncol(foldid)))
    fits[[r]] <- if (r == 1) cv.glmnet(d$x, d$y, foldid = foldid[, 1]) else
      cv.glmnet(d$x, d$y, foldid = foldid[, r], lambda = fits[[1]]$lambda)
  cvm <- Reduce(`+`, lapply(fits, function(f) f$cvm)) / length(fits)
  i_min <- which.min(cvm)
  pred <- drop(predict(fits[[1]]$glmnet.fit, d$x_test, s = fits[[1]]$lambda[i_min]))
  data.frame(
    dataset = name, rep = rep, method = "lasso_repeats", setting = "cv.glmnet,repeats=3",
    lambda_min_ratio = NA, num_repeats = ncol(foldid), num_lambdas_diversity = NA,
    mse = mse(pred), excess = excess(pred), noise_var = d$noise_var,
    seconds = proc.time()[["elapsed"]] - t0, threads = 1L,
    floor = i_min == length(cvm), top = i_min == 1, div0 = NA, collapsed = NA,
    lambda_diversity = NA, nonzero = fits[[1]]$nzero[i_min], cv_mse = min(cvm))
}

run_task <- function(name, rep) {
  out <- file.path(raw_dir, sprintf("%s_rep%03d.csv", name, rep))
  design <- datasets[[name]]
  seed <- 1000L * match(name, names(datasets)) + rep
  old <- if (file.exists(out)) read.csv(out) else NULL
  if (!is.null(old) && "lasso_repeats" %in% old$method) return(out)
  d <- if (design$kind == "sim") simulate(design, seed) else spectra(seed)
  n <- nrow(d$x)
  set.seed(seed + 500000L)
  foldid <- sapply(1:3, function(r) sample(rep_len(1:10, n)))
  mse <- function(pred) mean((d$y_test - pred)^2)
  excess <- function(pred) if (is.null(d$mu_test)) NA_real_ else mean((d$mu_test - pred)^2)
  if (!is.null(old)) {
    # a file written before the repeated lasso was measured: add its row
    result <- rbind(old, lasso_repeats_row(d, foldid, name, rep, mse, excess))
    tmp <- paste0(out, ".tmp")
    write.csv(result, tmp, row.names = FALSE)
    file.rename(tmp, out)
    return(out)
  }

  t0 <- proc.time()[["elapsed"]]
  lasso <- cv.glmnet(d$x, d$y, foldid = foldid[, 1])
  lasso_seconds <- proc.time()[["elapsed"]] - t0
  lasso_pred <- drop(predict(lasso, d$x_test, s = "lambda.min"))
  i_min <- which(lasso$lambda == lasso$lambda.min)
  lasso_row <- data.frame(
    dataset = name, rep = rep, method = "lasso", setting = "cv.glmnet",
    lambda_min_ratio = NA, num_repeats = 1L, num_lambdas_diversity = NA,
    mse = mse(lasso_pred), excess = excess(lasso_pred), noise_var = d$noise_var,
    seconds = lasso_seconds, threads = 1L,
    floor = i_min == length(lasso$lambda), top = i_min == 1, div0 = NA, collapsed = NA,
    lambda_diversity = NA, nonzero = lasso$nzero[i_min], cv_mse = min(lasso$cvm))

  rows <- lapply(seq_len(nrow(settings)), function(k) {
    s <- settings[k, ]
    t0 <- proc.time()[["elapsed"]]
    fit <- muffle_edge(cv.quorvex(d$x, d$y, alpha = 1, num_models = 10,
                                  lambda_min_ratio = s$lambda_min_ratio,
                                  num_lambdas_diversity = s$num_lambdas_diversity,
                                  foldid = foldid[, seq_len(s$num_repeats), drop = FALSE],
                                  num_repeats = s$num_repeats, num_threads = threads))
    seconds <- proc.time()[["elapsed"]] - t0
    pred <- drop(predict(fit, d$x_test))
    betas <- fit$fit$betas[, , fit$index_opt]
    betas <- matrix(betas, nrow = dim(fit$fit$betas)[1])
    data.frame(
      dataset = name, rep = rep, method = "quorvex", setting = s$setting,
      lambda_min_ratio = s$lambda_min_ratio, num_repeats = s$num_repeats,
      num_lambdas_diversity = s$num_lambdas_diversity,
      mse = mse(pred), excess = excess(pred), noise_var = d$noise_var,
      seconds = seconds, threads = threads,
      floor = identical(fit$edge, "smallest"), top = identical(fit$edge, "largest"),
      div0 = fit$lambda_diversity_opt == 0, collapsed = fit$collapsed,
      lambda_diversity = fit$lambda_diversity_opt,
      nonzero = sum(rowSums(betas != 0) > 0), cv_mse = fit$cv_mse_opt)
  })
  result <- do.call(rbind, c(list(lasso_row, lasso_repeats_row(d, foldid, name, rep, mse, excess)),
                            rows))
  tmp <- paste0(out, ".tmp")
  write.csv(result, tmp, row.names = FALSE)
  file.rename(tmp, out)
  out
}

# ---- run --------------------------------------------------------------------

if (mode == "full") {
  # the quick mode's tasks are the full mode's first repetitions
  quick <- list.files(file.path(here, "raw", "quick"), pattern = "\\.csv$", full.names = TRUE)
  for (f in quick) {
    target <- file.path(raw_dir, basename(f))
    if (!file.exists(target)) file.copy(f, target)
  }
}

tasks <- do.call(rbind, lapply(names(datasets), function(name)
  data.frame(name = name, rep = seq_len(reps[[datasets[[name]]$kind]]))))
# repetitions in order across data sets, so a stopped run leaves a balanced table
tasks <- tasks[order(tasks$rep, match(tasks$name, names(datasets))), ]
cat(sprintf("study (%s): %d tasks, %d settings, %d workers x %d threads\n", mode, nrow(tasks),
            nrow(settings), workers, threads))
started <- Sys.time()
done <- run_tasks(tasks, run_task, workers)
failed <- grep("^ERROR", unlist(done), value = TRUE)
cat(sprintf("done in %.1f min, %d failed\n",
            as.numeric(difftime(Sys.time(), started, units = "mins")), length(failed)))
if (length(failed)) { cat(failed, sep = "\n"); quit(status = 1) }
