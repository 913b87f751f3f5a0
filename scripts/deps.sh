#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Tocsinet need, or names them when not root.
# Usage: scripts/deps.sh run|test|bench
set -euo pipefail

build=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libsndfile1-dev libpulse-dev libasound2-dev
       libgl-dev)
build+=(qt6-svg-dev) # the scalable application icon is written at build time
build+=(qt6-tools-dev libqt6opengl6-dev) # the Qt Designer plugin's interfaces; Qt6::Designer's CMake package needs OpenGL's
build+=(libxlsxwriter-dev) # the spreadsheet server's .xlsx files
build+=(libxcb1-dev) # the window-manager messages that Qt does not send, the notification area coming and going
build+=(libpq-dev libsqlite3-dev) # the engines' own calls that stop a running statement (the drivers load the libraries)
build+=(libwayland-dev wayland-protocols qt6-base-private-dev) # window activation on Wayland: the protocol client and Qt's connection
runtime=(libqt6sql6-sqlite)
runtime+=(qt6-wayland) # a Wayland session whose X server is missing or gone, and native Wayland when chosen
runtime+=(libwayland-client0) # the program speaks to the Wayland compositor itself to ask for activation
test=(libgtest-dev libgmock-dev googletest libbenchmark-dev clang libclang-rt-14-dev xvfb xauth x11-utils xdotool
      trayer pulseaudio pulseaudio-utils sox libsox-fmt-mp3 dbus dbus-daemon python3-dbus)
test+=(gnumeric) # ssconvert reads the exported workbooks back
test+=(libreoffice-calc-nogui) # soffice reads them back too: two readers, two ways to find a malformed file
test+=(lame libasound2-plugins) # the sound test's mp3, and its way from ALSA to its own sound server
# The packaging checks: CPack's dependency list, the validators, the icon readers and the icon theme.
test+=(dpkg-dev file lintian desktop-file-utils appstream groff man-db imagemagick librsvg2-bin hicolor-icon-theme)
test+=(postgresql libqt6sql6-psql) # the data tests' private PostgreSQL server and Qt's driver for it
test+=(openbox libsm-dev) # the main window under a real window manager, and a stand-in session manager
test+=(python3-gi) # the main loop of the stand-in notification service (python3-dbus only recommends it)
test+=(pipewire pipewire-bin pipewire-pulse wireplumber stress-ng) # every ring heard whole on either server, under load
test+=(sway waybar) # native Wayland: a compositor to run headless and a tray that arrives late
test+=(dunst) # a notification service on sway whose click brings no activation token
test+=(weston) # native Wayland with no tray, in a compositor that ignores a minimise
test+=(xfwm4 xfce4-panel) # Xfce's window manager and its panel, whose tray takes both kinds of icon
test+=(kwin-wayland kwin-style-breeze) # KDE's compositor nested in an X server, with the title bar its users see
test+=(libcap2-bin) # the wake-up helper's capability: setcap in its tests and its package, getcap to check it

# Only the benchmarks need these (installing chrony may replace the machine's own time daemon).
bench=(chrony ntpsec-ntpdig python3-xlib)

want=("${build[@]}" "${runtime[@]}")
[ "${1:-run}" = test ] && want+=("${test[@]}")
[ "${1:-run}" = bench ] && want+=("${test[@]}" "${bench[@]}")

missing=()
for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Tocsinet needs these Debian packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
fi
echo "Installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
