"""The two SubRip pipelines as Python sees them: written files compared byte for byte."""
import json
import os
import shutil
from pathlib import Path

import pytest

import modify_subs

FIXTURES = Path(__file__).resolve().parent.parent / "fixtures" / "srt"
PREFIX = "[Delocalized] "

# Literal patterns that mean the same to every regular-expression engine the module has had.
WORDS = {"-san\\b": "", "hello": "Hi"}


def write_words(directory, words):
    path = directory / "words.json"
    path.write_text(json.dumps(words), encoding="utf-8")
    return str(path)


def copy_fixture(directory, name):
    """The fixture beside the test's own words file, so the output lands in tmp_path."""
    path = directory / name
    shutil.copyfile(FIXTURES / name, path)
    return path


def run(function, directory, fixture, words=WORDS):
    """Runs one pipeline on a copy of `fixture`; returns the output's bytes and checks that
    the result names it and that the input was left as it was."""
    subfile = copy_fixture(directory, fixture)
    before = subfile.read_bytes()
    extension = ".json" if function is modify_subs.modify_subs_py else ".srt"
    expected_path = directory / (PREFIX + subfile.stem + extension)
    result = function(str(subfile), write_words(directory, words))
    assert result == str(expected_path)
    assert subfile.read_bytes() == before
    return expected_path.read_bytes()


def files_in(directory):
    return sorted(os.listdir(directory))


# ---- SubRip to JSON ---------------------------------------------------------------------

JSON_CASES = [
    pytest.param(
        "two_cues.srt",
        b'{\n  "1" : "Onii-chan, wake up! We will be late, Tanaka.",\n'
        b'  "2" : "Hi there, sensei."\n}',
        id="lines-joined-by-a-blank-then-replaced"),
    pytest.param(
        "crlf_padded.srt",
        b'{\n  "1" : "Hi",\n  "2" : "Bye"\n}',
        id="crlf-and-outer-empty-lines"),
    pytest.param(
        "doubled_empty_lines.srt",
        b'{\n  "5" : "five",\n  "6" : "six"\n}',
        id="empty-line-runs-keep-the-cue-text"),
    pytest.param(
        "bom.srt",
        b'{\n  "1" : "Hi"\n}',
        id="byte-order-mark-keeps-the-first-number"),
    pytest.param(
        "twelve_cues.srt",
        b"{\n" + b",\n".join(b'  "%d" : "cue %d"' % (i, i)
                             for i in [1, 10, 11, 12, 2, 3, 4, 5, 6, 7, 8, 9]) + b"\n}",
        id="keys-in-byte-order"),
    pytest.param(
        "odd_numbers.srt",
        b'{\n  "-3" : "minus three",\n  "0" : "zero",\n  "7" : "seven again"\n}',
        id="numbers-as-atoi-reads-them-later-cue-wins"),
    pytest.param(
        "merged_cues.srt",
        b'{\n  "1" : "first",\n  "2" : "second"\n}',
        id="missing-empty-line-between-cues"),
    pytest.param(
        "no_numbers.srt",
        b'{\n  "1" : "Hi",\n  "2" : "Taro there"\n}',
        id="cues-without-numbers"),
    pytest.param(
        "empty_text_cue.srt",
        b'{\n  "1" : "",\n  "2" : "two"\n}',
        id="cue-without-text"),
    pytest.param("empty.srt", b"null", id="empty-file"),
    pytest.param("only_empty_lines.srt", b"null", id="only-empty-lines"),
    pytest.param("cr_only.srt", b'{\n  "1" : "Hi"\n}', id="cr-only-line-ends"),
]


@pytest.mark.parametrize("fixture, expected", JSON_CASES)
def test_modify_writes_the_export_document(tmp_path, fixture, expected):
    assert run(modify_subs.modify_subs_py, tmp_path, fixture) == expected


def test_modify_with_no_words_keeps_the_parsed_texts(tmp_path):
    written = run(modify_subs.modify_subs_py, tmp_path, "two_cues.srt", words={})
    assert json.loads(written) == {
        "1": "Onii-chan, wake up! We will be late, Tanaka-san.",
        "2": "Hello there, sensei.",
    }


