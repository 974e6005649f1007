# The benchmark suite (make bench). Prints its tables and writes each as CSV
# to bench/results/, plus bench/results/summary.md for the README. Every
# figure is a median of repeated runs; every comparison is a ratio of runs
# made side by side, round after round, in this same session.
#   BENCH_REPS  rounds for the timings (default 5; the largest jobs use fewer)
#   BENCH_ALPHA elastic-net mixing of the one-model path against glmnet
#               (default 0.5); the complete fits keep the default alpha = 1
source("bench/common.R")
suppressPackageStartupMessages({
  library(Quorvex)
  library(glmnet)
})

reps <- as.integer(Sys.getenv("BENCH_REPS", "5"))
alpha <- as.numeric(Sys.getenv("BENCH_ALPHA", "0.5"))
out_dir <- "bench/results"
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
hot_loop <- "build/bench/hot_loop"
L <- 100L
K <- 10L
G_wide <- 10L
threads <- default_threads(K)
wide_p <- c(1000, 2000, 5000, 10000)  # n = 100, correlated blocks
path_shapes <- list(c(n = 1000, p = 100), c(n = 100, p = 1000), c(n = 10000, p = 200))
shape_name <- function(n, p) sprintf("%d x %d", n, p)
started <- now()
how <- if (user_function_threads()) "cv.quorvex" else "_Quorvex_Fit_Ensemble (cv.quorvex's settings)"
cat(sprintf("Complete fits through %s; default threads here: %d\n", how, threads))

show <- function(title, table, file) {
  cat("\n== ", title, "\n", sep = "")
  print(table, row.names = FALSE, digits = 4)
  write.csv(table, file.path(out_dir, file), row.names = FALSE)
}
trace_of <- function(trace, name) unname(trace[[name]])

# ---- 1. The complete fit against cv.glmnet ---------------------------------
# cv.quorvex(x, y, num_models = 10) with default settings (alpha 1, 100
# sparsity and 25 diversity penalties, 10 folds) on one thread and on the
# default threads, against cv.glmnet(x, y) with its defaults, on 100 rows of
# correlated blocks. Work from the trace of the one-thread fit (the same
# counts on every number of threads); the parts of the time (cv_s, search_s,
# refit_s) from the trace of the registered routine run with cv.quorvex's
# settings and folds on the default threads (routine_s; outside_core_s is
# what cv.quorvex adds around it in R).
wide_rows <- list()
wide_traces <- list()
for (p in wide_p) {
  n <- 100
  d <- make_block_data(n, p)
  fits <- list()
  foldid <- complete_fit(d$x, d$y, G_wide, NULL)$foldid  # and a first run
  jobs <- list(
    one_thread = function() fits$one <<- complete_fit(d$x, d$y, G_wide, 1L),
    threads = function() fits$threads <<- complete_fit(d$x, d$y, G_wide, NULL),
    routine = function() trd <<- time_parts(d$x, d$y, G_wide, foldid, threads),
    glmnet = function() { set.seed(1); cv.glmnet(d$x, d$y) })
  t <- side_by_side(jobs, if (p >= 5000) min(reps, 3L) else reps)
  tr1 <- fits$one$trace
  wide_traces[[length(wide_traces) + 1]] <- tr1
  wide_rows[[length(wide_rows) + 1]] <- data.frame(
    shape = shape_name(n, p), G = G_wide, threads = threads,
    one_thread_s = t[["one_thread"]], threads_s = t[["threads"]], glmnet_s = t[["glmnet"]],
    ratio_one_thread = t[["one_thread"]] / t[["glmnet"]],
    ratio_threads = t[["threads"]] / t[["glmnet"]],
    speedup = t[["one_thread"]] / t[["threads"]],
    routine_s = t[["routine"]], outside_core_s = t[["threads"]] - t[["routine"]],
    same_fit = identical(fits$one$betas, fits$threads$betas),
    passes = trace_of(tr1, "passes"), cv_calls = trace_of(tr1, "cv_calls"),
    cycles = trace_of(tr1, "cycles"),
    us_per_cycle = 1e6 * t[["one_thread"]] / trace_of(tr1, "cycles"),
    skipped_share = trace_of(tr1, "skipped_visits") / trace_of(tr1, "visits"),
    candidate_visits = trace_of(tr1, "candidate_visits"),
    refreshes = trace_of(tr1, "refreshes"),
    cv_s = trace_of(trd, "cv_seconds"), search_s = trace_of(trd, "search_seconds"),
    refit_s = trace_of(trd, "refit_seconds"))
}
wide_table <- do.call(rbind, wide_rows)
show(sprintf(paste("1. Complete fit, cv.quorvex(x, y, num_models = %d), against cv.glmnet(x, y);",
                   "100 rows, blocks of 25 columns (correlation 0.5)"), G_wide),
     wide_table, "complete_vs_glmnet.csv")

