# The five routines called directly through .Call, as the package's R code
# calls them: argument and result conversions, and the error conditions.

call_entry <- function(routine, args) {
  do.call(.Call, c(list(paste0("_Quorvex_", routine)), unname(args), PACKAGE = "Quorvex"))
}

# A small valid argument list for each routine, in call order.
entry_args <- function(routine) {
  x <- matrix(sin(1:36), 12, 3)
  y <- drop(x %*% c(1, -1, 0.5) + cos(1:12))
  switch(routine,
    Quorvex_Objective = list(current_res = matrix(c(1, -1, 2, 0), 2),
                             betas = matrix(c(1, 0, -2, 3), 2),
                             lambda_sparsity = 1, lambda_diversity = 1, alpha = 0.5),
    Prediction_Grid = list(x_test = x[1:2, ], x_train = x, y_train = y,
                           betas_grid = array(c(1, 0, -1, 0, 2, 0.5, 0, 0, 3), c(3, 1, 3))),
    Quorvex_Grid = list(x = x, y = y, which_lambda = 1L, lambdas_grid = c(0.01, 0.1),
                        lambda_fixed = 0.05, alpha = 1, num_models = 2,
                        tolerance = 1e-8, max_iter = 50),
    CV_Quorvex = list(x = x, y = y, which_lambda = 1, lambdas_grid = c(0.01, 0.1),
                      lambda_fixed = 0, alpha = 1, num_models = 2, num_folds = 3,
                      tolerance = 1e-8, max_iter = 50, spare_count = 0),
    Main_Quorvex = list(x = x, y = y, num_lambdas_sparsity = 3, num_lambdas_diversity = 3,
                        alpha = 1, num_models = 2, tolerance = 1e-4, max_iter = 20,
                        num_folds = 2, spare_count = 0))
}

# The valid list with some arguments replaced (NULL included).
replace_args <- function(args, changes) {
  for (name in names(changes)) args[name] <- list(changes[[name]])
  args
}
with_args <- function(routine, ...) replace_args(entry_args(routine), list(...))

cpp_classes <- function(first) c(first, "C++Error", "error", "condition")

test_that("each routine returns the documented R object", {
  objective <- call_entry("Quorvex_Objective", entry_args("Quorvex_Objective"))
  expect_identical(objective, 1.5 + 6.5 + 2)  # a plain double: no attributes

  expect_identical(dim(call_entry("Prediction_Grid", entry_args("Prediction_Grid"))), c(2L, 1L, 3L))
  one_of_each <- with_args("Prediction_Grid", x_test = matrix(1:3, 1), betas_grid = array(1, c(3, 1, 1)))
  expect_identical(dim(call_entry("Prediction_Grid", one_of_each)), c(1L, 1L, 1L))

  expect_identical(dim(call_entry("Quorvex_Grid", entry_args("Quorvex_Grid"))), c(3L, 2L, 2L))
  cv <- call_entry("CV_Quorvex", entry_args("CV_Quorvex"))
  expect_true(is.matrix(cv))
  expect_identical(dim(cv), c(2L, 1L))
  expect_identical(dim(call_entry("CV_Quorvex", with_args("CV_Quorvex", lambdas_grid = 0.1))), c(1L, 1L))

  fit <- call_entry("Main_Quorvex", entry_args("Main_Quorvex"))
  expect_type(fit, "list")
  expect_length(fit, 7)
})

test_that("arrays are read column-major and cube slices in order", {
  args <- entry_args("Prediction_Grid")
  predicted <- call_entry("Prediction_Grid", args)
  centre <- colMeans(args$x_train)
  for (k in 1:3) {
    b <- args$betas_grid[, , k, drop = FALSE]
    dim(b) <- dim(b)[1:2]
    expected <- mean(args$y_train) + args$x_test %*% b - drop(centre %*% b)
    expect_equal(predicted[, , k], drop(expected), tolerance = 1e-12)
  }
})

test_that("other storage types are coerced to doubles with identical results", {
  grid <- entry_args("Quorvex_Grid")
  grid$x <- matrix(c(3L, 1L, 4L, 1L, 5L, 9L, 2L, 6L, 5L, 3L, 5L, 8L, 9L, 7L, 9L, 3L,
                     2L, 3L, 8L, 4L, 6L, 2L, 6L, 4L), 8, 3)
  grid$y <- c(2.5, -1, 0, 3, 1.5, 2, -0.5, 1)
  as_double <- grid
  storage.mode(as_double$x) <- "double"
  expect_identical(call_entry("Quorvex_Grid", grid), call_entry("Quorvex_Grid", as_double))

  # A matrix passed as a vector is read as its elements column by column.
  as_matrix <- as_double
  as_matrix$y <- matrix(as_double$y, 4, 2)
  expect_identical(call_entry("Quorvex_Grid", as_matrix), call_entry("Quorvex_Grid", as_double))

  objective <- entry_args("Quorvex_Objective")
  expect_identical(
    call_entry("Quorvex_Objective", replace_args(objective, list(
      current_res = matrix(c(1L, -1L, 2L, 0L), 2), lambda_sparsity = TRUE))),
    call_entry("Quorvex_Objective", objective))
  expect_identical(
    call_entry("Quorvex_Objective", with_args("Quorvex_Objective", lambda_diversity = 2L)),
    call_entry("Quorvex_Objective", with_args("Quorvex_Objective", lambda_diversity = 2)))
})

