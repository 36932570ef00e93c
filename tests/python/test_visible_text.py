"""Keys over what a viewer reads: each format's files through the Dictionary's defaults (markup
kept byte for byte, keys in the words file's order, lyrics and chosen styles left alone), the old
behaviour on request, check_words' shadowed keys, and the command's switches."""

import json
import shutil
from pathlib import Path

import pytest

import modify_subs
import modify_subs_cli
from samples import ASS_FORMAT, ASS_HEADER

FIXTURES = Path(__file__).resolve().parents[1] / "fixtures"

# In the order a person writes them: the particular before the general.
WORDS = {
    "\\bonii-san\\b": "big brother",
    "\\bonii\\s+chan\\b": "big brother",
    "\\b(\\w+)-(?:san|chan)\\b": "$1",
    "\\b(\\w+)-sama\\b": "Lord $1",
    "\\bnani\\b": "what",
    "\\bsensei\\b": "teacher",
    "\\btom\\b": "Tom & Jerry",
}


@pytest.fixture
def words(tmp_path):
    path = tmp_path / "words.json"
    path.write_text(json.dumps(WORDS), encoding="utf-8")
    return str(path)


def copy(tmp_path, fixture):
    target = tmp_path / Path(fixture).name
    shutil.copy(FIXTURES / fixture, target)
    return str(target)


def dialogue_texts(ass_bytes):
    return [line.split(",", 9)[9] for line in ass_bytes.decode("utf-8").splitlines()
            if line.startswith("Dialogue:")]


ASS_REWRITTEN = [
    "Kona{\\i1}{\\i0}, {\\i1}Tanaka{\\i0}!",
    "protect\\NLord Kyaru!",
    "teacher!\\Nwhat?!",
    "{\\an8}big brother, wait!",
    "{\\k20}mou {\\k30}nani {\\k25}mo",   # karaoke: sung lyrics stay
    "mou what mo kowakunai",
    "big brother, wait!\\hwhat?",
]


def test_ass_rewrite_and_export_keep_markup_where_it_was(tmp_path, words):
    subfile = copy(tmp_path, "ass/markup.ass")
    dictionary = modify_subs.Dictionary(words)
    assert dialogue_texts(Path(dictionary.rewrite(subfile)).read_bytes()) == ASS_REWRITTEN
    exported = json.loads(Path(dictionary.export(subfile)).read_text(encoding="utf-8"))
    assert list(exported.values()) == ASS_REWRITTEN
    changes = dictionary.preview(subfile)
    assert [change.index for change in changes] == [1, 2, 3, 4, 6, 7]
    assert changes[0].before == "Kona-{\\i1}chan{\\i0}, {\\i1}Tanaka{\\i0}-san!"
    assert changes[0].after == ASS_REWRITTEN[0]
    assert changes[0].matches == {"\\b(\\w+)-(?:san|chan)\\b": 2}


def test_ass_skip_styles_leaves_matching_styles_alone(tmp_path, words):
    subfile = copy(tmp_path, "ass/markup.ass")
    for pattern in ("romaji", "^OP ", "OP ROMAJI$"):  # anywhere in the name, ignoring case
        dictionary = modify_subs.Dictionary(words, skip_styles=pattern)
        texts = dialogue_texts(Path(dictionary.rewrite(subfile)).read_bytes())
        assert texts[5] == "mou nani mo kowakunai"
        assert texts[:5] + texts[6:] == ASS_REWRITTEN[:5] + ASS_REWRITTEN[6:]
        exported = json.loads(Path(dictionary.export(subfile)).read_text(encoding="utf-8"))
        assert exported["6"] == "mou nani mo kowakunai"
        assert 6 not in [change.index for change in dictionary.preview(subfile)]
    # Only styles: with the raw text too, and a karaoke line is then not spared.
    raw = modify_subs.Dictionary(words, plain_text=False, skip_styles="romaji")
    texts = dialogue_texts(Path(raw.rewrite(subfile)).read_bytes())
    assert texts[5] == "mou nani mo kowakunai" and texts[4] == "{\\k20}mou {\\k30}what {\\k25}mo"


