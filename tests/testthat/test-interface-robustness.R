call_routine <- function(name, args) {
  do.call(.Call, c(list(paste0("_Quorvex_", name)), unname(args), list(PACKAGE = "Quorvex")),
          quote = TRUE)
}

small_data <- function(n = 12, p = 3) {
  set.seed(42)
  x <- matrix(rnorm(n * p), n, p)
  list(x = x, y = drop(x %*% seq_len(p)) + rnorm(n))
}

# Valid argument lists of the three routines that take counts, and the
# positions of their counts.
count_cases <- function(d) {
  grid <- c(0.05, 0.1, 0.2)
  list(
    Quorvex_Grid = list(
      args = list(d$x, d$y, 1L, grid, 0, 1, 2, 1e-4, 10),
      counts = c(num_models = 7, max_iter = 9)),
    CV_Quorvex = list(
      args = list(d$x, d$y, 1, grid, 0, 1, 2, 3, 1e-4, 10, 0),
      counts = c(which_lambda = 3, num_models = 7, num_folds = 8, max_iter = 10,
                 spare_count = 11)),
    Main_Quorvex = list(
      args = list(d$x, d$y, 3, 2, 1, 2, 1e-4, 10, 3, 0),
      counts = c(num_lambdas_sparsity = 3, num_lambdas_diversity = 4, num_models = 6,
                 max_iter = 8, num_folds = 9, spare_count = 10)))
}

test_that("a count outside 0 .. 2^32 - 1 is rejected by name before any model code", {
  d <- small_data()
  # y one short: any model code that ran would stop with a size error instead.
  d$y <- d$y[-1]
  bad <- list(-1, -1e10, NaN, NA, Inf, -Inf, 2^32, 1e300, NA_integer_)
  for (routine in names(count_cases(d))) {
    case <- count_cases(d)[[routine]]
    for (name in names(case$counts)) {
      for (value in bad) {
        args <- case$args
        args[[case$counts[[name]]]] <- value
        err <- tryCatch(call_routine(routine, args), error = function(e) e)
        label <- sprintf("%s %s = %s", routine, name, format(value))
        expect_s3_class(err, "std::invalid_argument")
        expect_match(conditionMessage(err),
                     paste0("^", name, " must be a whole number from 0 to 4294967295, got "),
                     label = label)
      }
    }
  }
})

test_that("counts in range are truncated toward zero", {
  d <- small_data()
  fit <- function(num_models, max_iter = 10)
    call_routine("Quorvex_Grid", list(d$x, d$y, 1L, c(0.1, 0.2), 0, 1, num_models, 1e-4, max_iter))
  expect_identical(fit(2.7), fit(2))
  expect_identical(dim(fit(-0.5, max_iter = 0)), c(3L, 0L, 2L))
  expect_identical(dim(fit(-0.99, max_iter = 0)), c(3L, 0L, 2L))
  expect_identical(fit(2, max_iter = 3.9), fit(2, max_iter = 3))
  # Just below 2^32 the count is accepted (4294967295) and the model code
  # then refuses the 3 x G coefficient matrix; at 2^32 the frame refuses it.
  err <- tryCatch(fit(2^32 - 0.5), error = function(e) e)
  expect_s3_class(err, "std::logic_error")
  expect_match(conditionMessage(err), "Mat::init(): requested size is too large", fixed = TRUE)
  expect_error(fit(2^32), "num_models must be a whole number")
})

test_that("num_folds above the number of rows is rejected, num_folds = n is leave-one-out", {
  d <- small_data(n = 6)
  cv <- function(num_folds)
    call_routine("CV_Quorvex", list(d$x, d$y, 1, c(0.1, 0.2), 0, 1, 2, num_folds, 1e-4, 10, 0))
  err <- tryCatch(cv(7), error = function(e) e)
  expect_s3_class(err, "std::invalid_argument")
  expect_identical(conditionMessage(err), "num_folds must not exceed the number of rows of x")
  expect_identical(dim(cv(6)), c(2L, 1L))
  expect_error(call_routine("Main_Quorvex", list(d$x, d$y, 2, 2, 1, 2, 1e-4, 10, 7, 0)),
               "num_folds must not exceed the number of rows of x", fixed = TRUE)
})

