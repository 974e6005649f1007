# make figures: the pictures of the README (man/figures/), drawn by
# tools/figures.R from the installed package.
.PHONY: figures

figures: install
	@tools/setup.sh core figures
	@Rscript tools/figures.R
