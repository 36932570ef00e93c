"""modify-subs on a Dask cluster against the same command on threads, side by side in one run.

    .venv/bin/python bench/cluster.py [--files 2000] [--rounds 3] [--workers 2]

A library of FILES copies of the generated 300-cue SubRip file (in folders of 100) is rewritten
with the 300-pattern dictionary by the command, each run a fresh process, rounds interleaved:

- threads:       modify-subs -j WORKERS
- cluster:       modify-subs --scheduler tcp://... to a cluster of WORKERS one-thread worker
                 processes started once by this script (what a user of a running cluster pays)
- cluster, 1 file a task: the same with tasks of one file, whose difference from the line above
                 is the cost of the tasks themselves
- local:N:       modify-subs --scheduler local:WORKERS, the cluster's start included (once per
                 round: it is slow)

and prints the medians, the throughput ratio of the cluster to the threads (the target: at least
0.8), the cost of one task, the cost of one file on one worker thread, and what those make of 8
million files on a cluster of N workers.
"""

import argparse
import json
import logging
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import generate

ROOT = Path(__file__).resolve().parents[1]
PYTHON = sys.executable
DRIVER = ("import sys, modify_subs_cli, modify_subs_dask; "
          "modify_subs_dask.TASK_FILES = int(sys.argv[1]); "
          "sys.exit(modify_subs_cli.main(sys.argv[2:]))")


def make_library(folder: Path, files: int, seed: int) -> Path:
    srt = generate.make_srt(300, seed).encode("utf-8")
    for i in range(files):
        path = folder / "lib" / f"Show {i // 100:03}" / f"ep{i:04}.srt"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(srt)
    words = folder / "words.json"
    words.write_text(json.dumps(generate.make_dictionary(300, seed), ensure_ascii=False),
                     encoding="utf-8")
    return words


def timed(argv: list[str], cwd: Path, task_files: int = 32) -> float:
    start = time.perf_counter()
    result = subprocess.run([PYTHON, "-c", DRIVER, str(task_files)] + argv, cwd=cwd,
                            capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"bench: {argv}: exit {result.returncode}\n{result.stderr[-2000:]}")
    return elapsed


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--seed", type=int, default=generate.DEFAULT_SEED)
    args = parser.parse_args()

    from distributed import LocalCluster

    folder = Path(tempfile.mkdtemp(prefix="modify-subs-cluster-bench-"))
    try:
        make_library(folder, args.files, args.seed)
        common = ["-q", "--rewrite", "-r", "-w", "words.json", "lib"]
        times: dict[str, list[float]] = {"threads": [], "cluster": [], "cluster, 1 file a task": [],
                                         "local:N": []}
        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                          dashboard_address=None, silence_logs=logging.ERROR) as cluster:
            address = cluster.scheduler_address
            # One warm-up of each: page cache, imports, the workers' first dictionary.
            timed(["-j", str(args.workers)] + common, folder)
            timed(["--scheduler", address] + common, folder)
            for _ in range(args.rounds):
                times["threads"].append(timed(["-j", str(args.workers)] + common, folder))
                times["cluster"].append(timed(["--scheduler", address] + common, folder))
                times["cluster, 1 file a task"].append(
                    timed(["--scheduler", address] + common, folder, task_files=1))
        for _ in range(args.rounds):
            times["local:N"].append(timed(["--scheduler", f"local:{args.workers}"] + common,
                                          folder))
        # The command with one small file to do: its start, the words compiled, the scan.
        empty = folder / "empty"
        (empty / "lib").mkdir(parents=True)
        shutil.copy(folder / "words.json", empty / "words.json")
        (empty / "lib" / "x.srt").write_bytes(b"1\n00:00:01,000 --> 00:00:02,000\nHi.\n")
        start_cost = statistics.median(timed(["-j", "1"] + common, empty)
                                       for _ in range(args.rounds))
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    median = {name: statistics.median(values) for name, values in times.items()}
    print(f"{args.files} files of 300 cues, 300 patterns, {args.workers} workers, "
          f"{args.rounds} rounds (medians, seconds, each a fresh process):")
    for name, value in median.items():
        print(f"  {name:<24} {value:7.2f}  ({args.files / value:7.0f} files/s)")
    ratio = median["threads"] / median["cluster"]
    print(f"cluster throughput / threads: {ratio:.2f}x (target >= 0.8x): "
          f"{'met' if ratio >= 0.8 else 'NOT MET'}")
    tasks_each = -(-args.files // min(32, -(-args.files // (4 * args.workers))))
    per_task = (median["cluster, 1 file a task"] - median["cluster"]) / (args.files - tasks_each)
    # Work time on the workers: the run less the command's own start.
    per_file = (median["cluster"] - start_cost) * args.workers / args.files
    print(f"one task costs {per_task * 1000:.2f} ms of the run's wall time "
          f"(tasks of 1 file against tasks of {-(-args.files // tasks_each)})")
    print(f"one file costs {per_file * 1000:.2f} ms of a worker thread "
          f"(the command's start, {start_cost:.2f} s, taken out)")
    files = 8_000_000
    for workers in (1, 16, 64, 256):
        work = files * per_file / workers
        # The tasks go through one scheduler and one client whatever the cluster's size.
        overhead = files / 32 * per_task
        print(f"  8 million files on {workers:>3} one-thread workers: about "
              f"{max(work, overhead) / 3600:6.2f} h (work {work / 3600:.2f} h, "
              f"tasks {overhead / 3600:.2f} h)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
