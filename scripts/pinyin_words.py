#!/usr/bin/env python3
"""Turns the word pinyin of the @pinyin-pro/data npm package, and for characters it lacks
(不 among them) the first reading in the pinyin-pro package's character table, into the
table the speech reads: one line a word, sorted by its UTF-8 bytes,
    word <TAB> syllables with tone numbers <TAB> cost
where the cost is -ln(frequency) * 100 (smaller is commoner; characters without a frequency
get the cost of the rarest word). Syllables carry 1-4, or 5 for the neutral tone; ü is v.

usage: pinyin_words.py DATA.tgz PINYIN-PRO.tgz OUT.tsv"""
import json
import math
import re
import sys
import tarfile
import unicodedata

TONES = {"\u0304": "1", "\u0301": "2", "\u030c": "3", "\u0300": "4"}


def numbered(syllable):
    tone = "5"
    letters = []
    for ch in unicodedata.normalize("NFD", syllable.lower()):
        if ch in TONES:
            tone = TONES[ch]
        elif ch == "\u0308":  # the diaeresis of ü
            letters[-1] = "v"
        else:
            letters.append(ch)
    plain = "".join(letters)
    if not plain.isascii() or not plain.isalpha():
        raise ValueError(syllable)
    return plain + tone


def character_readings(source):
    """The map in dict1: 'reading other readings': ['字', ...] (keys quoted or bare)."""
    readings = {}
    for key, body in re.findall(r"^    '?([^':\n]+)'?: \[([^\]]*)\]", source, re.M):
        for char in re.findall(r"'([^']+)'", body):
            readings.setdefault(char, key.split()[0])
    return readings


def main(data_package, pinyin_pro_package, out):
    with tarfile.open(data_package) as tgz:
        words = json.load(tgz.extractfile("package/json/complete.json"))
    with tarfile.open(pinyin_pro_package) as tgz:
        chars = character_readings(tgz.extractfile("package/dist/esm/data/dict1.mjs").read().decode("utf-8"))
    rows = {}
    rarest = 0
    for word, (pinyin, frequency) in words.items():
        syllables = pinyin.split()
        if len(syllables) != len(word):
            continue  # an entry whose syllables do not line up with its characters
        cost = int(round(-math.log(frequency) * 100)) if frequency > 0 else None
        rows[word] = [" ".join(numbered(s) for s in syllables), cost]
        rarest = max(rarest, cost or 0)
    for char, pinyin in chars.items():
        if char not in rows and len(char) == 1:
            rows[char] = [numbered(pinyin), None]
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        for word in sorted(rows, key=lambda w: w.encode("utf-8")):
            pinyin, cost = rows[word]
            f.write(f"{word}\t{pinyin}\t{cost if cost is not None else rarest}\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3])
