"""Argument binding, type checks, UTF-8 conversion and dispatch by the path's suffix."""

import json
import os
import pathlib
import types

import pytest

import modify_subs
from samples import ASS_FORMAT, ASS_HEADER
from tracebacks import binding_entries

modify_subs_py = modify_subs.modify_subs_py
overwrite_subs = modify_subs.overwrite_subs
find_key = modify_subs.find_key_by_string_wrapper

BINDING_LINES = {modify_subs_py: 9, overwrite_subs: 13, find_key: 42}


class PathStr(str):
    pass


class MyDict(dict):
    pass


def takes(name, count, given):
    return f"{name}() takes exactly {count} positional arguments ({given} given)"


def unexpected(name, keyword):
    return f"{name}() got an unexpected keyword argument '{keyword}'"


def twice(name, keyword):
    return f"{name}() got multiple values for keyword argument '{keyword}'"


@pytest.mark.parametrize("function, args, kwargs, message", [
    (modify_subs_py, (), {}, takes("modify_subs_py", 2, 0)),
    (modify_subs_py, ("a.txt",), {}, takes("modify_subs_py", 2, 1)),
    (modify_subs_py, ("a.txt", "w", "x"), {}, takes("modify_subs_py", 2, 3)),
    (modify_subs_py, (), {"replacementFile": "w"}, takes("modify_subs_py", 2, 0)),
    (modify_subs_py, (), {"subfile": "a.txt"}, takes("modify_subs_py", 2, 1)),
    (overwrite_subs, (), {"subfile": "a.txt"}, takes("overwrite_subs", 2, 1)),
    (overwrite_subs, ("a.txt",), {"other": "w"}, takes("overwrite_subs", 2, 1)),
    (overwrite_subs, (), {"other": "w"}, takes("overwrite_subs", 2, 0)),
    # Too many positional arguments fail before any keyword is looked at.
    (overwrite_subs, ("a.txt", "w", "x"), {"subfile": "a.txt"}, takes("overwrite_subs", 2, 3)),
    (overwrite_subs, ("a.txt", "w"), {"subfile": "b.txt"}, twice("overwrite_subs", "subfile")),
    (overwrite_subs, ("a.txt",), {"replacementFile": "w", "subfile": "b.txt"},
     twice("overwrite_subs", "subfile")),
    (overwrite_subs, ("a.txt", "w"), {"subfile_": "a.txt"}, unexpected("overwrite_subs", "subfile_")),
    (modify_subs_py, (), {"subfile": "a.txt", "replacementFile": "w", "Subfile": "b"},
     unexpected("modify_subs_py", "Subfile")),
    # Leftover keywords are reported in the order given.
    (modify_subs_py, ("a.txt", "w"), {"x": 1, "subfile": "b"}, unexpected("modify_subs_py", "x")),
    (modify_subs_py, ("a.txt", "w"), {"subfile": "b", "x": 1}, twice("modify_subs_py", "subfile")),
    (find_key, ({}, "a"), {}, takes("find_key_by_string_wrapper", 3, 2)),
    (find_key, ({}, "a", "b", "c"), {}, takes("find_key_by_string_wrapper", 3, 4)),
    (find_key, (), {"target_string": "a", "search_array": "b"},
     takes("find_key_by_string_wrapper", 3, 0)),
    (find_key, (), {"py_dictionary": {}, "search_array": "b"},
     takes("find_key_by_string_wrapper", 3, 1)),
    (find_key, ({},), {"target_string": "a"}, takes("find_key_by_string_wrapper", 3, 2)),
    (find_key, ({}, "a", "b"), {"py_dictionary": {}},
     twice("find_key_by_string_wrapper", "py_dictionary")),
    (find_key, ({}, "a"), {"search_array": "b", "target": "a"},
     unexpected("find_key_by_string_wrapper", "target")),
])
def test_binding_errors(function, args, kwargs, message):
    with pytest.raises(TypeError) as raised:
        function(*args, **kwargs)
    assert str(raised.value) == message
    assert binding_entries(raised.value) == [
        (f"modify_subs.{function.__name__}", BINDING_LINES[function])]


@pytest.mark.parametrize("function", [modify_subs_py, overwrite_subs])
@pytest.mark.parametrize("args, kwargs", [
    (("a.txt", "w"), {}),
    (("a.txt",), {"replacementFile": "w"}),
    ((), {"subfile": "a.txt", "replacementFile": "w"}),
    ((), {"replacementFile": "w", "subfile": "a.txt"}),
    # Keyword names match by string equality, not by type.
    ((), {PathStr("subfile"): "a.txt", "replacementFile": "w"}),
])
def test_every_way_of_passing_the_two_paths_binds(function, args, kwargs):
    assert function(*args, **kwargs) == ""


