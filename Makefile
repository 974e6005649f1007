# Entry points: `make demo` (a fit from R) and `make test` (every suite).
# Both install what is missing first (tools/setup.sh) and build the package
# into .Rlib inside the checkout, never into the system library.
SHELL := /bin/bash
RLIB := $(CURDIR)/.Rlib
export R_LIBS := $(RLIB)
export R_LIBS_USER := $(RLIB)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
export MAKEFLAGS_R := -j$(JOBS)

.PHONY: setup install demo test clean

setup:
	@tools/setup.sh core

install: setup
	@mkdir -p $(RLIB)
	@MAKEFLAGS=$(MAKEFLAGS_R) R CMD INSTALL --library=$(RLIB) . >build.log 2>&1 \
	  || { cat build.log; exit 1; }
	@rm -f build.log
	@rm -f src/*.o src/*/*.o src/*.so

demo: install
	@Rscript tools/demo.R

test: install
	@tools/run-tests.sh

clean:
	rm -rf $(RLIB) build Quorvex.Rcheck Quorvex_*.tar.gz src/*.o src/*/*.o src/*.so

# Further targets (sanitizers, benchmarks, ...) live in mk/.
-include $(wildcard mk/*.mk)
