#!/bin/sh
# The DOS's modules (a header and its source) include one another without
# a cycle: each layer leans only on those below it. Fails, naming the
# modules of each loop.
root=${1:?the source tree}
cd "$root/src/pc" || exit 2
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
find dos -name '*.h' -o -name '*.cpp' | while read -r file; do
    module=${file%.*}
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\(dos\/[^"]*\)\.h".*/\1/p' \
        "$file" | while read -r included; do
        [ "$included" = "$module" ] || echo "$module $included"
    done
    echo "$module $module"
done >"$edges"
if ! tsort "$edges" >/dev/null 2>"$edges.loops"; then
    sed -n 's/^tsort: //p' "$edges.loops" >&2
    rm -f "$edges.loops"
    exit 1
fi
rm -f "$edges.loops"
echo "the DOS's modules include one another without a cycle"
