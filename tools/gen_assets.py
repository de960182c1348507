#!/usr/bin/env python3
"""Generate the artwork, the sound and the starter best-time table of ぽてりん.

Run from the repository root:  /usr/bin/python3 tools/gen_assets.py
Everything is drawn procedurally with fixed seeds, so every run writes the same
bytes.  Needs only the Python standard library and Pillow.
"""
import math, os, random, struct, wave  # noqa: E401
from PIL import Image, ImageDraw, ImageFilter, ImageFont

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
ASSETS = os.path.join(ROOT, "assets")
EMBEDDED = os.path.join(ASSETS, "embedded")
RUNTIME = os.path.join(ASSETS, "runtime")
JP_FONT = "ipag.ttf"   # IPA Gothic, looked up in the system font folders; optional
WHITE = (255, 255, 255)

# ----------------------------------------------------------------- helpers
def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v

def smooth(e0, e1, x):
    t = clamp((x - e0) / (e1 - e0))
    return t * t * (3 - 2 * t)

def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))

def rgb(c):
    return tuple(int(clamp(round(v), 0, 255)) for v in c)

def norm(x, y, z):
    n = math.sqrt(x * x + y * y + z * z)
    return x / n, y / n, z / n

LIGHT = norm(-0.5, -0.6, 0.65)        # from the upper left, towards the viewer
HALF = norm(LIGHT[0], LIGHT[1], LIGHT[2] + 1.0)

def save_bmp(img, path):
    """256-colour, uncompressed, bottom-up Windows BMP; pure white stays pure white."""
    p = img.convert("RGB").quantize(256, method=Image.Quantize.MEDIANCUT,
                                    dither=Image.Dither.NONE)
    pal = (p.getpalette() + [0] * 768)[:768]
    best = min(range(256), key=lambda i: sum(255 - v for v in pal[3 * i:3 * i + 3]))
    pal[3 * best:3 * best + 3] = [255, 255, 255]
    p.putpalette(pal)
    p.save(path, "BMP")

def ball_sprite(size, seed, bumps=0):
    """Shaded sphere: (shade L, alpha L).  With bumps the edge is scalloped like foliage."""
    rng = random.Random(seed)
    shade, alpha = Image.new("L", (size, size), 0), Image.new("L", (size, size), 0)
    sp, ap = shade.load(), alpha.load()
    c, phase = size / 2.0, rng.uniform(0, math.pi)
    for y in range(size):
        for x in range(size):
            dx, dy = (x + 0.5 - c) / c, (y + 0.5 - c) / c
            d = math.hypot(dx, dy)
            rb = 0.97
            if bumps:   # round lobes with small notches between them
                rb = 0.86 + 0.11 * abs(math.sin(bumps * math.atan2(dy, dx) / 2 + phase)) ** 0.6
            a = smooth(rb, rb - 0.04, d)
            if a <= 0:
                continue
            s = min(d / rb, 0.999)
            nx, ny = (dx / d * s, dy / d * s) if d > 0 else (0.0, 0.0)
            nz = math.sqrt(1 - s * s)
            dif = max(0.0, nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2])
            v = 0.12 + 0.88 * dif + 0.25 * max(0.0, nx * HALF[0] + ny * HALF[1] + nz * HALF[2]) ** 12
            sp[x, y] = int(clamp(v) * 255)
            ap[x, y] = int(a * 255)
    if bumps:   # leaf texture: little lighter and darker flecks
        dr = ImageDraw.Draw(shade)
        for _ in range(size):
            x, y = rng.uniform(0, size), rng.uniform(0, size)
            r = rng.uniform(size * 0.015, size * 0.035)
            lift = 18 if (x + y) / (2 * size) < 0.55 else -16     # lighter on the lit side
            dr.ellipse((x - r, y - r * 0.7, x + r, y + r * 0.7),
                       fill=int(clamp(shade.getpixel((int(x), int(y))) + lift, 0, 255)))
        shade = shade.filter(ImageFilter.GaussianBlur(size / 140))
    return shade, alpha