# ---- 2. The one-model cross-validated path against cv.glmnet -------------
# Both fit y standardised by its 1/n standard deviation, so the penalties are
# the same numbers on both scales, with the same folds (foldid) and the same
# 100 penalties. Accuracy: the largest coefficient difference along the
# full-data path from a tightly converged glmnet fit (thresh 1e-14). glmnet
# keeps its default threshold; our tolerance is the largest of 1e-5 ... 1e-14
# whose error is at most glmnet's. our_s: the cross-validation and the
# full-data path of the single-thread routines (_Quorvex_CV_Quorvex and
# _Quorvex_Quorvex_Grid), the work cv.glmnet does. routine_s: the complete
# fit with one model (its diversity step reduced to one value) on the
# default threads, with the same folds.
glmnet_rows <- list()
for (s in path_shapes) {
  n <- s[["n"]]; p <- s[["p"]]
  d <- make_data(n, p)
  ys <- (d$y - mean(d$y)) / sd_n(d$y)
  lambdas <- sparsity_grid(d$x, ys, alpha, L)
  foldid <- contiguous_folds(n, K)
  path <- function(fit) as.matrix(fit$beta)[, L:1]  # glmnet's order is descending
  reference <- path(glmnet(d$x, ys, alpha = alpha, lambda = rev(lambdas), thresh = 1e-14,
                           maxit = 1e7))
  glmnet_fit <- glmnet(d$x, ys, alpha = alpha, lambda = rev(lambdas))
  glmnet_error <- max(abs(path(glmnet_fit) - reference))
  ours <- function(tolerance)
    .Call("_Quorvex_Quorvex_Grid", d$x, ys, 1L, lambdas, 0, alpha, 1L, tolerance, 1000000L)[, 1, ]
  tight_gap <- max(abs(ours(1e-24) - reference))
  tolerance <- NA
  for (tol in 10^-(5:14)) {
    error <- max(abs(ours(tol) - reference))
    if (error <= glmnet_error) { tolerance <- tol; our_error <- error; break }
  }
  if (is.na(tolerance)) { tolerance <- 1e-14; our_error <- error }
  # Work along the full-data path, from the core's trace: our cycles (each
  # visits all p coefficients, most of them screened or cached when the
  # package's automatic mode allows) against glmnet's passes (most of them
  # over its active set).
  file <- tempfile()
  writeBin(c(d$x, ys, lambdas), file)
  work <- as.numeric(strsplit(system2(hot_loop, c("grid", file, n, p, L, alpha, tolerance),
                                      stdout = TRUE), ",")[[1]])
  unlink(file)
  settings <- list(num_models = 1, alpha = alpha, tolerance = tolerance, max_iter = 1e6,
                   num_lambdas_sparsity = L, num_lambdas_diversity = 1, num_folds = K,
                   num_threads = threads)
  routine <- function(n_threads) {
    settings$num_threads <- n_threads
    .Call("_Quorvex_Fit_Ensemble", d$x, ys, settings, matrix(as.numeric(foldid)), NULL)
  }
  routine_fit <- routine(threads)
  jobs <- list(
    quorvex = function() {
      .Call("_Quorvex_CV_Quorvex", d$x, ys, 1L, lambdas, 0, alpha, 1L, K, tolerance,
            1000000L, 0L)
      .Call("_Quorvex_Quorvex_Grid", d$x, ys, 1L, lambdas, 0, alpha, 1L, tolerance, 1000000L)
    },
    routine = function() routine(threads),
    glmnet = function() cv.glmnet(d$x, ys, alpha = alpha, lambda = rev(lambdas), foldid = foldid))
  t <- side_by_side(jobs, reps)
  glmnet_rows[[length(glmnet_rows) + 1]] <- data.frame(
    shape = shape_name(n, p), alpha = alpha, our_tolerance = tolerance, our_error = our_error,
    glmnet_thresh = 1e-7, glmnet_error = glmnet_error, tight_gap = tight_gap,
    our_cycles = work[1], our_visits = work[3], our_skipped_share = work[4] / work[3],
    our_candidate_visits = work[5], our_refreshes = work[6], our_cached_points = work[7],
    glmnet_passes = glmnet_fit$npasses,
    our_s = t[["quorvex"]], glmnet_s = t[["glmnet"]], ratio = t[["quorvex"]] / t[["glmnet"]],
    threads = threads, routine_s = t[["routine"]], routine_ratio = t[["routine"]] / t[["glmnet"]],
    same_grid = isTRUE(all.equal(drop(routine_fit$lambdas_sparsity), lambdas, tolerance = 1e-12)))
}
glmnet_table <- do.call(rbind, glmnet_rows)
show(sprintf("2. Cross-validated path (G = 1, %d folds, %d penalties) against cv.glmnet", K, L),
     glmnet_table, "glmnet.csv")

