"""modify-subs --scheduler: the batch on a Dask cluster does what the thread pool does (outputs,
messages, summary, exit status), over paths and over URLs, and stops cleanly on Ctrl-C."""

import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import fsspec
import pytest
from distributed import LocalCluster

import modify_subs_cli
import modify_subs_dask
from samples import interrupt_after_first_output

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
FIXTURES = ROOT / "tests" / "fixtures"
# What a library holds: files the words change, files they leave alone, files the module
# cannot read (each fails on its own line), in three formats.
SAMPLES = [EXAMPLES / "ep01.srt", EXAMPLES / "ep02.ass", EXAMPLES / "ep03.vtt",
           FIXTURES / "srt" / "already_clean.srt", FIXTURES / "srt" / "two_cues_utf16le.srt",
           FIXTURES / "ass" / "shift_jis.ass", FIXTURES / "vtt" / "crlf.vtt",
           FIXTURES / "ass" / "not_ass.ass", FIXTURES / "vtt" / "not_webvtt.vtt"]
PROGRESS = re.compile(r"\[\d+/\d+\] ")
CHILD = ("import signal, sys, modify_subs_cli; "
         "signal.signal(signal.SIGINT, signal.default_int_handler); "
         "sys.exit(modify_subs_cli.main(sys.argv[1:]))")


def make_library(root, files):
    """root/lib: `files` subtitles in folders of 20, cycling through SAMPLES; root/words.json."""
    for i in range(files):
        sample = SAMPLES[i % len(SAMPLES)]
        target = root / "lib" / f"Show {i // 20:02}" / f"ep{i:03}{sample.suffix}"
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(sample, target)
    shutil.copy(EXAMPLES / "honorifics.json", root / "words.json")


def tree(folder):
    """Every file below `folder` and its bytes; of an in-place record, what it says of each file
    but the time it was written."""
    files = {}
    for path in sorted(folder.rglob("*")):
        if path.name == modify_subs_cli.RECORD_NAME:
            record = json.loads(path.read_bytes())["files"]
            files[str(path.relative_to(folder))] = {
                name: {**entry, "mtime_ns": None} for name, entry in record.items()}
        elif path.is_file():
            files[str(path.relative_to(folder))] = path.read_bytes()
    return files


def command(root, argv, capfd):
    """(exit status, standard output, standard error without progress lines, the files after)
    of one run of the command in `root`."""
    here = os.getcwd()
    os.chdir(root)
    try:
        status = modify_subs_cli.main(list(argv))
    finally:
        os.chdir(here)
    out, err = capfd.readouterr()
    err = [line for line in err.splitlines() if not PROGRESS.match(line)]
    return status, out, err, tree(root / "lib")


@pytest.fixture(scope="module")
def cluster():
    """A cluster of two one-thread workers reached over TCP, so that the plan, the dictionary
    and the outcomes are pickled as they would be between machines. Its workers run in this
    process, where the tests' memory:// files are."""
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=False, protocol="tcp://",
                      dashboard_address=":0") as local:
        yield local.scheduler_address


def test_local_cluster_gives_what_threads_give(tmp_path, capfd):
    for twin in ("threads", "cluster"):
        make_library(tmp_path / twin, 200)
    argv = ["-w", "words.json", "-r", "--rewrite", "-o", "{stem}.delocalized{suffix}", "lib"]
    threads = command(tmp_path / "threads", ["-j", "2"] + argv, capfd)
    cluster = command(tmp_path / "cluster", ["--scheduler", "local:2"] + argv, capfd)
    assert cluster == threads
    status, out, err, files = cluster
    failed = sum(SAMPLES[i % len(SAMPLES)].stem.startswith("not_") for i in range(200))
    assert status == 1 and len(out.splitlines()) == 200 - failed
    assert len(files) == 200 + 200 - failed
    assert err[-1] == f"modify-subs: {200 - failed} written, 0 unchanged, 0 up to date, " \
                      f"{failed} failed"


