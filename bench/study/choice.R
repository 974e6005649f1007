# Rules for the choice of the sparsity point along one cross-validation
# curve, evaluated without refitting: per task of the study of the choice
# rules (rules_data.R: the same splits and folds), the default fit and the
# one-model control are fitted once; the chosen curve's cvm and cvsd and the
# held-out error of the refit at every sparsity point of it tell the
# held-out error of any rule that picks a point on that curve from cvm and
# cvsd. (A rule inside the search also moves the diversity step and the
# paired comparisons; such a rule is measured as a build of its own, with
# QUORVEX_CHOICE_AS below.) The fits with 2 and 3 fold splits are refits.
#
#   Rscript bench/study/choice.R [reps] [workers]
#
# One RDS per task in bench/study/raw/choice/ (a stopped run resumes), then
# bench/study/choice.md. The plane (best point in hindsight) is taken from
# bench/study/rules.csv, measured on the same tasks.

suppressPackageStartupMessages({
  library(Quorvex)
  library(glmnet)
  library(parallel)
})
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 12L
workers <- if (length(args) >= 2) as.integer(args[2]) else 5L
here <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f)) else "bench/study"
})
source(file.path(here, "rules_data.R"))
raw_dir <- file.path(here, "raw", "choice")
dir.create(raw_dir, recursive = TRUE, showWarnings = FALSE)

# The chosen curve of a fit and the held-out error at each of its points.
curve_of <- function(fit, d) {
  test <- colMeans((d$y_test - predict(fit$fit, d$x_test))^2)
  list(lambda = fit$lambdas_sparsity, cvm = fit$cvm, cvsd = fit$cvsd, test = test,
       index_opt = fit$index_opt, diversity = fit$lambda_diversity_opt,
       extended = fit$floor_extensions)
}

# The fits of a task: the ensemble (10 models) and the one-model control,
# on the task's folds and with 2 or 3 splits (the task's folds first).
variants <- list(ensemble = c(10, 1), one_model = c(1, 1), ensemble_r2 = c(10, 2),
                 ensemble_r3 = c(10, 3), one_model_r3 = c(1, 3))
# QUORVEX_CHOICE_AS=<name> adds the default ensemble and the one-model fit
# of the Quorvex found first on the library path (e.g. a build of a change,
# R_LIBS=...) to the tasks as <name> and <name>_one_model.
as_name <- Sys.getenv("QUORVEX_CHOICE_AS")
fitted_now <- if (nzchar(as_name)) paste0(as_name, c("", "_one_model")) else names(variants)
if (nzchar(as_name)) variants[fitted_now] <- list(c(10, 1), c(1, 1))
one <- function(name, rep) {
  out <- file.path(raw_dir, sprintf("%s_rep%03d.rds", name, rep))
  task <- if (file.exists(out)) readRDS(out) else list(dataset = name, rep = rep)
  missing <- setdiff(fitted_now, names(task))
  if (!length(missing)) return(out)
  d <- task_data(name, rep)
  set.seed(1000L * match(name, names(datasets)) + rep + 600000L)
  foldid <- cbind(d$foldid, replicate(2, sample(rep_len(1:10, nrow(d$x)))))
  if (is.null(task$lasso)) {
    t0 <- proc.time()[["elapsed"]]
    lasso <- cv.glmnet(d$x, d$y, foldid = d$foldid)
    task$lasso_seconds <- proc.time()[["elapsed"]] - t0
    task$lasso <- mean((d$y_test - predict(lasso, d$x_test, s = "lambda.min"))^2)
  }
  for (v in missing) {
    g <- variants[[v]]
    t0 <- proc.time()[["elapsed"]]
    fit <- muffle_edge(cv.quorvex(d$x, d$y, num_models = g[1], foldid = foldid[, seq_len(g[2])],
                                  num_repeats = g[2], num_threads = 1))
    task[[v]] <- curve_of(fit, d)
    task[[v]]$seconds <- proc.time()[["elapsed"]] - t0
  }
  tmp <- paste0(out, ".tmp")
  saveRDS(task, tmp)
  file.rename(tmp, out)
  out
}

run_tasks("choice", one, reps, workers)

