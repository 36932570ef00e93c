"""modify-subs over a media library: in-place rewrites, output templates, collisions, --update,
and the command as a downloader's hook (silent, one line per failure, exit status)."""

import os
import re
import shutil
import stat
import subprocess
import sys
from pathlib import Path

import pytest

import modify_subs
import modify_subs_cli
from samples import interrupt_after_first_output

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
COMMAND = str(Path(sys.executable).with_name("modify-subs"))
SEASON = Path("Show") / "Season 01"
# A library as players expect it: subtitles beside the video, named after it.
LIBRARY = {
    "Show S01E01.en.srt": "ep01.srt",
    "Show S01E01.en.forced.ass": "ep02.ass",
    "Show S01E01.ja.vtt": "ep03.vtt",
}
PLAIN_SRT = "1\n00:00:01,000 --> 00:00:02,000\nNothing to change here.\n"


@pytest.fixture
def library(tmp_path, monkeypatch):
    """tmp_path/Show/Season 01 with a video, its three subtitles, and one the words leave alone
    (Show S01E02.en.srt); words.json beside Show."""
    season = tmp_path / SEASON
    season.mkdir(parents=True)
    (season / "Show S01E01.mkv").write_bytes(b"")
    for name, example in LIBRARY.items():
        shutil.copy(EXAMPLES / example, season / name)
    (season / "Show S01E02.en.srt").write_text(PLAIN_SRT, encoding="utf-8")
    shutil.copy(EXAMPLES / "honorifics.json", tmp_path / "words.json")
    monkeypatch.chdir(tmp_path)
    return tmp_path


def rewritten(path, words, name=None):
    """What the module's rewrite makes of `path`, from a copy elsewhere (named `name`)."""
    copy = Path(str(path) + ".expected") / (name or path.name)
    copy.parent.mkdir()
    shutil.copy(path, copy)
    output = Path(modify_subs.overwrite_subs(str(copy), str(words)))
    data = output.read_bytes()
    shutil.rmtree(copy.parent)
    return data


def snapshot(folder):
    """Every file below `folder`: its bytes and modification time."""
    return {str(path.relative_to(folder)): (path.read_bytes(), path.stat().st_mtime_ns)
            for path in sorted(folder.rglob("*")) if path.is_file()}


def run(*argv):
    return modify_subs_cli.main(list(argv))


# --- In place -----------------------------------------------------------------------------------

def test_in_place_replaces_changed_files_keeping_their_mode_and_leaves_the_others(library, capfd):
    season = library / SEASON
    srt = season / "Show S01E01.en.srt"
    srt.chmod(0o640)
    if os.geteuid() == 0:  # as a downloader running as root over someone else's library
        os.chown(srt, 1234, 1234)
    owner = (srt.stat().st_uid, srt.stat().st_gid)
    expected = {name: rewritten(season / name, library / "words.json") for name in LIBRARY}
    plain = season / "Show S01E02.en.srt"
    os.utime(plain, ns=(1_000_000_000, 1_000_000_000))

    assert run("--in-place", "-w", "words.json", str(season)) == 0
    captured = capfd.readouterr()
    assert captured.out.splitlines() == [str(season / name) for name in sorted(LIBRARY)]
    assert captured.err == "modify-subs: 3 written, 1 unchanged, 0 up to date, 0 failed\n"
    for name, data in expected.items():
        assert (season / name).read_bytes() == data
        assert data != (EXAMPLES / LIBRARY[name]).read_bytes()
    assert stat.S_IMODE(srt.stat().st_mode) == 0o640
    assert (srt.stat().st_uid, srt.stat().st_gid) == owner
    assert plain.read_text(encoding="utf-8") == PLAIN_SRT
    assert plain.stat().st_mtime_ns == 1_000_000_000
    # Nothing else in the folder but the record of what was done.
    assert sorted(p.name for p in season.iterdir()) == sorted(
        [*LIBRARY, "Show S01E01.mkv", "Show S01E02.en.srt", modify_subs_cli.RECORD_NAME])


