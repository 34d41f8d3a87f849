#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need,
# and only those that are missing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config   # compiler and build
    qtbase5-dev                        # Qt 5 Core, Gui, Widgets, PrintSupport, Concurrent, Network, Test, JPEG and offscreen plugins
    liblo-dev                          # OSC over UDP
    libkf5widgetsaddons-dev            # the message bar above the editor (KMessageWidget)
    ccache                             # rebuilds reuse what did not change
    fonts-dejavu-core                  # a font for the panes, menus and printing
    xvfb xauth xdotool                 # the real-window smoke test
    locales                            # localedef, for the test of a single-byte locale
    libx11-dev                         # the start-up benchmark watches the X server
    libxcb1-dev                        # the window notices when the X server destroys it
    desktop-file-utils appstream       # the install test: desktop entry and AppStream validators
    shared-mime-info libxml2-utils     # ... the file type
    groff-base man-db                  # ... the manual pages
    bash-completion                    # ... kvc's completion
    dpkg-dev lintian                   # the Debian package: dpkg-shlibdeps, and its judge
    graphviz                           # kvc routes --dot is checked by dot; the README graph
    neovim                             # a real client of kvc lsp, in the tests
    imagemagick                        # the README's pictures: their scripts are tested
    iproute2                           # the upload's verdicts are tested in network namespaces of their own
    dbus at-spi2-core python3-pyatspi  # the window as a screen reader meets it, over the AT-SPI bus
)

missing=()
for package in "${packages[@]}"; do
    case "$package" in \#*) break ;; esac
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
