# Set-up, build, test and install commands for a Debian machine.
PRESET ?= default
BUILD_DIR = $(if $(filter default,$(PRESET)),build,build-$(PRESET))
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: deps deps-run configure configure-run build run test test-rest test-window install uninstall clean

# What running needs, and what the tests need besides.
deps-run:
	@sh scripts/deps.sh run
deps:
	@sh scripts/deps.sh test

# The libretro core (ombrix_libretro.so) is built for the tests and installed,
# not needed to run the program.
configure-run: deps-run
	cmake --preset $(PRESET) -DOMBRIX_LIBRETRO=$(if $(LIBRETRO),ON,OFF) $(CMAKE_ARGS)

configure: deps
	cmake --preset $(PRESET) -DOMBRIX_LIBRETRO=ON $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only the program and its free ROMs: the tests are not needed to run it.
run: configure-run
	cmake --build $(BUILD_DIR) -j $(JOBS) --target ombrix free_roms
	./$(BUILD_DIR)/ombrix $(ARGS)

# Every test, in two passes: the tests in a real window (label window) after
# the rest, so that no machine-load of other tests runs beside their key
# presses. LABELS=threads (say) runs only the tests with that label.
# test-rest and test-window are the two passes alone, on a build made before.
CTEST = ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) $(if $(LABELS),-L '$(LABELS)')
test: build
	@status=0; \
	$(MAKE) --no-print-directory test-rest || status=1; \
	$(MAKE) --no-print-directory test-window || status=1; \
	exit $$status
test-rest:
	$(CTEST) --no-tests=error -LE window
test-window:
	$(CTEST) --no-tests=ignore -L window

# PREFIX (default /usr/local) and DESTDIR (a staging folder) as usual.
install: LIBRETRO = 1
install: configure-run
	cmake --build $(BUILD_DIR) -j $(JOBS) --target ombrix free_roms manpage ombrix_libretro
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

uninstall:
	DESTDIR="$(DESTDIR)" sh scripts/uninstall.sh "$(DESTDIR)$(PREFIX)"

clean:
	rm -rf build build-release build-asan build-tsan
