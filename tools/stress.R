# Stress run of the installed package, in one long R process and in forked
# workers, as simulation studies run it.
#
#   Rscript tools/stress.R [--jobs=J] [--workers=W] [--torture=T] [--size=small|study]
#
# Three parts, each a list of checks; the last line is "N passed, M failed".
#
# 1. Results under collection. Every registered routine is called T times
#    with gctorture on and .Random.seed shared (so that writing the seed
#    back at the end of the call allocates, and the collection it triggers
#    is sometimes a full one), then memory is churned; every result must
#    stay identical to the one of a plain call. A result left unprotected
#    anywhere on the way back to R is freed and reused here.
# 2. Many fits in one process: J jobs, each fitting with every user
#    function (quorvex along both penalties, cv.quorvex with permuted
#    folds, repeated fold ids and two threads, compare_quorvex) and calling
#    every method (coef, predict of all types, deviance, nobs, print, plot)
#    on every fit, all in this process one after the other.
# 3. The same J jobs in W forked workers (parallel::mclapply); each result
#    must be identical to the serial one, and no worker may die.
#
# `make test` runs it briefly; `make sanitize` runs it at length under the
# sanitizers.
args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  hit <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(hit) == 0) default else sub(paste0("^--", name, "="), "", hit[1])
}
jobs <- as.integer(option("jobs", "6"))
workers <- as.integer(option("workers", "2"))
torture <- as.integer(option("torture", "200"))
size <- option("size", "small")
suppressPackageStartupMessages({ library(Quorvex); library(parallel) })

passed <- 0L
failed <- 0L
check <- function(ok, what) {
  if (isTRUE(ok)) passed <<- passed + 1L else {
    failed <<- failed + 1L
    cat("FAIL:", what, "\n")
  }
}
started <- proc.time()[["elapsed"]]

# ------------------------------------------------ results under collection --

set.seed(11)
n <- 12; p <- 6; G <- 3
x <- matrix(rnorm(n * p), n); y <- drop(x %*% c(2, -1, 0, 0, 1, 0) + rnorm(n))
betas <- matrix(rnorm(p * G), p, G)
residuals <- matrix(y, n, G) - x %*% betas
routine <- function(name) getNativeSymbolInfo(paste0("_Quorvex_", name), "Quorvex")
calls <- list(
  Quorvex_Objective = list(residuals, betas, 0.1, 0.2, 1),
  Prediction_Grid = list(x[1:5, ], x, y, array(rnorm(p * G * 4), c(p, G, 4))),
  Quorvex_Grid = list(x, y, 1L, c(0.05, 0.1, 0.2), 0.5, 1, G, 1e-8, 1e4),
  CV_Quorvex = list(x, y, 1, c(0.05, 0.1, 0.2), 0.5, 1, G, 3, 1e-8, 1e4, 0),
  Main_Quorvex = list(x, y, 4, 3, 1, G, 1e-8, 1e4, 3, 0),
  Fit_Ensemble = list(x, y, list(num_models = G, num_lambdas_sparsity = 4,
                                 num_lambdas_diversity = 3, num_folds = 3,
                                 num_threads = 1),
                      matrix(rep(1:3, length.out = n), n, 1) * 1.0, NULL),
  Fold_Ids = list(n, 3),
  Sparsity_Grid = list(x, y, 1, 5, 0, list()),
  Prepare_Data = list(cbind(x, 3), y),
  Fit_Path = list(x, y, list(num_models = 2, weights = rep(1, n)), 1, c(0.1, 0.2), 0, NULL),
  Prepare_Sparse_Data = list(Matrix::Matrix(cbind(x * (abs(x) > 0.5), 3), sparse = TRUE), y,
                             rep(1, n), TRUE),
  Setting_Table = list(),
  Paired_Choice = list(matrix(runif(8), 4), 2, matrix(runif(8), 4), 3, 1, 0.5),
  # (Its result, the text of the problem, is made and returned under collection.)
  Sparse_Problem = list(local({
    m <- Matrix::Matrix(x * (abs(x) > 0.5), sparse = TRUE)
    m@i[2] <- -1L
    m
  })))
registered <- names(getDLLRegisteredRoutines("Quorvex")$.Call)
check(setequal(paste0("_Quorvex_", names(calls)), registered),
      paste("every registered routine has a call:", paste(registered, collapse = ", ")))
# The timings in the trace of the complete fit differ from call to call.
comparable <- function(value) {
  if (is.list(value) && !is.null(value$trace)) value$trace <- value$trace[!grepl("_seconds$", names(value$trace))]
  value
}
# The package's routines once more with family = "binomial", whose results
# carry the models' intercepts.
classes <- as.numeric(y > stats::median(y))
binomial_calls <- list(
  Fit_Ensemble = list(x, classes, list(num_models = G, num_lambdas_sparsity = 4,
                                       num_lambdas_diversity = 3, num_folds = 3,
                                       num_threads = 1, binomial = 1, binomial_measure = 0),
                      matrix(rep(1:3, length.out = n), n, 1) * 1.0, NULL),
  Sparsity_Grid = list(x, classes, 1, 5, 0, list(binomial = 1)),
  Fit_Path = list(x, classes, list(num_models = 2, binomial = 1), 1, c(0.05, 0.1), 0.1, NULL))
