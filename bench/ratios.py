#!/usr/bin/env python3
"""Speed and memory of the translator as ratios measured in one run.

ratios.py BUILD_DIR CORPUS_DIR WORK_DIR [--quick] [--session N] [--procs 1,2,4,8]
ratios.py BUILD_DIR CORPUS_DIR WORK_DIR --check-scaling [--square KIND]   (CORPUS_DIR is not read)

  corpus   glslang compiling the corpus GLSL in-process, the library
           translating the corpus in-process (both from TranslateBench), and
           serve mode end to end with its outputs on tmpfs and on the work
           directory's file system, each pass replacing the files of the
           one before, and on tmpfs with every pass writing keys of its own
           into an emptied directory ("serve-tmpfs-new", as translating a
           cache of distinct shaders does: no old file to remove),
           interleaved over several rounds; prints
           shaders per CPU-second and each ratio against glslang. Serve mode
           is measured as a worker runs, warm: each round runs one process
           over one pass of the corpus and one over 1 + R passes, and the
           rate is R passes over the difference of their CPU times (the
           one-pass time is the median of five runs): the process start-up
           and the first pass (heap and page-cache warm-up, paid once per
           worker) are left out, as Google Benchmark leaves out the warm-up
           of the in-process figures, and printed on their own.
  shapes   generated shaders (bench/gen_shader.py) of 3k, 30k and 100k
           instructions, one process each: CPU time and peak RSS, with the
           growth of both per instruction from 3k to 30k.
  scaling  every shape at 8k and 32k instructions (functions at 32k and
           128k, the memory-word shapes from their own sizes), one process
           each: the machine instructions each run executes, counted under
           valgrind (cachegrind) with the runs side by side on every core,
           and then, natively on one core, its peak RSS and CPU time (the
           best of three runs). Per instruction at the larger size over the
           smaller, machine instructions and peak RSS must stay within 1.5x
           (a cost that grows with the square of the size gives about 4x);
           CPU time is printed, not judged. Then the GLSL shapes through
           the GLSL test tool (when the build has it): nestphis from 375 to
           1,500 instructions, calls from 1,200 to 4,800, where the size of
           the GLSL text per instruction must stay within 1.5x as well;
           liveregs' peak RSS at 32k within 1.5x that of loops; and each
           shape that has a control (the same code with no address to
           follow) within 3x of it in machine instructions and peak RSS at
           the larger size; not in a --quick run. --check-scaling runs only
           this part, with one native run of each size, side by side (no
           corpus needed, as ctest's bench.scaling runs it), and exits 1
           naming each shape and ratio over its limit; 77 (skipped) for a
           tool built without optimisation or without valgrind to count.
           Neither the counts nor peak RSS change with the machine's load,
           so the check may run beside anything. --check-scaling --square
           KIND is the check's own test:
           KIND alone, its larger job holding 4 times the code of its size
           (what a translation whose cost grows with the square of the size
           would cost), which the check must fail.
  session  (--session N) one serve process over N requests against one over
           N/100: peak RSS must stay flat over a long session.
  procs    (--procs list) serve processes side by side over one job list,
           split round-robin with split(1), each part given its own output
           directory, and run with xargs -P: wall time and the speed-up
           over one process.
The single-process figures run on one core. CPU time is user + system of the
measured process (getrusage of that child),
so a loaded machine slows the figures less than wall time would. The first
line and the last name the machine (CPU model, cores, date) and its load
average: the ratios differ by a fifth and more between machines.
"""
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KINDS = ["straight", "nested", "diamonds", "loops", "nestedloops", "breaks", "calls", "orphans", "tablechain",
         "tablesearch", "pushes", "twoway", "conversions", "textures", "images", "sizequeries", "gaddrchain",
         "gaddrspills", "gaddrmerges", "gaddrloop", "gaddrcalls", "gaddrwords", "gaddrwordsctl", "gaddrshared",
         "gaddrsharedctl", "gaddratoms", "gaddratomsctl", "gaddrnest", "gaddrnestctl", "gaddrbases", "gaddrbasesctl",
         "gaddrwhole", "gaddrwholectl", "gaddrwholereg", "gaddrwholeregctl", "gaddrwholeregs", "gaddrwholeregsctl",
         "gaddrwholelocal", "gaddrwholelocalctl", "functions", "nestregs", "liveregs"]
