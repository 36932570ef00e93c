"""Delocalise SubRip (.srt), ASS/SSA (.ass, .ssa) and WebVTT (.vtt) subtitle files.

The format is chosen by the last four characters of `subfile`, ignoring ASCII case; any other
path gives "" and touches no file.
"""

from typing import Optional

__version__: str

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
    """

    def __init__(self, replacementFile: str, *, preserve_case: bool = False) -> None: ...
    def __len__(self) -> int:
        """The number of keys."""
    @property
    def path(self) -> str:
        """The words file it was made from."""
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

def check_words(replacementFile: str, /) -> list[str]:
    """Every problem of the words file, one line each, in key order: each invalid key (with the
    message the pipelines raise), each key that matches the empty text, each member name given
    more than once. [] when there is none; raises RuntimeError when the file cannot be opened or
    read as JSON."""
