# The mixing parameter chosen on the same folds, the null model and the
# diverse curve's floor: held-out error against cv.glmnet's lasso, before
# and after, on the data sets of the choice rules (rules_data.R) with the
# gasoline spectra split 40 / 20 (20 held-out rows per repetition, so that a
# 2 % difference shows over the repetitions).
#
# Per task (data set x repetition): one train/test split and one fold split
# shared by every method; the held-out MSE of
#   lasso      cv.glmnet, lambda.min;
#   default    cv.quorvex(num_models = 10), alpha = 1;
#   alphas     cv.quorvex(num_models = 10, alpha = c(1, 0.75, 0.5));
#   one_model  cv.quorvex(num_models = 1) (the control: no ensemble);
#   plane      the smallest held-out error over the default fit's sparsity
#              grid x (0, kill x 10^(-3, -2.5, ..., 0)) (hindsight, alpha 1);
# with each fit's diversity, collapse, null model, choice on a floor never
# extended, the chosen alpha and seconds. The captured share of the plane's
# gain is (1 - method / lasso) / (1 - plane / lasso).
#
#   Rscript bench/study/alpha.R [reps] [workers] [baseline]
#
# One CSV per task in bench/study/raw/alpha/ (a stopped run resumes), then
# bench/study/alpha.csv and alpha.md. With "baseline" the script fits only
# cv.quorvex's default with the Quorvex found first on the library path (the
# version before, R_LIBS=...) on the same splits and folds, into
# raw/alpha-baseline/; the tables show it as "before". Run with one thread
# per fit: the seconds are comparable within a run.

suppressPackageStartupMessages({
  library(Quorvex)
  library(glmnet)
  library(parallel)
})
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 12L
workers <- if (length(args) >= 2) as.integer(args[2]) else 5L
baseline <- length(args) >= 3 && args[3] == "baseline"
here <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f)) else "bench/study"
})
raw_dir <- file.path(here, "raw", if (baseline) "alpha-baseline" else "alpha")
dir.create(raw_dir, recursive = TRUE, showWarnings = FALSE)

source(file.path(here, "rules_data.R"))
# The spectra on 40 training rows and 20 held-out ones (rules.R's 50 / 10
# left too few held-out rows to see 2 %).
datasets$gasoline <- function(s) {
  data(gasoline, package = "pls", envir = environment())
  split_rows(s, gasoline$NIR, gasoline$octane, 40)
}
alphas <- c(1, 0.75, 0.5)

# What a fit reports besides its held-out error, as columns <method>_<what>.
describe_fit <- function(row, method, fit, seconds, mse) {
  row[[method]] <- mse
  row[[paste0(method, "_seconds")]] <- seconds
  row[[paste0(method, "_div0")]] <- fit$lambda_diversity_opt == 0
  row[[paste0(method, "_collapsed")]] <- isTRUE(fit$collapsed)
  # (A version without the marker: all models empty to the same tolerance.)
  row[[paste0(method, "_null")]] <- if (!is.null(fit$null_model)) fit$null_model else
    all(abs(as.matrix(do.call(cbind, lapply(fit$fit$beta, function(b) b[, fit$index_opt])))) *
          fit$fit$x_sds <= 1e-9 * fit$fit$y_sd)
  row[[paste0(method, "_null_diverse")]] <- row[[paste0(method, "_null")]] &&
    fit$lambda_diversity_opt > 0
  row[[paste0(method, "_unextended_floor")]] <- identical(fit$edge, "smallest") &&
    fit$floor_extensions == 0 && !isTRUE(fit$path_stopped)
  row[[paste0(method, "_alpha")]] <- fit$fit$alpha
  row
}

one <- function(name, rep) {
  out <- file.path(raw_dir, sprintf("%s_rep%03d.csv", name, rep))
  if (file.exists(out)) return(out)
  d <- task_data(name, rep)
  mse <- function(fit) mean((d$y_test - predict(fit, d$x_test))^2)
  timed <- function(expr) {
    t0 <- proc.time()[["elapsed"]]
    value <- muffle_edge(expr)
    list(value = value, seconds = proc.time()[["elapsed"]] - t0)
  }
  row <- data.frame(dataset = name, rep = rep)
  quorvex_at <- function(...) timed(cv.quorvex(d$x, d$y, foldid = d$foldid, num_threads = 1, ...))
  if (baseline) {
    f <- quorvex_at(num_models = 10)
    row <- describe_fit(row, "before", f$value, f$seconds, mse(f$value))
  } else {
    t0 <- proc.time()[["elapsed"]]
    lasso <- cv.glmnet(d$x, d$y, foldid = d$foldid)
    row$lasso_seconds <- proc.time()[["elapsed"]] - t0
    row$lasso <- mean((d$y_test - predict(lasso, d$x_test, s = "lambda.min"))^2)
    runs <- list(default = quorvex_at(num_models = 10),
                 alphas = quorvex_at(num_models = 10, alpha = alphas),
                 one_model = quorvex_at(num_models = 1))
    for (method in names(runs))
      row <- describe_fit(row, method, runs[[method]]$value, runs[[method]]$seconds,
                          mse(runs[[method]]$value))
    base <- runs$default$value
    kill <- max(base$lambdas_diversity)
    test <- sapply(kill * c(0, 10^seq(-3, 0, by = 0.5)), function(div) {
      h <- quorvex(d$x, d$y, lambda_sparsity = base$lambdas_sparsity, lambda_diversity = div)
      colMeans((d$y_test - predict(h, d$x_test))^2)
    })
    row$plane <- min(test)
  }
  tmp <- paste0(out, ".tmp")
  write.csv(row, tmp, row.names = FALSE)
  file.rename(tmp, out)
  out
}

