"""modify-subs: delocalise subtitle files with a replacement words file.

Reads the words file once into a modify_subs.Dictionary and runs its export (--export, the
default: a JSON file of the replaced texts) or rewrite (--rewrite: a rewritten subtitle file) over
every file given, and over the subtitle files of every directory given, on a pool of threads (the
module releases the interpreter lock while it works). Prints each output path in the order of the
inputs, and reports a failed file on one line without stopping the others. --dry-run, --diff and
--stats show what the dictionary changes (with or without writing); --check only checks the words
file. The exit status is 1 when the words file cannot be used or any file failed.
"""

import argparse
import contextlib
import os
import signal
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import modify_subs

# Beyond this many files, progress is shown on standard error.
PROGRESS_THRESHOLD = 5
# The module's own outputs: a directory processed again does not delocalise them a second time.
OUTPUT_PREFIX = "[Delocalized] "
# The suffixes the module reads, compared as it does: the last four bytes, ASCII case ignored.
SUFFIXES = (b".srt", b".ass", b".ssa", b".vtt")


def positive_count(text):
    try:
        count = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if count < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1: {count}")
    return count


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="modify-subs",
        description="Run every subtitle text of SubRip (.srt), ASS/SSA (.ass, .ssa) and WebVTT "
        "(.vtt) files through a JSON dictionary of regular expressions and their replacements.",
    )
    parser.add_argument("--version", action="version",
                        version=f"%(prog)s {modify_subs.__version__}")
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--export", dest="rewrite", action="store_false",
                      help="write '[Delocalized] NAME.json' with the replaced texts (default)")
    mode.add_argument("--rewrite", dest="rewrite", action="store_true",
                      help="write '[Delocalized] NAME' in the subtitle's own format and suffix")
    parser.set_defaults(rewrite=False)
    parser.add_argument("-w", "--words", required=True, metavar="WORDS.json",
                        help="replacement words file: a JSON object from pattern to replacement")
    parser.add_argument("-j", "--jobs", type=positive_count, default=os.cpu_count() or 1,
                        metavar="N", help="files processed at once (default: the number of CPUs)")
    parser.add_argument("-r", "--recursive", action="store_true",
                        help="take the subtitle files of directories' subdirectories too")
    parser.add_argument("--preserve-case", action="store_true",
                        help="replacements keep the capitals of what they replace")
    parser.add_argument("-n", "--dry-run", action="store_true",
                        help="write nothing; print per file how many texts would change")
    parser.add_argument("--diff", action="store_true",
                        help="print each changed text before and after, under its file and index")
    parser.add_argument("--stats", action="store_true",
                        help="after the run, the keys with their matches, texts and files")
    parser.add_argument("--check", action="store_true",
                        help="only check the words file: print its problems, exit 1 on an "
                        "invalid key")
    parser.add_argument("-q", "--quiet", action="store_true", help="never show progress")
    parser.add_argument("subfiles", nargs="*", metavar="SUBFILE",
                        help=".srt, .ass, .ssa or .vtt files, or directories holding them")
    args = parser.parse_args(argv)
    if not args.subfiles and not args.check:
        parser.error("the following arguments are required: SUBFILE")
    return args


def is_subtitle_name(name):
    return name.encode("utf-8", "surrogatepass")[-4:].lower() in SUFFIXES


def directory_subfiles(directory, recursive):
    """The subtitle files in `directory` (and below it when `recursive`) without the module's
    outputs: a directory's own files sorted by name, then its subdirectories' in name order."""
    found = []
    for root, directories, names in os.walk(directory):
        directories.sort()
        found += [os.path.join(root, name) for name in sorted(names)
                  if is_subtitle_name(name) and not name.startswith(OUTPUT_PREFIX)
                  and os.path.isfile(os.path.join(root, name))]
        if not recursive:
            break
    return found


