"""One measured job in a fresh process, so that its peak RSS is its own. Prints "BENCH_RESULT" and a
JSON object with the wall time and the output path. Imports happen before the clock starts.

    python bench/child.py module|peer|copy JOB SUBFILE WORDS OUT
    python bench/child.py threads JOB WORDS ROUNDS SUBFILE...
    python bench/child.py dictionary - WORDS300 WORDS2000 SRT ASS ROUNDS
    python bench/child.py warm - SRTFILE ASSFILE WORDS ROUNDS
    python bench/child.py cache - SRTFILE ASSFILE WORDS ROUNDS

module runs one pipeline once; peer runs the pysubs2+re page; copy is the reference for a
pipeline's fixed cost, a plain Python read, write and rename of the subtitle file to OUT.
threads runs the pipeline (or, for JOB zlib, zlib.compress of each file: the machine's own
two-thread ceiling) over every SUBFILE, ROUNDS times on one thread and ROUNDS times on two,
alternately (after one warm-up batch), and reports both lists of batch times.
dictionary measures a modify_subs.Dictionary, ROUNDS times, interleaved: a season (SRT rewritten
SEASON_FILES times, the Dictionary made once, inside the clock) with 300 and with 2,000 keys, and
the same through overwrite_subs; Dictionary.replace on a 60-byte text against the same keys
applied one after another with Python's re (compiled beforehand), in microseconds a call;
preview against export on SRT and ASS with 300 keys; and the bytes methods against the file
methods on the same files (export_bytes against export, rewrite_bytes against rewrite, and the
bytes methods with the file read and the output written by Python, as a caller holding files
would).
warm runs the four pipelines and their fixed-cost references (the Python copy of the SubRip
file; libass, loaded through ctypes, parsing the ASS file as bench/libass_parse.cpp does) as warm
calls in this one process, interleaved, ROUNDS times after one warm-up round, and reports the
list of times of each.
cache runs the four pipelines with WORDS, ROUNDS times after one warm-up round, in this one
process: each pipeline cold (the module's words cache emptied through its private hook
`modify_subs._clear_words_cache()`, the peer's `re` cache purged) and then warm (both caches
kept from the cold call); the pysubs2+re peer alike; and the same files through a
modify_subs.Dictionary made beforehand (export, rewrite).
"""

import json
import os
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path


def copy_file(subfile, out):
    """What any program that rewrites a file safely does at the least."""
    data = Path(subfile).read_bytes()
    temporary = f"{out}.tmp"
    with open(temporary, "wb") as written:
        written.write(data)
    os.replace(temporary, out)


def copy_bytes(data, out):
    """Bytes written whole as the module writes an output: a fresh file, then a rename."""
    temporary = f"{out}.tmp"
    with open(temporary, "wb") as written:
        written.write(data)
    os.replace(temporary, out)


def batch_times(call, subfiles, words, rounds):
    def batch(pool):
        started = time.perf_counter()
        outputs = list(pool.map(lambda subfile: call(subfile, words), subfiles))
        seconds = time.perf_counter() - started
        if not all(outputs):
            raise RuntimeError("a file of the batch gave no output")
        return seconds

    times = {1: [], 2: []}
    with ThreadPoolExecutor(1) as one, ThreadPoolExecutor(2) as two:
        batch(two)  # warm-up: first-call costs of the libraries, page faults of a fresh heap
        for _ in range(rounds):
            times[1].append(batch(one))
            times[2].append(batch(two))
    return times


SEASON_FILES = 24
# A typical cue: 60 bytes, two honorifics.
SAMPLE_TEXT = "Onii-chan, wait! Tanaka-san said that we will be late again."


def per_call_microseconds(call, calls=2000):
    started = time.perf_counter()
    for _ in range(calls):
        call()
    return (time.perf_counter() - started) / calls * 1e6