# ---- 3. Growth in p at n = 100 ---------------------------------------------
# From table 1: exponent = log(time ratio) / log(p ratio), on one thread and
# on the default threads, and the same for the cycles and the time per cycle.
growth_rows <- list()
for (k in seq_len(nrow(wide_table) - 1)) {
  a <- wide_table[k, ]; b <- wide_table[k + 1, ]
  step <- log(wide_p[k + 1] / wide_p[k])
  growth_rows[[k]] <- data.frame(
    from = a$shape, to = b$shape,
    exponent_one_thread = log(b$one_thread_s / a$one_thread_s) / step,
    exponent_threads = log(b$threads_s / a$threads_s) / step,
    exponent_glmnet = log(b$glmnet_s / a$glmnet_s) / step,
    exponent_cycles = log(b$cycles / a$cycles) / step,
    exponent_per_cycle = log(b$us_per_cycle / a$us_per_cycle) / step)
}
growth_table <- do.call(rbind, growth_rows)
show("3. Growth in p at n = 100 (complete fit, G = 10): exponent of time in p",
     growth_table, "growth.csv")

# ---- 4 and 5. The complete fit for G = 1, 5, 10, and peak memory ----------
# Time on one thread and on the default threads (median), the work from the
# trace of the one-thread fit, and peak memory above R's own: /usr/bin/time
# -v of a fresh R process that fits, minus one that only makes the data.
# The peak resident memory (kB) of a fresh process and the size of the
# result it printed (MB).
peak_kb <- function(args) {
  log <- tempfile()
  out <- system2("/usr/bin/time", c("-v", "-o", log, "Rscript", "bench/peak_memory.R", args),
                 stdout = TRUE, stderr = FALSE)
  line <- grep("Maximum resident set size", readLines(log), value = TRUE)
  structure(as.numeric(sub(".*: *", "", line)),
            result_mb = suppressWarnings(as.numeric(utils::tail(out, 1))))
}
memory_row <- function(table, n, p, G, data) {
  base <- peak_kb(c(n, p, G, 0, data, "base"))
  one_kb <- peak_kb(c(n, p, G, 1, data, "fit"))
  one <- (one_kb - base) / 1024
  many <- (peak_kb(c(n, p, G, 0, data, "fit")) - base) / 1024
  glmnet_kb <- peak_kb(c(n, p, G, 0, data, "glmnet"))
  glmnet <- (glmnet_kb - base) / 1024
  x_mb <- 8 * n * p / 2^20
  result_mb <- attr(one_kb, "result_mb")
  glmnet_result_mb <- attr(glmnet_kb, "result_mb")
  data.frame(table = table, shape = shape_name(n, p), G = G, x_mb = x_mb, result_mb = result_mb,
             glmnet_result_mb = glmnet_result_mb, result_over_glmnet = result_mb / glmnet_result_mb,
             extra_mb_one_thread = one, extra_mb_threads = many, extra_mb_glmnet = glmnet,
             threads_over_glmnet = many / glmnet,
             over_x_one_thread = (one - result_mb) / x_mb,
             over_x_threads = (many - result_mb) / x_mb)
}