@pytest.mark.parametrize("args, kwargs", [
    (({}, "a", "b"), {}),
    (({},), {"search_array": "b", "target_string": "a"}),
    ((), {"search_array": "b", "py_dictionary": {}, "target_string": "a"}),
    (({}, "a"), {"search_array": "b"}),
])
def test_every_way_of_passing_the_lookup_arguments_binds(args, kwargs):
    assert find_key(*args, **kwargs) == ""


def incorrect(name, expected, got):
    return f"Argument '{name}' has incorrect type (expected {expected}, got {got})"


@pytest.mark.parametrize("function, args, message", [
    (modify_subs_py, (b"a.txt", "w"), incorrect("subfile", "str", "bytes")),
    (modify_subs_py, (None, "w"), incorrect("subfile", "str", "NoneType")),
    (modify_subs_py, (PathStr("a.txt"), "w"), incorrect("subfile", "str", "PathStr")),
    (overwrite_subs, (pathlib.PurePosixPath("a.srt"), "w"),
     incorrect("subfile", "str", "PurePosixPath")),
    (overwrite_subs, ("a.txt", bytearray(b"w")), incorrect("replacementFile", "str", "bytearray")),
    (overwrite_subs, ("a.txt", PathStr("w")), incorrect("replacementFile", "str", "PathStr")),
    (overwrite_subs, (1, None), incorrect("subfile", "str", "int")),
    (find_key, (MyDict(), "a", "b"), incorrect("py_dictionary", "dict", "MyDict")),
    (find_key, ([], "a", "b"), incorrect("py_dictionary", "dict", "list")),
    (find_key, ({}, b"a", "b"), incorrect("target_string", "str", "bytes")),
    (find_key, ({}, PathStr("a"), "b"), incorrect("target_string", "str", "PathStr")),
    (find_key, ({}, "a", 1), incorrect("search_array", "str", "int")),
    (find_key, (MyDict(), 1, 2), incorrect("py_dictionary", "dict", "MyDict")),
])
def test_arguments_must_be_exactly_of_their_type(function, args, message):
    with pytest.raises(TypeError) as raised:
        function(*args)
    assert str(raised.value) == message
    assert binding_entries(raised.value) == []


@pytest.fixture
def workdir(tmp_path, monkeypatch):
    """An empty working directory, where a pipeline would put its temporary file."""
    monkeypatch.chdir(tmp_path)
    return tmp_path


def snapshot(directory):
    return {path: path.stat().st_mtime_ns for path in directory.rglob("*")}


@pytest.mark.parametrize("function, args, line", [
    (overwrite_subs, ("ep\ud800.srt", "words.json"), 14),
    (modify_subs_py, ("ep.srt", "words\udc80.json"), 10),
    (modify_subs_py, ("ep.ass", "\ud83d"), 10),
])
def test_a_lone_surrogate_fails_before_any_file_is_touched(workdir, function, args, line):
    (workdir / "ep.srt").write_text("1\n00:00:01,000 --> 00:00:02,000\nHi\n")
    before = snapshot(workdir)
    with pytest.raises(UnicodeEncodeError) as raised:
        function(*args)
    assert binding_entries(raised.value) == [(f"modify_subs.{function.__name__}", line)]
    assert snapshot(workdir) == before


@pytest.mark.parametrize("function", [modify_subs_py, overwrite_subs])
@pytest.mark.parametrize("name", [
    "ep.txt", "ep", "ass", "srt", "ssa", "", ".as", "ep.ass ", "ep.srt.txt", "ep.ass\0",
    "ep.srt/", "ep.assx", "ep.ssax", "ep.sub",
    # Only ASCII letters fold: U+017F (long s) folds to "s" in Unicode, not here.
    "ep.\u017frt", "ep.a\u017f\u017f",
])
def test_other_suffixes_return_empty_and_touch_no_file(workdir, function, name):
    # The file exists under the name, so a pipeline that wrongly ran would find it.
    if name and "\0" not in name and not name.endswith("/"):
        (workdir / name).write_text("1\n00:00:01,000 --> 00:00:02,000\nHi\n")
    (workdir / "words.json").write_text('{"Hi": "Hello"}')
    before = snapshot(workdir)
    assert function(name, "words.json") == ""
    assert function(name, "missing\0.json") == ""
    assert snapshot(workdir) == before


ASS = ASS_HEADER + ASS_FORMAT + "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi Taro-san\n"
SRT = "1\n00:00:01,000 --> 00:00:02,000\nHi Taro-san\n"


def export_pipeline(path):
    """Which pipeline modify_subs_py reached for `path`, given a missing words file.

    Only the ASS export reports that failure itself and returns ""; the SubRip export lets the
    exception out.
    """
    try:
        result = modify_subs_py(path, "missing-words.json")
    except RuntimeError as error:
        assert str(error) == "Failed to open replacement words file"
        return "SRT"
    assert result == ""
    return "ASS"


