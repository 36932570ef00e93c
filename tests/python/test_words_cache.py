"""The words cache of modify_subs_py and overwrite_subs: a words file given again is found
compiled, and nothing a caller can see changes for it (outputs, exceptions and the moment they
are raised, a file edited between calls)."""

import ctypes
import json
import os
import random
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

import modify_subs
from samples import ASS_FORMAT, ASS_HEADER
from tracebacks import binding_entries

FUNCTIONS = [modify_subs.modify_subs_py, modify_subs.overwrite_subs]
FIXTURES = Path(__file__).resolve().parent.parent / "fixtures"


@pytest.fixture(autouse=True)
def empty_cache():
    modify_subs._clear_words_cache()
    yield
    modify_subs._clear_words_cache()


def outcome(function, subfile, words):
    """What one call gives: its output's bytes, or its exception and traceback entries."""
    try:
        path = function(str(subfile), str(words))
    except Exception as error:
        return ("raised", type(error).__name__, str(error), binding_entries(error))
    if not path:
        return ("no output",)
    return ("wrote", path, Path(path).read_bytes())


class Calls:
    """Calls with the message lines they print (an ASS export reports a bad key and returns "")."""

    def __init__(self, capfd):
        self.capfd = capfd

    def outcome(self, function, subfile, words):
        self.capfd.readouterr()
        result = outcome(function, subfile, words)
        return (*result, self.capfd.readouterr())

    def fresh(self, function, subfile, words):
        """The same call with nothing kept from earlier calls: what the functions always gave."""
        modify_subs._clear_words_cache()
        return self.outcome(function, subfile, words)


@pytest.fixture
def calls(capfd):
    return Calls(capfd)


class Counters:
    """The cache's hits and misses since it was made."""

    def __init__(self):
        self.start = self.now()

    @staticmethod
    def now():
        info = modify_subs._words_cache_info()
        return info["hits"], info["misses"]

    def since(self):
        hits, misses = self.now()
        return hits - self.start[0], misses - self.start[1]


def srt(cues):
    return "".join(f"{n}\n00:00:0{n % 10},000 --> 00:00:0{n % 10},500\n{text}\n\n"
                   for n, text in enumerate(cues, start=1))


def ass(texts):
    return ASS_HEADER + ASS_FORMAT + "".join(
        f"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{text}\n" for text in texts)


def write_words(path, words):
    path.write_text(json.dumps(words, ensure_ascii=False), encoding="utf-8")
    return path


@pytest.mark.parametrize("function", FUNCTIONS)
def test_words_file_edited_between_calls_takes_effect_at_once(tmp_path, calls, function):
    subfile = tmp_path / "ep.srt"
    subfile.write_text(srt(["The cat sat.", "A cat."]), encoding="utf-8")
    words = write_words(tmp_path / "words.json", {"cat": "dog"})
    counters = Counters()
    first = calls.outcome(function, subfile, words)
    assert calls.outcome(function, subfile, words) == first
    assert counters.since() == (1, 1)

    # Same size and same modification time: only the bytes tell the two apart.
    stat = words.stat()
    write_words(words, {"cat": "cow"})
    os.utime(words, ns=(stat.st_atime_ns, stat.st_mtime_ns))
    assert words.stat().st_size == stat.st_size and words.stat().st_mtime_ns == stat.st_mtime_ns
    edited = calls.outcome(function, subfile, words)
    assert b"cow" in edited[2] and b"dog" not in edited[2]
    assert counters.since() == (1, 2)

    # And back: the first dictionary is still kept, and found again.
    write_words(words, {"cat": "dog"})
    assert calls.outcome(function, subfile, words) == first
    assert counters.since() == (2, 2)
    write_words(words, {"cat": "cow"})
    assert calls.fresh(function, subfile, words) == edited