fit_rows <- list()
memory_rows <- list()
for (p in wide_p)
  memory_rows[[length(memory_rows) + 1]] <- memory_row("1", 100, p, G_wide, "blocks")
for (s in path_shapes) {
  n <- s[["n"]]; p <- s[["p"]]
  d <- make_data(n, p)
  Gs <- c(1L, 5L, 10L)
  fits <- list()
  jobs <- list()
  for (G in Gs) local({
    G <- G
    jobs[[paste0("one_", G)]] <<- function() fits[[paste0("one_", G)]] <<- complete_fit(d$x, d$y, G, 1L)
    jobs[[paste0("threads_", G)]] <<- function() fits[[paste0("threads_", G)]] <<- complete_fit(d$x, d$y, G, NULL)
  })
  t <- side_by_side(jobs, min(reps, 3L))
  for (G in Gs) {
    one <- fits[[paste0("one_", G)]]
    many <- fits[[paste0("threads_", G)]]
    tr <- one$trace
    parts <- time_parts(d$x, d$y, G, many$foldid, threads)
    fit_rows[[length(fit_rows) + 1]] <- data.frame(
      shape = shape_name(n, p), G = G, one_thread_s = t[[paste0("one_", G)]],
      threads_s = t[[paste0("threads_", G)]],
      speedup = t[[paste0("one_", G)]] / t[[paste0("threads_", G)]],
      same_fit = identical(one$betas, many$betas),
      passes = trace_of(tr, "passes"), cv_calls = trace_of(tr, "cv_calls"),
      cv_reused = trace_of(tr, "cv_reused"), cycles = trace_of(tr, "cycles"),
      cached_points = trace_of(tr, "cached_points"),
      skipped_share = trace_of(tr, "skipped_visits") / trace_of(tr, "visits"),
      refreshes = trace_of(tr, "refreshes"),
      cv_s = trace_of(parts, "cv_seconds"), search_s = trace_of(parts, "search_seconds"),
      refit_s = trace_of(parts, "refit_seconds"))
    memory_rows[[length(memory_rows) + 1]] <- memory_row("5", n, p, G, "shared")
  }
}
fit_table <- do.call(rbind, fit_rows)
show(paste("5. Complete fit, default settings (alpha 1, 100 sparsity and 25 diversity",
           "penalties, 10 folds), G = 1, 5, 10"), fit_table, "complete_fit.csv")
memory_table <- do.call(rbind, memory_rows)
show(paste("4. Peak memory above R (MB) of the complete fit on every shape of tables 1 and 5;",
           "over_x = (extra - result) / size(x)"), memory_table, "memory.csv")