# Shapes with a control: the same code with no address to follow (KIND +
# "ctl", see gen_shader.py). At the larger size of the scaling check a shape
# may cost at most CONTROL_LIMIT times its control, in CPU time and in peak
# RSS: a flow whose work grows with more than the code (a merge for every
# memory word at every merge block, or a round per merge of a chain) cost
# 20-40 times its control there.
CONTROLS = {kind: kind + "ctl" for kind in ("gaddrwords", "gaddrshared", "gaddratoms", "gaddrnest", "gaddrbases",
                                            "gaddrwhole", "gaddrwholereg", "gaddrwholeregs", "gaddrwholelocal")}
CONTROL_LIMIT = 3.0
# Shapes whose costs are those of the GLSL text, measured through the GLSL
# test tool (fenkvanter-glsl, built with the tests; skipped where it is
# absent): CPU time and peak RSS of the process (translation, text and
# glslang's compile) and the size of the text, from the size given here to
# 4 times that. nestphis: one nest from 125 to 500 levels deep (3
# instructions a level), far past the depth at which the text stops
# indenting, so that every line's indentation would show (and no deeper:
# glslang's compile of it is the check's longest count; 1,000 levels deep
# took it 9.9G machine instructions). calls: a call chain from 400 to
# 1,600 functions, where the order of the bodies decides glslang's cost
# (written callers first: 9.6 times the time per instruction); glslang
# compares every function with every call whatever the order, which
# dominates its time from about 3,000 functions on.
GLSL_KINDS = {"nestphis": 375, "calls": 1200}
# Shapes whose peak RSS, at the larger size, may be at most SCALING_LIMIT
# times that of a plainer shape of the same control flow: a cost per
# register and block can be linear in the size and still many times what the
# README states for plain control flow. liveregs is loops with 240
# registers live across every loop (when renaming remembered its walks per
# block and register, it took 4.9 times the memory of loops).
SCALING_MEMORY_LIKE = {"liveregs": "loops"}
SCALING_SIZE = 8000
# Shapes measured from a larger size, where a cost that grows with the square
# of the size shows above the process's start-up: before the structurer
# cleared only what each function used, the functions shape gave about 1.5x
# from 8k to 32k, too close to the limit to tell, and 2.09x from 32k to 128k.
# The memory-word shapes from the sizes at which their two dimensions both
# grow: memory words with merge blocks (2,750 -> 11,000 instructions: 250 ->
# 1,000 words, the 1,024 a compute shader's local memory has, and 390 ->
# 1,570 diamonds), a loop nest's depth with its words (250 -> 1,000 levels),
# a chain of merges with the buffers it brings (1,000 -> 4,000 bases), and
# memory words against guarded writes of their whole memory (24,000 -> 96,000
# instructions: 3,000 -> 12,000 words, 15,000 -> 60,000 writes).
SCALING_SIZE_OF = {"functions": 32000, "gaddrwords": 2750, "gaddrwordsctl": 2750, "gaddrshared": 2750,
                   "gaddrsharedctl": 2750, "gaddratoms": 2750, "gaddratomsctl": 2750, "gaddrnest": 2250,
                   "gaddrnestctl": 2250, "gaddrbases": 4000, "gaddrbasesctl": 4000, "gaddrwhole": 24000,
                   "gaddrwholectl": 24000, "gaddrwholereg": 24000, "gaddrwholeregctl": 24000, "gaddrwholeregs": 24000,
                   "gaddrwholeregsctl": 24000, "gaddrwholelocal": 24000, "gaddrwholelocalctl": 24000}
SCALING_RUNS = 3
SCALING_LIMIT = 1.5
# What counts the machine instructions of a run: cachegrind with its
# simulations off counts every instruction the process executes in user
# space, at about a twentieth of the native speed (callgrind is slower).
COUNTER = ["valgrind", "--tool=cachegrind", "--cache-sim=no", "--branch-sim=no", "--cachegrind-out-file=/dev/null"]