def test_in_place_keeps_a_symbolic_link_and_changes_what_it_points_to(library):
    season = library / SEASON
    target = season / "Show S01E01.en.srt"
    link = library / "linked.srt"
    link.symlink_to(target)
    expected = rewritten(target, library / "words.json")
    assert run("--in-place", "-q", "-w", "words.json", "linked.srt") == 0
    assert link.is_symlink() and target.read_bytes() == expected


def test_a_file_edited_while_it_is_rewritten_keeps_the_edit(library, monkeypatch, capsys):
    srt = library / SEASON / "Show S01E01.en.srt"
    convert = modify_subs_cli.convert

    def convert_while_edited(*args, **kwargs):
        result = convert(*args, **kwargs)
        srt.write_text(PLAIN_SRT, encoding="utf-8")
        bump(srt)
        return result

    monkeypatch.setattr(modify_subs_cli, "convert", convert_while_edited)
    assert run("--in-place", "-w", "words.json", str(srt)) == 1
    assert capsys.readouterr().err.splitlines()[0] == \
        f"modify-subs: {srt}: changed while it was rewritten; left as it is"
    assert srt.read_text(encoding="utf-8") == PLAIN_SRT


def test_a_backup_is_written_once_and_never_replaced(library, capsys):
    srt = library / SEASON / "Show S01E01.en.srt"
    original = srt.read_bytes()
    backup = Path(str(srt) + ".orig")
    assert run("--in-place", "--backup", ".orig", "-w", "words.json", str(srt)) == 0
    assert backup.read_bytes() == original
    assert srt.read_bytes() == rewritten(backup, library / "words.json", srt.name)
    capsys.readouterr()

    # A new download of the same file: its backup is there already, so it is left alone.
    srt.write_bytes(original)
    status = run("--in-place", "--backup", ".orig", "-w", "words.json", str(srt))
    err = capsys.readouterr().err.splitlines()
    assert status == 1
    assert err[0] == (f"modify-subs: {srt}: backup {backup} already exists; "
                      "the file is left as it was")
    assert srt.read_bytes() == original and backup.read_bytes() == original
    # A file the words leave alone needs no backup.
    plain = library / SEASON / "Show S01E02.en.srt"
    assert run("--in-place", "--backup", ".orig", "-w", "words.json", str(plain)) == 0
    assert not Path(str(plain) + ".orig").exists()


def test_ctrl_c_leaves_every_input_original_or_whole_rewritten(library):
    season = library / "season"
    season.mkdir()
    cues = (EXAMPLES / "ep01.srt").read_text(encoding="utf-8").strip() + "\n\n"
    original = (cues * 300).encode("utf-8")
    for i in range(200):
        (season / f"ep{i:03}.srt").write_bytes(original)
    expected = rewritten(season / "ep000.srt", library / "words.json")
    printed, err, status = interrupt_after_first_output(
        ["--in-place", "-j", "2", "-w", "words.json", "season"])
    assert status == 130, err
    done = re.fullmatch(r"modify-subs: interrupted: (\d+) of 200 files done", err.splitlines()[-1])
    assert done and 1 <= int(done.group(1)) == len(printed) < 200
    states = {path.name: path.read_bytes() for path in season.iterdir()
              if path.name != modify_subs_cli.RECORD_NAME}
    assert len(states) == 200  # no fresh file left beside them
    assert all(data in (original, expected) for data in states.values())
    changed = sorted(name for name, data in states.items() if data == expected)
    assert changed == sorted(os.path.basename(line.strip()) for line in printed)
    # What was done is recorded, so a later --update does not do it again.
    assert run("--in-place", "--update", "-q", "-w", "words.json", "season") == 0
    assert all(path.read_bytes() == expected for path in season.glob("*.srt"))


