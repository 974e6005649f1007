# Does the alternating search of cv.quorvex miss better penalty pairs? For a
# few repetitions of the study's data sets this cross-validates the whole
# grid (sparsity grid of the default fit x a coarse diversity grid) with
# quorvex() on the same folds, takes the pair of smallest CV error, and
# compares its held-out error with the default cv.quorvex and the lasso.
#   Rscript bench/study/joint.R [reps] [workers]
# writes bench/study/joint.csv.

suppressPackageStartupMessages({
  library(Quorvex)
  library(glmnet)
  library(parallel)
})
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 6L
workers <- if (length(args) >= 2) as.integer(args[2]) else 10L
here <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f)) else "bench/study"
})

# the data sets and seeds of run.R (its definitions, without running it)
src <- readLines(file.path(here, "run.R"))
eval(parse(text = src[grep("^block_design <-", src):(grep("^# ---- one task", src) - 1)]))

diversity <- c(0, 0.003, 0.01, 0.03, 0.1, 0.3, 1)
muffle_edge <- function(expr)
  withCallingHandlers(expr, quorvex_edge_of_grid = function(w) invokeRestart("muffleWarning"))

one <- function(name, rep) {
  spec <- datasets[[name]]
  seed <- 1000L * match(name, names(datasets)) + rep
  d <- if (spec$kind == "sim") simulate(spec, seed) else spectra(seed)
  n <- nrow(d$x)
  set.seed(seed + 500000L)
  foldid <- sapply(1:3, function(r) sample(rep_len(1:10, n)))[, 1]
  fit <- muffle_edge(cv.quorvex(d$x, d$y, foldid = foldid, num_threads = workers))
  grid <- fit$lambdas_sparsity
  cell <- expand.grid(k = 1:10, ld = diversity)
  errs <- mclapply(seq_len(nrow(cell)), function(i) {
    te <- foldid == cell$k[i]
    h <- quorvex(d$x[!te, ], d$y[!te], lambda_sparsity = grid, lambda_diversity = cell$ld[i])
    colSums((d$y[te] - predict(h, d$x[te, , drop = FALSE]))^2)
  }, mc.cores = workers)
  cvm <- sapply(diversity, function(ld)
    Reduce(`+`, errs[cell$ld == ld]) / n)          # length(grid) x diversity
  best <- arrayInd(which.min(cvm), dim(cvm))
  h <- quorvex(d$x, d$y, lambda_sparsity = grid, lambda_diversity = diversity[best[2]])
  joint_pred <- predict(h, d$x_test)[, best[1]]
  lasso <- cv.glmnet(d$x, d$y, foldid = foldid)
  mse <- function(p) mean((d$y_test - p)^2)
  data.frame(dataset = name, rep = rep,
             lasso = mse(predict(lasso, d$x_test, s = "lambda.min")),
             default = mse(predict(fit, d$x_test)),
             joint = mse(joint_pred),
             default_diversity = fit$lambda_diversity_opt,
             joint_diversity = diversity[best[2]],
             joint_index = best[1], default_index = fit$index_opt,
             default_cv = fit$cv_mse_opt, joint_cv = min(cvm),
             cv_at_div0 = min(cvm[, 1]))
}

out <- list()
for (rep in seq_len(reps)) for (name in c("blocks_rho0.5", "blocks_rho0.8", "independent_small",
                                          "spectra")) {
  out[[length(out) + 1]] <- one(name, rep)
  print(out[[length(out)]])
}
res <- do.call(rbind, out)
write.csv(res, file.path(here, "joint.csv"), row.names = FALSE)
for (name in unique(res$dataset)) {
  r <- res[res$dataset == name, ]
  cat(sprintf("%s: default/lasso %.3f, joint/lasso %.3f, joint diversity > 0 in %d of %d\n",
              name, mean(r$default) / mean(r$lasso), mean(r$joint) / mean(r$lasso),
              sum(r$joint_diversity > 0), nrow(r)))
}
