"""What several test files share: a minimal ASS file that libass accepts, a words table of every
kind of key, a way to interrupt the command, and a way to see the interpreter lock released."""

import json
import os
import signal
import subprocess
import sys
import threading
import time

# Everything up to and including the "[Events]" line.
ASS_HEADER = (
    "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
    "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
    "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,"
    "0,0,1,2,2,2,10,10,10,1\n\n[Events]\n"
)
# The events section's Format line: ten fields, Text last.
ASS_FORMAT = "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"


# Keys of every kind the engine treats apart: plain phrases, simple keys, groups and "$"
# sequences, a key that matches the empty text, an anchor, a lookahead.
MIXED_WORDS = {
    "\\b(\\w+)-san\\b": "$1",
    "\\bonii-chan\\b": "big brother",
    "(?:Onii|Onee)(?:-san|-chan|)[- ]*chan": "sibling",
    "e": "E",
    "x*": "",
    "^": "> ",
    "(a)(?=n)": "[$1$`]",
}


def write_words(path, words):
    path.write_text(json.dumps(words), encoding="utf-8")
    return str(path)


def interrupt_after_first_output(arguments, cwd=None):
    """Runs modify-subs with `arguments` in a child, sends it SIGINT once it has printed its first
    output path, and returns (every line it printed, its standard error, its exit status).

    A shell may start a background job with SIGINT ignored; the command is run as from a
    terminal, where Python turns SIGINT into KeyboardInterrupt."""
    command = ("import signal, sys, modify_subs_cli; "
               "signal.signal(signal.SIGINT, signal.default_int_handler); "
               "sys.exit(modify_subs_cli.main(sys.argv[1:]))")
    child = subprocess.Popen(
        [sys.executable, "-c", command, *arguments], cwd=cwd,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
        env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    first = child.stdout.readline()
    child.send_signal(signal.SIGINT)
    # The rest through the same buffered reader that read the first line.
    printed = [first] + child.stdout.readlines()
    err = child.stderr.read()
    child.wait(timeout=60)
    return printed, err, child.returncode


def call_watched(function):
    """Runs `function` on another thread while this one keeps taking the time; returns its
    result, how long it ran, and whether this thread ran in the middle half of the call, which
    it cannot while the call holds the interpreter lock."""
    window = {}

    def call():
        window["start"] = time.perf_counter()
        window["result"] = function()
        window["end"] = time.perf_counter()

    worker = threading.Thread(target=call)
    ticks = []
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    start, end = window["start"], window["end"]
    middle = (start + (end - start) / 4, end - (end - start) / 4)
    ran_meanwhile = any(middle[0] <= tick <= middle[1] for tick in ticks)
    return window["result"], end - start, ran_meanwhile
