"""Delocalise SubRip (.srt), ASS/SSA (.ass, .ssa) and WebVTT (.vtt) subtitle files.

The format is chosen by the last four characters of `subfile`, ignoring ASCII case; any other
path gives "" and touches no file.
"""

from typing import Optional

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
