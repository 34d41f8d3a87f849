# The pencil sketch of the window icon as ImageMagick drawing commands, one
# stroke per line: every stroke is a slightly wobbling polyline drawn twice,
# once firm and once light and a little off, as a pencil goes over a line
# again. Used by make_images.sh and by data/icons/make_icons.sh.
BEGIN {
    srand(446)
    # three devices
    box(58, 62, 178, 158); box(268, 62, 388, 158); box(163, 278, 283, 374)
    # their knobs and antennas
    circle(92, 126, 14); circle(140, 126, 14); line(80, 62, 66, 24); dot(66, 24)
    circle(302, 126, 14); circle(350, 126, 14); line(376, 62, 392, 24); dot(392, 24)
    circle(197, 342, 14); circle(245, 342, 14); line(271, 278, 290, 244); dot(290, 244)
    # display slits
    line(80, 86, 156, 86); line(290, 86, 366, 86); line(185, 302, 261, 302)
    # routes: left to right, right down to the bottom one, bottom back to left
    curve(182, 100, 223, 70, 264, 100); head(264, 100, 1, 0.7)
    curve(330, 164, 340, 230, 288, 300); head(288, 300, -0.7, 0.7)
    curve(158, 320, 100, 280, 112, 164); head(112, 164, 0.05, -1)
    # hatching under the bottom device, a pencil habit
    for (i = 0; i < 6; i++) line(172 + i * 18, 392, 186 + i * 18, 380)
}
function j(a) { return (rand() - 0.5) * 2 * a }
function stroke(n, xs, ys,   pass, k, s) {
    for (pass = 0; pass < 2; pass++) {
        s = (pass == 0) ? "stroke-width 3.2 stroke \"#1a1a1a\"" : "stroke-width 1.4 stroke \"#555555\""
        printf "%s path %cM", s, 39
        for (k = 0; k < n; k++)
            printf " %.1f,%.1f", xs[k] + j(pass ? 1.8 : 0.6), ys[k] + j(pass ? 1.8 : 0.6)
        printf "%c\n", 39
    }
}
function line(x1, y1, x2, y2,   n, k, t, xs, ys, len) {
    len = sqrt((x2 - x1) ^ 2 + (y2 - y1) ^ 2)
    n = int(len / 18) + 2
    for (k = 0; k < n; k++) {
        t = k / (n - 1)
        xs[k] = x1 + (x2 - x1) * t + j(0.9); ys[k] = y1 + (y2 - y1) * t + j(0.9)
    }
    stroke(n, xs, ys)
}
# Corners overshoot a little, as quick lines do.
function box(x1, y1, x2, y2) {
    line(x1 - 5, y1, x2 + 4, y1 + 1); line(x2, y1 - 5, x2 + 1, y2 + 5)
    line(x2 + 5, y2, x1 - 3, y2 - 1); line(x1, y2 + 4, x1 - 1, y1 - 6)
}
function circle(cx, cy, r,   n, k, a, xs, ys) {
    n = 26
    for (k = 0; k < n; k++) {
        a = k / (n - 2) * 2 * 3.14159 + 0.6
        xs[k] = cx + (r + j(0.8)) * cos(a); ys[k] = cy + (r + j(0.8)) * sin(a)
    }
    stroke(n, xs, ys)
}
function dot(x, y) { circle(x, y, 4) }
function curve(x1, y1, cx, cy, x2, y2,   n, k, t, u, xs, ys) {
    n = 16
    for (k = 0; k < n; k++) {
        t = k / (n - 1); u = 1 - t
        xs[k] = u * u * x1 + 2 * u * t * cx + t * t * x2 + j(0.9)
        ys[k] = u * u * y1 + 2 * u * t * cy + t * t * y2 + j(0.9)
    }
    stroke(n, xs, ys)
}
# An open arrowhead at (x, y) pointing along (dx, dy).
function head(x, y, dx, dy,   l, px, py) {
    l = sqrt(dx * dx + dy * dy); dx /= l; dy /= l; px = -dy; py = dx
    line(x, y, x - 18 * dx + 10 * px, y - 18 * dy + 10 * py)
    line(x, y, x - 18 * dx - 10 * px, y - 18 * dy - 10 * py)
}
