"""modify_subs.Dictionary: the words file compiled once, its export/rewrite equal to the file
functions, its preview, keeping capitals, check_words, and one dictionary shared by threads."""

import json
import shutil
import threading
from pathlib import Path

import pytest

import modify_subs
from samples import ASS_FORMAT, ASS_HEADER, MIXED_WORDS, write_words

ROOT = Path(__file__).resolve().parents[2]
FIXTURES = ROOT / "tests" / "fixtures"
EXAMPLES = ROOT / "examples"
SUBTITLE_FIXTURES = sorted(p for p in FIXTURES.glob("*/*") if p.suffix != ".json")


@pytest.fixture
def words_files(tmp_path):
    return {
        "honorifics": str(EXAMPLES / "honorifics.json"),
        "ass_words": str(FIXTURES / "ass" / "words.json"),
        "mixed": write_words(tmp_path / "mixed.json", MIXED_WORDS),
    }


def outcome(function, subfile, capfd):
    """Everything a call gives: its result or exception, the bytes it wrote, its messages."""
    try:
        result = ("result", function(subfile))
    except Exception as error:  # compared, not hidden
        result = ("raised", type(error), str(error))
    written = None
    if result[0] == "result" and result[1]:
        written = Path(result[1]).read_bytes()
        Path(result[1]).unlink()
    captured = capfd.readouterr()
    return result, written, captured.out, captured.err


@pytest.mark.parametrize("fixture", SUBTITLE_FIXTURES, ids=lambda p: f"{p.parent.name}/{p.name}")
@pytest.mark.parametrize("words", ["honorifics", "ass_words", "mixed"])
def test_export_and_rewrite_equal_the_file_functions_byte_for_byte(
        tmp_path, words_files, fixture, words, capfd):
    subfile = str(tmp_path / fixture.name)
    shutil.copy(fixture, subfile)
    # The raw text and byte order are the file functions' behaviour, byte for byte.
    dictionary = modify_subs.Dictionary(words_files[words], plain_text=False, order="sorted")
    for file_function, method in ((modify_subs.modify_subs_py, dictionary.export),
                                  (modify_subs.overwrite_subs, dictionary.rewrite)):
        expected = outcome(lambda s: file_function(s, words_files[words]), subfile, capfd)
        assert outcome(method, subfile, capfd) == expected


def test_unreadable_and_unknown_files_give_what_the_file_functions_give(tmp_path, capfd):
    words = str(EXAMPLES / "honorifics.json")
    dictionary = modify_subs.Dictionary(words)
    for name in ("missing.srt", "missing.ass", "notes.txt", "dir.srt"):
        subfile = str(tmp_path / name)
        if name == "dir.srt":
            Path(subfile).mkdir()
        for file_function, method in ((modify_subs.modify_subs_py, dictionary.export),
                                      (modify_subs.overwrite_subs, dictionary.rewrite)):
            expected = outcome(lambda s: file_function(s, words), subfile, capfd)
            assert outcome(method, subfile, capfd) == expected
            assert expected[0] == ("result", "")


def test_a_runaway_key_raises_as_in_the_file_functions(tmp_path):
    words = write_words(tmp_path / "w.json", {"(a+)+$": "x"})
    subfile = tmp_path / "s.srt"
    subfile.write_text("1\n00:00:01,000 --> 00:00:02,000\n" + "a" * 40 + "b\n", encoding="utf-8")
    with pytest.raises(RuntimeError) as from_file:
        modify_subs.overwrite_subs(str(subfile), words)
    with pytest.raises(RuntimeError) as from_dictionary:
        modify_subs.Dictionary(words).rewrite(str(subfile))
    assert str(from_dictionary.value) == str(from_file.value)
    assert "too much backtracking" in str(from_file.value)


@pytest.mark.parametrize(
    "content, words",
    [
        (None, None),                                 # missing
        ("{not json", None),
        ('["a", "b"]', None),                         # a root that is not an object
        ('{"!": "?", "(": "x", "((": "y"}', '{"!": "?", "(": "x"}'),  # the first invalid key
        ('{"(?<=a)b": "x"}', None),
        ('{"(?:[a-z]x){5000}": "x"}', None),          # too large once compiled
    ],
)
def test_construction_raises_what_the_pipelines_raise(tmp_path, content, words):
    path = tmp_path / "words.json"
    if content is not None:
        path.write_text(content, encoding="utf-8")
    subfile = tmp_path / "s.srt"
    subfile.write_text("1\n00:00:01,000 --> 00:00:02,000\nhi\n", encoding="utf-8")
    with pytest.raises(RuntimeError) as from_pipeline:
        modify_subs.overwrite_subs(str(subfile), str(path))
    with pytest.raises(RuntimeError) as from_dictionary:
        modify_subs.Dictionary(str(path))
    assert str(from_dictionary.value) == str(from_pipeline.value)


