"""Hostile inputs through the public functions: each ends in bounded time with a result or a
clean Python exception, and touches no file but its own output. The expensive cases (inputs of
tens of megabytes, 100,000 patterns) are scripts/hostile."""

import json
import os
import random
import subprocess
import sys
import textwrap

import pytest

import modify_subs
from samples import ASS_FORMAT, ASS_HEADER

PREFIX = "[Delocalized] "
FUNCTIONS = [modify_subs.modify_subs_py, modify_subs.overwrite_subs]
# The six pipelines: (function, subtitle extension).
PIPELINES = [(f, ext) for f in FUNCTIONS for ext in (".srt", ".ass", ".vtt")]
PIPELINE_IDS = [f"{f.__name__}{ext}" for f, ext in PIPELINES]



def ass_file(*texts, fmt=ASS_FORMAT):
    body = "".join(f"Dialogue: 0,0:00:0{i % 10}.00,0:00:0{i % 10}.50,Default,,0,0,0,,{t}\n"
                   for i, t in enumerate(texts))
    return ASS_HEADER + fmt + body


def srt_file(*texts):
    return "\n\n".join(f"{i + 1}\n00:00:0{i % 10},000 --> 00:00:0{i % 10},500\n{t}"
                       for i, t in enumerate(texts)) + "\n"


def vtt_file(*texts):
    return "WEBVTT\n\n" + "\n\n".join(f"00:0{i % 10}.000 --> 00:0{i % 10}.500\n{t}"
                                       for i, t in enumerate(texts)) + "\n"


def subtitle(ext, *texts):
    return {".srt": srt_file, ".ass": ass_file, ".vtt": vtt_file}[ext](*texts)


def output_name(function, name):
    stem = name.rsplit(".", 1)[0]
    ext = ".json" if function is modify_subs.modify_subs_py else "." + name.rsplit(".", 1)[1]
    return PREFIX + stem + ext


def snapshot(directory):
    """Every entry below `directory` (hidden ones included) with its kind and bytes."""
    found = {}
    for root, dirs, files in os.walk(directory):
        for name in dirs:
            found[os.path.relpath(os.path.join(root, name), directory)] = "dir"
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, directory)] = f.read()
    return found


def call(function, subfile, words):
    """('ok', result) or ('raised', exception); any other way out fails the test."""
    try:
        result = function(subfile, words)
    except (RuntimeError, OSError) as error:
        return "raised", error
    assert isinstance(result, str)
    return "ok", result


