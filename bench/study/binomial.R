# Study of family = "binomial": held-out deviance, misclassification and AUC
# of cv.quorvex (its defaults, ten models) against cv.glmnet's lasso
# (lambda.min), both fitted on the same training rows with the same folds,
# on the ALL leukaemia expression set (BCR/ABL against NEG; B against T
# cells) and the Sonar data, over repeated stratified splits (two thirds to
# train, one third to test).
#
#   Rscript bench/study/binomial.R [reps] [workers]
#
# One task per data set and repetition, each fit on one thread; a task
# writes raw/binomial/<data set>_repNNN.csv and is skipped when that file
# exists, so a stopped run resumes. The seeds depend on the data set and the
# repetition only. Writes binomial.csv (every task) and binomial.md (the
# table) beside this script.

args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[[1]]) else 30L
workers <- if (length(args) >= 2) as.integer(args[[2]]) else 5L

suppressPackageStartupMessages({
  library(Quorvex)
  library(glmnet)
  library(parallel)
})

here <- local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(file) == 1) dirname(normalizePath(file)) else "bench/study"
})
raw_dir <- file.path(here, "raw", "binomial")
dir.create(raw_dir, recursive = TRUE, showWarnings = FALSE)

num_folds <- 10L
# Fitted probabilities are kept this far from 0 and 1 in the held-out
# deviance, as glmnet keeps them.
floor_p <- 1e-5

# ---- data --------------------------------------------------------------

all_expression <- function() {
  env <- new.env()
  utils::data("ALL", package = "ALL", envir = env)
  env$ALL
}

data_sets <- list(
  all_bcr_abl = function() {
    all <- all_expression()
    keep <- grepl("^B", as.character(all$BT)) & all$mol.biol %in% c("BCR/ABL", "NEG")
    list(x = t(Biobase::exprs(all)[, keep]), y = droplevels(all$mol.biol[keep]))
  },
  all_b_t = function() {
    all <- all_expression()
    list(x = t(Biobase::exprs(all)),
         y = factor(ifelse(grepl("^B", as.character(all$BT)), "B", "T")))
  },
  sonar = function() {
    env <- new.env()
    utils::data("Sonar", package = "mlbench", envir = env)
    s <- env$Sonar
    list(x = as.matrix(s[, 1:60]), y = s$Class)
  }
)

# ---- measures on the test rows -----------------------------------------

# Mean binomial deviance per row: -2 mean log-likelihood.
held_out_deviance <- function(y01, p) {
  p <- pmin(pmax(p, floor_p), 1 - floor_p)
  -2 * mean(y01 * log(p) + (1 - y01) * log(1 - p))
}

misclassification <- function(y01, p) mean((p > 0.5) != (y01 == 1))

# The probability that a random case of the second class scores above one
# of the first (ties count half): the area under the ROC curve.
area_under_curve <- function(y01, p) {
  ranks <- rank(p)
  n1 <- sum(y01 == 1)
  n0 <- sum(y01 == 0)
  (sum(ranks[y01 == 1]) - n1 * (n1 + 1) / 2) / (n1 * n0)
}

# ---- splits ------------------------------------------------------------

# A third of each class held out.
stratified_test_rows <- function(y) {
  sort(unlist(lapply(split(seq_along(y), y), function(rows) {
    rows[sample.int(length(rows), round(length(rows) / 3))]
  })))
}

# Fold ids spreading each class evenly over the folds.
stratified_folds <- function(y, K) {
  ids <- integer(length(y))
  for (rows in split(seq_along(y), y))
    ids[rows] <- sample(rep_len(seq_len(K), length(rows)))
  ids
}

task_seed <- function(name, rep) 1000L * match(name, names(data_sets)) + rep

# ---- one task ----------------------------------------------------------