def test_a_file_without_texts_needs_no_valid_key_in_the_file_functions_only(tmp_path):
    words = tmp_path / "w.json"
    words.write_text('{"(": "x"}', encoding="utf-8")
    empty = tmp_path / "empty.srt"
    empty.write_text("", encoding="utf-8")
    assert modify_subs.overwrite_subs(str(empty), str(words)) != ""  # lazy: never compiled
    with pytest.raises(RuntimeError, match="missing"):
        modify_subs.Dictionary(str(words))  # checked at once


def test_attributes_len_repr_and_keys(tmp_path):
    path = write_words(tmp_path / "w.json", {"b": "1", "a": "2", "\u00e9": "3"})
    plain = modify_subs.Dictionary(path)
    keeping = modify_subs.Dictionary(path, preserve_case=True)
    assert len(plain) == 3 and plain.path == path
    assert (plain.preserve_case, keeping.preserve_case) == (False, True)
    assert repr(plain) == (f"<modify_subs.Dictionary {path!r}: 3 keys, preserve_case=False, "
                           "plain_text=True, order='file', skip_styles=None>")
    old = modify_subs.Dictionary(path, preserve_case=True, plain_text=False, order="sorted",
                                 skip_styles="^Song")
    assert repr(old) == (f"<modify_subs.Dictionary {path!r}: 3 keys, preserve_case=True, "
                         "plain_text=False, order='sorted', skip_styles='^Song'>")
    assert (plain.plain_text, plain.order, plain.skip_styles) == (True, "file", None)
    assert (old.plain_text, old.order, old.skip_styles) == (False, "sorted", "^Song")
    assert plain.keys() == ["b", "a", "\u00e9"]  # the order keys run in
    assert old.keys() == ["a", "b", "\u00e9"]
    for name in ("path", "preserve_case", "plain_text", "order", "skip_styles"):
        with pytest.raises(AttributeError):
            setattr(plain, name, getattr(old, name))
    with pytest.raises(ValueError, match="'file' or 'sorted'"):
        modify_subs.Dictionary(path, order="reverse")
    with pytest.raises(TypeError):
        modify_subs.Dictionary(path, skip_styles=b"Song")
    with pytest.raises(RuntimeError, match="missing"):
        modify_subs.Dictionary(path, skip_styles="(")  # checked like a key
    with pytest.raises(TypeError):
        modify_subs.Dictionary.replace = None  # the type is immutable
    with pytest.raises(TypeError):
        modify_subs.Dictionary(path, True)  # preserve_case is keyword-only
    with pytest.raises(TypeError):
        modify_subs.Dictionary(Path(path))
    with pytest.raises(TypeError):
        plain.export(b"ep01.srt")


def test_replace_is_one_text_through_every_key(tmp_path):
    dictionary = modify_subs.Dictionary(write_words(tmp_path / "w.json", MIXED_WORDS),
                                        plain_text=False, order="sorted")
    # "$`" is the text from where the search resumed: the whole text before the first match.
    assert dictionary.replace("Onii-chan, banana") == "> sibling, b[asibling, b]n[an]na"
    assert dictionary.replace("") == "> "
    # A key that matches one byte of a character leaves a byte that is not UTF-8.
    byte_key = modify_subs.Dictionary(write_words(tmp_path / "b.json", {"\\xC3": ""}),
                                      plain_text=False)
    assert byte_key.replace("caf\u00e9") == "caf\ufffd"


# --- Keeping capitals ---------------------------------------------------------------------------

