"""`make run` in a copy of the Makefile and the package script, with the
package tools and cmake replaced by stubs that log their calls: the packages
are asked after in one query, a build tree is configured only when it has
no build file yet, and only what is missing is installed."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SRC = sys.argv.pop(1)

# Every stub appends its name and arguments to calls.log.
STUBS = {
    # Lists every asked package as installed but those in $MISSING.
    "dpkg-query": r"""
printf "dpkg-query %s\\n" "$*" >> "$LOG"
for p in "$@"; do
  case "$p" in -*) continue ;; esac
  case " $MISSING " in *" $p "*) echo "dpkg-query: no packages found matching $p" >&2 ;;
  *) echo "$p install ok installed" ;; esac
done
""",
    "apt-get": 'echo "apt-get $*" >> "$LOG"\n',
    "sudo": 'exec "$@"\n',
    # Configuring writes the build file; building writes the program.
    "cmake": r"""
echo "cmake $*" >> "$LOG"
if [ "$1" = --build ]; then
  printf '#!/bin/sh\necho program started\n' > "$2/zvnkestra"
  chmod +x "$2/zvnkestra"
  exit 0
fi
while [ $# -gt 0 ]; do
  if [ "$1" = -B ]; then mkdir -p "$2" && : > "$2/build.ninja"; fi
  shift
done
""",
}


class MakeRun(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        os.makedirs(os.path.join(self.dir, "scripts"))
        shutil.copy(os.path.join(SRC, "Makefile"), self.dir)
        shutil.copy(os.path.join(SRC, "scripts", "install-deps"), os.path.join(self.dir, "scripts"))
        self.bin = os.path.join(self.dir, "stubs")
        os.makedirs(self.bin)
        for name, body in STUBS.items():
            p = os.path.join(self.bin, name)
            with open(p, "w") as f:
                f.write("#!/bin/sh\n" + body)
            os.chmod(p, stat.S_IRWXU)
        self.log = os.path.join(self.dir, "calls.log")

    def make_run(self, missing=""):
        if os.path.exists(self.log):
            os.remove(self.log)
        env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ["PATH"], LOG=self.log, MISSING=missing)
        env.pop("MAKEFLAGS", None)
        env.pop("MAKELEVEL", None)
        r = subprocess.run(["make", "-s", "run"], cwd=self.dir, env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(0, r.returncode, r.stdout + r.stderr)
        self.assertIn("program started", r.stdout)
        with open(self.log) as f:
            return [line.split() for line in f]

    def test_a_built_tree_is_not_configured_again(self):
        cases = [
            ("fresh tree", [["dpkg-query", "-W"], ["cmake", "-G"], ["cmake", "--build"]]),
            ("built tree", [["dpkg-query", "-W"], ["cmake", "--build"]]),
            ("built tree again", [["dpkg-query", "-W"], ["cmake", "--build"]]),
        ]
        for name, calls in cases:
            with self.subTest(name):
                self.assertEqual(calls, [c[:2] for c in self.make_run()])

    def test_only_the_missing_packages_are_installed(self):
        calls = self.make_run(missing="xvfb libvterm-dev")
        self.assertEqual(1, sum(1 for c in calls if c[0] == "dpkg-query"), calls)
        apt = [c for c in calls if c[0] == "apt-get"]
        self.assertEqual(2, len(apt), calls)
        self.assertIn("update", apt[0])
        self.assertEqual(["install", "libvterm-dev", "xvfb"], sorted(a for a in apt[1][1:] if not a.startswith("-")))


if __name__ == "__main__":
    unittest.main()
