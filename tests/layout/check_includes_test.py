#!/usr/bin/env python3
"""check_includes.py over a small repository of its own: an include of one of
our headers is held to the folder table whichever quotes it uses, and a
system or package header in angle brackets is not ours.

Usage: check_includes_test.py PATH/TO/check_includes.py
"""
import os
import subprocess
import sys
import tempfile

README = """# r

## For developers: how the code is laid out

| Folder | What lives there | May include |
| --- | --- | --- |
| `Zerivox.Common/` | common | nothing of ours |
| `Spv.Generator/` | builder | `Zerivox.Common` |
| `driver/` | tool | `Zerivox.Common` |

## Next
"""

COMMON = '#include <vector>\n#include <spirv/unified1/spirv.hpp11>\n'
BUILDER = '#include "Zerivox.Common/A.h"\n'


def run(checker, driver_source):
    with tempfile.TemporaryDirectory() as root:
        files = {"README.md": README, "Zerivox.Common/A.h": COMMON, "Spv.Generator/B.h": BUILDER,
                 "driver/C.cpp": driver_source}
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, checker, root], capture_output=True, text=True)
        return done.returncode, done.stdout


def main():
    checker = sys.argv[1]
    cases = [
        # (what, driver/C.cpp, exit code, lines the output must hold)
        ("an allowed include in angle brackets uses its table entry",
         "#include <Zerivox.Common/A.h>\n#include <string>\n", 0,
         [" 0 disagreements"]),
        ("a disallowed include in angle brackets is refused",
         "#include <Zerivox.Common/A.h>\n#include <Spv.Generator/B.h>\n", 1,
         ["driver/C.cpp: #include <Spv.Generator/B.h> is not allowed by the row `driver/`",
          " 1 disagreements"]),
        ("the same in quotes",
         '#include "Zerivox.Common/A.h"\n#include "Spv.Generator/B.h"\n', 1,
         ['driver/C.cpp: #include "Spv.Generator/B.h" is not allowed by the row `driver/`']),
    ]
    failures = 0
    for what, source, code, lines in cases:
        rc, out = run(checker, source)
        missing = [line for line in lines if line not in out]
        if rc != code or missing:
            failures += 1
            print(f"FAIL: {what}: exit {rc} (expected {code}), missing {missing}\n{out}")
    print(f"{len(cases) - failures} of {len(cases)} cases passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
