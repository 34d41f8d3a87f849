#!/usr/bin/env python3
"""Colours .kvc lines with a real editor's highlighting engine and checks the classes it gives.

    check_highlighting.py EDITOR DEFINITION --window-classes TOOL --cases FILE
                          [--examples DIR] [--venue GENERATOR]

EDITOR is kate (kate-syntax-highlighter), vim, nvim or gtksourceview (python3-gi); DEFINITION is the
editor's definition: kvc.xml, the folder holding syntax/ and ftdetect/, or kvc.lang.

Every editor gives each character one class: comment, device, doubtful, arrow, sensor, action, mapping,
range, error or plain. The test checks
  - the chosen parts of the lines in FILE (cases.txt) against the classes written there;
  - every character of those lines, of the example configurations, of a generated realistic venue
    (with faults) and of lines made at random from the language's pieces against the window's own
    colouring, printed by TOOL (window_classes);
  - that the editor picks the definition for a file named *.kvc.
"""
import argparse
import html.parser
import json
import os
import random
import subprocess
import sys
import tempfile

LETTERS = {"comment": "c", "device": "d", "doubtful": "w", "arrow": "a", "sensor": "s", "action": "t",
           "mapping": "m", "range": "r", "error": "e", "plain": "."}
NAMES = {letter: name for name, letter in LETTERS.items()}


def read_cases(path):
    """[(line, [(fragment, occurrence, class)])] from cases.txt."""
    cases = []
    with open(path, encoding="utf-8") as f:
        for raw in f.read().split("\n"):
            if raw.startswith("> "):
                cases.append((raw[2:], []))
            elif raw.startswith("  ") and " => " in raw and cases:
                fragment, cls = raw[2:].rsplit(" => ", 1)
                occurrence = 1
                head, sep, tail = fragment.rpartition(" @")
                if sep and tail.isdigit():
                    fragment, occurrence = head, int(tail)
                if cls not in LETTERS:
                    sys.exit("cases.txt: unknown class %r" % cls)
                cases[-1][1].append((fragment, occurrence, cls))
    return cases


# ---- Kate and the other KSyntaxHighlighting editors -------------------------------------------------

# The item data of kvc.xml, each shown in a colour of its own by a theme made for the test.
KATE_ITEMS = {"Comment": "c", "Device ID": "d", "Doubtful Device ID": "w", "Arrow": "a", "Sensor": "s",
              "Action": "t", "Mapping Value": "m", "Range": "r", "Error": "e"}