# ---- 7. A sparse x ----------------------------------------------------------
# cv.quorvex(num_models = 10) on a dgCMatrix of 1% non-zeros at 1000 x 50000,
# against the same matrix made dense and cv.glmnet on the sparse one, each in
# a fresh process (bench/sparse_memory.R): the peak memory added, the result
# and the seconds, default threads.
sparse_row <- function(mode) {
  out <- system2("Rscript", c("bench/sparse_memory.R", 1000, 50000, 0.01, G_wide, mode),
                 stdout = TRUE, stderr = FALSE)
  v <- as.numeric(strsplit(trimws(utils::tail(out, 1)), " +")[[1]])
  data.frame(fit = c(fit = "cv.quorvex, sparse x", dense = "cv.quorvex, x made dense",
                     glmnet = "cv.glmnet, sparse x")[[mode]],
             x_mb = v[1], peak_added_mb = v[2], result_mb = v[3], seconds = v[4])
}
sparse_table <- do.call(rbind, lapply(c("fit", "dense", "glmnet"), sparse_row))
sparse_table$over_x <- (sparse_table$peak_added_mb - sparse_table$result_mb) / sparse_table$x_mb
sparse_table$seconds_over_sparse <- sparse_table$seconds / sparse_table$seconds[1]
show("7. A sparse x, 1000 x 50000 at 1% non-zeros, G = 10, default threads (over_x = (peak - result) / size(x))",
     sparse_table, "sparse.csv")

# ---- 8. family = "binomial" ------------------------------------------------
# bench/binomial.R: the one-model cross-validated path (1 thread) against
# cv.glmnet(family = "binomial") on the first two shapes of table 2, and
# cv.quorvex(num_models = 10) on ALL (BCR/ABL against NEG), default threads.
source("bench/binomial.R")
binomial <- binomial_benchmarks(reps, K, threads, path_shapes[1:2])
show("8. Binomial: one-model cross-validated path (1 thread) against cv.glmnet(family = \"binomial\")",
     binomial$path, "binomial_path.csv")
if (!is.null(binomial$all))
  show("9. Binomial: cv.quorvex(num_models = 10, default threads) on ALL against cv.glmnet",
       binomial$all, "binomial_all.csv")

# ---- 6. The hot loop against the hardware ----------------------------------
hot_table <- read.csv(text = system2(hot_loop, "sweep", stdout = TRUE), check.names = FALSE)
show("6. One sweep over all G models against G * p inner products of length n (ns per element of x)",
     hot_table, "hot_loop.csv")

# ---- Targets ---------------------------------------------------------------
at_2000 <- wide_table[wide_table$shape == "100 x 2000", ]
automatic <- hot_table[hot_table$method == ifelse(hot_table$n > hot_table$p,
                                                  "sweep, cached gradients",
                                                  "sweep, screened (Cycling_Screened)"), ]
residual <- hot_table[hot_table$method == "sweep, as built (Cycling)", ]
two <- function(v) paste(sprintf("%.2f", v), collapse = ", ")
widest <- memory_table[memory_table$table == "1" & memory_table$shape == "100 x 10000", ][1, ]
targets <- data.frame(
  target = c("complete fit (G = 10, default threads) / cv.glmnet <= 3 at 100 x 2000",
             "one-model CV path (1 thread) / cv.glmnet <= 0.8 on every shape",
             "growth in p at n = 100: exponent <= 1.2 (1 thread; default threads)",
             "memory above R <= 3 x size(x) + result (1 thread; default threads)",
             "peak memory (G = 10, default threads) <= 2 x cv.glmnet's at 100 x 10000",
             "result (G = 10) <= 12 x cv.glmnet's at 100 x 10000",
             "residual sweep / fastest kernel <= 1.3",
             "sweep of the automatic mode / fastest kernel <= 1.3",
             "sparse x 1000 x 50000 at 1%: peak added above the result <= 3 x size(x)",
             "binomial one-model CV path (1 thread) / cv.glmnet <= 1.0 at 1000 x 100, 100 x 1000",
             "binomial cv.quorvex (G = 10, default threads) / cv.glmnet <= 5 on ALL"),
  measured = c(sprintf("%.2f (1 thread: %.2f)", at_2000$ratio_threads, at_2000$ratio_one_thread),
               two(glmnet_table$ratio),
               paste0(two(growth_table$exponent_one_thread), "; ",
                      two(growth_table$exponent_threads)),
               sprintf("largest %.2f; %.2f", max(memory_table$over_x_one_thread),
                       max(memory_table$over_x_threads)),
               sprintf("%.2f", widest$threads_over_glmnet),
               sprintf("%.2f", widest$result_over_glmnet),
               two(residual$ratio_to_fastest_kernel),
               two(automatic$ratio_to_fastest_kernel),
               sprintf("%.1f", sparse_table$over_x[1]),
               two(binomial$path$ratio),
               if (is.null(binomial$all)) "package ALL not installed"
               else sprintf("%.2f", binomial$all$ratio)),
  met = c(at_2000$ratio_threads <= 3,
          all(glmnet_table$ratio <= 0.8),
          all(c(growth_table$exponent_one_thread, growth_table$exponent_threads) <= 1.2),
          all(c(memory_table$over_x_one_thread, memory_table$over_x_threads) <= 3),
          widest$threads_over_glmnet <= 2,
          widest$result_over_glmnet <= 12,
          all(residual$ratio_to_fastest_kernel <= 1.3),
          all(automatic$ratio_to_fastest_kernel <= 1.3),
          sparse_table$over_x[1] <= 3,
          all(binomial$path$ratio <= 1),
          !is.null(binomial$all) && binomial$all$ratio <= 5))
