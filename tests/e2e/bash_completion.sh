#!/usr/bin/env bash
# The bash completion of the four commands (packaging/bash-completion), driven as bash
# drives it: the line cut into words at COMP_WORDBREAKS, the command's function called,
# its COMPREPLY compared. The commands run from the build tree, so options read from
# their --help are those of this build.
bin="$(cd "${ORBIPLOT_BIN_DIR:?}" && pwd)"
src="$(cd "${ORBIPLOT_SOURCE_DIR:?}" && pwd)"
bash_completion=/usr/share/bash-completion/bash_completion
[ -f "$bash_completion" ] || { echo "bash-completion is missing: make deps installs it"; exit 1; }
source "$src/tests/e2e/common.bash"

# The commands on PATH, wherever this build puts them.
for command in orbiplot orbirx sxtool orbisynth; do
    # The build puts the four commands in its top folder.
    found="$bin/$command"
    [ -x "$found" ] || found="$(find "$bin" -maxdepth 3 -type f -name "$command" -perm -u+x | head -1)"
    [ -n "$found" ] || { echo "FAIL: no $command in $bin"; exit 1; }
    mkdir -p "$work/path" && ln -sf "$found" "$work/path/$command"
done
export PATH="$work/path:/usr/bin:/bin"

source "$bash_completion"
for command in orbiplot orbirx sxtool orbisynth; do
    source "$src/packaging/bash-completion/$command"
done
# Outside a real completion compopt has nothing to act on.
compopt() { :; }

