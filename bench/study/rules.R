# The choice rules of cv.quorvex against cv.glmnet's lasso and against the
# best point of the penalty plane in hindsight, on the real data sets and
# designs the rules were tuned for. Per task (data set x repetition): one
# train/test split and one fold split shared by every method; the held-out
# MSE of
#   lasso     cv.glmnet, lambda.min;
#   <rule>/m<margin>  cv.quorvex(num_models = 10) with that diversity_rule and
#             diversity_margin;
#   one_model cv.quorvex(num_models = 1) (the control: no ensemble);
#   plane     the smallest held-out error over the default fit's sparsity
#             grid x (0, kill x 10^(-3, -2.5, ..., 0)), kill the largest
#             value of its last diversity grid (hindsight: a bound);
#   plane0    the same at diversity 0 (the best lasso of the grid);
# and, per rule, the chosen diversity, floor extensions, collapse and
# seconds. The captured share of the plane's gain is
# (1 - rule / lasso) / (1 - plane / lasso).
#
#   Rscript bench/study/rules.R [reps] [workers] [baseline]
#
# One CSV per task in bench/study/raw/rules/ (a stopped run resumes), then
# bench/study/rules.csv and bench/study/rules.md. With a third argument
# "baseline" the script only fits cv.quorvex with the defaults of the
# Quorvex found first on the library path (e.g. an older version installed
# elsewhere, R_LIBS=...) on the same splits and folds, into
# raw/rules-baseline/; the tables then show it as "baseline".

suppressPackageStartupMessages({
  library(Quorvex)
  library(glmnet)
  library(parallel)
})
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 5L
workers <- if (length(args) >= 2) as.integer(args[2]) else 12L
baseline <- length(args) >= 3 && args[3] == "baseline"
here <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f)) else "bench/study"
})
raw_dir <- file.path(here, "raw", if (baseline) "rules-baseline" else "rules")
dir.create(raw_dir, recursive = TRUE, showWarnings = FALSE)
# the candidate rules: the diversity step's proposal x the standard errors
# of the paired fold differences a diverse curve must gain
variants <- expand.grid(rule = c("min", "1se"), margin = c(0, 0.5, 1), stringsAsFactors = FALSE)
variants$name <- sprintf("%s/m%g", variants$rule, variants$margin)
# QUORVEX_STUDY_RULES="1se/m0,min/m0" restricts the study to those rules
# (a shortened run, e.g. before and after a change of the search).
only <- Sys.getenv("QUORVEX_STUDY_RULES")
if (nzchar(only)) variants <- variants[variants$name %in% strsplit(only, ",")[[1]], ]
rules <- variants$name

source(file.path(here, "rules_data.R"))

one <- function(name, rep) {
  out <- file.path(raw_dir, sprintf("%s_rep%03d.csv", name, rep))
  if (file.exists(out)) return(out)
  d <- task_data(name, rep)
  foldid <- d$foldid
  mse <- function(p) mean((d$y_test - p)^2)
  row <- data.frame(dataset = name, rep = rep)
  if (baseline) {
    t0 <- proc.time()[["elapsed"]]
    fit <- muffle_edge(cv.quorvex(d$x, d$y, num_models = 10, foldid = foldid, num_threads = 1))
    row$baseline_seconds <- proc.time()[["elapsed"]] - t0
    row$baseline <- mse(predict(fit, d$x_test))
    row$baseline_div0 <- fit$lambda_diversity_opt == 0
    row$baseline_agree <- isTRUE(all.equal(fit$cv_mse_opt, fit$cvm[fit$index_opt]))
    tmp <- paste0(out, ".tmp")
    write.csv(row, tmp, row.names = FALSE)
    file.rename(tmp, out)
    return(out)
  }
  t0 <- proc.time()[["elapsed"]]
  lasso <- cv.glmnet(d$x, d$y, foldid = foldid)
  row$lasso_seconds <- proc.time()[["elapsed"]] - t0
  row$lasso <- mse(predict(lasso, d$x_test, s = "lambda.min"))
  fits <- list()
  for (rule in c(rules, "one_model")) {
    t0 <- proc.time()[["elapsed"]]
    v <- if (rule == "one_model") variants[1, ] else variants[variants$name == rule, ]
    fit <- muffle_edge(cv.quorvex(d$x, d$y, num_models = if (rule == "one_model") 1 else 10,
                                  foldid = foldid, num_threads = 1,
                                  diversity_rule = v$rule, diversity_margin = v$margin))
    row[[paste0(rule, "_seconds")]] <- proc.time()[["elapsed"]] - t0
    row[[rule]] <- mse(predict(fit, d$x_test))
    row[[paste0(rule, "_div")]] <- fit$lambda_diversity_opt
    row[[paste0(rule, "_div0")]] <- fit$lambda_diversity_opt == 0
    row[[paste0(rule, "_collapsed")]] <- fit$collapsed
    row[[paste0(rule, "_floor")]] <- identical(fit$edge, "smallest")
    row[[paste0(rule, "_extended")]] <- fit$floor_extensions
    row[[paste0(rule, "_agree")]] <- isTRUE(all.equal(fit$cv_mse_opt, fit$cvm[fit$index_opt]))
    # grid points the diversity steps fitted, of those their grids hold
    steps <- Filter(function(s) attr(s, "along") == "diversity", fit$search)
    row[[paste0(rule, "_div_points")]] <- sum(vapply(steps, nrow, 0))
    row[[paste0(rule, "_div_grid")]] <- length(steps) * (fit$num_lambdas_diversity + 1)
    row[[paste0(rule, "_passes")]] <- fit$trace[["passes"]]
    fits[[rule]] <- fit
  }
  base <- fits[[1]]
  grid <- base$lambdas_sparsity
  kill <- max(base$lambdas_diversity)
  test <- sapply(kill * c(0, 10^seq(-3, 0, by = 0.5)), function(div) {
    h <- quorvex(d$x, d$y, lambda_sparsity = grid, lambda_diversity = div)
    colMeans((d$y_test - predict(h, d$x_test))^2)
  })
  row$plane <- min(test)
  row$plane0 <- min(test[, 1])
  tmp <- paste0(out, ".tmp")
  write.csv(row, tmp, row.names = FALSE)
  file.rename(tmp, out)
  out
}

