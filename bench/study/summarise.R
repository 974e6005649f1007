# Tables of the study from the raw files of bench/study/run.R:
#   Rscript bench/study/summarise.R [quick|full]
# writes bench/study/results-<mode>.csv (one row per data set x setting) and
# prints the tables as markdown (bench/study/tables-<mode>.md).
#
# ratio: the ratio of mean held-out MSEs over the repetitions, quorvex / lasso,
# with the delta-method standard error of a ratio of paired means,
# sd(a - R b) / (sqrt(n) mean(b)). mean_ratio: the mean of the per-repetition
# ratios with its standard error. excess_ratio (simulations): the same ratio
# of means for the error against the noiseless mean (held-out MSE less the
# noise variance, estimated on the 1000 test rows). ratio_same_splits: the
# ratio of means against the lasso whose CV errors are averaged over as many
# fold splits as the setting's (method lasso_repeats in the raw files for 3).

args <- commandArgs(trailingOnly = TRUE)
mode <- if (length(args) >= 1) args[1] else "quick"
here <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f)) else "bench/study"
})
files <- list.files(file.path(here, "raw", mode), pattern = "\\.csv$", full.names = TRUE)
stopifnot(length(files) > 0)
raw <- do.call(rbind, lapply(files, read.csv))
write.csv(raw[order(raw$dataset, raw$rep, raw$method, raw$setting), ],
          file.path(here, sprintf("raw-%s.csv", mode)), row.names = FALSE)

dataset_order <- c("blocks_rho0.5", "blocks_rho0.8", "blocks_rho0.8_small", "independent",
                   "independent_small", "spectra", "blocks_rho0.8_same_sign",
                   "blocks_rho0.5_snr1", "blocks_rho0.8_tall")
lasso <- raw[raw$method == "lasso", ]
lasso_repeats <- raw[raw$method == "lasso_repeats", ]
ours <- raw[raw$method == "quorvex", ]
key <- function(d) paste(d$dataset, d$rep)

ratio_of_means <- function(a, b) {
  R <- mean(a) / mean(b)
  c(R, sd(a - R * b) / (sqrt(length(a)) * mean(b)))
}

rows <- list()
for (ds in intersect(dataset_order, unique(raw$dataset))) {
  for (st in unique(ours$setting)) {
    o <- ours[ours$dataset == ds & ours$setting == st, ]
    l <- lasso[match(key(o), key(lasso)), ]
    r <- ratio_of_means(o$mse, l$mse)
    per <- o$mse / l$mse
    ex <- if (all(is.na(o$excess))) c(NA, NA) else ratio_of_means(o$excess, l$excess)
    # against the lasso on as many fold splits (1 or 3) as the setting
    same <- if (o$num_repeats[1] == 1) l else lasso_repeats[match(key(o), key(lasso_repeats)), ]
    rs <- if (anyNA(same$mse)) c(NA, NA) else ratio_of_means(o$mse, same$mse)
    rows[[length(rows) + 1]] <- data.frame(
      dataset = ds, setting = st, lambda_min_ratio = o$lambda_min_ratio[1],
      num_repeats = o$num_repeats[1], num_lambdas_diversity = o$num_lambdas_diversity[1],
      reps = nrow(o), ratio = r[1], ratio_se = r[2],
      mean_ratio = mean(per), mean_ratio_se = sd(per) / sqrt(length(per)),
      excess_ratio = ex[1], excess_ratio_se = ex[2],
      ratio_same_splits = rs[1], ratio_same_splits_se = rs[2],
      wins = mean(per < 1),
      mse = mean(o$mse), lasso_mse = mean(l$mse),
      floor_pct = 100 * mean(o$floor), top_pct = 100 * mean(o$top),
      div0_pct = 100 * mean(o$div0), collapsed_pct = 100 * mean(o$collapsed),
      lasso_floor_pct = 100 * mean(l$floor),
      seconds = mean(o$seconds), lasso_seconds = mean(l$seconds),
      nonzero = mean(o$nonzero), lasso_nonzero = mean(l$nonzero))
  }
}
tab <- do.call(rbind, rows)
write.csv(tab, file.path(here, sprintf("results-%s.csv", mode)), row.names = FALSE)

fmt <- function(x, se, d = 3) ifelse(is.na(x), "", sprintf(paste0("%.", d, "f ± %.", d, "f"), x, se))
md <- c()
md <- c(md, "| data set | setting | reps | MSE ratio (ratio of means) | mean of ratios | excess-error ratio | floor % | diversity 0 % | collapsed % | seconds (lasso) |",
        "|---|---|---|---|---|---|---|---|---|---|")
for (i in seq_len(nrow(tab))) {
  t <- tab[i, ]
  md <- c(md, sprintf("| %s | %s | %d | %s | %s | %s | %.0f | %.0f | %.0f | %.1f (%.2f) |",
                      t$dataset, t$setting, t$reps, fmt(t$ratio, t$ratio_se),
                      fmt(t$mean_ratio, t$mean_ratio_se), fmt(t$excess_ratio, t$excess_ratio_se),
                      t$floor_pct, t$div0_pct, t$collapsed_pct, t$seconds, t$lasso_seconds))
}
# Settings (rows) by data sets (columns): the ratio in column `value` with
# its standard error in column `se`.
sets <- unique(tab$setting)
dss <- unique(tab$dataset)
ratio_table <- function(value, se) {
  lines <- c(paste0("| setting | ", paste(dss, collapse = " | "), " |"),
             paste0("|---|", paste(rep("---", length(dss)), collapse = "|"), "|"))
  for (st in sets) {
    cells <- sapply(dss, function(ds) {
      t <- tab[tab$dataset == ds & tab$setting == st, ]
      fmt(t[[value]], t[[se]])
    })
    lines <- c(lines, paste0("| ", st, " | ", paste(cells, collapse = " | "), " |"))
  }
  lines
}
# compact: ratio of means per setting and data set
md <- c(md, "", ratio_table("ratio", "ratio_se"))
# against the lasso whose CV errors are averaged over the same number of splits
md <- c(md, "", "Against the lasso on as many fold splits as the setting (repeats=3: cv.glmnet's errors averaged over the same 3 splits):",
        "", ratio_table("ratio_same_splits", "ratio_same_splits_se"))
cells <- sapply(dss, function(ds) {
  l <- lasso[lasso$dataset == ds, ]
  l3 <- lasso_repeats[match(key(l), key(lasso_repeats)), ]
  if (anyNA(l3$mse)) return("")
  r <- ratio_of_means(l3$mse, l$mse)
  fmt(r[1], r[2])
})
md <- c(md, paste0("| lasso on 3 splits / lasso on 1 | ", paste(cells, collapse = " | "), " |"))
lf <- tapply(tab$lasso_floor_pct, tab$dataset, `[`, 1)
md <- c(md, "", paste0("lasso (cv.glmnet) lambda.min at the smallest value of its grid, %: ",
                       paste(sprintf("%s %.0f", names(lf), lf), collapse = ", ")))
writeLines(md, file.path(here, sprintf("tables-%s.md", mode)))
writeLines(md)
