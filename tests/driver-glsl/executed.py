"""Runs hand-assembled shaders through both back ends (fenkvanter and
fenkvanter-glsl) on lavapipe with vkrun and checks what each computes,
exactly:

- a point-list draw whose support buffer holds point_size = 3.0 where the
  host writes it: every point covers its 3 x 3 pixels;
- signed atomic minimum and maximum on a storage buffer and on shared memory
  whose words hold -1, 0x7FC00001 and 0xFFC00001 (NaN patterns as floats):
  the words left in memory and the old values returned are the signed
  integer results;
- transform feedback of the point size, of the position and the clip
  distances from a later component than their first, and of a lone
  component of a user output: every captured word lands where the layout
  asks, and the built-ins, captured whole, put their other components
  beside it.

Args: fenkvanter, fenkvanter-glsl, vkrun, scratch directory. Exits 77
(skipped) when vkrun is absent outside CI."""
import json, os, shutil, struct, subprocess, sys

SPIRV_TOOL, GLSL_TOOL, VKRUN, SCRATCH = sys.argv[1:5]
if not os.access(VKRUN, os.X_OK):
    if os.environ.get("CI") == "true":
        print(f"vkrun not built at {VKRUN} (scripts/test.sh builds it)")
        sys.exit(1)
    print("vkrun not built (scripts/test.sh builds it): skipped")
    sys.exit(77)
shutil.rmtree(SCRATCH, ignore_errors=True)
os.makedirs(SCRATCH)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'e2e', 'lib'))
from maxwell_words import EXIT, RZ, word, with_scheduling_words
B32, B64, B128 = 4, 5, 6
MIN, MAX = 1, 2
def ldc64(rd, offset):  # LDC.64 Rd, c[0x0][offset]
    return word("1110111110010x", [(0, 8, rd), (8, 8, RZ), (20, 16, offset), (48, 3, B64)])
def mov32i(rd, value):
    return word("000000010000xx", [(0, 8, rd), (12, 4, 0xF), (20, 32, value & 0xFFFFFFFF)])
def atom_s32(rd, ra, offset, rb, op):  # ATOM.E.<op>.S32 Rd, [Ra + offset], Rb
    return word("11101101xxxxxx", [(0, 8, rd), (8, 8, ra), (20, 8, rb), (28, 20, offset), (48, 1, 1), (49, 3, 1), (52, 4, op)])
def atoms_s32(rd, word_offset, rb, op):  # ATOMS.<op>.S32 Rd, [word], Rb
    return word("11101100xxxxxx", [(0, 8, rd), (8, 8, RZ), (20, 8, rb), (28, 2, 1), (30, 22, word_offset), (52, 4, op)])
def ldg(rd, ra, offset, size):
    return word("1110111011010x", [(0, 8, rd), (8, 8, ra), (20, 24, offset), (45, 1, 1), (48, 3, size)])
def stg(rs, ra, offset, size):
    return word("1110111011011x", [(0, 8, rs), (8, 8, ra), (20, 24, offset), (45, 1, 1), (48, 3, size)])
def sts(rs, offset, size):
    return word("1110111101011x", [(0, 8, rs), (8, 8, RZ), (20, 24, offset), (48, 3, size)])
def lds(rd, offset, size):
    return word("1110111101001x", [(0, 8, rd), (8, 8, RZ), (20, 24, offset), (48, 3, size)])
def ald4(rd, offset):
    return word("1110111111011x", [(0, 8, rd), (8, 8, RZ), (20, 11, offset), (39, 8, RZ), (47, 2, 3)])
def ast4(rs, offset):
    return word("1110111111110x", [(0, 8, rs), (8, 8, RZ), (20, 11, offset), (39, 8, RZ), (47, 2, 3)])

# A code file: the program header (none for compute code), then the words
# with a scheduling word before every three.
def code_file(path, header, words):
    seq = with_scheduling_words(words)
    with open(path, "wb") as f:
        f.write(struct.pack('<%dI' % len(header), *header) + struct.pack('<%dQ' % len(seq), *seq))

