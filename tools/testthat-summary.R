# Runs tests/testthat against the installed package and prints one line
# "N passed, M failed", counting test_that blocks (a block with an error or a
# failed expectation fails; skipped blocks are reported apart).
# QUORVEX_TEST_ROUNDS=K runs the whole suite K times in this one R process
# (as a long session would, every fit after all the earlier ones); a block
# fails when it fails in any round.
suppressPackageStartupMessages(library(testthat))
rounds <- max(1L, as.integer(Sys.getenv("QUORVEX_TEST_ROUNDS", "1")))
frames <- lapply(seq_len(rounds), function(round) {
  if (rounds > 1) cat(sprintf("R tests: round %d of %d\n", round, rounds))
  results <- testthat::test_dir("tests/testthat", package = "Quorvex",
                                load_package = "installed", stop_on_failure = FALSE,
                                reporter = testthat::ProgressReporter$new(show_praise = FALSE))
  df <- as.data.frame(results)
  data.frame(key = paste(df$file, df$test), nb = df$nb, bad = df$failed > 0 | df$error,
             skipped = df$skipped)
})
all_rounds <- do.call(rbind, frames)
bad_keys <- unique(all_rounds$key[all_rounds$bad])
df <- frames[[1]]
bad <- df$key %in% bad_keys
skipped <- !bad & df$skipped
cat(sprintf("R tests: %d blocks, %d expectations, %d skipped%s\n",
            nrow(df), sum(df$nb), sum(skipped),
            if (rounds > 1) sprintf(", %d rounds in one process", rounds) else ""))
cat(sprintf("%d passed, %d failed\n", sum(!bad & !skipped), sum(bad)))
quit(status = if (any(bad)) 1 else 0)