def expand(arguments, recursive):
    """Every argument that names a directory replaced by its subtitle files; the others as
    given, so that a file that is missing or of another kind is reported as a failure."""
    subfiles = []
    for argument in arguments:
        if os.path.isdir(argument):
            subfiles += directory_subfiles(argument, recursive)
        else:
            subfiles.append(argument)
    return subfiles


class Job:
    """What the run does with one file: the output path (None with --dry-run) and, when the run
    shows changes, the file's preview. Raises with a one-line reason."""

    def __init__(self, dictionary, args):
        self.dictionary = dictionary
        self.write = None if args.dry_run else (
            dictionary.rewrite if args.rewrite else dictionary.export)
        self.preview = args.dry_run or args.diff or args.stats

    def __call__(self, subfile):
        if not is_subtitle_name(subfile):
            raise ValueError("not a .srt, .ass, .ssa or .vtt file")
        output = None
        if self.write:
            output = self.write(subfile)
            if not output:
                raise RuntimeError("no output written")
        elif not os.path.isfile(subfile):
            raise RuntimeError("no such file")
        changes = self.dictionary.preview(subfile) if self.preview else None
        return output, changes


def one_line(error):
    text = " ".join(str(error).split())
    return f"{type(error).__name__}: {text}" if text else type(error).__name__


class Progress:
    """Files done of total, rate and time left on standard error: one line rewritten in place
    on a terminal, a plain line per file otherwise."""

    def __init__(self, total, enabled, stream=None):
        self.stream = stream or sys.stderr
        self.total = total
        self.enabled = enabled
        self.terminal = self.stream.isatty()
        self.start = time.monotonic()
        self.shown = False

    def update(self, done, subfile):
        if not self.enabled:
            return
        elapsed = max(time.monotonic() - self.start, 1e-6)
        rate = done / elapsed
        left = (self.total - done) / rate
        speed = f"{rate:.1f} files/s, {int(left) // 60}:{int(left) % 60:02d} left"
        if self.terminal:
            self.stream.write(f"\r\x1b[K[{done}/{self.total}] {speed}")
            self.shown = True
        else:
            self.stream.write(f"[{done}/{self.total}] {subfile} ({speed})\n")
        self.stream.flush()

    def clear(self):
        """Before anything else is written to the terminal."""
        if self.shown:
            self.stream.write("\r\x1b[K")
            self.stream.flush()
            self.shown = False


RED, GREEN, RESET = "\x1b[31m", "\x1b[32m", "\x1b[0m"


def print_diff(subfile, changes, colour):
    for change in changes:
        print(f"@@ {subfile} #{change.index} @@")
        for sign, text, start in (("-", change.before, RED), ("+", change.after, GREEN)):
            for line in text.replace("\r\n", "\n").split("\n"):
                print(f"{start}{sign}{line}{RESET}" if colour else f"{sign}{line}")
    sys.stdout.flush()


class Stats:
    """Per key: matches replaced, texts changed and files changed over the run."""

    def __init__(self, keys):
        self.keys = keys
        self.counts = {key: [0, 0, 0] for key in keys}

    def add(self, changes):
        in_file = set()
        for change in changes:
            for key, matches in change.matches.items():
                counts = self.counts[key]
                counts[0] += matches
                counts[1] += 1
                in_file.add(key)
        for key in in_file:
            self.counts[key][2] += 1

    def print(self):
        used = [key for key in self.keys if self.counts[key][0]]
        used.sort(key=lambda key: -self.counts[key][0])  # stable: key order on a tie
        print(f"{'matches':>8} {'texts':>6} {'files':>6}  key")
        for key in used:
            matches, texts, files = self.counts[key]
            print(f"{matches:>8} {texts:>6} {files:>6}  {key}")
        unused = [key for key in self.keys if not self.counts[key][0]]
        if unused:
            print(f"keys that matched nothing ({len(unused)}):")
            for key in unused:
                print(f"  {key}")


