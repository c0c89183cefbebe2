#!/usr/bin/env python3
"""Start-up cost of volrun: wall and CPU time of `volrun -help`, which runs all
start-up registration and nothing else.

  bench/startup.py BUILD_DIR [RUNS]
"""
import os
import subprocess
import sys
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 200
binary = os.path.join(build, "src/volrun/volrun")

walls, cpus = [], []
for _ in range(runs):
    start = time.perf_counter()
    proc = subprocess.Popen([binary, "-help"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    walls.append(time.perf_counter() - start)
    cpus.append(usage.ru_utime + usage.ru_stime)
walls.sort()
print(f"volrun -help over {runs} runs: median wall {walls[runs // 2] * 1e3:.2f} ms, "
      f"p90 {walls[int(runs * 0.9)] * 1e3:.2f} ms, mean CPU {sum(cpus) / runs * 1e3:.2f} ms")