def run(cmd, stdin=None, stdout=subprocess.DEVNULL, all_jobs=False):
    """Runs cmd; returns (CPU seconds, wall seconds, peak RSS in MB) of that child alone.
    With all_jobs a failed job (exit 1) fails the run too: a shape the tool
    refuses would time the refusal, not a translation."""
    start = time.monotonic()
    inp = open(stdin, "rb") if stdin else subprocess.DEVNULL
    try:
        proc = subprocess.Popen(cmd, stdin=inp, stdout=stdout, stderr=subprocess.PIPE)
        err = proc.stderr.read().decode(errors="replace")
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
    finally:
        if stdin:
            inp.close()
    wall = time.monotonic() - start
    if proc.returncode < 0 or proc.returncode > 1 or (all_jobs and proc.returncode != 0):
        sys.exit("%s failed (%d): %s" % (cmd[0], proc.returncode, err[-2000:]))
    return usage.ru_utime + usage.ru_stime, wall, usage.ru_maxrss / 1024.0


def write_requests(path, corpus, jobs, out, rounds, new_keys=False):
    """One request per job and pass. With new_keys every pass writes keys of
    its own (a cache of distinct shaders); else every pass replaces the
    files of the one before."""
    with open(path, "w") as f:
        for n in range(rounds):
            for job in jobs:
                job = dict(job, code=os.path.join(corpus, job["code"]))
                if new_keys:
                    job["key"] = "%s.%d" % (job["key"], n)
                f.write(json.dumps({"job": job, "out": out}) + "\n")
    return len(jobs) * rounds


def corpus_ratios(build, corpus, work, quick):
    bench = os.path.join(build, "bench", "TranslateBench")
    tool = os.path.join(build, "fenkvanter")
    jobs = json.load(open(os.path.join(corpus, "jobs.json")))
    tmpfs = tempfile.mkdtemp(prefix="zv-bench-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    disk = os.path.join(work, "serve-out")
    rounds, repeat, min_time = (1, 5, "0.05") if quick else (5, 20, "1")
    tmpfs_new = os.path.join(tmpfs, "new")
    requests = {}
    for name, out in (("serve-tmpfs", tmpfs), ("serve-tmpfs-new", tmpfs_new), ("serve-disk", disk)):
        first = os.path.join(work, "requests-%s-1.txt" % name)
        full = os.path.join(work, "requests-%s-%d.txt" % (name, 1 + repeat))
        new_keys = out == tmpfs_new
        write_requests(first, corpus, jobs, out, 1, new_keys)
        write_requests(full, corpus, jobs, out, 1 + repeat, new_keys)
        requests[name] = (first, full, out if new_keys else None)
    n = len(jobs) * repeat
    rates = {}
    totals = {name: [0, 0.0, 0.0] for name in requests}  # shaders, warm CPU, start-up + first pass CPU
    rss = 0.0
    try:
        for _ in range(rounds):
            out = subprocess.run([bench, "--benchmark_filter=^(glslang|library)/corpus$",
                                  "--benchmark_min_time=" + min_time, "--benchmark_format=json"],
                                 capture_output=True, text=True, check=True).stdout
            for b in json.loads(out)["benchmarks"]:
                rates.setdefault(b["name"], []).append(b["items_per_second"])
            for name, (first, full, fresh) in requests.items():
                def serve(requests_file):
                    # New keys must be new: each run starts in an empty
                    # directory (emptied outside the measured process).
                    if fresh:
                        shutil.rmtree(fresh, ignore_errors=True)
                    return run([tool, "--serve"], stdin=requests_file)
                # The short run is the noisier one on a loaded machine and
                # its noise would land wholly on the rate: take its median.
                cpu_first = sorted(serve(first)[0] for _ in range(5))[2]
                cpu_full, _, peak = serve(full)
                totals[name][0] += n
                totals[name][1] += cpu_full - cpu_first
                totals[name][2] += cpu_first
                rss = max(rss, peak)
    finally:
        shutil.rmtree(tmpfs, ignore_errors=True)
    print("== corpus (%d shaders, %d rounds, interleaved; shaders per CPU-second)" % (len(jobs), rounds))
    mean = {k: sum(v) / len(v) for k, v in rates.items()}
    for name, (count, cpu, _) in totals.items():
        # On a loaded machine a short run can come out with no CPU time left
        # after the first pass; that rate is unknown, not infinite.
        mean[name] = count / cpu if cpu > 0 else 0.0
    glslang = mean.get("glslang/corpus")
    for name in ("glslang/corpus", "library/corpus", "serve-tmpfs", "serve-tmpfs-new", "serve-disk"):
        if name not in mean:
            print("%-16s absent" % name)
            continue
        ratio = " = %.2fx glslang" % (mean[name] / glslang) if glslang else ""
        print("%-16s %8.0f/s%s" % (name, mean[name], ratio))
    for name, (_, _, first) in totals.items():
        print("%-16s start-up and first pass of %d shaders: %.1f ms CPU" % (name, len(jobs), first * 1000 / rounds))
    print("serve peak RSS   %8.1f MB" % rss)


def shape_job(work, kind, size, code_size=None):
    """Generates the shape KIND of SIZE instructions (of code_size instead,
    when given, under the same name) into WORK; returns its one-job list."""
    code = os.path.join(work, "%s-%d.bin" % (kind, size))
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "gen_shader.py"), kind, str(code_size or size), code],
                   check=True)
    job = {"key": "%s-%d" % (kind, size), "code": code, "stage": "cs", "local": [64, 1, 1], "shared": 0}
    c1 = os.path.splitext(code)[0] + ".c1"
    if os.path.exists(c1):
        with open(c1) as f:
            job["c1"] = f.read()
    jobs = os.path.join(work, "%s-%d.json" % (kind, size))
    with open(jobs, "w") as f:
        json.dump([job], f)
    return jobs