class SpanReader(html.parser.HTMLParser):
    """The text inside <pre>, each character with the colour of the span around it."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.inside = False
        self.chars = []

    def handle_starttag(self, tag, attrs):
        if tag == "pre":
            self.inside = True
        elif tag == "span":
            style = dict(attrs).get("style", "")
            color = None
            for part in style.split(";"):
                key, _, value = part.partition(":")
                if key.strip() == "color":
                    color = value.strip().lower()
            self.stack.append(color)

    def handle_endtag(self, tag):
        if tag == "pre":
            self.inside = False
        elif tag == "span" and self.stack:
            self.stack.pop()

    def handle_data(self, data):
        if self.inside:
            color = self.stack[-1] if self.stack else None
            self.chars.extend((c, color) for c in data)


def kate_classes(definition, path, work):
    data = os.path.join(work, "data")
    syntax_dir = os.path.join(data, "org.kde.syntax-highlighting", "syntax")
    themes = os.path.join(data, "org.kde.syntax-highlighting", "themes")
    os.makedirs(syntax_dir, exist_ok=True)
    os.makedirs(themes, exist_ok=True)
    with open(definition, encoding="utf-8") as f, open(os.path.join(syntax_dir, "kvc.xml"), "w") as g:
        g.write(f.read())
    colors = {}
    custom = {}
    for number, (item, letter) in enumerate(sorted(KATE_ITEMS.items()), start=1):
        color = "#0000%02x" % number
        colors[color] = letter
        custom[item] = {"text-color": color}
    theme = {"metadata": {"name": "kvc probe", "revision": 1},
             "text-styles": {"Normal": {"text-color": "#000000"}},
             "custom-styles": {"Korvane Routes": custom}}
    with open(os.path.join(themes, "kvc-probe.theme"), "w") as f:
        json.dump(theme, f)
    env = dict(os.environ, XDG_DATA_HOME=data)
    # No -s: the definition must be found from the file's name.
    out = subprocess.run(["kate-syntax-highlighter", "-f", "html", "-t", "kvc probe", path], env=env,
                         capture_output=True, text=True, check=True)
    if out.stderr.strip():
        sys.exit("kate-syntax-highlighter warns about the definition:\n" + out.stderr)
    if "Definition (Korvane Routes)" not in out.stdout:
        sys.exit("kate-syntax-highlighter did not pick the definition for %s:\n%s" % (path, out.stdout[:600]))
    reader = SpanReader()
    reader.feed(out.stdout)
    lines = [""]
    for char, color in reader.chars:
        if char == "\n":
            lines.append("")
        else:
            lines[-1] += colors.get(color, ".")
    # The output opens with a line break after <pre> and ends with one before </pre>.
    if lines and lines[0] == "":
        lines.pop(0)
    if lines and lines[-1] == "":
        lines.pop()
    return lines


# ---- Vim and Neovim --------------------------------------------------------------------------------

VIM_GROUPS = {"kvcComment": "c", "kvcDeviceId": "d", "kvcDoubtful": "w", "kvcArrow": "a", "kvcSensor": "s",
              "kvcAction": "t", "kvcMappingValue": "m", "kvcRange": "r", "kvcError": "e"}

VIM_SCRIPT = r"""
let v:errmsg = ''
filetype on
syntax on
execute 'edit ' . fnameescape(g:kvc_input)
" Silent Ex mode shows no error; the last one is kept here.
let s:out = [v:errmsg, &filetype, get(b:, 'current_syntax', '')]
" Each part links to its class, the class to a standard group: cut the
" classes' links so that following a part's links ends at its class.
for s:group in split(g:kvc_classes)
    execute 'highlight link ' . s:group . ' NONE'
endfor
for s:l in range(1, line('$'))
    let s:text = getline(s:l)
    let s:names = []
    let s:col = 1
    while s:col <= len(s:text)
        let s:name = synIDattr(synIDtrans(synID(s:l, s:col, 1)), 'name')
        call add(s:names, s:name == '' ? '-' : s:name)
        let s:col += len(strcharpart(s:text[s:col - 1 :], 0, 1))
    endwhile
    call add(s:out, join(s:names, ' '))
endfor
call writefile(s:out, g:kvc_output)
qall!
"""


def vim_classes(editor, definition, path, work):
    script = os.path.join(work, "dump.vim")
    output = os.path.join(work, "dump.txt")
    with open(script, "w") as f:
        f.write(VIM_SCRIPT)
    setup = ["set runtimepath^=" + definition.replace(",", "\\,").replace(" ", "\\ "),
             "let g:kvc_input = '%s'" % path.replace("'", "''"),
             "let g:kvc_output = '%s'" % output.replace("'", "''"),
             "let g:kvc_classes = '%s'" % " ".join(VIM_GROUPS)]
    if editor == "vim":
        command = ["vim", "-u", "NONE", "-i", "NONE", "-N", "-n", "-es"]
    else:
        command = ["nvim", "--headless", "-u", "NONE", "-i", "NONE", "-n", "-es"]
    for line in setup:
        command += ["--cmd", line]
    command += ["-S", script]
    if os.path.exists(output):
        os.remove(output)
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    if not os.path.exists(output):
        sys.exit("%s wrote nothing (exit %d):\n%s%s" % (editor, result.returncode, result.stdout, result.stderr))
    if result.stdout.strip() or result.stderr.strip():
        sys.exit("%s reports problems with the definition:\n%s%s" % (editor, result.stdout, result.stderr))
    with open(output, encoding="utf-8") as f:
        rows = f.read().split("\n")
    if rows[-1] == "":
        rows.pop()
    error, filetype, current = rows[0], rows[1], rows[2]
    if error:
        sys.exit("%s reports a problem with the definition: %s" % (editor, error))
    if filetype != "kvc" or current != "kvc":
        sys.exit("%s: a *.kvc file gets filetype %r and syntax %r, not kvc" % (editor, filetype, current))
    return ["".join(VIM_GROUPS.get(name, ".") for name in row.split(" ")) if row else "" for row in rows[3:]]


# ---- GtkSourceView ---------------------------------------------------------------------------------

GSV_STYLES = {"comment": "c", "device-id": "d", "doubtful": "w", "arrow": "a", "sensor": "s", "action": "t",
              "mapping-value": "m", "range": "r", "error": "e"}

GSV_SCRIPT = r"""
import json, sys
import gi
gi.require_version("GtkSource", "4")
from gi.repository import GtkSource

