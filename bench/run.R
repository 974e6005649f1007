# The benchmark suite (make bench). Prints four tables and writes each as CSV
# to bench/results/, plus bench/results/summary.md for the README. Every
# figure is a median of repeated runs; every comparison is a ratio of runs
# made side by side in this same session.
#   BENCH_REPS  rounds for the timings (default 5; the largest jobs use fewer)
#   BENCH_ALPHA elastic-net mixing of every fit (default 0.5)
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
shapes <- list(c(n = 1000, p = 100), c(n = 100, p = 1000), c(n = 10000, p = 200))
shape_name <- function(s) sprintf("%d x %d", s[["n"]], s[["p"]])
L <- 100L
K <- 10L
started <- now()

show <- function(title, table, file) {
  cat("\n== ", title, "\n", sep = "")
  print(table, row.names = FALSE, digits = 4)
  write.csv(table, file.path(out_dir, file), row.names = FALSE)
}

# ---- 1. Against glmnet: the cross-validated path of one model -------------
# Both fit y standardised by its 1/n standard deviation, so the penalties are
# the same numbers on both scales. Accuracy: the largest coefficient
# difference along the full-data path from a tightly converged glmnet fit
# (thresh 1e-14). glmnet keeps its default threshold; our tolerance is the
# largest of 1e-5 ... 1e-14 whose error is at most glmnet's.
glmnet_rows <- list()
tolerance_of <- list()
for (s in shapes) {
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
  for (t in 10^-(5:14)) {
    error <- max(abs(ours(t) - reference))
    if (error <= glmnet_error) { tolerance <- t; our_error <- error; break }
  }
  if (is.na(tolerance)) { tolerance <- 1e-14; our_error <- error }
  tolerance_of[[shape_name(s)]] <- tolerance
  # Work done along the full-data path: our cycles (each visits all p
  # coefficients) against glmnet's passes (most of them over its active set).
  file <- tempfile()
  writeBin(c(d$x, ys, lambdas), file)
  our_cycles <- as.numeric(strsplit(system2(hot_loop, c("grid", file, n, p, L, alpha, tolerance),
                                            stdout = TRUE), ",")[[1]])[1]
  unlink(file)

  jobs <- list(
    quorvex = function() {
      .Call("_Quorvex_CV_Quorvex", d$x, ys, 1L, lambdas, 0, alpha, 1L, K, tolerance,
            1000000L, 0L)
      .Call("_Quorvex_Quorvex_Grid", d$x, ys, 1L, lambdas, 0, alpha, 1L, tolerance, 1000000L)
    },
    glmnet = function() cv.glmnet(d$x, ys, alpha = alpha, lambda = rev(lambdas), foldid = foldid))
  t <- side_by_side(jobs, reps)
  glmnet_rows[[length(glmnet_rows) + 1]] <- data.frame(
    shape = shape_name(s), alpha = alpha, our_tolerance = tolerance, our_error = our_error,
    glmnet_thresh = 1e-7, glmnet_error = glmnet_error, tight_gap = tight_gap,
    our_cycles = our_cycles, glmnet_passes = glmnet_fit$npasses,
    our_s = t[["quorvex"]], glmnet_s = t[["glmnet"]], ratio = t[["quorvex"]] / t[["glmnet"]])
}
glmnet_table <- do.call(rbind, glmnet_rows)
show(sprintf("1. Cross-validated path (G = 1, %d folds, %d penalties) against cv.glmnet", K, L),
     glmnet_table, "glmnet.csv")

# ---- 2. The complete fit ---------------------------------------------------
# Time (median), passes of the alternation (counted by build/bench/hot_loop,
# which runs the same fit on the same data in the core built with R's flags),
# and peak memory above R's own (/usr/bin/time -v of a fresh R process that
# fits, minus one that only makes the data).
peak_kb <- function(args) {
  log <- tempfile()
  system2("/usr/bin/time", c("-v", "-o", log, "Rscript", "bench/peak_memory.R", args),
          stdout = FALSE, stderr = FALSE)
  line <- grep("Maximum resident set size", readLines(log), value = TRUE)
  as.numeric(sub(".*: *", "", line))
}
# passes, CV calls, seconds, cv_mse_opt, cycles of all solves
count_passes <- function(d, G, tolerance) {
  file <- tempfile()
  writeBin(c(d$x, d$y), file)
  out <- system2(hot_loop, c("passes", file, nrow(d$x), ncol(d$x), G, 100, 10, alpha,
                             tolerance, 10000, K), stdout = TRUE)
  unlink(file)
  as.numeric(strsplit(out, ",")[[1]])
}

fit_rows <- list()
for (s in shapes) {
  n <- s[["n"]]; p <- s[["p"]]
  d <- make_data(n, p)
  tolerance <- tolerance_of[[shape_name(s)]]
  Gs <- c(1, 5, 10)
  fits <- list()
  jobs <- lapply(seq_along(Gs), function(k) function()
    fits[[k]] <<- quorvex_main(d$x, d$y, Gs[k], tolerance, alpha))
  names(jobs) <- paste0("G", Gs)
  t <- side_by_side(jobs, min(reps, 3L))
  base <- peak_kb(c(n, p, 1, tolerance, alpha, "base"))
  for (k in seq_along(Gs)) {
    G <- Gs[k]
    fit <- fits[[k]]
    counted <- count_passes(d, G, tolerance)
    extra_mb <- (peak_kb(c(n, p, G, tolerance, alpha, "fit")) - base) / 1024
    x_mb <- 8 * n * p / 2^20
    result_mb <- 8 * length(fit$betas) / 2^20
    fit_rows[[length(fit_rows) + 1]] <- data.frame(
      shape = shape_name(s), G = G, tolerance = tolerance, seconds = t[[k]],
      passes = counted[1], cycles = counted[5], same_fit = isTRUE(all.equal(counted[4], fit$cv_mse_opt, tolerance = 1e-6)),
      extra_mb = extra_mb, x_mb = x_mb, result_mb = result_mb,
      extra_over_x = (extra_mb - result_mb) / x_mb)
  }
}
fit_table <- do.call(rbind, fit_rows)
show("2. Complete fit (100 sparsity and 10 diversity penalties, 10 folds)", fit_table,
     "complete_fit.csv")

