# The two set-up commands:
#   make demo   builds orbiplot and runs it on a sample capture (copied under build/demo)
#   make test   builds everything and runs the whole test suite, then again under ASan/UBSan
# and the packaging command:
#   make package  builds the Debian package (build/orbiplot_<version>_<arch>.deb) with CPack
# All install any missing Debian packages first (apt-get install -y).

BUILD      ?= build
BUILD_SAN  ?= build-sanitize
# At most 8 parallel jobs: the build machines are shared.
JOBS       ?= $(shell n=$$(nproc 2>/dev/null || echo 2); [ $$n -gt 8 ] && n=8; echo $$n)
SAMPLE     ?= examples/complete.raw

# Debian packages the build, the tests and the tools need.
PACKAGES = cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
           libpng-dev libncurses-dev console-data tmux groff-base mandoc dpkg-dev time

.PHONY: deps build sample demo package test test-fast test-sanitize bench clean

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; \
	fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

sample:
	@[ -f $(SAMPLE) ] || { echo "make demo: the sample capture $(SAMPLE) is missing"; exit 1; }

demo: sample build
	rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo/png
	cp $(SAMPLE) $(BUILD)/demo/
	cd $(BUILD)/demo && ORBIPLOT_PNG=png ../orbiplot /b ./$(notdir $(SAMPLE))
	@echo; echo "spectrum and side files, and the screen as PNG, are in $(BUILD)/demo:"; ls -l $(BUILD)/demo $(BUILD)/demo/png

package: build
	cd $(BUILD) && cpack -G DEB
	@ls -l $(BUILD)/*.deb

test-fast: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	[ -f $(BUILD_SAN)/build.ninja ] || cmake -S . -B $(BUILD_SAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORBIPLOT_SANITIZE=ON
	cmake --build $(BUILD_SAN) -j $(JOBS)
	cd $(BUILD_SAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test: test-fast test-sanitize

# Times orbiplot against the floor program on synthesized corpora (see README, Benchmarks).
bench: build
	bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD_SAN)
