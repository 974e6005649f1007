# Demo: the complete fit on the Boston housing data (ten models, both
# penalties chosen by ten-fold cross-validation), then the objective value F
# of a small hand-made ensemble.
library(Quorvex)

boston <- MASS::Boston
x <- as.matrix(boston[, names(boston) != "medv"])
y <- boston$medv

elapsed <- system.time(
  fit <- .Call("_Quorvex_Main_Quorvex", x, y, 100, 100, 1, 10, 1e-8, 1e5, 10, 1)
)[["elapsed"]]

chosen <- fit$betas[, , fit$index_opt]
dimnames(chosen) <- list(colnames(x), paste0("model ", seq_len(ncol(chosen))))
used <- chosen != 0
shared <- rownames(chosen)[rowSums(used) > 1]

cat(sprintf("Complete fit of %d models on Boston (%d rows, %d variables; folds in row order) in %.2f s\n",
            ncol(chosen), nrow(x), ncol(x), elapsed))
cat(sprintf("  sparsity penalty   %.6g (grid position %d of %d)\n",
            fit$lambda_sparsity_opt, as.integer(fit$index_opt), nrow(fit$lambdas_sparsity)))
cat(sprintf("  diversity penalty  %.6g (grid of %d values)\n",
            fit$lambda_diversity_opt, nrow(fit$lambdas_diversity)))
cat(sprintf("  cross-validated mean squared error  %.4f\n", fit$cv_mse_opt))
cat("  variables per model:", colSums(used), "\n")
cat(sprintf("  variables shared by two or more models (%d): %s\n", length(shared),
            if (length(shared)) paste(shared, collapse = ", ") else "none"))

# The same analysis through the functions users call: random folds, the
# printed summary, and the averaged model.
set.seed(1)
cv_fit <- cv.quorvex(x, y, num_models = 10, alpha = 1)
print(cv_fit)
print(round(coef(cv_fit, ensemble = TRUE), 4))

set.seed(1)
n <- 50; p <- 4; G <- 2
x <- matrix(rnorm(n * p), n, p)
betas <- cbind(c(1.5, 0, -0.5, 0), c(0, 2, 0, 0.25))
y <- drop(x %*% c(1.5, 2, -0.5, 0.25)) + rnorm(n)
current_res <- y - x %*% betas          # column g: residuals of model g

objective <- .Call("_Quorvex_Quorvex_Objective", current_res, betas,
                   0.1, 0.5, 0.9)
cat(sprintf("Objective F of a %d-model fit on %d x %d data: %.6f\n", G, n, p, objective))
