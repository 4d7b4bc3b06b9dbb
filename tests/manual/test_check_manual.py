"""check_manual.py on small manual trees: a good one holding every listed
page in both languages passes; each fault, put into a copy of it, is found
and named."""
import importlib.machinery
import importlib.util
import os
import struct
import sys
import tempfile
import unittest
import zlib


def load(path):
    loader = importlib.machinery.SourceFileLoader("check_manual", path)
    spec = importlib.util.spec_from_loader("check_manual", loader)
    mod = importlib.util.module_from_spec(spec)
    loader.exec_module(mod)
    return mod


check = load(sys.argv.pop(1))


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\0" + b"\0" * (3 * width) for _ in range(height))
    return (check.PNG_SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


TEXT = {"jp": "この画面ではモジュールの設定を変更します。", "en": "This screen changes the settings of the module."}
LINK = {"jp": "画面の説明", "en": "screen"}


def page(lang, rel, body):
    up = "../" * rel.count("/")
    other = {"jp": "en", "en": "jp"}[lang]
    return (f'<!DOCTYPE html>\n<html lang="{check.LANGUAGES[lang]}">\n<head><meta charset="utf-8">'
            f'<link rel="stylesheet" href="{up}../style.css"></head>\n<body>\n'
            f'<p><a href="{up}../{other}/{rel}">{other}</a> <a href="#top">top</a></p>\n'
            f'<p id="top">{TEXT[lang]} <code>Alt+G</code> <samp>[ESC]:Back</samp></p>\n'
            f'<img src="{up}pictures/root_menu.png" alt="">\n{body}\n</body>\n</html>\n')


def good_tree(root):
    """Every listed page in both languages; each index links to the others;
    screen text on one line, and over several in a code block."""
    files = {"style.css": "body { margin: 0; }\n"}
    for lang in check.LANGUAGES:
        links = "".join(f'<a href="{p}">{LINK[lang]}</a>\n' for p in check.PAGES[1:])
        files[f"{lang}/index.html"] = page(lang, "index.html", links)
        for p in check.PAGES[1:]:
            files[f"{lang}/{p}"] = page(lang, p, '<a href="' + "../" * p.count("/") + 'index.html">index</a>\n'
                                        + "<pre><samp>0: [ESC]\n1: [ESC]</samp></pre>")
        files[f"{lang}/pictures/root_menu.png"] = png(640, 480)
    write(root, files)


def write(root, files):
    for rel, content in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode("utf-8"))


def edit(root, rel, old, new):
    path = os.path.join(root, rel)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    assert old in text, (rel, old)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace(old, new, 1))


SETTINGS = check.MENU + "settings.html"
TERMINAL = check.MENU + "viewer/terminal.html"
PICTURE = '<img src="../../../../pictures/root_menu.png" alt="">'