# --- Output names -------------------------------------------------------------------------------

@pytest.mark.parametrize(
    "template, rewrite, subfile, output",
    [
        (None, False, "a/X.en.srt", "a/[Delocalized] X.en.json"),
        (None, True, "a/X.en.SRT", "a/[Delocalized] X.en.SRT"),
        ("{stem}.delocalized{suffix}", True, "a/X.en.srt", "a/X.en.delocalized.srt"),
        ("{stem}.delocalized{suffix}", False, "a/X.en.ass", "a/X.en.delocalized.json"),
        ("{stem}{suffix}", False, "X.ass", "X.json"),
        ("out/{name}", True, "a/b/X.vtt", "a/b/out/X.vtt"),
        ("{dir}/../subs/{stem}{suffix}", True, "a/b/X.vtt", "a/subs/X.vtt"),
        ("/srv/{name}.json", False, "a/X.srt", "/srv/X.srt.json"),
        ("{{x}}{name}", True, "a/X.srt", "a/{x}X.srt"),
    ],
)
def test_output_names(template, rewrite, subfile, output):
    assert modify_subs_cli.Naming(template, export=not rewrite).output_for(subfile) == output


@pytest.mark.parametrize(
    "argv, message",
    [
        (["-o", "{title}{suffix}"], "unknown field {title}"),
        (["-o", "{name!r}"], "unknown field {name!r}"),
        (["-o", "{stem:>9}"], "unknown field {stem:>9}"),
        (["-o", "{0}"], "unknown field {0}"),
        (["-o", "{stem"], "expected '}'"),
        (["-o", "out/"], "must end with a file name"),
        (["--backup", ".orig"], "only with -i/--in-place"),
        (["--in-place", "--export"], "not allowed with argument --export"),
        (["--in-place", "-o", "{name}"], "not allowed with argument -o/--output"),
        (["--in-place", "--backup", ""], "not empty"),
    ],
)
def test_usage_errors_exit_2_before_anything_is_done(library, capsys, argv, message):
    before = snapshot(library)
    with pytest.raises(SystemExit) as exit:
        run(*argv, "-w", "words.json", str(SEASON))
    assert exit.value.code == 2
    assert message in capsys.readouterr().err
    assert snapshot(library) == before


def test_templates_make_their_folders(library, capsys):
    assert run("--rewrite", "-q", "-o", "../Subtitles/{stem}.delocalized{suffix}", "-w",
               "words.json", str(SEASON / "Show S01E01.ja.vtt")) == 0
    output = library / "Show" / "Subtitles" / "Show S01E01.ja.delocalized.vtt"
    assert output.read_bytes() == rewritten(library / SEASON / "Show S01E01.ja.vtt",
                                            library / "words.json")


@pytest.mark.parametrize(
    "argv, names, culprit, reason",
    [
        # The default export names of X.srt and X.ass are one file.
        ([], ["X.srt", "X.ass"], "X.ass",
         "its output [Delocalized] X.json is also the output of X.srt"),
        (["--rewrite", "-o", "{stem}.srt"], ["X.srt", "X.ass"], "X.srt",
         "its output X.srt is the file itself (--in-place changes a file where it is)"),
        (["--rewrite", "-o", "{stem}.srt"], ["X.ass", "X.SSA"], "X.SSA",
         "its output X.srt is also the output of X.ass"),
        (["--rewrite", "-o", "{stem}.en{suffix}"], ["X.srt", "X.en.srt"], "X.srt",
         "its output X.en.srt is another input"),
        (["--rewrite", "-o", "../{name}"], ["a/X.srt", "b/X.srt"], "b/X.srt",
         "its output X.srt is also the output of a/X.srt"),
    ],
)
def test_collisions_are_reported_before_anything_is_written(tmp_path, monkeypatch, capsys, argv,
                                                           names, culprit, reason):
    monkeypatch.chdir(tmp_path)
    shutil.copy(EXAMPLES / "honorifics.json", "words.json")
    for name in names:
        Path(name).parent.mkdir(exist_ok=True)
        shutil.copy(EXAMPLES / ("ep02.ass" if name.lower().endswith(("ass", "ssa")) else "ep01.srt"),
                    name)
    before = snapshot(tmp_path)
    assert run(*argv, "-w", "words.json", *names) == 1
    captured = capsys.readouterr()
    assert captured.out == ""
    assert f"modify-subs: {culprit}: {reason}" in captured.err.splitlines()
    assert snapshot(tmp_path) == before