@pytest.fixture
def workdir(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path


def write(path, content):
    mode = "wb" if isinstance(content, bytes) else "w"
    with open(path, mode, **({} if mode == "wb" else {"newline": "", "encoding": "utf-8"})) as f:
        f.write(content)
    return str(path)


def words_file(mapping, name="words.json"):
    return write(name, json.dumps(mapping))


# ---- lines with thousands of commas -------------------------------------------------------

def test_dialogue_text_with_many_commas_is_replaced_after_the_ninth_comma(workdir):
    text = "x," * 50_000
    write("many.ass", ass_file(text))
    words = words_file({",": ";"})
    assert modify_subs.overwrite_subs("many.ass", words) == PREFIX + "many.ass"
    lines = (workdir / (PREFIX + "many.ass")).read_bytes().decode().split("\n")
    dialogue = [line for line in lines if line.startswith("Dialogue:")]
    assert dialogue == ["Dialogue: 0,0:00:00.00,0:00:00.50,Default,,0,0,0,," + "x;" * 50_000]


def test_format_line_with_many_commas_leaves_short_dialogue_lines_unchanged(workdir):
    fmt = "Format: " + ", ".join(f"F{i}" for i in range(20_000)) + "\n"
    original = ass_file("keep, me", fmt=fmt)
    write("wide.ass", original)
    words = words_file({"keep": "changed"})
    assert modify_subs.overwrite_subs("wide.ass", words) == PREFIX + "wide.ass"
    assert (workdir / (PREFIX + "wide.ass")).read_text() == original
    assert call(modify_subs.modify_subs_py, "wide.ass", words)[0] == "ok"


def test_subrip_text_with_many_commas(workdir):
    write("many.srt", srt_file("a," * 100_000))
    words = words_file({",": ";"})
    assert modify_subs.modify_subs_py("many.srt", words) == PREFIX + "many.json"
    with open(PREFIX + "many.json", encoding="utf-8") as f:
        assert json.load(f) == {"1": "a;" * 100_000}


# ---- catastrophic backtracking ------------------------------------------------------------

RUNAWAY = [
    ("(a+)+$", "a" * 40 + "!"),
    ("(a|aa)+$", "a" * 60 + "!"),
    ("^(\\w+\\s?)*$", "An input string that takes a long time or never ends!" * 2),
    ("(.*a){25}", "a" * 60),
    ("(x+x+)+y", "x" * 50),
    ("((a*)*)*b", "a" * 40),
]


@pytest.mark.parametrize("pattern, text", RUNAWAY, ids=[p for p, _ in RUNAWAY])
def test_runaway_patterns_end_with_a_result_or_a_clean_error(tmp_path, pattern, text):
    # In a child process so that a hang becomes a failed test after a generous bound, not a
    # stuck suite; the bound is a hang detector, not a speed requirement.
    write(tmp_path / "run.srt", srt_file("short", text))
    write(tmp_path / "run.ass", ass_file("short", text))
    write(tmp_path / "words.json", json.dumps({pattern: "X"}))
    script = textwrap.dedent("""
        import modify_subs
        for function in (modify_subs.modify_subs_py, modify_subs.overwrite_subs):
            for name in ("run.srt", "run.ass"):
                try:
                    result = function(name, "words.json")
                    print("ok", repr(result))
                except RuntimeError as error:
                    print("raised", str(error).replace("\\n", " "))
    """)
    child = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True,
                           text=True, timeout=300)
    assert child.returncode == 0, child.stderr
    outcomes = [line for line in child.stdout.splitlines() if line.startswith(("ok", "raised"))]
    assert len(outcomes) == 4, child.stdout
    for outcome in outcomes:
        assert outcome.startswith("ok") or len(outcome) > len("raised "), outcome


# ---- paths ------------------------------------------------------------------------------

ODD_NAMES = [
    "ep 01 [x] (y) {z} 'q' \"dq\"",
    "line\nbreak",
    "tab\tctrl\x01\x7f",
    "-leading-dash",
    "%s%n%x%p",
    "$HOME ~ * ? |",
    "émoji 😀 字幕",
    " ",
    "x" * 200,
]


@pytest.mark.parametrize("function, ext", PIPELINES, ids=PIPELINE_IDS)
def test_odd_bytes_in_file_names(workdir, function, ext):
    words = words_file({"hello": "bye"})
    for stem in ODD_NAMES:
        name = stem + ext
        write(name, subtitle(ext, "hello"))
        assert function(name, words) == output_name(function, name), repr(stem)
        assert b"bye" in (workdir / output_name(function, name)).read_bytes()


@pytest.mark.parametrize("function, ext", PIPELINES, ids=PIPELINE_IDS)
def test_output_name_too_long_for_the_file_system(workdir, function, ext):
    name = "y" * 250 + ext  # fits; the prefixed output name does not
    write(name, subtitle(ext, "hello"))
    words = words_file({"hello": "bye"})
    before = snapshot(workdir)
    call(function, name, words)
    assert snapshot(workdir) == before


