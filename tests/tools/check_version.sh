#!/usr/bin/env bash
# The build's version rule (cmake/BuildVersion.cmake) on a scratch repository:
#   check_version.sh CMAKE SOURCE_DIR
# a build of the commit tagged v<VERSION> is <VERSION>; every later commit's build is greater
# in Debian's order than the one before it and than the release, and smaller than the next
# release; a source tree without git is <VERSION>.
set -euo pipefail
cmake=$1
source=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
version_of() { # the version a build of $1 gets
    "$cmake" -DSOURCE_DIR="$1" -DTEMPLATE="$source/src/Version.h.in" -DHEADER="$work/Version.h" \
        -DTEXT="$work/version.txt" -P "$source/cmake/BuildVersion.cmake" >/dev/null
    cat "$work/version.txt"
}
commit_at() { # a commit in $repo at the time $1 (seconds since 1970)
    echo "$1" >>"$repo/file"
    git -C "$repo" add file
    GIT_COMMITTER_DATE="@$1 +0800" GIT_AUTHOR_DATE="@$1 +0800" git -C "$repo" commit -q -m "at $1"
}

repo=$work/repo
mkdir "$repo"
git -C "$repo" init -q
git -C "$repo" config user.email test@example.invalid
git -C "$repo" config user.name test
echo 1.1.0 >"$repo/VERSION"
commit_at 1767225600 # 2026-01-01 00:00:00 UTC
git -C "$repo" tag v1.1.0
release=$(version_of "$repo")
check "the tagged release is 1.1.0 ($release)" test "$release" = 1.1.0

commit_at 1767229200
first=$(version_of "$repo")
hash=$(git -C "$repo" log -1 --format=%h)
check "a later commit is 1.1.0+git<UTC time>.<hash> ($first)" test "$first" = "1.1.0+git20260101010000.$hash"
check "it installs over the release" dpkg --compare-versions "$first" gt "$release"
check "the header says it" grep -Fq "kVersion[] = \"$first\"" "$work/Version.h"

# A commit a second later, whose hash may well sort before the first one's.
commit_at 1767229201
second=$(version_of "$repo")
check "the next commit installs over it ($second)" dpkg --compare-versions "$second" gt "$first"
check "the next release installs over both" dpkg --compare-versions 1.2.0 gt "$second"

git -C "$repo" tag v1.0.9
check "a tag of another version is no release of this one" test "$(version_of "$repo")" = "$second"

plain=$work/plain
mkdir "$plain"
echo 1.1.0 >"$plain/VERSION"
check "a source tree without git is 1.1.0" test "$(version_of "$plain")" = 1.1.0

echo 1.1 >"$plain/VERSION"
check "a VERSION that is no x.y.z is refused" bash -c '! "$1" -DSOURCE_DIR="$2" -DTEMPLATE="$3" -DHEADER="$4/h" -DTEXT="$4/t" -P "$5" 2>/dev/null' \
    _ "$cmake" "$plain" "$source/src/Version.h.in" "$work" "$source/cmake/BuildVersion.cmake"

echo "$failures failed"
[ "$failures" -eq 0 ]
