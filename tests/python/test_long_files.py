"""Keys keep matching all through files long enough for their patterns to switch to JIT code
(after 4 kB of searched text), in every pipeline. Debian's PCRE2 lost these keys' matches from
cue 179 and cue 2,048 on, and the lookahead one on every cue."""
import json

import pytest

import modify_subs
from samples import ASS_FORMAT, ASS_HEADER

PREFIX = "[Delocalized] "

# key, value, the text of every cue, how many cues, what each text becomes
CASES = [
    pytest.param("(?:Onii|Onee)(?:-san|-chan|)[- ]*chan", "<$&>", "Onii-chan, wait!", 400,
                 "<Onii-chan>, wait!", id="honorific-alternatives"),
    pytest.param("(?:ab|a)\\s*b", "<$&>", "ab", 2_500, "<ab>", id="alternatives-before-a-repeat"),
    pytest.param("(?=a)b?a", "<$&>", "a", 50, "<a>", id="leading-lookahead"),
]


def write_srt(path, text, cues):
    path.write_text("".join(f"{n}\n00:00:01,000 --> 00:00:02,000\n{text}\n\n"
                            for n in range(1, cues + 1)), encoding="utf-8")


def write_ass(path, text, lines):
    dialogue = f"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{text}\n"
    path.write_text(ASS_HEADER + ASS_FORMAT + dialogue * lines, encoding="utf-8")


def write_vtt(path, text, cues):
    path.write_text("WEBVTT\n\n" + f"00:01.000 --> 00:02.000\n{text}\n\n" * cues, encoding="utf-8")


WRITERS = {".srt": write_srt, ".ass": write_ass, ".vtt": write_vtt}


def long_file_and_words(tmp_path, extension, key, value, text, cues):
    """The subtitle file of `cues` cues of `text`, and a words file of the one key."""
    subfile = tmp_path / ("long" + extension)
    WRITERS[extension](subfile, text, cues)
    words = tmp_path / "words.json"
    words.write_text(json.dumps({key: value}), encoding="utf-8")
    return str(subfile), str(words)


@pytest.mark.parametrize("key, value, text, cues, expected", CASES)
@pytest.mark.parametrize("extension", [".srt", ".ass", ".vtt"])
def test_every_cue_is_replaced_in_the_export(tmp_path, key, value, text, cues, expected,
                                             extension):
    subfile, words = long_file_and_words(tmp_path, extension, key, value, text, cues)

    output = modify_subs.modify_subs_py(subfile, words)

    document = json.loads((tmp_path / (PREFIX + "long.json")).read_text(encoding="utf-8"))
    assert output.endswith(PREFIX + "long.json")
    assert len(document) == cues
    unreplaced = sorted(int(n) for n, replaced in document.items() if replaced != expected)
    assert unreplaced == []


@pytest.mark.parametrize("key, value, text, cues, expected", CASES)
@pytest.mark.parametrize("extension", [".srt", ".ass", ".vtt"])
def test_every_cue_is_replaced_in_the_rewrite(tmp_path, key, value, text, cues, expected,
                                              extension):
    subfile, words = long_file_and_words(tmp_path, extension, key, value, text, cues)

    modify_subs.overwrite_subs(subfile, words)

    rewritten = (tmp_path / (PREFIX + "long" + extension)).read_text(encoding="utf-8")
    texts = [line.split(",", 9)[9] if extension == ".ass" else line
             for line in rewritten.splitlines()
             if (line.startswith("Dialogue:") if extension == ".ass" else
                 line and not line[0].isdigit() and line != "WEBVTT")]
    assert len(texts) == cues
    assert [n for n, replaced in enumerate(texts, 1) if replaced != expected] == []
