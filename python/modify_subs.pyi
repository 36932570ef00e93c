"""Delocalise SubRip (.srt), ASS/SSA (.ass, .ssa) and WebVTT (.vtt) subtitle files.

The format is chosen by the last four characters of `subfile`, ignoring ASCII case; any other
path gives "" and touches no file.
"""

import os
from typing import Any, Optional, Union

# What the bytes methods and Dictionary.from_bytes take: any object with the buffer protocol.
_Bytes = Union[bytes, bytearray, memoryview]
# A bytes method's format: "srt", "ass", "ssa" or "vtt" in any case, or a file name whose last
# four characters choose as they do for `subfile`.
_Format = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

def modify_subs_py(subfile: str, replacementFile: str) -> str:
    """Export the replaced texts of `subfile` as "[Delocalized] <name>.json"; return its path or "".
    Keys are SubRip cue numbers, or the position 1..n of each ASS event or WebVTT cue."""

def overwrite_subs(subfile: str, replacementFile: str) -> str:
    """Write a rewritten copy of `subfile` as "[Delocalized] <name>", keeping its suffix
    ("EP01.SRT", "ep01.ssa"); return its path or "". A SubRip rewrite has CR LF line ends when
    the input's first line end is CR LF, LF otherwise; a WebVTT rewrite keeps every byte but
    those of the cue texts that the words change."""

def find_key_by_string_wrapper(
    py_dictionary: Optional[dict],
    target_string: Optional[str],
    search_array: Optional[str],
) -> str:
    """The key under "honorifics" whose list `search_array` holds `target_string`, or ""."""

class Change(tuple):
    """One text that a Dictionary changes (a named tuple)."""

    @property
    def index(self) -> int:
        """The export's key of the text: the cue number (SubRip), or the position 1..n of the ASS
        event or WebVTT cue."""
    @property
    def before(self) -> str:
        """The text as the file holds it (bytes that are not UTF-8 shown as U+FFFD)."""
    @property
    def after(self) -> str:
        """The text as the dictionary leaves it."""
    @property
    def matches(self) -> dict[str, int]:
        """Words-file key -> the number of matches it replaced in this text (only keys that
        matched)."""

class Dictionary:
    """A words file read and compiled once, for many calls and threads.

    Raises RuntimeError with the messages the pipelines raise: a missing or unreadable words
    file, and the first invalid key (every key is checked here). A words file that is not UTF-8
    and has no byte-order mark is decoded by its own guess.

    It pickles as the words file's bytes as read when it was made, its options and its path, and
    unpickling compiles them again: a pickled Dictionary works in another process (a process
    pool, a cluster's worker) without access to the words file. copy.copy() and
    copy.deepcopy() give the object itself; it never changes.
    """

    def __init__(self, replacementFile: str, *, preserve_case: bool = False) -> None: ...
    @classmethod
    def from_bytes(cls, words: _Bytes, *, preserve_case: bool = False) -> "Dictionary":
        """The Dictionary the words file holding `words` makes, with the same options and the
        same exceptions; its path is None."""
    def __len__(self) -> int:
        """The number of keys."""
    @property
    def path(self) -> Optional[str]:
        """The words file it was made from; None when made by from_bytes."""
    @property
    def preserve_case(self) -> bool:
        """Whether each replacement takes the capitals of the match it replaces: all upper case
        for a match of two or more letters all upper case, else an upper-case first letter for a
        match whose first letter is upper case (ASCII letters; case is only ever raised)."""
    def keys(self) -> list[str]:
        """The keys in the order they run (ascending bytes), as Change.matches names them."""
    def replace(self, text: str, /) -> str:
        """`text` through every key, as a pipeline does for one subtitle text."""
    def export(self, subfile: str, /) -> str:
        """What modify_subs_py(subfile, self.path) does, without reading the words file again
        (byte for byte when preserve_case is off)."""
    def rewrite(self, subfile: str, /) -> str:
        """What overwrite_subs(subfile, self.path) does, without reading the words file again
        (byte for byte when preserve_case is off)."""
    def preview(self, subfile: str, /) -> list[Change]:
        """One Change for each text of `subfile` the dictionary changes, in file order; writes
        nothing. A file the pipelines cannot read gives their message and []."""
    def export_bytes(self, data: _Bytes, format: _Format) -> bytes:
        """The JSON document export() writes for a file holding `data`, byte for byte.

        `format` is "srt", "ass", "ssa" or "vtt" (any case), or a file name whose suffix chooses
        (it then names the file in messages); anything else raises ValueError. A failure that
        export() prints ("Not a WebVTT file: NAME", "Failed to load SSA file", ...) raises
        ValueError with that message; what export() raises is raised alike. Nothing is printed,
        nothing is written, and the interpreter lock is released meanwhile."""
    def rewrite_bytes(self, data: _Bytes, format: _Format) -> bytes:
        """The subtitle file rewrite() writes for a file holding `data`, byte for byte (in the
        input's own encoding); `format` and failures as for export_bytes()."""
    def preview_bytes(self, data: _Bytes, format: _Format) -> list[Change]:
        """What preview() gives for a file holding `data`; `format` and failures as for
        export_bytes()."""
    def __reduce__(self) -> tuple[Any, ...]: ...

def check_words(replacementFile: str, /) -> list[str]:
    """Every problem of the words file, one line each, in key order: each value that is not text
    (an array or object, which the pipelines refuse; a number, boolean or null, which they use
    as its text), each invalid key (with the message the pipelines raise), each key that matches
    the empty text, each member name given more than once; or only "not a JSON object of pattern
    -> replacement". [] when there is none; raises RuntimeError when the file cannot be opened or
    read as JSON."""