folder, schemes, path = sys.argv[1:4]
manager = GtkSource.LanguageManager()
manager.set_search_path([folder] + list(manager.get_search_path()))
language = manager.guess_language(path, None)
if language is None or language.get_id() != "kvc":
    sys.exit("GtkSourceView picks %r for %s" % (language and language.get_id(), path))
if manager.guess_language(None, "text/x-kvc") != language:
    sys.exit("GtkSourceView does not take text/x-kvc for kvc")
styles = GtkSource.StyleSchemeManager()
styles.set_search_path([schemes])
buffer = GtkSource.Buffer(language=language, style_scheme=styles.get_scheme("kvc-probe"))
with open(path, encoding="utf-8") as f:
    buffer.set_text(f.read())
buffer.ensure_highlight(buffer.get_start_iter(), buffer.get_end_iter())
lines, colors = [[]], []
at = buffer.get_start_iter()
while not at.is_end():
    char = at.get_char()
    if char == "\n":
        lines.append([])
    else:
        color = None
        for tag in at.get_tags():
            if tag.props.foreground_set:
                color = tag.props.foreground_rgba.to_string()
        lines[-1].append(color)
    at.forward_char()
json.dump(lines, sys.stdout)
"""


def gtksourceview_classes(definition, path, work):
    folder = os.path.join(work, "language-specs")
    schemes = os.path.join(work, "styles")
    os.makedirs(folder, exist_ok=True)
    os.makedirs(schemes, exist_ok=True)
    with open(definition, encoding="utf-8") as f, open(os.path.join(folder, "kvc.lang"), "w") as g:
        g.write(f.read())
    colors = {}
    styles = []
    for number, (style, letter) in enumerate(sorted(GSV_STYLES.items()), start=1):
        colors["rgb(0,0,%d)" % number] = letter
        styles.append('  <style name="kvc:%s" foreground="#0000%02x"/>' % (style, number))
    with open(os.path.join(schemes, "kvc-probe.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<style-scheme id="kvc-probe" name="kvc probe" version="1.0">\n%s\n</style-scheme>\n'
                % "\n".join(styles))
    script = os.path.join(work, "gtksourceview.py")
    with open(script, "w") as f:
        f.write(GSV_SCRIPT)
    # Debian's own interpreter, which python3-gi belongs to; no display is needed.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    result = subprocess.run(["/usr/bin/python3", script, folder, schemes, path], env=env,
                            capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        sys.exit("GtkSourceView: %s%s" % (result.stdout, result.stderr))
    if "WARNING" in result.stderr or "CRITICAL" in result.stderr:
        sys.exit("GtkSourceView warns about the definition:\n" + result.stderr)
    lines = json.loads(result.stdout)
    if lines and lines[-1] == []:
        lines.pop()
    return ["".join(colors.get(color, ".") for color in line) for line in lines]


# ---- Lines made at random from the language's pieces --------------------------------------------------

PIECES = ["3", "4", "007", "0", "1", "255", "300", "999", "12", "128", "5", "->", "<-", ":", ":", ",", ",",
          "-", "@", "[", "]", "#", " ", "  ", "\t", "t1", "ax", "rz", "T1", "t9", "Play", "PlayStop", "play",
          "Vol", "VolRuido", "Delay1", "x", "[10,20]", "[5]", "[128]", "[1,2,3]", "[]", "# c", ":5@", ":3@",
          "@Play", "5-9", "9-5-x"]


def random_lines(count, seed):
    """Mostly route lines gone wrong in every way the pieces allow; numbers in ASCII digits, whose
    values every editor checks."""
    rng = random.Random(seed)
    lines = []
    for _ in range(count):
        kind = rng.random()
        if kind < 0.4:
            head = rng.choice(["3", "4", "0", "255", "12", "999", "1"]) + "->" + \
                rng.choice(["t1", "t1,ax", "rz,T1", "", "t1 "])
        elif kind < 0.8:
            head = rng.choice(["3", "4", "0", "255", "12", "1"]) + "<-" + \
                rng.choice(["t1", "ax", "T1", "", "t1 "]) + rng.choice([":3@", ":999@", ":", ""])
        else:
            head = ""
        lines.append(head + "".join(rng.choice(PIECES) for _ in range(rng.randint(0, 7))))
    return lines


# ---- The checks ------------------------------------------------------------------------------------

def classes_of(editor, definition, path, work):
    if editor == "kate":
        return kate_classes(definition, path, work)
    if editor in ("vim", "nvim"):
        return vim_classes(editor, definition, path, work)
    return gtksourceview_classes(definition, path, work)


def window_classes(tool, path):
    out = subprocess.run([tool, path], capture_output=True, text=True, check=True)
    return out.stdout.split("\n")[:-1]


def show(line, classes):
    return "    %s\n    %s" % (line, classes)


def compare(label, lines, got, want):
    failures = 0
    if len(got) != len(lines):
        print("FAIL %s: the editor gave %d lines for %d" % (label, len(got), len(lines)))
        return 1
    for number, (line, mine, window) in enumerate(zip(lines, got, want), start=1):
        if mine != window:
            failures += 1
            print("FAIL %s line %d differs from the window (editor above, window below):\n%s\n%s"
                  % (label, number, show(line, mine), "    " + window))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("editor", choices=["kate", "vim", "nvim", "gtksourceview"])
    parser.add_argument("definition")
    parser.add_argument("--window-classes", required=True)
    parser.add_argument("--cases", required=True)
    parser.add_argument("--examples")
    parser.add_argument("--venue")
    parser.add_argument("--random", type=int, default=0, help="this many random lines")
    args = parser.parse_args()

    failures = 0
    checked = 0
    with tempfile.TemporaryDirectory() as work:
        # The chosen parts of the cases.
        cases = read_cases(args.cases)
        lines = [line for line, _ in cases]
        path = os.path.join(work, "cases.kvc")
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        got = classes_of(args.editor, args.definition, path, work)
        if len(got) != len(lines):
            print("FAIL: the editor gave %d lines for the %d cases" % (len(got), len(lines)))
            return 1
        for (line, expectations), mine in zip(cases, got):
            for fragment, occurrence, cls in expectations:
                at = -1
                for _ in range(occurrence):
                    at = line.find(fragment, at + 1)
                if at < 0:
                    sys.exit("cases.txt: %r is not in %r" % (fragment, line))
                part = mine[at:at + len(fragment)]
                checked += 1
                if part != LETTERS[cls] * len(fragment):
                    failures += 1
                    print("FAIL %r in %r: %s, not %s\n%s" % (fragment, line, 
                          "/".join(NAMES.get(c, c) for c in part), cls, show(line, mine)))
        failures += compare("cases", lines, got, window_classes(args.window_classes, path))

        # Whole documents, character by character, against the window.
        documents = []
        if args.examples:
            for name in sorted(os.listdir(args.examples)):
                if name.endswith(".kvc"):
                    documents.append((name, os.path.join(args.examples, name)))
        if args.venue:
            venue = os.path.join(work, "venue.kvc")
            with open(venue, "w") as f:
                subprocess.run([sys.executable, args.venue, "600", "--devices", "60", "--faults", "0.2",
                                "--seed", "7"], stdout=f, check=True)
            documents.append(("a generated venue", venue))
        if args.random:
            path = os.path.join(work, "random.kvc")
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n".join(random_lines(args.random, 20261218)) + "\n")
            documents.append(("random lines", path))
        for label, path in documents:
            with open(path, encoding="utf-8") as f:
                lines = f.read().split("\n")
            if lines and lines[-1] == "":
                lines.pop()
            got = classes_of(args.editor, args.definition, path, work)
            want = window_classes(args.window_classes, path)
            failures += compare(label, lines, got, want)
            checked += sum(len(line) for line in lines)
            if label.endswith(".kvc") and any("e" in row or "w" in row for row in got):
                failures += 1
                print("FAIL %s: an example shows an error" % label)

    if failures:
        print("%d failures" % failures)
        return 1
    print("%s: %d chosen parts and characters coloured as the window colours them" % (args.editor, checked))
    return 0


if __name__ == "__main__":
    sys.exit(main())
