# make study: the study of the cv.quorvex defaults (bench/study/run.R) against
# cv.glmnet's lasso, then its tables (bench/study/summarise.R). Resumes a
# stopped run from bench/study/raw/<mode>/.
#   STUDY_MODE=quick|full   few or many repetitions (default full)
#   STUDY_WORKERS, STUDY_THREADS   parallel tasks and threads per fit; keep
#                           their product at about 12 on a shared machine (the
#                           results do not depend on them; one thread per task
#                           uses the cores best)
# make study-joint: the check of the whole penalty plane (bench/study/joint.R)
#   STUDY_JOINT_REPS        repetitions per data set (default 10)
# make study-rules: the choice rules against cv.glmnet and the plane's best
# point (bench/study/rules.R)
#   STUDY_RULES_REPS        repetitions per data set (default 12)
# make study-choice: rules for the sparsity point along the chosen curve, and
# repeated splits, on the same tasks (bench/study/choice.R; needs rules.csv)
# make study-alpha: the mixing parameter chosen from a vector, the null model
# and the diverse floor (bench/study/alpha.R)
#   STUDY_ALPHA_REPS        repetitions per data set (default 40)
.PHONY: study study-joint study-rules study-choice study-alpha

STUDY_MODE ?= full
STUDY_WORKERS ?= 12
STUDY_THREADS ?= 1
STUDY_JOINT_REPS ?= 10
STUDY_RULES_REPS ?= 12
STUDY_ALPHA_REPS ?= 40

study: install
	@tools/setup.sh core study
	@Rscript bench/study/run.R $(STUDY_MODE) $(STUDY_WORKERS) $(STUDY_THREADS)
	@Rscript bench/study/summarise.R $(STUDY_MODE)

study-joint: install
	@tools/setup.sh core study
	@Rscript bench/study/joint.R $(STUDY_JOINT_REPS) $(STUDY_WORKERS)

study-rules: install
	@tools/setup.sh core study
	@Rscript bench/study/rules.R $(STUDY_RULES_REPS) $(STUDY_WORKERS)

study-choice: install
	@tools/setup.sh core study
	@Rscript bench/study/choice.R $(STUDY_RULES_REPS) $(STUDY_WORKERS)

study-alpha: install
	@tools/setup.sh core study
	@Rscript bench/study/alpha.R $(STUDY_ALPHA_REPS) $(STUDY_WORKERS)