def test_modify_escapes_quotes_and_control_bytes(tmp_path):
    subfile = tmp_path / "quotes.srt"
    subfile.write_bytes(b'1\n00:00:01,000 --> 00:00:02,000\nsay "hi" \\ \x01 now')
    result = modify_subs.modify_subs_py(str(subfile), write_words(tmp_path, {}))
    assert Path(result).read_bytes() == b'{\n  "1" : "say \\"hi\\" \\\\ \\u0001 now"\n}'


# ---- SubRip rewrite ---------------------------------------------------------------------

SRT_FIXTURES = sorted(FIXTURES.glob("*.srt"))
# The export documents of SRT_FIXTURES with EXPORT_WORDS, as the module wrote them before the
# rewrite kept the file's layout: the export must not change with it.
EXPORTS = FIXTURES.parent / "srt_export"
EXPORTED_FIXTURES = [path for path in SRT_FIXTURES if (EXPORTS / (path.stem + ".json")).exists()]
EXPORT_WORDS = {"sensei": "Teacher", "-san\\b": "", "nani": "What", "hello": "Hi\nthere",
                "line two": ""}


@pytest.mark.parametrize("fixture", SRT_FIXTURES, ids=lambda path: path.name)
def test_rewrite_that_changes_nothing_is_the_input_byte_for_byte(tmp_path, fixture):
    for words in ({}, {"no such words": "x", "sensei ": "$&"}):
        assert run(modify_subs.overwrite_subs, tmp_path, fixture.name, words) == fixture.read_bytes()


@pytest.mark.parametrize("fixture", EXPORTED_FIXTURES, ids=lambda path: path.name)
def test_export_is_the_document_it_always_was(tmp_path, fixture):
    written = run(modify_subs.modify_subs_py, tmp_path, fixture.name, EXPORT_WORDS)
    assert written == (EXPORTS / (fixture.stem + ".json")).read_bytes()


def overwrite_subs(subfile, words):
    return modify_subs.overwrite_subs(subfile, words)


def dictionary_rewrite(subfile, words):
    return modify_subs.Dictionary(words).rewrite(subfile)


def replaced(fixture, *pairs):
    data = (FIXTURES / fixture).read_bytes()
    for old, new in pairs:
        data = data.replace(old, new)
    return data


# Each changed cue keeps its lines, and every other byte stays.
REWRITE_CASES = [
    pytest.param(
        "two_cues.srt", WORDS,
        b"1\n00:00:01,000 --> 00:00:03,500\nOnii-chan, wake up!\nWe will be late, Tanaka."
        b"\n\n2\n00:00:04,000 --> 00:00:06,000\nHi there,\nsensei.\n",
        id="two-lines-and-the-last-line-end"),
    pytest.param(
        "crlf_padded.srt", WORDS,
        b"\r\n\r\n1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n\r\n"
        b"2\r\n00:00:03,000 --> 00:00:04,000\r\nBye\r\n\r\n\r\n\r\n",
        id="crlf-and-outer-empty-lines"),
    pytest.param(
        "layout.srt", {"sensei": "Teacher", "nani": "What", "wait for": "wait\nfor"},
        replaced("layout.srt", (b"Sensei", b"Teacher"), (b"Nani", b"What"), (b"sensei", b"Teacher"),
                 (b"wait for", b"wait\nfor")),
        id="dash-dialogue-and-a-value-line-feed"),
    pytest.param(
        "layout_cr.srt", {"me!": "me!\nplease", "three\\slines": "three"},
        replaced("layout_cr.srt", (b"me!", b"me!\rplease"), (b"is three\rlines", b"is three")),
        id="cr-line-ends-and-a-key-across-a-break"),
    pytest.param(
        "layout_utf16le.srt", {"sensei": "Teacher", "untouched line": ""},
        b"\xff\xfe" + replaced("layout.srt", (b"Sensei", b"Teacher"), (b"sensei", b"Teacher"),
                               (b"11,000\nUntouched line", b"11,000"))
        .decode().replace("\n", "\r\n").encode("utf-16-le"),
        id="utf16-and-a-text-replaced-by-nothing"),
    pytest.param(
        "sloppy.srt", {"sensei": "T"},
        # A changed cue's lines are joined by its own line end, its number line's here.
        replaced("sloppy.srt", (b"stray\rcarriage, sensei\r\n", b"straycarriage, T\n"),
                 (b"sensei", b"T")),
        id="sloppy-file-late-time-lines-merged-cues"),
]


