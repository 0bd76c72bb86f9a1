#!/usr/bin/env python3
"""Checks every #include of the product sources that names one of our own
files against the folder table of README.md (section "For developers: how
the code is laid out", column "May include"), and the table against the
includes. Ours are all "..." includes and every <...> include whose first
folder is one of the repository's (the sources include our headers by their
path from the repository's root, whichever quotes they use); other <...>
includes are the system's and the packages'.

Usage: check_includes.py REPO_ROOT

The table's rules, as the text above it states them:
- a row names one or more folders (`Decoders/`); a file belongs to the row
  of the deepest folder that holds it, and a row marked "(top level)" holds
  only the files directly in its folder;
- a file may include the files of its own folder;
- the last column lists what else the row's files may include: a folder
  (`Decoders`, `Zerivox.Common`) stands for the files of that folder's row,
  a path for that file (`*` matches any characters), "public types" for the
  top level of Zerivox.Graphics.Shader/, "anything" for no rule at all;
  names are relative to the repository or to Zerivox.Graphics.Shader/;
- parts are separated by ";"; in a part with a colon, what follows the last
  colon holds only for the files named before it ("in `InstTable.cpp`: ..."),
  or for the whole row when none is named there (a label such as "intended
  exception:"); text in parentheses is a comment.

Fails (exit 1) naming the file and the include for every include the table
does not allow, and naming the row and the entry for every entry of the table
that no include uses, so that table and code stay the same.
"""
import fnmatch
import os
import re
import sys

SOURCE_ROOTS = ["Zerivox.Common", "Spv.Generator", "Zerivox.Graphics.Shader", "driver"]
SHADER = "Zerivox.Graphics.Shader"
EXTENSIONS = (".h", ".cpp", ".inc", ".def")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.M)
TICK = re.compile(r"`([^`]+)`")


def fail_usage(message):
    print(message, file=sys.stderr)
    sys.exit(2)


def read_table(root):
    """Rows of the folder table: (folder cell, may-include cell)."""
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = next((i for i, l in enumerate(lines) if l.startswith("## For developers: how the code is laid out")), None)
    if start is None:
        fail_usage('README.md has no section "For developers: how the code is laid out".')
    rows, in_table = [], False
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        if not line.startswith("|"):
            if in_table:
                break
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if not in_table:
            if cells[-1] != "May include":
                continue
            in_table = True
            continue
        if set(cells[0]) <= set("- :"):
            continue
        rows.append((cells[0], cells[-1]))
    if not rows:
        fail_usage('README.md: no table with a "May include" column under "For developers".')
    return rows


def without_parentheses(text):
    out, depth = [], 0
    for c in text:
        if c == "(":
            depth += 1
        elif c == ")":
            depth = max(0, depth - 1)
        elif depth == 0:
            out.append(c)
    return "".join(out)