# (name, what is done to the good tree, a part of the fault's line)
FAULTS = [
    ("a broken link",
     lambda r: edit(r, f"en/{SETTINGS}", 'href="../../../../index.html"', 'href="../../../../indx.html"'),
     "en/content/usage/screens/main_menu/settings.html:8: '../../../../indx.html': no such file"),
    ("a link out of the manual",
     lambda r: edit(r, f"en/{SETTINGS}", 'href="../../../../index.html"', 'href="../../../../../../README.md"'),
     "leads out of the manual"),
    ("an absolute link",
     lambda r: edit(r, "jp/index.html", 'href="#top"', 'href="/usr/share/doc/index.html"'),
     "jp/index.html:5: '/usr/share/doc/index.html' is an absolute path"),
    ("a link to a web page",
     lambda r: edit(r, "en/index.html", 'href="#top"', 'href="https://example.com/manual"'),
     "en/index.html:5: 'https://example.com/manual' is not a file of the manual"),
    ("an unreachable page",
     lambda r: write(r, {f"en/{check.MENU}viewer/extra.html": page("en", check.MENU + "viewer/extra.html", "")}),
     "en/content/usage/screens/main_menu/viewer/extra.html: not reached by links from en/index.html"),
    ("a page reached only from the other language",
     lambda r: (write(r, {f"jp/{check.MENU}extra.html": page("jp", check.MENU + "extra.html", "")}),
                edit(r, f"en/{SETTINGS}", "<p>", '<p><a href="../../../../../jp/content/usage/screens/main_menu/extra.html">x</a>')),
     "jp/content/usage/screens/main_menu/extra.html: not reached by links from jp/index.html"),
    ("an English page under jp/",
     lambda r: write(r, {f"jp/{TERMINAL}": page("en", TERMINAL, "")}),
     'jp/content/usage/screens/main_menu/viewer/terminal.html: <html lang="en">, not lang="ja"'),
    ("English text in a page marked Japanese",
     lambda r: edit(r, f"jp/{TERMINAL}", TEXT["jp"], TEXT["en"] + " " + TEXT["en"]),
     "jp/content/usage/screens/main_menu/viewer/terminal.html: not in Japanese"),
    ("an English page without its lang",
     lambda r: edit(r, f"en/{TERMINAL}", '<html lang="en">', "<html>"),
     'en/content/usage/screens/main_menu/viewer/terminal.html: <html lang="None">, not lang="en"'),
    ("a script tag",
     lambda r: edit(r, "en/index.html", "</body>", "<script>document.title = 'x';</script></body>"),
     "en/index.html:21: a <script>"),
    ("a script from the network",
     lambda r: edit(r, "jp/index.html", "</head>", '<script src="https://cdn.example.com/x.js"></script></head>'),
     "jp/index.html:3: 'https://cdn.example.com/x.js' is not a file of the manual"),
    ("an external picture",
     lambda r: edit(r, f"jp/{SETTINGS}", PICTURE, '<img src="http://example.com/settings.png" alt="">'),
     "jp/content/usage/screens/main_menu/settings.html:7: 'http://example.com/settings.png' is not a file of the manual"),
    ("a missing picture",
     lambda r: edit(r, f"en/{SETTINGS}", "root_menu.png", "settings.png"),
     "'../../../../pictures/settings.png': no such file"),
    ("a picture of the other language",
     lambda r: edit(r, f"en/{SETTINGS}", "../../../../pictures/", "../../../../../jp/pictures/"),
     "en/content/usage/screens/main_menu/settings.html:7: jp/pictures/root_menu.png is not a picture of its own language"),
    ("a picture of another size",
     lambda r: write(r, {"en/pictures/root_menu.png": png(1280, 960)}),
     "en/pictures/root_menu.png is 1280x960, not 640x480"),
    ("a picture that is not a PNG",
     lambda r: write(r, {"jp/pictures/root_menu.png": b"GIF89a" + b"\0" * 40}),
     "jp/pictures/root_menu.png is not a PNG"),
    ("a web font",
     lambda r: write(r, {"style.css": "@font-face { font-family: x; src: url('https://fonts.example.com/x.woff2'); }\n"}),
     "style.css: 'https://fonts.example.com/x.woff2' is not a file of the manual"),
    ("a style sheet imported from the network",
     lambda r: edit(r, "en/index.html", "</head>", '<style>@import "https://fonts.example.com/css";</style></head>'),
     "en/index.html:3: 'https://fonts.example.com/css' is not a file of the manual"),
    ("a network picture in a style attribute",
     lambda r: edit(r, "en/index.html", '<p id="top">', '<p id="top" style="background: url(//example.com/b.png)">'),
     "en/index.html:6: '//example.com/b.png' is not a file of the manual"),
    ("screen text over two lines",
     lambda r: edit(r, f"jp/{SETTINGS}", "<samp>[ESC]:Back</samp>", "<samp><b>[ESC]\n:Back</b></samp>"),
     "jp/content/usage/screens/main_menu/settings.html:6: a <samp> over two lines"),
    ("a missing listed page",
     lambda r: (os.remove(os.path.join(r, f"jp/{SETTINGS}")),
                edit(r, "jp/index.html", f'<a href="{check.MENU}settings.html">', '<a>')),
     "jp/content/usage/screens/main_menu/settings.html: missing: a help key opens it"),
]


class Checker(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.root = os.path.join(self.dir.name, "MANUAL")
        good_tree(self.root)

    def test_the_good_tree_passes(self):
        self.assertEqual([], check.Checker(self.root).run())

    def test_each_fault_is_found(self):
        for name, spoil, told in FAULTS:
            with self.subTest(name):
                root = os.path.join(self.dir.name, name.replace(" ", "_"))
                good_tree(root)
                spoil(root)
                faults = check.Checker(root).run()
                self.assertTrue(any(told in f for f in faults), "\n".join(faults))

    def test_only_a_fault_fails_the_run(self):
        self.assertEqual(0, check.main(["check_manual.py", self.root]))
        edit(self.root, "en/index.html", "</body>", "<script></script></body>")
        self.assertEqual(1, check.main(["check_manual.py", self.root]))


if __name__ == "__main__":
    unittest.main()
