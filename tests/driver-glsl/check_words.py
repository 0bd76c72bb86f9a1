"""Checks GLSL texts of the GLSL back end for integer words carried through a
float: GLSL leaves uintBitsToFloat and intBitsToFloat unspecified for NaN
patterns (-1 among them), so such a word may come back changed.

- No compare value of atomicCompSwap or imageAtomicCompSwap went through a
  float: it holds no float conversion, and no local it names (following
  plain copies and integer casts) is a float local or was assigned through
  a float conversion. A compare-and-swap loop that compares a changed word
  never ends.
- No float local is assigned a reinterpreted integer as a whole (a word
  loaded, copied or selected into a float local): integer words stay in
  integer locals until something computes with them as floats.

Args: the directories (or files) whose .glsl texts to check. Prints each
finding and exits 1 when there is any."""
import os, re, sys

DECLARATION = re.compile(r"^\s*(?:precise )?(\w+) (temp_\d+);$")
ASSIGNMENT = re.compile(r"^\s*(temp_\d+) = (.*);$")
LOCAL = re.compile(r"\btemp_\d+\b")
CONVERSIONS = ("intBitsToFloat(", "uintBitsToFloat(", "floatBitsToInt(", "floatBitsToUint(")

def arguments(text, open_paren):
    """The top-level arguments of the call whose "(" is at open_paren."""
    depth, start, args = 0, open_paren + 1, []
    for i in range(open_paren, len(text)):
        c = text[i]
        if c in "([":
            depth += 1
        elif c in ")]":
            depth -= 1
            if depth == 0:
                args.append(text[start:i].strip())
                return args
        elif c == "," and depth == 1:
            args.append(text[start:i].strip())
            start = i + 1
    return args

def wraps_whole(expr, call):
    """Whether expr is exactly one call of call(...)."""
    if not expr.startswith(call):
        return False
    args_end = len(call) - 1
    depth = 0
    for i in range(args_end, len(expr)):
        depth += expr[i] == "("
        depth -= expr[i] == ")"
        if depth == 0:
            return i == len(expr) - 1
    return False

def carriers(expr):
    """The locals whose value expr carries unchanged: expr itself, or an
    int()/uint() cast of it, when that is a local."""
    expr = expr.strip()
    for cast in ("int(", "uint("):
        if wraps_whole(expr, cast):
            expr = expr[len(cast):-1].strip()
    return [expr] if LOCAL.fullmatch(expr) else []

def check(path, text, findings):
    lines = text.replace("\r\n", "\n").split("\n")
    types, assigned = {}, {}
    for line in lines:
        m = DECLARATION.match(line)
        if m:
            types[m.group(2)] = m.group(1)
        m = ASSIGNMENT.match(line)
        if m:
            assigned.setdefault(m.group(1), []).append(m.group(2))

    def through_float(expr, seen):
        if any(c in expr for c in CONVERSIONS):
            return f"{expr} converts through a float"
        for local in carriers(expr):
            if local in seen:
                continue
            seen.add(local)
            if types.get(local) == "float":
                return f"{local} is a float local"
            for value in assigned.get(local, []):
                reason = through_float(value, seen)
                if reason:
                    return f"{local} = {value}: {reason}"
        for local in LOCAL.findall(expr):
            if local not in seen and types.get(local) == "float":
                return f"{local} is a float local"
        return None

    for number, line in enumerate(lines, 1):
        for call, compare_index in (("imageAtomicCompSwap(", 2), ("atomicCompSwap(", 1)):
            for m in re.finditer(r"\b" + re.escape(call), line):
                args = arguments(line, m.end() - 1)
                if len(args) <= compare_index:
                    continue
                reason = through_float(args[compare_index], set())
                if reason:
                    findings.append(f"{path}:{number}: the compare value of {line.strip()} went through a float "
                                    f"({reason})")
        m = ASSIGNMENT.match(line)
        if m and types.get(m.group(1)) == "float":
            value = m.group(2).strip()
            reinterpreted = wraps_whole(value, "intBitsToFloat(") or wraps_whole(value, "uintBitsToFloat(")
            # The undefined value is the variable undef, 0: no NaN pattern.
            if reinterpreted and not value.endswith("BitsToFloat(undef)"):
                findings.append(f"{path}:{number}: a float local holds an integer word: {line.strip()}")

findings = []
count = 0
for target in sys.argv[1:]:
    paths = [target] if os.path.isfile(target) else sorted(
        os.path.join(root, name) for root, _, names in os.walk(target) for name in names if name.endswith(".glsl"))
    for path in paths:
        with open(path, encoding="utf-8") as f:
            check(path, f.read(), findings)
        count += 1
for finding in findings:
    print(finding)
print(f"{count} GLSL texts checked, {len(findings)} integer words through a float")
sys.exit(1 if findings or count == 0 else 0)
