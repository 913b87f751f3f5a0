#!/usr/bin/env bash
# Installs the build into a scratch root (DESTDIR, prefix /usr, as the package does), then checks what a desktop
# needs from it with the tools distributions use: the menu entry (desktop-file-validate), the AppStream data
# (appstreamcli), every icon readable at its stated size, and the manual page rendered by groff and man without a
# warning. The entry, the icon, the AppStream id and the binary must name each other.
# Usage: install_check.sh <build folder> <application id>   (KEEP_TMP=1 keeps the work folder)
set -u
build=$(realpath "${1:?usage: install_check.sh <build folder> <application id>}")
id=${2:?usage: install_check.sh <build folder> <application id>}

for tool in desktop-file-validate appstreamcli identify rsvg-convert groff man; do
    command -v "$tool" >/dev/null || { echo "install_check: $tool is missing (scripts/deps.sh test installs it)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tocsinet-install.XXXXXX)
cleanup() { [ -n "${KEEP_TMP:-}" ] && echo "kept $work" || rm -rf "$work"; }
trap cleanup EXIT

failures=0
passed=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passed=$((passed + 1)); }

root=$work/root
if ! DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "0 passed, 1 failed"
    exit 1
fi
share=$root/usr/share
echo "Installed files:"
(cd "$root" && find . -type f -o -type l | sort | sed 's/^\./  /')

sizes=(16 22 24 32 48 64 128 256)
expected=(usr/bin/tocsinet usr/share/tocsinet/sounds/alarm.wav usr/share/tocsinet/sounds/prealarm.wav
          "usr/share/applications/$id.desktop" "usr/share/metainfo/$id.metainfo.xml"
          usr/share/man/man1/tocsinet.1.gz "usr/share/icons/hicolor/scalable/apps/$id.svg")
for size in "${sizes[@]}"; do expected+=("usr/share/icons/hicolor/${size}x$size/apps/$id.png"); done
missing=()
for file in "${expected[@]}"; do [ -f "$root/$file" ] || missing+=("$file"); done
[ ${#missing[@]} -eq 0 ] && pass "every desktop file is installed under /usr" || fail "not installed: ${missing[*]}"

desktop=$share/applications/$id.desktop
out=$(desktop-file-validate "$desktop" 2>&1); code=$?
echo "desktop-file-validate: exit $code${out:+, said:}"; [ -n "$out" ] && echo "$out"
[ $code -eq 0 ] && [ -z "$out" ] && pass "desktop-file-validate: no error, warning or hint" ||
    fail "desktop-file-validate reported problems"

metainfo=$share/metainfo/$id.metainfo.xml
out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1); code=$?
echo "appstreamcli validate --no-net: exit $code"; echo "$out"
[ $code -eq 0 ] && ! grep -q '^E:' <<<"$out" && pass "appstreamcli validate: no error" ||
    fail "appstreamcli validate reported errors"

# The names that tie the pieces together: a renamed id or binary in one of them breaks the launcher silently.
key() { sed -n "s/^$1=//p" "$desktop" | head -n1; }
exec_name=$(key Exec | cut -d' ' -f1)
problems=()
[ "$(key Icon)" = "$id" ] || problems+=("Icon=$(key Icon)")
[ -x "$root/usr/bin/$exec_name" ] || problems+=("Exec=$exec_name is not an installed program")
grep -q "<id>$id</id>" "$metainfo" || problems+=("AppStream id")
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || problems+=("launchable")
grep -q "<binary>$exec_name</binary>" "$metainfo" || problems+=("provides binary")
[ ${#problems[@]} -eq 0 ] && pass "entry, icon, AppStream id and binary agree" || fail "mismatched: ${problems[*]}"

# identify decodes each picture and rsvg-convert renders the SVG at its own size, so a truncated, mislabelled or
# wrongly sized file fails here.
bad=()
for size in "${sizes[@]}"; do
    got=$(identify -format '%m %w %h' "$share/icons/hicolor/${size}x$size/apps/$id.png" 2>&1)
    [ "$got" = "PNG $size $size" ] || bad+=("${size}x$size reads as '$got'")
done
svg=$share/icons/hicolor/scalable/apps/$id.svg
got=$(rsvg-convert "$svg" 2>&1 | identify -format '%m %w %h' - 2>&1)
[ "$got" = "PNG 32 32" ] || bad+=("the SVG renders as '$got'")
[ ${#bad[@]} -eq 0 ] && pass "icons: PNG at ${sizes[*]} px and a 32 x 32 SVG" || fail "icons: ${bad[*]}"

page=$root/usr/share/man/man1/tocsinet.1.gz
warnings=$( (zcat "$page" | groff -ww -man -z) 2>&1)
[ -z "$warnings" ] && pass "groff -ww -man: no warning" || fail "groff -ww -man: $warnings"
export MAN_DISABLE_SECCOMP=1 # the page is ours; a container may refuse the sandbox
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
if [ -z "$warnings" ] && grep -q 'tocsinet.ini' <<<"$text" && grep -q 'SIGTERM' <<<"$text"; then
    pass "man -l: shows the page without warning"
else
    fail "man -l: '$warnings'"
fi

echo "$passed passed, $failures failed"
[ $failures -eq 0 ]
