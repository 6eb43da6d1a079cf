# The two commands of a fresh machine: `make run` and `make test`. Everything else is a helper.
BUILD_DIR   ?= build
BUILD_TYPE  ?= RelWithDebInfo
CMAKE_FLAGS ?=
CTEST_FLAGS ?=
JOBS        ?= $(shell nproc)
PACKAGE_DIR ?= build-package

.PHONY: deps configure build test run demo package test-asan test-tsan fuzz-smoke bench-smoke ci format format-check

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

run: build
	@echo "olvex-student: the login window asks for a teacher ID, a seat number and a name. Connect asks the"
	@echo "relay-server lookup (built in: https://127.0.0.1:8443, unless the settings or the build name another;"
	@echo "see the README): with no lookup service there it shows \"Failed to access to the URL page.\" and the"
	@echo "agent ends when you press OK."
	@echo "To see a whole class played on this machine, run: make demo"
	$(BUILD_DIR)/app/olvex-student

# The Debian package olvex-student_<version>_amd64.deb (and its -dbgsym .ddeb) in $(PACKAGE_DIR), built
# for /usr with Debian's compiler and linker flags (dpkg-buildflags, every hardening feature on).
DEB_BUILDFLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package: deps
	cmake -S . -B $(PACKAGE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
	    -DOLVEX_BUILD_TESTS=OFF -DOLVEX_BUILD_BENCH=OFF \
	    "-DCMAKE_C_FLAGS=$(shell $(DEB_BUILDFLAGS) CFLAGS) $(shell $(DEB_BUILDFLAGS) CPPFLAGS)" \
	    "-DCMAKE_CXX_FLAGS=$(shell $(DEB_BUILDFLAGS) CXXFLAGS) $(shell $(DEB_BUILDFLAGS) CPPFLAGS)" \
	    "-DCMAKE_EXE_LINKER_FLAGS=$(shell $(DEB_BUILDFLAGS) LDFLAGS)" $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_DIR) -j $(JOBS)
	cd $(PACKAGE_DIR) && cpack -G DEB

# A scripted class on loopback (console, relay, lookup: the program of demo/) and the agent joining
# it in a scratch home.
demo: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target olvex-student olvex-demo-peers
	scripts/demo $(BUILD_DIR)

# Debug build with AddressSanitizer and UndefinedBehaviorSanitizer, every test.
test-asan:
	$(MAKE) test BUILD_DIR=build-asan BUILD_TYPE=Debug \
	    CMAKE_FLAGS="-DOLVEX_SANITIZE=address -DOLVEX_BUILD_BENCH=OFF $(CMAKE_FLAGS)"

# ThreadSanitizer over the threaded suites (ctest label "threaded").
test-tsan:
	$(MAKE) test BUILD_DIR=build-tsan BUILD_TYPE=RelWithDebInfo \
	    CMAKE_FLAGS="-DOLVEX_SANITIZE=thread -DOLVEX_BUILD_BENCH=OFF $(CMAKE_FLAGS)" CTEST_FLAGS="-L threaded"

# Builds the libFuzzer targets with clang and runs each briefly over its seed corpus.
fuzz-smoke: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DOLVEX_BUILD_FUZZ=ON -DOLVEX_BUILD_TESTS=OFF -DOLVEX_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS)
	scripts/fuzz-smoke build-fuzz

# Runs every benchmark program of the build once, briefly: each must end with status 0.
bench-smoke: build
	scripts/bench-smoke $(BUILD_DIR)

ci:
	bash .ci/run

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Fails on any tracked source that clang-format would change (the repository's .clang-format).
format-check:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
