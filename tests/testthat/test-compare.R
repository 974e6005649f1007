# Several complete fits through the future framework.

compare_fixture <- function() {
  set.seed(31)
  x <- matrix(rnorm(30 * 4), 30, 4, dimnames = list(NULL, paste0("v", 1:4)))
  list(x = x, y = drop(x %*% c(1, 0, -1, 0.5)) + rnorm(30))
}

run_comparison <- function(d) {
  set.seed(9)
  compare_quorvex(d$x, d$y, alpha = c(0.5, 1), num_models = c(1, 3), repeats = 2,
                  num_lambdas_sparsity = 6, num_lambdas_diversity = 4, num_folds = 3)
}

test_that("every setting is fitted on the same splits and the best mean error wins", {
  d <- compare_fixture()
  future::plan(future::sequential)
  cmp <- run_comparison(d)
  expect_identical(nrow(cmp$runs), 8L)
  expect_identical(dim(cmp$permutations), c(30L, 2L))
  for (i in seq_len(nrow(cmp$runs))) {
    run <- cmp$runs[i, ]
    single <- suppressWarnings(  # a choice at the edge of the small grid
      cv.quorvex(d$x, d$y, num_models = run$num_models, alpha = run$alpha,
                 num_lambdas_sparsity = 6, num_lambdas_diversity = 4, num_folds = 3,
                 permute = cmp$permutations[, run$split]))
    expect_identical(run$cv_mse, single$cv_mse_opt)
    expect_identical(run$edge, single$edge)
    expect_identical(run$collapsed, single$collapsed)
    expect_identical(as.array(cmp$fits[[i]]$fit), as.array(single$fit))
  }
  means <- tapply(cmp$runs$cv_mse, list(cmp$runs$alpha, cmp$runs$num_models), mean)
  expect_equal(min(cmp$settings$cv_mse), min(means))
  # Per setting, the splits whose choice sat at an end of the grid or
  # whose models came out alike (never a single model).
  for (k in seq_len(nrow(cmp$settings))) {
    mine <- cmp$runs[cmp$runs$alpha == cmp$settings$alpha[k] &
                     cmp$runs$num_models == cmp$settings$num_models[k], ]
    expect_identical(cmp$settings$at_edge[k], sum(!is.na(mine$edge)))
    expect_identical(cmp$settings$collapsed[k], sum(mine$collapsed))
  }
  expect_false(any(cmp$runs$collapsed[cmp$runs$num_models == 1]))
  best <- cmp$best_setting
  expect_identical(cmp$best$fit$alpha, best$alpha)
  expect_identical(cmp$best$fit$num_models, best$num_models)
  expect_identical(cmp$best$permutation, cmp$permutations[, 1])
  expect_output(print(cmp), "4 settings compared")
})

test_that("the data are checked and prepared once for all the fits", {
  d <- compare_fixture()
  future::plan(future::sequential)
  expect_identical(calls_of("prepare_data", run_comparison(d)), 1)
})

test_that("progress is reported once per fit", {
  d <- compare_fixture()
  future::plan(future::sequential)
  old <- options(progressr.enable = TRUE)   # off by default outside interactive use
  on.exit(options(old))
  updates <- 0
  withCallingHandlers(
    compare_quorvex(d$x, d$y, alpha = c(0.5, 1), num_lambdas_sparsity = 4,
                    num_lambdas_diversity = 3, num_folds = 3),
    progression = function(condition) {
      if (identical(condition$type, "update")) updates <<- updates + 1
    })
  expect_identical(updates, 2)
})

test_that("the comparison gives identical results on parallel workers", {
  skip_if_not_installed("future")
  d <- compare_fixture()
  future::plan(future::sequential)
  sequential <- run_comparison(d)
  started <- tryCatch({
    future::plan(future::multisession, workers = 2)
    future::value(future::future(requireNamespace("Quorvex", quietly = TRUE)))
  }, error = function(e) FALSE)
  on.exit(future::plan(future::sequential))
  if (!isTRUE(started)) skip("multisession workers cannot start or load Quorvex")
  parallel <- run_comparison(d)
  expect_identical(parallel$runs, sequential$runs)
  expect_identical(parallel$settings, sequential$settings)
  expect_identical(lapply(parallel$fits, function(f) as.array(f$fit)),
                   lapply(sequential$fits, function(f) as.array(f$fit)))
})
