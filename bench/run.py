"""Benchmark of modify_subs against the pure-Python peer (pysubs2 + re) and the per-text std::regex
baseline (a new std::regex for every text and every key), on one seeded corpus, in one run.

    make bench          # full run, a few minutes
    make bench-quick    # quick run, under a minute
    .venv/bin/python bench/run.py [--quick] [--reps N] [--peer-reps N] [--timeout S]

Every measurement is one fresh process (bench/child.py, or the std_regex_baseline and
libass_parse binaries) that runs one pipeline once; its wall time is taken inside the process
around the job alone (read, replace, write; interpreter start and imports excluded) and its peak
RSS is the child's own ru_maxrss. The table shows min and median over the repetitions, the ratios
of the medians, and whether the module wrote the same output as the std::regex baseline where
both ran. Three more tables: the empty-dictionary pipelines against a reference for their fixed
cost (a plain Python copy of the SubRip file, libass alone parsing the ASS file), in fresh
processes and as warm calls in one process, and one batch of files through one and two threads
in one process; a modify_subs.Dictionary used many times; and the 300-text files with 300 patterns
as cold and warm calls of the module and of the peer in one process (the module's words cache,
`re`'s cache).
"""

from __future__ import annotations

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE))

import generate  # noqa: E402

BUILD = ROOT / "build" / "bench"
STD_REGEX_SOURCE = HERE / "std_regex_baseline.cpp"
STD_REGEX_BINARY = BUILD / "std_regex_baseline"
LIBASS_SOURCE = HERE / "libass_parse.cpp"
LIBASS_BINARY = BUILD / "libass_parse"
PEAK_RSS_SOURCE = HERE / "peak_rss.cpp"
PEAK_RSS_BINARY = BUILD / "peak_rss"

# The std::regex baseline compiles texts x patterns regexes per job (about 13 us each here); past
# this many it takes tens of seconds a run, so it runs only on the cells below the cap.
STD_REGEX_CAP = 500_000
# Past this many texts x patterns the pysubs2+re peer takes 10 to 25 s a run: one run there.
PEER_SINGLE_RUN = 2_000_000

PIPELINES = ("srt-export", "srt-rewrite", "ass-export", "ass-rewrite")
MB = 1024 * 1024


@dataclass
class Runs:
    seconds: list[float] = field(default_factory=list)
    rss: list[int] = field(default_factory=list)  # bytes
    failure: str = ""
    output: str = ""

    @property
    def median(self) -> float | None:
        return statistics.median(self.seconds) if self.seconds else None


@dataclass
class Cell:
    pipeline: str
    size: int
    patterns: int
    implementations: tuple[str, ...] = ("module", "peer", "std-regex")
    runs: dict[str, Runs] = field(default_factory=dict)
    same_as_baseline: str = "-"

    @property
    def subtitle_role(self) -> str:
        return f"{self.pipeline[:3]}{self.size}"


def build_tools() -> None:
    """Builds the std::regex baseline, the libass reference and the peak-RSS launcher when their
    sources are newer."""
    BUILD.mkdir(parents=True, exist_ok=True)

    def flags(package: str) -> list[str]:
        return subprocess.run(["pkg-config", "--cflags", "--libs", package], check=True,
                              capture_output=True, text=True).stdout.split()

    for source, binary, libraries in ((STD_REGEX_SOURCE, STD_REGEX_BINARY, flags("jsoncpp")),
                                      (LIBASS_SOURCE, LIBASS_BINARY, flags("libass")),
                                      (PEAK_RSS_SOURCE, PEAK_RSS_BINARY, [])):
        if binary.exists() and binary.stat().st_mtime >= source.stat().st_mtime:
            continue
        subprocess.run(["g++", "-O2", "-std=c++17", "-o", str(binary), str(source), *libraries],
                       check=True)


def measure(command: list[str], cwd: Path, timeout: float) -> tuple[float, int, str, str]:
    """Runs one child under the peak-RSS launcher; returns (seconds, peak RSS in bytes, output
    path, failure text)."""
    result, rss, failure = measure_result(command, cwd, timeout)
    if failure:
        return 0.0, rss, "", failure
    return result["seconds"], rss, result.get("output", ""), ""


