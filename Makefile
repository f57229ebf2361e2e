# Set-up, build and test commands for a Debian machine.
PRESET ?= default
BUILD_DIR = $(if $(filter default,$(PRESET)),build,build-$(PRESET))
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test clean

deps:
	@sh scripts/deps.sh

configure: deps
	cmake --preset $(PRESET) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only the program and its free ROMs: the tests are not needed to run it.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target ombrix free_roms
	./$(BUILD_DIR)/ombrix $(ARGS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-release build-asan build-tsan