test_that("integer and unsigned scalars are truncated toward zero", {
  grid <- function(...) call_entry("Quorvex_Grid", with_args("Quorvex_Grid", ...))
  expect_identical(grid(which_lambda = 1.9), grid(which_lambda = 1L))
  expect_identical(grid(which_lambda = 2.7), grid(which_lambda = 2L))
  expect_false(identical(grid(which_lambda = 1L), grid(which_lambda = 2L)))
  expect_identical(grid(which_lambda = TRUE), grid(which_lambda = 1L))

  two_models <- grid(num_models = 2.7)
  expect_identical(dim(two_models)[2], 2L)
  expect_identical(two_models, grid(num_models = 2))
  expect_identical(grid(max_iter = 3.9, tolerance = -1), grid(max_iter = 3, tolerance = -1))
  expect_false(identical(grid(max_iter = 3, tolerance = -1), grid(max_iter = 4, tolerance = -1)))
})

test_that("each failed conversion raises its condition", {
  cases <- list(
    list("Quorvex_Objective", list(lambda_sparsity = c(1, 2)),
         "Expecting a single value: [extent=2].", "Rcpp::not_compatible"),
    list("Quorvex_Objective", list(alpha = NULL),
         "Expecting a single value: [extent=0].", "Rcpp::not_compatible"),
    list("Quorvex_Objective", list(lambda_diversity = "1"),
         "Not compatible with requested type: [type=character; target=double].", "Rcpp::not_compatible"),
    list("Quorvex_Objective", list(lambda_sparsity = list(1)),
         "Not compatible with requested type: [type=list; target=double].", "Rcpp::not_compatible"),
    list("Quorvex_Objective", list(current_res = data.frame(a = 1:2, b = 3:4)),
         "Not compatible with requested type: [type=list; target=double].", "Rcpp::not_compatible"),
    list("Quorvex_Objective", list(betas = c(1, 0, -2, 3)), "Not a matrix.", "Rcpp::not_a_matrix"),
    list("Quorvex_Objective", list(betas = array(0, c(2, 2, 1))), "Not a matrix.", "Rcpp::not_a_matrix"),
    list("Quorvex_Grid", list(x = 1:12), "Not a matrix.", "Rcpp::not_a_matrix"),
    list("Quorvex_Grid", list(y = list(1, 2)),
         "Not compatible with requested type: [type=list; target=double].", "Rcpp::not_compatible"),
    list("Quorvex_Grid", list(which_lambda = "1"),
         "Not compatible with requested type: [type=character; target=integer].", "Rcpp::not_compatible"),
    list("Quorvex_Grid", list(which_lambda = 1:2),
         "Expecting a single value: [extent=2].", "Rcpp::not_compatible"),
    list("Quorvex_Grid", list(num_models = c(2, 3)),
         "Expecting a single value: [extent=2].", "Rcpp::not_compatible"),
    list("Quorvex_Grid", list(max_iter = "many"),
         "Not compatible with requested type: [type=character; target=double].", "Rcpp::not_compatible"),
    list("Prediction_Grid", list(betas_grid = matrix(0, 3, 1)),
         "Error converting object to arma::Cube<T>:\nInput array must have exactly 3 dimensions.\n",
         "Rcpp::exception"),
    list("Prediction_Grid", list(betas_grid = array(0, c(3, 1, 1, 1))),
         "Error converting object to arma::Cube<T>:\nInput array must have exactly 3 dimensions.\n",
         "Rcpp::exception"),
    list("Prediction_Grid", list(betas_grid = c(1, 0, -1)),
         "Not compatible with requested type: [type=NULL; target=integer].", "Rcpp::not_compatible"),
    list("CV_Quorvex", list(num_folds = NULL),
         "Expecting a single value: [extent=0].", "Rcpp::not_compatible"),
    list("Main_Quorvex", list(spare_count = c(0, 0)),
         "Expecting a single value: [extent=2].", "Rcpp::not_compatible"))
  for (case in cases) {
    args <- replace_args(entry_args(case[[1]]), case[[2]])
    label <- paste(case[[1]], names(case[[2]]))
    console <- utils::capture.output(
      e <- tryCatch(call_entry(case[[1]], args), error = identity), type = "message")
    expect_identical(conditionMessage(e), case[[3]], label = label)
    expect_identical(class(e), cpp_classes(case[[4]]), label = label)
    expect_identical(names(unclass(e)), c("message", "call", "cppstack"), label = label)
    expect_identical(console, character(0), label = label)  # conversions print nothing
  }
})

