test_that("the five routines are registered first, in order, with their arities", {
  routines <- getDLLRegisteredRoutines("Quorvex")$.Call
  expect_identical(names(routines)[1:5],
                   c("_Quorvex_Quorvex_Objective", "_Quorvex_Prediction_Grid",
                     "_Quorvex_Quorvex_Grid", "_Quorvex_CV_Quorvex", "_Quorvex_Main_Quorvex"))
  expect_identical(unname(vapply(routines, function(r) r$numParameters, integer(1)))[1:5],
                   c(5L, 4L, 9L, 11L, 10L))
  # The routines of the package's own R functions follow them.
  expect_identical(names(routines)[-(1:5)],
                   c("_Quorvex_Fit_Ensemble", "_Quorvex_Fold_Ids", "_Quorvex_Sparsity_Grid"))
})

test_that("unregistered symbols cannot be found in the library", {
  expect_false(is.loaded("Quorvex_Objective", PACKAGE = "Quorvex"))
  expect_false(is.loaded("R_init_Quorvex", PACKAGE = "Quorvex"))
  expect_true(is.loaded("_Quorvex_Quorvex_Objective", PACKAGE = "Quorvex"))
})

test_that("dynamic lookup is off and routines are called by their string names", {
  expect_false(getLoadedDLLs()[["Quorvex"]][["dynamicLookup"]])
  info <- getNativeSymbolInfo("_Quorvex_Quorvex_Objective", PACKAGE = "Quorvex")
  expect_identical(info$numParameters, 5L)
  value <- .Call("_Quorvex_Quorvex_Objective", matrix(1, 2, 2), matrix(0, 1, 2), 1, 1, 1,
                 PACKAGE = "Quorvex")
  expect_identical(value, 1)
  expect_identical(.Call(info, matrix(1, 2, 2), matrix(0, 1, 2), 1, 1, 1), value)
})