def test_ass_style_field_found_by_the_format_line(tmp_path, words):
    subfile = tmp_path / "moved.ass"
    subfile.write_text(
        ASS_HEADER + "Format: Layer, Style, Start, End, Name, MarginL, MarginR, MarginV, Effect, Text\n"
        "Dialogue: 0,Default,0:00:01.00,0:00:02.00,,0,0,0,,nani\n"
        "Dialogue: 0,*Songs,0:00:01.00,0:00:02.00,,0,0,0,,nani\r\n", encoding="utf-8")
    rewritten = Path(modify_subs.Dictionary(words, skip_styles="^songs$").rewrite(str(subfile)))
    lines = rewritten.read_bytes().split(b"\n")
    assert lines[-3].endswith(b",,what") and lines[-2].endswith(b",,nani\r")


def test_ass_line_end_cr_is_not_read_and_stays(tmp_path, words):
    subfile = tmp_path / "crlf.ass"
    subfile.write_bytes((ASS_HEADER + ASS_FORMAT).replace("\n", "\r\n").encode() +
                        b"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Ja ne, Sensei-san\r\n")
    dictionary_path = tmp_path / "end.json"
    dictionary_path.write_text(json.dumps({"-san$": "", "\\s+$": "!"}), encoding="utf-8")
    output = Path(modify_subs.Dictionary(str(dictionary_path)).rewrite(str(subfile))).read_bytes()
    assert output.endswith(b",,Ja ne, Sensei\r\n")


def test_srt_rewrite_writes_a_changed_cue_with_its_line_ends(tmp_path, words):
    subfile = copy(tmp_path, "srt/markup.srt")
    dictionary = modify_subs.Dictionary(words)
    rewritten = Path(dictionary.rewrite(subfile)).read_bytes().decode("utf-8")
    assert rewritten.endswith("Tanaka.\r\n")  # the file's last line end stays
    cues = [block.split("\r\n")[2:] for block in rewritten[:-2].split("\r\n\r\n")]
    assert cues == [
        ['Tanaka<i></i>, <font color="#ffff00">Onii</font>!'],
        ["{\\an8}teacher!", "what?!"],
        ["Wait, big brother!"],
        ["I <3 you, Tanaka."],       # "<3" opens no tag
    ]
    exported = json.loads(Path(dictionary.export(subfile)).read_text(encoding="utf-8"))
    assert exported["2"] == "{\\an8}teacher! what?!"  # the export's blank between lines
    assert [change.after for change in dictionary.preview(subfile)][1] == exported["2"]


def test_vtt_rewrite_keeps_tags_voices_and_references(tmp_path, words):
    subfile = copy(tmp_path, "vtt/markup.vtt")
    dictionary = modify_subs.Dictionary(words)
    rewritten = Path(dictionary.rewrite(subfile)).read_text(encoding="utf-8")
    assert rewritten == (
        "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n<v Sensei>what, Tanaka<i></i>?\n\n"
        "00:00:02.000 --> 00:00:03.000\nOnii<00:00:02.500> &amp; Tom &amp; Jerry &lt;3\n\n"
        "00:00:03.000 --> 00:00:04.000\n<c.yellow>teacher</c>\nwhat\n")
    exported = json.loads(Path(dictionary.export(subfile)).read_text(encoding="utf-8"))
    assert exported["3"] == "<c.yellow>teacher</c>\nwhat"


@pytest.mark.parametrize("fixture", ["ass/markup.ass", "srt/markup.srt", "vtt/markup.vtt"])
def test_old_options_are_the_file_functions(tmp_path, words, fixture):
    subfile = copy(tmp_path, fixture)
    old = modify_subs.Dictionary(words, plain_text=False, order="sorted")
    for method, function in ((old.rewrite, modify_subs.overwrite_subs),
                             (old.export, modify_subs.modify_subs_py)):
        expected = Path(function(subfile, words)).read_bytes()
        assert Path(method(subfile)).read_bytes() == expected
    # The old way really differs on these files: markup hides and loses words.
    new = Path(modify_subs.Dictionary(words).rewrite(subfile)).read_bytes()
    assert new != Path(modify_subs.overwrite_subs(subfile, words)).read_bytes()


