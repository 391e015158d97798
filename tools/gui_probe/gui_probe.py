#!/usr/bin/env python3
"""Reads screenshots of the running program for scripts/gui-e2e.sh.

Every command takes a screenshot of the whole screen (PNG, converted through ImageMagick's
/usr/bin/convert) and positions in the main window's client area, whose top-left corner on the
screen is given as OX OY. Commands print what they found; the exit status is 0 when the check
holds and 1 when it does not (2 for bad arguments), so the caller can poll until the screen shows
what it waits for.

Geometry of the tone grid (client pixels, view slider at its start position 3000): dot D is
centred on x = 6 D, tone row R on y = 6 R. Behind every even dot a light-grey stripe (235) with a
silver band (192) at rows 46..49; a placed dot is a 7 x 7 box, white border, 5 x 5 inside in the
colour of its level. The ruler under the grid (y 96..105) is (224, 255, 255).
"""

import subprocess
import sys

CONVERT = "/usr/bin/convert"  # by full path: a stand-in convert may come first on PATH

WHITE = (255, 255, 255)
STRIPE = (235, 235, 235)
BAND = (192, 192, 192)
RULER = (224, 255, 255)
COLOURS = {
    "blue": (0, 0, 255),
    "violet": (128, 0, 255),
    "green": (1, 128, 0),
    "red": (255, 0, 0),
    "orange": (255, 128, 0),
    "white": (255, 255, 255),
    "silver": (192, 192, 192),
    "darkblue": (0, 0, 164),
    "ruler": RULER,
    "lime": (0, 255, 0),  # the overview's pattern bar
}
GRID_HEIGHT = 96
VIEW_START = 3000
SLIDER = (420, 157, 362, 25)  # x, y, w, h of the view slider
PTT_LABEL = (740, 214, 50, 14)