# Vertex shader: position = attribute 0. Its epilogue sets the point size
# from the support buffer.
header = [0] * 20
header[0] = 1 << 10
code_file(os.path.join(SCRATCH, "point.bin"), header, [ald4(0, 0x80), ast4(0, 0x70), EXIT])

# Compute shader, one invocation: R0:R1 = the storage buffer's address
# (c[0] 0x160); R8 = 1. Signed min/max on buffer words 0-5 (old values
# stored at words 8-13); words 16-21 copied to shared memory words 0-5,
# signed min/max there (old values at words 24-29, shared words after them
# at words 32-37).
WORDS = [0xFFFFFFFF, 0xFFFFFFFF, 0x7FC00001, 0x7FC00001, 0xFFC00001, 0xFFC00001]
OPS = [MIN, MAX, MIN, MAX, MIN, MAX]
VALUE = 1
atomics = [ldc64(0, 0x160), mov32i(8, VALUE)]
atomics += [atom_s32(10 + i, 0, 4 * i, 8, op) for i, op in enumerate(OPS)]
atomics += [stg(10, 0, 0x20, B128), stg(14, 0, 0x30, B64)]
atomics += [ldg(16, 0, 0x40, B128), ldg(20, 0, 0x50, B64), sts(16, 0x0, B128), sts(20, 0x10, B64)]
atomics += [atoms_s32(24 + i, i, 8, op) for i, op in enumerate(OPS)]
atomics += [lds(32, 0x0, B128), lds(36, 0x10, B64)]
atomics += [stg(24, 0, 0x60, B128), stg(28, 0, 0x70, B64), stg(32, 0, 0x80, B128), stg(36, 0, 0x90, B64), EXIT]
code_file(os.path.join(SCRATCH, "atomics.bin"), [], atomics)

# Vertex shader: position = attribute 0; user output 0 and clip distances
# 0-3 = attribute 1 (clip distances 4-7 keep the 0 they start with). Word j
# of the layout lies at byte 4j: the point size at 0, the position's y, z,
# w at 8-16 (so its x at 4), the user output's y alone at 20, and clip
# distances 1 and 2 at 28 and 32 (so clip distance 0 at 24, 7 at 52).
code_file(os.path.join(SCRATCH, "feedback.bin"), header,
          [ald4(0, 0x80), ast4(0, 0x70), ald4(4, 0x90), ast4(4, 0x80), ast4(4, 0x2C0), EXIT])
FEEDBACK_WORDS = [27, 255, 29, 30, 31, 33, 255, 177, 178]
FEEDBACK_STRIDE = 56

jobs = [{"key": "point", "code": os.path.join(SCRATCH, "point.bin"), "topology": "points"},
        {"key": "atomics", "code": os.path.join(SCRATCH, "atomics.bin"), "stage": "cs", "shared": 256},
        {"key": "feedback", "code": os.path.join(SCRATCH, "feedback.bin"), "topology": "points",
         "tf": [{"words": FEEDBACK_WORDS, "stride": FEEDBACK_STRIDE}]}]
with open(os.path.join(SCRATCH, "jobs.json"), "w") as f:
    json.dump(jobs, f)

failures = []
def fail(text):
    print("FAIL " + text)
    failures.append(text)

backends = {"spirv": SPIRV_TOOL, "glsl": GLSL_TOOL}
for name, tool in backends.items():
    out = os.path.join(SCRATCH, name)
    run = subprocess.run([tool, os.path.join(SCRATCH, "jobs.json"), out], capture_output=True, text=True)
    if run.returncode != 0:
        print(run.stdout + run.stderr)
        fail(f"{name}: the translation failed")
if failures:
    sys.exit(1)

# Writes the vkrun job beside the outputs and runs it; the error text, or
# None when vkrun succeeded.
def vkrun(job, file_name):
    job_path = os.path.join(SCRATCH, file_name)
    with open(job_path, "w") as f:
        json.dump(job, f)
    run = subprocess.run([VKRUN, job_path], capture_output=True, text=True)
    if run.returncode != 0:
        return run.stderr.strip() or f"vkrun ended with status {run.returncode}"
    return None

