"""modify-subs: delocalise subtitle files with a replacement words file.

Reads the words file once into a modify_subs.Dictionary and runs its export (--export, the
default: a JSON file of the replaced texts) or rewrite (--rewrite: a rewritten subtitle file;
--in-place: the file itself replaced by its rewrite) over every file given, and over the subtitle
files of every directory given, on a pool of threads (the module releases the interpreter lock
while it works) or, with --scheduler, on a Dask cluster (modify_subs_dask). Inputs and outputs may
be URLs that fsspec opens (s3://bucket/subs/, memory://). Outputs are named `[Delocalized] NAME`
beside the input, or by a template (-o). --update leaves alone what an earlier run already did.
Prints each output path in the order of the inputs, and reports a failed file on one line without
stopping the others. --dry-run, --diff and --stats show what the dictionary changes (with or
without writing); --check only checks the words file. Exit status: 0 when every file was done or
left as it was, 1 when the words file cannot be used or any file failed, 2 for a usage error.

The command keeps its steps apart so that other runners can reuse them: naming
(`Naming`), what an earlier run already did (`output_is_current`, `InPlaceRecords`), the file
handling (`read_input`, `convert`, `write_atomically`, `replace_in_place`) and one input's whole
step (`process_one`, which returns an `Outcome`: the bytes go through the Dictionary's bytes
methods), separate from the runners that call it: the thread pool (`run_batch`) and the Dask
tasks (`modify_subs_dask.run_on_cluster`), both of which give each Outcome to one `Reporter`.
"""

import argparse
import contextlib
import dataclasses
import errno
import fcntl
import functools
import hashlib
import json
import os
import posixpath
import shutil
import signal
import stat
import string
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor, wait
from typing import Dict, Optional

import modify_subs

# Beyond this many files, progress is shown on standard error.
PROGRESS_THRESHOLD = 5
# The module's own outputs: a directory processed again does not delocalise them a second time.
OUTPUT_PREFIX = "[Delocalized] "
# The suffixes the module reads, compared as it does: the last four bytes, ASCII case ignored.
SUFFIXES = (b".srt", b".ass", b".ssa", b".vtt")
# The fields an output template may use (-o).
TEMPLATE_FIELDS = ("dir", "stem", "suffix", "name")
# What --in-place did in a folder, for --update (see InPlaceRecords).
RECORD_NAME = ".modify-subs.json"
# The fresh files written beside their targets end so, and never look like subtitles.
TEMPORARY_SUFFIX = ".modify-subs-tmp"

# An input's fate in a run.
WRITTEN, UNCHANGED, UP_TO_DATE, FAILED = "written", "unchanged", "up to date", "failed"


class FileFailure(Exception):
    """One input could not be done; the message is the reason, as the command prints it."""


# --- Arguments ----------------------------------------------------------------------------------

def positive_count(text):
    try:
        count = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if count < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1: {count}")
    return count


