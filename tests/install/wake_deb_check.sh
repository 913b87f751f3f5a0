#!/usr/bin/env bash
# The opt-in package tocsinet-wake: CPack builds it from the build folder; it holds the helper and its documents
# only, depends on libcap2-bin, has a postinst and no lintian error or warning. Installed with dpkg -i, its
# postinst gives the helper CAP_WAKE_ALARM (getcap), and the installed helper, run as an ordinary user, may then
# make a wake-up timer. The package is purged again at the end. Installing needs root: skipped (77) otherwise.
# Usage: wake_deb_check.sh <build folder> <version>   (KEEP_TMP=1 keeps the work folder)
set -u
usage="usage: wake_deb_check.sh <build folder> <version>"
build=$(realpath "${1:?$usage}")
version=${2:?$usage}

. "$(dirname "$0")/../support/e2e.sh"
if [ "$(id -u)" -ne 0 ]; then
    echo "wake_deb_check: installing a package needs root; skipped"
    exit 77
fi
e2e_require wake_deb_check cpack dpkg dpkg-deb lintian getcap setpriv
e2e_setup_tmp wake-deb

finish() { e2e_summary; exit; }

arch=$(dpkg --print-architecture)
deb=$work/out/tocsinet-wake_${version}_$arch.deb
helper=/usr/libexec/tocsinet/tocsinet-wake
if ! (cd "$build" && cpack -G DEB -D CPACK_COMPONENTS_ALL=Wake -B "$work/out") >"$work/cpack.log" 2>&1 ||
    [ ! -f "$deb" ]; then
    cat "$work/cpack.log"
    ls "$work/out" 2>/dev/null
    fail "cpack did not make $(basename "$deb")"
    finish
fi
pass "cpack made $(basename "$deb")"

files=$(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort | tr '\n' ' ')
expected="/usr/libexec/tocsinet/tocsinet-wake /usr/share/doc/tocsinet-wake/changelog.gz /usr/share/doc/tocsinet-wake/copyright "
[ "$files" = "$expected" ] && pass "the package holds the helper and its documents" || fail "files: $files"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
grep -qE '(^|, )libcap2-bin( |,|$)' <<<"$depends" && grep -qE '(^|, )libc6( |,|$)' <<<"$depends" &&
    pass "Depends names libcap2-bin (setcap) and the C library" || fail "Depends: $depends"
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'preinst|postinst|prerm|postrm' | tr '\n' ' ')
[ "$scripts" = "./postinst " ] && pass "a postinst and no other maintainer script" || fail "maintainer scripts: $scripts"

lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
echo "lintian:"; sed 's/^/  /' "$work/lintian.log"
if grep -qE '^[EW]:' "$work/lintian.log"; then
    fail "lintian: $(grep -c '^E:' "$work/lintian.log") errors, $(grep -c '^W:' "$work/lintian.log") warnings"
else
    pass "lintian: no error, no warning"
fi

if dpkg-query -W -f='${Status}' tocsinet-wake 2>/dev/null | grep -q 'install ok installed'; then
    fail "tocsinet-wake is installed already: not touched"
    finish
fi
purge() { dpkg --purge tocsinet-wake >>"$work/dpkg.log" 2>&1; }
if ! dpkg -i "$deb" >"$work/dpkg.log" 2>&1; then
    cat "$work/dpkg.log"
    fail "dpkg -i failed"
    purge
    finish
fi
pass "dpkg -i installed it"
caps=$(getcap "$helper")
echo "getcap: $caps"
grep -qE 'cap_wake_alarm[=+]ep$' <<<"$caps" && pass "its postinst gave the helper cap_wake_alarm+ep" ||
    fail "the helper's capabilities: '$caps'"

# The installed helper as an ordinary user: the capability lets it make the timer (whether this machine has a
# clock that can wake it is another matter, reported as clock=...).
status=$(echo quit | setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$helper" | head -n 1)
echo "helper as nobody: $status"
grep -q ' timer=ok ' <<<"$status" && pass "the installed helper may make a wake-up timer as an ordinary user" ||
    fail "the installed helper as nobody said '$status'"

purge
[ ! -e "$helper" ] && pass "dpkg --purge removed it" || fail "$helper is still there after the purge"
finish