@pytest.mark.parametrize("function, ext", PIPELINES, ids=PIPELINE_IDS)
def test_embedded_nul_never_reaches_a_shorter_path(workdir, function, ext):
    # "ep\0.srt" must not be read as "ep", nor its output written as "[Delocalized] ep".
    write("ep", subtitle(ext, "hello"))
    write(PREFIX + "ep", b"existing")
    words = words_file({"hello": "bye"})
    write("ep" + ext, subtitle(ext, "hello"))
    before = snapshot(workdir)
    call(function, "ep\0" + ext, words)
    # The words path "words.json\0x" names no file, so this call must fail like a missing one.
    if function is modify_subs.modify_subs_py and ext == ".ass":
        assert function("ep" + ext, words + "\0x") == ""
    else:
        with pytest.raises(RuntimeError, match="^Failed to open replacement words file$"):
            function("ep" + ext, words + "\0x")
    assert snapshot(workdir) == before


@pytest.mark.parametrize("function", FUNCTIONS, ids=lambda f: f.__name__)
def test_lone_surrogate_raises_before_any_file_is_touched(workdir, function):
    before = snapshot(workdir)
    with pytest.raises(UnicodeEncodeError):
        function("a\udc80.srt", "words.json")
    with pytest.raises(UnicodeEncodeError):
        function("a.ass", "w\ud800.json")
    assert snapshot(workdir) == before


@pytest.mark.parametrize("function, ext", PIPELINES, ids=PIPELINE_IDS)
def test_output_path_taken_by_a_directory(workdir, function, ext):
    write("ep" + ext, subtitle(ext, "hello"))
    words = words_file({"hello": "bye"})
    os.mkdir(output_name(function, "ep" + ext))
    write(os.path.join(output_name(function, "ep" + ext), "inside"), "kept")
    before = snapshot(workdir)
    kind, value = call(function, "ep" + ext, words)
    assert snapshot(workdir) == before
    if kind == "ok":
        assert value == "", "a path was returned for an output that was never written"


@pytest.mark.parametrize("function, ext", PIPELINES, ids=PIPELINE_IDS)
def test_subtitle_path_that_is_a_directory(workdir, function, ext):
    os.mkdir("folder" + ext)
    words = words_file({"hello": "bye"})
    before = snapshot(workdir)
    kind, value = call(function, "folder" + ext, words)
    created = set(snapshot(workdir)) - set(before)
    # The SubRip pipelines write an output without subtitles for an unreadable input.
    assert created <= ({value} if kind == "ok" and value else set())
    assert os.listdir("folder" + ext) == []


@pytest.mark.parametrize("function, ext", PIPELINES, ids=PIPELINE_IDS)
def test_words_path_that_is_a_directory(workdir, function, ext):
    write("ep" + ext, subtitle(ext, "hello"))
    os.mkdir("words.json")
    before = snapshot(workdir)
    if function is modify_subs.modify_subs_py and ext == ".ass":
        assert function("ep" + ext, "words.json") == ""
    else:
        with pytest.raises(RuntimeError, match="^Failed to open replacement words file$"):
            function("ep" + ext, "words.json")
    assert snapshot(workdir) == before


@pytest.mark.parametrize("function, ext", PIPELINES, ids=PIPELINE_IDS)
def test_device_as_subtitle_or_words_file_is_refused(workdir, function, ext):
    # /dev/zero never ends: read whole, it would take all memory.
    os.symlink("/dev/zero", "zero" + ext)
    os.symlink("/dev/zero", "zero.json")
    write("ep" + ext, subtitle(ext, "hello"))
    before = snapshot_names(workdir)
    assert function("zero" + ext, words_file({"hello": "bye"})) == ""
    if function is modify_subs.modify_subs_py and ext == ".ass":
        assert function("ep" + ext, "zero.json") == ""
    else:
        with pytest.raises(RuntimeError, match="^Failed to open replacement words file$"):
            function("ep" + ext, "zero.json")
    assert snapshot_names(workdir) - before <= {"words.json"}


def snapshot_names(directory):
    return set(os.listdir(directory))


# ---- random and malformed files ---------------------------------------------------------