@pytest.mark.parametrize(
    "runs",
    [
        [["--in-place", "--backup", ".orig"]],
        [["--dry-run", "--diff", "--stats"]],
        # Every output's folder would be its input: each file fails, naming the folder as given.
        [["-o", "{name}/out.json"]],
        # The second run: only what was edited since, and a first output that went missing.
        [[], ["--update"]],
        [["--in-place"], ["--in-place", "--update"]],
    ],
)
def test_cluster_runs_as_threads_do(tmp_path, capfd, cluster, runs):
    for twin in ("threads", "cluster"):
        make_library(tmp_path / twin, 60)
    for number, extra in enumerate(runs):
        if number:
            for twin in ("threads", "cluster"):
                lib = tmp_path / twin / "lib"
                shutil.copy(EXAMPLES / "ep01.srt", lib / "Show 01" / "ep027.srt")
                os.utime(lib / "Show 01" / "ep027.srt", ns=(2 ** 62, 2 ** 62))
                (lib / "Show 00" / "[Delocalized] ep000.json").unlink(missing_ok=True)
        argv = ["-w", "words.json", "-r"] + extra + ["lib"]
        threads = command(tmp_path / "threads", ["-j", "2"] + argv, capfd)
        on_cluster = command(tmp_path / "cluster", ["--scheduler", cluster] + argv, capfd)
        assert on_cluster == threads
    if number:
        assert " up to date, " in threads[2][-1] and " 0 up to date," not in threads[2][-1]


def test_memory_urls_on_a_cluster(tmp_path, capfd, cluster):
    store = fsspec.filesystem("memory")
    for folder in ("/subs", "/out"):
        if store.exists(folder):
            store.rm(folder, recursive=True)
    for i, sample in enumerate(SAMPLES):
        store.pipe_file(f"/subs/s1/e{i}{sample.suffix}", sample.read_bytes())
    shutil.copy(EXAMPLES / "honorifics.json", tmp_path / "words.json")
    (tmp_path / "lib").mkdir()
    status, out, err, _ = command(
        tmp_path, ["--scheduler", cluster, "-w", "words.json", "-r", "--rewrite", "-o",
                   "memory://out/{stem}.x{suffix}", "memory://subs/", "memory://subs/nothing.srt"],
        capfd)
    assert status == 1
    assert out.splitlines() == [f"memory://out/e{i}.x{s.suffix}" for i, s in enumerate(SAMPLES)
                                if s.stem not in ("not_ass", "not_webvtt")]
    assert err == ["modify-subs: memory://subs/s1/e7.ass: not an ASS/SSA file libass can read",
                   "modify-subs: memory://subs/s1/e8.vtt: not a WebVTT file (no WEBVTT header)",
                   "modify-subs: memory://subs/nothing.srt: cannot read: No such file or directory",
                   "modify-subs: 7 written, 0 unchanged, 0 up to date, 3 failed"]
    # Again with --update: the store's modification times say every output is current.
    status, out, err, _ = command(
        tmp_path, ["--scheduler", cluster, "-w", "words.json", "-r", "--rewrite", "--update",
                   "-o", "memory://out/{stem}.x{suffix}", "memory://subs/"], capfd)
    assert (status, out) == (1, "")
    assert err[-1] == "modify-subs: 0 written, 0 unchanged, 7 up to date, 2 failed"
    dictionary = modify_subs_cli.modify_subs.Dictionary(str(tmp_path / "words.json"))
    assert store.cat_file("/out/e0.x.srt") == dictionary.rewrite_bytes(SAMPLES[0].read_bytes(),
                                                                       "srt")
    # In place, with a backup that is written once: the second run finds it there.
    for attempt in range(2):
        store.pipe_file("/subs/s1/e0.srt", SAMPLES[0].read_bytes())
        status, out, err, _ = command(
            tmp_path, ["--scheduler", cluster, "-q", "-w", "words.json", "--in-place",
                       "--backup", ".orig", "memory://subs/s1/e0.srt"], capfd)
    assert status == 1 and out == ""
    assert err == ["modify-subs: memory://subs/s1/e0.srt: backup memory://subs/s1/e0.srt.orig "
                   "already exists; the file is left as it was"]
    assert store.cat_file("/subs/s1/e0.srt.orig") == SAMPLES[0].read_bytes()
    assert store.cat_file("/subs/s1/e0.srt") == SAMPLES[0].read_bytes()


