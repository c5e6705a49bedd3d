# Zenfir: `make run` starts the editor, `make test` runs every test.
# Both first install the Debian packages that are missing and build.

PACKAGES := qt6-base-dev qt6-wayland libavcodec-dev libavformat-dev libswscale-dev \
  libswresample-dev libavutil-dev libsdl2-dev xvfb xauth ffmpeg g++-multilib cmake make \
  pkg-config libgtest-dev libgmock-dev libbenchmark-dev imagemagick xdotool clang \
  libclang-rt-14-dev fonts-noto-cjk libfreetype-dev libfontconfig-dev fonts-dejavu-core \
  desktop-file-utils appstream

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps configure build run test fuzz fuzz-build fuzz-long bench install deb clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

configure: deps
	@[ -f $(BUILD_DIR)/CMakeCache.txt ] || cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds only the program (and the plug-ins it loads), not the tests.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target zenfir example_filter example_audio
	./$(BUILD_DIR)/bin/zenfir

# make install [PREFIX=/usr/local] [DESTDIR=/tmp/stage]
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The .deb of the same install, under /usr, in $(BUILD_DIR).
deb: build
	cd $(BUILD_DIR) && cpack -G DEB

# The tests never skip for a missing program: the run stops first, naming its Debian package.
test: build
	@$(BUILD_DIR)/bin/zenfir_test_tools --gtest_filter='RequiredTools.EveryProgram*' --gtest_brief=1 || \
	  { echo "make test: a program the tests need is missing; install the package named above"; exit 1; }
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600
	$(MAKE) --no-print-directory fuzz

# libFuzzer targets, built with clang in a tree of their own, each run briefly.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 20
fuzz-build: deps
	@[ -f $(FUZZ_DIR)/CMakeCache.txt ] || CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENFIR_FUZZ=ON -DZENFIR_GUI=OFF -DZENFIR_TESTS=OFF -DZENFIR_BENCH=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS)

fuzz: fuzz-build
	@for f in $(FUZZ_DIR)/bin/fuzz_*; do \
	  [ -x "$$f" ] || continue; \
	  name=$$(basename $$f); corpus=$(FUZZ_DIR)/corpus/$$name; mkdir -p $$corpus; \
	  seeds=$$(ls -d tests/fuzz/seeds/$$name tests/fuzz/corpus/$$name 2>/dev/null); \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  if ! $$f -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -timeout=10 $$corpus $$seeds \
	       > $(FUZZ_DIR)/$$name.log 2>&1; then \
	    tail -40 $(FUZZ_DIR)/$$name.log; exit 1; \
	  fi; \
	  grep -E '^(Done|#[0-9]+ *DONE)' $(FUZZ_DIR)/$$name.log | tail -1; \
	done

# Each libFuzzer target for FUZZ_LONG_SECONDS on FUZZ_JOBS processes, starting from the
# corpus kept in tests/fuzz/corpus/ (small files made by our writers and by ffmpeg, see
# tools/make_fuzz_corpus.sh) and the seeds; what the run finds stays in $(FUZZ_DIR)/corpus-long/,
# a crash in $(FUZZ_DIR)/crashes/. FUZZ_TARGETS limits the run to some targets.
FUZZ_LONG_SECONDS ?= 600
FUZZ_JOBS ?= $(JOBS)
FUZZ_TARGETS ?=
fuzz-long: fuzz-build
	@mkdir -p $(FUZZ_DIR)/crashes
	@for name in $(or $(FUZZ_TARGETS),$$(cd $(FUZZ_DIR)/bin && ls fuzz_*)); do \
	  f=$(FUZZ_DIR)/bin/$$name; [ -x "$$f" ] || { echo "no fuzz target $$name"; exit 1; }; \
	  work=$(FUZZ_DIR)/corpus-long/$$name; mkdir -p $$work; \
	  inputs=$$(ls -d tests/fuzz/corpus/$$name tests/fuzz/seeds/$$name 2>/dev/null); \
	  echo "== $$name ($(FUZZ_LONG_SECONDS) s on $(FUZZ_JOBS) processes)"; \
	  if ! $$f -fork=$(FUZZ_JOBS) -max_total_time=$(FUZZ_LONG_SECONDS) -rss_limit_mb=2048 -timeout=10 \
	       -artifact_prefix=$(FUZZ_DIR)/crashes/$$name- $$work $$inputs > $(FUZZ_DIR)/$$name.long.log 2>&1; then \
	    tail -40 $(FUZZ_DIR)/$$name.long.log; echo "$$name: a crash, see $(FUZZ_DIR)/crashes/"; exit 1; \
	  fi; \
	  grep -E '^#[0-9]+' $(FUZZ_DIR)/$$name.long.log | tail -1; \
	done

bench: build
	./$(BUILD_DIR)/bin/zenfir_bench

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_DIR)
