"""The two WebVTT pipelines as Python sees them: written files compared byte for byte."""
import codecs
import json
import os
import shutil
from pathlib import Path

import pytest

import modify_subs

FIXTURES = Path(__file__).resolve().parent.parent / "fixtures" / "vtt"
PREFIX = "[Delocalized] "
WEBVTT_FIXTURES = sorted(path.name for path in FIXTURES.glob("*.vtt")
                         if path.name != "not_webvtt.vtt")

WORDS = {"-san\\b": "", "hello": "Hi"}


def write_words(directory, words):
    path = directory / "words.json"
    path.write_text(json.dumps(words), encoding="utf-8")
    return str(path)


def copy_fixture(directory, name):
    path = directory / name
    shutil.copyfile(FIXTURES / name, path)
    return path


def run(function, directory, fixture, words=WORDS):
    """Runs one pipeline on a copy of `fixture`; returns the output's bytes and checks that the
    result names it and that the input was left as it was."""
    subfile = copy_fixture(directory, fixture)
    before = subfile.read_bytes()
    extension = ".json" if function is modify_subs.modify_subs_py else subfile.suffix
    expected_path = directory / (PREFIX + subfile.stem + extension)
    result = function(str(subfile), write_words(directory, words))
    assert result == str(expected_path)
    assert subfile.read_bytes() == before
    return expected_path.read_bytes()


def exported_texts(directory, subfile):
    """The cue texts of `subfile` as the export gives them, in cue order."""
    result = modify_subs.modify_subs_py(str(subfile), write_words(directory, {}))
    document = json.loads(Path(result).read_bytes()) or {}
    return [document[key] for key in sorted(document, key=int)]


files_in = lambda directory: sorted(os.listdir(directory))  # noqa: E731


# ---- export ------------------------------------------------------------------------------

@pytest.mark.parametrize(
    "fixture, expected",
    [
        pytest.param("full.vtt", {
            "1": "<v Tanaka>Hi, Onii-chan!</v>\nTanaka &amp; <i>Suzuki</i>",
            "2": "<c.yellow>Hi</c> <00:06.000>again",
            "3": "Hi from a cue right after the payload of another",
            "4": "Bye, Tanaka.",
        }, id="every-kind-of-block"),
        pytest.param("crlf.vtt", {"1": "Hi\nTanaka", "2": "unchanged"}, id="crlf"),
        pytest.param("cr_only.vtt", {"1": "Hi\nTanaka", "2": "unchanged"}, id="cr-only"),
        pytest.param("no_payload.vtt", {"1": "", "2": ""}, id="cues-without-payload"),
        pytest.param("utf16le.vtt", {"1": "Hi, Tanaka", "2": "\u00e9t\u00e9 \u2014 \u65e5\u672c"},
                     id="utf16le"),
    ],
)
def test_export_keys_every_cue_by_position(tmp_path, fixture, expected):
    written = run(modify_subs.modify_subs_py, tmp_path, fixture)
    assert json.loads(written) == expected
    # The shared JSON writer: two-blank indentation, keys in byte order.
    assert written.startswith(b'{\n  "1" : ')


# ---- rewrite -----------------------------------------------------------------------------

def full_rewritten():
    text = (FIXTURES / "full.vtt").read_bytes()
    for old, new in [
        (b"<v Tanaka>Hello, Onii-chan!</v>\nTanaka-san &amp; <i>Suzuki-san</i>",
         b"<v Tanaka>Hi, Onii-chan!</v>\nTanaka &amp; <i>Suzuki</i>"),
        (b"<c.yellow>hello</c>", b"<c.yellow>Hi</c>"),
        (b"hello from a cue", b"Hi from a cue"),
        (b"Bye, Tanaka-san.", b"Bye, Tanaka."),
    ]:
        assert text.count(old) == 1
        text = text.replace(old, new)
    return text


@pytest.mark.parametrize(
    "fixture, expected",
    [
        pytest.param("full.vtt", full_rewritten(), id="only-cue-texts-change"),
        pytest.param("crlf.vtt",
                     b"WEBVTT\r\n\r\n1\r\n00:01.000 --> 00:02.000\r\nHi\r\nTanaka\r\n\r\n"
                     b"NOTE hello\r\n\r\n00:03.000 --> 00:04.000 line:0\r\nunchanged\r\n",
                     id="crlf-kept"),
        pytest.param("cr_only.vtt",
                     b"WEBVTT\r\r00:01.000 --> 00:02.000\rHi\rTanaka\r\r"
                     b"00:03.000 --> 00:04.000\runchanged\r",
                     id="cr-kept"),
        pytest.param("utf16le.vtt",
                     codecs.BOM_UTF16_LE + "WEBVTT\n\n00:01.000 --> 00:02.000\nHi, Tanaka\n\n"
                     "00:03.000 --> 00:04.000\n\u00e9t\u00e9 \u2014 \u65e5\u672c\n"
                     .encode("utf-16-le"),
                     id="written-back-in-utf16le"),
    ],
)
def test_rewrite_changes_only_the_replaced_texts(tmp_path, fixture, expected):
    assert run(modify_subs.overwrite_subs, tmp_path, fixture) == expected


@pytest.mark.parametrize("fixture", WEBVTT_FIXTURES)
@pytest.mark.parametrize("words", [{}, {"no such words": "x"}], ids=["empty", "no-match"])
def test_rewrite_that_changes_nothing_is_the_input(tmp_path, fixture, words):
    assert run(modify_subs.overwrite_subs, tmp_path, fixture, words) == \
        (FIXTURES / fixture).read_bytes()