@pytest.mark.parametrize(
    "key, value, text, expected",
    [
        ("\\bonii-chan\\b", "big brother", "ONII-CHAN!", "BIG BROTHER!"),
        ("\\bonii-chan\\b", "big brother", "Onii-chan, wake up!", "Big brother, wake up!"),
        ("\\bonii-chan\\b", "big brother", "wake up, onii-chan", "wake up, big brother"),
        ("\\bnani\\b(\\?*)", "what$1", "NANI?!", "WHAT?!"),          # after "$" expansion
        ("\\b(\\w+)-san\\b", "Mr. $1", "TANAKA-SAN", "MR. TANAKA"),
        ("\\bnani\\b", "what", "NaNi", "What"),                      # mixed: first letter only
        ("\\bnani\\b", "what", "nANI", "what"),                       # first letter lower
        ("\\bsensei\\b", "Mr. Tanaka", "sensei", "Mr. Tanaka"),      # never lowered
        ("\\bsensei\\b", "mr. tanaka", "SENSEI", "MR. TANAKA"),
        ("\\ba\\b", "one", "A", "One"),                               # one letter: not "all caps"
        ("\\bok\\b", "...fine", "OK", "...FINE"),                     # non-letters kept
        ("\\bok\\b", "...fine", "Ok", "...Fine"),                     # the first letter
        ("\\d+", "number", "42", "number"),                           # no letter to follow
        ("-SAN", "", "Ken-SAN", "Ken"),                               # empty replacement
        ("\u00e9t\u00e9", "summer", "\u00c9T\u00c9 \u00e9t\u00e9", "\u00c9T\u00c9 summer"),
        ("caf\u00e9", "coffee", "CAF\u00e9", "COFFEE"),               # ASCII letters only count
    ],
)
def test_preserve_case_raises_the_replacement_after_the_match(tmp_path, key, value, text, expected):
    path = write_words(tmp_path / "w.json", {key: value})
    assert modify_subs.Dictionary(path, preserve_case=True).replace(text) == expected
    assert modify_subs.Dictionary(path).replace(text) == modify_subs.Dictionary(path).replace(text)


def test_preserve_case_keeps_every_capital_of_the_examples(tmp_path):
    shutil.copy(EXAMPLES / "ep01.srt", tmp_path / "ep01.srt")
    words = str(EXAMPLES / "honorifics.json")
    exported = modify_subs.Dictionary(words, preserve_case=True).export(str(tmp_path / "ep01.srt"))
    texts = json.loads(Path(exported).read_text(encoding="utf-8"))
    assert texts["1"].startswith("Big brother, wake up!")
    assert texts["2"].startswith("WHAT?!")
    assert texts["3"].startswith("Teacher will call me idiot")
    plain = modify_subs.Dictionary(words).export(str(tmp_path / "ep01.srt"))
    assert json.loads(Path(plain).read_text(encoding="utf-8"))["1"].startswith("big brother")


# --- Preview ------------------------------------------------------------------------------------

def test_preview_of_subrip_lists_each_changed_cue_with_its_matches(tmp_path):
    subfile = tmp_path / "s.srt"
    subfile.write_text(
        "1\n00:00:01,000 --> 00:00:02,000\nOnii-chan! Tanaka-san and Sato-san\n\n"
        "7\n00:00:03,000 --> 00:00:04,000\nnothing here\n\n"
        "3\n00:00:05,000 --> 00:00:06,000\nbaka\nbaka\n", encoding="utf-8")  # lines join with a blank
    words = write_words(tmp_path / "w.json", {"\\b(\\w+)-san\\b": "$1", "\\bonii-chan\\b": "big brother",
                                              "\\bbaka\\b": "idiot", "\\bunused\\b": "x"})
    changes = modify_subs.Dictionary(words).preview(str(subfile))
    assert changes == [
        (1, "Onii-chan! Tanaka-san and Sato-san", "big brother! Tanaka and Sato",
         {"\\b(\\w+)-san\\b": 2, "\\bonii-chan\\b": 1}),
        (3, "baka baka", "idiot idiot", {"\\bbaka\\b": 2}),
    ]
    first = changes[0]
    assert (first.index, first.after) == (1, "big brother! Tanaka and Sato")
    assert repr(first).startswith("modify_subs.Change(index=1, before='Onii-chan! Tanaka-san")
    assert not list(tmp_path.glob("[[]Delocalized]*"))  # writes nothing


