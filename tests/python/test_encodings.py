"""Subtitle and words files in the encodings people have them in: UTF-16/32 with a byte-order
mark, legacy code pages, and what the rewrite writes back."""
import json
import shutil
from pathlib import Path

import pytest

import modify_subs

FIXTURES = Path(__file__).resolve().parent.parent / "fixtures"
PREFIX = "[Delocalized] "
UTF8_MARK = b"\xef\xbb\xbf"

SRT_WORDS = {"-san\\b": "", "hello": "Hi"}
ASS_WORDS = {"hello": "Bye", "-san\\b": ""}
ACCENT_WORDS = {"café": "coffee", "élève": "student", "€": "EUR"}


def stage(directory, fixture, name=None):
    path = directory / (name or Path(fixture).name)
    shutil.copyfile(FIXTURES / fixture, path)
    return path


def write_words(directory, words, encoding="utf-8", mark=b""):
    path = directory / "words.json"
    path.write_bytes(mark + json.dumps(words, ensure_ascii=False).encode(encoding))
    return path


def run(function, subfile, words):
    """Runs one pipeline; returns the output's bytes after checking the result names it."""
    extension = ".json" if function is modify_subs.modify_subs_py else subfile.suffix
    output = subfile.with_name(PREFIX + subfile.stem + extension)
    assert function(str(subfile), str(words)) == str(output)
    return output.read_bytes()


def exported(subfile, words):
    return json.loads(run(modify_subs.modify_subs_py, subfile, words).decode("utf-8"))


def rewritten(subfile, words):
    return run(modify_subs.overwrite_subs, subfile, words)


# --- Files with a byte-order mark ------------------------------------------------------------

MARKED = [
    pytest.param("srt/two_cues_utf16le.srt", "srt/two_cues.srt", "utf-16-le", b"\xff\xfe",
                 SRT_WORDS, id="srt-utf16le"),
    pytest.param("srt/two_cues_utf16be.srt", "srt/two_cues.srt", "utf-16-be", b"\xfe\xff",
                 SRT_WORDS, id="srt-utf16be"),
    pytest.param("srt/two_cues_utf32le.srt", "srt/two_cues.srt", "utf-32-le", b"\xff\xfe\0\0",
                 SRT_WORDS, id="srt-utf32le"),
    pytest.param("ass/basic_utf16le.ass", "ass/basic.ass", "utf-16-le", b"\xff\xfe",
                 ASS_WORDS, id="ass-utf16le"),
    pytest.param("ass/basic_utf16be.ass", "ass/basic.ass", "utf-16-be", b"\xfe\xff",
                 ASS_WORDS, id="ass-utf16be"),
    pytest.param("ass/basic_utf32be.ass", "ass/basic.ass", "utf-32-be", b"\0\0\xfe\xff",
                 ASS_WORDS, id="ass-utf32be"),
]


@pytest.mark.parametrize("fixture, utf8_fixture, codec, mark, words", MARKED)
def test_marked_file_gives_what_its_utf8_twin_gives_in_its_own_encoding(
        tmp_path, fixture, utf8_fixture, codec, mark, words):
    (tmp_path / "in").mkdir()
    (tmp_path / "ref").mkdir()
    subfile = stage(tmp_path / "in", fixture, "ep01" + Path(fixture).suffix)
    twin = stage(tmp_path / "ref", utf8_fixture, "ep01" + Path(fixture).suffix)
    words_in = write_words(tmp_path / "in", words)
    words_ref = write_words(tmp_path / "ref", words)

    expected = exported(twin, words_ref)
    assert any("Hi" in text or "Bye" in text for text in expected.values())  # a word replaced
    assert exported(subfile, words_in) == expected

    output = rewritten(subfile, words_in)
    assert output.startswith(mark)
    assert output == mark + rewritten(twin, words_ref).decode("utf-8").encode(codec)


def test_malformed_utf16_gives_one_replacement_character_per_fault(tmp_path):
    text = "1\n00:00:01,000 --> 00:00:02,000\nA\ud83dB\n\n2\n00:00:03,000 --> 00:00:04,000\nhello"
    raw = b"\xff\xfe" + text.encode("utf-16-le", "surrogatepass") + b"C"  # half a unit at the end
    subfile = tmp_path / "bad.srt"
    subfile.write_bytes(raw)
    words = write_words(tmp_path, SRT_WORDS)

    assert exported(subfile, words) == {"1": "A\ufffdB", "2": "Hi\ufffd"}
    expected = text.replace("\ud83d", "\ufffd").replace("hello", "Hi\ufffd")
    assert rewritten(subfile, words) == b"\xff\xfe" + expected.encode("utf-16-le")


def test_utf32_value_that_is_no_character_becomes_a_replacement_character(tmp_path):
    header = (FIXTURES / "ass/basic.ass").read_text(encoding="utf-8").split("[Events]")[0]
    events = ("[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
              "Effect, Text\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,hello \u2603\n")
    raw = (header + events).encode("utf-32-be").replace(
        "\u2603".encode("utf-32-be"), b"\x00\x11\x00\x00")  # U+110000
    subfile = tmp_path / "bad.ass"
    subfile.write_bytes(b"\0\0\xfe\xff" + raw)
    words = write_words(tmp_path, ASS_WORDS)

    assert exported(subfile, words) == {"1": "Bye \ufffd"}
    expected = header + events.replace("hello \u2603", "Bye \ufffd")
    assert rewritten(subfile, words) == b"\0\0\xfe\xff" + expected.encode("utf-32-be")