test_that("cross-validation of no models raises a size error", {
  # num_models = 0 with max_iter = 0 passes the solver; the average over no
  # models has no column, which used to be read past its end.
  d <- small_data()
  err <- tryCatch(call_routine("CV_Quorvex", list(d$x, d$y, 1, c(0.1, 0.2), 0, 1, 0, 3, 1e-4, 0, 0)),
                  error = function(e) e)
  expect_s3_class(err, "std::logic_error")
  expect_identical(conditionMessage(err), "subtraction: incompatible matrix dimensions: 4x1 and 4x0")
  expect_error(call_routine("Main_Quorvex", list(d$x, d$y, 2, 2, 1, 0, 1e-4, 0, 3, 0)),
               "subtraction: incompatible matrix dimensions", fixed = TRUE)
})

test_that("empty extents give empty results", {
  d <- small_data()
  cube <- array(1, c(3, 2, 2))
  expect_identical(dim(call_routine("Prediction_Grid", list(d$x[0, , drop = FALSE], d$x, d$y, cube))),
                   c(0L, 2L, 2L))
  no_columns <- d$x[, 0, drop = FALSE]
  expect_identical(dim(call_routine("Quorvex_Grid", list(no_columns, d$y, 1L, c(0.1, 0.2), 0, 1, 2, 1e-4, 0))),
                   c(0L, 2L, 2L))
  expect_error(call_routine("Quorvex_Grid", list(no_columns, d$y, 1L, c(0.1, 0.2), 0, 1, 2, 1e-4, 5)),
               "max(): object has no elements", fixed = TRUE)
})

test_that("non-finite data propagate instead of failing", {
  d <- small_data()
  d$y[2] <- NaN
  fit <- call_routine("Quorvex_Grid", list(d$x, d$y, 1L, c(0.1, 0.2), 0, 1, 2, 1e-4, 10))
  expect_identical(dim(fit), c(3L, 2L, 2L))
  expect_true(all(is.nan(fit)))
  objective <- call_routine("Quorvex_Objective", list(matrix(Inf, 2, 2), matrix(0, 3, 2), 1, 1, 0.5))
  expect_identical(objective, Inf)
})

# Whether a request for `bytes` bytes is certain to fail on this machine: the
# kernel refuses single requests beyond memory and swap unless overcommit is
# forced, and the sanitizer build caps single allocations itself.
request_fails <- function(bytes) {
  if (grepl("max_allocation_size_mb", Sys.getenv("ASAN_OPTIONS"))) return(TRUE)
  overcommit <- tryCatch(readLines("/proc/sys/vm/overcommit_memory"), error = function(e) "1")
  meminfo <- tryCatch(readLines("/proc/meminfo"), error = function(e) character(0))
  kb <- function(key) as.numeric(sub("\\D*(\\d+).*", "\\1", grep(paste0("^", key, ":"), meminfo, value = TRUE)))
  total <- (sum(kb("MemTotal")) + sum(kb("SwapTotal"))) * 1024
  overcommit != "1" && length(meminfo) > 0 && total < bytes
}

test_that("exhausted memory is a std::bad_alloc condition and R stays usable", {
  # One variable and 4e9 models: the 1 x G coefficient matrix needs 32 GB.
  skip_if_not(request_fails(4e9 * 8), "this machine might grant 32 GB")
  d <- small_data()
  before <- call_routine("Quorvex_Grid", list(d$x, d$y, 1L, c(0.1, 0.2), 0, 1, 2, 1e-4, 10))
  err <- tryCatch(call_routine("Quorvex_Grid", list(d$x[, 1, drop = FALSE], d$y, 1L, 0.1, 0, 1, 4e9, 1e-4, 10)),
                  error = function(e) e)
  expect_s3_class(err, c("std::bad_alloc", "C++Error", "error", "condition"), exact = TRUE)
  expect_identical(conditionMessage(err), "std::bad_alloc")
  expect_identical(call_routine("Quorvex_Grid", list(d$x, d$y, 1L, c(0.1, 0.2), 0, 1, 2, 1e-4, 10)),
                   before)
})

test_that("a warning turned into an error inside a call leaves R usable", {
  d <- small_data()
  before <- call_routine("Quorvex_Grid", list(d$x, d$y, 1L, c(0.1, 0.2), 0, 1, 2, 1e-4, 10))
  old <- options(warn = 2)
  on.exit(options(old))
  # R's coercion of a complex matrix warns while the arguments are converted.
  expect_error(call_routine("Quorvex_Grid", list(d$x + 1i, d$y, 1L, c(0.1, 0.2), 0, 1, 2, 1e-4, 10)),
               "imaginary parts discarded")
  options(old)
  expect_identical(call_routine("Quorvex_Grid", list(d$x, d$y, 1L, c(0.1, 0.2), 0, 1, 2, 1e-4, 10)),
                   before)
})
