"""Subtitles as bytes: export_bytes, rewrite_bytes and preview_bytes give what the file methods
write for the same bytes, raise what those print, print nothing; Dictionary.from_bytes."""

import copy
import json
import pickle
import shutil
import subprocess
import sys
import threading
from pathlib import Path

import pytest

import modify_subs
from samples import ASS_FORMAT, ASS_HEADER, MIXED_WORDS, call_watched, write_words

ROOT = Path(__file__).resolve().parents[2]
FIXTURES = ROOT / "tests" / "fixtures"
EXAMPLES = ROOT / "examples"
SUBTITLE_FIXTURES = sorted(p for p in FIXTURES.glob("*/*") if p.suffix != ".json")


def long_inputs(directory):
    """Files long enough for keys to run as JIT code (after 4 kB) and for buffers to grow."""
    cue = "Onii-chan, wait! Tanaka-san is here.\nNani?!"
    srt = "".join(f"{n}\r\n00:00:01,000 --> 00:00:02,000\r\n{cue}\r\n\r\n".replace("\n", "\r\n")
                  for n in range(1, 1501))
    ass = ASS_HEADER + ASS_FORMAT + (
        "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\i1}Onii-chan{\\i0}, wait!\\N"
        "Tanaka-san\n") * 3000
    vtt = "WEBVTT\n\n" + f"00:01.000 --> 00:02.000\n{cue}\n\n" * 1500
    files = []
    for name, text, encoding in (("long.srt", srt, "utf-8"), ("long.ass", ass, "utf-16"),
                                 ("long.vtt", vtt, "utf-8")):
        (directory / name).write_text(text, encoding=encoding, newline="")
        files.append(directory / name)
    return files


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    directory = tmp_path_factory.mktemp("inputs")
    words = {
        "honorifics": str(EXAMPLES / "honorifics.json"),
        "ass_words": str(FIXTURES / "ass" / "words.json"),
        "mixed": write_words(directory / "mixed.json", MIXED_WORDS),
    }
    return words, SUBTITLE_FIXTURES + long_inputs(directory)


def file_outcome(method, subfile, capfd):
    """What a file method gives, in the shape a bytes method gives it: the output's bytes (or
    the preview's list), or the exception raised, or the message printed as a ValueError."""
    try:
        result = method(str(subfile))
    except Exception as error:  # compared, not hidden
        assert capfd.readouterr() == ("", "")
        return ("raised", type(error), str(error))
    printed = capfd.readouterr()
    if result == "" or (result == [] and (printed.out or printed.err)):
        lines = (printed.out + printed.err).splitlines()
        assert len(lines) == 1, printed
        return ("raised", ValueError, lines[0])
    assert printed == ("", "")
    if isinstance(result, list):
        return ("result", result)
    output = Path(result)
    written = output.read_bytes()
    output.unlink()
    return ("result", written)


def bytes_outcome(method, data, format, capfd):
    try:
        result = ("result", method(data, format))
    except Exception as error:
        result = ("raised", type(error), str(error))
    assert capfd.readouterr() == ("", ""), "a bytes method printed"
    return result


# The defaults (plain text, file order), the module functions' way, and each other option.
OPTION_SETS = {
    "defaults": {},
    "preserve_case": {"preserve_case": True},
    "raw_sorted": {"plain_text": False, "order": "sorted"},
    "raw_sorted_preserve_case": {"plain_text": False, "order": "sorted", "preserve_case": True},
    "plain_sorted": {"order": "sorted"},
    "raw_file_order": {"plain_text": False},
    "skip_styles": {"skip_styles": "romaji|song"},
}


@pytest.mark.parametrize("options", list(OPTION_SETS.values()), ids=list(OPTION_SETS))
@pytest.mark.parametrize("words", ["honorifics", "ass_words", "mixed"])
def test_bytes_methods_give_what_the_file_methods_write(tmp_path, inputs, words, options, capfd):
    words_files, subtitles = inputs
    dictionary = modify_subs.Dictionary(words_files[words], **options)
    pairs = ((dictionary.export, dictionary.export_bytes),
             (dictionary.rewrite, dictionary.rewrite_bytes),
             (dictionary.preview, dictionary.preview_bytes))
    for fixture in subtitles:
        subfile = tmp_path / fixture.name
        shutil.copy(fixture, subfile)
        data = subfile.read_bytes()
        for file_method, bytes_method in pairs:
            expected = file_outcome(file_method, subfile, capfd)
            # The file's name as the format names the file in messages, as the file door does.
            assert bytes_outcome(bytes_method, data, str(subfile), capfd) == expected, (
                fixture.name, file_method.__name__)
            if expected[0] == "result":
                bare = fixture.suffix[1:].upper()
                assert bytes_outcome(bytes_method, data, bare, capfd) == expected
        assert subfile.read_bytes() == data