@pytest.mark.parametrize(
    "text, expected",
    [
        ("protect\\NKyaru-sama!", "protect\\NLord Kyaru!"),
        ("Onii-san, wait!", "big brother, wait!"),     # the words file's order
        ("{\\k12}nani", "{\\k12}nani"),
        ("Tom", "Tom & Jerry"),                        # an ASS text: nothing escaped
        ("", ""),
    ],
)
def test_replace_reads_an_ass_text_field(words, text, expected):
    assert modify_subs.Dictionary(words).replace(text) == expected


def test_key_order_first_place_last_value(tmp_path):
    path = tmp_path / "twice.json"
    path.write_text('{"\\u0061b": "4", "b": "1", "a": "2", "b": "3"}', encoding="utf-8")
    dictionary = modify_subs.Dictionary(str(path))
    assert dictionary.keys() == ["ab", "b", "a"]
    assert (dictionary.replace("ab"), dictionary.replace("b")) == ("4", "3")
    sorted_keys = modify_subs.Dictionary(str(path), order="sorted")
    assert sorted_keys.keys() == ["a", "ab", "b"]
    assert sorted_keys.replace("ab") == "23"  # "a" first: "2b", then "b"


def test_check_words_reports_keys_an_earlier_key_keeps_from_matching(tmp_path):
    path = tmp_path / "w.json"
    path.write_text(json.dumps({
        "\\b(\\w+)-san\\b": "$1",
        "\\bonii-san\\b": "big brother",    # rewritten first by the key above
        "\\bnani\\b": "what",
        "\\bNANI\\b": "WHAT",                # the same words, caught first
        "-kun\\b": "",
        "\\bsensei\\b": "teacher",         # untouched by any earlier key
        "(\\w+)-chan": "$1",               # no literal text: not judged
    }), encoding="utf-8")
    problems = modify_subs.check_words(str(path))
    assert problems == [
        'key "\\bonii-san\\b" can never match its text "onii-san": "\\b(\\w+)-san\\b", '
        'which runs before it, makes it "onii"',
        'key "\\bNANI\\b" can never match its text "NANI": "\\bnani\\b", '
        'which runs before it, makes it "what"',
    ]
    # In byte order "\bNANI\b" runs before "\bnani\b" and keeps it from matching instead.
    assert modify_subs.check_words(str(path), order="sorted") == [
        'key "\\bnani\\b" can never match its text "nani": "\\bNANI\\b", '
        'which runs before it, makes it "WHAT"',
        problems[0],
    ]
    with pytest.raises(ValueError):
        modify_subs.check_words(str(path), order="random")


def test_command_switches(tmp_path, words, monkeypatch, capsys):
    monkeypatch.chdir(tmp_path)
    subfile = copy(tmp_path, "ass/markup.ass")
    written = tmp_path / "[Delocalized] markup.ass"
    for switches, expected in (
            ([], ASS_REWRITTEN),
            (["--skip-style", "romaji"], ASS_REWRITTEN[:5] + ["mou nani mo kowakunai"] + ASS_REWRITTEN[6:]),
            (["--raw-text", "--sorted-keys"], dialogue_texts(
                Path(modify_subs.overwrite_subs(subfile, words)).read_bytes()))):
        assert modify_subs_cli.main(["--rewrite", "-q", "-w", words, *switches, subfile]) == 0
        assert dialogue_texts(written.read_bytes()) == expected
    # --sorted-keys alone: "\b(\w+)-(?:san|chan)\b" sorts first and takes "Onii-san".
    assert modify_subs_cli.main(["--rewrite", "-q", "-w", words, "--sorted-keys", subfile]) == 0
    assert dialogue_texts(written.read_bytes())[6] == "Onii, wait!\\hwhat?"
    capsys.readouterr()
    shadowing = tmp_path / "shadow.json"
    shadowing.write_text(json.dumps({"san\\b": "sama", "onii-san": "brother"}), encoding="utf-8")
    assert modify_subs_cli.main(["--check", "-w", str(shadowing)]) == 0
    assert "can never match" in capsys.readouterr().out
    assert modify_subs_cli.main(["--check", "--sorted-keys", "-w", str(shadowing)]) == 0
    assert capsys.readouterr().out == "no problems\n"
