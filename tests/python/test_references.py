"""Every reference the binding takes is released, on successful and failing calls alike.

A reference kept by mistake grows the process without bound in a long-running application, so
many thousands of calls of every kind must leave reference counts and memory where they were.
"""

import gc
import os
import sys
import tracemalloc

import pytest

import modify_subs

find_key = modify_subs.find_key_by_string_wrapper


class Encodes:
    def __init__(self, result):
        self.result = result

    def encode(self, encoding):
        if isinstance(self.result, type):
            # A new exception each time: raising the same one again would grow its traceback.
            raise self.result("refused")
        return self.result


class Items:
    def __init__(self, items):
        self._items = items

    def items(self):
        return iter(self._items)


class MyDict(dict):
    pass


class MyStr(str):
    pass


def failing_items():
    yield ("a", {"l": ["t"]})
    raise KeyError("midway")


KEY = Encodes(bytearray(b"k"))
LIST = ["san", "sama", Encodes(b"dono"), "chan"]
GOOD = {
    "honorifics": {
        "ichiro": {"suffixes": LIST, "prefixes": ("o",)},
        KEY: Items([("suffixes", "kun"), ["nicknames", iter(["hana"])]]),
        "ã": {"l": "abc"},
    },
    "other": Items([("x", {"y": frozenset(["z"])})]),
}
BAD = [
    None,
    {"honorifics": None},
    {"honorifics": {"a": {"l": [1]}}},
    {"honorifics": {"a": {"l": ["t", "\ud800"]}}},
    {"honorifics": {"a": {"l": [Encodes(ValueError)]}}},
    {"honorifics": {"a": {"l": [Encodes("not bytes")]}}},
    {"honorifics": Items([("a", {}, 1)])},
    {"honorifics": Items([["a"]])},
    {"honorifics": Items([None])},
    {"other": {b"k": {}}},
    {"honorifics": {Encodes(b"\xff"): {"l": ["t"]}}},
]
# None is left out: its count moves with whatever else the interpreter does meanwhile.
REFERENCED = [obj for obj in (GOOD, KEY, LIST, *LIST, *GOOD["honorifics"].values(), *BAD)
              if obj is not None]


def calls():
    yield lambda: find_key(GOOD, "san", "suffixes")
    yield lambda: find_key(GOOD, "hana", "nicknames")
    yield lambda: find_key(GOOD, "zzz", "suffixes")
    yield lambda: find_key(py_dictionary=GOOD, search_array="l", target_string="b")
    for bad in BAD:
        yield lambda bad=bad: find_key(bad, "t", "l")
    yield lambda: find_key({"honorifics": Items(failing_items())}, "t", "l")
    yield lambda: find_key(GOOD, None, "l")
    yield lambda: find_key(GOOD, "t", "\udc00")
    yield lambda: find_key(MyDict(), "t", "l")
    yield lambda: find_key(GOOD, "t", "l", GOOD)
    yield lambda: find_key(GOOD, "t", search_array="l", extra=GOOD)
    yield lambda: modify_subs.modify_subs_py("ep.txt", "words.json")
    yield lambda: modify_subs.overwrite_subs(subfile="ã.ASS", replacementFile="words.json")
    yield lambda: modify_subs.modify_subs_py("ep.txt")
    yield lambda: modify_subs.overwrite_subs("ep.txt", "w", subfile="ep.txt")
    yield lambda: modify_subs.overwrite_subs("ep.txt", "w", other=GOOD)
    yield lambda: modify_subs.modify_subs_py(MyStr("ep.txt"), "w")
    yield lambda: modify_subs.overwrite_subs("ep\ud800.srt", "w")
    yield lambda: modify_subs.modify_subs_py("ep.txt", "w\udfff")


CALLS = list(calls())


def run(rounds):
    for _ in range(rounds):
        for call in CALLS:
            try:
                call()
            except Exception:
                pass


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_reference_counts_stay_put():
    run(10)
    gc.collect()
    counts = [sys.getrefcount(obj) for obj in REFERENCED]
    total = getattr(sys, "gettotalrefcount", lambda: 0)()
    run(1000)
    gc.collect()
    assert [sys.getrefcount(obj) for obj in REFERENCED] == counts
    if hasattr(sys, "gettotalrefcount"):
        assert sys.gettotalrefcount() - total < 100


def test_python_memory_stays_flat():
    run(100)
    gc.collect()
    tracemalloc.start()
    try:
        before, _ = tracemalloc.get_traced_memory()
        run(1000)
        gc.collect()
        after, _ = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    # One object kept per failing call would be well over a megabyte here.
    assert after - before < 64 * 1024


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc")
def test_process_memory_stays_flat_over_100000_calls():
    run(500)
    gc.collect()
    before = resident_bytes()
    rounds = 100_000 // len(CALLS) + 1
    run(rounds)
    gc.collect()
    # A native byte string of a few bytes kept per call would add several megabytes.
    assert resident_bytes() - before < 2 * 1024 * 1024