def measure_result(command: list[str], cwd: Path, timeout: float) -> tuple[dict, int, str]:
    """Runs one child under the peak-RSS launcher; returns (its BENCH_RESULT object, peak RSS in
    bytes, failure text)."""
    with tempfile.TemporaryFile() as captured:
        child = subprocess.Popen([str(PEAK_RSS_BINARY), *command], cwd=cwd, stdout=captured,
                                 stderr=subprocess.STDOUT, start_new_session=True)
        try:
            child.wait(timeout)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()
            return {}, 0, f"timeout after {timeout:.0f} s"
        captured.seek(0)
        text = captured.read().decode(errors="replace")
    result, rss = None, 0
    for line in text.splitlines():
        if line.startswith("BENCH_RESULT "):
            result = json.loads(line[len("BENCH_RESULT "):])
        elif line.startswith("BENCH_PEAK_RSS_KB "):
            rss = int(line.split()[1]) * 1024
    if result is not None and child.returncode == 0:
        return result, rss, ""
    messages = [line for line in text.strip().splitlines() if not line.startswith("BENCH_")]
    return {}, rss, (messages[-1:] or [f"exit status {child.returncode}"])[0][:120]


def commands(cell: Cell, files: dict[str, Path]) -> dict[str, list[str]]:
    subfile = files[cell.subtitle_role].name
    words = files[f"words{cell.patterns}"].name
    extension = ".json" if cell.pipeline.endswith("export") else Path(subfile).suffix
    stem = Path(subfile).stem
    found = {
        "module": [sys.executable, str(HERE / "child.py"), "module", cell.pipeline, subfile, words, ""],
        "peer": [sys.executable, str(HERE / "child.py"), "peer", cell.pipeline, subfile, words,
                 f"peer {stem}{extension}"],
    }
    if cell.size * cell.patterns <= STD_REGEX_CAP:
        found["std-regex"] = [str(STD_REGEX_BINARY), cell.pipeline, subfile, words,
                              f"std-regex {stem}{extension}"]
    if cell.pipeline.startswith("srt"):
        found["reference"] = [sys.executable, str(HERE / "child.py"), "copy", cell.pipeline,
                              subfile, words, f"copy {subfile}"]
    else:
        found["reference"] = [str(LIBASS_BINARY), subfile]
    return found


def same_output(module_output: Path, baseline_output: Path, export: bool) -> str:
    if not module_output.is_file() or not baseline_output.is_file():
        return "-"
    # The baseline writes its JSON with jsoncpp, as the module's export was written before it had
    # a writer of its own: the bytes must be the same, not only the values.
    return "yes" if module_output.read_bytes() == baseline_output.read_bytes() else "NO"


def run_cell(cell: Cell, files: dict[str, Path], reps: dict[str, int], timeout: float,
             only: tuple[str, ...]) -> None:
    plan = {name: command for name, command in commands(cell, files).items()
            if name in only and name in cell.implementations}
    if cell.size * cell.patterns > PEER_SINGLE_RUN:
        reps = dict(reps, peer=1)
    cell.runs = {name: Runs() for name in plan}
    # Interleaved, so that a slow spell of this shared machine hits every implementation alike.
    for repetition in range(max((reps[name] for name in plan), default=0)):
        for name, command in plan.items():
            runs = cell.runs[name]
            if repetition >= reps[name] or runs.failure:
                continue
            seconds, rss, output, failure = measure(command, files["words20"].parent, timeout)
            if failure:
                runs.failure = failure
                continue
            runs.seconds.append(seconds)
            runs.rss.append(rss)
            runs.output = output
    module, baseline = cell.runs.get("module"), cell.runs.get("std-regex")
    if module and baseline and module.output and baseline.output:
        corpus = files["words20"].parent
        cell.same_as_baseline = same_output(corpus / module.output, corpus / baseline.output,
                                            cell.pipeline.endswith("export"))


def plan_cells(quick: bool) -> list[Cell]:
    sizes = {"srt": generate.SRT_SIZES, "ass": generate.ASS_SIZES}
    cells = []
    for pipeline in PIPELINES:
        all_sizes = sizes[pipeline[:3]]
        for size in all_sizes[:2] if quick else all_sizes:
            cells.append(Cell(pipeline, size, 300))
        if quick and pipeline == "srt-export":
            # The std::regex baseline's 1,500-cue run costs seconds; quick mode keeps it for
            # the rewrite, which the first target names.
            cells[-1].implementations = ("module", "peer")
        # The empty dictionary, against the reference for the pipeline's fixed cost.
        if quick:
            cells.append(Cell(pipeline, all_sizes[1], 0, ("module", "reference")))
        else:
            cells.append(Cell(pipeline, all_sizes[1], 0, ("module", "peer", "std-regex", "reference")))
        if not quick:
            cells += [Cell(pipeline, all_sizes[1], patterns) for patterns in (20, 2000)]
        elif pipeline.startswith("srt"):
            cells.append(Cell(pipeline, all_sizes[1], 20, ("module", "peer")))
    if quick:
        # Only what the targets need: the module's time with 2,000 patterns and its memory on
        # the largest ASS file; the peers there would take most of the minute.
        cells += [Cell("srt-rewrite", 1500, 2000, ("module",)),
                  Cell("ass-rewrite", 30000, 300, ("module",))]
    return cells