@pytest.mark.parametrize("rewrite", [overwrite_subs, dictionary_rewrite])
@pytest.mark.parametrize("fixture, words, expected", REWRITE_CASES)
def test_rewrite_writes_only_the_changed_text_lines(tmp_path, rewrite, fixture, words, expected):
    subfile = copy_fixture(tmp_path, fixture)
    result = rewrite(str(subfile), write_words(tmp_path, words))
    assert Path(result).read_bytes() == expected


def test_overwrite_of_an_already_clean_file_is_unchanged(tmp_path):
    written = run(modify_subs.overwrite_subs, tmp_path, "already_clean.srt", words={})
    assert written == (FIXTURES / "already_clean.srt").read_bytes()


def test_overwrite_replacement_with_a_line_end_splits_the_text(tmp_path):
    written = run(modify_subs.overwrite_subs, tmp_path, "bom.srt", words={"hello": "Hi\nthere"})
    assert written == b"\xef\xbb\xbf1\n00:00:01,000 --> 00:00:02,000\nHi\nthere\n"


def test_overwrite_of_a_crlf_file_writes_replaced_line_ends_as_crlf(tmp_path):
    words = {"hello": "Hi\nthere", "bye": "So\r\nlong\n"}
    written = run(modify_subs.overwrite_subs, tmp_path, "crlf_padded.srt", words=words)
    # The value's last line feed would make an empty line, which would end the cue.
    assert written == (b"\r\n\r\n1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\nthere\r\n\r\n"
                       b"2\r\n00:00:03,000 --> 00:00:04,000\r\nSo\r\nlong\r\n\r\n\r\n\r\n")


# ---- both pipelines ---------------------------------------------------------------------

BOTH = [
    pytest.param(modify_subs.modify_subs_py, ".json", id="modify"),
    pytest.param(modify_subs.overwrite_subs, ".srt", id="overwrite"),
]


@pytest.mark.parametrize("function, extension", BOTH)
def test_missing_input_is_reported_and_writes_nothing(tmp_path, capfd, function, extension):
    words = write_words(tmp_path, WORDS)
    assert function(str(tmp_path / "missing.srt"), words) == ""
    assert capfd.readouterr().err == "Error opening input file.\n"
    assert files_in(tmp_path) == ["words.json"]


@pytest.mark.parametrize("function, extension", BOTH)
def test_directory_as_input_is_reported(tmp_path, capfd, function, extension):
    (tmp_path / "folder.srt").mkdir()
    assert function(str(tmp_path / "folder.srt"), write_words(tmp_path, WORDS)) == ""
    assert capfd.readouterr().err == "Error opening input file.\n"
    assert files_in(tmp_path) == ["folder.srt", "words.json"]


@pytest.mark.parametrize("function, extension", BOTH)
def test_path_with_a_nul_byte_is_never_cut_short(tmp_path, capfd, function, extension):
    # "ep\0.srt" cut at the NUL would be the file "ep", whose output would be "[Delocalized] ep".
    shutil.copyfile(FIXTURES / "two_cues.srt", tmp_path / "ep")
    assert function(str(tmp_path / "ep") + "\0.srt", write_words(tmp_path, WORDS)) == ""
    assert capfd.readouterr().err == "Error opening input file.\n"
    assert files_in(tmp_path) == ["ep", "words.json"]


@pytest.mark.parametrize("function, extension", BOTH)
def test_output_that_cannot_be_created_is_reported(tmp_path, capfd, function, extension):
    subfile = copy_fixture(tmp_path, "two_cues.srt")
    blocker = tmp_path / (PREFIX + "two_cues" + extension)
    blocker.mkdir()
    assert function(str(subfile), write_words(tmp_path, WORDS)) == ""
    assert capfd.readouterr().err == "Could not open the output file: %s\n" % blocker
    assert blocker.is_dir() and not any(blocker.iterdir())
    assert files_in(tmp_path) == [blocker.name, "two_cues.srt", "words.json"]


