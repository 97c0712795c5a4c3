#!/usr/bin/env bash
# Validates the desktop files, installs into a scratch prefix, builds the .deb and, when run
# as root (CI), installs it with apt and converts one file with the installed brimsel-cli.
# Usage: scripts/check-install.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/check-install.sh BUILD_DIR}
build=$(cd "$build" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

desktop-file-validate res/desktop/org.brimsel.Brimsel.desktop
appstreamcli validate --no-net res/desktop/org.brimsel.Brimsel.metainfo.xml

# One short conversion with a given brimsel-cli; the encoder comes from PATH.
convert_with() {
    local cli=$1 work
    work=$(mktemp -d -p "$scratch")
    ffmpeg -hide_banner -loglevel error -f lavfi -i "sine=frequency=440:duration=1" "$work/tone.wav"
    "$cli" -t mp3 -o "$work" "$work/tone.wav" >"$work/out.txt"
    test -s "$work/tone.mp3" || { cat "$work/out.txt"; echo "no output from $cli" >&2; exit 1; }
}

prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/brimsel-cli share/man/man1/brimsel-cli.1; do
    test -f "$prefix/$f" || { echo "not installed: $f" >&2; exit 1; }
done
if [ -x "$build/installable/brimsel" ]; then
    for f in bin/brimsel share/applications/org.brimsel.Brimsel.desktop \
             share/metainfo/org.brimsel.Brimsel.metainfo.xml \
             share/icons/hicolor/scalable/apps/org.brimsel.Brimsel.svg \
             share/icons/hicolor/16x16/apps/org.brimsel.Brimsel.png \
             share/icons/hicolor/256x256/apps/org.brimsel.Brimsel.png; do
        test -f "$prefix/$f" || { echo "not installed: $f" >&2; exit 1; }
    done
    "$prefix/bin/brimsel" --version
fi
# The probe helper, where the installed programs look for it (bin/../libexec/brimsel).
if [ -x "$build/src/probe/brimsel-probe" ]; then
    test -x "$prefix/libexec/brimsel/brimsel-probe" || { echo "not installed: libexec/brimsel/brimsel-probe" >&2; exit 1; }
fi
"$prefix/bin/brimsel-cli" --version
convert_with "$prefix/bin/brimsel-cli"
# An installed program carries no encoder and writes none beside itself.
if [ -e "$prefix/bin/ffmpeg" ]; then echo "the installed brimsel-cli wrote an encoder into bin/" >&2; exit 1; fi

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/brimsel_*.deb | head -n1)
depends=$(dpkg-deb -f "$deb" Depends)
echo "$(basename "$deb"): Depends: $depends"
case "$depends" in *ffmpeg*) ;; *) echo "the package does not depend on ffmpeg" >&2; exit 1 ;; esac

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" >/dev/null
    /usr/bin/brimsel-cli --version
    convert_with /usr/bin/brimsel-cli
    DEBIAN_FRONTEND=noninteractive apt-get remove -y brimsel >/dev/null
else
    echo "not root: the package was built but not installed"
fi
echo "install checks passed"