@dataclass
class ThreadRow:
    job: str
    patterns: int
    copies: int  # of each of the middle-sized SubRip and ASS files
    times: dict[int, list[float]] = field(default_factory=dict)
    failure: str = ""


def run_threads(row: ThreadRow, files: dict[str, Path], rounds: int, timeout: float) -> None:
    """One batch of files through one and through two threads, alternately, in one process."""
    corpus = files["words20"].parent
    batch = corpus / "threads"
    batch.mkdir(exist_ok=True)
    subfiles = []
    for n in range(row.copies):
        for role in ("srt1500", "ass3000"):
            copy = batch / f"{n}-{files[role].name}"
            shutil.copyfile(files[role], copy)
            subfiles.append(str(copy.relative_to(corpus)))
    command = [sys.executable, str(HERE / "child.py"), "threads", row.job,
               files[f"words{row.patterns}"].name, str(rounds), *subfiles]
    result, _, row.failure = measure_result(command, corpus, timeout)
    if not row.failure:
        row.times = {int(threads): seconds for threads, seconds in result["threads"].items()}


@dataclass
class DictionaryRows:
    times: dict[str, list[float]] = field(default_factory=dict)
    same_replace: bool = False
    failure: str = ""


def run_dictionary(rows: DictionaryRows, files: dict[str, Path], rounds: int, timeout: float) -> None:
    """A modify_subs.Dictionary made once and used many times, in one process (child.py
    dictionary): a season of rewrites, one short text, preview against export."""
    corpus = files["words20"].parent
    command = [sys.executable, str(HERE / "child.py"), "dictionary", "-",
               files["words300"].name, files["words2000"].name, files["srt1500"].name,
               files["ass3000"].name, str(rounds)]
    result, _, rows.failure = measure_result(command, corpus, timeout)
    if not rows.failure:
        rows.times = result["dictionary"]["times"]
        rows.same_replace = result["dictionary"]["same_replace"]


def median_ratio(rows: DictionaryRows, slow: str, fast: str) -> float | None:
    if rows.failure or not rows.times.get(slow) or not rows.times.get(fast):
        return None
    return statistics.median(rows.times[slow]) / statistics.median(rows.times[fast])


def dictionary_table(rows: DictionaryRows) -> str:
    def shown(name: str, scale: float = 1000) -> str:
        values = rows.times.get(name)
        if rows.failure or not values:
            return "-"
        return f"{min(values) * scale:,.1f} / {statistics.median(values) * scale:,.1f}"

    lines = ["| job | measured | min / med | against | min / med | ratio |",
             "|---|---|---|---|---|---|",
             f"| season: 1,500-cue srt rewritten 24 x with one Dictionary (made inside the clock) "
             f"| 2,000 keys, ms | {shown('season2000')} | 300 keys, ms | {shown('season300')} "
             f"| {fmt_ratio(median_ratio(rows, 'season2000', 'season300'))} |",
             f"| the same season through overwrite_subs | 2,000 keys, ms | {shown('files2000')} "
             f"| 300 keys, ms | {shown('files300')} "
             f"| {fmt_ratio(median_ratio(rows, 'files2000', 'files300'))} |",
             f"| one 60-byte text, 300 keys (same result: {rows.same_replace}) "
             f"| Python re one key after another, us | {shown('re_us', 1)} | Dictionary.replace, us "
             f"| {shown('replace_us', 1)} | {fmt_ratio(median_ratio(rows, 're_us', 'replace_us'))} |"]
    for role, name in (("srt", "1,500-cue srt"), ("ass", "3,000-line ass")):
        lines.append(f"| {name}, 300 keys | preview, ms | {shown(role + '_preview')} | export, ms "
                     f"| {shown(role + '_export')} "
                     f"| {fmt_ratio(median_ratio(rows, role + '_preview', role + '_export'))} |")
    for role, name in (("srt", "1,500-cue srt"), ("ass", "3,000-line ass")):
        for job in ("export", "rewrite"):
            key = f"{role}_{job}"
            lines.append(f"| {name}, 300 keys | {job}_bytes, ms | {shown(key + '_bytes')} "
                         f"| {job}, ms | {shown(key + '_file')} "
                         f"| {fine_ratio(median_ratio(rows, key + '_bytes', key + '_file'))} |")
            lines.append(f"| {name}, 300 keys | {job}_bytes with the file read and the output "
                         f"written in Python, ms | {shown(key + '_bytes_io')} | {job}, ms "
                         f"| {shown(key + '_file')} "
                         f"| {fine_ratio(median_ratio(rows, key + '_bytes_io', key + '_file'))} |")
    return "\n".join(lines)


