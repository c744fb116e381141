#!/bin/bash
# One version everywhere a user reads one: the header that holds it, the
# built programs and library, the manual pages, the Debian changelog and
# the Python package's metadata. (id3sift -v keeps its own fixed line,
# which its test checks.)
# Usage: version_test.sh SOURCE_DIR BUILD_DIR ID3SIFT_BATCH
set -euo pipefail
source_dir=$1 build_dir=$2 batch=$3
pc=$build_dir/id3sift.pc.in  # as configured, but for the prefix
fail() { echo "version_test: $*" >&2; exit 1; }

version=$(sed -n 's/^#define ID3SIFT_VERSION_STRING "\(.*\)"$/\1/p' "$source_dir/include/id3sift/version.h")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "no version in include/id3sift/version.h"
for part in MAJOR MINOR PATCH; do
    number=$(sed -n "s/^#define ID3SIFT_VERSION_$part \([0-9]*\)$/\1/p" "$source_dir/include/id3sift/version.h")
    parts+=("$number")
done
[[ "${parts[0]}.${parts[1]}.${parts[2]}" == "$version" ]] ||
    fail "ID3SIFT_VERSION_MAJOR/MINOR/PATCH say ${parts[*]}, the string $version"

[[ $("$batch" --version) == "id3sift-batch $version" ]] || fail "id3sift-batch --version: $("$batch" --version)"
grep -qx "Version: $version" "$pc" || fail "$pc: $(grep '^Version' "$pc")"
grep -q "^set(PACKAGE_VERSION \"$version\")$" "$build_dir/id3siftConfigVersion.cmake" ||
    fail "the CMake package is not of version $version"
for page in "$source_dir"/doc/*.1; do
    grep -q "^\.TH .* \"id3sift $version\" " "$page" || fail "$page: $(head -n1 "$page")"
done
grep -qx '\.B id3sift\\-batch '"$version" "$source_dir/doc/id3sift-batch.1" ||
    fail "id3sift-batch.1 does not show the --version line"
[[ $(head -n1 "$source_dir/packaging/changelog") == "id3sift ($version) "* ]] ||
    fail "packaging/changelog: $(head -n1 "$source_dir/packaging/changelog")"
grep -qx 'dynamic = \["version"\]' "$source_dir/pyproject.toml" ||
    fail "pyproject.toml writes a version of its own"
# The shared library: its file and SONAME carry the version and its major.
[[ -f $build_dir/libid3sift.so.$version ]] || fail "no $build_dir/libid3sift.so.$version"
soname=$(objdump -p "$build_dir/libid3sift.so.$version" | awk '$1 == "SONAME" { print $2 }')
[[ $soname == "libid3sift.so.${parts[0]}" ]] || fail "the library's SONAME is $soname"
# The Python module, where the build made it.
for module in "$build_dir"/python/id3sift/_id3sift*.so; do
    [[ -f $module ]] || continue
    got=$(cd / && PYTHONPATH="$build_dir/python" /usr/bin/python3 -c 'import id3sift; print(id3sift.__version__)')
    [[ $got == "$version" ]] || fail "the Python module says $got"
done
echo "version_test: $version everywhere"