BROKEN = [
    pytest.param(lambda path: path.write_text('{"cat": "dog",', encoding="utf-8"), id="syntax"),
    pytest.param(lambda path: path.write_text('["cat", "dog"]', encoding="utf-8"), id="array"),
    pytest.param(lambda path: path.write_text('{"cat": {"x": 1}}', encoding="utf-8"),
                 id="object-value"),
    pytest.param(lambda path: path.unlink(), id="missing"),
    pytest.param(lambda path: (path.unlink(), path.mkdir()), id="directory"),
]


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("breaking", BROKEN)
def test_broken_words_file_after_a_good_one_fails_as_it_always_did(tmp_path, calls, function,
                                                                  breaking):
    subfile = tmp_path / "ep.srt"
    subfile.write_text(srt(["The cat sat."]), encoding="utf-8")
    words = write_words(tmp_path / "words.json", {"cat": "dog"})
    good = calls.outcome(function, subfile, words)
    assert good[0] == "wrote"

    breaking(words)
    broken = calls.outcome(function, subfile, words)
    assert broken[0] == "raised"
    assert broken == calls.fresh(function, subfile, words)
    assert calls.outcome(function, subfile, words) == broken  # failures are not kept

    if words.is_dir():
        words.rmdir()
    write_words(words, {"cat": "dog"})
    assert calls.outcome(function, subfile, words) == good


# "z(" sorts after "cat": it fails at the first text, after "cat" was applied to it.
BAD_KEYS = [
    pytest.param({"cat": "dog", "z(": "x"}, "missing ')'", id="syntax"),
    pytest.param({"cat": "dog", "z(?:[a-z]x){5000}": "x"}, "too large", id="too-large"),
]
NO_TEXTS = [
    pytest.param("ep.srt", "", id="srt"),
    pytest.param("ep.ass", ass([]), id="ass"),
    pytest.param("ep.vtt", "WEBVTT\n", id="vtt"),
]
WITH_TEXTS = [
    pytest.param("ep.srt", srt(["The cat sat.", "zz"]), id="srt"),
    pytest.param("ep.ass", ass(["The cat sat.", "zz"]), id="ass"),
    pytest.param("ep.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nThe cat sat.\n", id="vtt"),
]


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("words_map, reason", BAD_KEYS)
@pytest.mark.parametrize("empty_name, empty_text", NO_TEXTS)
@pytest.mark.parametrize("name, text", WITH_TEXTS)
def test_bad_key_raises_at_the_first_text_on_every_call(
        tmp_path, calls, function, words_map, reason, empty_name, empty_text, name, text):
    empty = tmp_path / "empty" / empty_name
    empty.parent.mkdir()
    empty.write_text(empty_text, encoding="utf-8")
    subfile = tmp_path / name
    subfile.write_text(text, encoding="utf-8")
    words = write_words(tmp_path / "words.json", words_map)

    quiet = calls.fresh(function, empty, words)
    failing = calls.fresh(function, subfile, words)
    assert quiet[0] == "wrote"
    # Raised, or reported by a pipeline that reports (the ASS export).
    assert reason in (failing[2] if failing[0] == "raised" else failing[-1].out)

    # Kept and reached again in every order: a file without texts never raises, one with texts
    # raises the same error each time, a kept failing key or not.
    modify_subs._clear_words_cache()
    counters = Counters()
    for path, expected in [(empty, quiet), (subfile, failing), (empty, quiet), (subfile, failing),
                           (subfile, failing), (empty, quiet)]:
        assert calls.outcome(function, path, words) == expected
    assert counters.since() == (5, 1)


