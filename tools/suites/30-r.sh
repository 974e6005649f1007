# R tests (testthat) against the package installed in .Rlib.
Rscript tools/testthat-summary.R
