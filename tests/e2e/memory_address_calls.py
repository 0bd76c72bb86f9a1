"""Writes hand-assembled compute code that keeps a global address in a local
memory word across a call, into two folders under the directory given as
the only argument:

  follows/  a difftest corpus (code files, GLSL references with the
            worked-out words, jobs.json, runs.json): the callees write
            other words only, so the address is still followed and every
            shader must PASS;
  noted/    code files and jobs.json only: a callee may write the word, so
            the access through the reload is left out, and noted.json
            holds, per job, the one note its .res.json must hold.

Two workgroups of one invocation, c = the workgroup number. The caller
(main, or function G where named) makes R0:R1 = OUT + 256c from c0[0x150],
R8 = 0x1111 ^ c, spills R0:R1 to l[0x10] (words 4 and 5), calls, reloads
R0:R1 from l[0x10] and stores R8 at [R0 + 8]: OUT word 64c + 2 = 0x1111 ^ c,
every other word 0. The callees come after their callers in the code, so
the caller is translated before them."""
import json, os, struct, sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'lib'))
from maxwell_words import (EXIT, IADD_CC_R0_C0_150, IADD_X_R1_C0_154, RZ, S2R_CTAID_X_R2, shl_imm, stg, word,
                           with_scheduling_words, write_expected_per_group, xor32i)

B32, B64 = 4, 5
RET = 0xE32000000007000F
SPILL = 0x10


def mem(prefix, rd, ra, offset, size):
    return word(prefix, [(0, 8, rd), (8, 8, ra), (20, 24, offset & 0xFFFFFF), (48, 3, size)])
def stl(offset, rs, size=B32, ra=RZ): return mem("1110111101010x", rs, ra, offset, size)
def ldl(rd, offset, size=B32): return mem("1110111101000x", rd, RZ, offset, size)
def sts(offset, rs): return mem("1110111101011x", rs, RZ, offset, B32)
def iadd32i(rd, ra, imm):
    return word("0001110xxxxxxx", [(0, 8, rd), (8, 8, ra), (20, 32, imm)])
def address(index):
    """Byte address of instruction `index` (a scheduling word leads every three)."""
    return 8 * (index + index // 3 + 1)
def cal(at, target):
    return 0xE260000000000040 | ((address(target) - (address(at) + 8)) & 0xFFFFFF) << 20

# R4:R5 = OUT + 256c + 0x40, made in a callee from c0[0x150] as the caller makes its own.
OTHER_ADDRESS = [shl_imm(4, 2, 8), iadd32i(4, 4, 0x40), IADD_CC_R0_C0_150 | 4 | 4 << 8, 0x4C1008000557FF05]
CALLER = [S2R_CTAID_X_R2, shl_imm(0, 2, 8), IADD_CC_R0_C0_150, IADD_X_R1_C0_154, xor32i(8, 2, 0x1111),
          stl(SPILL, 0, B64), ("cal", "F"), ldl(0, SPILL, B64), "stg"]


def assemble(functions):
    """functions: (name, body) in code order; a body's ("cal", name) calls
    that function, "stg" is the store through the reload (STG [R0 + 8] =
    R8). Returns the code words and the address of the STG."""
    words, calls, starts, stg_at = [], [], {}, None
    for name, body in functions:
        starts[name] = len(words)
        for w in body:
            if isinstance(w, tuple):
                calls.append((len(words), w[1]))
                words.append(None)
            elif w == "stg":
                stg_at = address(len(words))
                words.append(stg(8, 8))
            else:
                words.append(w)
    for at, name in calls:
        words[at] = cal(at, starts[name])
    return words, stg_at


def main_then(callees, caller=CALLER):
    return [("main", caller + [EXIT])] + [(name, body + [RET]) for name, body in callees]


# G is the caller, called after F, so that F is translated before G asks
# what it writes.
G_AFTER_F = [S2R_CTAID_X_R2, ("cal", "F"), ("cal", "G"), EXIT]

follows = {
    "callee_writes_other_words": main_then([("F", [stl(0x20, 8), stl(0x18, 8), sts(SPILL, 8)])]),
    "nested_callees_write_other_words": main_then([("F", [stl(0x20, 8), ("cal", "H")]),
                                                   ("H", [stl(0x28, 8), stl(0x30, 8, B64)])]),
    "translated_callee_writes_other_words": [("main", G_AFTER_F), ("F", [stl(0x20, 8), RET]),
                                             ("G", CALLER + [RET])],
}
noted = {
    "callee_stores_another_address": main_then([("F", OTHER_ADDRESS + [stl(SPILL, 4, B64)])]),
    "nested_callee_stores_another_address": main_then([("F", [("cal", "H")]),
                                                       ("H", OTHER_ADDRESS + [stl(SPILL, 4, B64)])]),
    "callee_writes_at_a_computed_word": main_then([("F", [shl_imm(9, 2, 2), stl(0x20, 8, ra=9)])]),
    "translated_callee_stores_another_address": [("main", G_AFTER_F),
                                                 ("F", OTHER_ADDRESS + [stl(SPILL, 4, B64), RET]),
                                                 ("G", CALLER + [RET])],
}

out = sys.argv[1]
PER_GROUP, GROUPS = 64, 2
for folder, cases in (("follows", follows), ("noted", noted)):
    path = os.path.join(out, folder)
    os.makedirs(path, exist_ok=True)
    jobs, runs, notes = [], {}, {}
    for name, functions in cases.items():
        words, stg_at = assemble(functions)
        seq = with_scheduling_words(words)
        open(os.path.join(path, name + ".bin"), "wb").write(struct.pack('<%dQ' % len(seq), *seq))
        jobs.append({"key": name, "code": name + ".bin", "stage": "cs", "local": [1, 1, 1], "shared": 64})
        runs[name] = {"stage": "compute", "local": [1, 1, 1], "groups": [GROUPS, 1, 1], "in": False,
                      "out_bytes": 4 * PER_GROUP * GROUPS, "extra": [], "tolerance": None}
        notes[name] = "指令 STG（地址 %X）找不到所访问的存储缓冲，已跳过" % stg_at
        if folder == "follows":
            write_expected_per_group(path, name, PER_GROUP, [[0, 0, 0x1111 ^ c] for c in range(GROUPS)],
                                     "worked out by tests/e2e/memory_address_calls.py (see there for the code)")
    json.dump(jobs, open(os.path.join(path, "jobs.json"), "w"), indent=1)
    if folder == "follows":
        json.dump({"format": "difftest-runs/1", "corpus": "memory-address-calls", "shaders": runs},
                  open(os.path.join(path, "runs.json"), "w"), indent=1)
    else:
        json.dump(notes, open(os.path.join(path, "noted.json"), "w"), indent=1, ensure_ascii=False)