class Shot:
    def __init__(self, path):
        ppm = subprocess.run([CONVERT, path, "-depth", "8", "ppm:-"], check=True,
                             stdout=subprocess.PIPE).stdout
        # P6 header: magic, width, height, maxval, each followed by one blank.
        fields, pos = [], 0
        while len(fields) < 4:
            while ppm[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while not ppm[pos:pos + 1].isspace():
                pos += 1
            fields.append(ppm[start:pos])
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError(f"{path}: not an 8-bit RGB picture")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = ppm[pos + 1:]
        self.ox = self.oy = 0

    def at(self, x, y):
        """Pixel at client position (x, y), or None off the screen."""
        sx, sy = self.ox + x, self.oy + y
        if not (0 <= sx < self.width and 0 <= sy < self.height):
            return None
        i = (sy * self.width + sx) * 3
        return tuple(self.data[i:i + 3])


def grid_x(view, dot):
    """Client x of dot's centre with the view slider at `view`."""
    return 6 * dot + view - VIEW_START


def find_origin(shot, win_x, win_y, win_w, win_h):
    """The client area's screen position: where the grid's stripe pattern starts.

    The menu bar (and any frame) sits above the client area, so the grid's top is searched for
    rather than assumed: the offset at which every even dot column shows the stripe, the silver
    band and the ruler below, and the odd columns between them are white.
    """
    best = None
    for dy in range(0, min(80, win_h - GRID_HEIGHT - 10)):
        for dx in range(0, 12):
            shot.ox, shot.oy = win_x + dx, win_y + dy
            hits = total = 0
            for dot in range(2, (win_w - dx) // 6 - 1, 2):
                x = 6 * dot
                total += 1
                if (shot.at(x, 3) == WHITE and shot.at(x, 4) == STRIPE and
                        shot.at(x, 47) == BAND and shot.at(x, 92) == STRIPE and
                        shot.at(x, 93) == WHITE and shot.at(x, 105) == RULER and
                        shot.at(x - 2, 30) == STRIPE and shot.at(x + 2, 30) == STRIPE and
                        shot.at(x - 3, 30) == WHITE and shot.at(x + 3, 30) == WHITE):
                    hits += 1
            if total and (best is None or hits > best[0]):
                best = (hits, total, dx, dy)
    if best is None or best[0] < 0.9 * best[1]:
        return None
    return win_x + best[2], win_y + best[3]


def mark_state(shot, cx, cy, colour):
    """Describes the 7 x 7 box centred on client (cx, cy): None when it is a mark of `colour`."""
    for y in range(cy - 3, cy + 4):
        for x in range(cx - 3, cx + 4):
            inside = abs(x - cx) <= 2 and abs(y - cy) <= 2
            want = colour if inside else WHITE
            got = shot.at(x, y)
            if got != want:
                return f"pixel ({x},{y}) is {got}, expected {want}"
    return None


def find_marks(shot, colour):
    """Centres (client x, y) of every mark of `colour` on the visible part of the grid."""
    found = []
    for cy in range(6, 91, 6):
        x = 0
        while x < shot.width - shot.ox:
            if shot.at(x, cy) == colour and mark_state(shot, x + 2, cy, colour) is None:
                found.append((x + 2, cy))
                x += 5
            else:
                x += 1
    return found


def column_state(shot, cx, dot):
    """Describes grid column `dot` centred on client x `cx`: None when it shows the background a
    restored column has (no mark; for an even dot the stripe and the band)."""
    for y in range(4, GRID_HEIGHT - 2):
        for x in range(cx - 2, cx + 3):
            got = shot.at(x, y)
            if dot % 2:
                want = WHITE
            elif y in (4, 93):
                want = WHITE  # the restored box's outline
            elif 45 <= y <= 50:
                want = WHITE if y in (45, 50) else BAND
            else:
                want = STRIPE
            if got != want:
                return f"pixel ({x},{y}) is {got}, expected {want}"
    return None


def find_thumb(shot):
    """Client x of the view slider's thumb centre: the longest run of near-white pixels along
    the slider's middle row (the groove is darker or tinted on both sides of the thumb)."""
    x0, y0, w, h = SLIDER
    y = y0 + h // 2
    best, run_start = (0, None), None
    for x in range(x0, x0 + w + 1):
        px = shot.at(x, y) if x < x0 + w else None
        bright = px is not None and min(px) >= 240 and max(px) - min(px) <= 8
        if bright and run_start is None:
            run_start = x
        elif not bright and run_start is not None:
            if x - run_start > best[0]:
                best = (x - run_start, run_start)
            run_start = None
    length, start = best
    return None if length < 5 else start + length // 2


def text_colour(shot, rect):
    """Counts the strongly red and strongly blue pixels in a label's rectangle."""
    x0, y0, w, h = rect
    red = blue = 0
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            r, g, b = shot.at(x, y)
            if r > 150 and g < 100 and b < 100:
                red += 1
            elif b > 150 and r < 100 and g < 100:
                blue += 1
    return red, blue


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    command, shot = argv[1], Shot(argv[2])
    args = argv[3:]
    if command == "origin":  # origin SHOT WIN_X WIN_Y WIN_W WIN_H
        origin = find_origin(shot, *map(int, args))
        if origin is None:
            print("the grid's stripe pattern is not in the window")
            return 1
        print(*origin)
        return 0
    shot.ox, shot.oy = int(args[0]), int(args[1])
    args = args[2:]
    if command == "mark":  # mark SHOT OX OY VIEW DOT ROW COLOUR
        view, dot, row, colour = int(args[0]), int(args[1]), int(args[2]), COLOURS[args[3]]
        problem = mark_state(shot, grid_x(view, dot), 6 * row, colour)
        print(problem or f"{args[3]} mark of dot {dot} row {row} at client "
              f"({grid_x(view, dot)},{6 * row})")
        return 1 if problem else 0
    if command == "no-mark":  # no-mark SHOT OX OY VIEW DOT
        view, dot = int(args[0]), int(args[1])
        problem = column_state(shot, grid_x(view, dot), dot)
        print(problem or f"column of dot {dot} shows its background")
        return 1 if problem else 0
    if command == "marks":  # marks SHOT OX OY COLOUR: prints "x,y" per mark
        print(" ".join(f"{x},{y}" for x, y in find_marks(shot, COLOURS[args[0]])))
        return 0
    if command == "thumb":  # thumb SHOT OX OY: prints the thumb's client x and y
        x = find_thumb(shot)
        if x is None:
            print("no slider thumb found")
            return 1
        print(x, SLIDER[1] + SLIDER[3] // 2)
        return 0
    if command == "ptt":  # ptt SHOT OX OY red|blue: the PTT label's text colour
        red, blue = text_colour(shot, PTT_LABEL)
        seen = "unclear"
        if red >= 10 and red > 2 * blue:
            seen = "red"
        elif blue >= 10 and blue > 2 * red:
            seen = "blue"
        print(f"PTT label text is {seen} ({red} red, {blue} blue pixels)")
        return 0 if seen == args[0] else 1
    if command == "pixels":  # pixels SHOT OX OY COLOUR X,Y...: each pixel has COLOUR
        colour = COLOURS[args[0]]
        for point in args[1:]:
            x, y = map(int, point.split(","))
            if shot.at(x, y) != colour:
                print(f"pixel ({x},{y}) is {shot.at(x, y)}, expected {args[0]} {colour}")
                return 1
        print(f"{args[0]} at {' '.join(args[1:])}")
        return 0
    print(f"unknown command {command}")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
