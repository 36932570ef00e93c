"""The modify-subs console command: one line per file, failures reported, others go on."""

import io
import json
import os
import re
import shutil
import threading
from pathlib import Path

import pytest

import modify_subs_cli
from samples import interrupt_after_first_output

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


@pytest.mark.parametrize("switches", [[], ["--raw-text"]], ids=["defaults", "raw-text"])
def test_subrip_rewrite_keeps_the_file_but_the_changed_lines(workdir, capsys, switches):
    fixture = Path(__file__).resolve().parents[1] / "fixtures" / "srt" / "layout_crlf.srt"
    shutil.copy(fixture, workdir / "layout.srt")
    (workdir / "words.json").write_text(json.dumps({"sensei": "Teacher", "nani": "What"}))
    assert modify_subs_cli.main(["--rewrite", *switches, "-w", "words.json", "layout.srt"]) == 0
    expected = (fixture.read_bytes().replace(b"Sensei", b"Teacher").replace(b"Nani", b"What")
                .replace(b"sensei", b"Teacher"))
    assert b"- Teacher!\r\n- What?\r\n" in expected
    assert (workdir / "[Delocalized] layout.srt").read_bytes() == expected


def test_version_is_the_modules(capsys):
    with pytest.raises(SystemExit) as exited:
        modify_subs_cli.main(["--version"])
    assert exited.value.code == 0
    assert capsys.readouterr().out == f"modify-subs {modify_subs_cli.modify_subs.__version__}\n"


NOT_SUBTITLE = "not a .srt, .ass, .ssa or .vtt file"
MISSING = "cannot read: No such file or directory"


@pytest.mark.parametrize(
    "subfile, content, reason",
    [
        ("notes.txt", "", NOT_SUBTITLE),
        ("notes.\u017frt", "", NOT_SUBTITLE),
        ("missing.srt", None, MISSING),
        ("missing.SSA", None, MISSING),
        ("missing.Vtt", None, MISSING),
        # Missing folders are missing, not of the wrong kind.
        ("nodir/", None, MISSING),
        ("nodir", None, MISSING),
        ("ep01.srt/", None, "cannot read: Not a directory"),
        ("bad.vtt", "hello\n", "not a WebVTT file (no WEBVTT header)"),
        ("bad.ass", "garbage\n", "not an ASS/SSA file libass can read"),
        ("bad.ssa", "garbage\n", "not an ASS/SSA file libass can read"),
    ],
)
@pytest.mark.parametrize("mode", ["--export", "--rewrite"])
def test_a_failed_file_is_one_line_and_the_others_go_on(workdir, capfd, subfile, content, reason,
                                                        mode):
    if content is not None:
        (workdir / subfile).write_text(content, encoding="utf-8")
    status = modify_subs_cli.main([mode, "-w", "honorifics.json", subfile, "ep01.srt"])
    # Descriptor-level capture: the module's own message lines would show here too.
    captured = capfd.readouterr()
    assert status == 1
    output = "[Delocalized] ep01.json" if mode == "--export" else "[Delocalized] ep01.srt"
    assert captured.out.splitlines() == [output]
    assert captured.err.splitlines() == [f"modify-subs: {subfile}: {reason}",
                                         "modify-subs: 1 written, 0 unchanged, 0 up to date, 1 failed"]


@pytest.mark.parametrize(
    "content, reason",
    [
        (None, "cannot read: No such file or directory"),
        ("{not json", "not valid JSON: Line 1, Column 2: Missing '}' or object member name"),
        ('{"a": "b", "(": "x"}', 'invalid regular expression "("'),
        ('["a", "b"]', "not a JSON object of pattern -> replacement"),
        ('"text"', "not a JSON object of pattern -> replacement"),
        ('{"a": "b", "x": ["y"]}', 'key "x": the replacement is an array, not text'),
        ('{"x": {"y": "z"}, "n": 5}', 'key "x": the replacement is an object, not text'),
    ],
)
def test_an_unusable_words_file_is_reported_once_before_any_file(workdir, capsys, content, reason):
    if content is not None:
        (workdir / "bad.json").write_text(content, encoding="utf-8")
    assert modify_subs_cli.main(["--rewrite", "-w", "bad.json", "ep01.srt", "ep02.ass"]) == 1
    captured = capsys.readouterr()
    assert captured.out == ""
    [line] = captured.err.splitlines()
    assert line.startswith(f"modify-subs: bad.json: {reason}")
    assert not list(workdir.glob("[[]Delocalized]*"))


def test_an_exception_during_a_file_is_reported_on_one_line(workdir, capsys):
    (workdir / "runaway.json").write_text('{"(a+)+$": "x"}', encoding="utf-8")
    (workdir / "long.srt").write_text("1\n00:00:01,000 --> 00:00:02,000\n" + "a" * 40 + "b\n",
                                      encoding="utf-8")
    assert modify_subs_cli.main(["--rewrite", "-w", "runaway.json", "long.srt", "ep01.srt"]) == 1
    captured = capsys.readouterr()
    lines = [line for line in captured.err.splitlines() if line.startswith("modify-subs:")]
    assert lines[0].startswith("modify-subs: long.srt: regular expression")
    assert captured.out.splitlines() == ["[Delocalized] ep01.srt"]