def test_failures_raise_the_printed_message_and_name_the_file_only_when_given(inputs):
    dictionary = modify_subs.Dictionary(inputs[0]["honorifics"])
    not_webvtt = (FIXTURES / "vtt" / "not_webvtt.vtt").read_bytes()
    cases = [
        (dictionary.rewrite_bytes, not_webvtt, "vtt", "Not a WebVTT file"),
        (dictionary.export_bytes, not_webvtt, "subs/ep01.VTT", "Not a WebVTT file: subs/ep01.VTT"),
        (dictionary.preview_bytes, not_webvtt, Path("ep01.vtt"), "Not a WebVTT file: ep01.vtt"),
        (dictionary.export_bytes, b"", "ass", "Failed to load SSA file"),
        (dictionary.rewrite_bytes, b"", "ssa", "Failed to parse the ASS file."),
        (dictionary.preview_bytes, b"", "ass", "Failed to load SSA file"),
    ]
    for method, data, format, message in cases:
        with pytest.raises(ValueError) as raised:
            method(data, format)
        assert str(raised.value) == message


def test_a_runaway_key_fails_as_in_the_file_methods(tmp_path, capfd):
    # The ASS export reports every failure, so a runaway key is a ValueError there, and the
    # RuntimeError the file methods raise everywhere else.
    dictionary = modify_subs.Dictionary(write_words(tmp_path / "w.json", {"(a+)+$": "x"}))
    srt = tmp_path / "runaway.srt"
    srt.write_text("1\n00:00:01,000 --> 00:00:02,000\n" + "a" * 40 + "b\n", encoding="utf-8")
    ass = tmp_path / "runaway.ass"
    ass.write_text(ASS_HEADER + ASS_FORMAT + "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,"
                   + "a" * 40 + "b\n", encoding="utf-8")
    for file_method, bytes_method, subfile, error in (
            (dictionary.export, dictionary.export_bytes, ass, ValueError),
            (dictionary.rewrite, dictionary.rewrite_bytes, ass, RuntimeError),
            (dictionary.rewrite, dictionary.rewrite_bytes, srt, RuntimeError)):
        expected = file_outcome(file_method, subfile, capfd)
        assert expected[:2] == ("raised", error) and "too much backtracking" in expected[2]
        assert bytes_outcome(bytes_method, subfile.read_bytes(), subfile.suffix[1:], capfd) == expected


@pytest.mark.parametrize(
    "data, format, error, message",
    [
        (b"", "txt", ValueError, "format must be 'srt', 'ass', 'ssa', 'vtt' or a file name "
                                 "ending in one of them, not 'txt'"),
        (b"", "ep01.srt.txt", ValueError, "not 'ep01.srt.txt'"),
        (b"", "", ValueError, "not ''"),
        (b"", "srt ", ValueError, "not 'srt '"),
        (b"", ".sr", ValueError, "not '.sr'"),
        (b"", 5, TypeError, "expected str, bytes or os.PathLike object, not int"),
        (b"", None, TypeError, "not NoneType"),
        ("1\n00:00:01,000 --> 00:00:02,000\nhi\n", "srt", TypeError, "bytes-like object"),
        (None, "srt", TypeError, "bytes-like object"),
    ],
)
def test_arguments_that_name_no_format_or_are_not_bytes_are_refused(data, format, error,
                                                                      message):
    dictionary = modify_subs.Dictionary(str(EXAMPLES / "honorifics.json"))
    for method in (dictionary.export_bytes, dictionary.rewrite_bytes, dictionary.preview_bytes):
        with pytest.raises(error, match=message):
            method(data, format)


def test_any_bytes_like_data_and_format_spelling(tmp_path):
    dictionary = modify_subs.Dictionary(str(EXAMPLES / "honorifics.json"))
    data = (EXAMPLES / "ep01.srt").read_bytes()
    expected = dictionary.rewrite_bytes(data, "srt")
    assert b"big brother" in expected
    for same_data in (bytearray(data), memoryview(data), memoryview(b"xx" + data)[2:]):
        assert dictionary.rewrite_bytes(same_data, "srt") == expected
    for format in ("SRT", "Srt", "ep01.srt", "EP01.SRT", ".srt", b"ep01.srt",
                   Path("season 1") / "ep01.srt", "caf\u00e9.srt"):
        assert dictionary.rewrite_bytes(data, format) == expected, format
    assert dictionary.rewrite_bytes(data=data, format="srt") == expected
    # ASS and SSA are one format; a suffix in front of another does not count.
    ass = (FIXTURES / "ass" / "basic.ass").read_bytes()
    assert dictionary.rewrite_bytes(ass, "ssa") == dictionary.rewrite_bytes(ass, "x.srt.ass")
    assert list(tmp_path.iterdir()) == []