def check(words):
    """--check: the words file's problems, and 1 when some key is invalid."""
    try:
        problems = modify_subs.check_words(words)
    except Exception as error:
        print(f"modify-subs: {words}: {one_line(error)}", file=sys.stderr)
        return 1
    for problem in problems:
        print(problem)
    try:
        modify_subs.Dictionary(words)
    except RuntimeError:
        return 1
    return 0


class Interrupted(Exception):
    """Ctrl-C stopped the batch after `done` of its `total` files had been processed."""

    def __init__(self, done, total):
        super().__init__(done, total)
        self.done = done
        self.total = total


@contextlib.contextmanager
def interrupts_ignored():
    """While the files already running finish, a second Ctrl-C must not cut that short: their
    outputs are written whole or not at all, and the command still owes its report."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)


def run_batch(job, subfiles, args, progress, stats):
    """Every file on a pool of threads, each reported in input order as soon as it and every
    file before it are done. The number of files that failed; raises Interrupted on Ctrl-C, once
    the files already running have finished (the others are never started)."""
    colour = sys.stdout.isatty()
    failed = 0
    reported = 0

    def report(subfile, result):
        nonlocal failed, reported
        try:
            output, changes = result.result()
        except Exception as error:  # one file's failure must not stop the others
            reported += 1
            failed += 1
            progress.clear()
            print(f"modify-subs: {subfile}: {one_line(error)}", file=sys.stderr, flush=True)
        else:
            reported += 1
            progress.clear()
            if args.diff:
                print_diff(subfile, changes, colour)
            if stats:
                stats.add(changes)
            if args.dry_run:
                print(f"{subfile}: {len(changes)} of its texts would change", flush=True)
            else:
                print(output, flush=True)

    pool = ThreadPoolExecutor(max_workers=min(args.jobs, max(len(subfiles), 1)))
    pending = []
    try:
        for subfile in subfiles:
            pending.append(pool.submit(job, subfile))
        for index, (subfile, result) in enumerate(zip(subfiles, pending), 1):
            report(subfile, result)
            progress.update(index, subfile)
    except KeyboardInterrupt:
        with interrupts_ignored():
            progress.clear()
            for result in pending:
                result.cancel()
            pool.shutdown(wait=True)
            # A file that was running when the interrupt came has its output: say so.
            finished = [(subfile, result) for subfile, result in zip(subfiles, pending)
                        if not result.cancelled()][reported:]
            for subfile, result in finished:
                report(subfile, result)
        raise Interrupted(reported, len(subfiles)) from None
    finally:
        progress.clear()
        pool.shutdown(wait=True, cancel_futures=True)
    return failed


def main(argv=None):
    args = parse_arguments(argv)
    try:
        return run(args)
    except Interrupted as interrupted:
        print(f"modify-subs: interrupted: {interrupted.done} of {interrupted.total} files done",
              file=sys.stderr, flush=True)
    except KeyboardInterrupt:
        print("modify-subs: interrupted", file=sys.stderr, flush=True)
    # As a shell reports a command that SIGINT ended.
    return 130


def run(args):
    if args.check:
        return check(args.words)
    # A words file that cannot be used is the same failure for every file: said once, before
    # any file is touched.
    try:
        dictionary = modify_subs.Dictionary(args.words, preserve_case=args.preserve_case)
    except Exception as error:
        print(f"modify-subs: {args.words}: {one_line(error)}", file=sys.stderr)
        return 1
    subfiles = expand(args.subfiles, args.recursive)
    total = len(subfiles)
    progress = Progress(total, total > PROGRESS_THRESHOLD and not args.quiet)
    stats = Stats(dictionary.keys()) if args.stats else None
    failed = run_batch(Job(dictionary, args), subfiles, args, progress, stats)
    if stats:
        stats.print()
    if not subfiles:
        print("modify-subs: no subtitle files found", file=sys.stderr)
        return 1
    if failed and total > 1:
        print(f"modify-subs: {failed} of {total} files failed", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
