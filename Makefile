# Set-up, build, run and test in one step each; see README.md.
JOBS ?= $(shell nproc)
BUILD ?= build/release
ASAN_BUILD ?= build/asan
ARGS ?= --transport tcp --log-level info
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local

CMAKE_GEN := -G Ninja

.PHONY: all deps build install run test test-asan bench fuzz clean

all: build

deps:
	@./scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZARN_WERROR=$(or $(ZARN_WERROR),OFF)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Installs zarn-lsp into $(PREFIX)/bin; `PREFIX=~/.local make install`
# needs no root.
install: build
	cmake --install $(BUILD) --prefix "$(PREFIX)"

run: build
	./$(BUILD)/zarn-lsp $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARN_SANITIZE=ON -DZARN_BUILD_BENCH=OFF

test-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# Builds the fuzz targets (clang, in build/fuzz) and runs each for FUZZ_SECONDS.
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) ./scripts/fuzz

bench: build
	./$(BUILD)/bench/zarn_bench $(BENCH_ARGS)

clean:
	rm -rf build