def dictionary_targets(rows: DictionaryRows) -> list[str]:
    def verdict(value: float | None, met: bool) -> str:
        return "NOT MEASURED" if value is None else ("met" if met else "MISSED")

    season = median_ratio(rows, "season2000", "season300")
    files = median_ratio(rows, "files2000", "files300")
    replace = median_ratio(rows, "re_us", "replace_us")
    lines = [f"7a. season of 24 rewrites of the 1,500-cue srt with one Dictionary: 2,000 / 300 keys "
             f"= {fmt_ratio(season)} on medians (through overwrite_subs: {fmt_ratio(files)}; "
             f"target <= 1.3x): {verdict(season, season is not None and season <= 1.3)}",
             f"7b. 60-byte text, 300 keys: Python re / Dictionary.replace = {fmt_ratio(replace)} on "
             f"medians (target >= 20x): {verdict(replace, replace is not None and replace >= 20)}"]
    for role, name in (("srt", "1,500-cue srt"), ("ass", "3,000-line ass")):
        value = median_ratio(rows, role + "_preview", role + "_export")
        lines.append(f"7c. {name}, 300 keys: preview / export = {fmt_ratio(value)} on medians "
                     f"(target <= 1.5x): {verdict(value, value is not None and value <= 1.5)}")
    for role, name in (("srt", "1,500-cue srt"), ("ass", "3,000-line ass")):
        for job in ("export", "rewrite"):
            key = f"{role}_{job}"
            value = median_ratio(rows, key + "_bytes", key + "_file")
            lines.append(f"7d. {name}, 300 keys: {job}_bytes / {job} = {fine_ratio(value)} on "
                         f"medians (the file method's cost without its file reading and writing; "
                         f"target <= 1.0x): {verdict(value, value is not None and value <= 1.0)}")
    return lines


WARM_JOBS = (("srt-export", "srt-copy"), ("srt-rewrite", "srt-copy"), ("ass-export", "ass-parse"),
             ("ass-rewrite", "ass-parse"))


def run_warm(files: dict[str, Path], rounds: int, timeout: float) -> tuple[dict[str, list[float]], str]:
    """The four pipelines with the empty dictionary and their references as warm calls in one
    process, interleaved round by round."""
    command = [sys.executable, str(HERE / "child.py"), "warm", "-", files["srt1500"].name,
               files["ass3000"].name, files["words0"].name, str(rounds)]
    result, _, failure = measure_result(command, files["words20"].parent, timeout)
    return ({} if failure else result["warm"]), failure


def warm_table(times: dict[str, list[float]], failure: str) -> str:
    head = ("| pipeline | input | patterns | module ms min / med | reference | reference ms min / med "
            "| module / reference (minima) |")
    rows = [head, "|" + "---|" * (head.count("|") - 1)]
    for pipeline, reference in WARM_JOBS:
        module, ref = (Runs(seconds=times.get(name, []), failure=failure) for name in (pipeline, reference))
        unit, size = ("cues", 1500) if pipeline.startswith("srt") else ("lines", 3000)
        rows.append(
            f"| {pipeline} | {size:,} {unit} | 0 | {fmt_time(module)} | {REFERENCE_NAMES[pipeline[:3]]} "
            f"| {fmt_time(ref)} | {fmt_ratio(ratio_of_minima(module, ref))} |")
    return "\n".join(rows)


def run_cache(files: dict[str, Path], rounds: int, timeout: float) -> tuple[dict, str]:
    """The four pipelines on the 300-text files with 300 patterns, cold and warm, module and
    peer, and a kept Dictionary, in one process (child.py cache)."""
    command = [sys.executable, str(HERE / "child.py"), "cache", "-", files["srt300"].name,
               files["ass300"].name, files["words300"].name, str(rounds)]
    result, _, failure = measure_result(command, files["words20"].parent, timeout)
    return ({} if failure else result["cache"]), failure


def cache_runs(times: dict, failure: str, pipeline: str, role: str) -> Runs:
    return Runs(seconds=times.get(pipeline, {}).get(role, []), failure=failure)


def cache_table(times: dict, failure: str) -> str:
    head = ("| pipeline | input | module cold ms min / med | module warm ms min / med "
            "| pysubs2+re cold ms min / med | pysubs2+re warm ms min / med | peer / module cold (minima) "
            "| peer / module warm (minima) | Dictionary ms min / med "
            "| module warm / Dictionary (minima) |")
    rows = [head, "|" + "---|" * (head.count("|") - 1)]
    for pipeline in PIPELINES:
        runs = {role: cache_runs(times, failure, pipeline, role)
                for role in ("module-cold", "module-warm", "peer-cold", "peer-warm", "dictionary")}
        unit = "cues" if pipeline.startswith("srt") else "lines"
        rows.append(
            f"| {pipeline} | 300 {unit} | {fmt_time(runs['module-cold'])} "
            f"| {fmt_time(runs['module-warm'])} | {fmt_time(runs['peer-cold'])} "
            f"| {fmt_time(runs['peer-warm'])} "
            f"| {fmt_ratio(ratio_of_minima(runs['peer-cold'], runs['module-cold']))} "
            f"| {fmt_ratio(ratio_of_minima(runs['peer-warm'], runs['module-warm']))} "
            f"| {fmt_time(runs['dictionary'])} "
            f"| {fmt_ratio(ratio_of_minima(runs['module-warm'], runs['dictionary']))} |")
    return "\n".join(rows)


