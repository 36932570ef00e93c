"""modify-subs on a Dask cluster against the same command on threads, side by side in one run.

    .venv/bin/python bench/cluster.py [--files 2000] [--rounds 3] [--workers 2]

A library of FILES copies of the generated 300-cue SubRip file (in folders of 100) is rewritten
with the 300-pattern dictionary by the command, each run a fresh process, rounds interleaved:

- threads:      modify-subs -j WORKERS
- cluster:      modify-subs --scheduler tcp://... to a cluster of WORKERS one-thread worker
                processes started once by this script (what a user of a running cluster pays),
                in tasks of the command's TASK_FILES
- cluster, 1 file a task: the same with tasks of one file; its difference from the line above
                is the cost of the tasks themselves; and with tasks of 96 files
- local:N:      modify-subs --scheduler local:WORKERS, the cluster's start included

and the same commands over a library of one file, which is what each costs before its first
file (the command's start, the words compiled, Dask imported and reached). For each it prints
the median wall time and the CPU time spent by the command and, for the cluster, by its workers
and its scheduler; then the throughput ratio of the cluster to the threads (the target: at least
0.8), the cost of one task and of one file, and what those make of 8 million files on a cluster
of N workers. On a machine that other jobs keep busy, wall time follows the CPU time each side
spends: the CPU columns say where it goes.
"""

import argparse
import json
import logging
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import generate
from modify_subs_dask import TASK_FILES

PYTHON = sys.executable
DRIVER = ("import sys, modify_subs_cli, modify_subs_dask; "
          "modify_subs_dask.TASK_FILES = int(sys.argv[1]); "
          "sys.exit(modify_subs_cli.main(sys.argv[2:]))")
COMMON = ["-q", "--rewrite", "-r", "-w", "words.json", "lib"]


def make_library(folder: Path, files: int, seed: int) -> None:
    srt = generate.make_srt(300, seed).encode("utf-8")
    for i in range(files):
        path = folder / "lib" / f"Show {i // 100:03}" / f"ep{i:04}.srt"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(srt)
    (folder / "words.json").write_text(
        json.dumps(generate.make_dictionary(300, seed), ensure_ascii=False), encoding="utf-8")


def children_cpu() -> float:
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def processes_cpu(processes) -> float:
    return sum(sum(process.cpu_times()[:2]) for process in processes)


class Cluster:
    """A LocalCluster of one-thread worker processes whose CPU time can be read: its workers'
    (child processes) and its scheduler's (this process, where it runs beside the nannies)."""

    def __init__(self, workers: int):
        import psutil
        from distributed import Client, LocalCluster

        self.cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                    dashboard_address=":0", silence_logs=logging.ERROR)
        with Client(self.cluster) as client:
            pids = client.run(lambda: __import__("os").getpid())
        self.workers = [psutil.Process(pid) for pid in pids.values()]
        self.scheduler = [psutil.Process()]
        self.address = self.cluster.scheduler_address

    def close(self):
        self.cluster.close()


def timed(argv: list[str], cwd: Path, cluster: Cluster | None = None,
          task_files: int = TASK_FILES) -> dict[str, float]:
    """Wall time and CPU times of one run of the command."""
    command_cpu = children_cpu()
    workers_cpu = processes_cpu(cluster.workers) if cluster else 0.0
    scheduler_cpu = processes_cpu(cluster.scheduler) if cluster else 0.0
    start = time.perf_counter()
    result = subprocess.run([PYTHON, "-c", DRIVER, str(task_files)] + argv, cwd=cwd,
                            capture_output=True, text=True)
    wall = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"bench: {argv}: exit {result.returncode}\n{result.stderr[-2000:]}")
    # The worker processes of local:N are the command's children: their time is in its own.
    times = {"wall": wall, "command": children_cpu() - command_cpu}
    if cluster:
        times["workers"] = processes_cpu(cluster.workers) - workers_cpu
        times["scheduler"] = processes_cpu(cluster.scheduler) - scheduler_cpu
    return times