run_task <- function(name, rep, d) {
  set.seed(task_seed(name, rep))
  test <- stratified_test_rows(d$y)
  train <- setdiff(seq_along(d$y), test)
  y_train <- droplevels(d$y[train])
  foldid <- stratified_folds(y_train, num_folds)
  y01 <- as.integer(d$y[test] == levels(d$y)[2])
  seconds_q <- system.time(
    fit_q <- cv.quorvex(d$x[train, ], y_train, family = "binomial", num_models = 10,
                        foldid = foldid, num_threads = 1))[["elapsed"]]
  seconds_g <- system.time(
    fit_g <- cv.glmnet(d$x[train, ], y_train, family = "binomial", foldid = foldid))[["elapsed"]]
  p_q <- as.vector(predict(fit_q, d$x[test, , drop = FALSE], type = "response"))
  p_g <- as.vector(predict(fit_g, d$x[test, , drop = FALSE], s = "lambda.min",
                           type = "response"))
  rbind(
    data.frame(data = name, rep = rep, method = "quorvex",
               deviance = held_out_deviance(y01, p_q), class = misclassification(y01, p_q),
               auc = area_under_curve(y01, p_q), seconds = seconds_q,
               lambda = fit_q$lambda_sparsity_opt, lambda_diversity = fit_q$lambda_diversity_opt,
               collapsed = isTRUE(fit_q$collapsed),
               variables = length(unlist(predict(fit_q, type = "nonzero")))),
    data.frame(data = name, rep = rep, method = "glmnet",
               deviance = held_out_deviance(y01, p_g), class = misclassification(y01, p_g),
               auc = area_under_curve(y01, p_g), seconds = seconds_g,
               lambda = fit_g$lambda.min, lambda_diversity = NA, collapsed = NA,
               variables = sum(as.vector(coef(fit_g, s = "lambda.min"))[-1] != 0)))
}

# ---- run ---------------------------------------------------------------

tasks <- expand.grid(rep = seq_len(reps), data = names(data_sets), stringsAsFactors = FALSE)
task_file <- function(i) file.path(raw_dir, sprintf("%s_rep%03d.csv", tasks$data[i], tasks$rep[i]))
todo <- which(!file.exists(vapply(seq_len(nrow(tasks)), task_file, character(1))))
loaded <- lapply(stats::setNames(names(data_sets), names(data_sets)), function(n) data_sets[[n]]())
started <- Sys.time()
outcomes <- parallel::mclapply(todo, function(i) {
  out <- tryCatch(run_task(tasks$data[i], tasks$rep[i], loaded[[tasks$data[i]]]),
                  error = function(e) conditionMessage(e))
  if (is.data.frame(out)) utils::write.csv(out, task_file(i), row.names = FALSE)
  out
}, mc.cores = workers, mc.preschedule = FALSE)
failed <- !vapply(outcomes, is.data.frame, logical(1))
if (any(failed)) {
  message("failed tasks:")
  for (k in which(failed)) message("  ", basename(task_file(todo[k])), ": ", outcomes[[k]])
}
message(sprintf("%d tasks in %.1f minutes", length(todo),
                as.numeric(difftime(Sys.time(), started, units = "mins"))))

# ---- table -------------------------------------------------------------

files <- list.files(raw_dir, pattern = "\\.csv$", full.names = TRUE)
raw <- do.call(rbind, lapply(files, utils::read.csv))
raw <- raw[order(raw$data, raw$rep, raw$method), ]
utils::write.csv(raw, file.path(here, "binomial.csv"), row.names = FALSE)

sizes <- vapply(loaded, function(d) sprintf("%d x %d", nrow(d$x), ncol(d$x)), character(1))
describe <- c(all_bcr_abl = "ALL, BCR/ABL against NEG", all_b_t = "ALL, B against T cells",
              sonar = "Sonar, metal against rock")
