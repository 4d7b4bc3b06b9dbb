"""check_manual.py on small manual trees: a good one holding every listed
page in both languages, with a README linking into it, passes; each fault,
put into a copy of it, is found and named. Its PNG decoder on pictures made
by hand."""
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


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, pixels=None, colour=2, depth=8, interlace=0):
    """A PNG; its image data black RGB rows unless given (not deflated)."""
    if pixels is None:
        pixels = b"".join(b"\0" + b"\0" * (3 * width) for _ in range(height))
    return (check.PNG_SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))
            + chunk(b"IDAT", zlib.compress(pixels)) + chunk(b"IEND", b""))


def flip(data, at):
    return data[:at] + bytes([data[at] ^ 0xff]) + data[at + 1:]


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


# Links into the manual beside it (an anchor named on an <a>, one in the
# other language's page), and some that lead elsewhere.
README = ("# Workbench\n\nThe [manual](MANUAL/en/index.html#top), [in Japanese](MANUAL/jp/index.html),\n"
          "its [settings](MANUAL/en/content/usage/screens/main_menu/settings.html#old).\n"
          "Also [the map](CODE-MAP.md), [the rules](scripts/99.rules), [the web](https://example.com/x#y).\n")


# A table whose label column keeps each number with its unit; quoted
# screen text and the other columns may hold a plain space there.
LABELS = ("<table>\n<tr><th>部分</th><th>内容</th></tr>\n<tr><td>タブ（2&nbsp;行目）</td><td>2 行の表示</td></tr>\n"
          "<tr><td><samp>10 秒</samp>のボタン</td><td>10 秒の表示</td></tr>\n</table>\n")