@pytest.mark.parametrize("name, content, pipeline", [
    ("ep.ass", ASS, "ASS"),
    (".ass", ASS, "ASS"),
    ("a.srt.ass", ASS, "ASS"),
    ("ep.srt", SRT, "SRT"),
    (".srt", SRT, "SRT"),
    ("a.ass.srt", SRT, "SRT"),
    ("EP.SRT", SRT, "SRT"),
    ("ep.sRt", SRT, "SRT"),
    ("ep.ASS", ASS, "ASS"),
    ("ep.ssa", ASS, "ASS"),
    ("EP.SSA", ASS, "ASS"),
    ("a.srt.sSa", ASS, "ASS"),
])
def test_the_last_four_bytes_choose_the_pipeline(workdir, name, content, pipeline):
    (workdir / name).write_text(content)
    assert export_pipeline(name) == pipeline


@pytest.mark.parametrize("name, content, replaced", [
    ("EP01.SRT", SRT, SRT.replace("Taro-san", "Taro")),
    ("ep01.Srt", SRT, SRT.replace("Taro-san", "Taro")),
    ("ep01.ssa", ASS, ASS.replace("Taro-san", "Taro")),
    ("EP01.ASS", ASS, ASS.replace("Taro-san", "Taro")),
    ("ep01.sSa", ASS, ASS.replace("Taro-san", "Taro")),
])
def test_export_is_json_and_rewrite_keeps_the_suffix(workdir, name, content, replaced):
    (workdir / name).write_text(content)
    (workdir / "words.json").write_text('{"-san": ""}')
    stem = name[:-4]
    assert modify_subs_py(name, "words.json") == f"[Delocalized] {stem}.json"
    assert json.loads((workdir / f"[Delocalized] {stem}.json").read_text()) == {"1": "Hi Taro"}
    assert overwrite_subs(name, "words.json") == f"[Delocalized] {name}"
    assert (workdir / f"[Delocalized] {name}").read_text() == replaced


@pytest.mark.parametrize("function, name, content", [
    (overwrite_subs, "épisode ü 第1話.srt", SRT),
    (overwrite_subs, "épisode ü 第1話.ass", ASS),
])
def test_non_ascii_paths_round_trip(workdir, function, name, content):
    (workdir / name).write_text(content, encoding="utf-8")
    (workdir / "wörds.json").write_text('{"-san": ""}', encoding="utf-8")
    result = function(str(workdir / name), str(workdir / "wörds.json"))
    assert result == str(workdir / f"[Delocalized] {name}")
    assert os.path.exists(result)


@pytest.mark.parametrize("function, name, content, raises", [
    (overwrite_subs, "ep.srt", SRT, True),
    (overwrite_subs, "ep.ass", ASS, True),
    (modify_subs_py, "ep.srt", SRT, True),
    (modify_subs_py, "ep.ass", ASS, False),
])
def test_missing_words_file(workdir, function, name, content, raises):
    (workdir / name).write_text(content)
    call = lambda: function(name, "missing.json")  # noqa: E731
    if not raises:
        assert call() == ""
        return
    with pytest.raises(RuntimeError) as raised:
        call()
    assert str(raised.value) == "Failed to open replacement words file"
    assert binding_entries(raised.value) == [
        (f"modify_subs.{function.__name__}", BINDING_LINES[function] + 1)]


def vectorcall():
    """A vectorcall through ctypes: the one way to hand over a keyword name that is not a str,
    which Python syntax and ** unpacking refuse before the call. PyObject_Vectorcall itself is
    inline before 3.11, so the call goes through PyObject_VectorcallMethod (exported on every
    supported version), which finds the function in a holder's attribute and hands it the
    arguments after the holder, with the keyword names untouched."""
    import ctypes
    function = ctypes.pythonapi.PyObject_VectorcallMethod
    function.restype = ctypes.py_object
    function.argtypes = [ctypes.py_object, ctypes.POINTER(ctypes.py_object), ctypes.c_size_t,
                         ctypes.py_object]

    def call(callable_, positional, keywords):
        holder = types.SimpleNamespace(function=callable_)
        values = [holder, *positional, *keywords.values()]
        array = (ctypes.py_object * len(values))(*values)
        return function("function", array, 1 + len(positional), tuple(keywords))
    return call


@pytest.mark.parametrize("function, positional, keywords, message", [
    (modify_subs_py, ("a.txt", "w"), {1: "x"}, "modify_subs_py() keywords must be strings"),
    (overwrite_subs, ("a.txt",), {"replacementFile": "w", b"subfile": "x"},
     "overwrite_subs() keywords must be strings"),
    (find_key, ({}, "a", "b"), {None: 1}, "find_key_by_string_wrapper() keywords must be strings"),
])
def test_keyword_names_must_be_strings(function, positional, keywords, message):
    call = vectorcall()
    with pytest.raises(TypeError) as raised:
        call(function, positional, keywords)
    assert str(raised.value) == message
    assert binding_entries(raised.value) == [
        (f"modify_subs.{function.__name__}", BINDING_LINES[function])]
