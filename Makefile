# Entry points: `make install` (the package and its vignette), `make demo`
# (fits from R) and `make test` (every suite). Each installs the Debian
# packages it needs first (tools/setup.sh: the build set core, and for the
# suites the test set too) and builds the package into .Rlib inside the
# checkout, never into the system library.
SHELL := /bin/bash
RLIB := $(CURDIR)/.Rlib
export R_LIBS := $(RLIB)
export R_LIBS_USER := $(RLIB)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
export MAKEFLAGS_R := -j$(JOBS)

VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
# What the installed package is built from; the stamp is newer than all of
# it after a successful install, so an unchanged tree is not built again.
SOURCES := DESCRIPTION NAMESPACE .Rbuildignore $(shell find R src man vignettes inst -type f \
             ! -name '*.o' ! -name '*.so' ! -name '*.dll' 2>/dev/null)
STAMP := $(RLIB)/.Quorvex-installed
# The names of those files, rewritten only when one is added or deleted: a
# deleted file leaves every date as it was, so the stamp depends on this list.
SOURCE_LIST := $(RLIB)/.Quorvex-sources
$(shell mkdir -p $(RLIB) && printf '%s\n' $(SOURCES) > $(SOURCE_LIST).new && \
  { cmp -s $(SOURCE_LIST).new $(SOURCE_LIST) || mv $(SOURCE_LIST).new $(SOURCE_LIST); }; \
  rm -f $(SOURCE_LIST).new)
BUILT := build/install/built

.PHONY: setup setup-test install demo test clean

setup:
	@tools/setup.sh core

setup-test:
	@tools/setup.sh core test

# The tarball of R CMD build carries the built vignette, so installing it
# installs vignette("quorvex") with the help pages.
$(STAMP): $(SOURCES) $(SOURCE_LIST) | setup
	@echo "install: building Quorvex $(VERSION) and its vignette (R CMD build, log in build/install/build.log)"
	@rm -rf build/install && mkdir -p build/install $(RLIB)
	@cd build/install && MAKEFLAGS=$(MAKEFLAGS_R) R CMD build --no-manual $(CURDIR) >build.log 2>&1 \
	  || { cat build.log; exit 1; }
	@echo "install: installing it into $(RLIB)"
	@MAKEFLAGS=$(MAKEFLAGS_R) R CMD INSTALL --library=$(RLIB) build/install/Quorvex_$(VERSION).tar.gz \
	  >build/install/install.log 2>&1 || { cat build/install/install.log; exit 1; }
	@rm -f src/*.o src/*/*.o src/*.so
	@touch $@ $(BUILT)

install: setup $(STAMP)
	@if [ -f $(BUILT) ]; then rm -f $(BUILT); \
	 else echo "install: Quorvex $(VERSION) is up to date in $(RLIB) (nothing changed since it was built)"; fi
	@echo "install: in R, .libPaths(c(\"$(RLIB)\", .libPaths())); library(Quorvex); vignette(\"quorvex\")"

demo: install
	@Rscript tools/demo.R

test: setup-test install
	@tools/run-tests.sh

clean:
	rm -rf $(RLIB) build Quorvex.Rcheck Quorvex_*.tar.gz src/*.o src/*/*.o src/*.so

# Further targets (sanitizers, benchmarks, ...) live in mk/.
-include $(wildcard mk/*.mk)