def dictionary_times(words300, words2000, srt, ass, rounds):
    import modify_subs

    sys.path.insert(0, str(Path(__file__).resolve().parent))
    import peer_pysubs2

    assert len(SAMPLE_TEXT.encode()) == 60

    def season(words):
        started = time.perf_counter()
        dictionary = modify_subs.Dictionary(words)
        for _ in range(SEASON_FILES):
            if not dictionary.rewrite(srt):
                raise RuntimeError("no output")
        return time.perf_counter() - started

    def season_through_files(words):
        started = time.perf_counter()
        for _ in range(SEASON_FILES):
            if not modify_subs.overwrite_subs(srt, words):
                raise RuntimeError("no output")
        return time.perf_counter() - started

    dictionary = modify_subs.Dictionary(words300)
    compiled = peer_pysubs2.load_dictionary(words300)
    same = dictionary.replace(SAMPLE_TEXT) == peer_pysubs2.replace(SAMPLE_TEXT, compiled)

    def timed(call, subfile):
        started = time.perf_counter()
        result = call(subfile)
        seconds = time.perf_counter() - started
        if result in ("", None):
            raise RuntimeError("no output")
        return seconds

    written = [0]

    def through_bytes(method, subfile):
        """A bytes method as a caller holding files calls it: read, call, write whole. The
        output rotates over 4 names, as the warm rows do: a rename over a file the kernel is
        still writing out waits for the disk."""
        def call(_subfile):
            written[0] += 1
            output = Path(subfile).with_name(f"[Bytes {written[0] % 4}] " + Path(subfile).name)
            copy_bytes(method(Path(subfile).read_bytes(), subfile), output)
            return output
        return call

    times = {name: [] for name in ("season300", "season2000", "files300", "files2000",
                                   "replace_us", "re_us", "srt_preview", "srt_export",
                                   "ass_preview", "ass_export")}
    for role in ("srt", "ass"):
        for job in ("export", "rewrite"):
            for way in ("file", "bytes", "bytes_io"):
                times[f"{role}_{job}_{way}"] = []
    season(words300)  # warm-up
    for _ in range(rounds):
        times["season300"].append(season(words300))
        times["season2000"].append(season(words2000))
        times["files300"].append(season_through_files(words300))
        times["files2000"].append(season_through_files(words2000))
        times["replace_us"].append(per_call_microseconds(lambda: dictionary.replace(SAMPLE_TEXT)))
        times["re_us"].append(per_call_microseconds(
            lambda: peer_pysubs2.replace(SAMPLE_TEXT, compiled), 200))
        for role, subfile in (("srt", srt), ("ass", ass)):
            times[f"{role}_export"].append(timed(dictionary.export, subfile))
            times[f"{role}_preview"].append(timed(dictionary.preview, subfile))
            data = Path(subfile).read_bytes()
            for job in ("export", "rewrite"):
                file_method = getattr(dictionary, job)
                bytes_method = getattr(dictionary, job + "_bytes")
                times[f"{role}_{job}_file"].append(timed(file_method, subfile))
                times[f"{role}_{job}_bytes"].append(timed(lambda _: bytes_method(data, role), subfile))
                times[f"{role}_{job}_bytes_io"].append(
                    timed(through_bytes(bytes_method, subfile), subfile))
    return {"times": times, "same_replace": same}


