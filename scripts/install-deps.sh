#!/usr/bin/env bash
# Installs the Debian packages that are missing, and only those:
#
#   scripts/install-deps.sh            what building, running and testing need
#                                      (scripts/test.sh, fuzzing with clang included)
#   scripts/install-deps.sh --program  what building and running the program
#                                      alone need (scripts/run.sh)
set -euo pipefail

# Building and running the program.
program=(
    build-essential cmake pkg-config   # compiler and build
    ninja-build                        # builds a first start faster than make
    qtbase5-dev                        # Qt 5 Core, Gui, Widgets, PrintSupport, Concurrent, Network, Test, JPEG and offscreen plugins
    liblo-dev                          # OSC over UDP
    libkf5widgetsaddons-dev            # the message bar above the editor (KMessageWidget)
    libxcb1-dev                        # the window notices when the X server destroys it
    ccache                             # rebuilds reuse what did not change
    fonts-dejavu-core                  # a font for the panes, menus and printing
)
# ... and what the tests, the sanitizer build and the fuzzers need besides.
tests=(
    clang libclang-rt-dev              # scripts/fuzz.sh: libFuzzer builds with clang
    clang-format                       # scripts/format.sh --check: every C++ file formatted
    xvfb xauth xdotool                 # the real-window smoke test
    locales                            # localedef, for the test of a single-byte locale
    libx11-dev                         # the start-up benchmark watches the X server
    desktop-file-utils appstream       # the install test: desktop entry and AppStream validators
    shared-mime-info libxml2-utils     # ... the file type
    groff-base man-db mandoc           # ... the manual pages (mandoc -Tlint judges them)
    bash-completion                    # ... kvc's completion
    dpkg-dev lintian                   # the Debian package: dpkg-shlibdeps, and its judge
    graphviz                           # kvc routes --dot is checked by dot; the README graph
    neovim                             # a real client of kvc lsp, in the tests
    vim libkf5syntaxhighlighting-tools # the highlighting definitions, read by Vim, Kate's engine,
    gir1.2-gtksource-4 python3-gi      # ... GtkSourceView (through Debian's python3)
    libgtksourceview-4-common          # ... and checked against GtkSourceView's schema
    imagemagick                        # the README's pictures: their scripts are tested
    iproute2                           # the upload's verdicts are tested in network namespaces of their own
    mousepad featherpad                # the window benchmarks measure against two other editors
    dbus at-spi2-core python3-pyatspi  # the window as a screen reader meets it, over the AT-SPI bus
    x11-utils                          # xprop: where that bus is written on the X screen
)

packages=("${program[@]}")
[ "${1-}" = --program ] || packages+=("${tests[@]}")

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