@pytest.mark.parametrize(
    "argv, outputs",
    [
        (["--rewrite"], ["[Delocalized] Show S01E01.en.srt"]),
        (["--rewrite", "-o", "{stem}.delocalized{suffix}"], ["Show S01E01.en.delocalized.srt"]),
        (["--rewrite", "-o", "delocalized/{name}"], ["delocalized/Show S01E01.en.srt"]),
        (["--rewrite", "-o", "{dir}/{stem}.delocalized.srt"],
         ["Show S01E01.en.delocalized.srt", "Show S01E01.en.forced.delocalized.srt"]),
        (["--in-place", "--backup", ".bak.srt"], ["Show S01E01.en.srt.bak.srt"]),
    ],
)
def test_a_directory_run_over_its_own_outputs_skips_them(library, capsys, argv, outputs):
    command = [*argv, "-r", "-w", "words.json", "Show"]
    assert run(*command) == 0
    first = capsys.readouterr().out.splitlines()
    season = library / SEASON
    assert all((season / output).is_file() for output in outputs)
    files = sorted(str(path.relative_to(library)) for path in library.rglob("*"))
    # Again over the folder: the same inputs, nothing made from an output.
    assert run(*command) == 0
    if "--in-place" in argv:
        assert capsys.readouterr().out == ""  # rewritten already: the words leave them alone
    else:
        assert capsys.readouterr().out.splitlines() == first
    assert sorted(str(path.relative_to(library)) for path in library.rglob("*")) == files


# --- Only what changed --------------------------------------------------------------------------

def bump(path, seconds=10):
    """`path` modified `seconds` after its current time, so it is newer than what was made."""
    status = path.stat()
    os.utime(path, ns=(status.st_atime_ns, status.st_mtime_ns + seconds * 1_000_000_000))


@pytest.mark.parametrize("argv", [["--rewrite", "-o", "{stem}.delocalized{suffix}"], ["--in-place"],
                                  []])
def test_update_does_only_what_changed_since_the_last_run(library, capsys, argv):
    season = library / SEASON
    command = [*argv, "--update", "-r", "-w", "words.json", "Show"]
    assert run(*command) == 0
    captured = capsys.readouterr()
    assert captured.err.endswith(", 0 up to date, 0 failed\n")
    made = snapshot(library)

    # Nothing changed: nothing written.
    assert run(*command) == 0
    captured = capsys.readouterr()
    assert captured.out == ""
    assert captured.err == "modify-subs: 0 written, 0 unchanged, 4 up to date, 0 failed\n"
    assert snapshot(library) == made

    # An input edited since (or downloaded again) is done again, and only it.
    srt = season / "Show S01E01.en.srt"
    shutil.copy(EXAMPLES / "ep01.srt", srt)
    bump(srt)
    assert run(*command) == 0
    captured = capsys.readouterr()
    assert len(captured.out.splitlines()) == 1
    assert captured.err == "modify-subs: 1 written, 0 unchanged, 3 up to date, 0 failed\n"
    assert snapshot(library)[str(SEASON / "Show S01E01.ja.vtt")] == made[str(SEASON / "Show S01E01.ja.vtt")]

    # Other words: everything is due again.
    words = library / "words.json"
    words.write_text(words.read_text(encoding="utf-8").replace("big brother", "brother"),
                     encoding="utf-8")
    bump(words, 100)
    assert run(*command) == 0
    assert ", 0 up to date, 0 failed" in capsys.readouterr().err


