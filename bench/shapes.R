# The table of shapes (make bench, make bench-shapes): cv.quorvex(x, y,
# num_models = 10) and cv.quorvex(x, y, num_models = 1) against cv.glmnet(x,
# y), on the same folds, run side by side round after round in this one
# process (medians), on nine shapes of two designs and on two NIR spectra:
#   A  blocks of 25 columns of correlation 0.5, four blocks active;
#   B  independent columns, ten of them active.
# The ratios are the figures to compare between runs and machines (both
# sides see the same machine state); the seconds are this run's.
#   BENCH_REPS     rounds (default 3)
#   BENCH_THREADS  threads of cv.quorvex (default: every core this process
#                  may use, at most one per fold); run under taskset with
#                  BENCH_THREADS=2 for the two-core table
#   BENCH_LABEL    names the CSV: bench/results/shapes_<label>.csv
#   BENCH_SHAPES   a subset, e.g. "100x1000A,100x2000B,gasoline"
source("bench/common.R")
suppressPackageStartupMessages({
  library(Quorvex)
  library(glmnet)
})

options(width = 200)
reps <- as.integer(Sys.getenv("BENCH_REPS", "3"))
threads <- as.integer(Sys.getenv("BENCH_THREADS", as.character(default_threads(10L))))
label <- Sys.getenv("BENCH_LABEL", "default")
out_dir <- "bench/results"
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)

shapes <- list(c(100, 1000), c(100, 2000), c(100, 5000), c(100, 10000), c(100, 20000),
               c(50, 5000), c(500, 5000), c(2000, 500), c(20000, 200))
cases <- list()
for (s in shapes) for (design in c("A", "B"))
  cases[[sprintf("%dx%d%s", s[1], s[2], design)]] <- list(n = s[1], p = s[2], design = design)
cases$gasoline <- list(spectra = "gasoline")
cases$yarn <- list(spectra = "yarn")
only <- Sys.getenv("BENCH_SHAPES", "")
if (nzchar(only)) cases <- cases[intersect(strsplit(only, ",")[[1]], names(cases))]

data_of <- function(case) {
  if (!is.null(case$spectra)) {
    e <- new.env()
    data(list = case$spectra, package = "pls", envir = e)
    d <- e[[case$spectra]]
    return(list(x = unclass(d$NIR), y = if (case$spectra == "gasoline") d$octane else d$density))
  }
  if (case$design == "A") make_block_data(case$n, case$p) else make_data(case$n, case$p, rho = 0)
}

cat(sprintf("cv.quorvex on %d threads against cv.glmnet, medians of %d rounds (%s)\n",
            threads, reps, label))
rows <- list()
for (name in names(cases)) {
  d <- data_of(cases[[name]])
  n <- nrow(d$x)
  set.seed(1)
  foldid <- sample(rep_len(seq_len(min(10, n)), n))
  fits <- list()
  jobs <- list(
    ensemble = function() fits$ensemble <<- suppressWarnings(
      cv.quorvex(d$x, d$y, num_models = 10, foldid = foldid, num_threads = threads)),
    one_model = function() fits$one <<- suppressWarnings(
      cv.quorvex(d$x, d$y, num_models = 1, foldid = foldid, num_threads = threads)),
    glmnet = function() suppressWarnings(cv.glmnet(d$x, d$y, foldid = foldid)))
  t <- side_by_side(jobs, reps)
  f <- fits$ensemble
  rows[[name]] <- data.frame(
    shape = name, n = n, p = ncol(d$x), threads = threads,
    ensemble_s = t[["ensemble"]], one_model_s = t[["one_model"]], glmnet_s = t[["glmnet"]],
    ratio_ensemble = t[["ensemble"]] / t[["glmnet"]],
    ratio_one_model = t[["one_model"]] / t[["glmnet"]],
    grid = length(f$lambdas_sparsity), path_stopped = isTRUE(f$path_stopped),
    diversity = f$lambda_diversity_opt, cv_calls = unname(f$trace[["cv_calls"]]),
    cycles = unname(f$trace[["cycles"]]))
  print(rows[[name]], row.names = FALSE, digits = 3)
}
table <- do.call(rbind, rows)
cat("\n== Shapes: cv.quorvex against cv.glmnet (", label, ")\n", sep = "")
print(table, row.names = FALSE, digits = 3)
wide <- table$p > table$n
cat(sprintf("p > n: ensemble ratio geometric mean %.2f, largest %.2f; one model largest %.2f\n",
            exp(mean(log(table$ratio_ensemble[wide]))), max(table$ratio_ensemble[wide]),
            max(table$ratio_one_model[wide])))
write.csv(table, file.path(out_dir, sprintf("shapes_%s.csv", label)), row.names = FALSE)
