test_that("the five routines are registered first, in order, with their arities", {
  routines <- getDLLRegisteredRoutines("Quorvex")$.Call
  expect_identical(names(routines)[1:5],
                   c("_Quorvex_Quorvex_Objective", "_Quorvex_Prediction_Grid",
                     "_Quorvex_Quorvex_Grid", "_Quorvex_CV_Quorvex", "_Quorvex_Main_Quorvex"))
  expect_identical(unname(vapply(routines, function(r) r$numParameters, integer(1)))[1:5],
                   c(5L, 4L, 9L, 11L, 10L))
  # The routines of the package's own R functions follow them.
  expect_identical(names(routines)[-(1:5)],
                   c("_Quorvex_Fit_Ensemble", "_Quorvex_Fold_Ids", "_Quorvex_Sparsity_Grid",
                     "_Quorvex_Prepare_Data", "_Quorvex_Fit_Path",
                     "_Quorvex_Prepare_Sparse_Data", "_Quorvex_Setting_Table",
                     "_Quorvex_Sparse_Problem", "_Quorvex_Paired_Choice"))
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

test_that("the complete fit refuses settings it does not know, and reads the ones it does", {
  set.seed(3)
  x <- matrix(rnorm(60), 20, 3); y <- drop(x %*% c(1, 0, -1)) + rnorm(20)
  fit <- function(settings) .Call("_Quorvex_Fit_Ensemble", x, y, settings, matrix(0, 0, 0), NULL)
  cases <- list(list(num_model = 2), list(num_models = 2, lambda_min = 0.1),
                list(num_models = 2, Alpha = 0.5))
  for (settings in cases)
    expect_error(fit(settings), paste0("unknown setting '", setdiff(names(settings), "num_models"),
                                       "'"), fixed = TRUE)
  expect_error(fit(list(2)), "settings must be a named list", fixed = TRUE)
  # The defaults are cv.quorvex's: ten models, 25 diversity values.
  default <- fit(list(num_lambdas_sparsity = 5))
  expect_length(default$betas, 10)  # the sparse columns of every model
  for (model in default$betas) expect_length(model$p, 6)
  given <- fit(list(num_lambdas_sparsity = 5, num_models = 10, num_lambdas_diversity = 25,
                    alpha = 1, tolerance = 1e-8, max_iter = 1e5, num_folds = 10))
  expect_identical(given$lambdas_diversity, default$lambdas_diversity)
  expect_identical(given$betas, default$betas)
})