# ---- the rules: (cvm, cvsd) along an ascending grid -> a position ----------

# Running mean over `width` neighbouring points (fewer at the ends).
smoothed <- function(v, width) {
  h <- (width - 1) %/% 2
  vapply(seq_along(v), function(i) mean(v[max(1, i - h):min(length(v), i + h)]), 0)
}
# The largest penalty within `c` standard errors (of the minimum) of the
# minimum of a curve.
up_within <- function(cvm, cvsd, c) {
  best <- which.min(cvm)
  max(which(cvm <= cvm[best] + c * cvsd[best]))
}
# The middle of the run of points around the minimum within `c` standard
# errors of it (the centre of the curve's flat bottom).
middle_within <- function(cvm, cvsd, c) {
  best <- which.min(cvm)
  inside <- cvm <= cvm[best] + c * cvsd[best]
  lo <- best; while (lo > 1 && inside[lo - 1]) lo <- lo - 1
  hi <- best; while (hi < length(cvm) && inside[hi + 1]) hi <- hi + 1
  (lo + hi) %/% 2
}
point_rules <- list(
  min = function(cvm, cvsd) which.min(cvm),
  smooth3 = function(cvm, cvsd) which.min(smoothed(cvm, 3)),
  smooth5 = function(cvm, cvsd) which.min(smoothed(cvm, 5)),
  smooth9 = function(cvm, cvsd) which.min(smoothed(cvm, 9)),
  smooth15 = function(cvm, cvsd) which.min(smoothed(cvm, 15)),
  up0.1 = function(cvm, cvsd) up_within(cvm, cvsd, 0.1),
  up0.25 = function(cvm, cvsd) up_within(cvm, cvsd, 0.25),
  up0.5 = function(cvm, cvsd) up_within(cvm, cvsd, 0.5),
  up1 = function(cvm, cvsd) up_within(cvm, cvsd, 1),
  mid0.1 = function(cvm, cvsd) middle_within(cvm, cvsd, 0.1),
  mid0.25 = function(cvm, cvsd) middle_within(cvm, cvsd, 0.25),
  mid0.5 = function(cvm, cvsd) middle_within(cvm, cvsd, 0.5),
  mid1 = function(cvm, cvsd) middle_within(cvm, cvsd, 1),
  smooth5_up0.25 = function(cvm, cvsd) up_within(smoothed(cvm, 5), cvsd, 0.25),
  smooth9_mid0.25 = function(cvm, cvsd) middle_within(smoothed(cvm, 9), cvsd, 0.25))

files <- list.files(raw_dir, pattern = "\\.rds$", full.names = TRUE)
all_tasks <- lapply(files, readRDS)
# the fits every task holds, in the order of the first task
kinds <- Reduce(intersect, lapply(all_tasks, function(t)
  setdiff(names(t), c("dataset", "rep", "lasso", "lasso_seconds"))))
rules_csv <- read.csv(file.path(here, "rules.csv"), check.names = FALSE)
rows <- do.call(rbind, lapply(all_tasks, function(t) {
  row <- data.frame(dataset = t$dataset, rep = t$rep, lasso = t$lasso)
  for (kind in kinds) {
    cu <- t[[kind]]
    row[[paste0(kind, "_seconds")]] <- if (is.null(cu$seconds)) NA else cu$seconds / t$lasso_seconds
    row[[paste0(kind, "_check")]] <- cu$test[cu$index_opt]
    row[[paste0(kind, "_best")]] <- min(cu$test)
    for (r in names(point_rules)) {
      i <- point_rules[[r]](cu$cvm, cu$cvsd)
      row[[paste0(kind, ":", r)]] <- cu$test[i]
      row[[paste0(kind, ":", r, "_floor")]] <- i == 1
    }
  }
  row
}))
plane <- rules_csv[, c("dataset", "rep", "plane", "plane0", "1se/m0", "one_model")]
names(plane)[5:6] <- c("rules_default", "rules_one_model")
rows <- merge(rows, plane, by = c("dataset", "rep"))
present <- intersect(names(datasets), unique(rows$dataset))
rows <- rows[order(match(rows$dataset, present), rows$rep), ]
write.csv(rows, file.path(here, "choice.csv"), row.names = FALSE)

