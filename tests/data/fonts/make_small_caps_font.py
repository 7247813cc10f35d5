#!/usr/bin/python3
"""Makes smallcaps-test.ttf: Liberation Sans (SIL Open Font License) cut to
the ASCII letters and renamed "Kyv Small Caps Test", with an OpenType
"smcp" feature that puts each lower-case letter's small capital in place:
here the capital glyph itself, which makes the feature's effect plain (a
full-size capital where a synthesised small capital is 0.8 of it).

Run: /usr/bin/python3 tests/data/fonts/make_small_caps_font.py tests/data/fonts
The font is committed; the tests never run this script.
"""
import string
import sys
from pathlib import Path

from fontTools import subset
from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.ttLib import TTFont

SOURCE = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"
FAMILY = "Kyv Small Caps Test"


def main(out):
    font = TTFont(SOURCE)
    options = subset.Options()
    options.layout_features = []
    # The copyright and the licence stay with the font.
    options.name_IDs = [0, 13, 14]
    options.notdef_outline = True
    sub = subset.Subsetter(options)
    sub.populate(text=string.ascii_letters + " .")
    sub.subset(font)
    cmap = font.getBestCmap()
    rules = "".join(f"  sub {cmap[ord(c)]} by {cmap[ord(c.upper())]};\n" for c in string.ascii_lowercase)
    addOpenTypeFeaturesFromString(font, "languagesystem DFLT dflt;\nlanguagesystem latn dflt;\n"
                                  f"feature smcp {{\n{rules}}} smcp;\n")
    name = font["name"]
    name.names = [n for n in name.names if n.nameID in (0, 13, 14)]
    for nid, text in ((1, FAMILY), (2, "Regular"), (4, FAMILY), (6, FAMILY.replace(" ", "") + "-Regular"),
                      (16, FAMILY), (17, "Regular")):
        name.setName(text, nid, 3, 1, 0x409)
        name.setName(text, nid, 1, 0, 0)
    font.save(str(Path(out) / "smallcaps-test.ttf"))


if __name__ == "__main__":
    main(sys.argv[1])
