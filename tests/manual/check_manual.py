#!/usr/bin/env python3
"""Checks a manual folder laid out as installed (the source tree's manual/,
or ZORVANE_Kestra/MANUAL beside a built program):

- every link (href), picture (src) and style-sheet url() names a file inside
  the folder (a fragment is allowed); nothing absolute, nothing from the
  network, no <script>;
- each language's index.html reaches every page of that language by links;
- pages under jp/ are Japanese (<html lang="ja">, most of their text in
  Japanese characters), pages under en/ have <html lang="en">;
- the pages the program's help keys open are there in both languages;
- every picture a page shows is a 640x480 PNG of its own language;
- quoted screen text (<samp>) outside <pre> is on one line: the style
  sheet keeps its spaces, so a line break in it shows as one.

Usage: check_manual.py FOLDER. Prints one line per fault and exits with 1
when there is any."""
import html.parser
import os
import re
import struct
import sys
import urllib.parse

# Folder, and the lang attribute its pages carry.
LANGUAGES = {"en": "en", "jp": "ja"}

MENU = "content/usage/screens/main_menu/"
PAGES = ["index.html"] + [MENU + p for p in (
    "viewer/README.html",
    "viewer/terminal.html",
    "viewer/zorvane81.html",
    "viewer/graph/README.html",
    "viewer/graph/graph_sns.html",
    "viewer/graph/graph_duz.html",
    "viewer/smpl_mon/README.html",
    "viewer/commander.html",
    "firm_prog/README.html",
    "interactive.html",
    "settings.html",
    "select_serial_port.html",
)]

SCREEN = (640, 480)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

# Text that is not prose in a language: program code, keys, output.
NOT_PROSE = {"script", "style", "code", "pre", "kbd", "samp"}
JAPANESE = re.compile("[\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uff66-\uff9f]")
LATIN = re.compile("[A-Za-z]")
CSS_URL = re.compile(r"""url\(\s*(['"]?)(.*?)\1\s*\)|@import\s+(['"])(.*?)\3""", re.I)


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.lang = None
        self.refs = []  # (tag, attribute, value, line)
        self.scripts = []  # lines
        self.css = []  # (text, line)
        self.prose = []
        self.broken_samps = []  # lines where a <samp> holding a line break starts
        self._samps = []  # [line, holds a line break] of each open <samp>
        self._pre = 0
        self._skip = 0

    def handle_starttag(self, tag, attrs):
        self._start(tag, attrs)
        if tag in NOT_PROSE:
            self._skip += 1
        if tag == "pre":
            self._pre += 1
        if tag == "samp" and not self._pre:
            self._samps.append([self.getpos()[0], False])

    def handle_startendtag(self, tag, attrs):
        self._start(tag, attrs)

    def _start(self, tag, attrs):
        line = self.getpos()[0]
        if tag == "html":
            self.lang = dict(attrs).get("lang")
        if tag == "script":
            self.scripts.append(line)
        for name, value in attrs:
            if name in ("href", "src") and value is not None:
                self.refs.append((tag, name, value.strip(), line))
            if name == "style" and value:
                self.css.append((value, line))

    def handle_endtag(self, tag):
        if tag in NOT_PROSE and self._skip:
            self._skip -= 1
        if tag == "pre" and self._pre:
            self._pre -= 1
        if tag == "samp" and self._samps and not self._pre:
            line, broken = self._samps.pop()
            if broken:
                self.broken_samps.append(line)

    def handle_data(self, data):
        if self.lasttag == "style" and self._skip:
            self.css.append((data, self.getpos()[0]))
        if not self._skip:
            self.prose.append(data)
        if "\n" in data:
            for samp in self._samps:
                samp[1] = True


def png_size(path):
    """(width, height) of a PNG file; None when it is not one."""
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != PNG_SIGNATURE or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