def random_inputs(ext):
    generator = random.Random({".srt": 20261216, ".ass": 1612, ".vtt": 19}[ext])
    header = {".srt": b"1\n00:00:01,000 --> 00:00:02,000\n",
              ".ass": (ASS_HEADER + ASS_FORMAT).encode(),
              ".vtt": b"WEBVTT\n\n00:01.000 --> 00:02.000\n"}[ext]
    for i in range(30):
        size = generator.choice([0, 1, 7, 100, 4096, 30_000])
        noise = bytes(generator.getrandbits(8) for _ in range(size))
        if i % 3 == 1:  # mostly printable, with the format's own separators
            noise = bytes(generator.choice(b"\r\n,:[]{}\\-> 0123456789aDialogue") for _ in range(size))
        yield (header + noise) if i % 2 else noise


@pytest.mark.parametrize("ext", [".srt", ".ass", ".vtt"])
def test_random_binary_files(workdir, ext):
    words = words_file({"a": "b", "\\d+": "N", "^": ">", "$": "<", "": "-"})
    for index, content in enumerate(random_inputs(ext)):
        name = f"r{index}{ext}"
        write(name, content)
        for function in FUNCTIONS:
            kind, value = call(function, name, words)
            if kind == "ok" and value:
                assert os.path.isfile(value)
        with open(name, "rb") as f:
            assert f.read() == content


# ---- hostile words files ----------------------------------------------------------------

NESTING_BOMBS = {
    "arrays": "[" * 100_000,
    "objects": '{"a":' * 100_000,
    "closed arrays": "[" * 50_000 + "]" * 50_000,
    "deep value": '{"k":' + "[" * 100_000 + "]" * 100_000 + "}",
}


@pytest.mark.parametrize("bomb", NESTING_BOMBS, ids=list(NESTING_BOMBS))
@pytest.mark.parametrize("function, ext", PIPELINES, ids=PIPELINE_IDS)
def test_json_nesting_bomb_as_words_file(workdir, bomb, function, ext):
    write("ep" + ext, subtitle(ext, "hello"))
    write("words.json", NESTING_BOMBS[bomb])
    before = snapshot(workdir)
    if function is modify_subs.modify_subs_py and ext == ".ass":
        assert function("ep" + ext, "words.json") == ""
    else:
        with pytest.raises(RuntimeError):
            function("ep" + ext, "words.json")
    assert snapshot(workdir) == before


def test_nul_bytes_in_patterns_values_and_texts(workdir):
    write("nul.srt", b"1\n00:00:01,000 --> 00:00:02,000\nab\0cd a\0b")
    write("words.json", '{"a\\u0000b": "[$&]", "c\\u0000?d": "<\\u0000>"}')
    assert modify_subs.overwrite_subs("nul.srt", "words.json") == PREFIX + "nul.srt"
    assert (workdir / (PREFIX + "nul.srt")).read_bytes().endswith(b"\nab\0<\0> [a\0b]")


def test_dictionary_that_multiplies_the_text_stops_with_an_error(workdir):
    # Each key matches the empty text, so each inserts its value between every two bytes and
    # multiplies the length by 11: two bytes would become 52 GB, enough to have the interpreter
    # killed. A 190-byte words file must not be able to do that: the key's step budget stops it
    # (each search costs steps), and with longer values, which need fewer searches, the limit on
    # the output does.
    keys = ["", "(?:)", "(?=)", "(?!q)", "()", "q*", "r*", "s*", "t*", "u*"]
    write("ab.srt", srt_file("ab"))
    for value, error in (("0123456789", "too much backtracking over the whole file"),
                         ("0123456789" * 100, "would make a text of more than")):
        words = words_file({key: value for key in keys})
        before = snapshot(workdir)
        with pytest.raises(RuntimeError, match=error):
            modify_subs.overwrite_subs("ab.srt", words)
        assert snapshot(workdir) == before


# ---- the step budget of each key ------------------------------------------------------------

