#!/usr/bin/env python3
"""Checks a manual folder laid out as installed (the source tree's manual/,
or ZORVANE_Kestra/MANUAL beside a built program):

- every file a page names (href, src, each srcset candidate, data, poster,
  url() in a style attribute or the style sheet) is a file inside the
  folder, and a link's #fragment names an id (or an <a name>) on its page;
  nothing absolute, nothing from the network, no <script>;
- every file in the folder is named by a page or the style sheet (no
  editor's backup, no picture nothing shows), but the style sheet itself
  and the source tree's CMakeLists.txt;
- each language's index.html reaches every page of that language by links;
- pages under jp/ are Japanese (<html lang="ja">, most of their text in
  Japanese characters), pages under en/ have <html lang="en">;
- the pages the program's help keys open are there in both languages;
- every PNG decodes whole (chunks and their CRCs, the image data's length,
  IEND), and every picture a page shows is a 640x480 PNG of its own
  language;
- quoted screen text (<samp>) outside <pre> is on one line: the style
  sheet keeps its spaces, so a line break in it shows as one;
- a table's label column (each row's first cell) holds no plain space
  between a number and its Japanese unit ("2 回"): the column is
  as narrow as its words, and a browser would break there.

Given a README too, its links into the folder (files and fragments) are
checked the same way.

Usage: check_manual.py FOLDER [README.md]. Prints one line per fault and
exits with 1 when there is any."""
import html.parser
import os
import re
import struct
import sys
import urllib.parse
import zlib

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

# Files of the folder that no page needs to name.
UNNAMED = {"style.css", "CMakeLists.txt"}

SCREEN = (640, 480)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Colour type -> (channels, the bit depths it allows).
PNG_COLOURS = {0: (1, (1, 2, 4, 8, 16)), 2: (3, (8, 16)), 3: (1, (1, 2, 4, 8)), 4: (2, (8, 16)), 6: (4, (8, 16))}
# Adam7 passes: first column and row, then the steps between them.
ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))

# Attributes whose value names a file; srcset holds a list of them.
FILE_ATTRIBUTES = {"href", "src", "data", "poster"}
# Where a page shows a picture.
PICTURES = {("img", "src"), ("img", "srcset"), ("source", "srcset"), ("video", "poster")}

# Text that is not prose in a language: program code, keys, output.
NOT_PROSE = {"script", "style", "code", "pre", "kbd", "samp"}
# Text of a label cell that is not its own words: quoted, code, keys.
QUOTED = {"samp", "code", "kbd"}
# A number and its Japanese unit or counter ("0.5 秒", "11 バイト", "2 行目").
NUMBER_THEN_UNIT = re.compile("[0-9] (?=バイト|ビット|ドット|文字|時間|秒|分|日|回|桁|行|列|個|件|段|台|番|倍|つ)")
JAPANESE = re.compile("[\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uff66-\uff9f]")
LATIN = re.compile("[A-Za-z]")
CSS_URL = re.compile(r"""url\(\s*(['"]?)(.*?)\1\s*\)|@import\s+(['"])(.*?)\3""", re.I)
# A Markdown link's target: [text](target "title").
MARKDOWN_LINK = re.compile(r"\]\(\s*<?([^)\s>]+)")


def srcset_urls(value):
    """The URL of each candidate of a srcset: URL [descriptor], comma separated
    (a URL may hold commas, but not end in one)."""
    urls, pos = [], 0
    while True:
        while pos < len(value) and (value[pos].isspace() or value[pos] == ","):
            pos += 1
        if pos == len(value):
            return urls
        end = pos
        while end < len(value) and not value[end].isspace():
            end += 1
        url = value[pos:end]
        if url.endswith(","):
            url, pos = url.rstrip(","), end
        else:
            comma = value.find(",", end)
            pos = len(value) if comma < 0 else comma + 1
        urls.append(url)


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.lang = None
        self.refs = []  # (tag, attribute, value, line)
        self.anchors = set()  # ids, and names of <a>
        self.scripts = []  # lines
        self.css = []  # (text, line)
        self.prose = []
        self.broken_samps = []  # lines where a <samp> holding a line break starts
        self._samps = []  # [line, holds a line break] of each open <samp>
        self._pre = 0
        self._skip = 0
        self.split_labels = []  # (line, text) of label cells with a number apart from its word
        self._cells = None  # cells begun in the open row
        self._label = None  # [line, text] of the open label cell
        self._quoted = 0

    def handle_starttag(self, tag, attrs):
        self._start(tag, attrs)
        if tag in NOT_PROSE:
            self._skip += 1
        if tag == "pre":
            self._pre += 1
        if tag == "samp" and not self._pre:
            self._samps.append([self.getpos()[0], False])
        if tag == "tr":
            self._cells = 0
        elif tag in ("td", "th") and self._cells is not None:
            if self._cells == 0:
                self._label = [self.getpos()[0], ""]
            self._cells += 1
        elif tag in QUOTED and self._label:
            self._quoted += 1

    def handle_startendtag(self, tag, attrs):
        self._start(tag, attrs)

    def _start(self, tag, attrs):
        line = self.getpos()[0]
        if tag == "html":
            self.lang = dict(attrs).get("lang")
        if tag == "script":
            self.scripts.append(line)
        for name, value in attrs:
            if value is None:
                continue
            if name in FILE_ATTRIBUTES:
                self.refs.append((tag, name, value.strip(), line))
            if name == "srcset":
                self.refs.extend((tag, name, url, line) for url in srcset_urls(value))
            if name == "style":
                self.css.append((value, line))
            if name == "id" or (name == "name" and tag == "a"):
                self.anchors.add(value)

    def handle_endtag(self, tag):
        if tag in NOT_PROSE and self._skip:
            self._skip -= 1
        if tag == "pre" and self._pre:
            self._pre -= 1
        if tag == "samp" and self._samps and not self._pre:
            line, broken = self._samps.pop()
            if broken:
                self.broken_samps.append(line)
        if tag in QUOTED and self._quoted:
            self._quoted -= 1
        elif tag in ("td", "th") and self._label:
            line, text = self._label
            if NUMBER_THEN_UNIT.search(text):
                self.split_labels.append((line, text.strip()))
            self._label = None
            self._quoted = 0
        elif tag == "tr":
            self._cells = None

    def handle_data(self, data):
        if self.lasttag == "style" and self._skip:
            self.css.append((data, self.getpos()[0]))
        if not self._skip:
            self.prose.append(data)
        if self._label and not self._quoted:
            self._label[1] += data
        if "\n" in data:
            for samp in self._samps:
                samp[1] = True


