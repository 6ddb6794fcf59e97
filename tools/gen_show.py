#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a realistic show file of any size, for benchmarks and manual load tests.

The output is deterministic for a given seed and cue count: the same arguments give the same
bytes on every machine. It is written in the indented form the tools write themselves (two
spaces, ": " after keys, raw UTF-8, no final line break), so a read and an indented write of it
give back the same bytes.

    tools/gen_show.py --cues 10000 --out build/bench/json_data/show_10000.json

About 2.6 kB per cue: 1,000 cues make 2.6 MB, 100,000 cues 262 MB.
"""

import argparse
import json
import os
import random
import sys

GROUP_KEYS = ("params", "secondaryParams", "tertiaryParams", "quaternaryParams")

PATTERNS = ("Still", "Beam", "Wave", "Chase", "Pulse", "Sparkle", "Rainbow", "Strobe Burst",
            "Lauflicht", "Farbwechsel", "Comet", "Scanner", "Twinkle", "Fire", "Breathe")
SHAPES = ("FORWARD", "BACKWARD", "RADIAL", "RADIAL_REVERSE", "RANDOM", "SPIRAL", "MIRROR")
TRANSITIONS = ("NONE", "NONE", "NONE", "FADE", "CROSSFADE", "BLACKOUT", "WIPE")
NAME_WORDS = ("Intro", "Strophe", "Refrain", "Brücke", "Übergang", "Finale", "Zugabe", "Pause",
              "Blau", "Grün", "Weiß", "Rot", "Gelb", "Wärme", "Kälte", "Nebel", "Blitz", "Ruhe",
              "Höhepunkt", "Tanz", "Süd", "Nord", "Drop", "Build", "Break", "Outro", "Größe",
              "Bühne", "Licht", "Schatten")
WAVES = ("SINE", "SQUARE", "SAW", "TRIANGLE")
FLOAT_FIELDS = ("brightness", "background", "intensity", "motion", "speed", "energy",
                "variance", "attack", "decay", "motionSpeed")
SWITCHES = ("blackout", "blackoutOnSilence", "allowBlackout", "allowBlinder", "allowStrobe",
            "allowFog", "allowEffect")


def unit_float(rng):
    """A 0..1 setting: mostly two decimals as a person would set it, some at full precision."""
    if rng.random() < 0.1:
        return rng.random()
    return round(rng.randint(0, 100) / 100, 2)


def group_block(rng):
    block = {
        "patternId": rng.choice(PATTERNS),
        "paletteId": "" if rng.random() < 0.3 else f"palette-{rng.randint(1, 64)}",
        "fxPaletteId": "" if rng.random() < 0.6 else f"fx-{rng.randint(1, 16)}",
    }
    for key in FLOAT_FIELDS:
        block[key] = unit_float(rng)
    block["audioReactivity"] = rng.random() < 0.7
    block["shape"] = rng.choice(SHAPES)
    block["blackout"] = rng.random() < 0.05
    block["blackoutOnSilence"] = rng.random() < 0.2
    for key in SWITCHES[2:]:
        block[key] = rng.random() < 0.8
    # Fields the tools do not know, which they must carry through unchanged.
    if rng.random() < 0.5:
        block["layer"] = rng.randint(0, 7)
    if rng.random() < 0.25:
        block["lfo"] = {"wave": rng.choice(WAVES), "rate": unit_float(rng),
                        "phase": rng.randrange(0, 360, 15)}
    if rng.random() < 0.3:
        block["zones"] = sorted(rng.sample(range(1, 17), rng.randint(0, 4)))
    return block


def cue(rng, number):
    words = rng.sample(NAME_WORDS, rng.randint(1, 3))
    item = {
        "name": f"{number:05d} " + " ".join(words),
        "duration": -1 if rng.random() < 0.05 else rng.randrange(1000, 240000, 250),
        "transition": {"type": rng.choice(TRANSITIONS),
                       "duration": rng.choice((0, 0, 250, 500, 1000, 2000, 4000))},
    }
    # Group 1 is nearly always set; the others are absent or null now and then.
    presence = (0.98, 0.9, 0.75, 0.5)
    for key, chance in zip(GROUP_KEYS, presence):
        roll = rng.random()
        if roll < chance:
            item[key] = group_block(rng)
        elif roll < chance + (1 - chance) / 2:
            item[key] = None
    if rng.random() < 0.2:
        item["color"] = {"r": rng.randint(0, 255), "g": rng.randint(0, 255),
                         "b": rng.randint(0, 255)}
    if rng.random() < 0.1:
        item["tags"] = rng.sample(("live", "intro", "loud", "calm", "Zugabe"), rng.randint(0, 3))
    return item


def write_show(out, cues, seed):
    rng = random.Random(f"{seed}:{cues}")
    head = {
        "name": f"Sommerfest Bühne Süd ({cues} Cues)",
        "ID": f"show-{seed:04d}-{cues}",
        "description": "Erzeugte Show für Messungen: Übergänge, Farbwechsel und Effekte.",
    }
    text = json.dumps({"show": head}, indent=2, ensure_ascii=False)
    # Reopen the show object to append the cue list after its last member.
    out.write(text[:-6] + ',\n    "patternCue": [')
    for number in range(1, cues + 1):
        body = json.dumps(cue(rng, number), indent=2, ensure_ascii=False)
        out.write(("\n      " if number == 1 else ",\n      ") + body.replace("\n", "\n      "))
    out.write("\n    ]\n  }\n}" if cues else "]\n  }\n}")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cues", type=int, required=True, help="number of cues")
    parser.add_argument("--seed", type=int, default=1, help="seed (default 1)")
    parser.add_argument("--out", required=True, help="output file")
    args = parser.parse_args(argv)
    if args.cues < 0:
        parser.error("--cues must not be negative")
    tmp = args.out + ".part"
    with open(tmp, "w", encoding="utf-8", newline="\n") as out:
        write_show(out, args.cues, args.seed)
    os.replace(tmp, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
