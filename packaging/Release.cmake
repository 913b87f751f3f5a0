# The release that PROJECT_VERSION names: its date goes into the AppStream releases, the manual page and the
# packages' changelog. Change it together with the version in the top-level project().
set(TOCSINET_RELEASE_DATE 2026-12-12)
set(TOCSINET_RELEASE_DATE_RFC2822 "Sat, 12 Dec 2026 12:00:00 +0000")
