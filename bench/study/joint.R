# Does the alternating search of cv.quorvex miss better penalty pairs, and
# can diversity pay on these data at all? For repetitions of the study's data
# sets (the data, split and first fold split of bench/study/run.R) this
# cross-validates the whole plane, the sparsity grid of the default fit x a
# diversity grid, with quorvex() on the same folds, and fits the full
# training data at every point of the plane. Per task it records the
# held-out MSE of
#   lasso    cv.glmnet, lambda.min (as in run.R);
#   default  cv.quorvex with its defaults (the alternating search);
#   joint    the pair of smallest CV error on the plane (a search that
#            missed nothing on this grid);
#   oracle   the pair of smallest held-out error (no tuning can beat it on
#            this grid: an upper bound of what the ensemble offers here);
#   oracle0  the same at diversity 0 only (the best lasso on the grid);
# and, per diversity value, the CV minimum over the sparsity grid (cv_d*),
# the held-out error at that minimum (test_d*) and the best held-out error
# over the sparsity grid (best_d*).
#
# The diversity grid is 0 and kill x 10^(-3, -2.5, ..., 0), kill the largest
# value of the default fit's diversity grid (the smallest value at which the
# models share no variable); the default fit's own grid stops at 0.01 kill
# when n <= p, so the two lowest values probe below its floor.
#
#   Rscript bench/study/joint.R [reps] [workers] [floor]
#
# floor: the lambda_min_ratio of the fits when n <= p (those with n > p keep
# cv.quorvex's default); without it every fit takes cv.quorvex's default.
# One CSV per task in bench/study/raw/joint/ (raw/joint-floor<floor>/ with a
# floor; a stopped run resumes); then bench/study/joint.csv and
# bench/study/joint.md (all tasks and the summary; joint-floor<floor>.csv
# and .md with a floor).

suppressPackageStartupMessages({
  library(Quorvex)
  library(glmnet)
  library(pls)
  library(parallel)
})
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 10L
workers <- if (length(args) >= 2) as.integer(args[2]) else 12L
floor <- if (length(args) >= 3) as.numeric(args[3]) else NULL
suffix <- if (is.null(floor)) "" else sprintf("-floor%g", floor)
here <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f)) else "bench/study"
})
raw_dir <- file.path(here, "raw", paste0("joint", suffix))
dir.create(raw_dir, recursive = TRUE, showWarnings = FALSE)

# the data sets, seeds and task runner of run.R (its definitions, without running it)
src <- readLines(file.path(here, "run.R"))
eval(parse(text = src[grep("^block_design <-", src):(grep("^# ---- one task", src) - 1)]))

relative_diversity <- c(0, 10^seq(-3, 0, by = 0.5))
muffle_edge <- function(expr)
  withCallingHandlers(expr, quorvex_edge_of_grid = function(w) invokeRestart("muffleWarning"))

one <- function(name, rep) {
  out <- file.path(raw_dir, sprintf("%s_rep%03d.csv", name, rep))
  if (file.exists(out)) return(out)
  design <- datasets[[name]]
  seed <- 1000L * match(name, names(datasets)) + rep
  d <- if (design$kind == "sim") simulate(design, seed) else spectra(seed)
  n <- nrow(d$x)
  set.seed(seed + 500000L)
  foldid <- sapply(1:3, function(r) sample(rep_len(1:10, n)))[, 1]
  mse <- function(p) mean((d$y_test - p)^2)

  ratio <- if (n <= ncol(d$x)) floor else NULL
  fit <- muffle_edge(cv.quorvex(d$x, d$y, foldid = foldid, lambda_min_ratio = ratio,
                                num_threads = 1))
  grid <- fit$lambdas_sparsity
  kill <- max(fit$lambdas_diversity)
  diversity <- kill * relative_diversity
  cvm <- test <- matrix(NA_real_, length(grid), length(diversity))
  for (j in seq_along(diversity)) {
    errs <- 0
    for (k in 1:10) {
      te <- foldid == k
      h <- quorvex(d$x[!te, ], d$y[!te], lambda_sparsity = grid, lambda_diversity = diversity[j])
      errs <- errs + colSums((d$y[te] - predict(h, d$x[te, , drop = FALSE]))^2)
    }
    cvm[, j] <- errs / n
    h <- quorvex(d$x, d$y, lambda_sparsity = grid, lambda_diversity = diversity[j])
    test[, j] <- colMeans((d$y_test - predict(h, d$x_test))^2)
  }
  best <- arrayInd(which.min(cvm), dim(cvm))
  oracle <- arrayInd(which.min(test), dim(test))
  at_cv_min <- apply(cvm, 2, which.min)
  lasso <- cv.glmnet(d$x, d$y, foldid = foldid)
  row <- data.frame(
    dataset = name, rep = rep,
    lasso = mse(predict(lasso, d$x_test, s = "lambda.min")),
    default = mse(predict(fit, d$x_test)),
    joint = test[best], oracle = test[oracle], oracle0 = min(test[, 1]),
    default_diversity = fit$lambda_diversity_opt / kill,
    joint_diversity = relative_diversity[best[2]],
    oracle_diversity = relative_diversity[oracle[2]],
    default_index = fit$index_opt, joint_index = best[1], oracle_index = oracle[1],
    default_cv = fit$cv_mse_opt, joint_cv = min(cvm), cv_div0 = min(cvm[, 1]))
  per <- function(prefix, v) setNames(as.list(v), sprintf("%s_d%d", prefix, seq_along(v)))
  row <- cbind(row, per("cv", apply(cvm, 2, min)),
               per("test", test[cbind(at_cv_min, seq_along(diversity))]),
               per("best", apply(test, 2, min)))
  tmp <- paste0(out, ".tmp")
  write.csv(row, tmp, row.names = FALSE)
  file.rename(tmp, out)
  out
}