def cache_targets(times: dict, failure: str) -> list[str]:
    def verdict(value: float | None, met: bool) -> str:
        return "NOT MEASURED" if value is None else ("met" if met else "MISSED")

    # Warm calls go by their minima, as the other warm calls do (bench/README.md).
    def ratios(pipeline: str, slow: str, fast: str) -> tuple[float | None, str]:
        slow_runs, fast_runs = (cache_runs(times, failure, pipeline, role) for role in (slow, fast))
        minima = ratio_of_minima(slow_runs, fast_runs)
        return minima, (f"{fmt_ratio(minima)} on minima, "
                        f"{fmt_ratio(ratio(slow_runs, fast_runs))} on medians")

    lines = []
    for pipeline in PIPELINES:
        unit = "cue srt" if pipeline.startswith("srt") else "line ass"
        warm, shown = ratios(pipeline, "peer-warm", "module-warm")
        lines.append(f"8a. 300-{unit} {pipeline[4:]}, 300 patterns, warm calls: pysubs2+re / module "
                     f"= {shown} (target >= 150x): {verdict(warm, warm is not None and warm >= 150)}")
    for pipeline in ("srt-export", "ass-export"):
        unit = "cue srt" if pipeline.startswith("srt") else "line ass"
        kept, shown = ratios(pipeline, "module-warm", "dictionary")
        lines.append(f"8b. 300-{unit}, 300 patterns: warm modify_subs_py / Dictionary.export = "
                     f"{shown} (target <= 1.3x): {verdict(kept, kept is not None and kept <= 1.3)}")
    return lines


def baseline_rss() -> int:
    """Peak RSS of an interpreter that only imports the module: the floor under every module
    measurement."""
    _, rss, _, failure = measure([sys.executable, "-c", "import modify_subs; print('BENCH_RESULT {\"seconds\": 0, \"output\": \"-\"}')"],
                                 ROOT, 60)
    return 0 if failure else rss


def fmt_time(runs: Runs | None) -> str:
    if runs is None:
        return "not run"
    if not runs.seconds:
        return runs.failure or "failed"
    return f"{min(runs.seconds) * 1000:,.1f} / {runs.median * 1000:,.1f}"


def fmt_rss(runs: Runs | None) -> str:
    return f"{max(runs.rss) / MB:.1f}" if runs and runs.rss else "-"


def ratio(slow: Runs | None, fast: Runs | None) -> float | None:
    if not slow or not fast or slow.median is None or fast.median is None or fast.median == 0:
        return None
    return slow.median / fast.median


def ratio_of_minima(slow: Runs | None, fast: Runs | None) -> float | None:
    if not slow or not fast or not slow.seconds or not fast.seconds or min(fast.seconds) == 0:
        return None
    return min(slow.seconds) / min(fast.seconds)


def fmt_ratio(value: float | None) -> str:
    return "-" if value is None else f"{value:,.1f}x"


def fine_ratio(value: float | None) -> str:
    """For ratios near 1, where a tenth hides the difference."""
    return "-" if value is None else f"{value:.2f}x"


def table(cells: list[Cell]) -> str:
    head = ("| pipeline | input | patterns | module ms min / med | RSS MB | pysubs2+re ms min / med "
            "| RSS MB | peer / module | per-text std::regex ms min / med | std::regex / module "
            "| same output |")
    rows = [head, "|" + "---|" * (head.count("|") - 1)]
    for cell in cells:
        if cell.implementations == ("module", "reference"):
            continue  # shown in the fixed-cost table only
        module, peer, baseline = (cell.runs.get(name) for name in ("module", "peer", "std-regex"))
        unit = "cues" if cell.pipeline.startswith("srt") else "lines"
        rows.append(
            f"| {cell.pipeline} | {cell.size:,} {unit} | {cell.patterns:,} | {fmt_time(module)} "
            f"| {fmt_rss(module)} | {fmt_time(peer)} | {fmt_rss(peer)} "
            f"| {fmt_ratio(ratio(peer, module))} | {fmt_time(baseline)} "
            f"| {fmt_ratio(ratio(baseline, module))} | {cell.same_as_baseline} |")
    return "\n".join(rows)


REFERENCE_NAMES = {"srt": "Python read, write, rename", "ass": "libass alone parsing the file"}


