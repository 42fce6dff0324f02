#!/usr/bin/env python3
"""Draws the updater's pictures (our own artwork) with ImageMagick's convert, each once at its size
and once at twice its size (NAME@2x.png, for screens scaled by 2). The PNG files are kept in the
repository; run this only when the artwork changes."""
import os
import subprocess

FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"


def draw(name, size, *steps, background="xc:none", kind="PNG32"):
    width, height = (int(v) for v in size.split("x"))
    for scale, suffix in ((1, ""), (2, "@2x")):
        # The drawing commands keep their coordinates; the affine setting scales them, lines and text.
        args = ["convert", "-size", f"{width * scale}x{height * scale}", background,
                "-affine", f"{scale},0,0,{scale},0,0"]
        for step in steps:
            args += list(step)
        subprocess.run(args + [f"{kind}:{name}{suffix}.png"], check=True)


def paint(fill, stroke="none", width=1):
    return ("-fill", fill, "-stroke", stroke, "-strokewidth", str(width))


def shape(*commands):
    out = []
    for command in commands:
        out += ["-draw", command]
    return out


WINDOW = [paint("#FFFFFF", "#1E5AA8"), shape("rectangle 1,2 14,13"), paint("#1E5AA8"), shape("rectangle 1,2 14,4")]
GLOBE = [paint("#4FA3E0", "#1E5AA8", 1.5), shape("circle 30,18 30,3"),
         paint("none", "#FFFFFF", 1), shape("ellipse 30,18 6,15 0,360", "line 15,18 45,18", "line 17,10 43,10", "line 17,26 43,26")]
MONITOR = [paint("#D8DEE6", "#4A5560", 1.5), shape("rectangle 3,22 29,40"),
           paint("#2B6CB0"), shape("rectangle 6,25 26,37"),
           paint("#4A5560"), shape("rectangle 13,40 19,44", "rectangle 9,44 23,46")]
CHECK_BIG = [paint("none", "#FFFFFF", 6), shape("polyline 28,36 34,42 45,29"),
             paint("none", "#1FA336", 3.5), shape("polyline 28,36 34,42 45,29")]


def main():
    os.chdir(os.path.dirname(os.path.abspath(__file__)))
    draw("UP01", "16x16", *WINDOW)
    draw("UP02", "16x16", *WINDOW, paint("#1FA336"), shape("rectangle 9,6 12,10", "polygon 7,10 14,10 10.5,15"))
    draw("UP03", "16x16", *WINDOW, paint("#F2B705", "#8A6D00"), shape("polygon 11,6 15,15 7,15"),
         paint("#000000"), shape("rectangle 10.6,9 11.4,12", "rectangle 10.6,13.5 11.4,14.3"))
    draw("UP04", "16x16", *WINDOW, paint("#C0392B"), shape("polygon 5,9 9,5.5 13,9"),
         paint("#8B5A2B"), shape("rectangle 6,9 12,13"), paint("#FFFFFF"), shape("rectangle 8,10 10,13"))
    draw("UP05", "16x16", paint("none", "#1FA336", 2.5), shape("polyline 2,8 6,12 14,3"))
    draw("UP06", "16x16", paint("#F2B705", "#8A6D00"), shape("polygon 8,1 15,14 1,14"),
         paint("#000000"), shape("rectangle 7.4,5 8.6,10", "rectangle 7.4,11.5 8.6,12.5"))
    draw("T01", "48x48", *GLOBE, *MONITOR)
    draw("T02", "48x48", *GLOBE, *MONITOR, *CHECK_BIG)
    draw("CLOSE", "16x16", paint("none", "#FFFFFF", 2), shape("line 4,4 12,12", "line 12,4 4,12"))
    draw("STOP", "16x16", paint("#C0392B", "#7B241C"), shape("roundrectangle 3,3 12,12 1,1"))
    draw("INFO", "40x40", paint("#2B6CB0", "#1E5AA8"), shape("circle 20,20 20,2"),
         paint("#FFFFFF"), shape("circle 20,11 20,8.5", "roundrectangle 17.5,16 22.5,31 1,1"))
    draw("BACKGROUND", "478x372", paint("#2F7FD0"), shape("rectangle 0,0 477,33"),
         paint("#5AA0E6"), shape("rectangle 0,34 477,36"), paint("#F0F4FD"), shape("rectangle 0,306 477,371"),
         paint("none", "#2F7FD0"), shape("rectangle 0,0 476,370"),
         ("-font", FONT, "-pointsize", "13"), paint("#FFFFFF"), shape("text 12,22 '自动升级程序'"),
         background="gradient:#FFFFFF-#DCEBFA", kind="PNG24")
    draw("DIALOG", "372x164", paint("#2F7FD0"), shape("rectangle 0,0 371,31"),
         paint("none", "#2F7FD0"), shape("rectangle 0,0 370,162"),
         background="gradient:#FFFFFF-#E4EFFB", kind="PNG24")


if __name__ == "__main__":
    main()