ratio <- function(m) sapply(present, function(name) {
  r <- rows[rows$dataset == name, ]
  mean(r[[m]] / r$lasso)
})
plane_ratio <- ratio("plane")
fmt <- function(v) sprintf("%.3f", v)
line <- function(label, v) paste0("| ", label, " | ", paste(v, collapse = " | "), " |")
md <- c(line("rule", present), paste0("|---|", paste(rep("---", length(present)), collapse = "|"), "|"))
for (kind in kinds)
  for (r in names(point_rules)) {
    v <- ratio(paste0(kind, ":", r))
    md <- c(md, line(paste0(kind, " ", r), fmt(v)))
  }
md <- c(md, line("ensemble, best point of its curve", fmt(ratio("ensemble_best"))),
        line("one model, best point of its curve", fmt(ratio("one_model_best"))),
        line("plane0", fmt(ratio("plane0"))), line("plane", fmt(plane_ratio)))
blocks5 <- c("b.5_1", "b.5_3", "b.8_1", "b.8_3", "b.8_3+")
# Each fit's own choice (index_opt): the rule "min" for every fit but one
# whose search chose otherwise (a build given with QUORVEX_CHOICE_AS).
md <- c(md, "", line("each fit's own choice", present),
        paste0("|---|", paste(rep("---", length(present)), collapse = "|"), "|"))
for (kind in kinds) md <- c(md, line(kind, fmt(ratio(paste0(kind, "_check")))))
for (kind in grep("one_model", kinds, value = TRUE, invert = TRUE)) {
  s <- (1 - ratio(paste0(kind, "_check"))) / (1 - plane_ratio)
  md <- c(md, paste0(line(paste("share captured,", kind), fmt(s)), " blocks mean ",
                     fmt(mean(s[intersect(blocks5, present)]))))
}
md <- c(md, "", line("share captured (ensemble)", present),
        paste0("|---|", paste(rep("---", length(present)), collapse = "|"), "|"))
for (kind in grep("^ensemble", kinds, value = TRUE))
  for (r in names(point_rules)) {
    s <- (1 - ratio(paste0(kind, ":", r))) / (1 - plane_ratio)
    md <- c(md, paste0(line(paste(kind, r), fmt(s)), " blocks mean ",
                       fmt(mean(s[intersect(blocks5, present)]))))
  }
# Paired differences from the default's choice, per repetition over the
# lasso's error: mean and standard error over the repetitions (negative:
# the rule did better).
paired <- function(m) sapply(present, function(name) {
  r <- rows[rows$dataset == name, ]
  v <- (r[[m]] - r[["ensemble:min"]]) / r$lasso
  sprintf("%+.3f (%.3f)", mean(v), sd(v) / sqrt(length(v)))
})
md <- c(md, "", line("paired difference from ensemble min (se)", present),
        paste0("|---|", paste(rep("---", length(present)), collapse = "|"), "|"))
for (r in names(point_rules)[-1]) md <- c(md, line(paste("ensemble", r), paired(paste0("ensemble:", r))))
for (kind in setdiff(grep("^ensemble|^search", kinds, value = TRUE), c("ensemble", grep("one_model", kinds, value = TRUE))))
  md <- c(md, line(paste(kind, "(its own choice)"), paired(paste0(kind, "_check"))))
md <- c(md, "", line("at the floor %, ensemble", present),
        paste0("|---|", paste(rep("---", length(present)), collapse = "|"), "|"))
for (r in names(point_rules))
  md <- c(md, line(r, sprintf("%.0f", 100 * sapply(present, function(name)
    mean(rows[rows$dataset == name, paste0("ensemble:", r, "_floor")])))))
md <- c(md, "", line("seconds / cv.glmnet's", present),
        paste0("|---|", paste(rep("---", length(present)), collapse = "|"), "|"))
for (kind in kinds)
  md <- c(md, line(kind, sprintf("%.1f", sapply(present, function(name)
    mean(rows[rows$dataset == name, paste0(kind, "_seconds")], na.rm = TRUE)))))
md <- c(md, "", line("reps", sapply(present, function(name) sum(rows$dataset == name))))
writeLines(md, file.path(here, "choice.md"))
writeLines(md)
