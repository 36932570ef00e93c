"""Delocalise SubRip (.srt) and ASS/SSA (.ass) subtitle files."""

from typing import Optional

def modify_subs_py(subfile: str, replacementFile: str) -> str:
    """Export the replaced texts of `subfile` as "[Delocalized] <name>.json"; return its path or ""."""

def overwrite_subs(subfile: str, replacementFile: str) -> str:
    """Write a rewritten copy of `subfile` as "[Delocalized] <name>"; return its path or ""."""

def find_key_by_string_wrapper(
    py_dictionary: Optional[dict],
    target_string: Optional[str],
    search_array: Optional[str],
) -> str:
    """The key under "honorifics" whose list `search_array` holds `target_string`, or ""."""
