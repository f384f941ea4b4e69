#!/usr/bin/env python3
"""Speaks the prompt tables into WAV files: the helper of make-prompts.sh.

    render-prompts.py [--check] DIR LANGUAGE=VOICE TABLE ...

Each TABLE holds a file name (without .wav) and its sentence per line
("#" lines are comments). The files go to DIR/audio_<LANGUAGE>/ as 8000 Hz
mono 16-bit WAV, peak-normalised to -1 dBFS, trimmed to 20 ms of silence at
either end. Only what is new is rendered: DIR/audio_<LANGUAGE>/.rendered
lists the sentence and voice of every file made so far, and a file whose
line is unchanged is kept. A file whose name left the table is removed.

Every table is checked before anything is written (a name must be letters,
digits, "_" and "-"); --check only checks them. The languages are rendered in parallel, one process
each: espeak-ng's library speaks every sentence of a language in one
process, and one sox run resamples them all to 8000 Hz.
"""
import ctypes
import os
import re
import struct
import subprocess
import sys
import wave

RECIPE = "1"  # bump to render every file again
SPEECH_RATE = 150  # words per minute
RATE = 8000
GAP_SECONDS = 0.25  # silence between sentences while they are resampled together
THRESHOLD = int(0.003 * 32768)  # what counts as sound when trimming
PAD = int(0.02 * RATE)
PEAK = int(32768 * 10 ** (-1 / 20))
NAME = re.compile(r"^[A-Za-z0-9_][A-Za-z0-9_-]*$")


def fail(text):
    sys.stderr.write("render-prompts: %s\n" % text)
    sys.exit(1)


def read_table(path):
    entries = {}
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            line = line.rstrip("\r\n")
            if not line or line.startswith("#"):
                continue
            name, _, sentence = line.partition(" ")
            if not NAME.match(name) or not sentence.strip():
                fail("%s:%d: bad prompt line %r" % (path, number, line))
            entries[name] = sentence.strip()
    return entries


def read_manifest(path):
    made = {}
    try:
        with open(path, encoding="utf-8") as manifest:
            for line in manifest:
                name, _, key = line.rstrip("\n").partition("\t")
                made[name] = key
    except OSError:
        pass
    return made


class speaker:
    """espeak-ng's library in synchronous mode: one voice, samples back."""

    CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ctypes.c_short), ctypes.c_int, ctypes.c_void_p)

    def __init__(self, voice):
        try:
            self.lib = ctypes.CDLL("libespeak-ng.so.1")
        except OSError:
            fail("libespeak-ng.so.1 is missing (scripts/packages.txt lists espeak-ng)")
        self.rate = self.lib.espeak_Initialize(2, 500, None, 0)  # AUDIO_OUTPUT_SYNCHRONOUS
        if self.rate <= 0:
            fail("espeak-ng does not start")
        self.samples = []
        self.callback = speaker.CALLBACK(self.take)
        self.lib.espeak_SetSynthCallback(self.callback)
        if self.lib.espeak_SetVoiceByName(voice.encode()) != 0:
            fail("espeak-ng has no voice %s" % voice)
        self.lib.espeak_SetParameter(1, SPEECH_RATE, 0)  # espeakRATE

    def take(self, wav, count, events):
        if count > 0 and wav:
            self.samples.append(ctypes.string_at(wav, count * 2))
        return 0

    def say(self, sentence):
        """The sentence as 16-bit samples at self.rate."""
        self.samples = []
        text = sentence.encode("utf-8") + b"\0"
        if self.lib.espeak_Synth(text, len(text), 0, 1, 0, 1, None, None) != 0:  # UTF-8
            fail("espeak-ng could not say %r" % sentence)
        self.lib.espeak_Synchronize()
        return b"".join(self.samples)


def resample(raw, rate):
    """16-bit mono samples from `rate` to RATE through one sox run."""
    sox = ["sox", "-V1", "-t", "raw", "-r", str(rate), "-e", "signed-integer", "-b", "16", "-c", "1", "-",
           "-t", "raw", "-r", str(RATE), "-e", "signed-integer", "-b", "16", "-c", "1", "-", "vol", "0.8"]
    done = subprocess.run(sox, input=raw, stdout=subprocess.PIPE, check=False)
    if done.returncode != 0:
        fail("sox could not resample")
    return done.stdout