def test_the_interpreter_lock_is_released_while_a_bytes_method_works(tmp_path):
    dictionary = modify_subs.Dictionary(write_words(tmp_path / "w.json", MIXED_WORDS))
    data = "".join(f"{n}\n00:00:01,000 --> 00:00:02,000\nOnii-chan, banana {n}\n\n"
                   for n in range(1, 20_001)).encode()
    for method in (dictionary.rewrite_bytes, dictionary.export_bytes, dictionary.preview_bytes):
        result, seconds, ran_meanwhile = call_watched(lambda: method(data, "srt"))
        assert result
        assert ran_meanwhile, (method.__name__, seconds)


def test_threads_sharing_one_unpickled_dictionary_get_what_one_thread_gets(tmp_path):
    # Long inputs: the first calls make the keys' JIT code while other threads search with the
    # same keys, as on a worker that got the dictionary as a pickle.
    words = write_words(tmp_path / "w.json", MIXED_WORDS)
    jobs = [(path.read_bytes(), path.suffix[1:]) for path in long_inputs(tmp_path)] * 3

    def run(dictionary, data, format):
        return (dictionary.export_bytes(data, format), dictionary.rewrite_bytes(data, format),
                dictionary.preview_bytes(data, format))

    expected = [run(modify_subs.Dictionary(words), *job) for job in jobs]
    shared = pickle.loads(pickle.dumps(modify_subs.Dictionary(words)))
    results, errors = {}, []
    start = threading.Barrier(len(jobs))

    def worker(i):
        try:
            start.wait()
            results[i] = run(shared, *jobs[i])
        except Exception as error:
            errors.append(error)

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(len(jobs))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []
    assert [results[i] for i in range(len(jobs))] == expected
    assert all(len(result[2]) >= 1500 for result in expected)  # every cue changed


# --- Dictionary.from_bytes ---------------------------------------------------------------------

def test_from_bytes_makes_the_dictionary_the_file_makes(tmp_path):
    for words_file in (EXAMPLES / "honorifics.json", FIXTURES / "srt" / "words_windows1252.json"):
        raw = words_file.read_bytes()
        from_file = modify_subs.Dictionary(str(words_file), preserve_case=True)
        for words in (raw, bytearray(raw), memoryview(raw)):
            from_memory = modify_subs.Dictionary.from_bytes(words, preserve_case=True)
            assert from_memory.path is None and from_memory.preserve_case
            assert from_memory.keys() == from_file.keys()
            for fixture in SUBTITLE_FIXTURES:
                if fixture.suffix == ".srt":
                    data = fixture.read_bytes()
                    assert from_memory.export_bytes(data, "srt") == from_file.export_bytes(data, "srt")
    plain = modify_subs.Dictionary.from_bytes(b'{"a": "b"}')
    assert (len(plain), plain.preserve_case) == (1, False)
    assert repr(plain) == ("<modify_subs.Dictionary from bytes: 1 keys, preserve_case=False, "
                           "plain_text=True, order='file', skip_styles=None>")


@pytest.mark.parametrize(
    "words, error, message",
    [
        (b"{not json", RuntimeError, "Missing"),
        (b'["a", "b"]', RuntimeError, "must be objectValue"),  # a root that is not an object
        (b'{"!": "?", "(": "x", "((": "y"}', RuntimeError, "missing"),  # the first invalid key
        ("{}", TypeError, "bytes-like object"),
        (None, TypeError, "bytes-like object"),
    ],
)
def test_from_bytes_raises_what_the_constructor_raises(tmp_path, words, error, message):
    with pytest.raises(error, match=message) as from_memory:
        modify_subs.Dictionary.from_bytes(words)
    if isinstance(words, bytes):
        path = tmp_path / "words.json"
        path.write_bytes(words)
        with pytest.raises(error) as from_file:
            modify_subs.Dictionary(str(path))
        assert str(from_memory.value) == str(from_file.value)


