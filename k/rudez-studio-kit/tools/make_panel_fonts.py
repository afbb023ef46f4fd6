#!/usr/bin/python3
"""Makes the panel label faces at build time.

usage: make_panel_fonts.py <fetched dir> <ukai.ttc> <serif cjk bold ttc> <sans cjk bold ttc>
                           <coverage json> <output dir>

The four display faces come from npm in unicode-range pieces (woff2); each is merged back into
one face. The variable digital face is instanced at its panel weight. The four CJK faces are cut
to Basic Latin plus the characters the panels may ask them for.
"""
import json
import os
import sys
import tempfile

from fontTools import subset
from fontTools.merge import Merger
from fontTools.ttLib import TTCollection, TTFont
from fontTools.varLib import instancer

DISPLAY = {
    # family key: (npm folder, file prefix, file suffix)
    "barlow": ("barlow-condensed", "barlow-condensed-", "-900-italic.woff2"),
    "serif": ("dm-serif-display", "dm-serif-display-", "-400-normal.woff2"),
    "script": ("lobster", "lobster-", "-400-normal.woff2"),
}
BASIC_LATIN = "".join(chr(c) for c in range(0x20, 0x7F))


def pieces(folder, prefix, suffix):
    files = sorted(f for f in os.listdir(folder) if f.startswith(prefix) and f.endswith(suffix))
    if not files:
        sys.exit(f"make_panel_fonts: no {prefix}*{suffix} in {folder}")
    # The Latin piece first, so that its glyphs win where pieces overlap.
    files.sort(key=lambda f: (f != prefix + "latin" + suffix, f))
    return [os.path.join(folder, f) for f in files]


def merge(paths, out):
    with tempfile.TemporaryDirectory() as tmp:
        plain = []
        for i, path in enumerate(paths):
            font = TTFont(path)
            font.flavor = None
            # Layout tables of the pieces do not merge reliably; panel labels need none.
            for tag in ("GSUB", "GPOS", "GDEF", "kern"):
                if tag in font:
                    del font[tag]
            p = os.path.join(tmp, f"{i}.ttf")
            font.save(p)
            plain.append(p)
        merged = Merger().merge(plain)
        merged.save(out)


def cjk_face(collection, face_name):
    for font in TTCollection(collection).fonts:
        names = {r.toUnicode() for r in font["name"].names if r.nameID in (1, 4)}
        if any(face_name in n for n in names):
            return font
    sys.exit(f"make_panel_fonts: no face {face_name!r} in {collection}")


def cut(font, text, out):
    options = subset.Options()
    options.layout_features = []
    options.name_IDs = ["*"]
    options.notdef_outline = True
    sub = subset.Subsetter(options)
    sub.populate(text=BASIC_LATIN + text)
    sub.subset(font)
    missing = [c for c in text if ord(c) not in font.getBestCmap()]
    if missing:
        sys.exit(f"make_panel_fonts: {out} lacks {''.join(missing)}")
    font.save(out)


def main():
    fetched, ukai, serif_cjk, sans_cjk, coverage_json, out_dir = sys.argv[1:7]
    os.makedirs(out_dir, exist_ok=True)
    with open(coverage_json, encoding="utf-8") as f:
        coverage = json.load(f)
    for key, (folder, prefix, suffix) in DISPLAY.items():
        merge(pieces(os.path.join(fetched, folder), prefix, suffix),
              os.path.join(out_dir, key + ".ttf"))
    orbitron = TTFont(pieces(os.path.join(fetched, "orbitron"), "orbitron-",
                             "-wght-normal.woff2")[0])
    orbitron.flavor = None
    instancer.instantiateVariableFont(orbitron, {"wght": 850}, inplace=True)
    orbitron.save(os.path.join(out_dir, "digital.ttf"))
    cut(cjk_face(ukai, "AR PL UKai CN"), coverage["brush"], os.path.join(out_dir, "brush.ttf"))
    cut(cjk_face(serif_cjk, "Noto Serif CJK SC"), coverage["engraved"],
        os.path.join(out_dir, "engraved.ttf"))
    cut(cjk_face(sans_cjk, "Noto Sans CJK SC"), coverage["stamp"],
        os.path.join(out_dir, "stamp.ttf"))
    cut(cjk_face(sans_cjk, "Noto Sans CJK SC"), coverage["block"],
        os.path.join(out_dir, "block.ttf"))


if __name__ == "__main__":
    main()