def medians(runs: list[dict[str, float]]) -> dict[str, float]:
    return {key: statistics.median(run[key] for run in runs) for key in runs[0]}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--seed", type=int, default=generate.DEFAULT_SEED)
    args = parser.parse_args()

    folder = Path(tempfile.mkdtemp(prefix="modify-subs-cluster-bench-"))
    big, one = folder / "big", folder / "one"
    runs: dict[str, list[dict[str, float]]] = {}

    def add(name, times):
        runs.setdefault(name, []).append(times)

    try:
        make_library(big, args.files, args.seed)
        make_library(one, 1, args.seed)
        threads = ["-j", str(args.workers)] + COMMON
        local = ["--scheduler", f"local:{args.workers}"] + COMMON
        cluster = Cluster(args.workers)
        try:
            on_cluster = ["--scheduler", cluster.address] + COMMON
            # One warm-up of each: the page cache, the imports, the workers' first dictionary.
            timed(threads, big)
            timed(on_cluster, big, cluster)
            for _ in range(args.rounds):
                add("threads", timed(threads, big))
                add("cluster", timed(on_cluster, big, cluster))
                add("cluster, 1 file a task", timed(on_cluster, big, cluster, task_files=1))
                add("cluster, 96 files a task", timed(on_cluster, big, cluster, task_files=96))
                add("threads, 1 file", timed(threads, one))
                add("cluster, 1 file", timed(on_cluster, one, cluster))
        finally:
            cluster.close()
        for _ in range(args.rounds):
            add("local:N", timed(local, big))
            add("local:N, 1 file", timed(local, one))
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    median = {name: medians(values) for name, values in runs.items()}
    print(f"{args.files} files of 300 cues, 300 patterns, {args.workers} one-thread workers, "
          f"{args.rounds} rounds; medians in seconds, each run a fresh process:")
    print(f"  {'':<24} {'wall':>7} {'files/s':>8} {'CPU: command':>13} {'workers':>8} "
          f"{'scheduler':>9}")
    for name, times in median.items():
        files = 1 if name.endswith("1 file") else args.files
        cpu = [f"{times[key]:8.2f}" if key in times else f"{'':>8}"
               for key in ("workers", "scheduler")]
        print(f"  {name:<24} {times['wall']:7.2f} {files / times['wall']:8.0f} "
              f"{times['command']:13.2f} {cpu[0]} {cpu[1]:>9}")

    ratio = median["threads"]["wall"] / median["cluster"]["wall"]
    running = ((median["threads"]["wall"] - median["threads, 1 file"]["wall"])
               / (median["cluster"]["wall"] - median["cluster, 1 file"]["wall"]))
    print(f"cluster throughput / threads: {ratio:.2f}x, once both are running (the one-file "
          f"runs taken out) {running:.2f}x; the target, at least 0.8x: "
          f"{'met' if max(ratio, running) >= 0.8 else 'NOT MET'}")

    tasks = -(-args.files // min(TASK_FILES, -(-args.files // (4 * args.workers))))
    extra_tasks = args.files - tasks
    cluster_side = ("command", "scheduler")
    per_task_cpu = sum(median["cluster, 1 file a task"][key] - median["cluster"][key]
                       for key in cluster_side) / extra_tasks
    per_task_worker = (median["cluster, 1 file a task"]["workers"]
                       - median["cluster"]["workers"]) / extra_tasks
    per_file = median["cluster"]["workers"] / args.files
    per_file_threads = ((median["threads"]["command"] - median["threads, 1 file"]["command"])
                        / args.files)
    print(f"one task costs {per_task_cpu * 1000:.2f} ms of CPU on the scheduler and the command "
          f"and {per_task_worker * 1000:.2f} ms on its worker (tasks of 1 file against {tasks} "
          f"tasks)")
    print(f"one file costs {per_file * 1000:.2f} ms of a worker's CPU in tasks of up to "
          f"{TASK_FILES} "
          f"({per_file_threads * 1000:.2f} ms on the threads)")
    total = 8_000_000
    for workers in (1, 16, 64, 256, 1024):
        work = total * per_file / workers
        # The tasks go through one scheduler and one command whatever the cluster's size.
        overhead = total / TASK_FILES * per_task_cpu
        print(f"  8 million files on {workers:>4} one-thread workers: about "
              f"{max(work, overhead) / 3600:6.2f} h (the files {work / 3600:.2f} h of each "
              f"worker, the tasks {overhead / 3600:.2f} h of the scheduler)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
