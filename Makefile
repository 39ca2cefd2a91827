# Set-up, build and test in one place, so that a fresh Debian machine needs nothing done by hand.

BUILD_DIR ?= build
PRESET    ?= release
SUDO      := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Everything the build, the tests and the run need. `dpkg -s` is asked first, so a second
# `make deps` installs nothing and needs no network.
DEB_PACKAGES := \
	g++ cmake ninja-build pkg-config \
	libgtest-dev libgmock-dev libbenchmark-dev \
	qt6-base-dev qt6-svg-dev qt6-image-formats-plugins libgl-dev \
	fonts-dejavu-core xvfb xauth poppler-utils \
	openbox xdotool x11-utils x11-apps netpbm libxcb1-dev locales clang-format \
	e2fsprogs strace bindfs

.PHONY: deps build test run install clean format check-format

deps:
	@missing=""; \
	for p in $(DEB_PACKAGES); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing Debian packages:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

test: build
	ctest --preset $(PRESET)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): the window needs a desktop session."; \
	  echo "On a machine without one, try: xvfb-run -a $(BUILD_DIR)/app/scaledown-benchmark"; \
	  exit 1; \
	fi
	$(BUILD_DIR)/app/scaledown-benchmark

# The layout the code follows is the one .clang-format describes; CI refuses a file that strays.
FORMATTED = $(shell git ls-files '*.cpp' '*.h' '*.c')

format: deps
	clang-format -i $(FORMATTED)

check-format: deps
	@clang-format --dry-run --Werror $(FORMATTED) && echo "Formatting: every file follows .clang-format"

install: build
	cmake --install $(BUILD_DIR) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD_DIR) build-*