def fixed_cost_table(cells: list[Cell]) -> str:
    head = ("| pipeline | input | patterns | module ms min / med | reference | reference ms min / med "
            "| module / reference |")
    rows = [head, "|" + "---|" * (head.count("|") - 1)]
    for cell in cells:
        if "reference" not in cell.implementations:
            continue
        module, reference = cell.runs.get("module"), cell.runs.get("reference")
        unit = "cues" if cell.pipeline.startswith("srt") else "lines"
        rows.append(
            f"| {cell.pipeline} | {cell.size:,} {unit} | {cell.patterns:,} | {fmt_time(module)} "
            f"| {REFERENCE_NAMES[cell.pipeline[:3]]} | {fmt_time(reference)} "
            f"| {fmt_ratio(ratio(module, reference))} |")
    return "\n".join(rows)


def thread_speedup(row: ThreadRow) -> float | None:
    if row.failure or not row.times.get(1) or not row.times.get(2):
        return None
    return statistics.median(row.times[1]) / statistics.median(row.times[2])


def thread_table(rows: list[ThreadRow]) -> str:
    head = ("| job | batch | patterns | 1 thread ms min / med | 2 threads ms min / med "
            "| throughput 2 / 1 thread |")
    lines = [head, "|" + "---|" * (head.count("|") - 1)]
    for row in rows:
        one, two = (Runs(seconds=row.times.get(n, []), failure=row.failure) for n in (1, 2))
        job = "zlib.compress (reference)" if row.job == "zlib" else row.job
        lines.append(
            f"| {job} | {row.copies} x 1,500-cue srt + {row.copies} x 3,000-line ass "
            f"| {'-' if row.job == 'zlib' else f'{row.patterns:,}'} | {fmt_time(one)} | {fmt_time(two)} "
            f"| {fmt_ratio(thread_speedup(row))} |")
    return "\n".join(lines)


def find(cells: list[Cell], pipeline: str, size: int, patterns: int) -> Cell | None:
    return next((c for c in cells if (c.pipeline, c.size, c.patterns) == (pipeline, size, patterns)),
                None)


def targets(cells: list[Cell], files: dict[str, Path], thread_rows: list[ThreadRow],
            warm: dict[str, list[float]]) -> list[str]:
    def verdict(value: float | None, met: bool) -> str:
        return "NOT MEASURED" if value is None else ("met" if met else "MISSED")

    lines = []
    rewrite300 = find(cells, "srt-rewrite", 1500, 300)
    rewrite2000 = find(cells, "srt-rewrite", 1500, 2000)
    # Verdicts go by the ratio of medians; the ratio of the minima (the least disturbed runs of
    # this shared machine) is shown beside it.
    def ratios(slow: Runs | None, fast: Runs | None) -> tuple[float | None, str]:
        return ratio(slow, fast), (f"{fmt_ratio(ratio(slow, fast))} on medians, "
                                   f"{fmt_ratio(ratio_of_minima(slow, fast))} on minima")

    module300 = rewrite300.runs.get("module") if rewrite300 else None
    module2000 = rewrite2000.runs.get("module") if rewrite2000 else None
    peer, shown = ratios(rewrite300.runs.get("peer") if rewrite300 else None, module300)
    lines.append(f"1a. 1,500-cue srt rewrite, 300 patterns: pysubs2+re / module = {shown} "
                 f"(target >= 50x): {verdict(peer, peer is not None and peer >= 50)}")
    baseline, shown = ratios(rewrite300.runs.get("std-regex") if rewrite300 else None, module300)
    lines.append(f"1b. 1,500-cue srt rewrite, 300 patterns: per-text std::regex / module = {shown} "
                 f"(target >= 300x): {verdict(baseline, baseline is not None and baseline >= 300)}")
    growth, shown = ratios(module2000, module300)
    lines.append(f"2.  1,500-cue srt rewrite, module time 2,000 / 300 patterns = {shown} "
                 f"(target <= 2x): {verdict(growth, growth is not None and growth <= 2)}")
    big = find(cells, "ass-rewrite", 30000, 300)
    module = big.runs.get("module") if big else None
    input_size = files["ass30000"].stat().st_size
    budget = 3 * input_size + 30 * MB
    rss = max(module.rss) if module and module.rss else None
    lines.append(f"3.  30,000-line ass rewrite: module peak RSS = "
                 f"{'-' if rss is None else f'{rss / MB:.1f} MB'}, budget 3 x {input_size / MB:.1f} MB "
                 f"+ 30 MB = {budget / MB:.1f} MB: {verdict(rss, rss is not None and rss <= budget)}")

    # The fixed cost twice: in fresh processes (as every other row) and as warm calls in one
    # process (minima), where a process's start-up costs (page faults, first calls into the
    # libraries) are gone and only what each call does remains. Met when both are.
    warm_references = dict(WARM_JOBS)
    for number, pipeline, size, limit in (("4a.", "srt-rewrite", 1500, 2), ("4b.", "srt-export", 1500, 3),
                                          ("4c.", "ass-export", 3000, 1.5), ("4d.", "ass-rewrite", 3000, 1.5)):
        cell = find(cells, pipeline, size, 0)
        runs = cell.runs if cell else {}
        value, shown = ratios(runs.get("module"), runs.get("reference"))
        warm_value = ratio_of_minima(Runs(seconds=warm.get(pipeline, [])),
                                     Runs(seconds=warm.get(warm_references[pipeline], [])))
        met = value is not None and value <= limit and (warm_value is None or warm_value <= limit)
        unit = "cues" if pipeline.startswith("srt") else "lines"
        lines.append(f"{number} {size:,}-{unit[:-1]} {pipeline[4:]}, empty dictionary: module / "
                     f"{REFERENCE_NAMES[pipeline[:3]]} = {shown}, {fmt_ratio(warm_value)} on warm "
                     f"minima (target <= {limit}x): {verdict(value, met)}")
    for number, pipeline, limit in (("5a.", "srt-rewrite", 30), ("5b.", "srt-export", 40)):
        cell = find(cells, pipeline, 1500, 20)
        runs = cell.runs if cell else {}
        value, shown = ratios(runs.get("peer"), runs.get("module"))
        lines.append(f"{number} 1,500-cue srt {pipeline[4:]}, 20 patterns: pysubs2+re / module = "
                     f"{shown} (target >= {limit}x): {verdict(value, value is not None and value >= limit)}")
    ceiling = next((thread_speedup(row) for row in thread_rows if row.job == "zlib"), None)
    for row in thread_rows:
        if row.job == "zlib":
            continue
        value = thread_speedup(row)
        lines.append(f"6.  {row.job} batch, {row.patterns} patterns: throughput of 2 threads / 1 = "
                     f"{fmt_ratio(value)} on medians (target >= 1.8x; zlib on the same batch, "
                     f"this machine's ceiling in this run: {fmt_ratio(ceiling)}): "
                     f"{verdict(value, value is not None and value >= 1.8)}")
    return lines


