"""The two ASS/SSA pipelines as Python sees them, on the fixtures in tests/fixtures/ass."""
import json
import os
import shutil
from pathlib import Path

import pytest

import modify_subs

FIXTURES = Path(__file__).resolve().parent.parent / "fixtures" / "ass"
DIALOGUE = b"Dialogue: 0,0:00:01.00,0:00:02.00,Default,"


def stage(tmp_path, *names):
    """Copies fixtures into tmp_path (outputs are written beside the input) and returns them."""
    paths = []
    for name in names:
        shutil.copyfile(FIXTURES / name, tmp_path / name)
        paths.append(tmp_path / name)
    return paths


def output_for(subfile, extension):
    return subfile.with_name("[Delocalized] " + subfile.stem + extension)


def edited(original, edits):
    """`original` with each whole line `old` replaced by `new`; each must occur exactly once."""
    for old, new in edits:
        assert original.count(old) == 1, old
        original = original.replace(old, new)
    return original


# --- overwrite_subs: the rewrite walk ---------------------------------------------------------

REWRITES = {
    # Only the Text field changes: not the Name field, not a Comment, not the styles.
    "basic.ass": [
        (DIALOGUE + b"Hello,0,0,0,,Hello, world\n", DIALOGUE + b"Hello,0,0,0,,Bye, world\n"),
        (DIALOGUE + b",0,0,0,,{\\i1}Thanks, Tanaka-san!{\\i0}\\Nhello\n",
         DIALOGUE + b",0,0,0,,{\\i1}Thanks, Tanaka!{\\i0}\\NBye\n"),
    ],
    # The CR stays at the end of the text; "-san\b" still matches before it.
    "crlf.ass": [
        (DIALOGUE + b",0,0,0,,Hello, world\r\n", DIALOGUE + b",0,0,0,,Bye, world\r\n"),
        (DIALOGUE + b",0,0,0,,Tanaka-san\r\n", DIALOGUE + b",0,0,0,,Tanaka\r\n"),
    ],
    "no_final_lf.ass": [
        (DIALOGUE + b",0,0,0,,Hello, world", DIALOGUE + b",0,0,0,,Bye, world\n"),
    ],
    "bom.ass": [
        (DIALOGUE + b",0,0,0,,Hello, world\n", DIALOGUE + b",0,0,0,,Bye, world\n"),
    ],
    # A byte-order mark does not hide the section header it stands in front of.
    "bom_events_first.ass": [
        (DIALOGUE + b",0,0,0,,hello, first line\n", DIALOGUE + b",0,0,0,,Bye, first line\n"),
    ],
    # libass stops at a NUL; the walk sees every byte and keeps the NULs.
    "nul_bytes.ass": [
        (DIALOGUE + b",0,0,0,,Hello\0hello-san\n", DIALOGUE + b",0,0,0,,Bye\0Bye\n"),
        (DIALOGUE + b",0,0,0,,hello\n", DIALOGUE + b",0,0,0,,Bye\n"),
    ],
    # A "[" inside a Comment does not end the events section; a real section header does.
    "comment_bracket.ass": [
        (DIALOGUE + b",0,0,0,,Hello after the comment\n",
         DIALOGUE + b",0,0,0,,Bye after the comment\n"),
    ],
    # Markers inside a text are text: no new field count, no section change, and a Comment
    # whose text says "Dialogue:" stays a Comment.
    "text_markers.ass": [
        (DIALOGUE + b",0,0,0,,Format: hello\n", DIALOGUE + b",0,0,0,,Format: Bye\n"),
        (DIALOGUE + b",0,0,0,,Dialogue: hello\n", DIALOGUE + b",0,0,0,,Dialogue: Bye\n"),
        (DIALOGUE + b",0,0,0,,[Events] hello\n", DIALOGUE + b",0,0,0,,[Events] Bye\n"),
        (DIALOGUE + b",0,0,0,,a, hello\n", DIALOGUE + b",0,0,0,,a, Bye\n"),
    ],
    # Blanks before "Dialogue:" are dropped when the text is rewritten, kept when it is not.
    "blanks_before_dialogue.ass": [
        (b"  " + DIALOGUE + b",0,0,0,,hello with blanks\n",
         DIALOGUE + b",0,0,0,,Bye with blanks\n"),
        (b"\t" + DIALOGUE + b",0,0,0,,hello with a tab\n",
         DIALOGUE + b",0,0,0,,Bye with a tab\n"),
    ],
    "dialogue_before_format.ass": [
        (DIALOGUE + b",0,0,0,,hello after Format\n", DIALOGUE + b",0,0,0,,Bye after Format\n"),
    ],
    # The styles section's Format line does not change the events' field count, which a
    # second [Events] section keeps using.
    "styles_format.ass": [
        (DIALOGUE + b",0,0,0,,hello, first section\n", DIALOGUE + b",0,0,0,,Bye, first section\n"),
        (DIALOGUE + b",0,0,0,,hello, second section\n",
         DIALOGUE + b",0,0,0,,Bye, second section\n"),
    ],
}


