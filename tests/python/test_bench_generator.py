"""The benchmark's generated corpus: the same seed gives the same bytes, the files are what they
claim to be, and the dictionaries mean the same to Python's `re` as to the module."""

import json
import re
import sys
from pathlib import Path

import pytest

BENCH = Path(__file__).resolve().parents[2] / "bench"
sys.path.insert(0, str(BENCH))

import generate  # noqa: E402
import peer_pysubs2  # noqa: E402

pysubs2 = pytest.importorskip("pysubs2")

# Syntax that ECMAScript and Python's re read differently or that only one of them has.
NON_COMMON_SYNTAX = re.compile(r"\(\?[^:]|\\[AZzGQEdDpPkK]|\{\d|\$(?!\d)")


@pytest.mark.parametrize("make, size", [
    (generate.make_srt, 300), (generate.make_ass, 300), (generate.make_dictionary, 300),
])
def test_same_seed_same_output_other_seed_other_output(make, size):
    assert make(size, 7) == make(size, 7)
    assert make(size, 7) != make(size, 8)


def test_corpus_files_are_written_deterministically(tmp_path):
    first = generate.generate(tmp_path / "a", seed=3)
    second = generate.generate(tmp_path / "b", seed=3)
    assert first.keys() == second.keys()
    for role in first:
        assert first[role].read_bytes() == second[role].read_bytes(), role


@pytest.mark.parametrize("cues", [300, 1500])
def test_srt_has_the_cue_count_and_realistic_texts(cues):
    text = generate.make_srt(cues)
    subs = pysubs2.SSAFile.from_string(text, format_="srt")
    assert len(subs) == cues
    assert "<i>" in text and "-san" in text and "senpai" in text.lower()
    assert any("\\N" in event.text for event in subs)  # cues of several lines
    assert [int(block.split("\n", 1)[0]) for block in text.split("\n\n")] == list(range(1, cues + 1))


@pytest.mark.parametrize("dialogues", [300, 3000])
def test_ass_has_the_dialogue_count_comments_tags_and_commas(dialogues):
    text = generate.make_ass(dialogues)
    lines = text.splitlines()
    assert lines[0] == "[Script Info]"
    assert "[V4+ Styles]" in lines and "[Events]" in lines
    assert sum(line.startswith("Dialogue: ") for line in lines) == dialogues
    assert any(line.startswith("Comment: ") for line in lines)
    subs = pysubs2.SSAFile.from_string(text, format_="ass")
    spoken = [event for event in subs if not event.is_comment]
    assert len(spoken) == dialogues
    assert any("{\\i1}" in event.text for event in spoken)
    assert any("{\\pos(" in event.text for event in spoken)
    assert any("," in event.text for event in spoken)  # commas inside the Text field


@pytest.mark.parametrize("size", generate.DICTIONARY_SIZES)
def test_dictionary_patterns_stay_in_the_common_subset(size):
    words = generate.make_dictionary(size)
    assert len(words) == size
    for key, value in words.items():
        re.compile(key, re.IGNORECASE)
        assert not NON_COMMON_SYNTAX.search(key), key
        groups = re.compile(key).groups
        for reference in re.findall(r"\$(\d)", value):
            assert int(reference) <= groups, (key, value)
    assert sum("$1" in value for value in words.values()) >= 3
    assert json.loads(json.dumps(words)) == words


def test_most_patterns_rarely_match_and_the_frequent_ones_often():
    texts = [event.text for event in
             pysubs2.SSAFile.from_string(generate.make_srt(1500), format_="srt")]
    words = generate.make_dictionary(300)
    hits = {key: sum(bool(re.search(key, text, re.IGNORECASE)) for text in texts) for key in words}
    rare = [key for key, count in hits.items() if count <= len(texts) // 100]
    assert len(rare) >= 0.8 * len(words)
    for key in ("-san\\b", "\\bsenpai\\b", "\\bnani\\b(\\?*)"):
        assert hits[key] >= len(texts) // 50, key


@pytest.mark.parametrize("value, text, pattern, expected", [
    ("$2$1", "ab", "(a)(b)", "ba"),
    ("$$", "a", "a", "$"),
    ("[$&]", "hi there", "hi", "[hi] there"),
    ("what$1", "Nani?!", r"\bnani\b(\?*)", "what?!"),
    ("a\\1b", "x", "x", "a\\1b"),
    ("$x", "x", "x", "$x"),
])
def test_peer_reads_replacements_as_ecmascript_does(value, text, pattern, expected):
    compiled = re.compile(pattern, re.IGNORECASE)
    assert compiled.sub(peer_pysubs2._python_template(value), text) == expected
