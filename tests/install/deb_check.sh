#!/usr/bin/env bash
# Builds the Debian packages with CPack from the build folder and checks them as a distribution would: the
# program's package holds the desktop files under /usr and no development files, the development package holds
# those; Depends comes from the binary; no package but tocsinet-wake has maintainer scripts, none a lintian error. Then the program's
# package is unpacked into a throw-away root and started from there under Xvfb: its window shows with the desktop
# entry's window class and the theme icon, it finds its shipped sounds, and it writes
# $XDG_CONFIG_HOME/tocsinet/tocsinet.ini.
# Nothing is installed on the machine: everything happens in a temporary folder.
# Usage: deb_check.sh <build folder> <version> <application id>   (KEEP_TMP=1 keeps the work folder)
set -u
usage="usage: deb_check.sh <build folder> <version> <application id>"
build=$(realpath "${1:?$usage}")
version=${2:?$usage}
id=${3:?$usage}

. "$(dirname "$0")/../support/e2e.sh"
e2e_require deb_check cpack dpkg-deb dpkg-shlibdeps lintian Xvfb xdotool xprop
e2e_setup_tmp deb
e2e_kill_signal=KILL

finish() { e2e_summary; exit; }

arch=$(dpkg --print-architecture)
deb=$work/out/tocsinet_${version}_$arch.deb
dev=$work/out/tocsinet-dev_${version}_$arch.deb
if ! (cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || [ ! -f "$deb" ] || [ ! -f "$dev" ]; then
    cat "$work/cpack.log"
    ls "$work/out" 2>/dev/null
    fail "cpack did not make tocsinet_${version}_$arch.deb and tocsinet-dev_${version}_$arch.deb"
    finish
fi
pass "cpack made $(basename "$deb") and $(basename "$dev")"

contents() { dpkg-deb --contents "$1" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$'; }
contents "$deb" >"$work/deb.list"
contents "$dev" >"$work/dev.list"
echo "Files of tocsinet:"; sed 's/^/  /' "$work/deb.list"
echo "Files of tocsinet-dev:"; sed 's/^/  /' "$work/dev.list"

expected=(/usr/bin/tocsinet /usr/share/tocsinet/sounds/alarm.wav /usr/share/tocsinet/sounds/prealarm.wav
          "/usr/share/applications/$id.desktop" "/usr/share/metainfo/$id.metainfo.xml" /usr/share/man/man1/tocsinet.1.gz
          "/usr/share/icons/hicolor/scalable/apps/$id.svg" /usr/share/doc/tocsinet/copyright)
for size in 16 22 24 32 48 64 128 256; do expected+=("/usr/share/icons/hicolor/${size}x$size/apps/$id.png"); done
missing=()
for file in "${expected[@]}"; do grep -qxF "$file" "$work/deb.list" || missing+=("$file"); done
[ ${#missing[@]} -eq 0 ] && pass "tocsinet holds the program and its desktop files" || fail "tocsinet lacks ${missing[*]}"
outside=$(cat "$work/deb.list" "$work/dev.list" | grep -v '^/usr/')
[ -z "$outside" ] && pass "every file lies under /usr" || fail "files outside /usr: $outside"

# The split: headers, static libraries and the CMake package only in the development package.
devfiles=$(grep -E '^/usr/include/|\.a$|/cmake/' "$work/deb.list")
[ -z "$devfiles" ] || fail "development files in tocsinet: $devfiles"
for pattern in '^/usr/include/tocsinet/controls/MyEdit\.h$' '^/usr/lib/.*libtocsinet_controls\.a$' \
               '^/usr/lib/.*cmake/Tocsinet/TocsinetConfig\.cmake$'; do
    grep -qE "$pattern" "$work/dev.list" || fail "tocsinet-dev lacks $pattern"
done
[ -z "$devfiles" ] && ! grep -qE '^/usr/bin/|^/usr/share/(applications|icons)/' "$work/dev.list" &&
    pass "development files only in tocsinet-dev"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
missing=()
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libsndfile1 libpulse0; do
    grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || missing+=("$lib")
done
[ ${#missing[@]} -eq 0 ] && pass "Depends names the Qt, libsndfile and PulseAudio libraries" ||
    fail "Depends lacks ${missing[*]}"

# Caches (icons, menu, manual pages) are refreshed by the triggers of the packages that own them. The wake-up
# helper's package alone sets a capability in its postinst (checked by wake_deb_check.sh).
for package in "$work"/out/*.deb; do
    [[ $(basename "$package") == tocsinet-wake_* ]] && continue
    scripts=$(dpkg-deb --ctrl-tarfile "$package" | tar -t | grep -E 'preinst|postinst|prerm|postrm')
    [ -z "$scripts" ] || fail "$(basename "$package") has maintainer scripts: $scripts"
done
[ $failures -eq 0 ] && pass "no maintainer scripts"

lintian --tag-display-limit 0 "$work"/out/*.deb >"$work/lintian.log" 2>&1
echo "lintian:"; grep -v 'root privileges' "$work/lintian.log" | sed 's/^/  /'
errors=$(grep -c '^E:' "$work/lintian.log")
[ "$errors" -eq 0 ] && pass "lintian: no error ($(grep -c '^W:' "$work/lintian.log") warnings)" ||
    fail "lintian: $errors errors"

# The unpacked package, started from its own root as an ordinary user would run an installed program.
root=$work/root
dpkg-deb -x "$deb" "$root" || { fail "dpkg-deb -x"; finish; }
chmod 555 "$root/usr/bin" # as /usr/bin: no settings file beside the program
e2e_private_env
export XDG_CONFIG_HOME=$work/config XDG_DATA_DIRS=$root/usr/share:/usr/share
unset XDG_DATA_HOME
mkdir -p "$XDG_CONFIG_HOME"
as_user=()
if [ "$(id -u)" -eq 0 ]; then # root may write anywhere: run as an ordinary user
    chown nobody "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi

e2e_start_xvfb || { fail "Xvfb did not start"; finish; }

"${as_user[@]}" "$root/usr/bin/tocsinet" >"$work/tocsinet.log" 2>&1 &
prog=$!
e2e_track $prog
if win=$(e2e_wait_window $prog 20); then
    pass "the installed program shows its window"
    wm_class=$(xprop -id "$win" WM_CLASS | sed 's/.*= //')
    startup_class=$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/$id.desktop")
    grep -q "\"$startup_class\"\$" <<<"$wm_class" && pass "window class $wm_class matches StartupWMClass" ||
        fail "window class $wm_class, desktop entry says $startup_class"
    # The theme icon comes in every installed size; the built-in drawing stops at 64 px.
    xprop -id "$win" -notype 32c _NET_WM_ICON | tr -d ' ' | tr ',' '\n' >"$work/icon"
    # The property is a run of pictures, each: width, height, then width x height pixels.
    widths=$(awk 'NR == 1 { sub(/.*=/, "") } { v[NR] = $0 }
                  END { i = 1; while (i < NR) { print v[i]; i += 2 + v[i] * v[i + 1] } }' "$work/icon")
    grep -qx 256 <<<"$widths" && pass "window icon taken from the installed icon theme" ||
        fail "window icon sizes: $(echo $widths) (no 256 px picture from the theme)"
    kill -TERM $prog
    e2e_wait_exit $prog 10 || fail "SIGTERM did not end the program"
else
    fail "the installed program's window never appeared"
    cat "$work/tocsinet.log"
fi

ini=$XDG_CONFIG_HOME/tocsinet/tocsinet.ini
sounds=$root/usr/share/tocsinet/sounds
if [ -f "$ini" ]; then
    pass "settings written to \$XDG_CONFIG_HOME/tocsinet/tocsinet.ini"
    grep -qxF "AlarmSound=$sounds/alarm.wav" "$ini" && grep -qxF "PreAlarmSound=$sounds/prealarm.wav" "$ini" &&
        [ -s "$sounds/alarm.wav" ] && [ -s "$sounds/prealarm.wav" ] &&
        pass "the default sounds are the package's own files" ||
        fail "sounds: $(grep Sound= "$ini" | tr '\n' ' ')"
else
    fail "no settings in \$XDG_CONFIG_HOME: $(find "$work/config" "$root/usr/bin" -name '*.ini' 2>/dev/null)"
fi
finish
