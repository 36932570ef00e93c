"""How keys read, through both SubRip pipelines: every row wraps each match of its key in <>
on a one-cue file, so a row shows what matches and what does not."""
import json
import random
import string

import pytest

import modify_subs
from samples import ASS_FORMAT, ASS_HEADER

PREFIX = "[Delocalized] "
CUE_HEAD = "1\n00:00:01,000 --> 00:00:02,000\n"

BOTH = [
    pytest.param(modify_subs.modify_subs_py, id="modify"),
    pytest.param(modify_subs.overwrite_subs, id="overwrite"),
]


def replaced(tmp_path, function, key, text, value="<$&>"):
    """The cue text after the pipeline applied {key: value} to it."""
    subfile = tmp_path / "cue.srt"
    subfile.write_bytes((CUE_HEAD + text).encode())
    words = tmp_path / "words.json"
    words.write_text(json.dumps({key: value}), encoding="utf-8")
    result = function(str(subfile), str(words))
    output = tmp_path / (PREFIX + ("cue.json" if function is modify_subs.modify_subs_py
                                   else "cue.srt"))
    assert result == str(output)
    if function is modify_subs.modify_subs_py:
        return json.loads(output.read_bytes())["1"]
    written = output.read_bytes().decode()
    assert written.startswith(CUE_HEAD)
    return written[len(CUE_HEAD):]


# A backslash before a character with no meaning of its own stands for that character.
IDENTITY_ESCAPES = [
    (r"x\Ay", "xay XAY xy", "<xay> <XAY> xy"),
    (r"a\zb", "azb AZB ab", "<azb> <AZB> ab"),
    (r"a\Kb", "akb ab", "<akb> ab"),
    (r"a\hb", "ahb a b", "<ahb> a b"),
    (r"\Q.\E", "q.e qxe .", "<q.e> <qxe> ."),
    (r"\k<n>", "k<n> kn", "<k<n>> kn"),
    (r"\G\R\N\X\C\p\g\o\e", "grnxcpgoe grn", "<grnxcpgoe> grn"),
    (r"a\_b", "a_b ab", "<a_b> ab"),
    (r"[\A\z]+", "xaZzq", "x<aZz>q"),
    (r"[\h]", "h H  ", "<h> <H>  "),
]


@pytest.mark.parametrize("function", BOTH)
@pytest.mark.parametrize("key, text, expected", IDENTITY_ESCAPES)
def test_escaped_characters_without_a_meaning(tmp_path, function, key, text, expected):
    assert replaced(tmp_path, function, key, text) == expected


# A byte is in a range when its lower-case form lies between the bounds' lower-case forms, class
# names ignore case, a class cannot bound a range so its dash is literal, [:blank:] is [:space:].
BRACKETS = [
    (r"\b[A-z]+-san\b", r"Wait\NTaro-san", r"Wait\<NTaro-san>"),
    (r"[A-z]+", "ab[_`]^\\Cd", "<ab>[_`]^\\<Cd>"),
    (r"[a-Z]+", "Ab@z", "<Ab>@<z>"),
    (r"x[Z-a]?y", "xy xzy x_y", "<xy> xzy x_y"),
    (r"[^A-z]+", "ab_`c", "ab<_`>c"),
    (r"[!-/]+", "a!/0", "a<!/>0"),
    (r"[[:Alpha:]]+", "1aB2", "1<aB>2"),
    (r"[[:DIGIT:]]+", "ab12", "ab<12>"),
    (r"[\w-.]+", "!a.b-c,", "!<a.b-c>,"),
    (r"[\w-']+", "don't!", "<don't>!"),
    (r"[\d-z]+", "x-z9", "x<-z9>"),
    (r"[[:alpha:]-z]+", "1a-Z", "1<a-Z>"),
    (r"[[:blank:]]+", "a \t\v\fb", "a< \t\v\f>b"),
    (r"[[:BLANK:]]+", "a\f b", "a<\f >b"),  # cue lines reach keys joined by a space
]


@pytest.mark.parametrize("function", BOTH)
@pytest.mark.parametrize("key, text, expected", BRACKETS)
def test_bracket_expressions(tmp_path, function, key, text, expected):
    assert replaced(tmp_path, function, key, text) == expected


# An ASS line break is a backslash and "N"; a range across the letters must not take the
# backslash, or the honorific swallows the word before the break.
@pytest.mark.parametrize("function", BOTH)
def test_letter_range_stops_at_an_ass_line_break(tmp_path, function):
    dialogue = "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,"
    subfile = tmp_path / "ep.ass"
    subfile.write_text(ASS_HEADER + ASS_FORMAT + dialogue + "Wait\\NTaro-san\n")
    words = tmp_path / "words.json"
    words.write_text(json.dumps({r"\b[A-z]+-san\b": "<$&>"}))
    function(str(subfile), str(words))
    if function is modify_subs.modify_subs_py:
        document = json.loads((tmp_path / (PREFIX + "ep.json")).read_bytes())
        assert document == {"1": r"Wait\<NTaro-san>"}
    else:
        written = (tmp_path / (PREFIX + "ep.ass")).read_text()
        assert written.endswith(dialogue + "Wait\\<NTaro-san>\n")


@pytest.mark.parametrize("function", BOTH)
def test_many_class_escapes_compile(tmp_path, function):
    text = "one two three four"
    assert replaced(tmp_path, function, r"(?:\w+\s){1,1000}", text, "X") == "Xfour"


@pytest.mark.parametrize("function", BOTH)
def test_rejected_escapes_still_raise(tmp_path, function):
    for key in (r"\c1", r"\u0100", r"\01", r"[\B]", r"(?<=a)b", "[b-a]", "[9-1]", "[Z-A]",
                "[z-a]"):
        with pytest.raises(RuntimeError, match="invalid regular expression"):
            replaced(tmp_path, function, key, "text")


@pytest.mark.parametrize("function", BOTH)
def test_thousands_of_alternative_names_compile(tmp_path, function):
    rng = random.Random(3)
    names = set()
    while len(names) < 4100:
        names.add("".join(rng.choice(string.ascii_lowercase) for _ in range(7)).capitalize())
    names = sorted(names, key=lambda name: rng.random())
    key = r"\b(?:" + "|".join(names) + r")\b"
    text = "%s %s %s" % (names[5][:6], names[5].upper(), names[4000] + "s")
    assert replaced(tmp_path, function, key, text) == "%s <%s> %s" % (
        names[5][:6], names[5].upper(), names[4000] + "s")
