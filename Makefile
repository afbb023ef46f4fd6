# Thin wrapper over the CMake presets. `make test PRESET=ci` is what CI runs.
PRESET ?= default
ARGS ?=
# Seconds each fuzz target runs under `make fuzz`.
FUZZ_SECONDS ?= 30
BUILD_DIR := build/$(PRESET)

# Let ccache hit across clones in other folders (CI builds a fresh clone elsewhere).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: deps configure build test run bench fuzz format check-format clean

deps:
	@scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

# As many tests at once as the machine has cores (a preset can only name a fixed number).
test: build
	@ctest --preset $(PRESET) --parallel $$(nproc)

run: build
	@if [ -x $(BUILD_DIR)/app/ostinel/ostinel ]; then \
		$(BUILD_DIR)/app/ostinel/ostinel $(ARGS); \
	else \
		echo "make run: the ostinel program is not built yet (only the engine libraries and their tests exist so far)" >&2; \
		exit 1; \
	fi

bench: build
	@set -e; for b in $(BUILD_DIR)/bench/*_bench; do \
		[ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done

# The fuzz targets have their own preset and build folder (build/fuzz), built with clang.
fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run

# Every C++ file of the tree (folders that do not exist yet are skipped).
CXX_FILES = find c k app bench fuzz \( -name '*.hpp' -o -name '*.cpp' -o -name '*.inl' \) 2>/dev/null

format: deps
	@$(CXX_FILES) | xargs -r clang-format -i

# Fails, naming each file, when a file differs from what `make format` would write.
check-format: deps
	@$(CXX_FILES) | xargs -r clang-format --dry-run --Werror

clean:
	@rm -rf build
