"""modify-subs: delocalise subtitle files with a replacement words file.

Runs modify_subs.modify_subs_py (--export, the default: a JSON file of the replaced texts) or
modify_subs.overwrite_subs (--rewrite: a rewritten subtitle file) over every file given, prints
each output path, and reports a failed file on one line without stopping the others. The exit
status is 1 when any file failed.
"""

import argparse
import sys

import modify_subs

# Beyond this many files, progress is shown on standard error.
PROGRESS_THRESHOLD = 5

# The suffixes the module reads, compared as it does: the last four bytes, ASCII case ignored.
SUFFIXES = (b".srt", b".ass", b".ssa")


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="modify-subs",
        description="Run every subtitle text of SubRip (.srt) and ASS/SSA (.ass, .ssa) files "
        "through a JSON dictionary of regular expressions and their replacements.",
    )
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--export", dest="rewrite", action="store_false",
                      help="write '[Delocalized] NAME.json' with the replaced texts (default)")
    mode.add_argument("--rewrite", dest="rewrite", action="store_true",
                      help="write '[Delocalized] NAME' in the subtitle's own format and suffix")
    parser.set_defaults(rewrite=False)
    parser.add_argument("-w", "--words", required=True, metavar="WORDS.json",
                        help="replacement words file: a JSON object from pattern to replacement")
    parser.add_argument("-q", "--quiet", action="store_true", help="never show progress")
    parser.add_argument("subfiles", nargs="+", metavar="SUBFILE", help=".srt, .ass or .ssa files, in any case")
    return parser.parse_args(argv)


def process(job, subfile, words):
    """The output path, or raises with a one-line reason."""
    result = job(subfile, words)
    if not result:
        if subfile.encode("utf-8", "surrogatepass")[-4:].lower() not in SUFFIXES:
            raise ValueError("not a .srt, .ass or .ssa file")
        raise RuntimeError("no output written")
    return result


def one_line(error):
    text = " ".join(str(error).split())
    return f"{type(error).__name__}: {text}" if text else type(error).__name__


def main(argv=None):
    args = parse_arguments(argv)
    job = modify_subs.overwrite_subs if args.rewrite else modify_subs.modify_subs_py
    total = len(args.subfiles)
    show_progress = total > PROGRESS_THRESHOLD and not args.quiet
    failed = 0
    for index, subfile in enumerate(args.subfiles, 1):
        if show_progress:
            print(f"[{index}/{total}] {subfile}", file=sys.stderr, flush=True)
        try:
            print(process(job, subfile, args.words), flush=True)
        except Exception as error:  # one file's failure must not stop the others
            failed += 1
            print(f"modify-subs: {subfile}: {one_line(error)}", file=sys.stderr, flush=True)
    if failed and total > 1:
        print(f"modify-subs: {failed} of {total} files failed", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
