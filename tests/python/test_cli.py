"""The modify-subs console command: one line per file, failures reported, others go on."""

import json
import os
import shutil
import threading
from pathlib import Path

import pytest

import modify_subs_cli

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


@pytest.fixture
def workdir(tmp_path, monkeypatch):
    for name in ("ep01.srt", "ep02.ass", "honorifics.json"):
        shutil.copy(EXAMPLES / name, tmp_path / name)
    monkeypatch.chdir(tmp_path)
    return tmp_path


def test_export_prints_each_output_path(workdir, capsys):
    assert modify_subs_cli.main(["--words", "honorifics.json", "ep01.srt", "ep02.ass"]) == 0
    out = capsys.readouterr().out.splitlines()
    assert out == ["[Delocalized] ep01.json", "[Delocalized] ep02.json"]
    for name in out:
        document = json.loads((workdir / name).read_text(encoding="utf-8"))
        assert document["1"].startswith("big brother, wake up!")


def test_rewrite_writes_subtitle_files(workdir, capsys):
    assert modify_subs_cli.main(["--rewrite", "-w", "honorifics.json", "ep01.srt", "ep02.ass"]) == 0
    assert capsys.readouterr().out.splitlines() == ["[Delocalized] ep01.srt", "[Delocalized] ep02.ass"]
    rewritten = (workdir / "[Delocalized] ep01.srt").read_text(encoding="utf-8")
    assert "Tanaka." in rewritten and "Tanaka-san" not in rewritten


@pytest.mark.parametrize(
    "subfile, reason",
    [
        ("notes.txt", "ValueError: not a .srt, .ass, .ssa or .vtt file"),
        ("missing.srt", "RuntimeError: no output written"),
        ("missing.SSA", "RuntimeError: no output written"),
        ("missing.Vtt", "RuntimeError: no output written"),
        ("notes.\u017frt", "ValueError: not a .srt, .ass, .ssa or .vtt file"),
    ],
)
def test_a_failed_file_is_one_line_and_the_others_go_on(workdir, capsys, subfile, reason):
    status = modify_subs_cli.main(["-w", "honorifics.json", subfile, "ep01.srt"])
    captured = capsys.readouterr()
    assert status == 1
    assert captured.out.splitlines()[-1] == "[Delocalized] ep01.json"
    assert f"modify-subs: {subfile}: {reason}" in captured.err.splitlines()


def test_an_exception_is_reported_on_one_line(workdir, capsys):
    (workdir / "bad.json").write_text('{"(": "x"}', encoding="utf-8")
    assert modify_subs_cli.main(["--rewrite", "-w", "bad.json", "ep01.srt"]) == 1
    lines = [line for line in capsys.readouterr().err.splitlines() if line.startswith("modify-subs:")]
    assert len(lines) == 1 and lines[0].startswith("modify-subs: ep01.srt: RuntimeError: ")


def test_progress_is_shown_for_many_files_only(workdir, capsys):
    many = [f"file{i}.txt" for i in range(modify_subs_cli.PROGRESS_THRESHOLD + 1)]
    modify_subs_cli.main(["-w", "honorifics.json", *many])
    assert f"[1/{len(many)}] file0.txt" in capsys.readouterr().err
    modify_subs_cli.main(["-w", "honorifics.json", "--quiet", *many])
    assert "[1/" not in capsys.readouterr().err
    modify_subs_cli.main(["-w", "honorifics.json", "a.txt"])
    assert "[1/" not in capsys.readouterr().err


def test_results_come_in_input_order_whatever_finishes_first(workdir, capsys):
    # The first file is by far the longest, so on a pool the others finish before it.
    cues = (workdir / "ep01.srt").read_text(encoding="utf-8").strip() + "\n\n"
    (workdir / "long.srt").write_text(cues * 400, encoding="utf-8")
    names = ["long.srt"] + [f"short{i}.srt" for i in range(8)]
    for name in names[1:]:
        shutil.copy(workdir / "ep01.srt", workdir / name)
    outputs = {}
    for jobs in ("1", "4"):
        assert modify_subs_cli.main(["-q", "-j", jobs, "-w", "honorifics.json", *names]) == 0
        outputs[jobs] = capsys.readouterr().out.splitlines()
    assert outputs["4"] == outputs["1"] == [f"[Delocalized] {name[:-4]}.json" for name in names]


def test_jobs_run_at_once(workdir, monkeypatch, capsys):
    # Each call waits for the other; one at a time, the first would wait in vain.
    both_running = threading.Barrier(2, timeout=30)

    def export(subfile, words):
        both_running.wait()
        return "out " + subfile

    monkeypatch.setattr(modify_subs_cli.modify_subs, "modify_subs_py", export)
    assert modify_subs_cli.main(["-j", "2", "-w", "honorifics.json", "a.srt", "b.ass"]) == 0
    assert capsys.readouterr().out.splitlines() == ["out a.srt", "out b.ass"]


@pytest.mark.parametrize("jobs", ["0", "-1", "two"])
def test_jobs_must_be_a_positive_count(workdir, capsys, jobs):
    with pytest.raises(SystemExit) as exit:
        modify_subs_cli.main(["-j", jobs, "-w", "honorifics.json", "ep01.srt"])
    assert exit.value.code == 2
    assert "-j/--jobs" in capsys.readouterr().err


@pytest.fixture
def tree(tmp_path):
    """A directory of subtitle files and others, one subdirectory deep."""
    for name in ("b.srt", "A.SRT", "c.Ass", "d.ssa", "e.txt", "f.srt.bak", "[Delocalized] b.srt",
                 "v.vtt", "W.VTT", "x.webvtt", "[Delocalized] v.vtt",
                 "sub/g.srt", "sub/deeper/h.ass", "sub/i.json"):
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text("", encoding="utf-8")
    (tmp_path / "dir.srt").mkdir()
    return tmp_path


@pytest.mark.parametrize(
    "recursive, expected",
    [
        (False, ["A.SRT", "W.VTT", "b.srt", "c.Ass", "d.ssa", "v.vtt"]),
        (True, ["A.SRT", "W.VTT", "b.srt", "c.Ass", "d.ssa", "v.vtt", "sub/g.srt",
                "sub/deeper/h.ass"]),
    ],
)
def test_a_directory_gives_its_subtitle_files(tree, recursive, expected):
    found = modify_subs_cli.expand([str(tree), str(tree / "e.txt")], recursive)
    assert found[-1] == str(tree / "e.txt")  # a file named is taken as it is
    assert [os.path.relpath(path, tree) for path in found[:-1]] == expected


def test_directories_are_processed_with_the_files_named(workdir, capsys):
    season = workdir / "season"
    (season / "extras").mkdir(parents=True)
    shutil.copy(workdir / "ep02.ass", season / "ep02.ass")
    shutil.copy(workdir / "ep01.srt", season / "extras" / "ep01.srt")
    assert modify_subs_cli.main(["--rewrite", "-r", "-w", "honorifics.json", "season", "ep01.srt"]) == 0
    assert capsys.readouterr().out.splitlines() == [
        os.path.join("season", "[Delocalized] ep02.ass"),
        os.path.join("season", "extras", "[Delocalized] ep01.srt"),
        "[Delocalized] ep01.srt",
    ]


def test_a_directory_without_subtitle_files_fails(workdir, capsys):
    (workdir / "empty").mkdir()
    assert modify_subs_cli.main(["-w", "honorifics.json", "empty"]) == 1
    assert "modify-subs: no subtitle files found" in capsys.readouterr().err
