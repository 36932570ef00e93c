"""What a call may do to the file system: read its inputs without changing them, create or
replace its one output file, and nothing else. An existing output is only ever replaced by a
complete one, so a call that fails part-way leaves it as it was."""

import json
import os

import pytest

import modify_subs
from samples import ASS_FORMAT, ASS_HEADER

PREFIX = "[Delocalized] "
ASS = ASS_HEADER + ASS_FORMAT + "{dialogue}"


def subtitle(ext, texts):
    if ext == ".srt":
        return "\n\n".join(f"{i + 1}\n00:00:01,000 --> 00:00:02,000\n{t}"
                           for i, t in enumerate(texts)) + "\n"
    if ext == ".vtt":
        return "WEBVTT\n\n" + "".join(f"00:01.000 --> 00:02.000\n{t}\n\n" for t in texts)
    return ASS.format(dialogue="".join(
        f"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{t}\n" for t in texts))


# (function, subtitle extension, output extension)
PIPELINES = [
    (modify_subs.modify_subs_py, ".srt", ".json"),
    (modify_subs.modify_subs_py, ".ass", ".json"),
    (modify_subs.overwrite_subs, ".srt", ".srt"),
    (modify_subs.overwrite_subs, ".ass", ".ass"),
    (modify_subs.modify_subs_py, ".vtt", ".json"),
    (modify_subs.overwrite_subs, ".vtt", ".vtt"),
]
IDS = [f"{f.__name__}{ext}" for f, ext, _ in PIPELINES]

# Fails only at the third text, after two texts were replaced: the unbounded backtracking of
# this pattern over a long run of "a" without a line end is stopped by the engine's limits.
RUNAWAY = {"(a+)+$": "X"}
TEXTS_FAILING_LATE = ["hello", "hello again", "a" * 5000 + "!"]


def snapshot(directory):
    """Every entry below `directory`, hidden ones included, with its bytes and its inode data."""
    found = {}
    for root, dirs, files in os.walk(directory):
        for name in dirs + files:
            path = os.path.join(root, name)
            info = os.lstat(path)
            content = None
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    content = f.read()
            found[os.path.relpath(path, directory)] = (
                content, info.st_mode, info.st_ino, info.st_mtime_ns, info.st_nlink)
    return found


@pytest.fixture
def workdir(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path


def prepare(ext, texts, words):
    with open("ep" + ext, "w", encoding="utf-8", newline="") as f:
        f.write(subtitle(ext, texts))
    with open("words.json", "w", encoding="utf-8") as f:
        json.dump(words, f)


@pytest.mark.parametrize("function, ext, out_ext", PIPELINES, ids=IDS)
def test_success_creates_the_output_and_nothing_else(workdir, function, ext, out_ext):
    prepare(ext, ["hello", "bye"], {"hello": "hi"})
    before = snapshot(workdir)
    assert function("ep" + ext, "words.json") == PREFIX + "ep" + out_ext
    after = snapshot(workdir)
    assert set(after) - set(before) == {PREFIX + "ep" + out_ext}
    assert {name: after[name] for name in before} == before


@pytest.mark.parametrize("function, ext, out_ext", PIPELINES, ids=IDS)
def test_existing_output_is_replaced_by_a_complete_one(workdir, function, ext, out_ext):
    prepare(ext, ["hello", "bye"], {"hello": "hi"})
    output = workdir / (PREFIX + "ep" + out_ext)
    output.write_bytes(b"OLD OUTPUT, much longer than the new one will be " * 1000)
    assert function("ep" + ext, "words.json") == output.name
    content = output.read_bytes()
    assert b"OLD" not in content and b"hi" in content


@pytest.mark.parametrize("function, ext, out_ext", PIPELINES, ids=IDS)
def test_failure_part_way_keeps_the_existing_output(workdir, function, ext, out_ext):
    prepare(ext, TEXTS_FAILING_LATE, RUNAWAY)
    output = workdir / (PREFIX + "ep" + out_ext)
    output.write_bytes(b"OLD")
    before = snapshot(workdir)
    if function is modify_subs.modify_subs_py and ext == ".ass":
        assert function("ep" + ext, "words.json") == ""  # this pipeline reports, never raises
    else:
        with pytest.raises(RuntimeError):
            function("ep" + ext, "words.json")
    assert snapshot(workdir) == before


FAILURES = {
    "missing words file": ("nowhere.json", None),
    "invalid pattern": ("words.json", {"(": "x"}),
    "words file not JSON": ("words.json", "{not json"),
    "runaway pattern": ("words.json", RUNAWAY),
}


@pytest.mark.parametrize("failure", FAILURES, ids=list(FAILURES))
@pytest.mark.parametrize("function, ext, out_ext", PIPELINES, ids=IDS)
def test_failed_call_creates_no_file(workdir, function, ext, out_ext, failure):
    words_path, words = FAILURES[failure]
    prepare(ext, TEXTS_FAILING_LATE, {})
    if isinstance(words, str):
        with open("words.json", "w") as f:
            f.write(words)
    elif words is not None:
        with open("words.json", "w") as f:
            json.dump(words, f)
    before = snapshot(workdir)
    try:
        result = function("ep" + ext, words_path)
        assert result == ""
    except RuntimeError:
        pass
    assert snapshot(workdir) == before


@pytest.mark.parametrize("link", [os.symlink, os.link], ids=["symlink", "hard link"])
@pytest.mark.parametrize("function, ext, out_ext", PIPELINES, ids=IDS)
def test_output_name_linked_to_the_input_leaves_the_input_alone(workdir, function, ext,
                                                                 out_ext, link):
    # Replacing the output must replace the name, never write through it into another file.
    prepare(ext, ["hello"], {"hello": "hi"})
    target = "ep" + ext if out_ext == ext else "words.json"
    link(target, PREFIX + "ep" + out_ext)
    original = (workdir / target).read_bytes()
    assert function("ep" + ext, "words.json") == PREFIX + "ep" + out_ext
    assert (workdir / target).read_bytes() == original
    assert not os.path.islink(PREFIX + "ep" + out_ext)
    assert b"hi" in (workdir / (PREFIX + "ep" + out_ext)).read_bytes()
