#!/usr/bin/env python3
"""Writes the DuckDB benchmark's CSV: the same bytes on every run.

    make_csv.py PATH [MEGABYTES]

Eight columns, no header row, LF line ends. Every field is non-empty and
none starts with a blank (the host's reader drops blanks after a separator,
DuckDB's keeps them), so that both readers must give the same strings.
Column 0 is a unique id and column 3 a city; the sorting job orders by
(3, 0), a total order. Cities use characters below U+E000 only, where the
order of UTF-8 bytes (DuckDB, Miller) is the order of UTF-16 code units
(the host). Other columns hold quoted commas, doubled quotes, quoted line
breaks, text beyond ASCII and characters beyond the BMP.
"""

import random
import sys

CITIES = ["Berlin", "Oslo", "Tokyo", "Lyon", "São Paulo", "Zürich", "Kraków", "Москва", "東京",
          "München", "Reykjavík", "Malmö", "Ålesund", "Łódź", "Αθήνα", "Seoul", "서울", "Cairo",
          "القاهرة", "Lima", "Québec", "Genève", "İstanbul", "Hà Nội", "Delhi", "दिल्ली", "Porto",
          "Sevilla", "Córdoba", "Tallinn"]
FIRST = ["Ann", "Bo", "Zoë", "Cy", "Dee", "Jürgen", "Åsa", "Łukasz", "Иван", "美咲", "José",
         "Siobhán", "Øyvind", "Chloé", "Nguyễn", "Ahmet", "Priya", "Mele"]
LAST = ["Smith", "Lund", "Ng", "Park", "Müller", "Öberg", "Kowalski", "Петров", "佐藤", "García",
        "O'Neill", "Næss", "Dubois", "Trần", "Yılmaz", "Sharma", "Tupou"]
WORDS = ["parcel", "left", "today", "invoice", "paid", "late", "fragile", "glass", "naïve",
         "café", "crème", "brûlée", "straße", "größe", "дверь", "窓", "🙂", "👍🏽", "résumé", "∑"]
STATUS = ["paid", "open", "refunded", "shipped", "cancelled"]


def quoted(text):
    return '"' + text.replace('"', '""') + '"'


def field(text, rng):
    """Quotes a field that needs it, and one in ten others."""
    if any(c in text for c in ',"\n') or rng.random() < 0.1:
        return quoted(text)
    return text


def note(rng, row):
    words = rng.choices(WORDS, k=rng.randint(3, 9))
    text = " ".join(words)
    if row % 3 == 0:
        text = text.replace(" ", ", ", 1)
    if row % 4 == 0:
        text = f'said "{words[0]}" twice'
    if row % 50 == 0:
        text = text + "\nsecond line"
    return text


def main():
    path = sys.argv[1]
    target = int(float(sys.argv[2]) * 1_000_000) if len(sys.argv) > 2 else 200_000_000
    rng = random.Random(18)
    written = 0
    row = 0
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        while written < target:
            chunk = []
            for _ in range(10_000):
                row += 1
                name = f"{rng.choice(LAST)}, {rng.choice(FIRST)}" if row % 5 == 0 else \
                    f"{rng.choice(FIRST)} {rng.choice(LAST)}"
                fields = [
                    str(row),
                    f"2024-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d} {rng.randint(0, 23):02d}:"
                    f"{rng.randint(0, 59):02d}",
                    name,
                    rng.choice(CITIES),
                    f"{rng.randint(0, 99999) / 100:.2f}",
                    f"SKU-{rng.randint(0, 999999):06d}",
                    note(rng, row),
                    rng.choice(STATUS),
                ]
                chunk.append(",".join(field(f, rng) for f in fields) + "\n")
            text = "".join(chunk)
            out.write(text)
            written += len(text.encode("utf-8"))


if __name__ == "__main__":
    main()