def test_legacy_words_file_is_kept_apart_for_each_subtitle_encoding(tmp_path, calls):
    # Non-UTF-8 words are decoded with a legacy subtitle file's code page, but kept as bytes for
    # a subtitle file that could not be decoded (0x81 is undefined in Windows-1252): one words
    # file, two dictionaries.
    words = tmp_path / "words.json"
    words.write_bytes('{"café": "coffee"}'.encode("cp1252"))
    legacy = tmp_path / "legacy.srt"
    legacy.write_bytes(srt(["Un café crème, s'il vous plaît, déjà là."]).encode("cp1252"))
    undecodable = tmp_path / "undecodable.srt"
    undecodable.write_bytes(srt(["Un café crème."]).encode("cp1252") + b"\x81")

    expected = {path: calls.fresh(modify_subs.overwrite_subs, path, words)
                for path in (legacy, undecodable)}
    assert all(b"coffee" in result[2] for result in expected.values())
    modify_subs._clear_words_cache()
    counters = Counters()
    for path in (legacy, undecodable, legacy, undecodable):
        assert calls.outcome(modify_subs.overwrite_subs, path, words) == expected[path]
    assert counters.since() == (2, 2)


# --- Many generated calls: a kept dictionary gives what a fresh one gives ---------------------

KEY_POOL = [
    "cat", "Cat", "dog", "cats?", r"\bsan\b", r"-san\b", r"(\w+)-kun", r"\b(\w)(\w*)\b", "a|b",
    "^The", r"\.$", "[aeiou]{2}", r"(\d+)", "x*", "", "é", "caf[eé]", "(?=c)c", r"(a)\1",
    "z(", "[b-a]", "(?:[a-z]x){5000}", "a{2,1}", ".", r"\s+", "ni(?!ce)",
]
VALUE_POOL = ["dog", "", "$1", "<$&>", "$2$1", "$$", "ü", "$'", "$`", "Kun $1!", "\\N", "\n"]
TEXT_POOL = ["The cat sat.", "Tanaka-san and Kenji-kun.", "Caffè? café! 1234 cats",
             "aa bb aeiou", "", "x", "Hello\\Nthere", "nice ninja", "ab ba aab"]


def generated_subtitle(rng, directory, index):
    texts = [" ".join(rng.sample(TEXT_POOL, rng.randint(1, 3))) for _ in range(rng.randint(0, 6))]
    texts = [text for text in texts if text.strip()]
    kind = rng.choice(["srt", "ass", "vtt"])
    path = directory / f"ep{index}.{kind}"
    if kind == "srt":
        path.write_text(srt(texts), encoding="utf-8")
    elif kind == "ass":
        path.write_text(ass(texts), encoding="utf-8")
    else:
        path.write_text("WEBVTT\n\n" + "".join(
            f"00:0{n}.000 --> 00:0{n}.500\n{text}\n\n" for n, text in enumerate(texts)),
            encoding="utf-8")
    return path


def test_generated_calls_give_what_fresh_calls_give(tmp_path, calls):
    rng = random.Random(29)
    # More words files than the cache keeps, so that calls find theirs kept, evicted and kept
    # again; some with keys that fail to parse or to compile.
    words_files = []
    for index in range(12):
        keys = rng.sample(KEY_POOL, rng.randint(1, 8))
        words_files.append(write_words(tmp_path / f"words{index}.json",
                                       {key: rng.choice(VALUE_POOL) for key in keys}))
    subtitles = [generated_subtitle(rng, tmp_path, index) for index in range(10)]
    plan = [(rng.choice(FUNCTIONS), rng.choice(subtitles), rng.choice(words_files))
            for _ in range(300)]

    expected = [calls.fresh(*call) for call in plan]
    assert {result[0] for result in expected} >= {"wrote", "raised"}
    modify_subs._clear_words_cache()
    counters = Counters()
    actual = [calls.outcome(*call) for call in plan]
    hits, misses = counters.since()
    assert hits > 100 and misses > 12
    for call, want, got in zip(plan, expected, actual):
        assert got == want, call


