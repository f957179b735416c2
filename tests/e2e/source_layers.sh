#!/usr/bin/env bash
# The source tree keeps its layers: each folder of src/ includes only itself and the
# folders it is allowed to use (all of them below it; format/, what orbiplot and its tools
# agree on, uses nothing and sits at the bottom, under the host and the emulated PC), the
# emulated machine never includes a host adapter, only the run attaches the host, each
# tool takes from src/ only format/ (sxtool also the PC fonts for its pictures), and no
# two units (a header and its source counted as one) include each other, directly or
# round a circle, or call each other round one (call_circles.py, over the built objects).
set -eu
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)/src"
cd "$src"
fail=0

# Top to bottom. A folder may use the folders listed after its colon.
allowed() {
    case "$1" in
    run)           echo "results spectrum capture console display common format host host/views host/views/terminal pc pc/dos pc/video" ;;
    results)       echo "spectrum console display common format pc pc/dos pc/video" ;;
    spectrum)      echo "capture display common format pc pc/dos pc/video" ;;
    capture)       echo "console display common format pc pc/dos pc/video" ;;
    console)       echo "display common format pc pc/dos pc/video" ;;
    display)       echo "common format pc pc/dos pc/video" ;;
    common)        echo "format pc pc/dos pc/video" ;;
    host)          echo "host/views host/views/terminal pc pc/dos pc/video format" ;;
    host/views/terminal) echo "host/views pc pc/dos pc/video format" ;;
    host/views)    echo "pc pc/dos pc/video format" ;;
    pc/dos)        echo "pc pc/video format" ;;
    pc/video)      echo "pc pc/video/raster format" ;;
    pc/video/raster) echo "format" ;;
    pc)            echo "format" ;;
    format)        echo "" ;;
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

# The tools beside orbiplot: each may use files of its own folder, of tools/shared (what
# they share, header only), of tools/archive (the archive library orbirx and sxtool link;
# it uses neither) and what is listed for it of src/ (folders, or single files), never
# another tool's. What they use of src/ is format/, what they agree on with orbiplot (the
# hand-overs, the variables' names, the lost-result status, the file format, the KISS
# encoder), not the program: a tool links no more of orbiplot than those units, and
# sxtool and the archive's pictures the PC fonts' data.
tool_allowed() {
    case "$1" in
    orbirx) echo "format" ;;
    sxtool) echo "format pc/video/pc_fonts.h" ;;
    archive) echo "format pc/video/pc_fonts.h" ;;
    synth)  echo "format" ;;
    shared) echo "format" ;;
    *)      echo "UNKNOWN" ;;
    esac
}
tools=$(cd .. && pwd)/tools
while IFS= read -r file; do
    tool=${file%%/*}
    unit=tools/${file%.*}
    ok=$(tool_allowed "$tool")
    if [ "$ok" = UNKNOWN ]; then
        echo "FAIL: tools/$file is in a tool with no place in the layers: add it to $0"
        fail=1
        continue
    fi
    here=$(dirname "$file")
    grep -o '^#include "[^"]*"' "$tools/$file" | sed 's/^#include "//; s/"$//' | while IFS= read -r inc; do
        if [ -f "$tools/$here/$inc" ] || [ -f "$tools/$inc" ]; then
            [ -f "$tools/$here/$inc" ] && target=tools/$(realpath -m --relative-to="$tools" "$tools/$here/$inc") ||
                target=tools/$inc
            case "$target" in
            tools/"$tool"/* | tools/shared/*) ;;
            tools/archive/*) [ "$tool" != synth ] || { echo "FAIL: tools/$file includes $inc, the archive's"; echo x >> "$edges.bad"; } ;;
            *) echo "FAIL: tools/$file includes $inc, a file of another tool"; echo x >> "$edges.bad" ;;
            esac
        elif [ -f "$inc" ]; then
            to=$(dirname "$inc")
            if ! printf ' %s \n' "$ok" | grep -qF -e " $to " -e " $inc "; then
                echo "FAIL: tools/$file includes $inc: tools/$tool may use only: ${ok:-nothing} of src/"
                echo x >> "$edges.bad"
            fi
            target=$inc
        else
            continue   # a system or generated header
        fi
        [ "${target%.*}" = "$unit" ] || echo "$unit ${target%.*}" >> "$edges"
    done
done < <(cd "$tools" && find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||' | sort)
[ -f "$edges.bad" ] && { fail=1; rm -f "$edges.bad"; }

# tsort reports a circle among the units, if there is one.
if ! cycles=$(sort -u "$edges" | tsort 2>&1 >/dev/null) || [ -n "$cycles" ]; then
    echo "FAIL: units include each other round a circle:"
    echo "$cycles"
    fail=1
fi
[ $fail = 0 ] && echo "layers kept: $(sort -u "$edges" | wc -l) include edges between units"

# Nor by call: the built objects say which unit needs what another defines.
if [ -n "${ORBIPLOT_BIN_DIR:-}" ] && command -v nm >/dev/null; then
    python3 "$(dirname "$0")/call_circles.py" "$ORBIPLOT_BIN_DIR" || fail=1
fi
exit $fail