tasks <- expand.grid(name = names(datasets), rep = seq_len(reps), stringsAsFactors = FALSE)
cat(sprintf("joint check: %d tasks, %d workers\n", nrow(tasks), workers))
done <- run_tasks(tasks, one, workers)
failed <- grep("^ERROR", unlist(done), value = TRUE)
if (length(failed)) cat(failed, sep = "\n")

files <- list.files(raw_dir, pattern = "\\.csv$", full.names = TRUE)
res <- do.call(rbind, lapply(files, read.csv))
res <- res[order(match(res$dataset, names(datasets)), res$rep), ]
write.csv(res, file.path(here, paste0("joint", suffix, ".csv")), row.names = FALSE)

# ratio of mean errors to the lasso's with the delta-method standard error of
# a ratio of paired means, as in summarise.R
ratio <- function(a, b) {
  R <- mean(a) / mean(b)
  sprintf("%.3f ± %.3f", R, sd(a - R * b) / (sqrt(length(a)) * mean(b)))
}
md <- c("| data set | reps | default / lasso | joint / lasso | oracle / lasso | oracle at diversity 0 / lasso | joint picks diversity > 0 | oracle picks diversity > 0 |",
        "|---|---|---|---|---|---|---|---|")
for (name in intersect(names(datasets), unique(res$dataset))) {
  r <- res[res$dataset == name, ]
  md <- c(md, sprintf("| %s | %d | %s | %s | %s | %s | %d | %d |", name, nrow(r),
                      ratio(r$default, r$lasso), ratio(r$joint, r$lasso),
                      ratio(r$oracle, r$lasso), ratio(r$oracle0, r$lasso),
                      sum(r$joint_diversity > 0), sum(r$oracle_diversity > 0)))
}
# along the diversity grid: held-out error at the CV-chosen sparsity and the
# best over the sparsity grid, each over the lasso's, and the CV minimum over
# its value at diversity 0
labels <- c("0", sprintf("%g", relative_diversity[-1]))
md <- c(md, "", "Per diversity value (x kill): test at the CV-best sparsity / lasso; best test over sparsity / lasso; CV minimum / CV minimum at 0",
        "", paste0("| data set | quantity | ", paste(labels, collapse = " | "), " |"),
        paste0("|---|---|", paste(rep("---", length(labels)), collapse = "|"), "|"))
for (name in intersect(names(datasets), unique(res$dataset))) {
  r <- res[res$dataset == name, ]
  cols <- function(prefix) r[, sprintf("%s_d%d", prefix, seq_along(labels)), drop = FALSE]
  f <- function(v) paste(sprintf("%.3f", v), collapse = " | ")
  md <- c(md,
          sprintf("| %s | test at CV min | %s |", name, f(colMeans(cols("test")) / mean(r$lasso))),
          sprintf("| %s | best test | %s |", name, f(colMeans(cols("best")) / mean(r$lasso))),
          sprintf("| %s | CV min | %s |", name, f(colMeans(cols("cv")) / mean(r$cv_d1))))
}
writeLines(md, file.path(here, paste0("joint", suffix, ".md")))
writeLines(md)
