"""The manual's copy step (manual/CMakeLists.txt) in a small project of its
own: a build copies the manual's pages, style sheet and pictures and nothing
else, and the next build drops from the copy what went from the source,
files and folders alike; a configure alone takes from the copy only what
went from the source.

Usage: test_manual_copy.py CMAKE GENERATOR MAKE_PROGRAM MANUAL_CMAKELISTS"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CMAKE, GENERATOR, MAKE_PROGRAM, COPY_STEP = sys.argv[1:5]
del sys.argv[1:5]

PROJECT = "cmake_minimum_required(VERSION 3.25)\nproject(copy NONE)\nadd_subdirectory(manual)\n"

# (file in manual/, copied)
FILES = [
    ("style.css", True),
    ("en/index.html", True),
    ("en/pictures/menu.png", True),
    ("en/old/page.html", True),
    ("en/old/pictures/old.png", True),
    ("en/index.html~", False),
    ("en/.index.html.swp", False),
    ("en/index.html.orig", False),
    ("en/notes.txt", False),
    (".hidden/page.html", False),
]


def tree(root):
    """Every file and folder under root, relative to it."""
    found = set()
    for folder, dirs, files in os.walk(root):
        found.update(os.path.relpath(os.path.join(folder, n), root) for n in dirs + files)
    return found


def with_folders(files):
    out = set(files)
    for f in files:
        while os.path.dirname(f):
            f = os.path.dirname(f)
            out.add(f)
    return out


class ManualCopy(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        self.src = os.path.join(self.dir, "src")
        self.manual = os.path.join(self.src, "manual")
        self.build = os.path.join(self.dir, "build")
        self.copy = os.path.join(self.build, "ZORVANE_Kestra", "MANUAL")
        os.makedirs(self.manual)
        with open(os.path.join(self.src, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT)
        shutil.copy(COPY_STEP, os.path.join(self.manual, "CMakeLists.txt"))
        for rel, _ in FILES:
            self.write(os.path.join(self.manual, rel), rel)
        # An editor's lock: a link to nothing.
        os.symlink("user@host.1234", os.path.join(self.manual, "en", ".#index.html"))
        self.run_cmake("-S", self.src, "-B", self.build, "-G", GENERATOR, f"-DCMAKE_MAKE_PROGRAM={MAKE_PROGRAM}")
        self.run_cmake("--build", self.build)

    def write(self, path, text):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def run_cmake(self, *args):
        done = subprocess.run([CMAKE, *args], capture_output=True, text=True)
        self.assertEqual(0, done.returncode, done.stdout + done.stderr)

    def test_only_the_manuals_own_files_are_copied(self):
        self.assertEqual(with_folders([rel for rel, copied in FILES if copied]), tree(self.copy))
        with open(os.path.join(self.copy, "en", "index.html")) as f:
            self.assertEqual("en/index.html", f.read())

    def test_what_went_from_the_source_goes_from_the_copy_at_the_next_build(self):
        shutil.rmtree(os.path.join(self.manual, "en", "old"))
        os.remove(os.path.join(self.manual, "en", "pictures", "menu.png"))
        # What an earlier build's rules copied.
        self.write(os.path.join(self.copy, "en", "index.html~"), "backup")
        self.run_cmake("--build", self.build)
        self.assertEqual({"style.css", "en", "en/index.html"}, tree(self.copy))

    def test_a_configure_alone_keeps_what_stayed_and_the_folders_holding_it(self):
        # What a build that stops before the copy (a compile error) leaves.
        shutil.rmtree(os.path.join(self.manual, "en", "old"))
        self.run_cmake("-S", self.src, "-B", self.build)
        stayed = [rel for rel, copied in FILES if copied and not rel.startswith("en/old/")]
        self.assertEqual(with_folders(stayed), tree(self.copy))


if __name__ == "__main__":
    unittest.main()
