# The two set-up commands (./setup installs make and the other packages first, then runs
# the target; on a machine set up already, make alone does the same):
#   ./setup demo   builds the four commands (orbiplot, orbirx, sxtool, orbisynth) into build/
#                  and runs orbiplot on a sample capture (copied under build/demo)
#   ./setup test   builds everything and runs the whole test suite, then again under ASan/UBSan,
#                  and installs the package into a bare Debian 12 (make test-package)
# and the packaging command:
#   make package  builds the Debian package (build/orbiplot_<version>_<arch>.deb) with CPack
#   make test-package  installs that package into a bare Debian 12 (debootstrap, under
#                    build/) with apt and runs the installed commands and unit there
# All install any missing Debian packages of packages.txt first (apt-get install -y):
# the demo and `make build` those that building the commands needs, the other targets
# all of them.
#   make fuzz        long libFuzzer run of the fuzz targets (FUZZ_SECONDS each, FUZZ_JOBS
#                    processes); the corpus grows in build-fuzz/corpus, findings land in
#                    build-fuzz/artifacts
#   make fuzz-smoke  bounded run of the targets (about three minutes), for CI
#   make bench       times orbiplot against the floor program (see docs/development.md, Benchmarks)
#   make bench-archive  an archive of 1000 captures against the number of processes, and one short run

BUILD      ?= build
BUILD_SAN  ?= build-sanitize
# At most 8 parallel jobs: the build machines are shared.
JOBS       ?= $(shell n=$$(nproc 2>/dev/null || echo 2); [ $$n -gt 8 ] && n=8; echo $$n)
SAMPLE     ?= examples/complete.raw

BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 900
FUZZ_JOBS ?= 4
FUZZ_TARGETS = capture multi_capture decode growing recorder import http page
# Per input: ten seconds is a hang; a capture bigger than 16 KB finds nothing new.
FUZZ_FLAGS = -timeout=10 -rss_limit_mb=2048 -max_len=16384 -dict=fuzz/capture.dict

.PHONY: deps build sample demo package test test-fast test-sanitize test-package bench bench-archive clean fuzz-build fuzz fuzz-smoke

