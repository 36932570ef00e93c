"""Every public function, on its successful and its failing paths, called over and over: the
Python heap (allocated blocks, and the total reference count on a debug interpreter) and the C
allocator's bytes in use stay flat.

MODIFY_SUBS_LEAK_CALLS sets the number of calls per case (default 100: a few seconds in all;
the documented long run, docs/reliability.md, uses 5000, so the cheap cases run 50,000 times)."""

import ctypes
import gc
import json
import os
import pickle
import sys

import pytest

import modify_subs
from samples import ASS_FORMAT, ASS_HEADER

# Calls per case for the file pipelines; cheap cases make ten times as many, the runaway pattern
# (each call runs the engine up to its step limit, a third of a second) a twenty-fifth.
CALLS = int(os.environ.get("MODIFY_SUBS_LEAK_CALLS", "100"))
WARM_UP = 20
# The sanitizer's allocator neither reports through mallinfo2 nor frees at once (quarantine).
MEASURE_NATIVE = not os.environ.get("MODIFY_SUBS_SANITIZED")
NATIVE_ALLOWANCE = 32 * 1024

ASS_HEAD = ASS_HEADER + ASS_FORMAT
TEXT = "Onii-chan, wake up! " * 20
VALID_WORDS = {f"#{i:03}-{'x' * 100}": "y" * 100 for i in range(10)}
VALID_WORDS["onii-chan"] = "brother"


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
        "fordblks", "keepcost")]


def native_heap_bytes():
    """Bytes the C allocator has handed out and not taken back: exact, unlike resident memory,
    so a few hundred bytes lost per call already show. Python's small objects live in its own
    arenas and are counted by sys.getallocatedblocks instead."""
    libc = ctypes.CDLL(None)
    libc.mallinfo2.restype = MallInfo2
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