run_tasks("rules", one, reps, workers)
if (baseline) quit(save = "no")

files <- list.files(raw_dir, pattern = "\\.csv$", full.names = TRUE)
res <- do.call(rbind, lapply(files, read.csv, check.names = FALSE))
base_files <- list.files(file.path(here, "raw", "rules-baseline"), pattern = "\\.csv$",
                         full.names = TRUE)
if (length(base_files)) {
  base <- do.call(rbind, lapply(base_files, read.csv, check.names = FALSE))
  res <- merge(res, base, by = c("dataset", "rep"))
}
res <- res[order(match(res$dataset, names(datasets)), res$rep), ]
write.csv(res, file.path(here, "rules.csv"), row.names = FALSE)

# Mean of the per-repetition ratios to the lasso; the captured share of the
# plane's gain from those means.
methods <- c(if ("baseline" %in% names(res)) "baseline", rules, "one_model", "plane0", "plane")
shared <- c(if ("baseline" %in% names(res)) "baseline", rules)
present <- intersect(names(datasets), unique(res$dataset))
ratios <- sapply(present, function(name) {
  r <- res[res$dataset == name, ]
  sapply(methods, function(m) mean(r[[m]] / r$lasso))
})
fmt <- function(v) sprintf("%.3f", v)
md <- c(paste0("| method | ", paste(present, collapse = " | "), " |"),
        paste0("|---|", paste(rep("---", length(present)), collapse = "|"), "|"))
for (m in methods) md <- c(md, paste0("| ", m, " | ", paste(fmt(ratios[m, ]), collapse = " | "), " |"))
for (m in shared)
  md <- c(md, paste0("| share captured, ", m, " | ",
                     paste(fmt((1 - ratios[m, ]) / (1 - ratios["plane", ])), collapse = " | "), " |"))
per <- function(label, f) paste0("| ", label, " | ", paste(sapply(present, function(name)
  f(res[res$dataset == name, ])), collapse = " | "), " |")
md <- c(md,
        per("diversity 0 chosen %, by rule", function(r) paste(sprintf("%.0f", 100 * colMeans(
          as.matrix(r[, paste0(rules, "_div0")]))), collapse = "/")),
        per("collapsed %, by rule", function(r) paste(sprintf("%.0f", 100 * colMeans(
          as.matrix(r[, paste0(rules, "_collapsed")]))), collapse = "/")),
        per("floor extended %", function(r) sprintf("%.0f", 100 * mean(r[[paste0(rules[1], "_extended")]] > 0))),
        per("still at the floor %", function(r) sprintf("%.0f", 100 * mean(r[[paste0(rules[1], "_floor")]]))),
        per("every rule: cv_mse_opt = cvm[index_opt] %", function(r)
          sprintf("%.0f", 100 * mean(as.matrix(r[, paste0(c(rules, "one_model"), "_agree")])))),
        per("diversity grid points fitted %, by rule", function(r) paste(sprintf("%.0f", 100 *
          colSums(as.matrix(r[, paste0(rules, "_div_points")])) /
          colSums(as.matrix(r[, paste0(rules, "_div_grid")]))), collapse = "/")),
        per("passes, mean by rule", function(r) paste(sprintf("%.2f", colMeans(
          as.matrix(r[, paste0(rules, "_passes")]))), collapse = "/")),
        per("seconds / cv.glmnet's, by rule", function(r) paste(sprintf("%.1f", colMeans(
          as.matrix(r[, paste0(rules, "_seconds")])) / mean(r$lasso_seconds)), collapse = "/")),
        per("reps", function(r) nrow(r)))
writeLines(md, file.path(here, "rules.md"))
writeLines(md)