def output_template(text):
    try:
        Naming.check_template(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None
    return text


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
    parser.set_defaults(rewrite=None)
    parser.add_argument("-i", "--in-place", action="store_true",
                        help="replace each file by its rewrite (implies --rewrite); a file the "
                        "words leave alone is not written")
    parser.add_argument("--backup", metavar="SUFFIX",
                        help="with --in-place, first keep the original as NAME+SUFFIX (an "
                        "existing backup is never overwritten: that file fails)")
    parser.add_argument("-o", "--output", type=output_template, metavar="TEMPLATE",
                        help="name each output from {dir} {stem} {suffix} {name} of its input "
                        "(relative to the input's folder; folders are created), e.g. "
                        "'{stem}.delocalized{suffix}'")
    parser.add_argument("-u", "--update", action="store_true",
                        help="skip a file whose output is not older than it and the words file "
                        "(with --in-place: that an earlier run did and that is unchanged since)")
    parser.add_argument("-w", "--words", required=True, metavar="WORDS.json",
                        help="replacement words file: a JSON object from pattern to replacement")
    parser.add_argument("-j", "--jobs", type=positive_count, default=os.cpu_count() or 1,
                        metavar="N", help="files processed at once (default: the number of CPUs)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="run the batch on a Dask cluster: its scheduler's address "
                        "(tcp://host:8786), or local:N for N worker processes on this machine; "
                        "every path must mean the same file to every worker")
    parser.add_argument("-r", "--recursive", action="store_true",
                        help="take the subtitle files of directories' subdirectories too")
    parser.add_argument("--preserve-case", action="store_true",
                        help="replacements keep the capitals of what they replace")
    parser.add_argument("--raw-text", action="store_true",
                        help="run the keys over the stored texts, markup included, as the module "
                        "functions do (default: over what a viewer reads, markup kept in place)")
    parser.add_argument("--sorted-keys", action="store_true",
                        help="run the keys in ascending byte order, as the module functions do "
                        "(default: in the order the words file writes them)")
    parser.add_argument("--skip-style", metavar="REGEX",
                        help="leave alone the ASS events whose style name the pattern finds "
                        "(anywhere in the name, ignoring case)")
    parser.add_argument("-n", "--dry-run", action="store_true",
                        help="write nothing; print per file how many texts would change")
    parser.add_argument("--diff", action="store_true",
                        help="print each changed text before and after, under its file and index")
    parser.add_argument("--stats", action="store_true",
                        help="after the run, the keys with their matches, texts and files")
    parser.add_argument("--check", action="store_true",
                        help="only check the words file: print its problems (or 'no problems'), "
                        "exit 1 when it cannot be used")
    parser.add_argument("-q", "--quiet", action="store_true",
                        help="print nothing but failures: no output paths, progress or summary")
    parser.add_argument("subfiles", nargs="*", metavar="SUBFILE",
                        help=".srt, .ass, .ssa or .vtt files, or directories holding them")
    args = parser.parse_args(argv)
    if not args.subfiles and not args.check:
        parser.error("the following arguments are required: SUBFILE")
    if args.in_place:
        if args.rewrite is False:
            parser.error("argument -i/--in-place: not allowed with argument --export")
        if args.output:
            parser.error("argument -i/--in-place: not allowed with argument -o/--output")
        args.rewrite = True
    elif args.backup is not None:
        parser.error("argument --backup: only with -i/--in-place")
    if args.backup is not None and (not args.backup or os.sep in args.backup):
        parser.error("argument --backup: a suffix for the file's name, not empty and without "
                     f"{os.sep!r}")
    args.rewrite = bool(args.rewrite)
    if any(is_url(path) for path in args.subfiles + [args.output or ""]):
        try:
            import fsspec  # noqa: F401
        except ImportError:
            parser.error("URLs need the fsspec package, which is not installed: "
                         "pip install 'modify_subs[dask]'")
    if args.scheduler is not None:
        import modify_subs_dask
        try:
            modify_subs_dask.parse_address(args.scheduler)
        except ValueError as error:
            parser.error(f"argument --scheduler: {error}")
        needed = modify_subs_dask.missing()
        if needed:
            parser.error(f"argument --scheduler: {needed}")
    return args


# --- Where files live ---------------------------------------------------------------------------

def is_url(path):
    """A URL (s3://bucket/subs/x.srt, memory://x.srt) is opened through fsspec; anything else is
    a local path."""
    return "://" in path


def url_location(url):
    """(fsspec file system, the path within it) of a URL."""
    import fsspec
    return fsspec.core.url_to_fs(url)


def url_join(folder, name):
    return folder.rstrip("/") + "/" + name


# --- Naming -------------------------------------------------------------------------------------

def is_subtitle_name(name):
    return name.encode("utf-8", "surrogateescape")[-4:].lower() in SUFFIXES


def split_name(name):
    """(stem, suffix) as the module names its outputs: at the last dot, the dot in the suffix."""
    dot = name.rfind(".")
    return (name, "") if dot < 0 else (name[:dot], name[dot:])


def same_file_key(path):
    """Two spellings of one path compare equal under this key."""
    if is_url(path):
        return path.rstrip("/")
    return os.path.normcase(os.path.abspath(path))


class Naming:
    """Where an input's output goes: the input itself (--in-place), a template's path (-o), or
    the module's own `[Delocalized] NAME` beside the input (its stem and `.json` for an
    export)."""

    def __init__(self, template=None, export=True, in_place=False, backup=None):
        self.template = template
        self.export = export
        self.in_place = in_place
        self.backup = backup
        self.template_uses_dir = template is not None and any(
            field == "dir" for _, field, _, _ in string.Formatter().parse(template))

    @staticmethod
    def check_template(template):
        """Raises ValueError, saying why, for a template the command cannot use."""
        if not template or template.endswith(("/", os.sep)):
            raise ValueError(f"a template must end with a file name: {template!r}")
        try:
            parsed = list(string.Formatter().parse(template))
        except ValueError as error:
            raise ValueError(f"{error} in {template!r}") from None
        for _, field, spec, conversion in parsed:
            if field is None:
                continue
            if field not in TEMPLATE_FIELDS or spec or conversion:
                shown = "{" + field + ("!" + conversion if conversion else "") + \
                    (":" + spec if spec else "") + "}"
                raise ValueError(f"unknown field {shown} in {template!r}: use "
                                 + " ".join("{" + name + "}" for name in TEMPLATE_FIELDS)
                                 + " (and {{ }} for braces)")

    def output_for(self, subfile):
        if self.in_place:
            return subfile
        folder, name = os.path.split(subfile)
        stem, suffix = split_name(name)
        if self.export:
            suffix = ".json"
        if self.template is None:
            return os.path.join(folder, OUTPUT_PREFIX + stem + suffix)
        path = self.template.format(dir=folder or os.curdir, stem=stem, suffix=suffix,
                                    name=name)
        if not (self.template_uses_dir or os.path.isabs(path) or is_url(path)):
            path = os.path.join(folder, path)
        if is_url(path):
            scheme, rest = path.split("://", 1)
            return scheme + "://" + posixpath.normpath(rest)
        return os.path.normpath(path)

    def is_never_an_input(self, name):
        """Names a directory scan leaves out whatever else it finds: the module's own outputs
        (under any naming: an earlier run's outputs are never delocalised again) and backups."""
        return name.startswith(OUTPUT_PREFIX) or bool(self.backup and name.endswith(self.backup))


def directory_subfiles(directory, recursive, naming=None):
    """The subtitle files in `directory` (and below it when `recursive`) without the module's
    outputs and backups: a directory's own files sorted by name, then its subdirectories' in
    name order."""
    naming = naming or Naming()
    found = []
    for root, directories, names in os.walk(directory):
        directories.sort()
        found += [os.path.join(root, name) for name in sorted(names)
                  if is_subtitle_name(name) and not naming.is_never_an_input(name)
                  and os.path.isfile(os.path.join(root, name))]
        if not recursive:
            break
    return found


def url_subfiles(url, recursive, naming):
    """directory_subfiles for a folder (a prefix, in an object store) given as a URL: the same
    order, each file named by the URL as given followed by its path below it."""
    fs, folder = url_location(url)
    found = []
    for path in fs.find(folder, maxdepth=None if recursive else 1):
        relative = path[len(folder.rstrip("/")) + 1:]
        name = relative.rsplit("/", 1)[-1]
        if is_subtitle_name(name) and not naming.is_never_an_input(name):
            found.append(relative)
    # A folder's own files before its subfolders', as the local scan has them.
    found.sort(key=lambda relative: (relative.split("/")[:-1], relative.split("/")[-1]))
    return [url_join(url, relative) for relative in found]


def is_directory(argument):
    if is_url(argument):
        fs, path = url_location(argument)
        return fs.isdir(path)
    return os.path.isdir(argument)


def is_file(path):
    if is_url(path):
        fs, inner = url_location(path)
        return fs.isfile(inner)
    return os.path.isfile(path)


def expand(arguments, recursive, naming=None):
    """Every argument that names a directory replaced by its subtitle files; the others as
    given, so that a file that is missing or of another kind is reported as a failure. A file
    found by a scan that is the output of another input (under `naming`) is left out, and so is
    a second mention of one file."""
    naming = naming or Naming()
    subfiles = []
    scanned = set()
    for argument in arguments:
        if is_directory(argument):
            found = (url_subfiles if is_url(argument) else directory_subfiles)(
                argument, recursive, naming)
            scanned.update(found)
            subfiles += found
        else:
            subfiles.append(argument)
    if not naming.in_place:
        outputs = {}
        for subfile in subfiles:
            outputs.setdefault(same_file_key(naming.output_for(subfile)), subfile)
        subfiles = [subfile for subfile in subfiles if subfile not in scanned
                    or outputs.get(same_file_key(subfile), subfile) == subfile]
    unique = {}
    for subfile in subfiles:
        # "x.srt/" is not "x.srt": it fails on its own.
        unique.setdefault((same_file_key(subfile), subfile.endswith(os.sep)), subfile)
    return list(unique.values())


def collisions(subfiles, naming):
    """(input, reason) for each input whose output another input already has, or that would
    write over an input: found before anything is written. An input that is not there fails on
    its own and takes no output."""
    if naming.in_place:
        return []
    subfiles = [subfile for subfile in subfiles if is_file(subfile)]
    inputs = {same_file_key(subfile) for subfile in subfiles}
    taken = {}
    found = []
    for subfile in subfiles:
        output = naming.output_for(subfile)
        key = same_file_key(output)
        if key == same_file_key(subfile):
            found.append((subfile, f"its output {output} is the file itself "
                                   "(--in-place changes a file where it is)"))
        elif key in inputs:
            found.append((subfile, f"its output {output} is another input"))
        elif key in taken:
            found.append((subfile, f"its output {output} is also the output of {taken[key]}"))
        else:
            taken[key] = subfile
    return found


# --- What an earlier run did --------------------------------------------------------------------

def output_is_current(subfile, output, words_mtime_ns):
    """make's rule: the output exists and is not older than its input or the words file."""
    try:
        made = modified_ns(output)
        changed = modified_ns(subfile)
    except (OSError, NotImplementedError):  # not there, or a store that keeps no times
        return False
    return made >= changed and made >= words_mtime_ns


def modified_ns(path):
    if is_url(path):
        fs, inner = url_location(path)
        return int(fs.modified(inner).timestamp() * 1_000_000_000)
    return os.stat(path).st_mtime_ns


def words_stamp(words_bytes, options):
    """What the in-place records remember of the words a file was run through: the words file's
    bytes and every option that changes what they do (`options`, the Dictionary's keyword
    arguments), so that --update redoes a file when either changes."""
    digest = hashlib.sha256(words_bytes)
    digest.update(b"\0preserve_case" if options["preserve_case"] else b"\0")
    # The defaults add nothing: records written before these options existed stay current.
    if not options["plain_text"]:
        digest.update(b"\0raw_text")
    if options["order"] != "file":
        digest.update(b"\0order=" + options["order"].encode())
    if options["skip_styles"] is not None:
        digest.update(b"\0skip_styles=" + options["skip_styles"].encode("utf-8", "surrogatepass"))
    return digest.hexdigest()


def file_stamp(path):
    status = os.stat(path)
    return {"size": status.st_size, "mtime_ns": status.st_mtime_ns}


class InPlaceRecords:
    """What --in-place runs did, kept in a small JSON file in each folder they worked in
    (RECORD_NAME): per file name, its size and modification time as the run left it and a hash
    of the words (and of the switches that change what they do) it went through. A file is up
    to date while all three still match: an edited or newly downloaded file, or other words,
    make it due again. A file rather than an extended attribute, because media libraries often
    live on network shares that do not keep those. Loaded before the batch (the workers only read it) and saved by the
    main thread after it, merged under a lock on the folder with what other runs saved."""

    def __init__(self, words):
        self.words = words
        self.folders: Dict[str, Dict[str, dict]] = {}
        self.done: Dict[str, Dict[str, dict]] = {}

    @staticmethod
    def place(subfile):
        return os.path.split(os.path.realpath(subfile))

    @staticmethod
    def read(folder):
        try:
            with open(os.path.join(folder, RECORD_NAME), "rb") as file:
                files = json.loads(file.read()).get("files", {})
            return files if isinstance(files, dict) else {}
        except (OSError, ValueError, AttributeError):
            return {}

    def load(self, subfiles):
        for subfile in subfiles:
            if is_url(subfile):
                continue
            folder, _ = self.place(subfile)
            if folder not in self.folders:
                self.folders[folder] = self.read(folder)

    def is_current(self, subfile):
        if is_url(subfile):
            return False
        folder, name = self.place(subfile)
        record = self.folders.get(folder, {}).get(name)
        try:
            return record == {**file_stamp(subfile), "words": self.words}
        except OSError:
            return False

    def note(self, subfile, stamp):
        folder, name = self.place(subfile)
        self.done.setdefault(folder, {})[name] = {**stamp, "words": self.words}

    def save(self):
        """The (record path, reason) of each folder whose record could not be written."""
        failures = []
        for folder, done in self.done.items():
            with folder_lock(folder):
                files = {**self.read(folder), **done}
                # Files that went away take their entries with them.
                files = {name: record for name, record in files.items()
                         if os.path.isfile(os.path.join(folder, name))}
                data = json.dumps({"modify-subs in-place record": 1, "files": files},
                                  indent=1, sort_keys=True).encode("ascii") + b"\n"
                path = os.path.join(folder, RECORD_NAME)
                try:
                    write_atomically(path, data)
                except FileFailure as failure:
                    failures.append((path, str(failure)))
        self.done = {}
        return failures


@contextlib.contextmanager
def folder_lock(folder):
    """Runs started together (a downloader's hook per file) save their records one at a time.
    Best effort: a file system without locks only risks an entry, and so a file done again."""
    try:
        descriptor = os.open(folder, os.O_RDONLY)
    except OSError:
        yield
        return
    try:
        with contextlib.suppress(OSError):
            fcntl.flock(descriptor, fcntl.LOCK_EX)
        yield
    finally:
        os.close(descriptor)


# --- Reading, converting, writing ---------------------------------------------------------------

def reason(error):
    """An OSError's reason as the command says it, without the path it names."""
    return error.strerror or str(error)


def check_input(subfile):
    """The input's status; FileFailure when it is missing or not a subtitle file: said before
    its suffix, so that a missing folder is reported as missing. (A URL's status is None.)"""
    if is_url(subfile):
        return check_url_input(subfile)
    try:
        status = os.stat(subfile)
    except OSError as error:
        raise FileFailure(f"cannot read: {reason(error)}") from None
    if stat.S_ISDIR(status.st_mode):
        raise FileFailure("is a directory")
    if not stat.S_ISREG(status.st_mode):
        raise FileFailure("not a regular file")
    if not is_subtitle_name(os.path.basename(subfile)):
        raise FileFailure("not a .srt, .ass, .ssa or .vtt file")
    return status


def url_failure(error):
    """Why a URL could not be used: an OSError's reason (fsspec raises them with only the path,
    which the line names already), or what the store's library raised."""
    if isinstance(error, OSError):
        number = error.errno or {FileNotFoundError: errno.ENOENT, PermissionError: errno.EACCES,
                                 IsADirectoryError: errno.EISDIR}.get(type(error))
        return error.strerror or (os.strerror(number) if number else one_line(error))
    return one_line(error)


def check_url_input(url):
    try:
        fs, path = url_location(url)
        kind = fs.info(path).get("type")
    except Exception as error:  # each store's library raises its own
        raise FileFailure(f"cannot read: {url_failure(error)}") from None
    if kind == "directory":
        raise FileFailure("is a directory")
    if not is_subtitle_name(url.rsplit("/", 1)[-1]):
        raise FileFailure("not a .srt, .ass, .ssa or .vtt file")


def read_input(subfile):
    """The input's bytes; FileFailure when it cannot be read."""
    if is_url(subfile):
        try:
            fs, path = url_location(subfile)
            return fs.cat_file(path)
        except Exception as error:
            raise FileFailure(f"cannot read: {url_failure(error)}") from None
    try:
        with open(subfile, "rb") as file:
            return file.read()
    except OSError as error:
        raise FileFailure(f"cannot read: {reason(error)}") from None


# Why the module wrote nothing for a file it could open: the one failure each format has left.
UNREADABLE_FORMAT = {
    b".srt": "not a SubRip file the module can read",
    b".ass": "not an ASS/SSA file libass can read",
    b".ssa": "not an ASS/SSA file libass can read",
    b".vtt": "not a WebVTT file (no WEBVTT header)",
}


def one_line(error):
    text = " ".join(str(error).split())
    return f"{type(error).__name__}: {text}" if text else type(error).__name__


def module_failure(error):
    """The module's own exceptions (a key that runs away, ...) give their message as the
    reason; anything else also its type."""
    if type(error) is RuntimeError and str(error).strip():
        return " ".join(str(error).split())
    return one_line(error)


# The messages with which the bytes methods refuse a file of their format.
FORMAT_REFUSALS = ("Not a WebVTT file", "Failed to load SSA file", "Failed to parse the ASS file.")


def convert(dictionary, name, data, rewrite, preview=False):
    """(output bytes, preview or None) of a subtitle file named `name` holding `data`, through
    the dictionary's bytes methods: nothing is read or written here, and nothing printed, so the
    caller decides where the bytes come from and go (a path, a URL, a cluster's worker).

    Every rewrite gives the input back byte for byte when the words change none of its texts,
    so an output equal to `data` says that nothing changed (--in-place then writes nothing)."""
    suffix = name.encode("utf-8", "surrogateescape")[-4:].lower()
    try:
        output = (dictionary.rewrite_bytes if rewrite else dictionary.export_bytes)(data, name)
        changes = dictionary.preview_bytes(data, name) if preview else None
        return output, changes
    except ValueError as error:
        if str(error).startswith(FORMAT_REFUSALS):
            raise FileFailure(UNREADABLE_FORMAT.get(suffix, "no output written")) from None
        raise FileFailure(module_failure(error)) from None
    except Exception as error:  # the module raises only its documented exceptions
        raise FileFailure(module_failure(error)) from None


@functools.lru_cache(maxsize=None)
def file_creation_mode():
    """The permission bits a new file gets (0666 less the umask). The umask can only be read by
    setting it, which no other thread may see: the command calls this before its threads start,
    and they get the cached value."""
    mask = os.umask(0o022)
    os.umask(mask)
    return 0o666 & ~mask


def write_atomically(path, data, mode=None, durable=False, owner=None):
    """`path` holds `data` whole or is as it was: the bytes go to a fresh file beside it, which
    is renamed over it. `mode`: the new file's permission bits (default: a new file's).
    `durable`: the bytes reach the disk before the rename, so even a crash leaves the old file
    or the new one, never an empty one (for files a user has no other copy of). `owner`: the
    (uid, gid) to give it where the user may (a downloader running as root over a library
    that belongs to someone else)."""
    folder, name = os.path.split(path)
    try:
        descriptor, temporary = tempfile.mkstemp(prefix=f".{name}.", suffix=TEMPORARY_SUFFIX,
                                                 dir=folder or os.curdir)
    except OSError as error:
        raise FileFailure(f"cannot write {path}: {reason(error)}") from None
    try:
        with os.fdopen(descriptor, "wb") as file:
            file.write(data)
            file.flush()
            if durable:
                os.fsync(file.fileno())
        if owner is not None:
            with contextlib.suppress(OSError):
                os.chown(temporary, *owner)
        os.chmod(temporary, file_creation_mode() if mode is None else mode)
        os.replace(temporary, path)
    except OSError as error:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        raise FileFailure(f"cannot write {path}: {reason(error)}") from None


def write_url(url, data):
    """An object store writes an object whole or not at all, and renaming one is a copy: the
    bytes go straight to their name."""
    try:
        fs, path = url_location(url)
        fs.pipe_file(path, data)
    except Exception as error:
        raise FileFailure(f"cannot write {url}: {url_failure(error)}") from None


def write_output(output, data):
    if is_url(output):
        return write_url(output, data)
    folder = os.path.dirname(output)
    if folder:
        try:
            os.makedirs(folder, exist_ok=True)
        except OSError as error:
            raise FileFailure(f"cannot make folder {folder}: {reason(error)}") from None
    write_atomically(output, data)


def keep_backup(target, data, backup):
    """The original, as `target + backup`, written whole before the target is touched; an
    existing backup is never replaced."""
    path = target + backup
    if os.path.lexists(path):
        raise FileFailure(f"backup {path} already exists; the file is left as it was")
    folder, name = os.path.split(path)
    try:
        descriptor, temporary = tempfile.mkstemp(prefix=f".{name}.", suffix=TEMPORARY_SUFFIX,
                                                 dir=folder or os.curdir)
        try:
            with os.fdopen(descriptor, "wb") as file:
                file.write(data)
                file.flush()
                os.fsync(file.fileno())
            shutil.copystat(target, temporary)
            try:
                # A link never replaces an existing name, so two runs cannot both keep one.
                os.link(temporary, path)
            except FileExistsError:
                raise FileFailure(f"backup {path} already exists; the file is left as it was")
            except OSError:  # a file system without hard links
                if os.path.lexists(path):
                    raise FileFailure(f"backup {path} already exists; the file is left as it was")
                os.rename(temporary, path)
        finally:
            with contextlib.suppress(OSError):
                os.unlink(temporary)
    except OSError as error:
        raise FileFailure(f"cannot write backup {path}: {reason(error)}") from None


def replace_in_place(subfile, read, data, rewritten, backup):
    """The input replaced by its rewrite, keeping its permission bits and owner (and a symbolic
    link to it), unless the rewrite is the same bytes. `read`: the input's status when `data`
    was read; a file changed since is left as it was, so no edit made meanwhile is lost.
    (WRITTEN or UNCHANGED, the file's stamp after; for a URL None: --update keeps no record
    of what was done to one.)"""
    if is_url(subfile):
        return replace_url_in_place(subfile, data, rewritten, backup), None
    target = os.path.realpath(subfile)
    if rewritten == data:
        return UNCHANGED, file_stamp(target)
    try:
        status = os.stat(target)
    except OSError as error:
        raise FileFailure(f"cannot read: {reason(error)}") from None
    if (status.st_size, status.st_mtime_ns) != (read.st_size, read.st_mtime_ns):
        raise FileFailure("changed while it was rewritten; left as it is")
    if backup:
        keep_backup(target, data, backup)
    write_atomically(target, rewritten, mode=stat.S_IMODE(status.st_mode), durable=True,
                     owner=(status.st_uid, status.st_gid))
    return WRITTEN, file_stamp(target)


def replace_url_in_place(url, data, rewritten, backup):
    if rewritten == data:
        return UNCHANGED
    if backup:
        try:
            fs, path = url_location(url + backup)
            there = fs.exists(path)
        except Exception as error:
            raise FileFailure(f"cannot write backup {url + backup}: {url_failure(error)}") \
                from None
        if there:
            raise FileFailure(f"backup {url + backup} already exists; the file is left as it was")
        write_url(url + backup, data)
    write_url(url, rewritten)
    return WRITTEN


# --- One input ----------------------------------------------------------------------------------

@dataclasses.dataclass
class Plan:
    """Everything a run does with each input; shared read-only by the workers."""
    dictionary: object
    naming: Naming
    rewrite: bool = False
    in_place: bool = False
    backup: Optional[str] = None
    update: bool = False
    dry_run: bool = False
    preview: bool = False
    words_mtime_ns: int = 0
    records: Optional[InPlaceRecords] = None


@dataclasses.dataclass
class Outcome:
    """What became of one input: its state (WRITTEN, UNCHANGED, UP_TO_DATE, FAILED), the output
    path written, why it failed, its preview when the run shows changes, and for --in-place the
    file's stamp as the run left it."""
    subfile: str
    state: str
    output: Optional[str] = None
    reason: Optional[str] = None
    changes: Optional[list] = None
    stamp: Optional[dict] = None


def is_up_to_date(subfile, plan):
    if plan.in_place:
        return plan.records is not None and plan.records.is_current(subfile)
    return output_is_current(subfile, plan.naming.output_for(subfile), plan.words_mtime_ns)


def process_one(subfile, plan):
    """One input through the run; every failure of the input is an Outcome, not an exception."""
    try:
        return process_or_fail(subfile, plan)
    except FileFailure as failure:
        return Outcome(subfile, FAILED, reason=str(failure))


def process_or_fail(subfile, plan):
    status = check_input(subfile)
    if plan.update and is_up_to_date(subfile, plan):
        return Outcome(subfile, UP_TO_DATE)
    data = read_input(subfile)
    name = subfile.rsplit("/", 1)[-1] if is_url(subfile) else os.path.basename(subfile)
    # A dry run converts too (in memory only), so that it fails where a real run would.
    output, changes = convert(plan.dictionary, name, data, plan.rewrite, preview=plan.preview)
    if plan.dry_run:
        return Outcome(subfile, UNCHANGED if plan.in_place and output == data else WRITTEN,
                       changes=changes)
    if plan.in_place:
        state, stamp = replace_in_place(subfile, status, data, output, plan.backup)
        return Outcome(subfile, state, subfile if state == WRITTEN else None, changes=changes,
                       stamp=stamp)
    path = plan.naming.output_for(subfile)
    write_output(path, output)
    return Outcome(subfile, WRITTEN, path, changes=changes)


# --- Showing ------------------------------------------------------------------------------------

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


def dictionary_options(args):
    """The Dictionary's keyword arguments the command line chooses."""
    return {"preserve_case": args.preserve_case, "plain_text": not args.raw_text,
            "order": "sorted" if args.sorted_keys else "file", "skip_styles": args.skip_style}


class Tally:
    """How many inputs ended in each state; the run's summary line."""

    def __init__(self):
        self.counts = {state: 0 for state in (WRITTEN, UNCHANGED, UP_TO_DATE, FAILED)}

    def add(self, state):
        self.counts[state] += 1

    def line(self):
        return "modify-subs: " + ", ".join(f"{count} {state}"
                                           for state, count in self.counts.items())


# --- The words file -----------------------------------------------------------------------------

# check_words lines for a file the pipelines still use as it is; every other line is a reason
# the words file cannot be used.
WORDS_WARNINGS = (" matches the empty text: its value ", " times: the file keeps its last value",
                  ", not text: it is used as ", " can never match its text ")


def json_syntax(error):
    """jsoncpp's syntax error ("* Line 1, Column 2\\n  Missing '}' ...") as one line."""
    lines = [line.strip() for line in str(error).splitlines() if line.strip()]
    first = [line[2:] if line.startswith("* ") else line for line in lines[:2]]
    return ": ".join(first) or one_line(error)


def words_problems(words, error):
    """Why a Dictionary could not be made from `words` (`error`), in the command's words: one
    line each, naming the key where there is one."""
    try:
        with open(words, "rb"):
            pass
    except OSError as failure:
        return [f"cannot read: {reason(failure)}"]
    try:
        problems = modify_subs.check_words(words)
    except Exception as failure:
        return [f"not valid JSON: {json_syntax(failure)}"]
    fatal = [problem for problem in problems
             if not any(warning in problem for warning in WORDS_WARNINGS)]
    return fatal or [module_failure(error)]


def load_dictionary(words, options):
    """The run's Dictionary (`options`: its keyword arguments), or None after its problems were
    said."""
    try:
        return modify_subs.Dictionary(words, **options)
    except Exception as error:
        for problem in words_problems(words, error):
            print(f"modify-subs: {words}: {problem}", file=sys.stderr)
        return None


def check(words, order):
    """--check: the words file's problems or 'no problems', and 1 when it cannot be used."""
    try:
        problems = modify_subs.check_words(words, order=order)
    except Exception as error:
        for problem in words_problems(words, error):
            print(f"modify-subs: {words}: {problem}", file=sys.stderr)
        return 1
    for problem in problems:
        print(problem)
    try:
        modify_subs.Dictionary(words)
    except Exception:
        return 1
    if not problems:
        print("no problems")
    return 0


# --- The batch ----------------------------------------------------------------------------------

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


@contextlib.contextmanager
def module_messages_silenced():
    """The module reports a failed file with a line of its own on the process's standard output
    or error (descriptors 1 and 2), in a different form per format. The command says per file
    what went wrong in one line of its own and keeps standard output for output paths, so while
    a batch runs those descriptors lead nowhere, and sys.stdout and sys.stderr, when they wrote
    to them, write to copies of the originals instead."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    redirected = []
    try:
        for attribute, descriptor in (("stdout", 1), ("stderr", 2)):
            stream = getattr(sys, attribute)
            with contextlib.suppress(Exception):
                stream.flush()
            original = os.dup(descriptor)
            replacement = None
            try:
                writes_to_descriptor = stream.fileno() == descriptor
            except Exception:  # a stream in memory (a test's capture) has no descriptor
                writes_to_descriptor = False
            if writes_to_descriptor:
                buffering = 1 if getattr(stream, "line_buffering", False) else -1
                replacement = open(original, "w", buffering=buffering, encoding=stream.encoding,
                                   errors=stream.errors, closefd=False)
                setattr(sys, attribute, replacement)
            os.dup2(devnull, descriptor)
            redirected.append((attribute, descriptor, original, stream, replacement))
        yield
    finally:
        for attribute, descriptor, original, stream, replacement in reversed(redirected):
            if replacement is not None:
                with contextlib.suppress(Exception):
                    replacement.flush()
                setattr(sys, attribute, stream)
            os.dup2(original, descriptor)
            os.close(original)
        os.close(devnull)


@contextlib.contextmanager
def interrupts_deferred():
    """A Ctrl-C while one file is reported takes effect once its report is whole: a file is
    reported once or not at all, never counted as reported and cut short."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    caught = []
    previous = signal.signal(signal.SIGINT, lambda number, frame: caught.append(number))
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)
    if caught:
        raise KeyboardInterrupt


