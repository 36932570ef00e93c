"""modify-subs: delocalise subtitle files with a replacement words file.

Runs modify_subs.modify_subs_py (--export, the default: a JSON file of the replaced texts) or
modify_subs.overwrite_subs (--rewrite: a rewritten subtitle file) over every file given, and over
the subtitle files of every directory given, on a pool of threads (the module releases the
interpreter lock while it works). Prints each output path in the order of the inputs, and reports
a failed file on one line without stopping the others. The exit status is 1 when any file failed.
"""

import argparse
import os
import sys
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
    parser.add_argument("-q", "--quiet", action="store_true", help="never show progress")
    parser.add_argument("subfiles", nargs="+", metavar="SUBFILE",
                        help=".srt, .ass, .ssa or .vtt files, or directories holding them")
    return parser.parse_args(argv)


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


def process(job, subfile, words):
    """The output path, or raises with a one-line reason."""
    result = job(subfile, words)
    if not result:
        if not is_subtitle_name(subfile):
            raise ValueError("not a .srt, .ass, .ssa or .vtt file")
        raise RuntimeError("no output written")
    return result


def one_line(error):
    text = " ".join(str(error).split())
    return f"{type(error).__name__}: {text}" if text else type(error).__name__


def main(argv=None):
    args = parse_arguments(argv)
    job = modify_subs.overwrite_subs if args.rewrite else modify_subs.modify_subs_py
    subfiles = expand(args.subfiles, args.recursive)
    total = len(subfiles)
    show_progress = total > PROGRESS_THRESHOLD and not args.quiet
    failed = 0
    pool = ThreadPoolExecutor(max_workers=min(args.jobs, max(total, 1)))
    try:
        pending = [pool.submit(process, job, subfile, args.words) for subfile in subfiles]
        # Reported in input order, each as soon as it and every file before it are done.
        for index, (subfile, result) in enumerate(zip(subfiles, pending), 1):
            if show_progress:
                print(f"[{index}/{total}] {subfile}", file=sys.stderr, flush=True)
            try:
                print(result.result(), flush=True)
            except Exception as error:  # one file's failure must not stop the others
                failed += 1
                print(f"modify-subs: {subfile}: {one_line(error)}", file=sys.stderr, flush=True)
    finally:
        # On an interrupt, the files not yet started are dropped rather than awaited.
        pool.shutdown(wait=True, cancel_futures=True)
    if not subfiles:
        print("modify-subs: no subtitle files found", file=sys.stderr)
        return 1
    if failed and total > 1:
        print(f"modify-subs: {failed} of {total} files failed", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
