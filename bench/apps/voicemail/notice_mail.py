#!/usr/bin/env python3
"""The voice-mail e-mail built with python3's e-mail package, for comparison
with notices_bench: an HTML part in Base64, with and without a WAV
attachment of the given size. Prints microseconds per message."""
import sys
import timeit
from email.mime.audio import MIMEAudio
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

HTML = ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>New voice message "
        "from Ann (100)</title></head><body><p>A caller has left you a voice message.</p>"
        "<table><tr><td>Caller</td><td>Ann (100)</td></tr><tr><td>Length</td><td>12 s</td>"
        "</tr></table></body></html>")


def build(attachment):
    if attachment is None:
        m = MIMEText(HTML, "html", "utf-8")
    else:
        m = MIMEMultipart()
        m.attach(MIMEText(HTML, "html", "utf-8"))
        m.attach(MIMEAudio(attachment, "wav", name="msg1.wav"))
    m["Subject"] = "New voice message from Ann (100)"
    m["From"] = "PBX <pbx@a.example>"
    m["To"] = "ann@a.example"
    return m.as_bytes()


def main():
    size = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    for name, attachment in (("attach", bytes(size)), ("plain", None)):
        n = 2000
        seconds = timeit.timeit(lambda: build(attachment), number=n)
        print(f"python email {name} ({size} bytes attached): {seconds / n * 1e6:.1f} us")


if __name__ == "__main__":
    main()