def test_kept_dictionary_gives_what_a_dictionary_object_gives(tmp_path):
    rng = random.Random(2029)
    valid_keys = [key for key in KEY_POOL
                  if key not in ("z(", "[b-a]", "(?:[a-z]x){5000}", "a{2,1}")]
    for index in range(20):
        keys = rng.sample(valid_keys, rng.randint(1, 10))
        words = write_words(tmp_path / f"words{index}.json",
                            {key: rng.choice(VALUE_POOL) for key in keys})
        subfile = generated_subtitle(rng, tmp_path, index)
        dictionary = modify_subs.Dictionary(str(words))
        for function, method in ((modify_subs.modify_subs_py, dictionary.export),
                                 (modify_subs.overwrite_subs, dictionary.rewrite)):
            want = method(str(subfile))
            want = ("wrote", want, Path(want).read_bytes()) if want else ("no output",)
            for _ in range(3):  # a miss, then hits
                assert outcome(function, subfile, words) == want


# --- Threads and memory --------------------------------------------------------------------

def test_threads_share_a_kept_dictionary(tmp_path):
    rng = random.Random(7)
    words_map = {r"-san\b": "", r"\b(\w+)-kun\b": "Sir $1", "cat": "dog", r"(\d+)": "<$1>",
                 r"\bnice\b": "good"}
    words_map.update({f"name{n}(ko|ta)": f"N{n}" for n in range(200)})
    words = write_words(tmp_path / "words.json", words_map)
    bad_words = write_words(tmp_path / "bad.json", {"cat": "dog", "z(": "x"})
    subtitles = []
    for index in range(8):
        # Long enough for the keys to be JIT-compiled while the threads share them.
        texts = [f"{rng.choice(TEXT_POOL)} name{rng.randrange(200)}ta {rng.randrange(10**5)}"
                 for _ in range(300)]
        subtitles.append(tmp_path / f"ep{index}.srt")
        subtitles[-1].write_text(srt(texts), encoding="utf-8")
    jobs = [(function, subfile, chosen) for function in FUNCTIONS for subfile in subtitles
            for chosen in (words, bad_words)]
    expected = {}
    for job in jobs:
        modify_subs._clear_words_cache()
        expected[job] = outcome(*job)

    for _ in range(3):
        modify_subs._clear_words_cache()  # the threads compile the keys between them

        def run(job):
            return job, outcome(*job)

        with ThreadPoolExecutor(4) as pool:
            for job, result in pool.map(run, jobs * 4):
                assert result == expected[job]
        assert modify_subs._words_cache_info()["entries"] == 2


def native_heap_bytes():
    libc = ctypes.CDLL(None)

    class MallInfo2(ctypes.Structure):
        _fields_ = [(name, ctypes.c_size_t) for name in (
            "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
            "fordblks", "keepcost")]

    libc.mallinfo2.restype = MallInfo2
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


@pytest.mark.skipif(bool(os.environ.get("MODIFY_SUBS_SANITIZED")),
                    reason="the sanitizer's allocator neither reports through mallinfo2 nor "
                           "frees at once")
def test_memory_stays_flat_over_many_calls_with_many_words_files(tmp_path):
    subfile = tmp_path / "ep.srt"
    subfile.write_text(srt(["The cat sat with Tanaka-san.", "1234 nice cats"]), encoding="utf-8")
    words_files = [write_words(tmp_path / f"words{n}.json",
                               {"cat": f"dog{n}", r"(\d+)": f"<$1 {n}>", f"w{n}-" + "x" * n: "y",
                                r"-san\b": ""})
                   for n in range(100)]

    def calls(count):
        # Each file twice in a row (a miss, then a hit), and evicted before it comes back.
        for n in range(count):
            function = FUNCTIONS[n // 200 % 2]
            assert function(str(subfile), str(words_files[n // 2 % 100]))
            assert modify_subs._words_cache_info()["entries"] <= 8

    calls(1000)
    counters = Counters()
    before = native_heap_bytes()
    calls(10_000)
    assert counters.since() == (5000, 5000)
    assert native_heap_bytes() - before < 128 * 1024