def test_update_in_place_redoes_every_file_when_an_option_changes(library, capsys):
    # Each switch changes what the words do, so files recorded under other switches are due.
    command = ["--in-place", "--update", "-r", "-w", "words.json", "Show"]
    assert run(*command) == 0
    for switches in (["--preserve-case"], ["--raw-text"], ["--sorted-keys"],
                     ["--skip-style", "romaji"], ["--skip-style", "song"],
                     ["--raw-text", "--sorted-keys"], []):
        capsys.readouterr()
        assert run(*command, *switches) == 0
        assert ", 0 up to date, 0 failed" in capsys.readouterr().err, switches
        assert run(*command, *switches) == 0
        assert capsys.readouterr().err.endswith(" 4 up to date, 0 failed\n"), switches


# --- As a hook ----------------------------------------------------------------------------------

# The installed command, importing what this test imports.
ENVIRONMENT = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}


def command(*argv, cwd):
    return subprocess.run([COMMAND, *argv], cwd=cwd, capture_output=True, text=True, timeout=120,
                          env=ENVIRONMENT)


def test_as_a_hook_it_is_silent_on_success_and_says_one_line_per_failure(library):
    season = library / SEASON
    (season / "broken.ass").write_text("garbage\n", encoding="utf-8")
    (season / "not-webvtt.vtt").write_text("hello\n", encoding="utf-8")
    done = command("--in-place", "-q", "-w", "words.json", str(season / "Show S01E01.en.srt"),
                   cwd=library)
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    for mode in ("--export", "--rewrite"):
        failed = command(mode, "-q", "-w", "words.json", "gone.srt", "gone.ass", "gone.vtt",
                         str(season / "broken.ass"), str(season / "not-webvtt.vtt"),
                         str(season / "Show S01E01.ja.vtt"), cwd=library)
        assert failed.returncode == 1
        # Standard output is for output paths only, and -q keeps even those back.
        assert failed.stdout == ""
        assert failed.stderr.splitlines() == [
            "modify-subs: gone.srt: cannot read: No such file or directory",
            "modify-subs: gone.ass: cannot read: No such file or directory",
            "modify-subs: gone.vtt: cannot read: No such file or directory",
            f"modify-subs: {season / 'broken.ass'}: not an ASS/SSA file libass can read",
            f"modify-subs: {season / 'not-webvtt.vtt'}: not a WebVTT file (no WEBVTT header)",
        ]
    usage = command("--in-place", "--export", "-w", "words.json", "x.srt", cwd=library)
    assert usage.returncode == 2 and usage.stdout == ""


# --- The README's recipes, as printed -----------------------------------------------------------

README = Path(__file__).resolve().parents[2] / "README.md"


def readme_recipes():
    """The command lines of the README's "In a media library" section: the downloader's hook
    (with {{subtitles}}), the cron line (five schedule fields first) and the second track."""
    section = README.read_text(encoding="utf-8").split("\n## In a media library\n")[1]
    section = section.split("\n## ")[0]
    lines = [line for block in re.findall(r"```(?:sh|crontab)\n(.*?)```", section, re.S)
             for line in block.splitlines() if line.strip()]
    hook = [line for line in lines if "{{subtitles}}" in line]
    cron = [line for line in lines if re.match(r"(\S+\s+){5}modify-subs ", line)]
    track = [line for line in lines if line.startswith("modify-subs ") and "{stem}" in line]
    assert len(hook) == len(cron) == len(track) == 1, lines
    return hook[0], cron[0], track[0]


