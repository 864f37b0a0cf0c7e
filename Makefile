# make run  - set up, build the release program and start it
# make test - set up, build the testing program and run every suite
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup web release testing asan run test test-native test-asan test-web test-e2e bench clean

all: release

setup:
	scripts/setup

web: setup
	cd web && npm run build

release: web
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build build/release -j $(JOBS)

testing: web
	cmake -S . -B build/testing -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLFEN_TESTING=ON $(CMAKE_FLAGS)
	cmake --build build/testing -j $(JOBS)

asan: web
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLFEN_TESTING=ON -DQUILLFEN_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build/asan -j $(JOBS)

run: release
	build/release/native/quillfen

test: testing asan
	$(MAKE) --no-print-directory test-native test-asan test-web test-e2e

# A test that fails is run once more (its first output stays in the log): on a loaded machine a
# timing test can miss once; one that fails twice fails the run.
test-native:
	ctest --test-dir build/testing --output-on-failure --repeat until-pass:2 -j $(JOBS)

test-asan:
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build/asan --output-on-failure --repeat until-pass:2 -j $(JOBS) -LE no_asan

test-web:
	cd web && QUILLFEN_LOCAL_DRIVER=$(CURDIR)/build/testing/native/quillfen_local_driver npx vitest run

test-e2e:
	cd e2e && QUILLFEN_BIN=$(CURDIR)/build/testing/native/quillfen scripts/run

bench: web
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLFEN_BENCH=ON -DQUILLFEN_TESTING=ON $(CMAKE_FLAGS)
	cmake --build build/bench -j $(JOBS)
	bench/run

clean:
	rm -rf build web/dist