def good_tree(root):
    """Every listed page in both languages; each index links to the others;
    screen text on one line, and over several in a code block; a table's
    label column. The README beside the folder links into it."""
    files = {"style.css": "body { margin: 0; }\nli { list-style-image: url(bullet.png); }\n",
             "bullet.png": png(8, 8), "CMakeLists.txt": "# the copy step\n"}
    for lang in check.LANGUAGES:
        links = "".join(f'<a href="{p}">{LINK[lang]}</a>\n' for p in check.PAGES[1:])
        files[f"{lang}/index.html"] = page(lang, "index.html", links)
        for p in check.PAGES[1:]:
            files[f"{lang}/{p}"] = page(lang, p, '<a href="' + "../" * p.count("/") + 'index.html">index</a>\n'
                                        + "<pre><samp>0: [ESC]\n1: [ESC]</samp></pre>")
        files[f"{lang}/pictures/root_menu.png"] = png(640, 480)
    files[f"en/{SETTINGS}"] = files[f"en/{SETTINGS}"].replace("<p>", '<p><a name="old"></a><a href="#old">old</a>', 1)
    files[f"jp/{SETTINGS}"] = files[f"jp/{SETTINGS}"].replace("</body>", LABELS + "</body>", 1)
    write(root, files)
    write(os.path.dirname(root), {"README.md": README})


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
    ("a link to an anchor no page has",
     lambda r: edit(r, "en/index.html", 'href="#top"', 'href="#nowhere"'),
     "en/index.html:5: '#nowhere': en/index.html has no anchor 'nowhere'"),
    ("a link to an anchor another page lacks",
     lambda r: edit(r, f"jp/{SETTINGS}", 'href="../../../../index.html"', 'href="../../../../index.html#old"'),
     "jp/content/usage/screens/main_menu/settings.html:8: '../../../../index.html#old': jp/index.html has no anchor 'old'"),
    ("a link from the README to an anchor no page has",
     lambda r: write(os.path.dirname(r), {"README.md": README.replace("index.html#top", "index.html#nowhere")}),
     "README.md:3: 'MANUAL/en/index.html#nowhere': en/index.html has no anchor 'nowhere'"),
    ("a link from the README to a page not there",
     lambda r: write(os.path.dirname(r), {"README.md": README.replace("settings.html#old", "setings.html")}),
     "README.md:4: 'MANUAL/en/content/usage/screens/main_menu/setings.html': no such file"),
    ("a picture cut to its header",
     lambda r: write(r, {"en/pictures/root_menu.png": png(640, 480)[:40]}),
     "en/pictures/root_menu.png is a broken PNG: cut short at byte 33"),
    ("a picture with a byte changed",
     lambda r: write(r, {"jp/pictures/root_menu.png": flip(png(640, 480), 60)}),
     "jp/pictures/root_menu.png is a broken PNG: CRC of chunk 'IDAT' at byte 33 is wrong"),
    ("a picture without its end",
     lambda r: write(r, {"en/pictures/root_menu.png": png(640, 480)[:-12]}),
     "en/pictures/root_menu.png is a broken PNG: does not end with IEND"),
    ("a picture with a row too few",
     lambda r: write(r, {"en/pictures/root_menu.png": png(640, 480, bytes(1921 * 479))}),
     "en/pictures/root_menu.png is a broken PNG: image data is 920159 bytes, not the 922080 of 640x480"),
    ("a broken picture the style sheet shows",
     lambda r: write(r, {"bullet.png": png(8, 8)[:-20]}),
     "style.css: bullet.png is a broken PNG"),
    ("a missing picture named in srcset",
     lambda r: edit(r, f"en/{SETTINGS}", 'alt=""', 'srcset="../../../../pictures/root_menu.png 1x, ../../../../pictures/big.png 2x" alt=""'),
     "en/content/usage/screens/main_menu/settings.html:7: '../../../../pictures/big.png': no such file"),
    ("a picture of another size named only in srcset",
     lambda r: (write(r, {"jp/pictures/big.png": png(1280, 960)}),
                edit(r, f"jp/{SETTINGS}", "<p>", '<p><picture><source srcset="../../../../pictures/big.png"></picture>')),
     "jp/content/usage/screens/main_menu/settings.html:5: jp/pictures/big.png is 1280x960, not 640x480"),
    ("an object whose file is not there",
     lambda r: edit(r, "en/index.html", "</body>", '<object data="pictures/flow.svg"></object></body>'),
     "en/index.html:21: 'pictures/flow.svg': no such file"),
    ("a video poster not there",
     lambda r: edit(r, "jp/index.html", "</body>", '<video poster="pictures/start.png"></video></body>'),
     "jp/index.html:21: 'pictures/start.png': no such file"),
    ("an editor's backup in a page folder",
     lambda r: write(r, {f"en/{SETTINGS}~": page("en", SETTINGS, "")}),
     "en/content/usage/screens/main_menu/settings.html~: named by no page or style sheet"),
    ("a swap file in a page folder",
     lambda r: write(r, {f"jp/{check.MENU}.settings.html.swp": b"b0VIM 9.0\0"}),
     "jp/content/usage/screens/main_menu/.settings.html.swp: named by no page or style sheet"),
    ("a picture nothing shows",
     lambda r: write(r, {"en/pictures/old_menu.png": png(640, 480)}),
     "en/pictures/old_menu.png: named by no page or style sheet"),
    ("screen text over two lines",
     lambda r: edit(r, f"jp/{SETTINGS}", "<samp>[ESC]:Back</samp>", "<samp><b>[ESC]\n:Back</b></samp>"),
     "jp/content/usage/screens/main_menu/settings.html:6: a <samp> over two lines"),
    ("a number apart from its unit in a label cell",
     lambda r: edit(r, f"jp/{SETTINGS}", "2&nbsp;行目", "2 行目"),
     "jp/content/usage/screens/main_menu/settings.html:13: a label cell with a plain space after a number: 'タブ（2 行目）'"),
    ("a number apart from its unit in a header's first cell",
     lambda r: edit(r, f"jp/{SETTINGS}", "<th>部分</th>", "<th>部分（1 行）</th>"),
     "jp/content/usage/screens/main_menu/settings.html:12: a label cell with a plain space after a number: '部分（1 行）'"),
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
        self.readme = os.path.join(self.dir.name, "README.md")
        good_tree(self.root)

    def test_the_good_tree_passes(self):
        self.assertEqual([], check.Checker(self.root, self.readme).run())

    def test_each_fault_is_found(self):
        for name, spoil, told in FAULTS:
            with self.subTest(name):
                case = os.path.join(self.dir.name, name.replace(" ", "_"))
                root = os.path.join(case, "MANUAL")
                good_tree(root)
                spoil(root)
                faults = check.Checker(root, os.path.join(case, "README.md")).run()
                self.assertTrue(any(told in f for f in faults), "\n".join(faults))

    def test_only_a_fault_fails_the_run(self):
        self.assertEqual(0, check.main(["check_manual.py", self.root, self.readme]))
        self.assertEqual(2, check.main(["check_manual.py", self.root, self.readme + ".old"]))
        edit(self.root, "en/index.html", "</body>", "<script></script></body>")
        self.assertEqual(1, check.main(["check_manual.py", self.root]))


