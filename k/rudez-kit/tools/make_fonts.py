#!/usr/bin/python3
"""Builds the interface's fonts from the packaged sources.

make_fonts.py INTER_WOFF2 CJK_COLLECTION OUT_DIR CJK_OUT

Writes OUT_DIR/InterVariable.ttf (the variable font, both axes), its static instances
OUT_DIR/Inter-400.ttf, Inter-500.ttf and Inter-600.ttf (opsz 14; the atlas builder cannot select
instances of a variable font), and CJK_OUT: the Simplified Chinese face of the CJK collection
(face 2; face 0 is the Japanese one), Brotli-packed.
"""
import os
import sys

import brotli
from fontTools.ttLib import TTCollection, TTFont
from fontTools.varLib import instancer


def write(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def font_bytes(font):
    from io import BytesIO
    out = BytesIO()
    font.save(out)
    return out.getvalue()


def main():
    woff2, collection, out_dir, cjk_out = sys.argv[1:5]
    os.makedirs(out_dir, exist_ok=True)
    os.makedirs(os.path.dirname(cjk_out), exist_ok=True)

    variable = TTFont(woff2)
    variable.flavor = None
    axes = {a.axisTag for a in variable["fvar"].axes}
    if axes != {"wght", "opsz"}:
        sys.exit(f"make_fonts: {woff2} has axes {sorted(axes)}, not wght and opsz")
    write(os.path.join(out_dir, "InterVariable.ttf"), font_bytes(variable))
    for weight in (400, 500, 600):
        instance = instancer.instantiateVariableFont(
            TTFont(woff2), {"wght": weight, "opsz": 14})
        instance.flavor = None
        write(os.path.join(out_dir, f"Inter-{weight}.ttf"), font_bytes(instance))

    face = TTCollection(collection, lazy=True).fonts[2]
    family = face["name"].getDebugName(1)
    if family != "Noto Sans CJK SC":
        sys.exit(f"make_fonts: face 2 of {collection} is {family}, not Noto Sans CJK SC")
    write(cjk_out, brotli.compress(font_bytes(face), quality=9, lgwin=24))


if __name__ == "__main__":
    main()