def paste_ball(canvas, sprite, cx, cy, r, lo, hi):
    """Paste a sprite of radius r at (cx, cy), shade mapped to lo..hi (grey or RGB)."""
    shade, alpha = (im.resize((max(2, int(2 * r)),) * 2, Image.BILINEAR) for im in sprite)
    ramp = lambda band, a, b: band.point(lambda v: int(a + (b - a) * v / 255))
    if canvas.mode == "L":
        shade = ramp(shade, lo, hi)
    else:
        shade = Image.merge("RGB", [ramp(shade, a, b) for a, b in zip(lo, hi)])
    canvas.paste(shade, (int(cx - r), int(cy - r)), alpha)

# -------------------------------------------------------------------- tree
ROOTS = [  # start, bend, tip, width at the trunk
    ((300, 420), (255, 448), (200, 454), 36), ((342, 420), (392, 446), (444, 452), 36),
    ((300, 432), (288, 458), (262, 468), 26), ((344, 432), (360, 458), (388, 469), 26)]
def tree():
    S, W, H = 2, 642, 472
    img = Image.new("L", (W * S, H * S), 255)
    rng = random.Random(1201)
    dr = ImageDraw.Draw(img)
    # soft ground shadow under the tree
    sh = Image.new("L", img.size, 0)
    ImageDraw.Draw(sh).ellipse([S * v for v in (110, 395, 540, 478)], fill=130)
    img.paste(170, (0, 0), sh.filter(ImageFilter.GaussianBlur(16 * S)))
    # roots: tapered curves, rounded by a darker rim and a lighter ridge
    roots, mask = Image.new("L", img.size, 0), Image.new("L", img.size, 0)
    for (x0, y0), (x1, y1), (x2, y2), w0 in ROOTS:
        pts = [((1 - t) ** 2 * x0 + 2 * t * (1 - t) * x1 + t * t * x2,
                (1 - t) ** 2 * y0 + 2 * t * (1 - t) * y1 + t * t * y2)
               for t in (i / 16 for i in range(17))]
        for scale, lift, grey in ((1.0, 0.0, 80), (0.7, 0.22, 118), (0.35, 0.4, 150)):
            side = []
            for i, (x, y) in enumerate(pts):
                (ax, ay), (bx, by) = pts[max(i - 1, 0)], pts[min(i + 1, 16)]
                ln = math.hypot(bx - ax, by - ay)
                w = (w0 * (1 - i / 16) ** 0.7 + 1.5) * scale / 2
                side.append((x - (by - ay) / ln * w, y - lift * w + (bx - ax) / ln * w))
                side.insert(0, (x + (by - ay) / ln * w, y - lift * w - (bx - ax) / ln * w))
            ImageDraw.Draw(roots).polygon([(x * S, y * S) for x, y in side], fill=grey)
            if scale == 1.0:
                ImageDraw.Draw(mask).polygon([(x * S, y * S) for x, y in side], fill=255)
    img.paste(roots.filter(ImageFilter.GaussianBlur(1.5 * S)), (0, 0),
              mask.filter(ImageFilter.GaussianBlur(S)))

    # trunk widening towards the ground, shaded like a cylinder lit from the left
    def half_width(y):
        return 30 + 4 * smooth(280, 380, y) + 32 * smooth(365, 450, y) ** 2

    ys = range(280, 441, 3)
    bottom = [(321 + u * half_width(440), 440 + 8 * math.sqrt(1 - u * u))
              for u in (i / 20 - 1 for i in range(41))]
    outline = ([(321 - half_width(y), y) for y in ys] + bottom +
               [(321 + half_width(y), y) for y in reversed(ys)])
    mask = Image.new("L", img.size, 0)
    ImageDraw.Draw(mask).polygon([(x * S, y * S) for x, y in outline], fill=255)
    mask = mask.filter(ImageFilter.GaussianBlur(1.2 * S))
    bark = Image.new("L", img.size, 255)
    bp = bark.load()
    for y in range(275 * S, 466 * S):
        hw = half_width(min(y / S, 440))
        for x in range(180 * S, 462 * S):
            u = clamp((x / S - 321) / hw, -1, 1)
            lam = max(0.0, math.cos(math.asin(u) + 0.6))
            bp[x, y] = int(62 + 118 * lam - 25 * smooth(420, 450, y / S))
    bd = ImageDraw.Draw(bark)
    for i in range(11):   # bark furrows following the flare
        u0 = -0.82 + i * 0.164 + rng.uniform(-0.03, 0.03)
        pts = [((321 + (u0 + 0.05 * math.sin(t * 0.08 + 2 * i)) * half_width(t)) * S, t * S)
               for t in range(282, 446, 3)]
        bd.line(pts, fill=int(70 + 60 * max(0.0, math.cos(math.asin(u0) + 0.6))), width=int(1.5 * S))
    img.paste(bark, (0, 0), mask)
    # back foliage: a solid dark mass so the crown has no holes
    leaves = [ball_sprite(200, 40 + i, bumps=7 + 2 * i) for i in range(3)]
    base = Image.new("L", img.size, 0)
    ImageDraw.Draw(base).ellipse([S * v for v in (40, 30, 602, 345)], fill=255)
    img.paste(118, (0, 0), base.filter(ImageFilter.GaussianBlur(10 * S)))
    cx, cy, rx, ry = 321, 182, 292, 168
    for k in range(26):   # a ring of clusters makes the scalloped outline
        a = 2 * math.pi * k / 26 + rng.uniform(-0.05, 0.05)
        r = rng.uniform(52, 68)
        x, y = cx + (rx - r * 0.8) * math.cos(a), cy + (ry - r * 0.8) * math.sin(a)
        if y > 300 and abs(x - cx) < 90:
            y -= 12
        lit = 0.5 - 0.5 * math.cos(a + 2.3)          # upper-left side is brighter
        paste_ball(img, leaves[k % 3], x * S, y * S, r * S, 70 + 20 * lit, 160 + 50 * lit)
    # branches peeking between the clusters
    for (x1, y1, w) in ((190, 190, 16), (455, 180, 16), (320, 120, 18), (110, 265, 10),
                        (530, 262, 10), (250, 90, 9), (400, 85, 9)):
        pts = [(321 * S, 300 * S), ((321 + x1) / 2 * S, ((300 + y1) / 2 + 12) * S), (x1 * S, y1 * S)]
        dr.line(pts, fill=98, width=w * S, joint="curve")
        dr.line([(p[0] - w * S * 0.25, p[1]) for p in pts], fill=128, width=int(w * S * 0.35))
    # middle and front clusters, drawn top to bottom
    layers = ((34, 0.80, (46, 64), (95, 185)), (26, 0.62, (38, 54), (120, 215)),
              (14, 0.42, (30, 44), (140, 232)))
    for n, spread, (r0, r1), (lo, hi) in layers:
        spots = []
        for _ in range(n):   # uniformly inside the crown ellipse
            a, q = rng.uniform(0, 2 * math.pi), math.sqrt(rng.random()) * spread
            spots.append((cx + q * rx * math.cos(a), cy + q * ry * math.sin(a) - 6, rng.uniform(r0, r1)))
        for x, y, r in sorted(spots, key=lambda p: p[1]):
            lit = clamp(0.5 - 0.35 * (x - cx) / rx - 0.35 * (y - cy) / ry)
            paste_ball(img, leaves[rng.randrange(3)], x * S, y * S, r * S,
                       lo - 20 + 30 * lit, hi - 25 + 35 * lit)
    save_bmp(img.resize((W, H), Image.BOX), os.path.join(EMBEDDED, "tree.bmp"))

