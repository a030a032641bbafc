#!/usr/bin/env bash
# Packs an already built tree into the Debian package, unpacks it into a scratch root and checks that
# the installed files are there and that the installed application starts from that root.
# Usage: scripts/check-package.sh [build-dir]    (default: $KALVENOR_BUILD_DIR or build/)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$(cd "${1:-${KALVENOR_BUILD_DIR:-$root/build}}" && pwd)"

deb="$("$root/scripts/package.sh" "$build_dir")"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch"

failures=0
fail() {
  echo "package check: $*" >&2
  failures=$((failures + 1))
}

app=usr/lib/kalvenorapp
suite=$app/resources/qxsuite/linux
for program in usr/bin/kalvenorapp usr/bin/qxtool $app/kalvenorapp $app/qxtool \
  $suite/Morvik $suite/qx2k $suite/sketra-2006; do
  [[ -f "$scratch/$program" && -x "$scratch/$program" ]] || fail "missing program $program"
done
for file in $app/qxgui/css/general.qss $app/qxgui/icons/logo.svg $app/resources/atom_info.json \
  $app/resources/pcr_docs.json $app/resources/manual/index.html $app/resources/manual/manual.css \
  usr/share/applications/kalvenorapp.desktop usr/share/mime/packages/kalvenorapp.xml \
  usr/share/icons/hicolor/scalable/apps/kalvenorapp.svg usr/share/doc/kalvenorapp/copyright \
  usr/share/doc/kalvenorapp/changelog.Debian.gz usr/share/man/man1/kalvenorapp.1.gz \
  usr/share/man/man1/qxtool.1.gz; do
  [[ -f "$scratch/$file" ]] || fail "missing file $file"
done

desktop="$scratch/usr/share/applications/kalvenorapp.desktop"
if [[ -f "$desktop" ]]; then
  grep -qx 'Exec=kalvenorapp %f' "$desktop" || fail "desktop entry does not open files with kalvenorapp"
  grep -qx 'MimeType=application/x-kalvenorapp-project;' "$desktop" || fail "desktop entry lacks the MIME type"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop entry is not valid"
  fi
fi
mime="$scratch/usr/share/mime/packages/kalvenorapp.xml"
if [[ -f "$mime" ]]; then
  grep -q '<glob pattern="\*.qxapp"/>' "$mime" || fail "MIME type does not cover *.qxapp"
  if command -v xmllint >/dev/null; then xmllint --noout "$mime" || fail "MIME XML is not well formed"; fi
fi

copyright="$scratch/usr/share/doc/kalvenorapp/copyright"
if [[ -f "$copyright" ]]; then
  head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not in the Debian copyright format"
fi
for page in kalvenorapp qxtool; do
  man_page="$scratch/usr/share/man/man1/$page.1.gz"
  if [[ -f "$man_page" ]] && ! zcat "$man_page" | grep -q "^\.TH ${page^^} 1"; then
    fail "man page of $page is not readable"
  fi
done
maintainer="$(dpkg-deb --field "$deb" Maintainer)"
if [[ "$maintainer" == *"@example."* || -z "$maintainer" ]]; then fail "placeholder maintainer: $maintainer"; fi

depends="$(dpkg-deb --field "$deb" Depends)"
for library in libqt6widgets6 libqt6svg6 libqcustomplot; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"
[[ "$(dpkg-deb --field "$deb" Version)" == "$version"* ]] || fail "package version is not $version"

export QT_QPA_PLATFORM=offscreen
shown="$("$scratch/usr/bin/kalvenorapp" --version)" || fail "kalvenorapp --version failed"
[[ "$shown" == "KalvenorAPP $version" ]] || fail "kalvenorapp --version shows '$shown'"
# From a foreign folder, so nothing of the source or build tree is found by accident.
(cd "$scratch" && "$scratch/usr/bin/kalvenorapp" --check-install) || fail "installed kalvenorapp does not start"
"$scratch/usr/bin/qxtool" help >/dev/null || fail "installed qxtool does not run"

if ((failures)); then
  echo "package check failed ($failures problems): $deb" >&2
  exit 1
fi
echo "package check passed: $deb"