def s32(value):
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value

# The support buffer as the host fills it: viewport_inverse and viewport_size
# for a W x H viewport, render scales 1.0, point_size 3.0 at byte 1392.
W = H = 16
support = bytearray(1408)
struct.pack_into('<4f', support, 144, 2.0 / W, 2.0 / H, 0.0, 0.0)
struct.pack_into('<4f', support, 160, float(W), float(H), 0.0, 0.0)
for i in range(73):
    struct.pack_into('<f', support, 192 + 16 * i, 1.0)
struct.pack_into('<f', support, 1392, 3.0)
with open(os.path.join(SCRATCH, "support.bin"), "wb") as f:
    f.write(support)

# Point draw: two points at pixel centres, a fragment shader that writes 1.0.
with open(os.path.join(SCRATCH, "white.frag"), "w") as f:
    f.write("#version 450\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(1.0); }\n")
glslang = shutil.which("glslangValidator")
if glslang is None:
    fail("glslangValidator is not installed (scripts/setup.sh installs glslang-tools)")
    sys.exit(1)
frag = subprocess.run([glslang, "-V", "--target-env", "vulkan1.1", os.path.join(SCRATCH, "white.frag"), "-o",
                       os.path.join(SCRATCH, "white.spv")], capture_output=True, text=True)
if frag.returncode != 0:
    fail("the fragment shader does not compile: " + frag.stdout)
    sys.exit(1)
POINTS = [(4, 4), (11, 9)]
with open(os.path.join(SCRATCH, "points.bin"), "wb") as f:
    for x, y in POINTS:
        f.write(struct.pack('<4f', (x + 0.5) / W * 2 - 1, (y + 0.5) / H * 2 - 1, 0.5, 1.0))
expected_pixels = sorted((y + dy) * W + x + dx for x, y in POINTS for dx in (-1, 0, 1) for dy in (-1, 0, 1))
for name in backends:
    job = {"graphics": {"vert": f"{name}/point.spv", "frag": "white.spv", "topology": "point_list",
                         "vertex_count": len(POINTS), "width": W, "height": H,
                         "vertex_buffers": [{"binding": 0, "stride": 16, "init": {"file": "points.bin"},
                                             "attributes": [{"location": 0, "format": "rgba32f", "offset": 0}]}],
                         "color_targets": [{"format": "r32f", "dump": f"{name}.target.bin"}]},
            "timeout_ms": 60000,
            "bindings": [{"binding": 0, "kind": "ubo", "init": {"file": "support.bin"}}]}
    error = vkrun(job, f"{name}.point.json")
    if error:
        fail(f"{name} point draw: {error}")
        continue
    with open(os.path.join(SCRATCH, f"{name}.target.bin"), "rb") as f:
        target = struct.unpack(f'<{W * H}f', f.read())
    lit = sorted(i for i, v in enumerate(target) if v != 0.0)
    if lit != expected_pixels:
        fail(f"{name} point draw: {len(lit)} pixels lit, expected the {len(expected_pixels)} of two 3 x 3 points "
             f"(lit: {lit})")
    else:
        print(f"PASS {name} point draw: point_size 3.0 covers 3 x 3 pixels")

# Atomics: the buffer before and the words expected after.
before = [0] * 48
before[0:6] = WORDS
before[16:22] = WORDS
def apply(word, op):
    result = min(s32(word), VALUE) if op == MIN else max(s32(word), VALUE)
    return result & 0xFFFFFFFF
expected = list(before)
expected[0:6] = [apply(w, op) for w, op in zip(WORDS, OPS)]
expected[8:14] = WORDS
expected[24:30] = WORDS
expected[32:38] = [apply(w, op) for w, op in zip(WORDS, OPS)]
with open(os.path.join(SCRATCH, "words.bin"), "wb") as f:
    f.write(struct.pack('<48I', *before))
