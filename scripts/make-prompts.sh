#!/usr/bin/env bash
# Renders the prompt tables (scripts/prompts/<language>.txt: a file name and
# its sentence per line) into DIR/audio_en and DIR/audio_de with espeak-ng
# and sox, in parallel: 8000 Hz mono 16-bit WAV, peak-normalised, at most
# 50 ms of silence at either end. Adds the tones (ringback.wav and busy.wav
# of each language) and DIR/audio_moh (noise.wav, mb_beep.wav, bi_ced.wav).
# DIR/.prompts-stamp, a hash of the tables and this script, is written last;
# while it matches, the script does nothing.
#
#   scripts/make-prompts.sh DIR
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
out=$1
here=$(cd "$(dirname "$0")" && pwd)
tables=("$here/prompts/en.txt" "$here/prompts/de.txt")
stamp=$(cat "${tables[@]}" "$here/make-prompts.sh" | sha256sum | cut -d' ' -f1)
if [ -f "$out/.prompts-stamp" ] && [ "$(cat "$out/.prompts-stamp")" = "$stamp" ]; then
  exit 0
fi
for tool in espeak-ng sox; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: $tool is missing (scripts/packages.txt lists it)" >&2
    exit 1
  fi
done

rm -f "$out/.prompts-stamp"
mkdir -p "$out/audio_en" "$out/audio_de" "$out/audio_moh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One job per line: "<folder> <voice> <name> <sentence>".
jobs="$work/jobs"
: >"$jobs"
for pair in "en en-us" "de de"; do
  set -- $pair
  while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in '' | '#'*) continue ;; esac
    name=${line%% *}
    sentence=${line#* }
    case "$name" in */* | .* | *..*) echo "$0: bad prompt name $name" >&2; exit 1 ;; esac
    printf '%s %s %s %s\n' "$out/audio_$1" "$2" "$name" "$sentence" >>"$jobs"
  done <"$here/prompts/$1.txt"
done

# espeak-ng's sound goes straight into sox (no file between them), and one
# shell renders a batch of lines: process starts are most of the cost here.
render() {
  set -euo pipefail
  local line folder voice name sentence
  for line; do
    read -r folder voice name sentence <<<"$line"
    # Trim the silence at both ends, then keep 20 ms of it.
    espeak-ng -v "$voice" -s 150 --stdout -- "$sentence" |
      sox -q -t wav - -r 8000 -c 1 -b 16 -e signed-integer -t wav "$folder/$name.wav.part" \
        silence 1 0.01 0.3% reverse silence 1 0.01 0.3% reverse norm -1 pad 0.02 0.02
    mv "$folder/$name.wav.part" "$folder/$name.wav"
  done
}
export -f render
xargs -d '\n' -P "$(nproc)" -n 16 bash -c 'render "$@"' _ <"$jobs"

# Tones: one cycle each, played in a loop.
tone() {  # file seconds-on seconds-off frequency [frequency]
  local file=$1 on=$2 off=$3
  shift 3
  local synth=(synth "$on" sine "$1")
  [ $# -gt 1 ] && synth+=(synth "$on" sine mix "$2")
  sox -q -n -r 8000 -c 1 -b 16 -e signed-integer "$file" "${synth[@]}" vol 0.5 pad 0 "$off"
}
tone "$out/audio_en/ringback.wav" 2 4 440 480
tone "$out/audio_en/busy.wav" 0.5 0.5 480 620
tone "$out/audio_de/ringback.wav" 1 4 425
tone "$out/audio_de/busy.wav" 0.48 0.48 425
sox -q -n -r 8000 -c 1 -b 16 -e signed-integer "$out/audio_moh/noise.wav" synth 1 whitenoise vol 0.02
sox -q -n -r 8000 -c 1 -b 16 -e signed-integer "$out/audio_moh/mb_beep.wav" synth 0.25 sine 1000 vol 0.5
sox -q -n -r 8000 -c 1 -b 16 -e signed-integer "$out/audio_moh/bi_ced.wav" synth 3 sine 2100 vol 0.5

echo "$stamp" >"$out/.prompts-stamp"