class Layout:
    def __init__(self, root):
        self.root = root
        self.folders = {}  # folder (repository-relative) -> row index
        self.top_level = set()  # folders whose row holds only their own files
        self.rules = []  # per row: list of (includers or None, kind, value, text)
        self.anything = set()
        self.names = []
        self.errors = []
        for index, (folder_cell, include_cell) in enumerate(read_table(root)):
            self.names.append(folder_cell)
            for token in TICK.findall(folder_cell):
                folder = self.resolve_folder(token.rstrip("/"))
                if folder is None:
                    self.errors.append(f"README.md folder table: the folder `{token}` does not exist.")
                    continue
                self.folders[folder] = index
                if "(top level)" in folder_cell:
                    self.top_level.add(folder)
            self.rules.append([])
            for part in include_cell.split(";"):
                self.parse_part(index, part)

    def resolve_folder(self, name):
        for candidate in (name, os.path.join(SHADER, name)):
            if os.path.isdir(os.path.join(self.root, candidate)):
                return os.path.normpath(candidate)
        return None

    def parse_part(self, index, part):
        includers = None
        head, colon, rest = part.rpartition(": ")
        if colon:
            files = TICK.findall(without_parentheses(head))
            includers = files or None
            part = rest
        text = without_parentheses(part)
        if re.search(r"\banything\b", text):
            self.anything.add(index)
        if re.search(r"\bpublic types\b", text):
            self.rules[index].append((includers, "folder", SHADER, "public types"))
        for token in TICK.findall(text):
            folder = self.resolve_folder(token)
            if folder is not None:
                self.rules[index].append((includers, "folder", folder, f"`{token}`"))
                continue
            path = None
            for candidate in (token, os.path.join(SHADER, token)):
                # A file may be generated at build time: its folder is enough.
                if os.path.isdir(os.path.join(self.root, os.path.dirname(candidate))):
                    path = os.path.normpath(candidate)
                    break
            if path is None or not os.path.dirname(token):
                self.errors.append(f"README.md folder table, row {self.names[index]}: `{token}` names no file or folder.")
                continue
            self.rules[index].append((includers, "file", path, f"`{token}`"))

    def folder_of(self, path):
        """The folder whose row holds a repository-relative path, or None."""
        directory = os.path.dirname(path)
        probe = directory
        while probe:
            if probe in self.folders:
                if probe in self.top_level and probe != directory:
                    return None
                return probe
            probe = os.path.dirname(probe)
        return None

    def matches(self, rule, source, target):
        includers, kind, value, _ = rule
        if includers is not None and not any(
                fnmatch.fnmatch(os.path.basename(source), f) or fnmatch.fnmatch(source, f)
                or fnmatch.fnmatch(source, os.path.join(SHADER, f)) for f in includers):
            return False
        if kind == "folder":
            return self.folder_of(target) == value
        return fnmatch.fnmatch(target, value)


def is_ours(root, target):
    """An angle-bracket include names one of our files when its first folder
    is one of the repository's."""
    first = target.split("/", 1)[0]
    return "/" in target and os.path.isdir(os.path.join(root, first))


def main():
    if len(sys.argv) != 2:
        fail_usage("usage: check_includes.py REPO_ROOT")
    root = os.path.abspath(sys.argv[1])
    layout = Layout(root)
    errors = list(layout.errors)
    used = set()
    checked = 0
    for source_root in SOURCE_ROOTS:
        for directory, subdirectories, files in os.walk(os.path.join(root, source_root)):
            subdirectories.sort()
            for name in sorted(files):
                if not name.endswith(EXTENSIONS):
                    continue
                source = os.path.relpath(os.path.join(directory, name), root)
                folder = layout.folder_of(source)
                if folder is None:
                    errors.append(f"{source}: its folder has no row in the README folder table.")
                    continue
                row = layout.folders[folder]
                with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
                    includes = INCLUDE.findall(f.read())
                for quoted, angled in includes:
                    if angled and not is_ours(root, angled):
                        continue
                    spelt = f'"{quoted}"' if quoted else f"<{angled}>"
                    target = os.path.normpath(quoted or angled)
                    checked += 1
                    if row in layout.anything or layout.folder_of(target) == folder:
                        continue
                    allowed = False
                    for number, rule in enumerate(layout.rules[row]):
                        if layout.matches(rule, source, target):
                            used.add((row, number))
                            allowed = True
                    if not allowed:
                        errors.append(f"{source}: #include {spelt} is not allowed by the row "
                                      f"{layout.names[row]} of the README folder table.")
    for row, rules in enumerate(layout.rules):
        for number, rule in enumerate(rules):
            if (row, number) not in used:
                who = "" if rule[0] is None else " (in " + ", ".join(rule[0]) + ")"
                errors.append(f"README.md folder table, row {layout.names[row]}: {rule[3]}{who} is included "
                              "by no file of the row; remove it from the table.")
    for error in errors:
        print(error)
    print(f"{checked} includes checked, {len(errors)} disagreements with the README folder table")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