# ------------------------------------------------------------------ apples
APPLE_COLOURS = [   # (lit colour at the top, lit colour at the bottom, shadow)
    ((150, 135, 255), (115, 95, 235), (40, 25, 120)),     # blue-violet
    ((255, 165, 150), (245, 125, 115), (170, 60, 60)),    # salmon pink
    ((190, 240, 110), (60, 150, 40), (15, 80, 20)),       # light green to dark green
    ((190, 245, 250), (140, 220, 235), (50, 140, 170)),   # pale cyan
    ((255, 160, 40), (130, 125, 30), (70, 60, 10)),       # orange to olive
    ((175, 110, 55), (145, 85, 40), (65, 32, 12)),        # brown
    ((240, 45, 45), (210, 20, 30), (100, 0, 10)),         # red
    ((80, 200, 70), (45, 160, 50), (10, 80, 20)),         # green
    ((255, 250, 175), (250, 235, 140), (190, 160, 60)),   # pale yellow
]

def apple(index):
    top, bottom, dark = APPLE_COLOURS[index]
    S, W, H = 3, 97, 102
    img = Image.new("RGB", (W * S, H * S), WHITE)
    px = img.load()
    cx, cy, rx, ry = 48.5 * S, 59.0 * S, 44.0 * S, 42.0 * S
    for y in range(12 * S, H * S):
        for x in range(W * S):
            dy = (y + 0.5 - cy) / ry
            dx = (x + 0.5 - cx) / rx / (1 - 0.13 * smooth(-0.2, 1.0, dy))   # narrower below
            d = math.hypot(dx, dy)
            th = math.atan2(dx, -dy)           # 0 points up
            rb = (1 + 0.05 * math.cos(th) - 0.22 * math.exp(-(th / 0.36) ** 2)
                  - 0.05 * math.exp(-((abs(th) - math.pi) / 0.45) ** 2))
            if d >= rb:
                continue
            s = d / rb
            nx, ny = (dx / d * s, dy / d * s) if d > 0 else (0.0, 0.0)
            nz = math.sqrt(max(0.0, 1 - s * s))
            dif = max(0.0, nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2])
            shine = max(0.0, nx * HALF[0] + ny * HALF[1] + nz * HALF[2]) ** 30
            col = mix(top, bottom, smooth(-0.9, 0.9, dy))
            col = mix(dark, col, clamp(0.2 + 0.95 * dif))
            col = mix(col, dark, 0.55 * math.exp(-(th / 0.3) ** 2) * smooth(0.45, 0.95, s))
            col = mix(col, dark, 0.25 * smooth(0.85, 1.0, s))            # rim
            col = tuple(c * (1 + 0.012 * math.sin(th * 17 + 3 * s)) for c in col)  # skin streaks
            col = mix(col, WHITE, 0.9 * shine)
            px[x, y] = rgb(col)
    dr = ImageDraw.Draw(img)
    # stem: from the dent, curving up and to the right
    base_y = (cy - ry * 0.76)
    stem = [(cx + t * t * 7 * S, base_y - t * 20 * S) for t in (0, 0.25, 0.5, 0.75, 1.0)]
    dr.line(stem, fill=(95, 55, 20), width=int(4.5 * S), joint="curve")
    dr.line([(x - 1.2 * S, y) for x, y in stem[1:]], fill=(150, 100, 55), width=S)
    # leaf: a pointed oval up and to the right of the stem, its upper half lighter
    ox, oy, ln, ca, sa = cx + 3 * S, base_y - 11 * S, 24 * S, math.cos(-0.45), math.sin(-0.45)
    axis = [(ox + ca * ln * t, oy + sa * ln * t, 0.32 * ln * math.sin(math.pi * t) ** 0.8)
            for t in (i / 10 for i in range(11))]
    lower = [(x - sa * w, y + ca * w) for x, y, w in axis]
    upper = [(x + sa * w, y - ca * w) for x, y, w in axis]
    dr.polygon(lower + upper[::-1], fill=(70, 160, 45), outline=(30, 95, 25))
    dr.polygon(upper, fill=(105, 190, 70))
    dr.line([axis[0][:2], axis[9][:2]], fill=(35, 105, 30), width=S)
    save_bmp(img.resize((W, H), Image.BOX), os.path.join(EMBEDDED, "apple%d.bmp" % (index + 1)))