def settled(subfile, result):
    """The Outcome a finished future holds; a fault of the command itself (an exception the
    step let through) fails that file only: the others still go on."""
    try:
        return result.result()
    except Exception as error:
        return Outcome(subfile, FAILED, reason=one_line(error))


def run_batch(step, subfiles, jobs, report):
    """`step` over every file on a pool of threads, each Outcome given to `report` in input
    order as soon as it and every file before it are done. Raises Interrupted on Ctrl-C, once
    the files already running have finished and been reported (the others are never started)."""
    reported = 0

    def report_next(subfile, result):
        nonlocal reported
        report(reported + 1, settled(subfile, result))
        reported += 1

    pool = ThreadPoolExecutor(max_workers=min(jobs, max(len(subfiles), 1)))
    pending = []
    try:
        for subfile in subfiles:
            pending.append((subfile, pool.submit(step, subfile)))
        for subfile, result in pending:
            wait([result])  # where Ctrl-C is taken
            with interrupts_deferred():
                report_next(subfile, result)
    except KeyboardInterrupt:
        with interrupts_ignored():
            for _, result in pending:
                result.cancel()
            pool.shutdown(wait=True)
            # A file that was running when the interrupt came has its outcome: say so.
            for subfile, result in [item for item in pending
                                    if not item[1].cancelled()][reported:]:
                report_next(subfile, result)
        raise Interrupted(reported, len(subfiles)) from None
    finally:
        pool.shutdown(wait=True, cancel_futures=True)