def test_preview_of_ass_is_keyed_by_event_position(tmp_path):
    subfile = tmp_path / "s.ass"
    subfile.write_text(
        ASS_HEADER + ASS_FORMAT
        + "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,plain text\n"
        + "Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Sensei, a comment\n"
        + "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,{\\i1}Sensei{\\i0}, hello\n",
        encoding="utf-8")
    words = write_words(tmp_path / "w.json", {"\\bsensei\\b": "teacher"})
    changes = modify_subs.Dictionary(words).preview(str(subfile))
    exported = json.loads(Path(modify_subs.modify_subs_py(str(subfile), words)).read_text("utf-8"))
    assert [(c.index, c.after) for c in changes] == [
        (int(k), v) for k, v in exported.items() if "teacher" in v]
    assert [c.index for c in changes] == [2]  # a Comment line is no event of the track
    assert changes[0].matches == {"\\bsensei\\b": 1}


def test_preview_of_webvtt_is_keyed_by_cue_position(tmp_path, capfd):
    subfile = tmp_path / "s.vtt"
    subfile.write_text(
        "WEBVTT\n\nNOTE sensei in a note is no cue\n\n"
        "intro\n00:01.000 --> 00:02.000 align:start\nplain text\n\n"
        "00:03.000 --> 00:04.000\n<i>Sensei</i>, hello\nsensei\n\n"
        "bad\n00:05,000 --> 00:06,000\nsensei in a block whose timings do not parse\n",
        encoding="utf-8")
    words = write_words(tmp_path / "w.json", {"\\bsensei\\b": "teacher"})
    changes = modify_subs.Dictionary(words).preview(str(subfile))
    assert changes == [(2, "<i>Sensei</i>, hello\nsensei", "<i>teacher</i>, hello\nteacher",
                        {"\\bsensei\\b": 2})]
    (tmp_path / "plain.vtt").write_text("1\n00:01.000 --> 00:02.000\nsensei\n", encoding="utf-8")
    assert modify_subs.Dictionary(words).preview(str(tmp_path / "plain.vtt")) == []
    assert capfd.readouterr().err == f"Not a WebVTT file: {tmp_path / 'plain.vtt'}\n"


def test_preview_counts_equal_the_texts_the_export_changes(tmp_path):
    for name in ("ep01.srt", "ep02.ass", "ep03.vtt"):
        shutil.copy(EXAMPLES / name, tmp_path / name)
    words = str(EXAMPLES / "honorifics.json")
    dictionary = modify_subs.Dictionary(words)
    empty = write_words(tmp_path / "none.json", {})
    for name in ("ep01.srt", "ep02.ass", "ep03.vtt"):
        subfile = str(tmp_path / name)
        before = json.loads(Path(modify_subs.modify_subs_py(subfile, empty)).read_text("utf-8"))
        after = json.loads(Path(dictionary.export(subfile)).read_text("utf-8"))
        changes = dictionary.preview(subfile)
        assert {str(c.index): (c.before, c.after) for c in changes} == {
            k: (before[k], after[k]) for k in before if before[k] != after[k]}
        assert all(sum(c.matches.values()) >= 1 for c in changes)


def test_preview_of_a_file_the_pipelines_cannot_read(tmp_path, capfd):
    dictionary = modify_subs.Dictionary(str(EXAMPLES / "honorifics.json"))
    assert dictionary.preview(str(tmp_path / "missing.srt")) == []
    assert capfd.readouterr().err == "Error opening input file.\n"
    assert dictionary.preview(str(tmp_path / "missing.ass")) == []
    assert capfd.readouterr().out == "Failed to load SSA file\n"
    assert dictionary.preview(str(tmp_path / "notes.txt")) == []


def test_preview_shows_bytes_that_are_not_utf8_as_replacement_characters(tmp_path):
    subfile = tmp_path / "s.srt"
    subfile.write_text("1\n00:00:01,000 --> 00:00:02,000\ncaf\u00e9\n", encoding="utf-8")
    words = write_words(tmp_path / "w.json", {"\\xA9": "!"})  # the second byte of "é"
    [change] = modify_subs.Dictionary(words).preview(str(subfile))
    assert (change.before, change.after) == ("caf\u00e9", "caf\ufffd!")


# --- check_words --------------------------------------------------------------------------------