for name in backends:
    with open(os.path.join(SCRATCH, name, "atomics.res.json")) as f:
        res = json.load(f)
    bindings = [{"binding": 0, "kind": "ubo", "init": {"file": "support.bin"}}]
    bindings += [{"binding": c["binding"], "kind": "ubo", "size": 65536} for c in res["cbufs"]]
    if len(res["sbufs"]) != 1:
        fail(f"{name} atomics: expected one storage buffer, .res.json lists {len(res['sbufs'])}")
        continue
    bindings.append({"binding": res["sbufs"][0]["binding"], "kind": "ssbo", "init": {"file": "words.bin"},
                     "dump": f"{name}.words.bin"})
    error = vkrun({"spv": f"{name}/atomics.spv", "timeout_ms": 60000, "bindings": bindings}, f"{name}.atomics.json")
    if error:
        fail(f"{name} atomics: {error}")
        continue
    with open(os.path.join(SCRATCH, f"{name}.words.bin"), "rb") as f:
        after = list(struct.unpack('<48I', f.read()))
    wrong = [i for i in range(48) if after[i] != expected[i]]
    if wrong:
        fail(f"{name} atomics: " + ", ".join(f"word {i} is 0x{after[i]:08X}, expected 0x{expected[i]:08X}"
                                               for i in wrong))
    else:
        print(f"PASS {name} atomics: signed min/max exact on -1 and NaN patterns, buffer and shared memory")

# Transform feedback: two points with rasterisation off; the records the
# layout asks for, as 32-bit words.
VERTICES = [((0.1, 0.2, 0.3, 1.0), (5.0, 6.0, 7.0, 8.0)), ((0.4, 0.5, 0.6, 1.0), (9.0, 10.0, 11.0, 12.0))]
with open(os.path.join(SCRATCH, "vertices.bin"), "wb") as f:
    for position, attribute in VERTICES:
        f.write(struct.pack('<8f', *position, *attribute))
expected_records = b"".join(struct.pack('<14f', 3.0, *position, attribute[1], *attribute, 0.0, 0.0, 0.0, 0.0)
                            for position, attribute in VERTICES)
assert len(expected_records) == FEEDBACK_STRIDE * len(VERTICES)
for name in backends:
    job = {"graphics": {"vert": f"{name}/feedback.spv", "topology": "point_list", "vertex_count": len(VERTICES),
                         "width": W, "height": H, "rasterizer_discard": True,
                         "vertex_buffers": [{"binding": 0, "stride": 32, "init": {"file": "vertices.bin"},
                                             "attributes": [{"location": 0, "format": "rgba32f", "offset": 0},
                                                            {"location": 1, "format": "rgba32f", "offset": 16}]}],
                         "transform_feedback": [{"buffer": 0, "size": len(expected_records) + 16,
                                                 "init": {"fill_u32": [0xFFFFFFFF]},
                                                 "dump": f"{name}.feedback.bin"}]},
            "timeout_ms": 60000,
            "bindings": [{"binding": 0, "kind": "ubo", "init": {"file": "support.bin"}}]}
    error = vkrun(job, f"{name}.feedback.json")
    if error:
        fail(f"{name} transform feedback: {error}")
        continue
    with open(os.path.join(SCRATCH, f"{name}.feedback.bin"), "rb") as f:
        captured = f.read()
    # Past the two records the buffer keeps its fill.
    expected = expected_records + b"\xff" * 16
    if captured != expected:
        got = struct.unpack(f'<{len(captured) // 4}I', captured)
        want = struct.unpack(f'<{len(expected) // 4}I', expected)
        fail(f"{name} transform feedback: " + ", ".join(f"byte {4 * i} is 0x{g:08X}, expected 0x{w:08X}"
                                                         for i, (g, w) in enumerate(zip(got, want)) if g != w))
    else:
        print(f"PASS {name} transform feedback: every captured word where the layout asks")

passed = 6 - len(failures)
print(f"{passed} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