class BrokenPng(Exception):
    pass


def png_chunks(data):
    """(type, data) of each chunk after the signature up to IEND, every CRC
    checked."""
    pos = len(PNG_SIGNATURE)
    while pos < len(data):
        if pos + 12 > len(data):
            raise BrokenPng(f"cut short at byte {pos}")
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        name = kind.decode("latin-1")
        if pos + 12 + length > len(data):
            raise BrokenPng(f"chunk {name!r} at byte {pos} cut short")
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if crc != zlib.crc32(kind + body):
            raise BrokenPng(f"CRC of chunk {name!r} at byte {pos} is wrong")
        yield kind, body
        pos += 12 + length
        if kind == b"IEND":
            if pos < len(data):
                raise BrokenPng(f"{len(data) - pos} bytes after IEND")
            return
    raise BrokenPng("does not end with IEND")


def png_decode(data):
    """(width, height) of a PNG whose every chunk and whole image data are
    sound; raises BrokenPng saying what is not."""
    chunks = list(png_chunks(data))
    if not chunks or chunks[0][0] != b"IHDR" or len(chunks[0][1]) != 13:
        raise BrokenPng("no IHDR first")
    width, height, depth, colour, compression, filtering, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if width == 0 or height == 0 or colour not in PNG_COLOURS or depth not in PNG_COLOURS[colour][1]:
        raise BrokenPng(f"IHDR {width}x{height}, colour type {colour}, bit depth {depth} is not a picture")
    if compression != 0 or filtering != 0 or interlace not in (0, 1):
        raise BrokenPng(f"IHDR method {compression}/{filtering}/{interlace} unknown")
    if colour == 3 and all(kind != b"PLTE" for kind, _ in chunks):
        raise BrokenPng("a palette picture without PLTE")
    stream = zlib.decompressobj()
    try:
        pixels = stream.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    except zlib.error as e:
        raise BrokenPng(f"image data does not inflate: {e}")
    if not stream.eof:
        raise BrokenPng("image data cut short")
    # Each row: a filter byte, then its pixels' bits rounded up to a byte.
    bits = PNG_COLOURS[colour][0] * depth
    passes = ADAM7 if interlace else ((0, 0, 1, 1),)
    rows = []
    for x0, y0, dx, dy in passes:
        w, h = (width - x0 + dx - 1) // dx, (height - y0 + dy - 1) // dy
        if w > 0 and h > 0:
            rows += [1 + (w * bits + 7) // 8] * h
    if len(pixels) != sum(rows):
        raise BrokenPng(f"image data is {len(pixels)} bytes, not the {sum(rows)} of {width}x{height}")
    pos = 0
    for n in rows:
        if pixels[pos] > 4:
            raise BrokenPng(f"filter type {pixels[pos]} at byte {pos} of the image data")
        pos += n
    return width, height


class Checker:
    def __init__(self, root, readme=None):
        self.root = os.path.realpath(root)
        self.readme = readme
        self.faults = []
        self.pages = {}  # path relative to root -> Page
        self.named = set()  # files a page or style sheet names
        self.pngs = {}  # path -> (width, height), or the fault

    def fault(self, where, text):
        self.faults.append(f"{where}: {text}")

    def inside(self, path):
        return path == self.root or path.startswith(self.root + os.sep)

    def rel(self, path):
        return os.path.relpath(path, self.root)

    def resolve(self, where, base, value):
        """The file a reference names (query dropped), or None with a fault
        when it names nothing inside the manual or no anchor on its page."""
        parts = urllib.parse.urlsplit(value)
        if parts.scheme or parts.netloc:
            self.fault(where, f"{value!r} is not a file of the manual")
            return None
        path = urllib.parse.unquote(parts.path)
        if path.startswith("/"):
            self.fault(where, f"{value!r} is an absolute path")
            return None
        target = os.path.realpath(os.path.join(os.path.dirname(base), path)) if path else base
        if not self.inside(target):
            self.fault(where, f"{value!r} leads out of the manual")
            return None
        return self.find(where, value, target, urllib.parse.unquote(parts.fragment))

    def find(self, where, value, target, fragment):
        if not os.path.isfile(target):
            self.fault(where, f"{value!r}: no such file")
            return None
        self.named.add(target)
        page = self.pages.get(self.rel(target))
        if fragment and page is not None and fragment not in page.anchors:
            self.fault(where, f"{value!r}: {self.rel(target)} has no anchor {fragment!r}")
        return target

    def check_css(self, where, base, text):
        for m in CSS_URL.finditer(text):
            value = m.group(2) if m.group(2) is not None else m.group(4)
            if not value.startswith("data:"):
                target = self.resolve(where, base, value)
                if target is not None and target.endswith(".png"):
                    self.png(where, target)

    def png(self, where, target):
        """The picture's (width, height), or None with a fault when it is not
        a whole PNG."""
        if target not in self.pngs:
            with open(target, "rb") as f:
                data = f.read()
            if not data.startswith(PNG_SIGNATURE):
                self.pngs[target] = "is not a PNG"
            else:
                try:
                    self.pngs[target] = png_decode(data)
                except BrokenPng as e:
                    self.pngs[target] = f"is a broken PNG: {e}"
        size = self.pngs[target]
        if isinstance(size, str):
            self.fault(where, f"{self.rel(target)} {size}")
            return None
        return size

    def check_picture(self, where, lang, target):
        size = self.png(where, target)
        if size is not None and size != SCREEN:
            self.fault(where, f"{self.rel(target)} is {size[0]}x{size[1]}, not 640x480")
        if not self.rel(target).startswith(lang + os.sep):
            self.fault(where, f"{self.rel(target)} is not a picture of its own language")

    def files(self):
        """Every file of the folder: (path relative to it, path)."""
        for folder, _, names in os.walk(self.root):
            for name in sorted(names):
                path = os.path.join(folder, name)
                yield self.rel(path), path

    def read_pages(self):
        for rel, path in self.files():
            if rel.endswith(".html"):
                page = Page()
                with open(path, encoding="utf-8") as f:
                    page.feed(f.read())
                page.close()
                self.pages[rel] = page

    def check_style_sheets(self):
        for rel, path in self.files():
            if rel.endswith(".css"):
                with open(path, encoding="utf-8") as f:
                    self.check_css(rel, path, f.read())

    def check_page(self, rel, page):
        path = os.path.join(self.root, rel)
        lang = rel.split(os.sep)[0]
        for line in page.scripts:
            self.fault(f"{rel}:{line}", "a <script>")
        for text, line in page.css:
            self.check_css(f"{rel}:{line}", path, text)
        for line in page.broken_samps:
            self.fault(f"{rel}:{line}", "a <samp> over two lines")
        for line, text in page.split_labels:
            self.fault(f"{rel}:{line}", f"a label cell with a plain space after a number: {text!r}")
        links = set()
        for tag, attr, value, line in page.refs:
            target = self.resolve(f"{rel}:{line}", path, value)
            if target is None:
                continue
            if (tag, attr) in PICTURES or target.endswith(".png"):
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

    def check_unnamed(self):
        """Pages are reached by links; every other file is named somewhere."""
        for rel, path in self.files():
            if rel not in UNNAMED and not rel.endswith(".html") and os.path.realpath(path) not in self.named:
                self.fault(rel, "named by no page or style sheet")

    def check_readme(self):
        """The README's links that lead into the manual."""
        with open(self.readme, encoding="utf-8") as f:
            lines = f.read().splitlines()
        for number, text in enumerate(lines, 1):
            for m in MARKDOWN_LINK.finditer(text):
                parts = urllib.parse.urlsplit(m.group(1))
                if parts.scheme or parts.netloc:
                    continue
                target = os.path.realpath(os.path.join(os.path.dirname(self.readme), urllib.parse.unquote(parts.path)))
                if self.inside(target):
                    self.find(f"{self.readme}:{number}", m.group(1), target, urllib.parse.unquote(parts.fragment))

    def run(self):
        self.read_pages()
        self.check_style_sheets()
        links = {rel: self.check_page(rel, page) for rel, page in sorted(self.pages.items())}
        self.check_unnamed()
        if self.readme is not None:
            self.check_readme()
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
    if len(argv) not in (2, 3) or not os.path.isdir(argv[1]) or (len(argv) == 3 and not os.path.isfile(argv[2])):
        print("usage: check_manual.py FOLDER [README.md]", file=sys.stderr)
        return 2
    faults = Checker(*argv[1:]).run()
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