def test_progress_is_shown_for_many_files_only(workdir, capsys):
    many = [f"file{i}.txt" for i in range(modify_subs_cli.PROGRESS_THRESHOLD + 1)]
    modify_subs_cli.main(["-w", "honorifics.json", *many])
    lines = [line for line in capsys.readouterr().err.splitlines() if line.startswith("[")]
    # Not a terminal: one plain line per file, with the rate and the time left.
    assert len(lines) == len(many)
    assert re.fullmatch(rf"\[1/{len(many)}\] file0\.txt \([0-9.]+ files/s, \d+:\d\d left\)", lines[0])
    modify_subs_cli.main(["-w", "honorifics.json", "--quiet", *many])
    assert "[1/" not in capsys.readouterr().err
    modify_subs_cli.main(["-w", "honorifics.json", "a.txt"])
    assert "[1/" not in capsys.readouterr().err


class FakeTerminal(io.StringIO):
    def isatty(self):
        return True


def test_progress_on_a_terminal_is_one_line_rewritten_in_place():
    stream = FakeTerminal()
    progress = modify_subs_cli.Progress(3, True, stream)
    for done in (1, 2):
        progress.update(done, f"f{done}.srt")
    progress.clear()
    written = stream.getvalue()
    assert "\n" not in written
    assert written.count("\r\x1b[K") == 3  # two updates and the clearing
    assert "[2/3]" in written and "files/s" in written and "left" in written


def test_results_come_in_input_order_whatever_finishes_first(workdir, capsys):
    # The first file is by far the longest, so on a pool the others finish before it.
    cues = (workdir / "ep01.srt").read_text(encoding="utf-8").strip() + "\n\n"
    (workdir / "long.srt").write_text(cues * 400, encoding="utf-8")
    names = ["long.srt"] + [f"short{i}.srt" for i in range(8)]
    for name in names[1:]:
        shutil.copy(workdir / "ep01.srt", workdir / name)
    outputs = {}
    for jobs in ("1", "4"):
        assert modify_subs_cli.main(["-j", jobs, "-w", "honorifics.json", *names]) == 0
        outputs[jobs] = capsys.readouterr().out.splitlines()
    assert outputs["4"] == outputs["1"] == [f"[Delocalized] {name[:-4]}.json" for name in names]


def test_jobs_run_at_once(workdir, monkeypatch, capsys):
    # Each file's conversion waits for the other's; one at a time, the first would wait in vain.
    both_running = threading.Barrier(2, timeout=30)
    convert = modify_subs_cli.convert

    def waiting_convert(*args, **kwargs):
        both_running.wait()
        return convert(*args, **kwargs)

    monkeypatch.setattr(modify_subs_cli, "convert", waiting_convert)
    assert modify_subs_cli.main(["-j", "2", "-w", "honorifics.json", "ep01.srt", "ep02.ass"]) == 0
    assert capsys.readouterr().out.splitlines() == ["[Delocalized] ep01.json",
                                                    "[Delocalized] ep02.json"]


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


# --- Showing what a dictionary changes ----------------------------------------------------------

def test_preserve_case_keeps_capitals(workdir, capsys):
    assert modify_subs_cli.main(["--preserve-case", "-w", "honorifics.json", "ep01.srt"]) == 0
    document = json.loads((workdir / "[Delocalized] ep01.json").read_text(encoding="utf-8"))
    assert document["1"].startswith("Big brother, wake up!")
    assert document["2"].startswith("WHAT?!")


def test_dry_run_writes_nothing_and_counts_the_texts_that_would_change(workdir, capsys):
    (workdir / "bad.vtt").write_text("hello\n", encoding="utf-8")
    status = modify_subs_cli.main(["--dry-run", "--rewrite", "-w", "honorifics.json",
                                   "ep01.srt", "ep02.ass", "missing.srt", "bad.vtt"])
    captured = capsys.readouterr()
    assert status == 1
    changed = {name: len(modify_subs_cli.modify_subs.Dictionary("honorifics.json").preview(name))
               for name in ("ep01.srt", "ep02.ass")}
    assert captured.out.splitlines() == [
        f"ep01.srt: {changed['ep01.srt']} of its texts would change",
        f"ep02.ass: {changed['ep02.ass']} of its texts would change",
    ]
    assert all(changed.values())
    # It fails where a real run would.
    assert captured.err.splitlines() == [
        "modify-subs: missing.srt: cannot read: No such file or directory",
        "modify-subs: bad.vtt: not a WebVTT file (no WEBVTT header)"]
    assert not list(workdir.glob("[[]Delocalized]*"))


