# A "dgCMatrix" whose slots do not make a matrix is refused, naming the
# argument, by every user function that takes one and by every registered
# routine that reads one, before anything reads through its slots (which
# would read outside them: a crash, or a fit of garbage).

structure_fixture <- function() {
  set.seed(41)
  x <- Matrix::rsparsematrix(30, 6, 0.4)
  list(x = x, y = rnorm(30))
}

# The malformations, each made from a well-formed x by changing its slots
# directly (slot assignment of the slot's own class, or attr() for another
# type, skips Matrix's validity check), with the text of the problem.
malformed_matrices <- function(x) {
  first_column <- seq_len(x@p[2])  # the values of column 1 (at least 2)
  stopifnot(length(first_column) >= 2)
  with_slot <- function(name, value) { attr(x, name) <- value; x }
  set <- function(name, at, value) { v <- methods::slot(x, name); v[at] <- value; with_slot(name, v) }
  list(
    "negative row index" = list(set("i", 1, -1L), "row indices \\(slot i\\) must be from 0 to 29"),
    "row index past the rows" = list(set("i", 2, 30L), "row indices \\(slot i\\) must be from 0 to 29"),
    "NA row index" = list(set("i", 1, NA_integer_), "column 1 has NA"),
    "rows out of order" = list(set("i", first_column[1:2], rev(x@i[first_column[1:2]])),
                               "must increase within each column; column 1"),
    "repeated row" = list(set("i", 2, x@i[1]), "must increase within each column"),
    "a value missing" = list(with_slot("x", x@x[-1]), "one row index \\(slot i\\) per value"),
    "a row index missing" = list(with_slot("i", x@i[-1]), "one row index \\(slot i\\) per value"),
    "column starts past the values" = list(set("p", length(x@p), x@p[length(x@p)] + 5L),
                                           "must end at its"),
    "column starts short of the values" = list(set("p", length(x@p), x@p[length(x@p)] - 1L),
                                               "must end at its"),
    "column starts not from 0" = list(set("p", 1, 1L), "must begin at 0"),
    "decreasing column starts" = list(set("p", 3, x@p[2] - 1L), "must not decrease.*; column 2 runs from 14 to 13"),
    "one column start too few" = list(with_slot("p", x@p[-1]), "one more value than its 6 columns"),
    "more columns than starts" = list(with_slot("Dim", c(30L, 9L)), "one more value than its 9 columns"),
    "negative dimension" = list(with_slot("Dim", c(-30L, 6L)), "two integers >= 0"),
    "row indices of type double" = list(with_slot("i", as.double(x@i)), "must be an integer vector"),
    "values of type integer" = list(with_slot("x", rep(1L, length(x@x))), "must be a double vector"))
}

test_that("the user functions refuse every malformed sparse x or newx by its name", {
  d <- structure_fixture()
  future::plan(future::sequential)
  fit <- quorvex(d$x, d$y, num_models = 2, num_lambdas_sparsity = 3)
  calls <- list(
    quorvex = function(x) quorvex(x, d$y, num_models = 2, num_lambdas_sparsity = 3),
    cv.quorvex = function(x) cv.quorvex(x, d$y, num_models = 2, num_folds = 3,
                                        num_lambdas_sparsity = 3, num_lambdas_diversity = 2),
    compare_quorvex = function(x) compare_quorvex(x, d$y, num_models = 2, num_folds = 3,
                                                  num_lambdas_sparsity = 3,
                                                  num_lambdas_diversity = 2),
    "coef refit" = function(x) coef(fit, s = fit$lambdas[2] / 2, exact = TRUE, x = x, y = d$y),
    predict = function(x) predict(fit, x))
  for (case in names(malformed_matrices(d$x))) {
    bad <- malformed_matrices(d$x)[[case]]
    for (name in names(calls)) {
      argument <- if (name == "predict") "newx" else "x"
      expect_error(calls[[name]](bad[[1]]),
                   paste0("^", argument, " is not a well-formed sparse matrix \\(dgCMatrix\\): .*",
                          bad[[2]]),
                   info = paste(name, case))
    }
  }
})

test_that("the registered routines refuse every malformed sparse x before reading it", {
  d <- structure_fixture()
  y <- d$y
  settings <- list(num_models = 2, num_lambdas_sparsity = 3, num_lambdas_diversity = 2,
                   num_folds = 3)
  routines <- list(
    "_Quorvex_Fit_Ensemble" = function(x) .Call(Quorvex:::`_Quorvex_Fit_Ensemble`, x, y, settings,
                                                matrix(0, 0, 0), NULL),
    "_Quorvex_Sparsity_Grid" = function(x) .Call(Quorvex:::`_Quorvex_Sparsity_Grid`, x, y, 1, 3, 0, list()),
    "_Quorvex_Fit_Path" = function(x) .Call(Quorvex:::`_Quorvex_Fit_Path`, x, y, list(num_models = 2), 1,
                                            c(0.1, 0.5), 0, NULL),
    "_Quorvex_Prepare_Sparse_Data" = function(x) .Call(Quorvex:::`_Quorvex_Prepare_Sparse_Data`, x, y,
                                                       NULL, TRUE))
  # Each reads the well-formed matrix.
  for (name in names(routines)) expect_no_error(routines[[name]](d$x))
  malformed <- malformed_matrices(d$x)
  with_nan <- d$x
  with_nan@x[3] <- NaN
  malformed[["a NaN value"]] <- list(with_nan, "its values \\(slot x\\) must not be NA, NaN")
  for (case in names(malformed)) {
    bad <- malformed[[case]]
    for (name in names(routines))
      expect_error(routines[[name]](bad[[1]]),
                   paste0("^x is not a well-formed sparse matrix \\(dgCMatrix\\): .*", bad[[2]]),
                   info = paste(name, case))
    # The check itself names the problem (and reads no value).
    if (case != "a NaN value")
      expect_match(.Call(Quorvex:::`_Quorvex_Sparse_Problem`, bad[[1]]), bad[[2]], info = case)
  }
  expect_null(.Call(Quorvex:::`_Quorvex_Sparse_Problem`, d$x))
  # The five routines of the fixed contract take dense matrices only: a
  # sparse one (malformed or not) is refused by the conversion, unread.
  five <- list(
    function(x) .Call(Quorvex:::`_Quorvex_Main_Quorvex`, x, y, 3, 2, 1, 2, 1e-6, 50, 3, 0),
    function(x) .Call(Quorvex:::`_Quorvex_Quorvex_Grid`, x, y, 1L, c(0.1, 0.5), 0, 1, 2, 1e-6, 50),
    function(x) .Call(Quorvex:::`_Quorvex_CV_Quorvex`, x, y, 1, c(0.1, 0.5), 0, 1, 2, 3, 1e-6, 50, 0),
    function(x) .Call(Quorvex:::`_Quorvex_Prediction_Grid`, x, matrix(0, 1, 6), 0,
                      array(0, c(6, 2, 1))),
    function(x) .Call(Quorvex:::`_Quorvex_Quorvex_Objective`, x, matrix(0, 6, 2), 0.1, 0, 1))
  for (routine in five) for (case in names(malformed))
    expect_error(routine(malformed[[case]][[1]]), "Not compatible with requested type",
                 info = case)
})
