objective_entry <- function(current_res, betas, lambda_sparsity, lambda_diversity, alpha) {
  .Call("_Quorvex_Quorvex_Objective", current_res, betas, lambda_sparsity, lambda_diversity,
        alpha, PACKAGE = "Quorvex")
}

# F written out in plain R, the model pairs enumerated one by one.
objective_in_r <- function(current_res, betas, lambda_sparsity, lambda_diversity, alpha) {
  loss <- sum(current_res^2) / (2 * nrow(current_res))
  elastic_net <- lambda_sparsity * sum((1 - alpha) / 2 * betas^2 + alpha * abs(betas))
  shared <- 0
  for (g in seq_len(ncol(betas))) for (h in seq_len(ncol(betas))) {
    if (g < h) shared <- shared + sum(abs(betas[, g]) * abs(betas[, h]))
  }
  loss + elastic_net + lambda_diversity * shared
}

test_that("the objective matches a plain computation on random fits", {
  set.seed(7)
  cases <- list(c(n = 30, p = 8, G = 3, ls = 0.4, ld = 0.9, alpha = 0.5),
                c(n = 12, p = 5, G = 4, ls = 1.5, ld = 0.2, alpha = 1),
                c(n = 20, p = 6, G = 1, ls = 0.7, ld = 5, alpha = 0),
                c(n = 9, p = 3, G = 2, ls = 0, ld = 0, alpha = 0.3))
  for (case in cases) {
    x <- matrix(rnorm(case[["n"]] * case[["p"]]), case[["n"]])
    y <- rnorm(case[["n"]])
    betas <- matrix(rnorm(case[["p"]] * case[["G"]]) * rbinom(case[["p"]] * case[["G"]], 1, 0.6),
                    case[["p"]])
    current_res <- y - x %*% betas
    expect_equal(objective_entry(current_res, betas, case[["ls"]], case[["ld"]], case[["alpha"]]),
                 objective_in_r(current_res, betas, case[["ls"]], case[["ld"]], case[["alpha"]]),
                 tolerance = 1e-13, label = paste(names(case), case, collapse = " "))
  }
})

test_that("the objective of the worked example and of all-ones residuals", {
  betas <- matrix(c(1, 0, -2, 3), 2)  # sum of squares 14, sum of absolute values 6
  expect_equal(objective_entry(matrix(0, 4, 2), betas, 1, 0, 0.5), 6.5)
  expect_equal(objective_entry(matrix(0, 4, 2), betas, 0, 1, 0.5), 2)
  expect_equal(objective_entry(matrix(1, 5, 3), matrix(0, 4, 3), 2, 2, 0.5), 1.5)
  # residuals and coefficients need not have the same number of models
  expect_equal(objective_entry(matrix(1, 5, 1), betas, 1, 1, 1), 0.5 + 6 + 2)
})