def finish(samples):
    """Trimmed to PAD of silence at either end and normalised; None when
    nothing in it is loud enough."""
    first = next((i for i, x in enumerate(samples) if abs(x) > THRESHOLD), None)
    if first is None:
        return None
    last = next(i for i in range(len(samples) - 1, -1, -1) if abs(samples[i]) > THRESHOLD)
    body = samples[first:last + 1]
    gain = PEAK / max(map(abs, body))
    return [0] * PAD + [int(x * gain) for x in body] + [0] * PAD


def write_wav(path, samples):
    part = path + ".part"
    with wave.open(part, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(struct.pack("<%dh" % len(samples), *samples))
    os.replace(part, path)


def render(folder, voice, entries):
    manifest_path = os.path.join(folder, ".rendered")
    made = read_manifest(manifest_path)
    key = {name: "%s %s %d\t%s" % (RECIPE, voice, SPEECH_RATE, sentence) for name, sentence in entries.items()}
    todo = [name for name in sorted(entries)
            if made.get(name) != key[name] or not os.path.exists(os.path.join(folder, name + ".wav"))]
    for name in made:
        if name not in entries and os.path.exists(os.path.join(folder, name + ".wav")):
            os.remove(os.path.join(folder, name + ".wav"))
    if todo:
        voice_of = speaker(voice)
        gap = b"\0\0" * int(GAP_SECONDS * voice_of.rate)
        raw, spans = [], []
        at = len(gap)
        raw.append(gap)
        for name in todo:
            spoken = voice_of.say(entries[name])
            if not spoken:
                fail("espeak-ng said nothing for %s" % name)
            raw += [spoken, gap]
            spans.append((name, at // 2, (at + len(spoken)) // 2))
            at += len(spoken) + len(gap)
        low = resample(b"".join(raw), voice_of.rate)
        samples = struct.unpack("<%dh" % (len(low) // 2), low[:len(low) // 2 * 2])
        scale = RATE / voice_of.rate
        margin = int(GAP_SECONDS * RATE / 2)
        for name, start, end in spans:
            piece = finish(samples[max(0, int(start * scale) - margin):int(end * scale) + margin])
            if piece is None:
                fail("the sentence of %s is silent" % name)
            write_wav(os.path.join(folder, name + ".wav"), piece)
    with open(manifest_path + ".part", "w", encoding="utf-8") as manifest:
        for name in sorted(entries):
            manifest.write("%s\t%s\n" % (name, key[name]))
    os.replace(manifest_path + ".part", manifest_path)
    return len(todo)


def main():
    args = sys.argv[1:]
    check = bool(args) and args[0] == "--check"
    if check:
        args = args[1:]
    if len(args) < 3 or len(args) % 2 != 1:
        fail("usage: render-prompts.py [--check] DIR LANGUAGE=VOICE TABLE ...")
    out = args[0]
    jobs = []
    for spec, table in zip(args[1::2], args[2::2]):
        language, _, voice = spec.partition("=")
        if not NAME.match(language) or not voice:
            fail("bad language %r" % spec)
        jobs.append((os.path.join(out, "audio_" + language), voice, read_table(table)))
    if check:
        return
    children = []
    for folder, voice, entries in jobs:
        os.makedirs(folder, exist_ok=True)
        pid = os.fork()
        if pid == 0:
            try:
                count = render(folder, voice, entries)
                print("%s: %d of %d prompts rendered" % (folder, count, len(entries)), flush=True)
                os._exit(0)
            except SystemExit as end:
                os._exit(end.code if isinstance(end.code, int) else 1)
            except Exception as error:  # pylint: disable=broad-except
                sys.stderr.write("render-prompts: %s: %s\n" % (folder, error))
                os._exit(1)
        children.append(pid)
    failed = False
    for pid in children:
        _, status = os.waitpid(pid, 0)
        failed = failed or status != 0
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
