# make study: the study of the cv.quorvex defaults (bench/study/run.R) against
# cv.glmnet's lasso, then its tables (bench/study/summarise.R). Resumes a
# stopped run from bench/study/raw/<mode>/.
#   STUDY_MODE=quick|full   few or many repetitions (default full)
#   STUDY_WORKERS, STUDY_THREADS   parallel fits and threads per fit; keep
#                           their product at about 12 on a shared machine
.PHONY: study

STUDY_MODE ?= full
STUDY_WORKERS ?= 2
STUDY_THREADS ?= 6

study: install
	@tools/setup.sh core study
	@Rscript bench/study/run.R $(STUDY_MODE) $(STUDY_WORKERS) $(STUDY_THREADS)
	@Rscript bench/study/summarise.R $(STUDY_MODE)
