#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets from synthesized captures:
#   fuzz/corpus/capture/        one file per capture and choice: the choice byte of
#                               fuzz_capture_cycle, then the capture
#   fuzz/corpus/multi_capture/  runs over several of those captures: a choice byte, then
#                               the captures joined by "NEXTFILE" and a name byte each
#                               (fuzz_capture_cycles)
#   fuzz/corpus/decode/         the frames of those captures, one file each, without FENDs
#   fuzz/corpus/recorder/       op scripts of recorder_fuzz: some captures cut into chunks
#                               with silences, drops, clock jumps and an end of input
#   fuzz/corpus/import/         inputs of import_fuzz: the network's and the tools' forms
# usage: fuzz/make_corpus.sh [ORBISYNTH]   (default build/orbisynth)
set -euo pipefail
cd "$(dirname "$0")/.."
synth=${1:-build/orbisynth}
out=fuzz/corpus
rm -rf "$out/capture" "$out/multi_capture" "$out/decode" "$out/recorder"
mkdir -p "$out/capture" "$out/multi_capture" "$out/decode" "$out/recorder"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Small captures that between them reach every kind of frame and every scanner case.
plans=(
  "complete|--spectrum 3 --blocks 0:1 --shuffle"
  "header-only|--blocks 0:0"
  "missing|--seed 2 --blocks 0:1 --missing 40 --repeat 20"
  "mixed|--seed 3 --blocks 0:1 --shuffle --other 5 --foreign 3 --ports --repeaters 2"
  "noisy|--seed 4 --blocks 0:1 --noise 2 --noise-bytes 120 --fend-runs --shared-fends"
  "bad|--seed 5 --blocks 0:1 --bad 3 --long 1 --long-bytes 700 --cut"
  "photo|--seed 6 --spectrum 2 --blocks 0:1 --photo 4 --photo-number 7"
  "high|--seed 7 --spectrum 15 --blocks 200:201 --no-header --drop 3"
)
for plan in "${plans[@]}"; do
  name=${plan%%|*}
  read -r -a options <<<"${plan#*|}"
  "$synth" "${options[@]}" "$tmp/$name.raw"
  # Choices: text, VGA, Hercules and CGA in batch mode; VGA interactive; a key at once
  # answered yes; a late key answered no (VGA); a full disk; a write fault (Hercules);
  # write-protected creates (CGA); the capture named in.sp5, in.qx7 (VGA), in.sx3 (batch
  # and interactive).
  for choice in 0 1 2 3 5 96 161 8 18 27 64 129 192 196; do
    { printf "\\x$(printf %02x "$choice")"; cat "$tmp/$name.raw"; } >"$out/capture/$name-$choice"
  done
  # The first frames of each capture as decoder seeds (at most 12 a capture).
  DIR="$out/decode" NAME="$name" perl -0777 -ne '
    my $i = 0;
    for my $frame (split /\xC0+/) {
      next if length($frame) < 2;
      last if $i >= 12;
      open(my $f, ">", sprintf("%s/%s-%02d", $ENV{DIR}, $ENV{NAME}, $i++)) or die;
      binmode $f;
      print $f $frame;
      close $f;
    }' "$tmp/$name.raw"
done

# Several captures in one run: names that share a stem (in.raw, in.dat: one set of side
# files and spectrum files), the same file twice, a later capture that an earlier one's
# side files name (in.sp5), and a missing file between others. Each sequence is a list
# of name byte:capture, the first name byte standing for the choice byte's name.
sequences=(
  "0:complete 1:mixed"
  "0:mixed 0:mixed"
  "0:photo 2:high 7:photo 2:complete"
  "0:header-only 3:missing"
  "0:noisy 5:complete"
  "0:bad 6:photo 4:mixed"
)
i=0
for sequence in "${sequences[@]}"; do
  read -r -a parts <<<"$sequence"
  # Choices: the four displays in batch mode, VGA interactive, a write fault on the Hercules
  # card, write-protected creates on CGA, a late key answered yes (VGA).
  for choice in 0 1 2 3 5 18 27 225; do
    file="$out/multi_capture/run$i-$choice"
    printf "\\x$(printf %02x "$choice")" >"$file"
    first=1
    for part in "${parts[@]}"; do
      [ $first = 1 ] || printf "NEXTFILE\\x$(printf %02x "${part%%:*}")" >>"$file"
      first=0
      cat "$tmp/${part#*:}.raw" >>"$file"
    done
  done
  i=$((i + 1))