def shapes(build, work, quick):
    tool = os.path.join(build, "fenkvanter")
    sizes = [3000, 30000] if quick else [3000, 30000, 100000]
    print("== shapes (one process each: CPU s, us/instruction, peak RSS MB)")
    for kind in KINDS:
        row = {}
        for size in sizes:
            jobs = shape_job(work, kind, size)
            cpu, _, peak = run([tool, jobs, os.path.join(work, "shape-out")], all_jobs=True)
            row[size] = (cpu, peak)
        text = "  ".join("%dk: %.2f s %.1f us %.0f MB" % (s // 1000, c, c * 1e6 / s, m) for s, (c, m) in row.items())
        growth = ""
        if row[3000][0] > 0:
            growth = "  30k/3k per instruction: time %.2fx" % ((row[30000][0] / 30000) / (row[3000][0] / 3000))
        print("%-12s %s%s" % (kind, text, growth))


def size_text(n):
    return "%dk" % (n // 1000) if n % 1000 == 0 else str(n)


def have_counter():
    return shutil.which(COUNTER[0]) is not None


def count_instructions(cmd, log):
    """The machine instructions the process cmd executes in user space, as
    valgrind counts them (valgrind's own work not included): the same count on
    a busy machine as on an idle one (runs differ by about a ten-thousandth,
    with the environment's size and the addresses the system hands out). A
    run that fails or gives no count ends the check."""
    env = dict(os.environ)
    # Valgrind would fetch missing debugging information from these servers.
    env.pop("DEBUGINFOD_URLS", None)
    if os.path.exists(log):
        os.remove(log)
    proc = subprocess.run(COUNTER + ["--log-file=" + log] + cmd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, env=env)
    text = open(log, errors="replace").read() if os.path.exists(log) else ""
    found = re.search(r"^==\d+== I\s+refs:\s+([\d,]+)\s*$", text, re.MULTILINE)
    if proc.returncode != 0 or found is None:
        sys.exit("%s under %s failed (%d) or gave no count: %s%s" % (
            cmd[0], COUNTER[0], proc.returncode, proc.stderr.decode(errors="replace")[-2000:], text[-2000:]))
    return int(found.group(1).replace(",", ""))


def side_by_side(measure, items, allowed):
    """measure over items, as many at a time as there are CPUs in allowed,
    each process free to run on any of them (a child takes its parent's
    CPUs); returns the results in the order of items. This process's CPUs
    are given back afterwards."""
    previous = os.sched_getaffinity(0)
    os.sched_setaffinity(0, allowed)
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, len(allowed))) as pool:
            return list(pool.map(measure, items))
    finally:
        os.sched_setaffinity(0, previous)


def count_all(runs, work, allowed):
    """count_instructions over the (tool, jobs file) pairs of runs, side by
    side (a count does not depend on what runs beside it); returns the
    counts in the order of runs."""
    logs = os.path.join(work, "counts")
    os.makedirs(logs, exist_ok=True)

    def one(item):
        tool, jobs = item
        name = "%s-%s" % (os.path.basename(tool), os.path.splitext(os.path.basename(jobs))[0])
        # Each run writes into its own output directory.
        return count_instructions([tool, jobs, os.path.join(logs, name)], os.path.join(logs, name + ".log"))

    return side_by_side(one, runs, allowed)


def scaling(build, work, check, allowed, square=None):
    """Every shape at SCALING_SIZE (or its own in SCALING_SIZE_OF) and 4
    times that, one process each (a translation's cost includes its first
    touch of fresh memory, which a second translation in the same process
    would not pay). Per instruction, the larger shape may cost at most
    SCALING_LIMIT times the smaller in machine instructions and in peak RSS:
    a cost that grows with the square of the size gives about 4x. Machine
    instructions are counted under valgrind, all runs side by side on the
    CPUs in allowed (the count is the same however busy the machine is);
    then each size runs natively for its peak RSS and its CPU time, which
    is printed but not judged: on a busy machine, what shares a run's core
    and caches moves its CPU time by more than the limits allow. The
    report runs each SCALING_RUNS times in turn on this process's one CPU
    and keeps the best; the check (check) runs each once, side by side.
    The GLSL_KINDS go through the GLSL test tool, from their own sizes, and
    their text's size counts as a third cost. With check, exits 1 naming
    each shape over a limit. square names one shape to run alone, with 4
    times the code in its larger job (the cost of a translation that grows
    with the square of the size): the check's own test, which must fail."""
    out = os.path.join(work, "scaling-out")
    tool = os.path.join(build, "fenkvanter")
    glsl_tool = os.path.join(build, "fenkvanter-glsl")
    runs = 1 if check else SCALING_RUNS
    counted = have_counter()
    print("== scaling (%dk -> %dk instructions, %s; one process each; per instruction, the larger over the "
          "smaller: machine instructions (%s) and peak RSS at most %.1fx, CPU time (%s) printed; a shape over "
          "its control at the larger size: at most %.1fx)"
          % (SCALING_SIZE // 1000, 4 * SCALING_SIZE // 1000,
             ", ".join("%s %s -> %s" % (k, size_text(v), size_text(4 * v)) for k, v in SCALING_SIZE_OF.items()),
             " ".join(COUNTER[:2]) if counted else "absent: not counted", SCALING_LIMIT,
             "one run, side by side" if check else "best of %d runs on one CPU" % runs, CONTROL_LIMIT))
    if not counted:
        print("%s absent: machine instructions are not counted (scripts/setup.sh installs it)" % COUNTER[0])
        if check:
            print("ratios.py: skipped: the scaling check counts machine instructions with %s" % COUNTER[0])
            sys.exit(77)
    shapes = [(kind, tool, SCALING_SIZE_OF.get(kind, SCALING_SIZE)) for kind in KINDS]
    if os.path.exists(glsl_tool):
        shapes += [(kind, glsl_tool, small) for kind, small in GLSL_KINDS.items()]
    else:
        print("%s absent: the GLSL shapes are skipped" % glsl_tool)
    if square is not None:
        shapes = [shape for shape in shapes if shape[0] == square and shape[1] == tool]
        if not shapes:
            sys.exit("ratios.py: --square names no shape of the scaling check: %s" % square)
        print("%s squared: its larger job holds 4 times the code of its size, as a translation whose cost grows "
              "with the square of the size would cost; the check must fail it" % square)
    # The jobs' code, generated side by side, once for a shape both tools run.
    code = {}  # (kind, size): the size the generator is given
    for kind, _, small in shapes:
        for size in (small, 4 * small):
            code[(kind, size)] = 4 * size if kind == square and size > small else size
    start = time.monotonic()
    paths = dict(zip(code, side_by_side(lambda shape: shape_job(work, *shape, code[shape]), list(code), allowed)))
    jobs = {(kind, shape_tool, size): paths[(kind, size)]
            for kind, shape_tool, small in shapes for size in (small, 4 * small)}
    print("shapes generated in %.0f s" % (time.monotonic() - start))
    counts = {}
    if counted:
        # Largest first, so that the longest runs do not start last.
        order = sorted(jobs, key=lambda key: (key[1] != glsl_tool, -key[2]))
        start = time.monotonic()
        counts = dict(zip(order, count_all([(key[1], jobs[key]) for key in order], work, allowed)))
        print("machine instructions (instr) counted in %.0f s, %d runs at a time" % (time.monotonic() - start,
                                                                                   len(allowed)))

    def native(key):
        """CPU time, peak RSS and (for a GLSL shape) the size of the text of one run."""
        kind, shape_tool, size = key
        # Each job writes into its own output directory: runs side by side
        # would otherwise take turns on its lock.
        job_out = os.path.join(out, "%s-%s-%d" % (os.path.basename(shape_tool), kind, size))
        cpu_time, _, peak = run([shape_tool, jobs[key], job_out], all_jobs=True)
        glsl = os.path.join(job_out, "%s-%d.glsl" % (kind, size))
        return cpu_time, peak, os.path.getsize(glsl) if shape_tool == glsl_tool else 0

    # Every job once a round. The check judges no time, so its runs go side
    # by side (peak RSS does not change with what runs beside it); the
    # report's run in turn on one CPU, for the best CPU time of each.
    rounds = [key for _ in range(runs) for key in jobs]
    start = time.monotonic()
    best = {}
    for key, (cpu_time, peak, text_size) in zip(rounds, side_by_side(native, rounds, allowed) if check
                                               else [native(key) for key in rounds]):
        old = best.get(key, (float("inf"), float("inf"), 0))
        best[key] = (min(old[0], cpu_time), min(old[1], peak), text_size)
    print("native runs (CPU time, peak RSS) in %.0f s" % (time.monotonic() - start))

    def figures(count, cpu_time, rss):
        return ("%.1fM instr " % (count / 1e6) if counted else "") + "%.3f s %.0f MB" % (cpu_time, rss)

    over = []
    peak_large = {}  # SPIR-V shapes: peak RSS at the larger size
    large_figures = {}  # SPIR-V shapes: machine instructions, CPU time and peak RSS at the larger size
    for kind, shape_tool, small in shapes:
        glsl = shape_tool == glsl_tool
        name = "glsl " + kind if glsl else kind
        large = 4 * small
        (cpu_s, rss_s, text_s), (cpu_l, rss_l, text_l) = (best[(kind, shape_tool, size)] for size in (small, large))
        ins_s, ins_l = counts.get((kind, shape_tool, small), 0), counts.get((kind, shape_tool, large), 0)
        # A run too short for the clock to see has no time ratio to give.
        time_ratio = (cpu_l / large) / (cpu_s / small) if cpu_s > 0 else 0.0
        count_ratio = (ins_l / large) / (ins_s / small) if ins_s > 0 else 0.0
        rss_ratio = (rss_l / large) / (rss_s / small)
        text_ratio = (text_l / large) / (text_s / small) if glsl else 0.0
        text_figures = ""
        if glsl:
            text_figures = "  text %.2f KB -> %.2f KB per instruction: %.2fx" % (
                text_s / 1024 / small, text_l / 1024 / large, text_ratio)
        print("%-12s %s: %s  %s: %s (%s%.1f us, %.2f KB per instruction)  %smemory %.2fx  time %.2fx%s"
              % (name, size_text(small), figures(ins_s, cpu_s, rss_s), size_text(large), figures(ins_l, cpu_l, rss_l),
                 "%.1fk instr, " % (ins_l / large / 1000) if counted else "", cpu_l * 1e6 / large,
                 rss_l * 1024 / large, "instructions %.2fx  " % count_ratio if counted else "", rss_ratio,
                 time_ratio, text_figures))
        for what, ratio in (("machine instructions", count_ratio), ("peak RSS", rss_ratio),
                            ("GLSL text", text_ratio)):
            if ratio > SCALING_LIMIT:
                over.append("%s: %s per instruction %.2fx from %s to %s instructions (limit %.1fx)"
                            % (name, what, ratio, size_text(small), size_text(large), SCALING_LIMIT))
        if glsl:
            continue
        peak_large[kind] = rss_l
        large_figures[kind] = (ins_l, cpu_l, rss_l)
        plain = SCALING_MEMORY_LIKE.get(kind)
        if plain in peak_large:
            ratio = rss_l / peak_large[plain]
            print("%-12s peak RSS at %s: %.2fx that of %s" % (name, size_text(large), ratio, plain))
            if ratio > SCALING_LIMIT:
                over.append("%s: peak RSS %.2fx that of %s at %s instructions (limit %.1fx)"
                            % (name, ratio, plain, size_text(large), SCALING_LIMIT))
    over += controls(large_figures, counted)
    for line in over:
        print("OVER " + line)
    if check and over:
        sys.exit("ratios.py: scaling check failed: " + "; ".join(over))


def controls(large_figures, counted):
    """Each shape of CONTROLS against its control at the larger size of the
    scaling check, in machine instructions and peak RSS (each within
    CONTROL_LIMIT) and in CPU time (printed). Returns the lines of the pairs
    over the limit."""
    over = []
    for kind, control in CONTROLS.items():
        if kind not in large_figures or control not in large_figures:
            continue
        (ins, cpu_time, rss), (ins_c, cpu_c, rss_c) = large_figures[kind], large_figures[control]
        count_ratio = ins / ins_c if counted else 0.0
        time_ratio = cpu_time / cpu_c if cpu_c > 0 else 0.0
        rss_ratio = rss / rss_c
        print("%-12s over %s at the larger size: %smemory %.2fx, time %.2fx"
              % (kind, control, "machine instructions %.2fx, " % count_ratio if counted else "", rss_ratio,
                 time_ratio))
        for what, ratio in (("machine instructions", count_ratio), ("peak RSS", rss_ratio)):
            if ratio > CONTROL_LIMIT:
                over.append("%s: %s %.2fx that of %s (limit %.1fx)" % (kind, what, ratio, control, CONTROL_LIMIT))
    return over


def session(build, corpus, work, count):
    tool = os.path.join(build, "fenkvanter")
    jobs = json.load(open(os.path.join(corpus, "jobs.json")))
    out = os.path.join(work, "session-out")
    print("== long session (peak RSS of one serve process)")
    for n in (max(1, count // 100), count):
        req = os.path.join(work, "session.txt")
        total = write_requests(req, corpus, jobs, out, -(-n // len(jobs)))
        cpu, _, peak = run([tool, "--serve"], stdin=req)
        print("%7d requests: %.1f s CPU, peak RSS %.1f MB" % (total, cpu, peak))


def procs(build, corpus, work, counts):
    tool = os.path.join(build, "fenkvanter")
    jobs = json.load(open(os.path.join(corpus, "jobs.json")))
    out = tempfile.mkdtemp(prefix="zv-procs-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    req = os.path.join(work, "procs.txt")
    n = write_requests(req, corpus, jobs, out, 200)
    print("== serve processes side by side (%d requests, outputs on tmpfs, wall time)" % n)
    base = None
    try:
        for p in counts:
            parts = os.path.join(work, "parts-%d" % p)
            shutil.rmtree(parts, ignore_errors=True)
            os.makedirs(parts)
            # Each process writes into its own output directory: processes
            # sharing one take turns on its lock and the kernel's.
            split = ("cd %s && split -n r/%d -d %s part. && for f in part.*; do "
                     "sed -i \"s|\\\"out\\\": *\\\"[^\\\"]*\\\"|\\\"out\\\": \\\"%s/$f\\\"|\" $f; done"
                     % (parts, p, req, out))
            subprocess.run(split, shell=True, check=True)
            cmd = "cd %s && ls part.* | xargs -P %d -I{} sh -c '%s --serve < {} > {}.answers'" % (parts, p, tool)
            start = time.monotonic()
            subprocess.run(cmd, shell=True, check=True)
            wall = time.monotonic() - start
            base = base or wall
            print("%d process(es): %.2f s, %.0f shaders/s, speed-up %.2fx" % (p, wall, n / wall, base / wall))
    finally:
        shutil.rmtree(out, ignore_errors=True)


def cpu_model():
    """The "model name" of the first processor in /proc/cpuinfo, or "unknown"."""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name") and ":" in line:
                    return line.split(":", 1)[1].strip() or "unknown"
    except OSError:
        pass
    return "unknown"


def load_average():
    return "load average %.1f %.1f %.1f" % os.getloadavg()


def check_tool(build, skip_unoptimised=False):
    """Refuses a tool whose figures would not be the README's: one that
    checks the IR after every pass (ZV_VERIFY_IR, about 7x slower) or one
    built without optimisation. The benchmark binary reads the same switch
    from the same environment, so this covers the in-process figures too.
    With skip_unoptimised (the scaling test of any build tree) a tool built
    without optimisation ends the run as skipped (exit 77) instead."""
    tool = os.path.join(build, "fenkvanter")
    facts = subprocess.run([tool, "--version"], capture_output=True, text=True).stdout
    print(facts.strip().replace("\r", ""))
    unoptimised = "not optimised" in facts or "optimised" not in facts
    if skip_unoptimised and unoptimised and "IR verification: off" in facts:
        print("ratios.py: skipped: %s is not optimised, so its figures are not the tool's" % tool)
        sys.exit(77)
    if "IR verification: off" not in facts or unoptimised:
        sys.exit("ratios.py: REFUSED: %s checks the IR after every pass or is not optimised; its figures would "
                 "not be the tool's speed. Unset ZV_VERIFY_IR and build with the default (Release) build type."
                 % tool)


def main():
    args = sys.argv[1:]
    if len(args) < 3:
        sys.exit(__doc__)
    # Absolute: the side-by-side runs start the tool from their own directories.
    build, corpus, work = (os.path.abspath(a) for a in args[:3])
    print("machine: %s, %d cores, %s, %s" % (cpu_model(), os.cpu_count() or 0, time.strftime("%Y-%m-%d"),
                                             load_average()))
    check_scaling = "--check-scaling" in args
    square = args[args.index("--square") + 1] if "--square" in args[:-1] else None
    if ("--square" in args) != (square is not None) or (square is not None and not check_scaling):
        sys.exit("ratios.py: --square KIND goes with --check-scaling")
    check_tool(build, skip_unoptimised=check_scaling)
    quick = "--quick" in args
    os.makedirs(work, exist_ok=True)
    have_corpus = os.path.isfile(os.path.join(corpus, "jobs.json"))
    # One core for the single-process figures (ZV_BENCH_CPU, else the last
    # one this process may use); the side-by-side processes get them all.
    allowed = os.sched_getaffinity(0)
    cpu = int(os.environ.get("ZV_BENCH_CPU", max(allowed)))
    os.sched_setaffinity(0, {cpu})
    print("single-process figures on CPU %d" % cpu)
    if check_scaling:
        scaling(build, work, True, allowed, square)
        print("end: %s" % load_average())
        return
    if have_corpus:
        corpus_ratios(build, corpus, work, quick)
    else:
        print("corpus absent: corpus ratios skipped")
    shapes(build, work, quick)
    if not quick:
        scaling(build, work, False, allowed)
    os.sched_setaffinity(0, allowed)
    if "--session" in args and have_corpus:
        session(build, corpus, work, int(args[args.index("--session") + 1]))
    if "--procs" in args and have_corpus:
        procs(build, corpus, work, [int(p) for p in args[args.index("--procs") + 1].split(",")])
    print("end: %s" % load_average())


if __name__ == "__main__":
    main()
