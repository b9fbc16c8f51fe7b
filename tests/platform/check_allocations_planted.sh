#!/bin/sh
# The allocation check on planted objects: each way of allocating around the
# platform must be named; the class-level operators must pass.
# Usage: check_allocations_planted.sh CHECK CXX INCLUDE_DIR
set -u
check=$1 cxx=$2 include=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
plant() {  # name expected-status source
    printf '%s\n' "$3" > "$dir/$1.cpp"
    if ! "$cxx" -std=c++17 -O1 -I"$include" -c "$dir/$1.cpp" -o "$dir/$1.o"; then
        echo "FAIL: $1 does not compile"; fail=1; return
    fi
    "$check" "$dir/$1.o" > "$dir/$1.out" 2>&1
    got=$?
    if [ "$got" -ne "$2" ]; then
        echo "FAIL: $1: check returned $got, expected $2"; cat "$dir/$1.out"; fail=1
    fi
}
plant nothrow 1 '#include <new>
struct A { int x; }; A *make() { return new (std::nothrow) A(); }'
plant plain 1 'struct A { int x; }; A *make() { return new A(); }'
plant array 1 'int *make(int n) { return new int[n]; }'
plant calloc 1 '#include <cstdlib>
void *make(unsigned n) { return std::calloc(n, 4); }'
plant strdup 1 '#include <cstring>
char *make(const char *s) { return strdup(s); }'
plant routed 0 '#include "platform/platform.h"
struct A { TESSEL_PLATFORM_ALLOCATED int x; virtual ~A() {} };
A *make() { return new A(); } void drop(A *a) { delete a; }
void *block(unsigned long n) { return tessel::allocate(n); }'
exit $fail
