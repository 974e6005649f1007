# The cross-validation curve (plot(fit, which = "cv"), the default of a
# cross-validated fit): the cross-validated error with error bars along the
# sparsity penalty, at the chosen diversity penalty.

draw_cv_curve <- function(cv, sign.lambda, dots) {
  fit <- cv$fit
  lambdas <- cv$lambdas_sparsity
  on_log <- all(lambdas > 0)
  at <- if (on_log) sign.lambda * log(lambdas) else sign.lambda * seq_along(lambdas)
  xlab <- if (on_log) paste0(if (sign.lambda < 0) "-", "log(lambda_sparsity)")
          else "lambda_sparsity (one step per grid value)"
  cvm <- cv$cvm
  cvsd <- cv$cvsd
  cvsd[!is.finite(cvsd)] <- 0
  log_y <- error_on_log(dots$log, cvm, cvsd)
  lo <- if (log_y) log_floor(cvm - cvsd, cvm) else cvm - cvsd
  graphics::par(mar = c(4, 4, 4, 1))
  handled <- c("xlim", "ylim", "log", "main", "xlab", "ylab", "col", "pch", "cex")
  do.call(graphics::plot, c(list(at, cvm, type = "n",
                                 xlim = user_value(dots, "xlim", widened(range(at))),
                                 ylim = user_value(dots, "ylim", bar_limits(cvm, cvsd, log_y)),
                                 log = if (log_y) "y" else "", xlab = "", ylab = "", xaxt = "n",
                                 yaxt = if (log_y) "n" else "s"),
                            other_parameters(dots, handled)))
  if (on_log) graphics::axis(1)
  else graphics::axis(1, at = at, labels = format(signif(lambdas, 2)))
  if (log_y) log_axis(2)
  axis_title(dots, "xlab", xlab, 1)
  axis_title(dots, "ylab", paste0(measure_name(cv), " (cross-validated",
                                  if (log_y) ", log scale", ")"), 2)
  # lambda.min and lambda.1se, dotted lines under the points, named beside
  # them inside the top of the plot: "min" on the side of the smaller
  # penalty, "1se" on the other.
  best <- cv$index_opt
  one_se <- one_se_index(cv)
  graphics::abline(v = at[unique(c(best, one_se))], lty = 3)
  error_bars(at, lo, cvm + cvsd, col = "grey60")
  graphics::points(at, cvm, pch = user_value(dots, "pch", 20), col = user_value(dots, "col", "red"),
                   cex = user_value(dots, "cex", 1))
  toward_smaller <- if (sign.lambda > 0) "left" else "right"
  toward_larger <- if (sign.lambda > 0) "right" else "left"
  if (one_se == best) line_labels(at[best], "min = 1se", toward_larger)
  else line_labels(at[c(best, one_se)], c("min", "1se"), c(toward_smaller, toward_larger))
  top_numbers(at, variables_in_use(fit))
  folds <- paste0(cv$num_folds, "-fold CV",
                  if (isTRUE(cv$num_repeats > 1)) paste0(", ", cv$num_repeats, " splits"))
  main_title(dots, function()
    fitted_title_parts(folds, paste("lambda_diversity =", penalty_text(cv$lambda_diversity_opt)),
                       line = 1.5))
}