class LibassParse:
    """libass alone reading and parsing a file, as bench/libass_parse.cpp does, through ctypes."""

    def __init__(self):
        import ctypes
        import ctypes.util

        self.ctypes = ctypes
        self.libass = libass = ctypes.CDLL(ctypes.util.find_library("ass"))
        libass.ass_library_init.restype = ctypes.c_void_p
        libass.ass_set_message_cb.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
        libass.ass_read_memory.restype = ctypes.c_void_p
        libass.ass_read_memory.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                           ctypes.c_char_p]
        libass.ass_free_track.argtypes = [ctypes.c_void_p]
        libass.ass_library_done.argtypes = [ctypes.c_void_p]
        # libass's messages dropped, as the module and libass_parse drop them.
        callback_type = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p,
                                         ctypes.c_void_p)
        self.drop_message = callback_type(lambda level, fmt, args, data: None)

    def __call__(self, subfile, _words):
        data = Path(subfile).read_bytes()
        # ass_read_memory parses in place: a NUL-terminated buffer of its own.
        buffer = self.ctypes.create_string_buffer(data)
        library = self.libass.ass_library_init()
        self.libass.ass_set_message_cb(library, self.ctypes.cast(self.drop_message, self.ctypes.c_void_p), None)
        track = self.libass.ass_read_memory(library, buffer, len(data), None)
        if track:
            self.libass.ass_free_track(track)
        self.libass.ass_library_done(library)
        return bool(track)


# Warm calls come back to the same output name within milliseconds. Renaming over a file whose
# pages the kernel is still writing out waits for that write (ext4 starts it at the rename that
# replaced the file before), which has nothing to do with the call: each job rotates over this
# many copies of its input, and so of its output, for the module and the references alike.
WARM_COPIES = 4


def warm_times(srtfile, assfile, words, rounds):
    """The pipelines and their references as warm calls in this process, interleaved."""
    import modify_subs

    folder = Path(srtfile).parent / "warm"
    folder.mkdir(exist_ok=True)

    def copies(subfile, job):
        names = []
        for n in range(WARM_COPIES):
            copy = folder / f"{job} {n} {Path(subfile).name}"
            copy.write_bytes(Path(subfile).read_bytes())
            names.append(str(copy))
        return names

    def copy_reference(subfile, _words):
        copy_file(subfile, f"{subfile}.copy")
        return True

    jobs = {
        "srt-copy": (copy_reference, copies(srtfile, "srt-copy")),
        "srt-export": (modify_subs.modify_subs_py, copies(srtfile, "srt-export")),
        "srt-rewrite": (modify_subs.overwrite_subs, copies(srtfile, "srt-rewrite")),
        "ass-parse": (LibassParse(), copies(assfile, "ass-parse")),
        "ass-export": (modify_subs.modify_subs_py, copies(assfile, "ass-export")),
        "ass-rewrite": (modify_subs.overwrite_subs, copies(assfile, "ass-rewrite")),
    }
    times = {job: [] for job in jobs}
    for round_number in range(rounds + 1):
        for job, (call, subfiles) in jobs.items():
            subfile = subfiles[round_number % WARM_COPIES]
            started = time.perf_counter()
            output = call(subfile, words)
            seconds = time.perf_counter() - started
            if not output:
                raise RuntimeError(f"{job} gave no output")
            if round_number:  # the first round only warms up
                times[job].append(seconds)
    return times


# Three calls of the module a round, each on its own copy (see WARM_COPIES), and two rounds
# before a copy comes back.
CACHE_COPIES = 6
CACHE_ROLES = ("module-cold", "module-warm", "peer-cold", "peer-warm", "dictionary")