@pytest.mark.parametrize("codec, mark", [("utf-16-le", b"\xff\xfe"), ("utf-16-be", b"\xfe\xff"),
                                         ("utf-32-le", b"\xff\xfe\0\0"),
                                         ("utf-32-be", b"\0\0\xfe\xff")])
def test_marked_words_file_is_decoded_before_the_json_reader(tmp_path, codec, mark):
    subfile = stage(tmp_path, "srt/accents_windows1252.srt")
    words = write_words(tmp_path, ACCENT_WORDS, codec, mark)
    assert exported(subfile, words)["2"] == "L'student est déjà là… Ça coûte 5 EUR."


# --- Legacy code pages -----------------------------------------------------------------------

ACCENTS_EXPORT = {"1": "Un coffee crème, s'il vous plaît.",
                  "2": "L'student est déjà là… Ça coûte 5 EUR."}


@pytest.mark.parametrize("words_encoding", ["utf-8", "cp1252"])
def test_windows_1252_file_matches_accented_keys_and_is_written_back_in_it(
        tmp_path, words_encoding):
    subfile = stage(tmp_path, "srt/accents_windows1252.srt")
    words = write_words(tmp_path, ACCENT_WORDS, words_encoding)

    assert exported(subfile, words) == ACCENTS_EXPORT
    original = subfile.read_bytes().decode("cp1252")
    expected = (original.replace("café", "coffee").replace("élève", "student")
                .replace("€", "EUR"))
    assert rewritten(subfile, words) == expected.encode("cp1252")


def test_windows_1252_words_file_fixture_matches_its_subtitle_file(tmp_path):
    subfile = stage(tmp_path, "srt/accents_windows1252.srt")
    words = stage(tmp_path, "srt/words_windows1252.json")
    assert exported(subfile, words) == ACCENTS_EXPORT


def test_windows_1252_words_file_matches_a_utf8_subtitle_file(tmp_path):
    subfile = tmp_path / "accents.srt"
    subfile.write_bytes((FIXTURES / "srt/accents_windows1252.srt").read_bytes()
                        .decode("cp1252").encode("utf-8"))
    words = stage(tmp_path, "srt/words_windows1252.json")
    assert exported(subfile, words) == ACCENTS_EXPORT


SJIS_WORDS = {"田中さん": "Tanaka", "表": "table", "hello": "Bye"}


def test_shift_jis_file_keeps_its_backslashes(tmp_path):
    # 表 and ソ end in the byte 0x5C; read as iconv's SHIFT_JIS, every "\N" would be "¥N".
    subfile = stage(tmp_path, "ass/shift_jis.ass")
    words = write_words(tmp_path, SJIS_WORDS)

    assert exported(subfile, words) == {
        "1": "{\\i1}Tanaka、tableを見て！{\\i0}\\Nソフトはここです。",
        "2": "能力の予定table\\NBye"}
    original = subfile.read_bytes().decode("cp932")
    expected = original.replace("田中さん", "Tanaka").replace("表", "table").replace("hello", "Bye")
    output = rewritten(subfile, words)
    assert output == expected.encode("cp932")
    assert output.count(b"\\N") == 2


# Each decodes as the guessed code page, but not back to the same bytes (0xED 0x40 is one of
# CP932's duplicated kanji, written back as 0xFA 0x5C), or not at all (0x81 is undefined in
# Windows-1252): their bytes are used as they stand, as they always were.
UNDECODABLE = [
    pytest.param("田中さん、表を見て！hello ソフトはここです。".encode("cp932") + b"\xed\x40",
                 id="cp932-no-round-trip"),
    pytest.param("Un café crème, s'il vous plaît. hello déjà là.".encode("cp1252") + b"\x81",
                 id="windows-1252-undefined-byte"),
]


@pytest.mark.parametrize("text", UNDECODABLE)
def test_guess_that_does_not_round_trip_keeps_the_bytes(tmp_path, text):
    raw = b"1\n00:00:01,000 --> 00:00:02,000\n" + text
    subfile = tmp_path / "legacy.srt"
    subfile.write_bytes(raw)
    words = write_words(tmp_path, SRT_WORDS)

    assert rewritten(subfile, words) == raw.replace(b"hello", b"Hi")
    assert "Hi" in exported(subfile, words)["1"]


def test_rewrite_with_a_character_the_code_page_lacks_is_written_as_utf8(tmp_path):
    subfile = stage(tmp_path, "srt/accents_windows1252.srt")
    words = write_words(tmp_path, {"café": "кофе"})
    original = subfile.read_bytes().decode("cp1252")
    assert rewritten(subfile, words) == UTF8_MARK + original.replace("café", "кофе").encode("utf-8")


def test_ass_rewrite_falls_back_to_utf8_too(tmp_path):
    subfile = stage(tmp_path, "ass/shift_jis.ass")
    words = write_words(tmp_path, {"hello": "héllo ü"})  # ü is not in CP932
    original = subfile.read_bytes().decode("cp932")
    assert rewritten(subfile, words) == UTF8_MARK + original.replace("hello", "héllo ü").encode()
