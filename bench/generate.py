"""Seeded generator of benchmark inputs: SubRip and ASS files of anime-style English subtitles
and honorific dictionaries (JSON objects from ECMAScript pattern to replacement).

The same seed always gives the same bytes, so every implementation measured in one run, and
every later run, sees identical inputs.

Patterns stay inside the part of the ECMAScript grammar that Python's `re` reads the same way
(literals, \\b, \\w, \\s, classes, groups, alternation, ?, *, +), so the pure-Python peer does the
same work as the module. Texts are ASCII apart from the odd "♪", which is no word character in
either engine, so \\b and \\w agree between bytes and str matching too.

    python bench/generate.py OUT_DIR [--seed N]
"""

from __future__ import annotations

import argparse
import json
import random
from pathlib import Path

DEFAULT_SEED = 20261216

SRT_SIZES = (300, 1500, 15000)
ASS_SIZES = (300, 3000, 30000)
DICTIONARY_SIZES = (20, 300, 2000)

SURNAMES = (
    "Tanaka", "Suzuki", "Sato", "Takahashi", "Watanabe", "Ito", "Yamamoto", "Nakamura",
    "Kobayashi", "Kato", "Yoshida", "Yamada", "Sasaki", "Yamaguchi", "Matsumoto", "Inoue",
    "Kimura", "Hayashi", "Shimizu", "Saito", "Hoshino", "Aizawa", "Kurosawa", "Minami",
)
GIVEN_NAMES = (
    "Haruka", "Yuki", "Sakura", "Hinata", "Ren", "Sota", "Aoi", "Kaito", "Mio", "Riku",
    "Yui", "Hana", "Daiki", "Kenta", "Naruse", "Shiori", "Akane", "Takumi", "Emi", "Shun",
)
SUFFIXES = ("san", "kun", "chan", "sama", "senpai", "sensei", "dono")
ADDRESS_TERMS = (
    "Onii-chan", "Onee-chan", "Onii-san", "Onee-san", "Senpai", "Sensei", "Kaichou",
    "Ojou-sama", "Okaa-san", "Otou-san", "Obaa-chan", "Ojii-san",
)
# Japanese words that turn up now and then in fansubs, and the English a dictionary gives them.
RARE_WORDS = {
    "konnichiwa": "hello", "arigatou": "thank you", "itadakimasu": "let's eat",
    "gochisousama": "thanks for the meal", "tadaima": "I'm home", "okaeri": "welcome back",
    "sumimasen": "excuse me", "gomen": "sorry", "baka": "idiot", "sugoi": "amazing",
    "kawaii": "cute", "yatta": "I did it", "oyasumi": "good night", "ohayou": "good morning",
    "itte kimasu": "I'm off", "itterasshai": "take care", "ganbatte": "good luck",
    "daijoubu": "all right", "mou": "geez", "ne": "right", "bentou": "lunch box",
    "onigiri": "rice ball", "matsuri": "festival", "yukata": "summer kimono",
    "kouhai": "junior", "nakama": "comrades", "senpai-tachi": "seniors",
}
SENTENCES = (
    "{addr}, wait for me!",
    "{name}-{suffix}, are you coming to the {event} tomorrow?",
    "I made {n} rice balls for you, {addr}.",
    "Thank you, {name}-{suffix}.",
    "Nani?! That's impossible!",
    "It costs {n},{n3} yen, you know.",
    "{name}-{suffix}, the car is ready.",
    "Don't call me that, {given}!",
    "We have {n} minutes until the train leaves.",
    "{addr}... I always liked you.",
    "Hey, {given}-{suffix}! Over here!",
    "Is that {name}-{suffix}'s notebook?",
    "The student council meets at {n} o'clock.",
    "I'm not going to lose to you, {name}!",
    "{word}, everyone!",
    "Say it properly: {word}.",
    "Eh? {addr}, what are you doing here?",
    "I'll protect everyone, no matter what.",
    "Room {n}{n3}, second floor. Hurry!",
    "That's our {addr} for you.",
    "Why, {given}? Why didn't you tell me?",
    "I don't need your help, {name}-{suffix}.",
    "It's been {n} years since that day.",
    "Even so... I still believe in you.",
    "Nani? You ate my pudding again?",
    "{given}, {given2}, let's go home together.",
)
EVENTS = ("festival", "cultural fair", "sports day", "study camp", "fireworks", "club meeting")

