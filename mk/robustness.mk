# Memory and undefined-behaviour checks (never part of `make test`):
#   make sanitize   package and C++ suites built with ASan + UBSan; C++ suites,
#                   R suite (several rounds in one process), the long fuzz
#                   runs (routines and user functions) and the long stress
#                   run (tools/stress.R) under them
#   make valgrind   R suite and a short fuzz run under R -d valgrind (memcheck)
# Both install what they need (tools/setup.sh core test sanitize) and build into
# build/, never into .Rlib or a user's library. FUZZ_CALLS sets the calls per
# routine of the fuzz runs.
.PHONY: sanitize valgrind

sanitize:
	@tools/setup.sh core test sanitize
	@tools/robustness.sh sanitize

valgrind: install
	@tools/setup.sh core test sanitize
	@tools/robustness.sh valgrind
