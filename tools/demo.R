# Demo: the complete fit on the Boston housing data (ten models, both
# penalties chosen by ten-fold cross-validation), what it chose, and a
# diversity grid of one's own at the chosen sparsity penalty. Only the
# functions a user calls.
library(Quorvex)

boston <- MASS::Boston
x <- as.matrix(boston[, names(boston) != "medv"])
y <- boston$medv

set.seed(1)  # the folds are random
elapsed <- system.time(fit <- cv.quorvex(x, y, num_models = 10))[["elapsed"]]
cat(sprintf("cv.quorvex on Boston (%d rows, %d variables, 10 models) in %.2f s\n\n",
            nrow(x), ncol(x), elapsed))
print(fit)

cat("\nThe averaged model at lambda.min and at lambda.1se:\n")
print(round(cbind(lambda.min = coef(fit, ensemble = TRUE),
                  lambda.1se = coef(fit, s = "lambda.1se", ensemble = TRUE)), 4))

cat("\nEnsemble predictions of the first five rows, and the spread of the models:\n")
models <- predict(fit, x[1:5, ], type = "models")
print(round(cbind(observed = y[1:5], ensemble = predict(fit, x[1:5, ]),
                  lowest_model = apply(models, 1, min), highest_model = apply(models, 1, max)), 2))

# Larger diversity penalties at the chosen sparsity penalty: the models
# share fewer variables (printed per grid value).
grid <- quorvex(x, y, lambda_sparsity = fit$lambda.min,
                lambda_diversity = c(0, 0.01, 0.1, 1, 10), num_models = 10)
cat("\nA diversity grid at lambda.min:\n")
print(grid)
