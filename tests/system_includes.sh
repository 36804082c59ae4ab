#!/bin/sh
# The system's own code reaches the PC only through its crossing points:
# of src/pc, it may include the headers of src/pc/include/pc and nothing
# else. Fails, naming each include that reaches further.
root=${1:?the source tree}
marks=$(mktemp)
trap 'rm -f "$marks"' EXIT
for area in app integrity text machine console; do
    for file in $(find "$root/src/$area" -name '*.h' -o -name '*.cpp'); do
        grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$file" |
            sed 's/^\([0-9]*\):.*include[[:space:]]*["<]\([^">]*\)[">].*/\1 \2/' |
            while read -r line included; do
                dir=$(dirname "$file")
                for candidate in "$dir/$included" "$root/src/$included"; do
                    [ -f "$candidate" ] || continue
                    real=$(realpath "$candidate")
                    case "$real" in
                    "$(realpath "$root/src/pc/include")"/*) ;;
                    "$(realpath "$root/src/pc")"/*)
                        echo "${file#$root/}:$line includes $included," \
                            "which is of the PC, not one of its crossing points"
                        echo x >>"$marks"
                        ;;
                    esac
                done
            done
    done
done
if [ -s "$marks" ]; then
    exit 1
fi
echo "the system's code includes only the PC's crossing points"
