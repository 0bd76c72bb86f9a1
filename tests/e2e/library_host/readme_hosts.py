#!/usr/bin/env python3
"""Writes the host projects that README.md's "Library use" section tells a
host to write, so that the test builds exactly what the README shows.

Usage: readme_hosts.py README OUT CHECKOUT PREFIX
  OUT/subdirectory/CMakeLists.txt  the cmake block with add_subdirectory,
                                   path/to/zerivox replaced by CHECKOUT
  OUT/installed/CMakeLists.txt     the cmake block with find_package
  OUT/link.sh                      the sh block that links without CMake,
                                   /opt/zerivox replaced by PREFIX
  OUT/glslang.txt                  the glslangValidator command's options
Fails naming what the section lacks."""
import os
import re
import sys

readme, out, checkout, prefix = sys.argv[1:5]
text = open(readme, encoding="utf-8").read()
start = text.find("\n## Library use\n")
if start < 0:
    sys.exit("README.md has no section \"Library use\"")
end = text.find("\n## ", start + 1)
section = text[start:end if end >= 0 else len(text)]

blocks = re.findall(r"```(\w*)\n(.*?)```\n", section, re.S)


def one_block(language, needle):
    found = [body for lang, body in blocks if lang == language and needle in body]
    if len(found) != 1:
        sys.exit(f"\"Library use\" holds {len(found)} {language} blocks with {needle!r}, not one")
    return found[0]


def replaced(body, placeholder, value):
    if placeholder not in body:
        sys.exit(f"the block no longer names {placeholder!r}:\n{body}")
    return body.replace(placeholder, value)


def write(path, body):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(body)


write(os.path.join(out, "subdirectory", "CMakeLists.txt"),
      replaced(one_block("cmake", "add_subdirectory("), "path/to/zerivox", checkout))
write(os.path.join(out, "installed", "CMakeLists.txt"), one_block("cmake", "find_package("))
write(os.path.join(out, "link.sh"), replaced(one_block("sh", " -lZerivoxCommon"), "/opt/zerivox", prefix))

commands = set(re.findall(r"`glslangValidator ([^`]*)`", section))
if len(commands) != 1:
    sys.exit(f"\"Library use\" names {len(commands)} glslangValidator commands, not one: {sorted(commands)}")
words = commands.pop().split()
if not words or not words[-1].startswith("shader."):
    sys.exit("the glslangValidator command no longer ends in its file, shader.<stage>")
write(os.path.join(out, "glslang.txt"), " ".join(words[:-1]) + "\n")
