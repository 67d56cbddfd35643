"""tools/setup figures names the clone the system's interpreter imports
longwave_results from, and whose place it took: a site folder of its own
(LONGWAVE_SITE) so that the machine's own .pth file stays as it is."""

import os
import subprocess
import tempfile
import unittest

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SETUP = os.path.join(TOOLS, "setup")


class ImportedClone(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.site = os.path.join(self.tmp.name, "site")
        self.pth = os.path.join(self.site, "longwave_results.pth")

    def setup_figures(self):
        done = subprocess.run([SETUP, "figures"], env=dict(os.environ, LONGWAVE_SITE=self.site),
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.pth) as f:
            self.assertEqual(f.read(), TOOLS + "\n")
        return done.stderr

    def test_what_it_says_of_the_clone_it_names(self):
        cases = (
            ("no clone before", None, f"imports longwave_results from {TOOLS} ({self.pth})\n"),
            ("another clone", "/srv/other/longwave/tools\n",
             f"imports longwave_results from {TOOLS}, in place of /srv/other/longwave/tools ({self.pth})\n"),
            ("this clone again", TOOLS + "\n", ""),
        )
        for what, held, said in cases:
            with self.subTest(what):
                if held is not None:
                    os.makedirs(self.site, exist_ok=True)
                    with open(self.pth, "w") as f:
                        f.write(held)
                elif os.path.exists(self.pth):
                    os.remove(self.pth)
                err = self.setup_figures()
                self.assertEqual(err, f"setup: /usr/bin/python3 {said}" if said else "")


if __name__ == "__main__":
    unittest.main()