@pytest.mark.parametrize("function, extension", BOTH)
def test_missing_words_file_raises_and_writes_nothing(tmp_path, capfd, function, extension):
    subfile = copy_fixture(tmp_path, "two_cues.srt")
    with pytest.raises(RuntimeError, match="^Failed to open replacement words file$"):
        function(str(subfile), str(tmp_path / "missing.json"))
    assert files_in(tmp_path) == ["two_cues.srt"]
    assert capfd.readouterr().err == ""


@pytest.mark.parametrize("function, extension", BOTH)
def test_invalid_pattern_raises_and_keeps_an_earlier_output(tmp_path, function, extension):
    subfile = copy_fixture(tmp_path, "two_cues.srt")
    earlier = tmp_path / (PREFIX + "two_cues" + extension)
    earlier.write_bytes(b"earlier output")
    with pytest.raises(RuntimeError):
        function(str(subfile), write_words(tmp_path, {"(": "x"}))
    assert earlier.read_bytes() == b"earlier output"
    assert files_in(tmp_path) == [earlier.name, "two_cues.srt", "words.json"]


@pytest.mark.parametrize("function, extension", BOTH)
def test_invalid_pattern_goes_unnoticed_without_cues(tmp_path, function, extension):
    written = run(function, tmp_path, "only_empty_lines.srt", words={"(": "x"})
    assert written == (b"null" if extension == ".json" else b"\n\r\n\n")


@pytest.mark.parametrize("function, extension", BOTH)
def test_non_ascii_path_round_trips(tmp_path, function, extension):
    directory = tmp_path / "épisodes"
    directory.mkdir()
    subfile = directory / "話 01.srt"
    shutil.copyfile(FIXTURES / "bom.srt", subfile)
    result = function(str(subfile), write_words(tmp_path, WORDS))
    assert result == str(directory / (PREFIX + "話 01" + extension))
    assert Path(result).is_file()


@pytest.mark.parametrize("function, extension", BOTH)
def test_relative_path_writes_beside_the_input(tmp_path, monkeypatch, function, extension):
    (tmp_path / "subs").mkdir()
    shutil.copyfile(FIXTURES / "bom.srt", tmp_path / "subs" / "ep.srt")
    words = write_words(tmp_path, WORDS)
    monkeypatch.chdir(tmp_path)
    assert function("subs/ep.srt", words) == "subs/" + PREFIX + "ep" + extension
    assert (tmp_path / "subs" / (PREFIX + "ep" + extension)).is_file()
    # No cleaned copy is ever left in (or read from) the working directory.
    assert files_in(tmp_path) == ["subs", "words.json"]


@pytest.mark.parametrize("function, extension", BOTH)
def test_a_file_named_cleaned_sub_is_left_alone(tmp_path, monkeypatch, function, extension):
    (tmp_path / "cleaned_sub.srt").write_bytes(b"the user's own file")
    subfile = copy_fixture(tmp_path, "two_cues.srt")
    words = write_words(tmp_path, WORDS)
    monkeypatch.chdir(tmp_path)
    assert function(subfile.name, words) == PREFIX + "two_cues" + extension
    assert (tmp_path / "cleaned_sub.srt").read_bytes() == b"the user's own file"


@pytest.mark.parametrize("function, extension", BOTH)
def test_binary_input_does_not_crash(tmp_path, function, extension):
    subfile = tmp_path / "noise.srt"
    noise = bytes(range(256)) * 8 + b"\n\n1\n00:00:01,000 --> 00:00:02,000\n\xff\xfe\x00\x80ok"
    subfile.write_bytes(noise)
    result = function(str(subfile), write_words(tmp_path, WORDS))
    assert result == str(tmp_path / (PREFIX + "noise" + extension))
    assert subfile.read_bytes() == noise
    assert Path(result).stat().st_size > 0


@pytest.mark.parametrize("function, extension", BOTH)
def test_huge_lines_and_numbers(tmp_path, function, extension):
    long_text = "hello " * 400_000
    subfile = tmp_path / "huge.srt"
    subfile.write_text("99999999999\n00:00:01,000 --> 00:00:02,000\n" + long_text)
    result = function(str(subfile), write_words(tmp_path, WORDS))
    written = Path(result).read_text()
    replaced = "Hi " * 400_000
    if extension == ".json":
        assert json.loads(written) == {"2147483647": replaced}
    else:
        assert written == "99999999999\n00:00:01,000 --> 00:00:02,000\n" + replaced