@pytest.mark.parametrize("dry_run", [False, True])
def test_diff_prints_each_changed_text_before_and_after(workdir, capsys, dry_run):
    (workdir / "two.srt").write_text(
        "1\n00:00:01,000 --> 00:00:02,000\nOnii-chan!\n\n"
        "2\n00:00:03,000 --> 00:00:04,000\nnothing\n\n"
        "5\n00:00:05,000 --> 00:00:06,000\nSensei\n", encoding="utf-8")
    args = ["--diff", "-w", "honorifics.json", "two.srt"] + (["--dry-run"] if dry_run else [])
    assert modify_subs_cli.main(args) == 0
    out = capsys.readouterr().out.splitlines()
    assert out[:6] == ["@@ two.srt #1 @@", "-Onii-chan!", "+big brother!",
                       "@@ two.srt #5 @@", "-Sensei", "+teacher"]
    assert out[6:] == (["two.srt: 2 of its texts would change"] if dry_run
                       else ["[Delocalized] two.json"])
    assert (workdir / "[Delocalized] two.json").exists() != dry_run


def test_diff_is_coloured_on_a_terminal_only(capsys, monkeypatch):
    change = modify_subs_cli.modify_subs.Change((3, "a\nb", "c", {}))
    modify_subs_cli.print_diff("x.srt", [change], colour=True)
    assert capsys.readouterr().out.splitlines() == [
        "@@ x.srt #3 @@", "\x1b[31m-a\x1b[0m", "\x1b[31m-b\x1b[0m", "\x1b[32m+c\x1b[0m"]


def test_stats_table_orders_keys_by_matches_and_lists_unused_keys(workdir, capsys):
    (workdir / "w.json").write_text(json.dumps({
        "\\bbaka\\b": "idiot", "\\bsensei\\b": "teacher", "\\bzzz\\b": "x", "\\baaa\\b": "y"}),
        encoding="utf-8")
    for name, text in (("a.srt", "baka baka sensei"), ("b.srt", "baka")):
        (workdir / name).write_text(f"1\n00:00:01,000 --> 00:00:02,000\n{text}\n\n"
                                    f"2\n00:00:03,000 --> 00:00:04,000\nbaka\n", encoding="utf-8")
    assert modify_subs_cli.main(["--stats", "--dry-run", "-w", "w.json", "a.srt", "b.srt"]) == 0
    out = capsys.readouterr().out.splitlines()
    table = [line.split() for line in out[2:]]
    assert table == [
        ["matches", "texts", "files", "key"],
        ["5", "4", "2", "\\bbaka\\b"],
        ["1", "1", "1", "\\bsensei\\b"],
        ["keys", "that", "matched", "nothing", "(2):"],
        ["\\bzzz\\b"],  # in the order the keys run: the words file's
        ["\\baaa\\b"],
    ]


@pytest.mark.parametrize(
    "words, status, lines",
    [
        ({"ok": "fine"}, 0, ["no problems"]),
        ({"n": 5}, 0, ['key "n": the replacement is a number, not text: it is used as "5"']),
        ({"a": ["b"]}, 1, ['key "a": the replacement is an array, not text']),
        ({"x*": "y"}, 0, ['regular expression "x*" matches the empty text']),
        ({"(": "y", "a*": "b"}, 1, ['invalid regular expression "("',
                                    'regular expression "a*" matches the empty text']),
    ],
)
def test_check_prints_the_problems_and_fails_on_an_invalid_key(workdir, capsys, words, status, lines):
    (workdir / "w.json").write_text(json.dumps(words), encoding="utf-8")
    assert modify_subs_cli.main(["--check", "-w", "w.json"]) == status
    out = capsys.readouterr().out.splitlines()
    assert len(out) == len(lines)
    assert all(line.startswith(start) for line, start in zip(out, lines))


def test_check_of_a_missing_words_file_and_subfiles_needed_otherwise(workdir, capsys):
    assert modify_subs_cli.main(["--check", "-w", "missing.json"]) == 1
    assert capsys.readouterr().err == "modify-subs: missing.json: cannot read: No such file or directory\n"
    (workdir / "list.json").write_text("[1]", encoding="utf-8")
    assert modify_subs_cli.main(["--check", "-w", "list.json"]) == 1
    assert capsys.readouterr().out == "not a JSON object of pattern -> replacement\n"
    with pytest.raises(SystemExit) as exit:
        modify_subs_cli.main(["-w", "honorifics.json"])
    assert exit.value.code == 2


def test_ctrl_c_stops_a_batch_cleanly(workdir):
    # Enough files that the batch is surely still running when the first output is printed.
    cues = (workdir / "ep01.srt").read_text(encoding="utf-8").strip() + "\n\n"
    (workdir / "season").mkdir()
    for i in range(300):
        (workdir / "season" / f"ep{i:03}.srt").write_text(cues * 300, encoding="utf-8")
    printed, err, status = interrupt_after_first_output(
        ["-j", "2", "-w", "honorifics.json", "season"])
    assert status == 130
    assert "Traceback" not in err
    done = re.fullmatch(r"modify-subs: interrupted: (\d+) of 300 files done", err.splitlines()[-1])
    assert done, err
    # The files that were running finish and are reported; the others are never started.
    assert 1 <= int(done.group(1)) == len(printed) < 300
    written = sorted(path.name for path in (workdir / "season").glob("[[]Delocalized[]] *"))
    assert written == sorted(os.path.basename(line.strip()) for line in printed)
    assert len(os.listdir(workdir / "season")) == 300 + len(written)  # no fresh file left over
