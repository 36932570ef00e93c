"""The modify-subs console command: one line per file, failures reported, others go on."""

import json
import shutil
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
        ("notes.txt", "ValueError: not a .srt, .ass or .ssa file"),
        ("missing.srt", "RuntimeError: no output written"),
        ("missing.SSA", "RuntimeError: no output written"),
        ("notes.\u017frt", "ValueError: not a .srt, .ass or .ssa file"),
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
