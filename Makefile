SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
# Convenience targets over CMake. `make demo` and `make test` do all the set-up.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake

.PHONY: all build demo test test-asan install install-built uninstall deb deps deps-cross bench fuzz \
  clean windows arm64 test-windows test-arm64 dist

all: build

deps:
	@bash scripts/deps.sh

deps-cross:
	@bash scripts/deps.sh --cross

build: deps
	@$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQK_TESTS=OFF >/dev/null
	@$(CMAKE) --build build -j $(JOBS)

# A fresh scratch copy of demo/ in build/demo (replaced at each run), and the
# program started in it. The program clears the screen, so the note stands
# for a few seconds first in a terminal (ENTER starts at once) and is
# repeated at the end.
DEMO_DIR = $(CURDIR)/build/demo
demo: build
	@rm -rf "$(DEMO_DIR)" && mkdir -p "$(DEMO_DIR)" && cp -r demo/. "$(DEMO_DIR)/" && \
	  echo "quorkeep: the sample data is copied to $(DEMO_DIR) (demo/ itself is not touched);" && \
	  echo "quorkeep: IMPORT.TXT there is a question file to try menu choice 3 with." && \
	  { [ ! -t 0 ] || read -r -t 4 -p "quorkeep: starting in 4 seconds, or press ENTER " || echo; } && \
	  (cd "$(DEMO_DIR)" && "$(CURDIR)/build/quorkeep" QUORIX.CFG /EVENT=N) && \
	  echo "quorkeep: the scratch copy stays in $(DEMO_DIR) until the next make demo"

# The tests make their scratch folders under BUILD/tmp instead of /tmp and
# must remove them, also when they fail: what is left fails the run
# (QK_KEEP=1 keeps them, for a look).
scratch_run = rm -rf $(1)/tmp && mkdir -p $(1)/tmp && \
  cd $(1) && TMPDIR=$(CURDIR)/$(1)/tmp $(2); rc=$$?; \
  left=$$(ls -A $(CURDIR)/$(1)/tmp); \
  if [ -n "$$left" ] && [ "$${QK_KEEP:-}" != 1 ]; then \
    echo "tests left in $(1)/tmp:" $$left; rc=1; fi; exit $$rc

# Every test, in a build that treats warnings as errors.
test: deps
	@$(CMAKE) -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQK_WERROR=ON >/dev/null
	@$(CMAKE) --build build-test -j $(JOBS)
	@$(call scratch_run,build-test,ctest --output-on-failure -j $(JOBS))

# The same suite under the address and undefined-behaviour sanitizers.
test-asan: deps
	@$(CMAKE) -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQK_WERROR=ON -DQK_SANITIZE=ON >/dev/null
	@$(CMAKE) --build build-asan -j $(JOBS)
	@$(call scratch_run,build-asan,ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS))

# Each fuzz target for FUZZ_SECONDS (default 60), from its seed corpus.
FUZZ_SECONDS ?= 60
fuzz: deps
	@CXX=clang++ $(CMAKE) -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQK_FUZZ=ON \
	  -DQK_SANITIZE=ON -DQK_TESTS=OFF -DQK_WERROR=ON >/dev/null
	@$(CMAKE) --build build-fuzz -j $(JOBS)
	@for t in $$(cat build-fuzz/fuzz/targets.txt); do \
	  mkdir -p build-fuzz/corpus/$$t && \
	  echo "fuzz: $$t for $(FUZZ_SECONDS) s" && \
	  build-fuzz/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    build-fuzz/corpus/$$t fuzz/corpus/$$t 2>&1 | grep -E 'stat::number_of_executed_units|ERROR|SUMMARY|crash' ; \
	  test $${PIPESTATUS[0]} -eq 0 || exit 1; \
	done

# 64-bit Windows (mingw-w64, one static .exe) and 64-bit ARM Linux, cross-built.
# Their tests run here under wine and qemu-user, with a check that the same key
# scripts leave the same files as the native build. Each installs only its own
# tools (scripts/deps.sh).
WINE_ENV = WINEPREFIX=$(CURDIR)/build-test-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
CROSS = -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
windows:
	@bash scripts/deps.sh --windows
	@$(CMAKE) -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x64.cmake -DQK_TESTS=OFF $(CROSS)
	@$(CMAKE) --build build-windows -j $(JOBS)
arm64:
	@bash scripts/deps.sh --arm64
	@$(CMAKE) -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/arm64-linux.cmake -DQK_TESTS=OFF $(CROSS)
	@$(CMAKE) --build build-arm64 -j $(JOBS)
test-windows: build
	@bash scripts/deps.sh --test-windows
	@$(CMAKE) -S . -B build-test-windows -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x64.cmake -DQK_WERROR=ON $(CROSS)
	@$(CMAKE) --build build-test-windows -j $(JOBS)
	@cd build-test-windows && $(WINE_ENV) QK_NATIVE_BIN=$(CURDIR)/build/quorkeep \
	  ctest --output-on-failure -j 2
test-arm64: build
	@bash scripts/deps.sh --test-arm64
	@$(CMAKE) -S . -B build-test-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/arm64-linux.cmake -DQK_WERROR=ON $(CROSS)
	@$(CMAKE) --build build-test-arm64 -j $(JOBS)
	@cd build-test-arm64 && QK_NATIVE_BIN=$(CURDIR)/build/quorkeep ctest --output-on-failure -j 2

# The packages: dist/ holds the Windows .zip and the Linux x86-64 and arm64 packages.
dist: build windows arm64
	@bash scripts/deps.sh --dist
	@bash scripts/dist.sh

bench: deps
	@bash bench/run.sh

# Stripped binaries, the manual pages, the README and examples; DESTDIR stages
# the tree elsewhere. `make uninstall` removes what the last install put in,
# and the folders it made.
# install-built is the install step alone, from the build in BUILD_DIR.
BUILD_DIR ?= build
install: build
	@$(MAKE) install-built BUILD_DIR=build

install-built:
	@bash scripts/install.sh "$(BUILD_DIR)" "$(PREFIX)" "$(DESTDIR)"

uninstall:
	@bash scripts/uninstall.sh "$(BUILD_DIR)/install_manifest.txt" "$(DESTDIR)"

# The Debian package, in build/.
deb: build
	@bash scripts/deb.sh build build

clean:
	rm -rf build build-test build-asan build-bench build-fuzz build-windows build-arm64 \
	  build-test-windows build-test-arm64 dist