def git_head() -> str:
    found = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=ROOT, capture_output=True,
                           text=True)
    return found.stdout.strip() or "unknown"


def write_readme(report: str, summary: str, quick: bool, head: str) -> None:
    """The whole report under Results in bench/README.md; the summary (fixed cost, threads and
    targets) as the Performance section of the project's README."""
    when = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    # Other work on the machine shows up as spread between min and median: say how busy it was.
    machine = f"{os.cpu_count()} cores, load average {os.getloadavg()[1]:.1f} over the last 5 min"
    heading = (f"{'Quick' if quick else 'Full'} run of {when} at commit {head} ({machine}; "
               f"`bench/run.py{' --quick' if quick else ''}`):\n\n")

    readme = HERE / "README.md"
    text = readme.read_text()
    marker = "## Results\n"
    readme.write_text(text[: text.index(marker) + len(marker)] + "\n" + heading + report + "\n")

    readme = ROOT / "README.md"
    text = readme.read_text()
    marker = "## Performance\n"
    start = text.index(marker) + len(marker)
    end = text.index("\n## ", start) + 1
    section = ("\nMeasured by `make bench` ([bench/README.md](bench/README.md) has every table, the "
               "corpus and the method). " + heading + summary + "\n\n")
    readme.write_text(text[:start] + section + text[end:])


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="fewer cells and repetitions (< 1 min)")
    parser.add_argument("--reps", type=int, help="repetitions of the module (default 9, quick 5)")
    parser.add_argument("--peer-reps", type=int, help="repetitions of the peers (default 3, quick 1)")
    parser.add_argument("--timeout", type=float, help="seconds before one run is abandoned "
                        "(default 120, quick 30)")
    parser.add_argument("--only", default="module,peer,std-regex,reference,threads,dictionary,cache",
                        help="comma-separated implementations to run")
    parser.add_argument("--write-readme", action="store_true",
                        help="put the tables and targets under Results in bench/README.md, and "
                        "the fixed cost, threads and targets in the README's Performance section")
    parser.add_argument("--seed", type=int, default=generate.DEFAULT_SEED)
    parser.add_argument("--corpus", type=Path, default=BUILD / "corpus")
    args = parser.parse_args()
    reps = args.reps or (5 if args.quick else 9)
    peer_reps = args.peer_reps or (1 if args.quick else 3)
    timeout = args.timeout or (30 if args.quick else 120)
    only = tuple(args.only.split(","))

    started = time.monotonic()
    if args.corpus.exists():
        shutil.rmtree(args.corpus)
    files = generate.generate(args.corpus, args.seed)
    build_tools()
    print(f"corpus: {args.corpus} (seed {args.seed}); python: {sys.executable}; "
          f"module reps {reps}, peer reps {peer_reps}, timeout {timeout:.0f} s", flush=True)

    cells = plan_cells(args.quick)
    repetitions = {"module": reps, "peer": peer_reps, "std-regex": peer_reps, "reference": reps}
    for cell in cells:
        run_cell(cell, files, repetitions, timeout, only)
        print(f"  measured {cell.pipeline} {cell.size} x {cell.patterns}: "
              f"module {fmt_time(cell.runs.get('module'))} ms", flush=True)
    warm_rounds = 4 * reps
    warm, warm_failure = (run_warm(files, warm_rounds, timeout) if "reference" in only
                          else ({}, "not run"))
    print(f"  measured the warm calls: {warm_failure or 'done'}", flush=True)
    thread_rows = ([ThreadRow("rewrite", 20, 4), ThreadRow("export", 20, 4), ThreadRow("zlib", 0, 4)]
                   if "threads" in only else [])
    for row in thread_rows:
        run_threads(row, files, reps, timeout)
        print(f"  measured the {row.job} batch on 1 and 2 threads: "
              f"{fmt_ratio(thread_speedup(row))} {row.failure}", flush=True)

    dictionary_rows = DictionaryRows()
    if "dictionary" in only:
        run_dictionary(dictionary_rows, files, reps, timeout)
        print(f"  measured the Dictionary rows {dictionary_rows.failure}", flush=True)

    # Sub-millisecond calls on a shared machine: twice the rounds, for steadier medians.
    cache_rounds = 2 * reps
    cache, cache_failure = (run_cache(files, cache_rounds, timeout) if "cache" in only
                            else ({}, "not run"))
    print(f"  measured the warm and cold calls with 300 patterns: {cache_failure or 'done'}",
          flush=True)

    summary = "\n".join([
        "Fixed cost: the empty dictionary against a reference (interleaved, "
        f"{reps} runs each):",
        "",
        fixed_cost_table(cells),
        "",
        "The same as warm calls in one process: the four pipelines and the two references "
        f"interleaved, {warm_rounds} rounds after one warm-up round (the reference for ASS is "
        "libass loaded through ctypes):",
        "",
        warm_table(warm, warm_failure),
        "",
        "Threads: one batch in one process, alternately on one thread and on two "
        f"({reps} batches each, after one warm-up batch):",
        "",
        thread_table(thread_rows),
        "",
        "Dictionary: one modify_subs.Dictionary used many times in one process, interleaved "
        f"({reps} rounds):",
        "",
        dictionary_table(dictionary_rows),
        "",
        "Warm and cold calls with 300 patterns, in one process, interleaved "
        f"({cache_rounds} rounds after one warm-up round): cold is the first call after the module's "
        "words cache was emptied (`modify_subs._clear_words_cache()`) or `re.purge()`; warm is "
        "the call after it, each side finding its compiled patterns kept; the Dictionary was "
        "made beforehand:",
        "",
        cache_table(cache, cache_failure),
        "",
        "Targets:",
        "",
        *(f"- {line}" for line in targets(cells, files, thread_rows, warm)),
        *(f"- {line}" for line in dictionary_targets(dictionary_rows)),
        *(f"- {line}" for line in cache_targets(cache, cache_failure)),
    ])
    report = "\n".join([
        table(cells),
        "",
        f"Times in ms (min / median over {reps} module runs and {peer_reps} peer runs); ratios "
        f"of medians; RSS is the child's peak. The per-text std::regex baseline runs only where "
        f"texts x patterns <= {STD_REGEX_CAP:,}; the pysubs2+re peer runs once where texts x "
        f"patterns > {PEER_SINGLE_RUN:,}. Module floor RSS (interpreter + import): "
        f"{baseline_rss() / MB:.1f} MB.",
        "",
        summary,
    ])
    print("\n" + report)
    print(f"\n(total {time.monotonic() - started:.0f} s)")
    if args.write_readme:
        write_readme(report, summary, args.quick, git_head())
    results = [{"pipeline": c.pipeline, "size": c.size, "patterns": c.patterns,
                "same_as_baseline": c.same_as_baseline,
                "runs": {name: vars(runs) for name, runs in c.runs.items()}} for c in cells]
    results += [{"threads": row.job, "patterns": row.patterns, "copies": row.copies,
                 "times": row.times, "failure": row.failure} for row in thread_rows]
    results.append({"warm": warm, "rounds": warm_rounds, "failure": warm_failure})
    results.append({"cache": cache, "rounds": cache_rounds, "failure": cache_failure})
    (BUILD / "results.json").write_text(json.dumps(results, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