class Checker:
    def __init__(self, root):
        self.root = os.path.realpath(root)
        self.faults = []
        self.pages = {}  # path relative to root -> Page

    def fault(self, where, text):
        self.faults.append(f"{where}: {text}")

    def inside(self, path):
        return path == self.root or path.startswith(self.root + os.sep)

    def resolve(self, where, base, value):
        """The file a reference names (fragment and query dropped), or None
        with a fault when it names nothing inside the manual."""
        parts = urllib.parse.urlsplit(value)
        if parts.scheme or parts.netloc:
            self.fault(where, f"{value!r} is not a file of the manual")
            return None
        path = urllib.parse.unquote(parts.path)
        if not path:
            return base  # the page itself (a fragment)
        if path.startswith("/"):
            self.fault(where, f"{value!r} is an absolute path")
            return None
        target = os.path.realpath(os.path.join(os.path.dirname(base), path))
        if not self.inside(target):
            self.fault(where, f"{value!r} leads out of the manual")
            return None
        if not os.path.isfile(target):
            self.fault(where, f"{value!r}: no such file")
            return None
        return target

    def rel(self, path):
        return os.path.relpath(path, self.root)

    def check_css(self, where, base, text):
        for m in CSS_URL.finditer(text):
            value = m.group(2) if m.group(2) is not None else m.group(4)
            if not value.startswith("data:"):
                self.resolve(where, base, value)

    def check_picture(self, where, lang, target):
        size = png_size(target)
        if size is None:
            self.fault(where, f"{self.rel(target)} is not a PNG")
        elif size != SCREEN:
            self.fault(where, f"{self.rel(target)} is {size[0]}x{size[1]}, not 640x480")
        if not self.rel(target).startswith(lang + os.sep):
            self.fault(where, f"{self.rel(target)} is not a picture of its own language")

    def read_pages(self):
        for folder, _, files in os.walk(self.root):
            for name in sorted(files):
                path = os.path.join(folder, name)
                if name.endswith(".css"):
                    with open(path, encoding="utf-8") as f:
                        self.check_css(self.rel(path), path, f.read())
                if not name.endswith(".html"):
                    continue
                page = Page()
                with open(path, encoding="utf-8") as f:
                    page.feed(f.read())
                page.close()
                self.pages[self.rel(path)] = page

    def check_page(self, rel, page):
        path = os.path.join(self.root, rel)
        lang = rel.split(os.sep)[0]
        for line in page.scripts:
            self.fault(f"{rel}:{line}", "a <script>")
        for text, line in page.css:
            self.check_css(f"{rel}:{line}", path, text)
        for line in page.broken_samps:
            self.fault(f"{rel}:{line}", "a <samp> over two lines")
        links = set()
        for tag, attr, value, line in page.refs:
            target = self.resolve(f"{rel}:{line}", path, value)
            if target is None:
                continue
            if tag == "img" and attr == "src":
                self.check_picture(f"{rel}:{line}", lang, target)
            if tag == "a" and target.endswith(".html"):
                links.add(self.rel(target))
        return links

    def check_language(self, rel, page, lang):
        want = LANGUAGES[lang]
        if page.lang != want:
            self.fault(rel, f'<html lang="{page.lang}">, not lang="{want}"')
        if lang == "jp":
            text = "".join(page.prose)
            japanese = len(JAPANESE.findall(text))
            latin = len(LATIN.findall(text))
            if japanese <= latin:
                self.fault(rel, f"not in Japanese ({japanese} Japanese characters, {latin} Latin letters)")

    def run(self):
        self.read_pages()
        links = {rel: self.check_page(rel, page) for rel, page in sorted(self.pages.items())}
        for lang in LANGUAGES:
            mine = sorted(rel for rel in self.pages if rel.startswith(lang + os.sep))
            for rel in mine:
                self.check_language(rel, self.pages[rel], lang)
            for p in PAGES:
                if os.path.join(lang, p) not in self.pages:
                    self.fault(os.path.join(lang, p), "missing: a help key opens it")
            start = os.path.join(lang, "index.html")
            reached, todo = set(), [start] if start in self.pages else []
            while todo:
                rel = todo.pop()
                if rel in reached:
                    continue
                reached.add(rel)
                todo.extend(t for t in links.get(rel, ()) if t.startswith(lang + os.sep))
            for rel in mine:
                if rel not in reached:
                    self.fault(rel, f"not reached by links from {start}")
        return self.faults


def main(argv):
    if len(argv) != 2 or not os.path.isdir(argv[1]):
        print("usage: check_manual.py FOLDER", file=sys.stderr)
        return 2
    faults = Checker(argv[1]).run()
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