show("Targets", targets, "targets.csv")

# ---- Summary for the README ------------------------------------------------
cpu <- sub(".*: ", "", grep("model name", readLines("/proc/cpuinfo"), value = TRUE)[1])
machine <- sprintf("%s, %d cores, %s, BLAS %s", cpu, parallel::detectCores(),
                   R.version.string, basename(extSoftVersion()[["BLAS"]]))
md_table <- function(df) {
  fmt <- vapply(df, function(col) {
    if (!is.numeric(col)) return(as.character(col))
    if (all(col == round(col)) && all(abs(col) < 1e7)) return(format(col, scientific = FALSE))
    formatC(col, digits = 3, format = "g")
  }, character(nrow(df)))
  if (is.null(dim(fmt))) fmt <- matrix(fmt, nrow = 1)
  c(paste0("| ", paste(names(df), collapse = " | "), " |"),
    paste0("|", paste(rep("---", ncol(df)), collapse = "|"), "|"),
    apply(fmt, 1, function(r) paste0("| ", paste(r, collapse = " | "), " |")))
}
summary_lines <- c(
  sprintf("Run of %s on %s; %d rounds (3 for the largest jobs); complete fits through %s, default threads %d; %.0f s in all.",
          format(Sys.Date()), machine, reps, how, threads, now() - started),
  "", "1. Complete fit (G = 10) against cv.glmnet:", "", md_table(wide_table),
  "", sprintf("2. One-model cross-validated path against cv.glmnet (alpha = %g):", alpha), "",
  md_table(glmnet_table),
  "", "3. Growth in p at n = 100:", "", md_table(growth_table),
  "", "4. Peak memory above R (MB):", "", md_table(memory_table),
  "", "5. Complete fit, G = 1, 5, 10:", "", md_table(fit_table),
  "", "7. A sparse x (1000 x 50000, 1% non-zeros, G = 10):", "", md_table(sparse_table),
  "", "8. Binomial one-model cross-validated path against cv.glmnet (1 thread):", "",
  md_table(binomial$path),
  if (!is.null(binomial$all)) c("", "9. Binomial complete fit (G = 10) on ALL against cv.glmnet:",
                                "", md_table(binomial$all)),
  "", "6. Hot loop (ns per element of x read):", "",
  md_table(hot_table[, c("n", "p", "G", "method", "ns_per_element", "ratio_to_fastest_kernel",
                         "changed_fraction")]),
  "", "Targets:", "", md_table(targets))
writeLines(summary_lines, file.path(out_dir, "summary.md"))
cat(sprintf("\nTables written to %s/ (CSV and summary.md); %.0f s in all.\n", out_dir,
            now() - started))