# ------------------------------------------------------------------ basket
def render_tub():
    """The wooden tub at 89 x 150: (picture, body mask, shadow mask)."""
    S, W, H = 4, 89, 150
    img = Image.new("RGB", (W * S, H * S), WHITE)
    mask = Image.new("L", img.size, 0)
    px, mp = img.load(), mask.load()
    rng = random.Random(77)
    n_staves = 11
    tones = [rng.uniform(0.88, 1.1) for _ in range(n_staves)]
    cx, ytop, ybot = 44.5 * S, 15.0 * S, 134.0 * S      # axis, centres of top and bottom
    at, ab, bt, bb = 42.5 * S, 37.0 * S, 12.0 * S, 10.0 * S  # ellipse radii at top and bottom
    wood, hoop = (172, 112, 58), (62, 44, 34)
    for y in range(H * S):
        for x in range(W * S):
            fx, fy = x + 0.5, y + 0.5
            t = clamp((fy - ytop) / (ybot - ytop))
            a, b = at + (ab - at) * t, bt + (bb - bt) * t
            u = (fx - cx) / a
            e_top = ((fx - cx) / at) ** 2 + ((fy - ytop) / bt) ** 2
            col = None
            if e_top <= 1.0:
                e_in = ((fx - cx) / (at - 3.5 * S)) ** 2 + ((fy - ytop - 0.6 * S) / (bt - 3.2 * S)) ** 2
                if e_in <= 1.0:   # the dark inside, the far wall a little lit
                    v = clamp((fy - (ytop - bt)) / (2 * bt))
                    col = mix((118, 74, 38), (28, 16, 8), smooth(0.1, 0.75, v))
                    phi = math.asin(clamp((fx - cx) / at, -1, 1))
                    if math.cos((phi + math.pi / 2) * n_staves * 2) > 0.96:
                        col = mix(col, (0, 0, 0), 0.35)
                else:              # the rim: cut ends of the staves
                    lit = 0.75 + 0.3 * clamp(-(fx - cx) / at)
                    col = mix((205, 150, 95), (120, 80, 45), clamp((fy - ytop) / bt * 0.5 + 0.5) * 0.6)
                    col = tuple(c * lit for c in col)
            elif abs(u) < 1.0:
                yf = math.sqrt(1 - u * u)
                if ytop + bt * yf < fy < ybot + b * yf:
                    phi = math.asin(u)
                    k = int((phi + math.pi / 2) / math.pi * n_staves)
                    loc = (phi + math.pi / 2) / math.pi * n_staves - k
                    lam = 0.3 + 0.85 * max(0.0, math.cos(phi + 0.55))
                    wave = 0.35 * math.sin(fy / S * 0.07 + k * 2.1)     # wood grain
                    grain = 0.5 + 0.5 * math.sin(2 * math.pi * (loc * 4.5 + wave))
                    col = tuple(c * tones[min(k, n_staves - 1)] * (1 - 0.16 * grain ** 4) for c in wood)
                    if loc < 0.07 or loc > 0.95:
                        col = mix(col, (50, 28, 12), 0.7)
                    for hh in (0.2, 0.78):   # two dark hoops
                        hc = ytop + (ybot - ytop) * hh + (bt + (bb - bt) * hh) * yf
                        off = (fy - hc) / (3.6 * S)
                        if abs(off) < 1:
                            col = mix(hoop, (150, 130, 115), 0.55 * max(0.0, 1 - (off + 0.4) ** 2 * 4))
                    col = mix(col, (40, 22, 10), 0.45 * smooth(ybot + b * yf - 7 * S, ybot + b * yf, fy))
                    col = tuple(c * lam for c in col)
            if col is not None:
                px[x, y] = rgb(col)
                mp[x, y] = 255
    shadow = Image.new("L", img.size, 0)
    ImageDraw.Draw(shadow).ellipse((cx - ab - 2 * S, ybot + bb - 6 * S,
                                    cx + ab + 3 * S, ybot + bb + 8 * S), fill=90)
    shadow = shadow.filter(ImageFilter.GaussianBlur(3 * S))
    return tuple(im.resize((W, H), Image.BOX) for im in (img, mask, shadow))