def test_check_words_lists_every_problem_in_key_order(tmp_path):
    path = tmp_path / "w.json"
    # Raw text: a comment, a name given three times (once through an escape, once with a value
    # that nests a "}" the walk must not take for the object's end), one given twice.
    path.write_text('{"ok": {"nested": [1, "}"]}, "b(": "x", /* comment */ "a*": "y", "ok": "2",'
                    ' "(?<=x)": "z", "\\u006fk": "3", "fine": "w", "fine": "v", "clean": "c"}',
                    encoding="utf-8")
    problems = modify_subs.check_words(str(path))

    def pipeline_message(key):
        single = write_words(tmp_path / "single.json", {key: "v"})
        with pytest.raises(RuntimeError) as raised:
            modify_subs.Dictionary(single)
        return str(raised.value)

    assert problems == [
        pipeline_message("(?<=x)"),
        'regular expression "a*" matches the empty text: its value "y" is inserted between '
        "characters wherever the pattern matches nothing",
        pipeline_message("b("),
        'member "fine" is given 2 times: the file keeps its last value, "v"',
        'member "ok" is given 3 times: the file keeps its last value, "3"',
    ]
    assert "lookbehind" in problems[0] or "(?<" in problems[0]


def test_check_words_names_each_value_that_is_not_text(tmp_path):
    path = tmp_path / "w.json"
    path.write_text('{"a": [1], "b": 5, "(": null, "c": true, "a": {"x": "y"}}', encoding="utf-8")
    problems = modify_subs.check_words(str(path))
    assert problems[0] == 'key "(": the replacement is null, not text: it is used as ""'
    assert problems[1].startswith('invalid regular expression "("')
    assert problems[2:] == [
        'key "a": the replacement is an object, not text',
        'member "a" is given 2 times: the file keeps its last value',
        'key "b": the replacement is a number, not text: it is used as "5"',
        'key "c": the replacement is a boolean, not text: it is used as "true"',
    ]
    for root in ('["a"]', '"a"', "7"):
        path.write_text(root, encoding="utf-8")
        assert modify_subs.check_words(str(path)) == ["not a JSON object of pattern -> replacement"]


def test_check_words_of_a_clean_file_and_of_unusable_files(tmp_path):
    assert modify_subs.check_words(str(EXAMPLES / "honorifics.json")) == []
    with pytest.raises(RuntimeError, match="^Failed to open replacement words file$"):
        modify_subs.check_words(str(tmp_path / "missing.json"))
    (tmp_path / "bad.json").write_text("{", encoding="utf-8")
    with pytest.raises(RuntimeError):
        modify_subs.check_words(str(tmp_path / "bad.json"))


# --- Threads ------------------------------------------------------------------------------------

def test_threads_sharing_one_dictionary_get_what_one_thread_gets(tmp_path):
    # Long files: every key searches more than 4 kB of text in each call, so the first calls
    # make the keys' JIT code while the other threads search with the same keys.
    cues = (EXAMPLES / "ep01.srt").read_text(encoding="utf-8").strip() + "\n\n"
    events = (EXAMPLES / "ep02.ass").read_text(encoding="utf-8")
    header, dialogue = events.split("[Events]", 1)
    jobs = []
    for i in range(4):
        (tmp_path / f"a{i}").mkdir()
        (tmp_path / f"a{i}" / "cues.srt").write_text(cues * 60, encoding="utf-8")
        (tmp_path / f"a{i}" / "events.ass").write_text(
            header + "[Events]" + dialogue + "".join(
                line + "\n" for line in dialogue.splitlines() if line.startswith("Dialogue:")) * 60,
            encoding="utf-8")
        # Stems differ: the two exports of one directory must not share an output name.
        jobs += [str(tmp_path / f"a{i}" / "cues.srt"), str(tmp_path / f"a{i}" / "events.ass")]
    words = str(EXAMPLES / "honorifics.json")

    def run(dictionary, subfile):
        preview = dictionary.preview(subfile)
        exported = Path(dictionary.export(subfile)).read_bytes()
        rewritten = Path(dictionary.rewrite(subfile)).read_bytes()
        return preview, exported, rewritten

    for preserve_case in (False, True):
        expected = {s: run(modify_subs.Dictionary(words, preserve_case=preserve_case), s)
                    for s in jobs}
        shared = modify_subs.Dictionary(words, preserve_case=preserve_case)  # no JIT code yet
        results, errors = {}, []
        start = threading.Barrier(len(jobs))

        def worker(subfile):
            try:
                start.wait()
                results[subfile] = run(shared, subfile)
            except Exception as error:
                errors.append(error)

        threads = [threading.Thread(target=worker, args=(s,)) for s in jobs]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert errors == []
        assert results == expected
        assert all(len(results[s][0]) > 60 for s in jobs)  # the previews found work to do