@pytest.mark.parametrize("fixture", sorted(REWRITES))
def test_rewrite_changes_only_dialogue_texts(tmp_path, capfd, fixture):
    subfile, words = stage(tmp_path, fixture, "words.json")
    original = subfile.read_bytes()

    result = modify_subs.overwrite_subs(str(subfile), str(words))

    output = output_for(subfile, ".ass")
    assert result == str(output)
    assert output.read_bytes() == edited(original, REWRITES[fixture])
    assert subfile.read_bytes() == original
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted([fixture, "words.json", output.name])
    assert capfd.readouterr() == ("", "")


def test_rewrite_twice_replaces_the_first_output(tmp_path):
    subfile, words = stage(tmp_path, "basic.ass", "words.json")
    output = output_for(subfile, ".ass")
    output.write_bytes(b"an older, longer output that must not survive" * 100)
    assert modify_subs.overwrite_subs(str(subfile), str(words)) == str(output)
    first = output.read_bytes()
    assert modify_subs.overwrite_subs(str(subfile), str(words)) == str(output)
    assert output.read_bytes() == first
    assert b"Bye, world" in first and not first.startswith(b"an older")


def test_rewrite_of_relative_path_writes_beside_it(tmp_path, monkeypatch):
    (tmp_path / "subs").mkdir()
    stage(tmp_path / "subs", "basic.ass")
    stage(tmp_path, "words.json")
    monkeypatch.chdir(tmp_path)
    assert modify_subs.overwrite_subs("subs/basic.ass", "words.json") == "subs/[Delocalized] basic.ass"
    assert (tmp_path / "subs" / "[Delocalized] basic.ass").is_file()


# --- overwrite_subs: failures -----------------------------------------------------------------


def test_rewrite_reports_missing_input_on_stderr(tmp_path, capfd):
    (words,) = stage(tmp_path, "words.json")
    subfile = tmp_path / "missing.ass"
    assert modify_subs.overwrite_subs(str(subfile), str(words)) == ""
    assert capfd.readouterr() == ("", f"Could not open the input file: {subfile}\n")
    assert not output_for(subfile, ".ass").exists()


def test_rewrite_refuses_path_with_nul_byte(tmp_path, capfd):
    subfile, words = stage(tmp_path, "basic.ass", "words.json")
    # Cut at the NUL, this path would name basic.ass, which exists.
    path = str(subfile) + "\0x.ass"
    assert modify_subs.overwrite_subs(path, str(words)) == ""
    assert capfd.readouterr() == ("", f"Could not open the input file: {path}\n")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["basic.ass", "words.json"]


def test_rewrite_reports_file_libass_rejects(tmp_path, capfd):
    subfile, words = stage(tmp_path, "not_ass.ass", "words.json")
    assert modify_subs.overwrite_subs(str(subfile), str(words)) == ""
    assert capfd.readouterr() == ("", "Failed to parse the ASS file.\n")
    assert not output_for(subfile, ".ass").exists()


@pytest.mark.parametrize("words_name, message", [
    ("missing.json", "Failed to open replacement words file"),
    ("invalid_pattern.json", None),
])
def test_rewrite_raises_words_failures_and_keeps_existing_output(tmp_path, capfd, words_name, message):
    (subfile,) = stage(tmp_path, "basic.ass")
    if words_name != "missing.json":
        stage(tmp_path, words_name)
    output = output_for(subfile, ".ass")
    output.write_bytes(b"previous output")

    with pytest.raises(RuntimeError) as raised:
        modify_subs.overwrite_subs(str(subfile), str(tmp_path / words_name))

    assert str(raised.value)
    if message is not None:
        assert str(raised.value) == message
    assert output.read_bytes() == b"previous output"
    assert capfd.readouterr() == ("", "")


