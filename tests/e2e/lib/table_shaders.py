"""What the generators of table-driven compute shaders share: float bit
patterns, the instruction words they assemble, and the writer of their
difftest corpus. Each shader's invocation t reads its operands from IN (a
table the corpus's runs file fills) and writes its results to OUT[t * stride
...]; the GLSL reference only writes the expected words."""
import json, os, struct

from maxwell_words import word, with_scheduling_words

def f32(x): return struct.unpack('<I', struct.pack('<f', x))[0]
def f64(x): return struct.unpack('<Q', struct.pack('<d', x))[0]
def from_f32(bits): return struct.unpack('<f', struct.pack('<I', bits))[0]
def from_f64(bits): return struct.unpack('<d', struct.pack('<Q', bits))[0]

# ---- Instruction words ----
def s2r_tid_x(rd): return 0xF0C8000002170000 | rd
def shl(rd, ra, n): return word("0011100x01001x", [(0, 8, rd), (8, 8, ra), (20, 19, n)])
def iadd_cc_cbuf(rd, ra, offset): return 0x4C10800000070000 | (offset // 4) << 20 | ra << 8 | rd
def iadd_x_rz_cbuf(rd, offset): return 0x4C1008000007FF00 | (offset // 4) << 20 | rd
def ldg(rd, ra, offset, wide=False):
    return (0xEED5200000070000 if wide else 0xEED4200000070000) | (offset & 0xFFFFFF) << 20 | ra << 8 | rd
def stg(ra, offset, rs): return 0xEEDC200000070000 | (offset & 0xFFFFFF) << 20 | ra << 8 | rs
def mov32i(rd, value): return 0x010000000007F000 | (value & 0xFFFFFFFF) << 20 | rd
# Rd = P0 ? Ra : Rb.
def sel_p0(rd, ra, rb): return 0x5CA0000000070000 | rb << 20 | ra << 8 | rd

# ---- Files ----
# Writes the code files, the GLSL references, jobs.json and runs.json into
# out. shaders: name -> (instruction words, invocations, expected records
# (one list of words per invocation), why); stride: OUT words per invocation
# when there are several; table: IN's words; corpus: the runs file's name
# for it; table_why: what IN holds; how: how the expected words were worked
# out, for the references' comment.
def write_corpus(out, shaders, stride, table, corpus, table_why, how):
    jobs, runs = [], {}
    for name, (words, invocations, expected, why) in shaders.items():
        seq = with_scheduling_words(words)
        open(os.path.join(out, name + ".bin"), "wb").write(struct.pack('<%dQ' % len(seq), *seq))
        per_invocation = stride if invocations > 1 else len(expected[0])
        values = []
        for record in expected:
            values += record + [0] * (per_invocation - len(record))
        text = ", ".join("0x%08xu" % v for v in values)
        open(os.path.join(out, name + ".comp"), "w").write(f"""#version 450
// {why}. Expected words worked out from {how}.
layout(local_size_x = {invocations}) in;
layout(std430, binding = 0) buffer InData {{ uint w[]; }} IN;
layout(std430, binding = 1) buffer OutData {{ uint w[]; }} OUT;
const uint expected[{len(values)}] = uint[]({text});
void main()
{{
    uint base = gl_LocalInvocationID.x * {per_invocation}u;
    for (uint i = 0u; i < {per_invocation}u; i++)
        OUT.w[base + i] = expected[base + i] + IN.w[0] * 0u;
}}
""")
        jobs.append({"key": name, "code": name + ".bin", "stage": "cs", "local": [invocations, 1, 1], "shared": 0})
        runs[name] = {"stage": "compute", "local": [invocations, 1, 1], "groups": [1, 1, 1], "in": True,
                      "out_bytes": 4 * len(values), "extra": [], "tolerance": None}
    json.dump(jobs, open(os.path.join(out, "jobs.json"), "w"), indent=1)
    json.dump({"format": "difftest-runs/1", "corpus": corpus,
               "conventions": {"in": {"binding": 0, "kind": "ssbo", "size": 4 * len(table),
                                      "init": [{"type": "u32", "values": table}],
                                      "why": table_why},
                               "out": {"binding": 1, "kind": "ssbo", "why": "OUT = binding 1, zero-filled"}},
               "shaders": runs}, open(os.path.join(out, "runs.json"), "w"), indent=1)
