"""Calls from several Python threads: the file pipelines run without the interpreter lock, at once,
and give what they give on one thread (outputs, exceptions, message lines)."""

import json
import random
import subprocess
import sys
import textwrap
from concurrent.futures import ThreadPoolExecutor

import modify_subs
from samples import ASS_FORMAT, ASS_HEADER, call_watched
from tracebacks import binding_entries

WORDS = {
    r"-san\b": "",
    r"\bonii-chan\b": "big brother",
    r"\b(\w+)-dono\b": "Sir $1",
    r"(\w+) (\w+) (\w+)": "$3 $2 $1",
}


def srt_text(cues, seed):
    rng = random.Random(seed)
    names = ["Tanaka-san", "Onii-chan", "Kenji-dono", "Mika", "sensei"]
    return "".join(
        f"{i}\n00:00:{i % 60:02},000 --> 00:00:{i % 60:02},500\n"
        f"{rng.choice(names)} said {rng.randrange(10**6)} {rng.choice(names)}\n\n"
        for i in range(1, cues + 1))


def ass_text(lines, seed):
    rng = random.Random(seed)
    names = ["Tanaka-san", "Onii-chan", "Kenji-dono", "Mika"]
    events = "".join(
        f"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{{\\i1}}{rng.choice(names)}, "
        f"look {rng.randrange(10**6)}\\N{rng.choice(names)}\n"
        for _ in range(lines))
    return ASS_HEADER + ASS_FORMAT + events


def outcome(function, subfile, words):
    """What one call gives: its output's bytes, or its exception and traceback entries."""
    try:
        path = function(str(subfile), str(words))
    except Exception as error:
        return ("raised", type(error).__name__, str(error), binding_entries(error))
    with open(path, "rb") as output:
        return ("wrote", path, output.read())


def test_another_thread_runs_while_a_call_works(tmp_path):
    subfile = tmp_path / "long.srt"
    subfile.write_text(srt_text(20_000, 1), encoding="utf-8")
    words = tmp_path / "words.json"
    words.write_text(json.dumps(WORDS), encoding="utf-8")
    result, seconds, ran_meanwhile = call_watched(
        lambda: modify_subs.overwrite_subs(str(subfile), str(words)))
    assert result.endswith("[Delocalized] long.srt")
    # Holding the lock for the call would leave this thread no step at all in the middle of it.
    assert ran_meanwhile, seconds


def test_many_threads_give_the_outputs_of_one(tmp_path):
    words = tmp_path / "words.json"
    words.write_text(json.dumps(WORDS), encoding="utf-8")
    invalid = tmp_path / "invalid.json"
    invalid.write_text(json.dumps({"(": "x"}), encoding="utf-8")
    jobs = []
    for n in range(6):
        srt = tmp_path / f"ep{n}.srt"
        srt.write_text(srt_text(300 + 50 * n, n), encoding="utf-8")
        ass = tmp_path / f"op{n}.ass"  # not ep: both exports would be "[Delocalized] epN.json"
        ass.write_text(ass_text(300 + 50 * n, n), encoding="utf-8")
        jobs += [(modify_subs.modify_subs_py, srt, words), (modify_subs.overwrite_subs, srt, words),
                 (modify_subs.modify_subs_py, ass, words), (modify_subs.overwrite_subs, ass, words)]
    # Failures too: the exceptions and their traceback entries are made after the call, with
    # the lock taken back.
    jobs += [(modify_subs.overwrite_subs, tmp_path / "ep0.srt", invalid),
             (modify_subs.overwrite_subs, tmp_path / "op0.ass", tmp_path / "missing.json"),
             (modify_subs.modify_subs_py, tmp_path / "ep1.srt", tmp_path / "missing.json")]

    alone = [outcome(*job) for job in jobs]
    assert sum(result[0] == "raised" for result in alone) == 3
    order = list(range(len(jobs)))
    with ThreadPoolExecutor(max_workers=8) as pool:
        for round_ in range(3):
            random.Random(round_).shuffle(order)
            together = dict(zip(order, pool.map(lambda i: outcome(*jobs[i]), order)))
            assert [together[i] for i in range(len(jobs))] == alone


def test_message_lines_of_calls_at_once_stay_whole(tmp_path, capfd):
    # Long lines: each names its missing file, a path of some thousands of bytes.
    missing = [str(tmp_path / f"{n:03}-{'x' * 200}" / ("y" * 4000 + ".ass")) for n in range(64)]
    with ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(lambda path: modify_subs.overwrite_subs(path, "w.json"), missing))
    assert results == [""] * len(missing)
    lines = capfd.readouterr().err.splitlines()
    assert sorted(lines) == sorted(f"Could not open the input file: {path}" for path in missing)


def test_daemon_threads_in_calls_at_interpreter_exit(tmp_path):
    # A daemon thread that takes the lock back while the interpreter shuts down is ended there;
    # that must end the thread, not the process. The many objects make the shutdown last long
    # enough for calls to finish during it.
    (tmp_path / "ep.srt").write_text(srt_text(3000, 2), encoding="utf-8")
    (tmp_path / "words.json").write_text(json.dumps(WORDS), encoding="utf-8")
    program = textwrap.dedent("""
        import threading, time, modify_subs
        objects = [[i] for i in range(2_000_000)]
        def loop():
            while True:
                modify_subs.overwrite_subs("ep.srt", "words.json")
        for _ in range(2):
            threading.Thread(target=loop, daemon=True).start()
        time.sleep(0.2)
    """)
    for _ in range(3):
        finished = subprocess.run([sys.executable, "-c", program], cwd=tmp_path,
                                  capture_output=True, text=True, timeout=120)
        assert finished.returncode == 0, finished.stderr
