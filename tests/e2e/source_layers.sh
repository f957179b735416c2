#!/usr/bin/env bash
# The source tree keeps its layers: each folder of src/ includes only itself and the
# folders it is allowed to use (all of them below it), the emulated machine never
# includes a host adapter, only the run attaches the host, and no two units (a header
# and its source counted as one) include each other, directly or round a circle.
set -eu
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)/src"
cd "$src"
fail=0

# Top to bottom. A folder may use the folders listed after its colon.
allowed() {
    case "$1" in
    run)           echo "results spectrum capture console display common host host/terminal pc pc/dos pc/video" ;;
    results)       echo "spectrum console display common pc pc/dos pc/video" ;;
    spectrum)      echo "capture display common pc pc/dos pc/video" ;;
    capture)       echo "console display common pc pc/dos pc/video" ;;
    console)       echo "display common pc pc/dos pc/video" ;;
    display)       echo "common pc pc/dos pc/video" ;;
    common)        echo "pc pc/dos pc/video" ;;
    host)          echo "host/terminal pc pc/dos pc/video" ;;
    host/terminal) echo "pc pc/dos pc/video" ;;
    pc/dos)        echo "pc" ;;
    pc/video)      echo "pc pc/video/raster" ;;
    pc/video/raster) echo "" ;;
    pc)            echo "" ;;
    *)             echo "UNKNOWN" ;;
    esac
}

# unit -> units it includes (a unit is a path without its .h/.cpp/.inc ending)
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
while IFS= read -r file; do
    folder=$(dirname "$file")
    unit=${file%.*}
    ok=$(allowed "$folder")
    if [ "$ok" = UNKNOWN ]; then
        echo "FAIL: $file is in a folder with no place in the layers: add it to $0"
        fail=1
        continue
    fi
    grep -o '^#include "[^"]*"' "$file" | sed 's/^#include "//; s/"$//' | while IFS= read -r inc; do
        [ -f "$inc" ] || continue   # generated or outside src/
        to=$(dirname "$inc")
        if [ "$to" != "$folder" ] && ! printf ' %s \n' "$ok" | grep -q " $to "; then
            echo "FAIL: $file includes $inc: $folder may use only: ${ok:-nothing}"
            echo x >> "$edges.bad"
        fi
        [ "${inc%.*}" = "$unit" ] || echo "$unit ${inc%.*}" >> "$edges"
    done
done < <(find . -name '*.cpp' -o -name '*.h' -o -name '*.inc' | sed 's|^\./||' | sort)
[ -f "$edges.bad" ] && { fail=1; rm -f "$edges.bad"; }

# tsort reports a circle among the units, if there is one.
if ! cycles=$(sort -u "$edges" | tsort 2>&1 >/dev/null) || [ -n "$cycles" ]; then
    echo "FAIL: units include each other round a circle:"
    echo "$cycles"
    fail=1
fi
[ $fail = 0 ] && echo "layers kept: $(sort -u "$edges" | wc -l) include edges between units"
exit $fail