# mean (standard error) of a vector.
mean_se <- function(v, digits = 3) {
  sprintf(paste0("%.", digits, "f (%.", digits, "f)"), mean(v), stats::sd(v) / sqrt(length(v)))
}
# The paired deviance difference over the splits `which`, and their number.
split_difference <- function(q, g, which) {
  if (sum(which) < 2) return(sprintf("(%d splits)", sum(which)))
  sprintf("%s, %d splits", mean_se(q$deviance[which] - g$deviance[which]), sum(which))
}
rows <- lapply(names(data_sets), function(name) {
  q <- raw[raw$data == name & raw$method == "quorvex", ]
  g <- raw[raw$data == name & raw$method == "glmnet", ]
  g <- g[match(q$rep, g$rep), ]
  data.frame(
    data = sprintf("%s (%s)", describe[[name]], sizes[[name]]), reps = nrow(q),
    deviance_quorvex = mean_se(q$deviance), deviance_lasso = mean_se(g$deviance),
    deviance_diff = mean_se(q$deviance - g$deviance),
    class_quorvex = mean_se(q$class), class_lasso = mean_se(g$class),
    class_diff = mean_se(q$class - g$class),
    auc_quorvex = mean_se(q$auc), auc_lasso = mean_se(g$auc), auc_diff = mean_se(q$auc - g$auc),
    collapse_rate = sprintf("%.0f%%", 100 * mean(q$lambda_diversity == 0)),
    diverse_diff = split_difference(q, g, q$lambda_diversity > 0),
    collapsed_diff = split_difference(q, g, q$lambda_diversity == 0),
    variables = sprintf("%.0f / %.0f", mean(q$variables), mean(g$variables)),
    seconds = sprintf("%.1f / %.2f", stats::median(q$seconds), stats::median(g$seconds)),
    check.names = FALSE)
})
table <- do.call(rbind, rows)

markdown <- function(df) {
  c(paste0("| ", paste(names(df), collapse = " | "), " |"),
    paste0("|", paste(rep("---", ncol(df)), collapse = "|"), "|"),
    apply(df, 1, function(r) paste0("| ", paste(r, collapse = " | "), " |")))
}
part <- function(columns, names) stats::setNames(table[, c("data", "reps", columns)],
                                                 c("data", "reps", names))
lines <- c(
  "# Binomial study: cv.quorvex (10 models) against cv.glmnet's lasso",
  "",
  sprintf(paste("%d stratified splits per data set (2/3 train, 1/3 test), the same",
                "stratified %d folds for both on the training rows; mean (standard error)",
                "over the splits; differences are paired, quorvex minus lasso (deviance and",
                "misclassification: negative favours quorvex; AUC: positive does)."),
          reps, num_folds),
  "Held-out deviance is -2 times the mean log-likelihood per test row (probabilities",
  "kept 1e-5 from 0 and 1). Written by bench/study/binomial.R.",
  "",
  "## Deviance", "",
  markdown(part(c("deviance_quorvex", "deviance_lasso", "deviance_diff"),
                c("quorvex", "lasso", "difference"))),
  "", "## Misclassification", "",
  markdown(part(c("class_quorvex", "class_lasso", "class_diff"),
                c("quorvex", "lasso", "difference"))),
  "", "## AUC", "",
  markdown(part(c("auc_quorvex", "auc_lasso", "auc_diff"), c("quorvex", "lasso", "difference"))),
  "", "## Choice and cost", "",
  "Collapse: the share of splits where cv.quorvex chose diversity 0 (the lasso's",
  "fit, ten times; it can still differ from cv.glmnet's through the sparsity",
  "penalty its curve picks). The deviance differences split by that choice.",
  "Variables: mean number used (by some model / by the lasso). Seconds: median",
  "per fit on one thread (cv.quorvex / cv.glmnet).", "",
  markdown(part(c("collapse_rate", "diverse_diff", "collapsed_diff", "variables", "seconds"),
                c("collapse", "deviance difference, diversity chosen",
                  "deviance difference, collapsed", "variables", "seconds"))))
writeLines(lines, file.path(here, "binomial.md"))
cat(lines, sep = "\n")
