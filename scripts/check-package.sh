#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it as a school PC would get it:
# unpacked into a temporary root with dpkg -x, the program there answers --version with the
# project's version without a display, the menu entry and the AppStream metainfo validate,
# the control file depends on the libraries and the packages the program needs at run time,
# the changelog and metainfo name the package's version, the manual page is there, and lintian
# finds neither errors nor warnings.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
fail() { echo "check-package: $*" >&2; exit 1; }

deb="$(bash "$root/scripts/package.sh")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp/root"
usr="$tmp/root/usr"

version="$(sed -n 's/^project(bookcheck VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
package_version="$(dpkg-deb -f "$deb" Version)"
[ "${package_version%-*}" = "$version" ] || fail "package version $package_version, project $version"
[ "$(dpkg-parsechangelog -l "$root/packaging/changelog" -S Version)" = "$package_version" ] ||
    fail "packaging/changelog has no entry for $package_version"
zcat "$usr/share/doc/bookcheck/changelog.Debian.gz" | cmp -s - "$root/packaging/changelog" ||
    fail "the installed changelog differs from packaging/changelog"
[ -f "$usr/share/doc/bookcheck/copyright" ] || fail "no copyright file"
metainfo="$usr/share/metainfo/org.example.bookcheck.metainfo.xml"
grep -m1 -o '<release version="[^"]*"' "$metainfo" | grep -qF "\"$version\"" ||
    fail "the newest release of the metainfo is not $version"

# Libraries come from dpkg-shlibdeps (libqt6gui6 holds the X11 platform plugin too); the rest is
# named in cmake/Packaging.cmake.
depends="$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//')"
for p in libqt6core6 libqt6gui6 libqt6widgets6 libsqlite3-0 libcurl4 'libicu[0-9]' \
    'libsodium[0-9]' 'libxlsxwriter[0-9]' fonts-ipafont qt6-translations-l10n \
    sound-theme-freedesktop; do
    grep -q "^$p" <<< "$depends" || fail "Depends lacks $p: $(dpkg-deb -f "$deb" Depends)"
done

answer="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/bookcheck" --version)"
[ "$answer" = "bookcheck $version" ] || fail "installed bookcheck --version said: $answer"

desktop="$usr/share/applications/bookcheck.desktop"
desktop-file-validate "$desktop"
program="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
[ -x "$usr/bin/$program" ] || fail "the menu entry starts $program, which the package lacks"
icon="$(sed -n 's/^Icon=//p' "$desktop")"
[ -f "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no icon $icon.svg"
# The file alone, then as installed: the tree check finds the menu entry the metainfo names.
{ appstreamcli validate --no-net "$metainfo" && appstreamcli validate-tree --no-net "$tmp/root"; } \
    > "$tmp/appstream.log" || { cat "$tmp/appstream.log"; fail "the metainfo does not validate"; }

man_page="$usr/share/man/man1/bookcheck.1.gz"
[ -f "$man_page" ] || fail "no manual page bookcheck(1)"
for option in --data-home --publish-library --help --version; do
    zcat "$man_page" | tr -d '\\' | grep -qF -- "$option" || fail "the manual page does not name $option"
done

# Lintian, as Debian checks a package: no error, no warning. Its informational tags are left.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" > "$tmp/lintian.log" 2>&1 ||
    { cat "$tmp/lintian.log"; fail "lintian found faults"; }
echo "check-package: $(basename "$deb") ok"
