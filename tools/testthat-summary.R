# Runs tests/testthat against the installed package and prints one line
# "N passed, M failed", counting test_that blocks (a block with an error or a
# failed expectation fails; skipped blocks are reported apart).
suppressPackageStartupMessages(library(testthat))
results <- testthat::test_dir("tests/testthat", package = "Quorvex",
                              load_package = "installed", stop_on_failure = FALSE,
                              reporter = testthat::ProgressReporter$new(show_praise = FALSE))
df <- as.data.frame(results)
bad <- df$failed > 0 | df$error
skipped <- !bad & df$skipped
cat(sprintf("R tests: %d blocks, %d expectations, %d skipped\n",
            nrow(df), sum(df$nb), sum(skipped)))
cat(sprintf("%d passed, %d failed\n", sum(!bad & !skipped), sum(bad)))
quit(status = if (any(bad)) 1 else 0)