@pytest.mark.parametrize(
    "value, texts",
    [
        pytest.param("Bye\n\nThen", "Bye\nThen, Tanaka.", id="empty-line-dropped"),
        pytest.param("Bye\r\n\r\n\r\n", "Bye\n, Tanaka.", id="crlf-runs-dropped"),
        pytest.param("Bye\n00:20.000 --> 00:21.000\nNew",
                     "Bye\n00:20.000 --&gt; 00:21.000\nNew, Tanaka.", id="timing-line-escaped"),
        pytest.param("Bye\n\n00:20.000 --> 00:21.000\n\nNew",
                     "Bye\n00:20.000 --&gt; 00:21.000\nNew, Tanaka.", id="both"),
    ],
)
def test_a_value_with_empty_lines_or_arrows_keeps_the_cue_whole(tmp_path, value, texts):
    written = run(modify_subs.overwrite_subs, tmp_path, "full.vtt", {"-san\\b": "", "bye": value})
    rewritten = tmp_path / "again.vtt"
    rewritten.write_bytes(written)
    assert exported_texts(tmp_path, rewritten) == [
        "<v Tanaka>Hello, Onii-chan!</v>\nTanaka &amp; <i>Suzuki</i>",
        "<c.yellow>hello</c> <00:06.000>again",
        "hello from a cue right after the payload of another",
        texts,
    ]


def test_text_given_to_a_cue_without_payload_goes_on_its_own_line(tmp_path):
    written = run(modify_subs.overwrite_subs, tmp_path, "no_payload.vtt", {"^": "(music)"})
    assert written == (b"WEBVTT\n\n00:01.000 --> 00:02.000\n(music)\n\n"
                       b"00:03.000 --> 00:04.000\n(music)")


# ---- failures and dispatch ---------------------------------------------------------------

BOTH = [
    pytest.param(modify_subs.modify_subs_py, ".json", id="modify"),
    pytest.param(modify_subs.overwrite_subs, ".vtt", id="overwrite"),
]


@pytest.mark.parametrize("function, extension", BOTH)
def test_missing_signature_is_reported_and_writes_nothing(tmp_path, capfd, function, extension):
    subfile = copy_fixture(tmp_path, "not_webvtt.vtt")
    # The signature is checked before the words file is read: no exception for a missing one.
    assert function(str(subfile), str(tmp_path / "missing.json")) == ""
    assert capfd.readouterr() == ("", "Not a WebVTT file: %s\n" % subfile)
    assert files_in(tmp_path) == ["not_webvtt.vtt"]


@pytest.mark.parametrize("function, extension", BOTH)
def test_missing_input_is_reported_and_writes_nothing(tmp_path, capfd, function, extension):
    subfile = tmp_path / "missing.vtt"
    assert function(str(subfile), write_words(tmp_path, WORDS)) == ""
    assert capfd.readouterr() == ("", "Could not open the input file: %s\n" % subfile)
    assert files_in(tmp_path) == ["words.json"]


@pytest.mark.parametrize("function, extension", BOTH)
def test_output_that_cannot_be_created_is_reported(tmp_path, capfd, function, extension):
    subfile = copy_fixture(tmp_path, "crlf.vtt")
    blocker = tmp_path / (PREFIX + "crlf" + extension)
    blocker.mkdir()
    assert function(str(subfile), write_words(tmp_path, WORDS)) == ""
    assert capfd.readouterr().err == "Could not open the output file: %s\n" % blocker
    assert files_in(tmp_path) == [blocker.name, "crlf.vtt", "words.json"]


@pytest.mark.parametrize("function, extension", BOTH)
@pytest.mark.parametrize(
    "words, message",
    [
        pytest.param(None, "^Failed to open replacement words file$", id="missing-words-file"),
        pytest.param({"(": "x"}, None, id="invalid-pattern"),
        pytest.param("[1, 2]", None, id="not-an-object"),
    ],
)
def test_words_file_failures_raise_and_write_nothing(tmp_path, capfd, function, extension,
                                                      words, message):
    subfile = copy_fixture(tmp_path, "full.vtt")
    if words is None:
        words_path = str(tmp_path / "missing.json")
    elif isinstance(words, str):
        words_path = tmp_path / "words.json"
        words_path.write_text(words, encoding="utf-8")
        words_path = str(words_path)
    else:
        words_path = write_words(tmp_path, words)
    with pytest.raises(RuntimeError, match=message):
        function(str(subfile), words_path)
    assert not (tmp_path / (PREFIX + "full" + extension)).exists()
    assert capfd.readouterr().err == ""


@pytest.mark.parametrize("name", ["EP01.VTT", "ep01.Vtt", "ep.01.vtt"])
def test_suffix_in_any_ascii_case_and_kept_by_the_rewrite(tmp_path, name):
    shutil.copyfile(FIXTURES / "crlf.vtt", tmp_path / name)
    words = write_words(tmp_path, WORDS)
    stem = name[:-4]
    assert modify_subs.overwrite_subs(str(tmp_path / name), words) == \
        str(tmp_path / (PREFIX + name))
    assert modify_subs.modify_subs_py(str(tmp_path / name), words) == \
        str(tmp_path / (PREFIX + stem + ".json"))


@pytest.mark.parametrize("name", ["ep01.vtt.bak", "ep01.webvtt", "ep01vtt", "ep01.\u1e7dtt"])
def test_other_suffixes_are_refused_untouched(tmp_path, name):
    shutil.copyfile(FIXTURES / "crlf.vtt", tmp_path / name)
    words = write_words(tmp_path, WORDS)
    assert modify_subs.overwrite_subs(str(tmp_path / name), words) == ""
    assert modify_subs.modify_subs_py(str(tmp_path / name), words) == ""
    assert files_in(tmp_path) == sorted([name, "words.json"])