def cache_times(srtfile, assfile, words, rounds):
    """Warm and cold calls of the module and of the peer, and a kept Dictionary, interleaved."""
    import re

    import modify_subs

    sys.path.insert(0, str(Path(__file__).resolve().parent))
    import peer_pysubs2

    folder = Path(srtfile).parent / "cache"
    folder.mkdir(exist_ok=True)
    dictionary = modify_subs.Dictionary(words)
    pipelines = {}
    for pipeline, subfile in (("srt-export", srtfile), ("srt-rewrite", srtfile),
                              ("ass-export", assfile), ("ass-rewrite", assfile)):
        copies = []
        for n in range(CACHE_COPIES):
            copy = folder / f"{pipeline} {n} {Path(subfile).name}"
            copy.write_bytes(Path(subfile).read_bytes())
            copies.append(str(copy))
        export = pipeline.endswith("export")
        pipelines[pipeline] = (
            copies,
            modify_subs.modify_subs_py if export else modify_subs.overwrite_subs,
            peer_pysubs2.JOBS[pipeline],
            dictionary.export if export else dictionary.rewrite)

    def timed(call, *args):
        started = time.perf_counter()
        output = call(*args)
        seconds = time.perf_counter() - started
        if output == "":
            raise RuntimeError("no output")
        return seconds

    def peer_output(pipeline, subfile):
        path = Path(subfile)
        return str(path.with_name(f"peer {path.stem}{'.json' if pipeline.endswith('export') else path.suffix}"))

    times = {pipeline: {role: [] for role in CACHE_ROLES} for pipeline in pipelines}
    for round_number in range(rounds + 1):
        for pipeline, (copies, module, peer, kept) in pipelines.items():
            # A copy of the input (and so an output name) for each call of the round.
            cold, warm, other = (copies[(3 * round_number + n) % CACHE_COPIES] for n in range(3))
            modify_subs._clear_words_cache()
            measured = {"module-cold": timed(module, cold, words),
                        "module-warm": timed(module, warm, words)}
            re.purge()
            measured["peer-cold"] = timed(peer, cold, words, peer_output(pipeline, cold))
            measured["peer-warm"] = timed(peer, warm, words, peer_output(pipeline, warm))
            measured["dictionary"] = timed(kept, other)
            if round_number:  # the first round only warms up
                for role, seconds in measured.items():
                    times[pipeline][role].append(seconds)
    return times


def main() -> int:
    implementation, job = sys.argv[1:3]
    result = {}
    if implementation == "cache":
        srtfile, assfile, words, rounds = sys.argv[3], sys.argv[4], sys.argv[5], int(sys.argv[6])
        result["cache"] = cache_times(srtfile, assfile, words, rounds)
        result["seconds"] = 0
        output = "-"
    elif implementation == "warm":
        srtfile, assfile, words, rounds = sys.argv[3], sys.argv[4], sys.argv[5], int(sys.argv[6])
        result["warm"] = warm_times(srtfile, assfile, words, rounds)
        result["seconds"] = 0
        output = "-"
    elif implementation == "threads":
        import modify_subs

        if job == "zlib":
            import zlib

            # What two threads give on this machine at best: CPU work in C that releases the
            # interpreter lock and shares nothing, over the same files.
            def call(subfile, _words):
                return zlib.compress(Path(subfile).read_bytes(), 6)
        else:
            call = modify_subs.overwrite_subs if job.endswith("rewrite") else modify_subs.modify_subs_py
        words, rounds, subfiles = sys.argv[3], int(sys.argv[4]), sys.argv[5:]
        result["threads"] = batch_times(call, subfiles, words, rounds)
        result["seconds"] = min(result["threads"][1])
        output = "-"
    elif implementation == "dictionary":
        words300, words2000, srt, ass, rounds = sys.argv[3:8]
        result["dictionary"] = dictionary_times(words300, words2000, srt, ass, int(rounds))
        result["seconds"] = 0
        output = "-"
    else:
        subfile, words, out = sys.argv[3:6]
        if implementation == "module":
            import modify_subs

            call = modify_subs.overwrite_subs if job.endswith("rewrite") else modify_subs.modify_subs_py
            started = time.perf_counter()
            output = call(subfile, words)
            seconds = time.perf_counter() - started
        elif implementation == "copy":
            started = time.perf_counter()
            copy_file(subfile, out)
            seconds = time.perf_counter() - started
            output = out
        else:
            sys.path.insert(0, str(Path(__file__).resolve().parent))
            import peer_pysubs2

            started = time.perf_counter()
            peer_pysubs2.JOBS[job](subfile, words, out)
            seconds = time.perf_counter() - started
            output = out
        result["seconds"] = seconds
    sys.stdout.flush()
    result["output"] = output
    print("BENCH_RESULT " + json.dumps(result), flush=True)
    return 0 if output else 1


if __name__ == "__main__":
    sys.exit(main())