def shell(line, library, subtitles=None):
    """`line` as a shell runs it, with only what the user's setup puts in: the words file and the
    library where the README says /config/words.json and /media/tv, and the file the downloader
    fills in for {{subtitles}}."""
    line = line.replace("/config/words.json", str(library / "words.json"))
    line = line.replace("/media/tv", str(library / "Show"))
    if subtitles is not None:
        line = line.replace("{{subtitles}}", str(subtitles))
    environment = {**ENVIRONMENT, "PATH": os.pathsep.join([str(Path(COMMAND).parent),
                                                           os.environ.get("PATH", "")])}
    return subprocess.run(["bash", "-c", line], capture_output=True, text=True, timeout=120,
                          env=environment)


def test_readme_hook_and_nightly_line_as_printed(library):
    hook, cron, _ = readme_recipes()
    nightly = cron.split(None, 5)[5]  # what cron runs at the time it names
    season = library / SEASON
    fetched = [*LIBRARY, "Show S01E02.en.srt"]
    originals = {name: (season / name).read_bytes() for name in fetched}
    expected = {name: rewritten(season / name, library / "words.json") for name in LIBRARY}
    expected["Show S01E02.en.srt"] = originals["Show S01E02.en.srt"]  # no text to change

    # The downloader runs the hook once per file it fetched.
    for name in fetched:
        done = shell(hook, library, season / name)
        assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
        assert (season / name).read_bytes() == expected[name]

    # The night after: everything the hook did is up to date, so nothing is written again.
    before = snapshot(library)
    done = shell(nightly, library)
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    assert snapshot(library) == before

    # A file downloaded again since is done the next night, and only it.
    srt = season / "Show S01E01.en.srt"
    srt.write_bytes(originals["Show S01E01.en.srt"])
    bump(srt)
    assert shell(nightly, library).returncode == 0
    after = snapshot(library)
    assert srt.read_bytes() == expected["Show S01E01.en.srt"]
    assert {name: data for name, data in after.items() if "S01E01.en.srt" not in name
            and modify_subs_cli.RECORD_NAME not in name} == \
        {name: data for name, data in before.items() if "S01E01.en.srt" not in name
         and modify_subs_cli.RECORD_NAME not in name}

    # A hook failure is one line on standard error and status 1.
    failed = shell(hook, library, season / "Show S01E09.en.srt")
    assert failed.returncode == 1 and failed.stdout == ""
    assert failed.stderr == (f"modify-subs: {season / 'Show S01E09.en.srt'}: "
                             "cannot read: No such file or directory\n")


def test_readme_second_track_as_printed(library):
    _, _, track = readme_recipes()
    season = library / SEASON
    originals = snapshot(season)
    done = shell(track, library)
    assert done.returncode == 0
    made = [season / f"{name.rsplit('.', 1)[0]}.delocalized.{name.rsplit('.', 1)[1]}"
            for name in sorted([*LIBRARY, "Show S01E02.en.srt"])]
    assert done.stdout.splitlines() == [str(path) for path in made]
    for name in LIBRARY:
        stem, suffix = name.rsplit(".", 1)
        assert (season / f"{stem}.delocalized.{suffix}").read_bytes() == \
            rewritten(season / name, library / "words.json")
    # The originals are untouched, and the same line again writes nothing.
    assert {name: value for name, value in snapshot(season).items() if name in originals} == originals
    before = snapshot(library)
    again = shell(track, library)
    assert (again.returncode, again.stdout) == (0, "")
    assert again.stderr == "modify-subs: 0 written, 0 unchanged, 4 up to date, 0 failed\n"
    assert snapshot(library) == before


def test_a_dry_run_in_place_changes_and_records_nothing(library, capsys):
    before = snapshot(library)
    assert run("--in-place", "--dry-run", "-r", "-w", "words.json", "Show") == 0
    lines = capsys.readouterr().out.splitlines()
    assert len(lines) == 4 and lines[-1].endswith("Show S01E02.en.srt: 0 of its texts would change")
    assert snapshot(library) == before