def baskets():
    body, mask, shadow = render_tub()
    plain = Image.new("RGB", body.size, WHITE)
    plain.paste((150, 150, 150), (0, 0), shadow.point(lambda v: v if v > 12 else 0))
    plain.paste(body, (0, 0), mask)
    save_bmp(plain, os.path.join(EMBEDDED, "basket.bmp"))
    save_bmp(plain, os.path.join(RUNTIME, "kago.bmp"))
    # lit up: red glow around it, red-tinted wood
    glow = mask.filter(ImageFilter.MaxFilter(7)).filter(ImageFilter.GaussianBlur(3))
    red = Image.new("RGB", body.size, WHITE)
    red.paste((255, 70, 50), (0, 0), glow.point(lambda v: int(v * 0.85)))
    r, g, b = body.split()
    tint = Image.merge("RGB", (r.point(lambda v: min(255, 60 + v)), g.point(lambda v: v * 3 // 5),
                               b.point(lambda v: v // 2)))
    red.paste(tint, (0, 0), mask)
    save_bmp(red, os.path.join(RUNTIME, "kagored.bmp"))

# ------------------------------------------------------------------ emblem
def emblem():
    S, W, H = 8, 47, 45
    img = Image.new("RGB", (W * S, H * S), WHITE)
    cx, cy, R = 23.5 * S, 22.5 * S, 21.8 * S
    paste_ball(img, ball_sprite(int(2 * R), 5), cx, cy, R, (5, 60, 20), (120, 210, 110))
    dr = ImageDraw.Draw(img)
    dr.ellipse((cx - R, cy - R, cx + R, cy + R), outline=(10, 85, 35), width=int(2.2 * S))
    r2 = R - 4.2 * S
    dr.ellipse((cx - r2, cy - r2, cx + r2, cy + r2), outline=(235, 250, 235), width=int(1.6 * S))
    try:
        font = ImageFont.truetype(JP_FONT, int(24 * S))
    except OSError:
        font = None
    if font:
        dr.text((cx, cy + 0.5 * S), "ぽ", font=font, fill=WHITE, anchor="mm",
                stroke_width=int(0.6 * S), stroke_fill=WHITE)
    else:   # a stylised apple when no Japanese font is present
        r3 = 8 * S
        dr.ellipse((cx - r3 - 3 * S, cy - r3 + 2 * S, cx + 3 * S, cy + r3 + 2 * S), fill=WHITE)
        dr.ellipse((cx - 3 * S, cy - r3 + 2 * S, cx + r3 + 3 * S, cy + r3 + 2 * S), fill=WHITE)
        dr.line((cx, cy - 5 * S, cx + 2 * S, cy - 11 * S), fill=WHITE, width=2 * S)
        dr.ellipse((cx + 2 * S, cy - 12 * S, cx + 9 * S, cy - 8 * S), fill=WHITE)
    save_bmp(img.resize((W, H), Image.BOX), os.path.join(EMBEDDED, "emblem.bmp"))

# ------------------------------------------------------------------- icons
FRUIT_SPOTS = [(9, 8), (16, 6), (23, 9), (6, 14), (13, 13), (20, 13), (26, 16),
               (10, 19), (17, 19), (23, 21)]        # on a 32 x 32 grid

def icon_small():
    pal = [(0, 0, 0), (18, 24, 20), (40, 58, 46), (68, 92, 74), (78, 48, 26), (120, 80, 45),
           (255, 255, 255)] + [rgb(c[0]) for c in APPLE_COLOURS]
    img = Image.new("P", (32, 32), 0)
    img.putpalette([v for c in pal for v in c])
    dr = ImageDraw.Draw(img)
    dr.polygon([(13, 20), (18, 20), (19, 28), (22, 31), (9, 31), (12, 28)], fill=4, outline=1)
    dr.line([(14, 21), (14, 29)], fill=5)
    for box in ((2, 3, 30, 25), (5, 0, 27, 20)):
        dr.ellipse(box, fill=1)
    for box in ((3, 4, 29, 24), (6, 1, 26, 19)):
        dr.ellipse(box, fill=2)
    dr.arc((3, 4, 29, 24), 165, 250, fill=3)
    dr.arc((6, 1, 26, 19), 190, 290, fill=3)
    for i, (x, y) in enumerate(FRUIT_SPOTS):
        dr.ellipse((x - 2, y - 2, x + 1, y + 1), fill=7 + i % 9)
        img.putpixel((x - 1, y - 1), 6)
    img.save(os.path.join(EMBEDDED, "icon.png"), "PNG", transparency=0)

def icon_large():
    S, N = 4, 256
    size = N * S
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    k = size / 32.0
    dr = ImageDraw.Draw(img)
    trunk = [(13.6, 18), (18.2, 18), (18.4, 26), (19.8, 29), (23.5, 31.3), (8.5, 31.3),
             (12, 29), (13.4, 26)]
    dr.polygon([(x * k, y * k) for x, y in trunk], fill=(86, 54, 30, 255))
    dr.line([(14.3 * k, 21 * k), (14 * k, 29 * k)], fill=(125, 85, 50, 255), width=int(0.8 * k))
    crown = ball_sprite(256, 90, bumps=9)
    for (x, y, r, lo, hi) in ((16, 13.5, 13.8, (20, 30, 24), (60, 84, 66)),
                              (10, 10, 8, (28, 40, 32), (80, 108, 86)),
                              (21, 9, 8, (28, 40, 32), (72, 100, 80)),
                              (16, 6, 7, (30, 44, 34), (90, 118, 94))):
        paste_ball(img, crown, x * k, y * k, r * k, lo, hi)
    fruit = ball_sprite(200, 3)
    for i, (x, y) in enumerate(FRUIT_SPOTS):
        top, _, dark = APPLE_COLOURS[i % 9]
        paste_ball(img, fruit, (x - 0.5) * k, (y - 0.5) * k, 2.3 * k, dark, top)
    img.resize((N, N), Image.BOX).save(os.path.join(EMBEDDED, "icon256.png"), "PNG")

# ------------------------------------------------------------------- sound
def chime():
    rate, n = 44100, 30870                                         # 0.7 s
    strikes = ((0.0, 1568.0, 1.0), (0.075, 2093.0, 0.9))        # G6 then C7
    partials = ((1.0, 1.0, 6.0), (2.76, 0.45, 11.0), (5.40, 0.22, 18.0), (8.93, 0.08, 28.0))
    data = []
    for i in range(n):
        t = i / rate
        v = 0.0
        for t0, f, amp in strikes:
            tt = t - t0
            if tt < 0:
                continue
            att = min(1.0, tt / 0.003)
            for ratio, a, decay in partials:
                v += amp * a * att * math.exp(-decay * tt) * math.sin(2 * math.pi * f * ratio * tt)
        v *= 0.5 - 0.5 * math.cos(math.pi * min(1.0, (n - 1 - i) / (0.12 * rate)))  # to silence
        data.append(v)
    scale = 32767 * 10 ** (-3 / 20) / max(abs(v) for v in data)    # peak at -3 dBFS
    with wave.open(os.path.join(RUNTIME, "Tyarin.wav"), "wb") as w:
        w.setparams((1, 2, rate, n, "NONE", "not compressed"))
        w.writeframes(struct.pack("<%dh" % n, *(int(round(v * scale)) for v in data)))

# ---------------------------------------------------------- data and lists
def time_text(ms):
    """95120 -> 0'01"35.120"""
    h, rest = divmod(ms, 3600000)
    m, rest = divmod(rest, 60000)
    s, milli = divmod(rest, 1000)
    return "%d'%02d\"%02d.%03d" % (h, m, s, milli)

def best_times():
    table = [("りんごちゃん", 35120), ("たろう", 48350), ("はなこ", 62780),
             ("ゆうき", 89400), ("さくら", 118000)]
    lines = []
    for name, ms in table:
        assert len(name.encode("cp932")) <= 16
        lines += [name, time_text(ms), str(ms)]
    with open(os.path.join(ASSETS, "besttime.txt"), "wb") as f:
        f.write("".join(l + "\r\n" for l in lines).encode("cp932"))

def resource_file():
    names = (["tree.bmp"] + ["apple%d.bmp" % i for i in range(1, 10)] +
             ["basket.bmp", "emblem.bmp", "icon.png", "icon256.png"])
    body = "".join("        <file>embedded/%s</file>\n" % n for n in names)
    text = ('<!DOCTYPE RCC>\n<RCC version="1.0">\n    <qresource prefix="/">\n'
            + body + "    </qresource>\n</RCC>\n")
    with open(os.path.join(ASSETS, "assets.qrc"), "w", encoding="utf-8", newline="\n") as f:
        f.write(text)

def main():
    for d in (EMBEDDED, RUNTIME):
        os.makedirs(d, exist_ok=True)
    tree()
    for i in range(9):
        apple(i)
    for make in (baskets, emblem, icon_small, icon_large, chime, best_times, resource_file):
        make()

if __name__ == "__main__":
    main()