def test_rewrite_reports_output_that_cannot_be_written(tmp_path, capfd):
    subfile, words = stage(tmp_path, "basic.ass", "words.json")
    output = output_for(subfile, ".ass")
    output.mkdir()  # a directory in the way
    assert modify_subs.overwrite_subs(str(subfile), str(words)) == ""
    assert capfd.readouterr() == ("", f"Could not open the output file: {output}\n")
    assert output.is_dir() and not any(output.iterdir())
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(["basic.ass", "words.json", output.name])


# --- modify_subs_py: the JSON export ----------------------------------------------------------


def export(tmp_path, fixture):
    subfile, words = stage(tmp_path, fixture, "words.json")
    result = modify_subs.modify_subs_py(str(subfile), str(words))
    output = output_for(subfile, ".json")
    assert result == str(output)
    return output.read_bytes()


def test_export_of_event_texts(tmp_path, capfd):
    assert export(tmp_path, "basic.ass") == (
        b'{\n'
        b'  "1" : "Bye, world",\n'
        b'  "2" : "{\\\\i1}Thanks, Tanaka!{\\\\i0}\\\\NBye"\n'
        b'}')
    assert capfd.readouterr() == ("", "")


def test_export_keys_twelve_events_in_byte_order(tmp_path):
    document = export(tmp_path, "twelve_events.ass")
    order = [1, 10, 11, 12, 2, 3, 4, 5, 6, 7, 8, 9]
    assert document == (
        b"{\n" + b",\n".join(b'  "%d" : "line %d Bye"' % (i, i) for i in order) + b"\n}")
    assert list(json.loads(document)) == [str(i) for i in order]


def test_export_of_track_without_events_is_null(tmp_path):
    assert export(tmp_path, "empty_track.ass") == b"null"


def test_export_replaces_existing_output(tmp_path):
    subfile, words = stage(tmp_path, "empty_track.ass", "words.json")
    output_for(subfile, ".json").write_bytes(b"x" * 1000)
    assert export(tmp_path, "empty_track.ass") == b"null"


# --- modify_subs_py: failures on standard output ----------------------------------------------


@pytest.mark.parametrize("fixture, words_name, message", [
    ("missing.ass", "words.json", "Failed to load SSA file"),
    ("not_ass.ass", "words.json", "Failed to load SSA file"),
    ("basic.ass", "missing.json", "Failed to open replacement words file"),
    ("basic.ass", "invalid_pattern.json", None),  # the regular-expression engine's own words
])
def test_export_reports_failures_on_stdout(tmp_path, capfd, fixture, words_name, message):
    for name in (fixture, words_name):
        if (FIXTURES / name).exists():
            stage(tmp_path, name)
    subfile = tmp_path / fixture
    output = output_for(subfile, ".json")
    output.write_bytes(b"previous output")

    assert modify_subs.modify_subs_py(str(subfile), str(tmp_path / words_name)) == ""

    out, err = capfd.readouterr()
    assert err == ""
    assert out.endswith("\n") and out.count("\n") == 1 and len(out) > 1
    if message is not None:
        assert out == message + "\n"
    assert output.read_bytes() == b"previous output"


def test_export_refuses_path_with_nul_byte(tmp_path, capfd):
    subfile, words = stage(tmp_path, "basic.ass", "words.json")
    assert modify_subs.modify_subs_py(str(subfile) + "\0x.ass", str(words)) == ""
    assert capfd.readouterr() == ("Failed to load SSA file\n", "")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["basic.ass", "words.json"]


def test_export_reports_output_that_cannot_be_written(tmp_path, capfd):
    subfile, words = stage(tmp_path, "basic.ass", "words.json")
    output = output_for(subfile, ".json")
    output.mkdir()
    assert modify_subs.modify_subs_py(str(subfile), str(words)) == ""
    assert capfd.readouterr() == ("Failed to open output file\n", "")
    assert output.is_dir() and not any(output.iterdir())