def assert_flat(call, calls):
    for _ in range(max(3, min(WARM_UP, calls // 5))):
        call()
    gc.collect()
    blocks, heap = sys.getallocatedblocks(), native_heap_bytes()
    refs = sys.gettotalrefcount() if hasattr(sys, "gettotalrefcount") else None
    for _ in range(calls):
        call()
    gc.collect()
    # One object lost per call would show as `calls` blocks; allow a little for interpreter caches.
    assert sys.getallocatedblocks() - blocks < max(20, calls // 20)
    if refs is not None:
        assert sys.gettotalrefcount() - refs < max(20, calls // 20)
    if MEASURE_NATIVE:
        assert native_heap_bytes() - heap < NATIVE_ALLOWANCE


def raises(exception, function, *args, **kwargs):
    def call():
        try:
            function(*args, **kwargs)
        except exception:
            return
        raise AssertionError(f"{function.__name__}{args} did not raise {exception.__name__}")
    return call


def returns(expected, function, *args):
    def call():
        assert function(*args) == expected
    return call


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    directory = tmp_path_factory.mktemp("leaks")
    texts = [TEXT] * 5
    (directory / "ep.srt").write_text("\n\n".join(
        f"{i + 1}\n00:00:01,000 --> 00:00:02,000\n{t}" for i, t in enumerate(texts)))
    (directory / "ep.ass").write_text(ASS_HEAD + "".join(
        f"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{t}\n" for t in texts))
    (directory / "words.json").write_text(json.dumps(VALID_WORDS))
    # The valid keys sort before "(", so each call compiles all of them before failing.
    (directory / "invalid.json").write_text(json.dumps({**VALID_WORDS, "(": "x"}))
    (directory / "runaway.json").write_text(json.dumps({"(a+)+$": "x"}))
    (directory / "runaway.srt").write_text("1\n00:00:01,000 --> 00:00:02,000\n" + "a" * 3000 + "!")
    (directory / "broken.json").write_text('{"a": "b", ' + '"k": "v", ' * 2000)
    (directory / "array.json").write_text(json.dumps({**VALID_WORDS, "bad": [1, 2]}))
    return directory


@pytest.fixture
def in_files(files, monkeypatch):
    monkeypatch.chdir(files)
    return files


M, O = modify_subs.modify_subs_py, modify_subs.overwrite_subs
SUBTITLE_CASES = {
    "modify srt": lambda: returns("[Delocalized] ep.json", M, "ep.srt", "words.json"),
    "modify ass": lambda: returns("[Delocalized] ep.json", M, "ep.ass", "words.json"),
    "overwrite srt": lambda: returns("[Delocalized] ep.srt", O, "ep.srt", "words.json"),
    "overwrite ass": lambda: returns("[Delocalized] ep.ass", O, "ep.ass", "words.json"),
    "other suffix": lambda: returns("", M, "ep.txt", "words.json"),
    "missing subtitle ass": lambda: returns("", O, "missing.ass", "words.json"),
    "missing words srt": lambda: raises(RuntimeError, O, "ep.srt", "missing.json"),
    "missing words ass": lambda: returns("", M, "ep.ass", "missing.json"),
    "invalid pattern srt": lambda: raises(RuntimeError, M, "ep.srt", "invalid.json"),
    "invalid pattern ass": lambda: raises(RuntimeError, O, "ep.ass", "invalid.json"),
    "invalid pattern ass export": lambda: returns("", M, "ep.ass", "invalid.json"),
    "runaway pattern": lambda: raises(RuntimeError, O, "runaway.srt", "runaway.json"),
    "words not JSON": lambda: raises(RuntimeError, O, "ep.ass", "broken.json"),
    "words value not a string": lambda: raises(RuntimeError, M, "ep.srt", "array.json"),
    "argument count": lambda: raises(TypeError, M, "ep.srt"),
    "argument type": lambda: raises(TypeError, O, "ep.srt", b"words.json"),
    "unexpected keyword": lambda: raises(TypeError, O, "ep.srt", "w", colour="x"),
    "multiple values": lambda: raises(TypeError, M, "ep.srt", "w", subfile="x"),
    "keywords": lambda: returns("[Delocalized] ep.json", lambda s, r: M(subfile=s, replacementFile=r),
                                "ep.srt", "words.json"),
    "lone surrogate": lambda: raises(UnicodeEncodeError, M, "ep\udc80.srt", "words.json"),
}

CHEAP_CASES = {"other suffix", "argument count", "argument type", "unexpected keyword",
               "multiple values", "lone surrogate"}


@pytest.mark.parametrize("case", SUBTITLE_CASES, ids=list(SUBTITLE_CASES))
def test_subtitle_functions_do_not_leak(in_files, case, capfd):
    calls = max(2, CALLS // 25) if case == "runaway pattern" else CALLS
    calls = CALLS * 10 if case in CHEAP_CASES else calls
    assert_flat(SUBTITLE_CASES[case](), calls)
    capfd.readouterr()  # the pipelines' own failure messages, thousands of them


class Items:
    """A mapping that is not a dict: read through its items() method."""
    def __init__(self, pairs):
        self.pairs = pairs

    def items(self):
        return iter(self.pairs)


HONORIFICS = {
    "honorifics": {f"key{i}": {"jp": [f"san{i}", f"kun{i}"] * 5, "en": ("Mr", "Ms")}
                   for i in range(10)},
    "other": {"x": Items([("list", "abc")])},
}
F = modify_subs.find_key_by_string_wrapper
LOOKUP_CASES = {
    "found": returns("key9", F, HONORIFICS, "kun9", "jp"),
    "not found": returns("", F, HONORIFICS, "nobody", "jp"),
    "None dictionary": raises(AttributeError, F, None, "a", "b"),
    "None category": raises(AttributeError, F, {"honorifics": None}, "a", "b"),
    "bad pair": raises(ValueError, F, {"honorifics": Items([(1, 2, 3)])}, "a", "b"),
    "item without encode": raises(AttributeError, F, {"h": {"e": {"l": [1]}}}, "a", "b"),
    "not iterable": raises(TypeError, F, {"h": {"e": {"l": 5}}}, "a", "b"),
    "surrogate key": raises(UnicodeEncodeError, F, {"h\ud800": {}}, "a", "b"),
    "None target": raises(TypeError, F, HONORIFICS, None, "jp"),
    "dict subclass": raises(TypeError, F, type("D", (dict,), {})(), "a", "b"),
    "argument count": raises(TypeError, F, {}, "a"),
}


@pytest.mark.parametrize("case", LOOKUP_CASES, ids=list(LOOKUP_CASES))
def test_lookup_does_not_leak(case):
    assert_flat(LOOKUP_CASES[case], CALLS * 10)


D = modify_subs.Dictionary


def read(name):
    with open(name, "rb") as file:
        return file.read()


def SRT_BYTES():
    return read("ep.srt")


def ASS_BYTES():
    return read("ep.ass")


def WORDS_BYTES():
    return read("words.json")


def INVALID_BYTES():
    return read("invalid.json")


def PICKLED():
    return pickle.dumps(D("words.json"))


def unpickles(pickled):
    # The interpreter's free lists fill over the first hundred or so unpicklings in a fresh
    # process (about one block a call, then none): past those, a lost object shows.
    for _ in range(200):
        pickle.loads(pickled)
    return returns(11, lambda: len(pickle.loads(pickled)))


def OVERWRITTEN_SRT():
    return read(O("ep.srt", "words.json"))


def EXPORTED_ASS():
    return read(M("ep.ass", "words.json"))

DICTIONARY_CASES = {
    "made": lambda: returns(11, lambda: len(D("words.json", preserve_case=True))),
    "missing words": lambda: raises(RuntimeError, D, "missing.json"),
    "invalid key": lambda: raises(RuntimeError, D, "invalid.json"),
    "words not JSON": lambda: raises(RuntimeError, D, "broken.json"),
    "keyword-only": lambda: raises(TypeError, D, "words.json", True),
    "replace": lambda: returns("brother", D("words.json").replace, "Onii-chan"),
    "replace type": lambda: raises(TypeError, D("words.json").replace, b"x"),
    "export srt": lambda: returns("[Delocalized] ep.json", D("words.json").export, "ep.srt"),
    "rewrite ass": lambda: returns("[Delocalized] ep.ass", D("words.json").rewrite, "ep.ass"),
    "preview srt": lambda: returns(5, lambda: len(D("words.json").preview("ep.srt"))),
    "preview ass": lambda: returns(5, lambda: len(D("words.json").preview("ep.ass"))),
    "preview missing": lambda: returns([], D("words.json").preview, "missing.srt"),
    "runaway": lambda: raises(RuntimeError, D("runaway.json").rewrite, "runaway.srt"),
    "keys and repr": lambda: returns(11, lambda: len(D("words.json").keys()) + 0 * len(repr(D("words.json")))),
    "rewrite_bytes srt": lambda: returns(
        OVERWRITTEN_SRT(), D("words.json").rewrite_bytes, SRT_BYTES(), "srt"),
    "export_bytes ass": lambda: returns(
        EXPORTED_ASS(), D("words.json").export_bytes, bytearray(ASS_BYTES()), "ep.ass"),
    "preview_bytes ass": lambda: returns(
        5, lambda: len(D("words.json").preview_bytes(memoryview(ASS_BYTES()), "ASS"))),
    "bytes not a WebVTT file": lambda: raises(ValueError, D("words.json").rewrite_bytes, b"x", "ep.vtt"),
    "bytes not ASS": lambda: raises(ValueError, D("words.json").export_bytes, b"", "ass"),
    "bytes unknown format": lambda: raises(ValueError, D("words.json").preview_bytes, b"", "txt"),
    "bytes argument types": lambda: raises(TypeError, D("words.json").rewrite_bytes, "text", "srt"),
    "from_bytes": lambda: returns(11, lambda: len(D.from_bytes(WORDS_BYTES(), preserve_case=True))),
    "from_bytes invalid key": lambda: raises(RuntimeError, D.from_bytes, INVALID_BYTES()),
    # The pickle module's own first calls grow its caches for a while: our halves alone.
    "pickle": lambda: returns(WORDS_BYTES(), lambda: D("words.json").__reduce__()[1][0]),
    "unpickle": lambda: unpickles(PICKLED()),
    "check_words": lambda: returns(1, lambda: len(modify_subs.check_words("invalid.json"))),
    "check_words missing": lambda: raises(RuntimeError, modify_subs.check_words, "missing.json"),
}


@pytest.mark.parametrize("case", DICTIONARY_CASES, ids=list(DICTIONARY_CASES))
def test_dictionary_does_not_leak(in_files, case, capfd):
    calls = max(2, CALLS // 25) if case == "runaway" else CALLS
    assert_flat(DICTIONARY_CASES[case](), calls)
    capfd.readouterr()
