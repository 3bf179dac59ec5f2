#!/usr/bin/python3
"""Makes the application's private font VTArial.ttf from DejaVu Sans: the family is renamed
and '<' and '>' take the shapes of the micro and plus-minus signs, as the application's texts
write them.

    make_vtarial.py SOURCE.ttf OUTPUT.ttf
"""
import sys

from fontTools.ttLib import TTFont


def main(source, output):
    font = TTFont(source)
    cmap = font.getBestCmap()
    glyphs = font["glyf"]
    metrics = font["hmtx"]
    for code, model in ((ord("<"), 0xB5), (ord(">"), 0xB1)):
        target, shape = cmap[code], cmap[model]
        glyphs[target] = glyphs[shape]
        metrics[target] = metrics[shape]
    for record in font["name"].names:
        if record.nameID in (1, 16):
            record.string = "VTArial"
        elif record.nameID == 4:
            record.string = "VTArial"
        elif record.nameID == 6:
            record.string = "VTArial"
        elif record.nameID == 3:
            record.string = "VTArial Regular"
    font.save(output)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