# Keys that stay under PCRE2's step limit at each start position but backtrack heavily at every
# one of them: minutes over a few kilobytes without a budget for the whole call. Each with the
# unit its texts repeat and the last byte, which puts the key's required character in the text.
EMPTY_MATCHING = ["", "(?:)", "(?=)", "(?!q)", "()", "q*", "r*", "s*", "t*", "u*", "v*", "w?"]
BACKTRACKING_AT_EVERY_BYTE = [
    pytest.param(["()*(g||){20}1c*-"], "1x", "-", id="alternatives-of-empty"),
    pytest.param([r"(\w+)*-"], "abcdefghijklmnopqrst ", "-", id="nested-words"),
    pytest.param(["(a|a?)+b"], "a" * 20 + " ", "b", id="optional-alternative"),
    pytest.param([r"\w*\w*\w*\w*\w*\w*-"], "a" * 40 + " ", "-", id="six-repeats"),
    pytest.param(["(?:a|){20}b"], "a", "b", id="twenty-optional"),
    pytest.param(EMPTY_MATCHING, "ab ", "!", id="twelve-keys-matching-empty"),
]


def repeated(unit, last, size):
    return (unit * (size // len(unit) + 1))[:size - 1] + last


@pytest.mark.parametrize("keys, unit, last", BACKTRACKING_AT_EVERY_BYTE)
def test_keys_over_their_step_budget_stop_the_call_and_write_nothing(tmp_path, keys, unit, last):
    # One 64 kB text, and 1,500 short texts each of which a key could afford alone: the budget
    # counts over the whole call. In a child process, with a bound that only catches a hang.
    write(tmp_path / "long.srt", srt_file(repeated(unit, last, 64 * 1024)))
    write(tmp_path / "short.ass", ass_file(*[repeated(unit, last, 64)] * 1500))
    write(tmp_path / "words.json", json.dumps({key: "0123456789" for key in keys}))
    before = snapshot(tmp_path)
    script = textwrap.dedent("""
        import modify_subs
        for function, name in ((modify_subs.modify_subs_py, "long.srt"),
                               (modify_subs.overwrite_subs, "short.ass")):
            try:
                print("ok", repr(function(name, "words.json")))
            except RuntimeError as error:
                print("raised", str(error).replace("\\n", " "))
    """)
    child = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True,
                           text=True, timeout=300)
    assert child.returncode == 0, child.stderr
    outcomes = child.stdout.splitlines()
    assert len(outcomes) == 2, child.stdout
    for outcome in outcomes:
        stopped = [key for key in keys if outcome.startswith(
            f'raised regular expression "{key}" could not be matched against a text of ')]
        assert stopped, outcome
        assert "too much backtracking over the whole file" in outcome, outcome
    assert snapshot(tmp_path) == before


def bench_generator():
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench"))
    try:
        import generate
    finally:
        sys.path.pop(0)
    return generate


def test_real_dictionaries_are_never_stopped(workdir):
    # The benchmark's dictionaries, the bundled honorifics and the honorific-style keys of the
    # long-file tests, all in one words file, over texts of 4 kB made of the benchmark's cues,
    # and over the benchmark's largest SubRip file.
    generate = bench_generator()
    words = {}
    for size in (20, 300, 2000):
        words.update(generate.make_dictionary(size))
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "examples", "honorifics.json"),
              encoding="utf-8") as f:
        words.update(json.load(f))
    words.update({"(?:Onii|Onee)(?:-san|-chan|)[- ]*chan": "<$&>", "(?:ab|a)\\s*b": "<$&>",
                  "(?=a)b?a": "<$&>"})
    words_file(words)
    largest = generate.make_srt(15000)
    write("largest.srt", largest)
    cues = [" ".join(block.split("\n")[2:]) for block in largest.split("\n\n")[:3000]]
    joined = " ".join(cues)
    write("long_texts.srt", srt_file(*[joined[i:i + 4096] for i in range(0, 40 * 4096, 4096)]))
    for name in ("long_texts.srt", "largest.srt"):
        for function in FUNCTIONS:
            assert function(name, "words.json") == output_name(function, name)
