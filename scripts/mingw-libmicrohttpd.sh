#!/usr/bin/env bash
# Builds libmicrohttpd for 64-bit Windows (mingw-w64, static, plain HTTP) from Debian's own
# source package of the release this machine runs, for zorvi-alpaca.exe:
#   scripts/mingw-libmicrohttpd.sh BUILD_FOLDER
# installs it into BUILD_FOLDER/libmicrohttpd-root (include/, lib/, and its licence and Debian
# version in share/doc/libmicrohttpd/) and prints that folder last.
# Debian ships no mingw build of the library, and its binary packages hold only Linux code.
#
# Every file is checked along a chain that starts at the archive keys apt trusts: the release
# file's signature (gpgv, debian-archive-keyring), the source index against the release file,
# the .dsc against the index, each tarball against the .dsc. dpkg-source unpacks it with
# Debian's patches. Once built, the folder is kept: a second run neither fetches nor builds
# (remove BUILD_FOLDER/libmicrohttpd-root to take a newer Debian revision).
#
# Needs curl, gpgv, debian-archive-keyring, xz-utils, dpkg-dev, make and mingw-w64 (scripts/ports.sh
# mingw installs them); ZORVI_PORT_JOBS sets make's parallelism.
set -euo pipefail

build=${1:?usage: scripts/mingw-libmicrohttpd.sh BUILD_FOLDER}
mkdir -p "$build"
build=$(cd "$build" && pwd)
root=$build/libmicrohttpd-root
work=$build/libmicrohttpd
if [ -f "$root/.built" ]; then
  echo "$root"
  exit 0
fi

archive=https://deb.debian.org/debian
release=${ZORVI_DEBIAN_RELEASE:-bookworm}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
host=x86_64-w64-mingw32
log=$work/build.log
rm -rf "$work"
mkdir -p "$work/download"
cd "$work/download"

fail() {
  echo "mingw-libmicrohttpd: $*" >&2
  exit 1
}

fetch() {
  curl --proto '=https' --tlsv1.2 -fsSL --retry 3 -o "$2" "$1" || fail "could not fetch $1"
}

# check FILE SHA256: the file's digest, or stop.
check() {
  [ -n "$2" ] || fail "no SHA-256 known for $1"
  echo "$2  $1" | sha256sum --check --quiet - >/dev/null 2>&1 || fail "$1 does not match its SHA-256 $2"
}

# The release file, signed with the archive's keys.
fetch "$archive/dists/$release/InRelease" InRelease
gpgv --keyring "$keyring" --output Release InRelease 2>gpgv.log || {
  cat gpgv.log >&2
  fail "the signature of $release's InRelease does not verify against $keyring"
}
index=main/source/Sources.xz
index_sha=$(awk -v name="$index" '/^SHA256:/ { in256 = 1; next } /^[^ ]/ { in256 = 0 }
  in256 && $3 == name { print $1 }' Release)
fetch "$archive/dists/$release/$index" Sources.xz
check Sources.xz "$index_sha"

# The source package's paragraph of the index: version, folder and the .dsc's digest.
# awk reads the index to its end: xz, stopped early, would fail the pipe.
xz -dc Sources.xz | awk '/^Package: libmicrohttpd$/ && !done { on = 1 } on && /^$/ { on = 0; done = 1 } on' >paragraph
[ -s paragraph ] || fail "$release's source index has no libmicrohttpd"
version=$(sed -n 's/^Version: //p' paragraph)
directory=$(sed -n 's/^Directory: //p' paragraph)
# The files' digests: "sha256 size name" lines under Checksums-Sha256.
digests() {
  awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 } on && NF == 3 { print $1, $3 }' "$1"
}
dsc=libmicrohttpd_${version#*:}.dsc
fetch "$archive/$directory/$dsc" "$dsc"
check "$dsc" "$(digests paragraph | awk -v name="$dsc" '$2 == name { print $1 }')"
digests "$dsc" >tarballs
[ -s tarballs ] || fail "$dsc lists no files"
while read -r sha name; do
  fetch "$archive/$directory/$name" "$name"
  check "$name" "$sha"
done <tarballs
echo "mingw-libmicrohttpd: libmicrohttpd $version from $release, checked; building for $host" >&2

# The .dsc's own signature is the uploader's, whose keyring is not installed here (dpkg-source
# says it cannot check it): the signed index vouches for the .dsc instead.
dpkg-source -x "$dsc" "$work/source" >"$log" 2>&1 || {
  cat "$log" >&2
  fail "dpkg-source could not unpack $dsc"
}
mkdir -p "$work/objects"
cd "$work/objects"
{
  "$work/source/configure" --host=$host --prefix="$root" --enable-static --disable-shared --disable-https \
    --disable-doc --disable-examples --disable-curl &&
    # configure marks the public functions dllexport for every mingw build, a static one too,
    # which would make each program linked with it export them all: plain extern here.
    sed -i 's/^#define _MHD_EXTERN .*/#define _MHD_EXTERN extern/' MHD_config.h &&
    grep -qx '#define _MHD_EXTERN extern' MHD_config.h &&
    make -j "${ZORVI_PORT_JOBS:-4}" && make install
} >>"$log" 2>&1 || {
  tail -60 "$log" >&2
  fail "the build failed (whole log: $log)"
}
# The terms the Windows package ships beside the program that links it (LGPL-2.1+).
install -D -m 644 "$work/source/debian/copyright" "$root/share/doc/libmicrohttpd/copyright"
install -D -m 644 "$work/source/COPYING" "$root/share/doc/libmicrohttpd/COPYING"
echo "$version" >"$root/share/doc/libmicrohttpd/version"
echo "$version" >"$root/.built"
echo "$root"