done

# Recorder scripts (see tests/orbirx_fuzz_harness.h for the op codes): byte 0 the gap choice;
# chunks of up to 255 bytes (op 0 L), silences inside and beyond the gap (op 1 H L),
# drops (op 2), ticks (op 3), the UTC clock set back into the same second (op 5 S), a
# full DIR and room again (ops 6, 7), the pass file deleted (op 8), DIR moved away (op 9),
# and the end of standard input (op 4).
python3 - "$tmp" "$out/recorder" <<'PY'
import os, random, sys
tmp, out = sys.argv[1], sys.argv[2]
for n, name in enumerate(['complete', 'mixed', 'noisy', 'bad']):
    data = open(os.path.join(tmp, name + '.raw'), 'rb').read()[:3000]
    rng = random.Random(n)
    script = bytearray([n])
    i = 0
    while i < len(data):
        count = rng.choice([1, 7, 64, 150, 255])
        script += bytes([0, len(data[i:i + count])]) + data[i:i + count]
        i += count
        roll = rng.random()
        if roll < 0.1:
            script += bytes([1, 0, rng.choice([5, 50, 150])])   # 50 ms, 0.5 s or 1.5 s
        elif roll < 0.15:
            script += bytes([2])
        elif roll < 0.2:
            script += bytes([3])
        elif roll < 0.23:
            script += bytes([1, 2, 0, 5, 1])                   # past every gap, then back a second
        elif roll < 0.25:
            script += bytes([6])                               # full until the next roll of room
        elif roll < 0.29:
            script += bytes([7, 1, 0, 110])                    # room, and a retry after 1.1 s
        elif roll < 0.30:
            script += bytes([8 + n % 2, 1, 0, 110])            # the file or DIR gone, a look after 1.1 s
    if n % 2:
        script += bytes([4, 0, 3]) + b'abc'                    # bytes after the end are not taken
    open(os.path.join(out, 'script-' + name), 'wb').write(script)
PY

# Import inputs (see fuzz/import_fuzz.cpp): byte 0 the form (0 auto, 1 csv, 2 json,
# 3 frames, 4 kiss, 5 pcap, 6 hex; 8 more: read as standard input, spooled; 16 more: as
# standard input, held), byte 1 the name and gap; then an input in each of
# the layouts the network and the tools of the field write, and the fixtures made by
# text2pcap, tshark and gr-satellites.
import_seeds() {
  local exports=tests/e2e/network_exports.py
  "$synth" --seed 3 --blocks 0:1 --drop 4 --drop 9 --other 5 "$tmp/import.raw"
  local plan="A:0:every:3:0;B/x:150:every:3:1;C:300:0-8"
  python3 "$exports" plan "$tmp/import.raw" 2024-03-10T09:53:03 700 "$plan" csv:"$tmp/i.csv" \
    json-array:"$tmp/i-array.json" json-paged:"$tmp/i-paged.json" json-lines:"$tmp/i-lines.json" \
    hex:"$tmp/i.hex" hex-spaced:"$tmp/i-spaced.hex" hex-untimed:"$tmp/i-untimed.hex" kiss:"$tmp/i.kss" \
    frames:"$tmp/i-frames"
  local seed
  for seed in "0 0 i.csv" "1 4 i.csv" "0 0 i-array.json" "2 1 i-paged.json" "0 8 i-lines.json" "0 0 i.hex" \
              "6 0 i-spaced.hex" "0 0 i-untimed.hex" "0 0 i.kss" "4 1 i.kss" "8 0 i.csv" "18 1 i-paged.json"; do
    read -r form name file <<<"$seed"
    { printf "\\x$(printf %02x "$form")\\x$(printf %02x "$name")"; head -c 6000 "$tmp/$file"; } >"$out/import/$form-$name-$file"
  done
  { printf '\x00\x02'; cat "$(ls "$tmp/i-frames"/* | head -1)"; } >"$out/import/0-2-frame-file"
  { printf '\x04\x01'; cat "$tmp/import.raw"; } >"$out/import/4-1-recorder-pass"
  for file in kiss.pcap ax25.pcap kiss.pcapng gr-satellites.kss; do
    { printf '\x00\x00'; cat "tests/fixtures/import/$file"; } >"$out/import/0-0-$file"
  done
}
rm -rf "$out/import"
mkdir -p "$out/import"
import_seeds
