# The mixing parameter chosen on the same folds: cv.quorvex with several
# values of alpha cross-validates the complete fit at each, on the same
# splits, and keeps a value other than the first only when its chosen curve
# beats that of the best so far on the paired fold errors, by the rule and
# margin that decide between a diverse curve and the lasso (the native
# routine's Paired_Fold_Difference and Replaces_Current). The first value is
# the reference a user would fit without a choice.
#
# `fit_at(alpha, progress)` is the complete fit at one alpha (cv_fit with
# everything else fixed, the chosen curve's fold errors in its attribute
# "chosen_fold_errors"); `num_splits` the splits into folds; `scale` the
# power of two of the errors on the scale of y; `progress` one bar
# (fit_progress) that the candidates fill in turn.
choose_alpha <- function(alphas, fit_at, num_splits, margin, scale, progress) {
  fits <- vector("list", length(alphas))
  for (k in seq_along(alphas))
    fits[[k]] <- fit_at(alphas[k], list(report = progress$slice(k, length(alphas)),
                                        interval = progress$interval))
  progress$finish()
  best <- 1L
  choice <- data.frame(alpha = alphas, cv_min = vapply(fits, `[[`, 0, "cv_mse_opt"),
                       lambda_sparsity_opt = vapply(fits, `[[`, 0, "lambda_sparsity_opt"),
                       lambda_diversity_opt = vapply(fits, `[[`, 0, "lambda_diversity_opt"),
                       compared_with = NA_real_, gain = NA_real_, gain_se = NA_real_,
                       chosen = FALSE)
  for (k in seq_along(alphas)[-1]) {
    paired <- native_paired_choice(attr(fits[[best]], "chosen_fold_errors"), fits[[best]]$index_opt,
                                   attr(fits[[k]], "chosen_fold_errors"), fits[[k]]$index_opt,
                                   num_splits, margin)
    # (A positive gain is a better candidate, the AUC's too: its folds hold
    # the negative AUC the search minimises.)
    choice$compared_with[k] <- alphas[best]
    choice$gain[k] <- times_power_of_two(paired[["gain"]], scale)
    choice$gain_se[k] <- times_power_of_two(paired[["se"]], scale)
    if (paired[["replaces"]] == 1) best <- k
  }
  choice$chosen[best] <- TRUE
  object <- fits[[best]]
  object$alpha <- alphas[best]
  object$alpha_choice <- choice
  object$alpha_curves <- lapply(fits, function(fit)
    structure(data.frame(lambda_sparsity = fit$lambdas_sparsity, cvm = fit$cvm, cvsd = fit$cvsd),
              alpha = fit$fit$alpha, index_opt = fit$index_opt,
              lambda_diversity = fit$lambda_diversity_opt))
  object
}
