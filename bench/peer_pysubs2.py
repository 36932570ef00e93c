"""The program a user would write instead of the module: pysubs2 reads and writes the subtitle
file, Python's `re` applies the dictionary (case-insensitively, patterns compiled once per call,
keys in sorted order, each replacing every match in the text the smaller keys produced).

    python bench/peer_pysubs2.py srt-export|srt-rewrite|ass-export|ass-rewrite SUBFILE WORDS OUT
"""

from __future__ import annotations

import json
import re
import sys

import pysubs2

_DOLLAR = re.compile(r"\$(\$|&|\d{1,2})")


def _python_template(value: str) -> str:
    """The ECMAScript replacement `value` as a template for `re.sub`: "$1" is group 1, "$&" the
    whole match, "$$" a dollar sign, and every other byte (a backslash too) stands for itself."""
    pieces = []
    position = 0
    for found in _DOLLAR.finditer(value):
        pieces.append(value[position:found.start()].replace("\\", "\\\\"))
        token = found.group(1)
        pieces.append("$" if token == "$" else "\\g<0>" if token == "&" else f"\\g<{int(token)}>")
        position = found.end()
    pieces.append(value[position:].replace("\\", "\\\\"))
    return "".join(pieces)


def load_dictionary(path: str) -> list[tuple[re.Pattern[str], str]]:
    with open(path, encoding="utf-8") as stream:
        words = json.load(stream)
    return [(re.compile(key, re.IGNORECASE), _python_template(words[key])) for key in sorted(words)]


def replace(text: str, dictionary: list[tuple[re.Pattern[str], str]]) -> str:
    for pattern, template in dictionary:
        text = pattern.sub(template, text)
    return text


def export(subfile: str, words: str, out: str) -> None:
    dictionary = load_dictionary(words)
    subs = pysubs2.load(subfile, encoding="utf-8")
    document = {str(number): replace(event.text, dictionary)
                for number, event in enumerate((e for e in subs if not e.is_comment), start=1)}
    with open(out, "w", encoding="utf-8") as stream:
        json.dump(document, stream, indent=2, ensure_ascii=False)


def rewrite(subfile: str, words: str, out: str) -> None:
    dictionary = load_dictionary(words)
    subs = pysubs2.load(subfile, encoding="utf-8")
    for event in subs:
        if not event.is_comment:
            event.text = replace(event.text, dictionary)
    subs.save(out, encoding="utf-8")


JOBS = {"srt-export": export, "srt-rewrite": rewrite, "ass-export": export, "ass-rewrite": rewrite}


if __name__ == "__main__":
    job, subfile, words, out = sys.argv[1:5]
    JOBS[job](subfile, words, out)