# complete_line LINE: COMPREPLY for the cursor at the end of LINE, one word a line.
complete_line() {
    local line=$1 word="" c i breaks=${COMP_WORDBREAKS// /}
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMP_WORDS=()
    # Readline's cut: blanks end a word, a run of other break characters is a word.
    local kind=none
    for ((i = 0; i < ${#line}; i++)); do
        c=${line:i:1}
        if [[ $c == " " ]]; then
            [[ $kind != none ]] && COMP_WORDS+=("$word")
            word="" kind=none
        elif [[ $breaks == *"$c"* ]]; then
            [[ $kind == text ]] && { COMP_WORDS+=("$word"); word=""; }
            word+=$c kind=break
        else
            [[ $kind == break ]] && { COMP_WORDS+=("$word"); word=""; }
            word+=$c kind=text
        fi
    done
    COMP_WORDS+=("$word")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    local function
    function=$(complete -p "${COMP_WORDS[0]}" | sed -n 's/.*-F \([^ ]*\).*/\1/p')
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort
}

# A folder to complete names in (readline adds the slash of a folder's name itself).
mkdir -p "$work/files/passes" && cd "$work/files"
touch complete.raw partial.raw spectrum.log a.sx3 b.sxf pic.png notes.txt index.html
touch passes/pass-1.raw passes/pass-1.sx3

# LINE | words that must be offered (space-separated; "-" for none at all) | words that must not
while IFS='|' read -r line want avoid; do
    [ -n "$line" ] || continue
    got="$(complete_line "$line")"
    if [ "$want" = "-" ]; then
        check "[$line] offers nothing" "" "$got"
        continue
    fi
    for w in $want; do
        grep -Fxq -- "$w" <<<"$got" || check "[$line] offers $w" yes "no: $(tr '\n' ' ' <<<"$got")"
    done
    for w in $avoid; do
        grep -Fxq -- "$w" <<<"$got" && check "[$line] does not offer $w" no yes
    done
done <<'CASES'
orbiplot /|/b /t /h /c /a /e /d /v /s /l|
orbiplot /b|/b /b0 /b1 /b2|/t
orbiplot /lsp|/lspectrum.log|/b
orbiplot /b ./co|./complete.raw|./partial.raw
orbiplot pa|partial.raw passes|complete.raw
orbirx --d|--dir|--gap
orbirx --|--dir --gap --once --batch --view|
orbirx --dir |passes|complete.raw
orbirx --gap |-|
orbirx --h|--http|--gap
orbirx --http |-|
orbirx |import tcp: serial: -|
orbirx im|import|tcp: serial:
orbirx --dir passes |tcp: serial: -|import
orbirx import --|--format --gap --dir --per-station --every-copy --no-plot --json --help|--batch
orbirx import --h|--help|--http
orbirx import --format |auto csv json frames kiss pcap hex|tcp: serial: - complete.raw
orbirx import --format=|auto csv json frames kiss pcap hex|tcp:
orbirx import --format c|csv|json
orbirx import --dir |passes|complete.raw
orbirx import --gap |-|
orbirx import co|complete.raw|tcp:
orbirx import --json notes.txt -- /|/b /l /s|--dir
orbirx ser|serial:|tcp:
orbirx tcp:|localhost:8001|
orbirx --batch tcp:localhost:8001 -- /|/b /l /s|--dir
orbirx --batch tcp:localhost:8001 -- /b |-|
sxtool |info csv png fits merge archive|
sxtool archive --s|--spectrum=|--missing=
sxtool archive |passes|a.sx3 complete.raw
sxtool archive passes |index.html passes|a.sx3
sxtool csv --m|--missing=|--prefer=
sxtool csv --|--missing= --help|--prefer=
sxtool fits --|--help|--missing=
sxtool merge --|--force --prefer= --any-observation --help|--missing=
sxtool archive --|--page= --pass= --spectrum= --links= --help|--missing=
sxtool archive --page |-|
sxtool csv --missing=|skip mark|first
sxtool csv --missing |skip mark|a.sx3
sxtool csv --missing mark |a.sx3|skip
sxtool merge --prefer |first last|a.sx3
sxtool merge --prefer last out.sx3 |a.sx3|last notes.txt
sxtool archive --spectrum |-|
sxtool archive --spectrum 3 |passes|a.sx3
sxtool archive --spectrum=3 passes |index.html|a.sx3
sxtool archive --pass=|complete.raw partial.raw|a.sx3 passes
sxtool archive --pass |complete.raw partial.raw|notes.txt
sxtool archive passes --pass=|pass-1.raw|complete.raw
sxtool archive --page 2 passes out.html --pass=p|pass-1.raw|partial.raw
sxtool merge --p|--prefer=|--missing=
sxtool merge --prefer=|first last|
sxtool info |a.sx3 b.sxf passes|complete.raw pic.png
sxtool png a.sx3 |pic.png passes|a.sx3
sxtool fits a.sx3 |passes|a.sx3 pic.png
sxtool merge |a.sx3 notes.txt|
sxtool merge out.sx3 |a.sx3 b.sxf|notes.txt
orbisynth --bl|--blocks|--seed
orbisynth --photo-|--photo-number|
orbisynth --noise-|--noise-bytes|
orbisynth --seed |-|
orbisynth --photo-number |-|
orbisynth -f |notes.txt complete.raw|
orbisynth --shuffle c|complete.raw|--blocks
CASES

# Each value the completion offers for an option of a subcommand is one the subcommand
# takes (a value it refused would end it with status 2).
mkdir -p "$work/values" && : >"$work/values/empty.csv"
for entry in "${_orbirx_subcommands[@]}"; do
    read -ra parts <<<"$entry"
    for option in "${parts[@]:1}"; do
        values=${option#*=}
        for value in ${values//,/ }; do
            orbirx "${parts[0]}" --no-plot --dir "$work/values/out" "${option%%=*}" "$value" "$work/values/empty.csv" \
                >/dev/null 2>"$work/values/err"
            [ $? -ne 2 ] || check "orbirx ${parts[0]} takes ${option%%=*} $value" taken "$(cat "$work/values/err")"
        done
    done
done

[ $failures -eq 0 ] && echo "bash_completion: all passed"
exit $failures