# The Debian packages in packages.txt that are missing, installed by ./setup with apt-get:
# for `make demo` and `make build` those that building the commands needs (marked demo),
# for any other goal (or `make` alone) all of them.
ifeq ($(filter-out demo build sample,$(or $(MAKECMDGOALS),deps)),)
DEPS_KINDS = demo
endif
deps:
	@./setup --install $(DEPS_KINDS)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Everything the tree builds. A tree configured without GoogleTest (the packages for
# the commands alone) is configured again, so that it builds the tests once they are there.
build: deps $(BUILD)/build.ninja
	@[ -f $(BUILD)/tests/CTestTestfile.cmake ] || cmake $(BUILD) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

sample:
	@[ -f $(SAMPLE) ] || { echo "make demo: the sample capture $(SAMPLE) is missing"; exit 1; }

# The four commands and what `cmake --install` copies with them (the target
# orbiplot_commands), then orbiplot on the sample capture.
demo: sample deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target orbiplot_commands
	rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo/png
	cp $(SAMPLE) $(BUILD)/demo/
	@# At a terminal the run is interactive: the plot is drawn live and the save question
	@# waits for y and Enter. Without one (scripts, CI) it runs in batch mode.
	cd $(BUILD)/demo && if [ -t 0 ] && [ -t 1 ]; then \
	  echo "The spectrum is drawn as it is read; answer the save question with y and Enter."; sleep 2; \
	  ORBIPLOT_PNG=png ../orbiplot ./$(notdir $(SAMPLE)); \
	else ORBIPLOT_PNG=png ../orbiplot /b ./$(notdir $(SAMPLE)); fi
	@echo; echo "spectrum and side files, and the screen as PNG, are in $(BUILD)/demo:"; ls -l $(BUILD)/demo $(BUILD)/demo/png
	@echo; echo "The commands orbiplot, orbirx, sxtool and orbisynth are in $(abspath $(BUILD))."
	@echo "To run them by name in this shell:"
	@echo "  export PATH=\"$(abspath $(BUILD)):\$$PATH\""
	@echo "or install them, with their manual pages and completion, into ~/.local/bin"
	@echo "(on PATH from the next login, as Debian's ~/.profile has it):"
	@echo "  cmake --install $(BUILD) --prefix ~/.local"

package: build
	cd $(BUILD) && cpack -G DEB
	@ls -l $(BUILD)/*.deb

test-fast: build
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

test-sanitize: deps
	[ -f $(BUILD_SAN)/build.ninja ] || cmake -S . -B $(BUILD_SAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORBIPLOT_SANITIZE=ON
	cmake --build $(BUILD_SAN) -j $(JOBS)
	cd $(BUILD_SAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --no-tests=error -j $(JOBS)

test: test-fast test-sanitize test-package

# The .deb of `make package` installed with apt into a bare Debian 12 made by debootstrap
# (kept in $(BUILD)/bookworm-base between runs), its commands and its unit tried there:
# under a minute the first time, seconds after. Skipped with a message when not root,
# or when debootstrap or the Debian mirror cannot be had.
test-package: package
	tests/package/bookworm_install.sh $(BUILD)

# Times orbiplot against the floor program on synthesized corpora (see docs/development.md, Benchmarks).
bench: build
	bench/run.sh $(BUILD)

# An archive of 1000 captures on 1, 2, 4, 8 and all cores, and one short run, against the
# floor program (see docs/usage.md, An archive on all cores).
bench-archive: build
	bench/archive.sh $(BUILD)

$(BUILD_FUZZ)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DORBIPLOT_FUZZ=ON -DORBIPLOT_TESTS=OFF

fuzz-build: deps $(BUILD_FUZZ)/build.ninja
	cmake --build $(BUILD_FUZZ) -j $(JOBS)

# The seeds in fuzz/corpus are only read; what the fuzzer learns stays in the build tree.
# Crashes do not stop the long run; it fails at the end when any input was kept.
fuzz: fuzz-build
	mkdir -p $(BUILD_FUZZ)/artifacts
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(BUILD_FUZZ)/corpus/$$t && \
	  $(BUILD_FUZZ)/fuzz/$${t}_fuzz $(FUZZ_FLAGS) -fork=$(FUZZ_JOBS) -ignore_crashes=1 \
	    -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=$(BUILD_FUZZ)/artifacts/$$t- \
	    $(BUILD_FUZZ)/corpus/$$t fuzz/corpus/$$([ $$t = growing ] && echo capture || echo $$t) || exit 1; \
	done
	@if [ -n "$$(ls $(BUILD_FUZZ)/artifacts)" ]; then \
	  echo "fuzzing found failing inputs:"; ls -l $(BUILD_FUZZ)/artifacts; exit 1; fi

# One process per target from the seeds alone, stopped at the first failure.
fuzz-smoke: fuzz-build
	rm -rf $(BUILD_FUZZ)/smoke && mkdir -p $(BUILD_FUZZ)/smoke/artifacts
	mkdir -p $(BUILD_FUZZ)/smoke/capture && $(BUILD_FUZZ)/fuzz/capture_fuzz $(FUZZ_FLAGS) -max_total_time=35 \
	  -artifact_prefix=$(BUILD_FUZZ)/smoke/artifacts/capture- $(BUILD_FUZZ)/smoke/capture fuzz/corpus/capture
	mkdir -p $(BUILD_FUZZ)/smoke/multi_capture && $(BUILD_FUZZ)/fuzz/multi_capture_fuzz $(FUZZ_FLAGS) \
	  -max_total_time=25 -artifact_prefix=$(BUILD_FUZZ)/smoke/artifacts/multi_capture- \
	  $(BUILD_FUZZ)/smoke/multi_capture fuzz/corpus/multi_capture
	mkdir -p $(BUILD_FUZZ)/smoke/decode && $(BUILD_FUZZ)/fuzz/decode_fuzz $(FUZZ_FLAGS) -max_total_time=20 \
	  -artifact_prefix=$(BUILD_FUZZ)/smoke/artifacts/decode- $(BUILD_FUZZ)/smoke/decode fuzz/corpus/decode
	mkdir -p $(BUILD_FUZZ)/smoke/growing && $(BUILD_FUZZ)/fuzz/growing_fuzz $(FUZZ_FLAGS) -max_total_time=20 \
	  -artifact_prefix=$(BUILD_FUZZ)/smoke/artifacts/growing- $(BUILD_FUZZ)/smoke/growing fuzz/corpus/capture
	mkdir -p $(BUILD_FUZZ)/smoke/recorder && $(BUILD_FUZZ)/fuzz/recorder_fuzz $(FUZZ_FLAGS) -max_total_time=30 \
	  -artifact_prefix=$(BUILD_FUZZ)/smoke/artifacts/recorder- $(BUILD_FUZZ)/smoke/recorder fuzz/corpus/recorder
	mkdir -p $(BUILD_FUZZ)/smoke/import && $(BUILD_FUZZ)/fuzz/import_fuzz $(FUZZ_FLAGS) -max_total_time=20 \
	  -artifact_prefix=$(BUILD_FUZZ)/smoke/artifacts/import- $(BUILD_FUZZ)/smoke/import fuzz/corpus/import
	mkdir -p $(BUILD_FUZZ)/smoke/http && $(BUILD_FUZZ)/fuzz/http_fuzz -timeout=10 -rss_limit_mb=2048 -max_len=1024 \
	  -max_total_time=15 -artifact_prefix=$(BUILD_FUZZ)/smoke/artifacts/http- $(BUILD_FUZZ)/smoke/http fuzz/corpus/http
	mkdir -p $(BUILD_FUZZ)/smoke/page && $(BUILD_FUZZ)/fuzz/page_fuzz $(FUZZ_FLAGS) -max_total_time=15 \
	  -artifact_prefix=$(BUILD_FUZZ)/smoke/artifacts/page- $(BUILD_FUZZ)/smoke/page fuzz/corpus/page

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_FUZZ)