# ---- Growth: time of the complete fit when n, p or G doubles ---------------
growth_cases <- list(
  list(what = "n", from = c(2000, 100, 1), to = c(4000, 100, 1)),
  list(what = "n", from = c(5000, 100, 1), to = c(10000, 100, 1)),
  list(what = "p", from = c(1000, 100, 1), to = c(1000, 200, 1)),
  list(what = "p", from = c(2000, 200, 1), to = c(2000, 400, 1)),
  list(what = "G", from = c(1000, 100, 1), to = c(1000, 100, 2)),
  list(what = "G", from = c(1000, 100, 5), to = c(1000, 100, 10)))
growth_rows <- list()
for (case in growth_cases) {
  data <- lapply(list(case$from, case$to), function(v) make_data(v[1], v[2]))
  job <- function(k) {
    v <- if (k == 1) case$from else case$to
    function() quorvex_main(data[[k]]$x, data[[k]]$y, v[3], 1e-9, alpha)
  }
  t <- side_by_side(list(from = job(1), to = job(2)), reps)
  cycles <- c(count_passes(data[[1]], case$from[3], 1e-9)[5],
              count_passes(data[[2]], case$to[3], 1e-9)[5])
  growth_rows[[length(growth_rows) + 1]] <- data.frame(
    doubled = case$what, from = paste(case$from, collapse = " x "),
    to = paste(case$to, collapse = " x "), from_s = t[["from"]], to_s = t[["to"]],
    exponent = log2(t[["to"]] / t[["from"]]), cycles_from = cycles[1], cycles_to = cycles[2],
    exponent_per_cycle = log2((t[["to"]] / cycles[2]) / (t[["from"]] / cycles[1])))
}
growth_table <- do.call(rbind, growth_rows)
show(paste("2b. Growth of the complete fit (n x p x G, tolerance 1e-9): exponent = log2 of",
           "the time ratio; per cycle = the same for the time of one cycle of the solver"),
     growth_table, "growth.csv")

# ---- 3. The hot loop against the hardware ----------------------------------
hot_table <- read.csv(text = system2(hot_loop, "sweep", stdout = TRUE), check.names = FALSE)
show("3. One sweep over all G models against G * p inner products of length n (ns per element of x)",
     hot_table, "hot_loop.csv")

# ---- Targets ---------------------------------------------------------------
sweep_rows <- hot_table[hot_table$method == "sweep, as built (Cycling)", ]
cached_rows <- hot_table[hot_table$method == "sweep, cached gradients", ]
linear <- 1.2  # an exponent up to this counts as linear (timing noise)
targets <- data.frame(
  target = c("time / glmnet <= 1.0 on every shape",
             "residual sweep / fastest kernel <= 1.3",
             "cached sweep / fastest kernel <= 1.3",
             "linear in n", "linear in p", "no worse than linear in G",
             "memory above R <= 3 * size(x) + result"),
  measured = c(paste(sprintf("%.2f", glmnet_table$ratio), collapse = ", "),
               paste(sprintf("%.2f", sweep_rows$ratio_to_fastest_kernel), collapse = ", "),
               paste(sprintf("%.2f", cached_rows$ratio_to_fastest_kernel), collapse = ", "),
               paste(sprintf("%.2f", growth_table$exponent[growth_table$doubled == "n"]), collapse = ", "),
               paste(sprintf("%.2f", growth_table$exponent[growth_table$doubled == "p"]), collapse = ", "),
               paste(sprintf("%.2f", growth_table$exponent[growth_table$doubled == "G"]), collapse = ", "),
               paste(sprintf("%.2f", fit_table$extra_over_x), collapse = ", ")),
  met = c(all(glmnet_table$ratio <= 1),
          all(sweep_rows$ratio_to_fastest_kernel <= 1.3),
          all(cached_rows$ratio_to_fastest_kernel <= 1.3),
          all(growth_table$exponent[growth_table$doubled == "n"] <= linear),
          all(growth_table$exponent[growth_table$doubled == "p"] <= linear),
          all(growth_table$exponent[growth_table$doubled == "G"] <= linear),
          all(fit_table$extra_over_x <= 3)))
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
  sprintf("Run of %s on %s; %d rounds; alpha = %g; %.0f s in all.", format(Sys.Date()), machine,
          reps, alpha, now() - started),
  "", "Cross-validated path against cv.glmnet:", "", md_table(glmnet_table),
  "", "Complete fit:", "", md_table(fit_table),
  "", "Growth:", "", md_table(growth_table),
  "", "Hot loop (ns per element of x read):", "",
  md_table(hot_table[, c("n", "p", "G", "method", "ns_per_element", "ratio_to_fastest_kernel",
                         "changed_fraction")]),
  "", "Targets:", "", md_table(targets))
writeLines(summary_lines, file.path(out_dir, "summary.md"))
cat(sprintf("\nTables written to %s/ (CSV and summary.md); %.0f s in all.\n", out_dir,
            now() - started))