def test_from_bytes_takes_the_constructors_options_keyword_only():
    with pytest.raises(TypeError, match="at most 1 positional argument"):
        modify_subs.Dictionary.from_bytes(b"{}", True)
    with pytest.raises(TypeError, match="'path'"):
        modify_subs.Dictionary.from_bytes(b"{}", path="w.json")
    with pytest.raises(TypeError):
        modify_subs.Dictionary.from_bytes()
    assert modify_subs.Dictionary.from_bytes(words=b"{}", preserve_case=1).preserve_case


# --- Pickling --------------------------------------------------------------------------------

def run_everywhere(dictionary, names):
    """What the pickle test runs in both processes."""
    results = [(dictionary.path, dictionary.preserve_case, dictionary.keys())]
    for name in names:
        data = Path(name).read_bytes()
        results.append((dictionary.export_bytes(data, name), dictionary.rewrite_bytes(data, name),
                        dictionary.preview_bytes(data, name)))
    return results


# The fresh process runs the function above on the dictionary it unpickles, and sends the
# results back pickled, Change objects included, as a worker of a cluster does.
UNPICKLE_AND_RUN = f"""
import pickle, sys
sys.path.insert(0, {str(Path(__file__).resolve().parent)!r})
from test_bytes import run_everywhere
dictionary = pickle.loads(sys.stdin.buffer.read())
sys.stdout.buffer.write(pickle.dumps(run_everywhere(dictionary, sys.argv[1:])))
"""


@pytest.mark.parametrize("preserve_case", [False, True])
def test_a_pickled_dictionary_works_in_a_fresh_process_without_its_words_file(tmp_path,
                                                                              preserve_case):
    # A words file in a legacy code page, which only its own bytes decode the same way again.
    words = {"\\bonii-chan\\b": "big brother", "\\b(\\w+)-san\\b": "$1", "e": "\u00e9"}
    path = tmp_path / "words.json"
    path.write_text(json.dumps(words, ensure_ascii=False), encoding="cp1252")
    dictionary = modify_subs.Dictionary(str(path), preserve_case=preserve_case)
    names = [str(p) for p in SUBTITLE_FIXTURES
             if p.name not in ("not_webvtt.vtt", "not_ass.ass", "empty_track.ass")]
    expected = run_everywhere(dictionary, names)
    pickled = pickle.dumps(dictionary)
    path.unlink()
    finished = subprocess.run([sys.executable, "-c", UNPICKLE_AND_RUN, *names], input=pickled,
                              capture_output=True, cwd=tmp_path, timeout=120)
    assert finished.returncode == 0, finished.stderr.decode()
    assert pickle.loads(finished.stdout) == expected
    assert expected[0][:2] == (str(path), preserve_case) and set(expected[0][2]) == set(words)


def test_pickles_of_every_protocol_and_copies(tmp_path):
    raw = (EXAMPLES / "honorifics.json").read_bytes()
    srt = (EXAMPLES / "ep01.srt").read_bytes()
    markup = (EXAMPLES / "ep04.ass").read_bytes()
    # Every option away from its default: the module functions' way, and styles left alone.
    old_way = modify_subs.Dictionary.from_bytes(raw, plain_text=False, order="sorted",
                                                skip_styles="romaji")
    assert (old_way.rewrite_bytes(markup, "ass")
            != modify_subs.Dictionary.from_bytes(raw).rewrite_bytes(markup, "ass"))
    for dictionary, data, format in (
            (modify_subs.Dictionary(str(EXAMPLES / "honorifics.json")), srt, "srt"),
            (modify_subs.Dictionary.from_bytes(raw, preserve_case=True), srt, "srt"),
            (old_way, markup, "ass")):
        expected = dictionary.rewrite_bytes(data, format)
        options = (dictionary.preserve_case, dictionary.plain_text, dictionary.order,
                   dictionary.skip_styles)
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            again = pickle.loads(pickle.dumps(dictionary, protocol))
            assert again is not dictionary
            assert repr(again) == repr(dictionary) and again.path == dictionary.path
            assert (again.preserve_case, again.plain_text, again.order,
                    again.skip_styles) == options
            assert again.rewrite_bytes(data, format) == expected
        # It never changes, so a copy is the object itself, as with re.Pattern.
        assert copy.copy(dictionary) is dictionary and copy.deepcopy(dictionary) is dictionary
    # A pickle carries the words as read: the file changing later changes nothing.
    path = tmp_path / "w.json"
    path.write_bytes(b'{"a": "b"}')
    pickled = pickle.dumps(modify_subs.Dictionary(str(path)))
    path.write_bytes(b'{"a": "c"}')
    assert pickle.loads(pickled).replace("a") == "b"