class Reporter:
    """Says what became of each input, in input order, and keeps the run's counts."""

    def __init__(self, subfiles, args, progress, stats, records):
        self.subfiles = subfiles
        self.args = args
        self.progress = progress
        self.stats = stats
        self.records = records
        self.tally = Tally()
        self.colour = sys.stdout.isatty()

    def __call__(self, done, outcome):
        subfile = outcome.subfile
        self.progress.clear()
        self.tally.add(outcome.state)
        if outcome.state == FAILED:
            print(f"modify-subs: {subfile}: {outcome.reason}", file=sys.stderr, flush=True)
        else:
            self.show(outcome)
        self.progress.update(done, subfile)

    def show(self, outcome):
        if outcome.stamp is not None and self.records is not None:
            self.records.note(outcome.subfile, outcome.stamp)
        if outcome.changes is not None:
            if self.args.diff:
                print_diff(outcome.subfile, outcome.changes, self.colour)
            if self.stats:
                self.stats.add(outcome.changes)
        if self.args.dry_run:
            if outcome.state != UP_TO_DATE:
                print(f"{outcome.subfile}: {len(outcome.changes)} of its texts would change",
                      flush=True)
        elif outcome.output and not self.args.quiet:
            print(outcome.output, flush=True)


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


def make_plan(args, dictionary, naming):
    plan = Plan(dictionary, naming, rewrite=args.rewrite, in_place=args.in_place,
                backup=args.backup, update=args.update, dry_run=args.dry_run,
                preview=args.dry_run or args.diff or args.stats)
    with open(args.words, "rb") as file:
        words_bytes = file.read()
        plan.words_mtime_ns = os.fstat(file.fileno()).st_mtime_ns
    if args.in_place:
        plan.records = InPlaceRecords(words_stamp(words_bytes, dictionary_options(args)))
    return plan