torture_call <- function(name, arguments, label = name) {
  symbol <- routine(name)
  cat("under collection:", label, "\n")  # a crash names its routine
  reference <- comparable(do.call(.Call, c(list(symbol), arguments)))
  differ <- 0L
  for (i in seq_len(torture)) {
    shared_seed <- .Random.seed
    gctorture(TRUE)
    value <- do.call(.Call, c(list(symbol), arguments))
    gctorture(FALSE)
    churn <- lapply(seq_len(200), function(k) c(k + 0.5, k))
    if (!identical(comparable(value), reference)) differ <- differ + 1L
  }
  check(differ == 0L, sprintf("%s: %d of %d results changed after collections", label, differ, torture))
}
for (name in names(calls)) torture_call(name, calls[[name]])
for (name in names(binomial_calls))
  torture_call(name, binomial_calls[[name]], paste(name, "(binomial)"))

# ------------------------------------------------------------- the jobs --

blocks <- function(n, p, rho) {  # blocks of equicorrelated columns
  width <- min(p, 25)
  f <- matrix(rnorm(n * ceiling(p / width)), n)[, rep(seq_len(ceiling(p / width)), each = width)[seq_len(p)]]
  x <- sqrt(rho) * f + sqrt(1 - rho) * matrix(rnorm(n * p), n)
  colnames(x) <- paste0("V", seq_len(p)); x
}
shape <- if (size == "study") c(n = 50, p = 500, grid = 100) else c(n = 30, p = 60, grid = 20)

one_job <- function(seed) {
  set.seed(seed)
  n <- shape[["n"]]; p <- shape[["p"]]; grid <- shape[["grid"]]
  rho <- c(0, 0.5, 0.8)[seed %% 3 + 1]
  beta <- numeric(p); beta[sample(p, 8)] <- runif(8, 1, 4) * sample(c(-1, 1), 8, TRUE)
  x <- blocks(n, p, rho); xte <- blocks(40, p, rho)
  y <- drop(x %*% beta + rnorm(n, sd = 2))
  quiet <- function(expr) suppressMessages(suppressWarnings(expr))
  cv <- quiet(cv.quorvex(x, y, num_models = 4, num_lambdas_sparsity = grid,
                         num_lambdas_diversity = 6, permute = sample.int(n), num_threads = 1))
  ids <- replicate(2, sample(rep_len(1:5, n)))
  cv2 <- quiet(cv.quorvex(x, y, num_models = 3, foldid = ids, num_repeats = 2,
                          num_lambdas_sparsity = grid, num_lambdas_diversity = 5, num_threads = 2))
  along_diversity <- quiet(quorvex(x, y, lambda_sparsity = cv$lambda_sparsity_opt,
                                   lambda_diversity = c(0, cv$lambdas_diversity), num_models = 4))
  plane <- lapply(sort(unique(c(0, cv$lambdas_diversity))), function(dv) {
    h <- quiet(quorvex(x, y, lambda_sparsity = cv$lambdas_sparsity, lambda_diversity = dv,
                       num_models = 4))
    list(pred = predict(h, xte, s = h$lambdas), models = predict(h, xte, type = "models"),
         coef = coef(h, s = h$lambdas[2:3]), nonzero = predict(h, type = "nonzero"),
         deviance = deviance(h), nobs = nobs(h))
  })
  compared <- quiet(compare_quorvex(x, y, num_models = c(1, 3), repeats = 1,
                                    num_lambdas_sparsity = grid, num_lambdas_diversity = 4,
                                    num_folds = 4))
  classes <- factor(ifelse(y > stats::median(y), "high", "low"), levels = c("low", "high"))
  cv_binomial <- quiet(cv.quorvex(x, classes, family = "binomial", num_models = 3,
                                  num_lambdas_sparsity = grid, num_lambdas_diversity = 4,
                                  foldid = ids[, 1], num_threads = 2, type.measure = "class"))
  printed <- utils::capture.output(print(cv), print(cv2), print(along_diversity), print(compared),
                                   print(cv_binomial))
  grDevices::pdf(NULL)
  plot(cv); plot(cv, which = "diversity"); plot(cv$fit); plot(along_diversity, which = "paths")
  grDevices::dev.off()
  list(cv = predict(cv, xte), cv_models = predict(cv, xte, type = "models"),
       cv_1se = coef(cv, s = "lambda.1se", ensemble = TRUE), cv2 = predict(cv2, xte),
       cv_mse = c(cv$cv_mse_opt, cv2$cv_mse_opt), cvm = cv$cvm,
       diversity = predict(along_diversity, xte), plane = plane,
       compared = compared$results, printed = printed,
       binomial = list(predict(cv_binomial, xte, type = "response"),
                       predict(cv_binomial, xte, type = "class"), deviance(cv_binomial)))
}
run_job <- function(seed) tryCatch(one_job(seed), error = function(e) paste("error:", conditionMessage(e)))

serial <- lapply(seq_len(jobs), run_job)
errors <- which(vapply(serial, is.character, TRUE))
check(length(errors) == 0,
      paste("serial jobs without errors:", paste(unlist(serial[errors]), collapse = "; ")))
again <- run_job(1)
check(identical(again, serial[[1]]), "a job run again in the same process gives the same result")

forked <- mclapply(seq_len(jobs), run_job, mc.cores = workers, mc.preschedule = FALSE)
died <- which(vapply(forked, function(r) is.null(r) || inherits(r, "try-error"), TRUE))
check(length(died) == 0, paste("forked workers that died:", paste(died, collapse = " ")))
differ <- setdiff(which(!mapply(identical, forked, serial)), died)
check(length(differ) == 0, paste("forked jobs that differ from the serial run:", paste(differ, collapse = " ")))

cat(sprintf("stress: %d routines x %d calls under gctorture, %d jobs serial and on %d workers (%s), %.0f s\n",
            length(calls), torture, jobs, workers, size, proc.time()[["elapsed"]] - started))
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0) 1 else 0)
