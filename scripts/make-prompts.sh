#!/usr/bin/env bash
# Renders the prompt tables (scripts/prompts/<language>.txt: a file name and
# its sentence per line) into DIR/audio_en and DIR/audio_de with espeak-ng
# (scripts/render-prompts.py: only the sentences that are new or changed,
# the languages in parallel): 8000 Hz mono 16-bit WAV, peak-normalised, 20 ms
# of silence at either end. Beside them, sox makes the tones every
# application plays, all of the system's own making: ringback.wav and
# busy.wav of each language, and in DIR/audio_moh the default music on hold
# (moh.wav, a few chords), the comfort noise (noise.wav), the beeps, gongs
# and chimes (mb_beep.wav, bi_ced.wav, bi_charge1.wav, bi_charge3.wav,
# bi_gong1.wav, bi_gong2.wav, dingdong.wav, dongding.wav) and the paging
# tones (page_begin.wav, page_end.wav). DIR/.prompts-stamp, a hash of the
# tables and the scripts, is written last; while it matches, the script does
# nothing.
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
stamp=$(cat "${tables[@]}" "$here/make-prompts.sh" "$here/render-prompts.py" | sha256sum | cut -d' ' -f1)
if [ -f "$out/.prompts-stamp" ] && [ "$(cat "$out/.prompts-stamp")" = "$stamp" ]; then
  exit 0
fi
for tool in espeak-ng sox python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: $tool is missing (scripts/packages.txt lists it)" >&2
    exit 1
  fi
done

rm -f "$out/.prompts-stamp"
speech=("$out" en=en-us "$here/prompts/en.txt" de=de "$here/prompts/de.txt")
python3 "$here/render-prompts.py" --check "${speech[@]}"
mkdir -p "$out/audio_moh"

# Tones: one cycle each where they are played in a loop.
# Generated at the file's own rate: nothing is resampled.
new=(-q -r 8000 -n -r 8000 -c 1 -b 16 -e signed-integer)
tone() {  # file seconds-on seconds-off frequency [frequency]
  local file=$1 on=$2 off=$3
  shift 3
  local synth=(synth "$on" sine "$1")
  [ $# -gt 1 ] && synth+=(synth "$on" sine mix "$2")
  sox "${new[@]}" "$file" "${synth[@]}" vol 0.5 pad 0 "$off"
}
# Notes one after the other, each fading out: file note-seconds frequency ...
notes() {
  local file=$1 length=$2
  shift 2
  local chain=()
  for frequency in "$@"; do
    [ ${#chain[@]} -gt 0 ] && chain+=(:)
    chain+=(synth "$length" sine "$frequency" fade h 0.01 "$length" "$(awk "BEGIN { print $length * 0.8 }")" vol 0.5)
  done
  sox "${new[@]}" "$file" "${chain[@]}"
}
# Chords of three notes, two seconds each, softly faded: file chord ...
chords() {
  local file=$1
  shift
  local chain=()
  for chord in "$@"; do
    set -- $chord
    [ ${#chain[@]} -gt 0 ] && chain+=(:)
    chain+=(synth 2 sine "$1" synth 2 sine mix "$2" synth 2 sine mix "$3" fade q 0.3 2 0.5 vol 0.35)
  done
  sox "${new[@]}" "$file" "${chain[@]}"
}
make_tones() {
  for language in en de; do mkdir -p "$out/audio_$language"; done
  tone "$out/audio_en/ringback.wav" 2 4 440 480
  tone "$out/audio_en/busy.wav" 0.5 0.5 480 620
  tone "$out/audio_de/ringback.wav" 1 4 425
  tone "$out/audio_de/busy.wav" 0.48 0.48 425
  local moh=$out/audio_moh
  sox "${new[@]}" "$moh/noise.wav" synth 1 whitenoise vol 0.02
  sox "${new[@]}" "$moh/mb_beep.wav" synth 0.25 sine 1000 vol 0.5
  sox "${new[@]}" "$moh/bi_ced.wav" synth 3 sine 2100 vol 0.5
  tone "$moh/bi_charge1.wav" 0.15 0 950
  sox "${new[@]}" "$moh/bi_charge3.wav" synth 0.15 sine 950 vol 0.5 pad 0 0.1 repeat 2
  notes "$moh/bi_gong1.wav" 0.5 587.33 880
  notes "$moh/bi_gong2.wav" 0.5 880 587.33
  notes "$moh/dingdong.wav" 0.4 880 698.46
  notes "$moh/dongding.wav" 0.4 698.46 880
  notes "$moh/page_begin.wav" 0.2 523.25 659.25 783.99
  notes "$moh/page_end.wav" 0.2 783.99 659.25 523.25
  chords "$moh/moh.wav" "261.63 329.63 392.00" "220.00 261.63 329.63" "174.61 220.00 261.63" \
    "196.00 246.94 293.66"
}
make_tones &
tones=$!
if ! python3 "$here/render-prompts.py" "${speech[@]}"; then
  wait "$tones" || true
  exit 1
fi
wait "$tones"

echo "$stamp" >"$out/.prompts-stamp"