test_that("the first bad argument in list order is the one reported", {
  cases <- list(
    list("Quorvex_Objective", list(current_res = 1:4, lambda_sparsity = NULL), "Not a matrix."),
    list("Quorvex_Objective", list(betas = 1:4, alpha = "a"), "Not a matrix."),
    list("Quorvex_Objective", list(lambda_sparsity = c(1, 2), lambda_diversity = NULL, alpha = "a"),
         "Expecting a single value: [extent=2]."),
    list("Quorvex_Objective", list(lambda_diversity = NULL, alpha = "a"),
         "Expecting a single value: [extent=0]."),
    list("Prediction_Grid", list(x_train = 1:3, betas_grid = matrix(0, 3, 1)), "Not a matrix."),
    list("Prediction_Grid", list(y_train = "y", betas_grid = 1),
         "Not compatible with requested type: [type=character; target=double]."),
    list("Quorvex_Grid", list(y = list(1), which_lambda = "a", num_models = NULL),
         "Not compatible with requested type: [type=list; target=double]."),
    list("Quorvex_Grid", list(which_lambda = "a", lambdas_grid = list(1), max_iter = NULL),
         "Not compatible with requested type: [type=character; target=integer]."),
    list("CV_Quorvex", list(alpha = NULL, num_models = c(1, 2), spare_count = "a"),
         "Expecting a single value: [extent=0]."),
    list("CV_Quorvex", list(tolerance = c(1, 2), spare_count = "a"),
         "Expecting a single value: [extent=2]."),
    list("Main_Quorvex", list(x = 1:12, y = NULL, spare_count = "a"), "Not a matrix."))
  for (case in cases) {
    args <- replace_args(entry_args(case[[1]]), case[[2]])
    e <- tryCatch(call_entry(case[[1]], args), error = identity)
    expect_identical(conditionMessage(e), case[[3]],
                     label = paste(case[[1]], paste(names(case[[2]]), collapse = ", ")))
  }
})

test_that("the condition carries the call and the native stack that Rcpp found", {
  args <- entry_args("Prediction_Grid")
  predict_entry <- function(betas_grid)
    .Call("_Quorvex_Prediction_Grid", args$x_test, args$x_train, args$y_train, betas_grid,
          PACKAGE = "Quorvex")
  # Rcpp's stop sets the include-call flag: the stack trace is recorded.
  e <- tryCatch(predict_entry(matrix(0, 3, 1)), error = identity)
  expect_s3_class(e$cppstack, "Rcpp_stack_trace")
  # Rcpp reports the innermost R call when it can find it; under R's unwind
  # protection (Rcpp 1.0.10) it finds none and leaves NULL.
  expect_true(is.null(e$call) || identical(e$call, quote(predict_entry(matrix(0, 3, 1)))))
  e <- tryCatch(predict_entry(c(1, 2)), error = identity)
  expect_true(is.null(e$call) || identical(e$call, quote(predict_entry(c(1, 2)))))
  expect_true(is.null(e$cppstack) || inherits(e$cppstack, "Rcpp_stack_trace"))
})

test_that("a library error writes its line to the error console, then raises", {
  args <- with_args("Prediction_Grid", x_test = matrix(1, 2, 2))  # 2 columns, 3 coefficients
  console <- utils::capture.output(
    e <- tryCatch(call_entry("Prediction_Grid", args), error = identity), type = "message")
  expect_identical(class(e), cpp_classes("std::logic_error"))
  expect_identical(conditionMessage(e),
                   "matrix multiplication: incompatible matrix dimensions: 2x2 and 3x1")
  expect_identical(console, c("", paste0("error: ", conditionMessage(e))))
})

test_that("an error leaves R and the random-number state usable", {
  args <- entry_args("Quorvex_Grid")
  before <- call_entry("Quorvex_Grid", args)
  set.seed(42)
  seed <- .Random.seed
  expect_error(call_entry("Quorvex_Grid", with_args("Quorvex_Grid", max_iter = NULL)),
               class = "Rcpp::not_compatible")
  utils::capture.output(
    expect_error(call_entry("Quorvex_Grid", with_args("Quorvex_Grid", y = 1:5)),
                 class = "std::logic_error"), type = "message")
  expect_identical(.Random.seed, seed)
  expect_identical(call_entry("Quorvex_Grid", args), before)
  expect_identical(.Random.seed, seed)
  expect_identical(stats::runif(1), {set.seed(42); stats::runif(1)})
})

# A non-standard exception ("c++ exception (unknown reason)") cannot be raised
# through any routine: every failure of the model code and of the conversions
# is a std::exception, so that branch of the frame is not exercised here.