# Patterns that fire on many texts; all dictionary sizes start with them. Keys apply in byte
# order, so the "-" suffix keys run before the "\\b" ones: "Onii-chan" is "Onii" by the time
# "\\bonii\\b" sees it, as in a real dictionary.
FREQUENT_PATTERNS = {
    "-san\\b": "",
    "-kun\\b": "",
    "-chan\\b": "",
    "-sama\\b": "",
    "\\bsenpai\\b": "senior",
    "\\bsensei\\b": "teacher",
    "\\bonii\\b": "big brother",
    "\\bonee\\b": "big sister",
    "\\bnani\\b(\\?*)": "what$1",
    "\\b(\\w+)-dono\\b": "Sir $1",
    "\\b(o)kaa\\b": "m$1m",
    "\\bkaichou\\b": "president",
}
SYLLABLES = (
    "ka", "ki", "ku", "ke", "ko", "sa", "shi", "su", "se", "so", "ta", "chi", "tsu", "te", "to",
    "na", "ni", "nu", "ne", "no", "ha", "hi", "fu", "he", "ho", "ma", "mi", "mu", "me", "mo",
    "ya", "yu", "yo", "ra", "ri", "ru", "re", "ro", "wa", "ga", "gi", "gu", "ge", "go", "za",
    "ji", "zu", "da", "de", "do", "ba", "bi", "bu", "be", "bo", "pa", "pi", "pu", "n",
)


def _romaji_word(rng: random.Random, syllables: int) -> str:
    return "".join(rng.choice(SYLLABLES) for _ in range(syllables))


def _rare_pattern(rng: random.Random) -> tuple[str, str]:
    """One pattern that matches rarely or never: a Japanese word, a name with its suffixes, a
    phrase across blanks, a plural or a class, in the shapes that real dictionaries use."""
    kind = rng.randrange(7)
    word = _romaji_word(rng, rng.randint(2, 4))
    if kind == 0:
        return f"\\b{word}\\b", word[::-1]
    if kind == 1:
        name = word.capitalize()
        return f"\\b({name})-(san|kun|chan|sama)\\b", "$1"
    if kind == 2:
        return f"\\b{word}\\s+{_romaji_word(rng, 2)}\\b", "phrase"
    if kind == 3:
        return f"\\b{word}(s)?\\b", f"thing$1"
    if kind == 4:
        return f"\\b[{word[0]}{word[0].upper()}]{word[1:]}\\b", "word"
    if kind == 5:
        return f"\\b({word}|{_romaji_word(rng, 3)})\\b", "either"
    return f"{word}-(sama|dono)\\b", "lord"