def test_ctrl_c_stops_the_cluster_run_and_reports_what_it_wrote(tmp_path, cluster):
    season = tmp_path / "season"
    season.mkdir()
    cues = (EXAMPLES / "ep01.srt").read_text(encoding="utf-8").strip() + "\n\n"
    original = (cues * 300).encode("utf-8")
    for i in range(200):
        (season / f"ep{i:03}.srt").write_bytes(original)
    shutil.copy(EXAMPLES / "honorifics.json", tmp_path / "words.json")
    printed, err, status = interrupt_after_first_output(
        ["--scheduler", cluster, "--in-place", "-w", "words.json", "season"], cwd=tmp_path)
    assert status == 130, err
    done = re.fullmatch(r"modify-subs: interrupted: (\d+) of 200 files done", err.splitlines()[-1])
    assert done and 1 <= int(done.group(1)) == len(printed) < 200, err
    states = {path.name: path.read_bytes() for path in season.iterdir()
              if path.name != modify_subs_cli.RECORD_NAME}
    assert len(states) == 200  # no fresh file left beside them
    changed = sorted(name for name, data in states.items() if data != original)
    assert changed == sorted(os.path.basename(line.strip()) for line in printed)
    assert len({states[name] for name in changed}) == 1  # each one whole


@pytest.mark.parametrize(
    "blocked, argv, message",
    [
        ("distributed", ["--scheduler", "local:2", "x.srt"],
         "argument --scheduler: needs Dask's distributed package, which is not installed: "
         "pip install 'modify_subs[dask]'"),
        ("fsspec", ["s3://bucket/subs/"],
         "URLs need the fsspec package, which is not installed: pip install 'modify_subs[dask]'"),
    ],
)
def test_without_the_extra_it_says_what_to_install(tmp_path, blocked, argv, message):
    # A module set to None in sys.modules cannot be imported, as if it were not installed.
    code = f"import sys; sys.modules[{blocked!r}] = None; " + CHILD
    result = subprocess.run([sys.executable, "-c", code, "-w", "words.json"] + argv,
                            cwd=tmp_path, capture_output=True, text=True,
                            env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert result.returncode == 2 and result.stdout == ""
    assert result.stderr.splitlines()[-1] == f"modify-subs: error: {message}"


@pytest.mark.parametrize(
    "address, message",
    [
        ("local:0", "argument --scheduler: local:N takes a number of worker processes of at "
                    "least 1, not 'local:0'"),
        ("local:two", "argument --scheduler: local:N takes a number of worker processes of at "
                      "least 1, not 'local:two'"),
    ],
)
def test_a_bad_scheduler_is_a_usage_error(capsys, address, message):
    with pytest.raises(SystemExit) as exited:
        modify_subs_cli.main(["--scheduler", address, "-w", "words.json", "x.srt"])
    assert exited.value.code == 2
    assert capsys.readouterr().err.splitlines()[-1] == f"modify-subs: error: {message}"


def test_a_scheduler_that_cannot_be_reached_fails_the_run(tmp_path, capfd, monkeypatch):
    monkeypatch.setattr(modify_subs_dask, "CONNECT_TIMEOUT", 1)
    make_library(tmp_path, 3)
    status, out, err, files = command(
        tmp_path, ["--scheduler", "tcp://127.0.0.1:9", "-w", "words.json", "-r", "lib"], capfd)
    assert status == 1 and out == "" and len(files) == 3
    assert len(err) == 1 and err[0].startswith("modify-subs: cannot reach the scheduler "
                                               "tcp://127.0.0.1:9: ")
