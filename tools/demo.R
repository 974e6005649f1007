# Demo: the complete fit where the ensemble helps and where it falls back.
# First the gasoline NIR spectra (pls): ten models, each its own pick of
# wavelengths, and their held-out error beside the lasso's on the same folds.
# Then the Boston housing data (MASS), where the fit falls back to the lasso,
# with the reason. Only the functions a user calls (and glmnet's lasso).
library(Quorvex)

held_out_mse <- function(model, x, y) mean((y - predict(model, x, s = "lambda.min"))^2)

# --- Spectra: 60 samples, absorbance at 401 wavelengths; 10 held out.
data(gasoline, package = "pls")
x <- unclass(gasoline$NIR)
y <- gasoline$octane
set.seed(1)
test <- sample(nrow(x), 10)
set.seed(1)  # the folds are random
elapsed <- system.time(
  fit <- cv.quorvex(x[-test, ], y[-test], num_models = 10))[["elapsed"]]
cat(sprintf("Gasoline NIR spectra: %d training samples, %d wavelengths, 10 models, %.1f s\n\n",
            nrow(x) - length(test), ncol(x), elapsed))
print(fit)

models <- as.matrix(coef(fit, s = "lambda.min"))[-1, , drop = FALSE]
used <- rowSums(models != 0)
cat(sprintf("\nEach model is its own pick of wavelengths: %d to %d each, %d different in all, %d in more than one model.\n",
            min(colSums(models != 0)), max(colSums(models != 0)), sum(used > 0), sum(used > 1)))
picks <- apply(models != 0, 2, function(in_model) rownames(models)[in_model])
for (g in seq_along(picks))
  cat(sprintf("  %-9s %s%s\n", names(picks)[g], paste(head(picks[[g]], 7), collapse = ", "),
              if (length(picks[[g]]) > 7) ", ..." else ""))

lasso <- glmnet::cv.glmnet(x[-test, ], y[-test], foldid = fit$foldid[, 1])
ensemble_error <- held_out_mse(fit, x[test, ], y[test])
lasso_error <- held_out_mse(lasso, x[test, ], y[test])
cat(sprintf("\nHeld-out MSE on the 10 samples: ensemble %.4f, lasso (cv.glmnet, same folds) %.4f: %.2f times the lasso's.\n",
            ensemble_error, lasso_error, ensemble_error / lasso_error))

# --- Boston housing: 13 distinct predictors; 106 tracts held out.
boston <- MASS::Boston
xb <- as.matrix(boston[, names(boston) != "medv"])
yb <- boston$medv
set.seed(2024)
test_b <- sample(nrow(xb), 106)
set.seed(1)
elapsed <- system.time(
  fit_b <- cv.quorvex(xb[-test_b, ], yb[-test_b], num_models = 10))[["elapsed"]]
cat(sprintf("\n\nBoston housing: %d training tracts, %d predictors, 10 models, %.2f s\n\n",
            nrow(xb) - length(test_b), ncol(xb), elapsed))
print(fit_b)
gain <- fit_b$diversity_gain
if (isTRUE(fit_b$collapsed)) {
  cat(sprintf(paste0("\nWhy a lasso: the diversity penalty proposed did not beat the lasso on the same folds ",
                     "(its cross-validated error was %.3g %s the lasso's, standard error %.3g); with %d ",
                     "distinct predictors and no near copies among them, a model pushed off a variable ",
                     "loses what that variable alone tells.\n"),
              abs(gain[["gain"]]), if (gain[["gain"]] < 0) "above" else "below", gain[["se"]], ncol(xb)))
} else {
  cat(sprintf("\nThe diversity penalty %.3g beat the lasso on the same folds (gain %.3g, standard error %.3g).\n",
              fit_b$lambda_diversity_opt, gain[["gain"]], gain[["se"]]))
}
lasso_b <- glmnet::cv.glmnet(xb[-test_b, ], yb[-test_b], foldid = fit_b$foldid[, 1])
cat(sprintf("Held-out MSE on the 106 tracts: quorvex %.3f, lasso (cv.glmnet, same folds) %.3f.\n",
            held_out_mse(fit_b, xb[test_b, ], yb[test_b]), held_out_mse(lasso_b, xb[test_b, ], yb[test_b])))