# Image data lengths worked out by hand: (name, width, height, colour type,
# bit depth, interlace, bytes of a whole picture).
PICTURE_DATA = [
    ("RGB", 4, 2, 2, 8, 0, 2 * (1 + 12)),
    ("RGBA at 16 bits", 3, 1, 6, 16, 0, 1 + 24),
    ("grey at 1 bit, a row not a whole byte", 10, 2, 0, 1, 0, 2 * (1 + 2)),
    ("grey and alpha", 2, 3, 4, 8, 0, 3 * (1 + 4)),
    # Passes 1, 4, 5, 6, 7 hold 1x1, 1x1, 2x1, 1x2, 3x1 pixels; 2 and 3 none.
    ("RGB interlaced, passes without pixels", 3, 3, 2, 8, 1, 4 + 4 + 7 + 2 * 4 + 10),
    # Passes 1 to 7 hold 2x2, 1x2, 3x1, 2x3, 5x2, 4x5, 9x4 pixels.
    ("RGB interlaced", 9, 9, 2, 8, 1, 2 * 7 + 2 * 4 + 10 + 3 * 7 + 2 * 16 + 5 * 13 + 4 * 28),
]


class Pictures(unittest.TestCase):
    def test_a_whole_picture_decodes_and_a_byte_less_does_not(self):
        for name, width, height, colour, depth, interlace, length in PICTURE_DATA:
            with self.subTest(name):
                make = lambda n: png(width, height, bytes(n), colour, depth, interlace)
                self.assertEqual((width, height), check.png_decode(make(length)))
                for wrong in (length - 1, length + 1):
                    with self.assertRaisesRegex(check.BrokenPng, f"image data is {wrong} bytes"):
                        check.png_decode(make(wrong))

    def test_what_a_decoder_refuses(self):
        whole = png(4, 2)
        cases = [
            ("a filter type past 4", png(4, 2, b"\5" + bytes(25)), "filter type 5 at byte 0"),
            ("the image data cut short",
             whole[:33] + chunk(b"IDAT", zlib.compress(bytes(26))[:-4]) + chunk(b"IEND", b""), "image data cut short"),
            ("no image data", whole[:33] + chunk(b"IEND", b""), "image data cut short"),
            ("bytes after IEND", whole + b"x" * 12, "12 bytes after IEND"),
            ("a bit depth its colour type lacks", png(4, 2, colour=2, depth=4), "bit depth 4 is not a picture"),
            ("a palette picture without PLTE", png(4, 2, bytes(10), colour=3), "without PLTE"),
            ("IHDR not first", check.PNG_SIGNATURE + chunk(b"tEXt", b"a\0b") + whole[8:], "no IHDR first"),
        ]
        for name, data, told in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(check.BrokenPng, told):
                    check.png_decode(data)


if __name__ == "__main__":
    unittest.main()