def run(args):
    if args.check:
        return check(args.words, dictionary_options(args)["order"])
    file_creation_mode()
    # A words file that cannot be used is the same failure for every file: said once, before
    # any file is touched.
    dictionary = load_dictionary(args.words, dictionary_options(args))
    if dictionary is None:
        return 1
    naming = Naming(args.output, export=not args.rewrite, in_place=args.in_place,
                    backup=args.backup)
    subfiles = expand(args.subfiles, args.recursive, naming)
    if not subfiles:
        print("modify-subs: no subtitle files found", file=sys.stderr)
        return 1
    clashes = collisions(subfiles, naming)
    if clashes:
        for subfile, why in clashes:
            print(f"modify-subs: {subfile}: {why}", file=sys.stderr)
        print("modify-subs: nothing written: give each input an output of its own (-o)",
              file=sys.stderr)
        return 1
    plan = make_plan(args, dictionary, naming)
    if plan.records is not None:
        plan.records.load(subfiles)
    stats = Stats(dictionary.keys()) if args.stats else None
    with module_messages_silenced():
        progress = Progress(len(subfiles),
                            len(subfiles) > PROGRESS_THRESHOLD and not args.quiet)
        reporter = Reporter(subfiles, args, progress, stats, plan.records)
        cluster_failure = None
        try:
            if args.scheduler is None:
                run_batch(lambda subfile: process_one(subfile, plan), subfiles, args.jobs,
                          reporter)
            else:
                import modify_subs_dask
                try:
                    modify_subs_dask.run_on_cluster(args.scheduler, plan, subfiles, reporter)
                except modify_subs_dask.ClusterFailure as failure:
                    cluster_failure = str(failure)
        finally:
            progress.clear()
            record_failures = plan.records.save() if plan.records is not None else []
    for path, why in record_failures:
        print(f"modify-subs: {path}: {why}", file=sys.stderr)
    if cluster_failure:
        print(f"modify-subs: {cluster_failure}", file=sys.stderr)
        return 1
    if stats:
        stats.print()
    if not args.quiet and not args.dry_run:
        print(reporter.tally.line(), file=sys.stderr)
    return 1 if reporter.tally.counts[FAILED] or record_failures else 0


if __name__ == "__main__":
    # Run as `python -m modify_subs_cli`: through the module under its own name, whose classes a
    # cluster's workers can find when its Plan and Outcomes are pickled.
    import modify_subs_cli
    sys.exit(modify_subs_cli.main())