run_tasks("alpha", one, reps, workers)
if (baseline) quit(save = "no")

read_dir <- function(dir) {
  files <- list.files(file.path(here, "raw", dir), pattern = "\\.csv$", full.names = TRUE)
  if (length(files) == 0) return(NULL)
  do.call(rbind, lapply(files, read.csv, check.names = FALSE))
}
res <- read_dir("alpha")
before <- read_dir("alpha-baseline")
if (!is.null(before)) res <- merge(res, before, by = c("dataset", "rep"))
res <- res[order(match(res$dataset, names(datasets)), res$rep), ]
write.csv(res, file.path(here, "alpha.csv"), row.names = FALSE)

methods <- c(if (!is.null(before)) "before", "default", "alphas", "one_model")
present <- intersect(names(datasets), unique(res$dataset))
fmt <- function(v, digits = 3) formatC(v, format = "f", digits = digits)
# Mean and standard error over the repetitions of a per-repetition value.
mean_se <- function(v) paste0(fmt(mean(v)), " ± ", fmt(stats::sd(v) / sqrt(length(v))))
row_of <- function(label, f) paste0("| ", label, " | ", paste(vapply(present, function(name)
  f(res[res$dataset == name, ]), ""), collapse = " | "), " |")
md <- c(paste0("| | ", paste(present, collapse = " | "), " |"),
        paste0("|---|", paste(rep("---", length(present)), collapse = "|"), "|"))
md <- c(md, "| **held-out MSE / the lasso's (mean of the paired per-split ratios ± SE)** |")
for (m in c(methods, "plane"))
  md <- c(md, row_of(m, function(r) mean_se(r[[m]] / r$lasso)))
md <- c(md, "| **paired differences of the ratios (± SE)** |")
pairs <- rbind(if (!is.null(before)) c("default", "before"), c("alphas", "default"),
               c("default", "one_model"), c("alphas", "one_model"))
for (k in seq_len(nrow(pairs)))
  md <- c(md, row_of(paste(pairs[k, 1], "-", pairs[k, 2]), function(r)
    mean_se((r[[pairs[k, 1]]] - r[[pairs[k, 2]]]) / r$lasso)))
md <- c(md, "| **captured share of the plane's gain** |")
for (m in methods)
  md <- c(md, row_of(m, function(r) fmt(mean(1 - r[[m]] / r$lasso) / mean(1 - r$plane / r$lasso), 2)))
percent <- function(what) function(r) paste(vapply(methods, function(m)
  sprintf("%.0f", 100 * mean(as.logical(r[[paste0(m, "_", what)]]))), ""), collapse = " / ")
md <- c(md, paste0("| **% of fits, ", paste(methods, collapse = " / "), "** |"),
        row_of("diversity 0", percent("div0")),
        row_of("collapsed", percent("collapsed")),
        row_of("null model", percent("null")),
        row_of("null model reported diverse", percent("null_diverse")),
        row_of("on a floor never extended", percent("unextended_floor")),
        row_of("alphas: chosen 1 / 0.75 / 0.5 %", function(r) paste(vapply(alphas, function(a)
          sprintf("%.0f", 100 * mean(r$alphas_alpha == a)), ""), collapse = " / ")),
        paste0("| **seconds / cv.glmnet's, ", paste(methods, collapse = " / "), "** |"),
        row_of("time", function(r) paste(vapply(methods, function(m)
          fmt(mean(r[[paste0(m, "_seconds")]]) / mean(r$lasso_seconds), 1), ""), collapse = " / ")),
        row_of("alphas / default time", function(r)
          fmt(mean(r$alphas_seconds) / mean(r$default_seconds), 2)),
        row_of("reps", function(r) as.character(nrow(r))))
writeLines(md, file.path(here, "alpha.md"))
writeLines(md)
