#!/bin/sh
# Fails when an engine library or object file allocates around the platform
# allocator: a reference to the global operator new (plain, nothrow, array or
# aligned) or to the C allocation functions. Only the platform library, which
# implements allocate/release, may use them; pass it with --allocator.
# Usage: check-allocations.sh [--allocator LIB] FILE...
set -eu
allocator=""
if [ "${1:-}" = "--allocator" ]; then
    allocator=$2
    shift 2
fi
NM=${NM:-nm}
pattern=' U (_Zna|_Znw)[a-zA-Z0-9_]*$| U (malloc|calloc|realloc|strdup|strndup|aligned_alloc|posix_memalign|valloc|memalign)$'
status=0
for file in "$@"; do
    [ "$file" = "$allocator" ] && continue
    found=$("$NM" -A -u "$file" 2>/dev/null | grep -E "$pattern" || true)
    if [ -n "$found" ]; then
        echo "$found" | sed 's/^/allocation outside the platform allocator: /'
        status=1
    fi
done
[ $status -eq 0 ] && echo "no allocation outside the platform allocator in $# file(s)"
exit $status
