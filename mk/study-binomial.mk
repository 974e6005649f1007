# make study-binomial: the binomial study (bench/study/binomial.R): held-out
# deviance, misclassification and AUC of cv.quorvex against cv.glmnet's lasso
# on ALL and Sonar over repeated stratified splits. Resumes a stopped run
# from bench/study/raw/binomial/.
#   STUDY_BINOMIAL_REPS     splits per data set (default 50)
#   STUDY_BINOMIAL_WORKERS  parallel tasks, one thread each (default 5)
.PHONY: study-binomial

STUDY_BINOMIAL_REPS ?= 50
STUDY_BINOMIAL_WORKERS ?= 5

study-binomial: install
	@tools/setup.sh core study
	@Rscript bench/study/binomial.R $(STUDY_BINOMIAL_REPS) $(STUDY_BINOMIAL_WORKERS)
