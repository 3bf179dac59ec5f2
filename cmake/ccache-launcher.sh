#!/bin/sh
# Runs a compile through ccache with the settings that make its results independent of the
# folder the tree was cloned into: paths below the source root are hashed relative to it and
# the working directory is left out of the hash, so a second clone of the same commit (CI's
# fresh clone beside a developer's tree) reuses every object the first one compiled.
# CMake writes the source root in front of the compiler; the objects themselves carry no
# absolute paths (-ffile-prefix-map is set in the top CMakeLists).
root=$1
shift
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
: "${CCACHE_MAXSIZE:=25G}"
export CCACHE_MAXSIZE
# A precompiled header is made anew without its old self beside it: the compiler would read
# the old one, the cache would take it as an input and never find the header made before, and
# since the bytes of every new one differ, every object that uses it would miss as well.
previous=
for argument in "$@"; do
    if [ "$previous" = "-o" ]; then
        case "$argument" in *.gch) rm -f "$argument" ;; esac
    fi
    previous=$argument
done
exec ccache "$@"