def make_dictionary(size: int, seed: int = DEFAULT_SEED) -> dict[str, str]:
    """A dictionary of `size` patterns: the frequent ones, the real Japanese words and the
    suffixed names of the texts, then generated rare patterns."""
    rng = random.Random(f"{seed}-dictionary-{size}")
    patterns: dict[str, str] = {}
    for key, value in FREQUENT_PATTERNS.items():
        if len(patterns) < size:
            patterns[key] = value
    occasional = [("\\b" + word.replace(" ", "\\s+") + "\\b", gloss)
                  for word, gloss in RARE_WORDS.items()]
    occasional += [(f"\\b{name}-sensei\\b", f"Mr. {name}") for name in SURNAMES]
    rng.shuffle(occasional)
    for key, value in occasional[: max(0, size // 6)]:
        if len(patterns) < size:
            patterns[key] = value
    while len(patterns) < size:
        key, value = _rare_pattern(rng)
        patterns.setdefault(key, value)
    return patterns


def _text_line(rng: random.Random) -> str:
    template = rng.choice(SENTENCES)
    given = rng.choice(GIVEN_NAMES)
    return template.format(
        addr=rng.choice(ADDRESS_TERMS),
        name=rng.choice(SURNAMES),
        given=given,
        given2=rng.choice([g for g in GIVEN_NAMES if g != given]),
        suffix=rng.choice(SUFFIXES),
        event=rng.choice(EVENTS),
        word=rng.choice(list(RARE_WORDS)).capitalize(),
        n=rng.randint(1, 99),
        n3=f"{rng.randint(0, 999):03d}",
    )


def _text_lines(rng: random.Random) -> list[str]:
    return [_text_line(rng) for _ in range(rng.choice((1, 1, 2, 2, 2, 3)))]


def _srt_time(ms: int) -> str:
    hours, ms = divmod(ms, 3_600_000)
    minutes, ms = divmod(ms, 60_000)
    seconds, ms = divmod(ms, 1000)
    return f"{hours:02d}:{minutes:02d}:{seconds:02d},{ms:03d}"


def _ass_time(ms: int) -> str:
    hours, ms = divmod(ms, 3_600_000)
    minutes, ms = divmod(ms, 60_000)
    seconds, ms = divmod(ms, 1000)
    return f"{hours:d}:{minutes:02d}:{seconds:02d}.{ms // 10:02d}"


def make_srt(cues: int, seed: int = DEFAULT_SEED) -> str:
    rng = random.Random(f"{seed}-srt-{cues}")
    blocks = []
    start = 1_000
    for number in range(1, cues + 1):
        lines = _text_lines(rng)
        roll = rng.random()
        if roll < 0.08:
            lines = [f"<i>{line}</i>" for line in lines]
        elif roll < 0.10:
            lines[-1] = f"♪ {lines[-1]} ♪"
        duration = rng.randint(900, 4_500)
        blocks.append(f"{number}\n{_srt_time(start)} --> {_srt_time(start + duration)}\n"
                      + "\n".join(lines) + "\n")
        start += duration + rng.randint(50, 1_500)
    return "\n".join(blocks)


ASS_HEADER = """\
[Script Info]
; Generated by bench/generate.py for the modify_subs benchmark
Title: Episode {episode}
ScriptType: v4.00+
WrapStyle: 0
ScaledBorderAndShadow: yes
YCbCr Matrix: TV.709
PlayResX: 1920
PlayResY: 1080

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, \
Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, \
Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,Arial,72,&H00FFFFFF,&H000000FF,&H00000000,&H7F000000,0,0,0,0,100,100,0,0,1,3.5,1.5,2,120,120,60,1
Style: Italic,Arial,72,&H00FFFFFF,&H000000FF,&H00000000,&H7F000000,0,-1,0,0,100,100,0,0,1,3.5,1.5,2,120,120,60,1
Style: Sign,Georgia,54,&H00202020,&H000000FF,&H00F0F0F0,&H00000000,-1,0,0,0,100,100,0,0,1,2,0,8,40,40,40,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
"""


def _ass_text(rng: random.Random) -> str:
    lines = _text_lines(rng)
    roll = rng.random()
    if roll < 0.10:
        lines[0] = "{\\i1}" + lines[0] + "{\\i0}"
    elif roll < 0.16:
        lines[0] = f"{{\\pos({rng.randint(100, 1800)},{rng.randint(60, 1000)})}}" + lines[0]
    elif roll < 0.19:
        lines[0] = "{\\fad(200,300)\\blur0.6}" + lines[0]
    return "\\N".join(lines)


def make_ass(dialogues: int, seed: int = DEFAULT_SEED) -> str:
    rng = random.Random(f"{seed}-ass-{dialogues}")
    out = [ASS_HEADER.format(episode=dialogues)]
    start = 1_000
    for _ in range(dialogues):
        duration = rng.randint(900, 4_500)
        style = "Italic" if rng.random() < 0.05 else "Default"
        speaker = rng.choice(GIVEN_NAMES) if rng.random() < 0.6 else ""
        out.append(f"Dialogue: 0,{_ass_time(start)},{_ass_time(start + duration)},{style},"
                   f"{speaker},0,0,0,,{_ass_text(rng)}\n")
        if rng.random() < 0.05:
            out.append(f"Comment: 0,{_ass_time(start)},{_ass_time(start + duration)},Default,,"
                       f"0,0,0,,TL note: keep the honorific here, {rng.choice(SURNAMES)}-san\n")
        start += duration + rng.randint(50, 1_500)
    return "".join(out)


def corpus_files(out_dir: Path) -> dict[str, Path]:
    """The file names of a corpus, by role ("srt300", "ass3000", "words2000", ...)."""
    files = {f"srt{n}": out_dir / f"srt_{n}.srt" for n in SRT_SIZES}
    files |= {f"ass{n}": out_dir / f"ass_{n}.ass" for n in ASS_SIZES}
    # The empty dictionary shows what a pipeline costs apart from the matching.
    files |= {f"words{n}": out_dir / f"honorifics_{n}.json" for n in (0, *DICTIONARY_SIZES)}
    return files


def generate(out_dir: Path, seed: int = DEFAULT_SEED) -> dict[str, Path]:
    """Writes the whole corpus into `out_dir` (created if missing) and returns its files."""
    out_dir.mkdir(parents=True, exist_ok=True)
    files = corpus_files(out_dir)
    for n in SRT_SIZES:
        files[f"srt{n}"].write_bytes(make_srt(n, seed).encode())
    for n in ASS_SIZES:
        files[f"ass{n}"].write_bytes(make_ass(n, seed).encode())
    for n in (0, *DICTIONARY_SIZES):
        document = json.dumps(make_dictionary(n, seed), indent=2, ensure_ascii=False)
        files[f"words{n}"].write_bytes(document.encode() + b"\n")
    return files


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir", type=Path)
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED)
    args = parser.parse_args()
    for role, path in generate(args.out_dir, args.seed).items():
        print(f"{role:10} {path} ({path.stat().st_size:,} bytes)")


if __name__ == "__main__":
    main()
