#!/usr/bin/env python3
"""Runs the built program's headless self-test twice, as a user types it, and checks what it
leaves: four seconds of finite, audible stereo samples, the report printed and written with
its keys in byte order, and the same bytes from both runs.

Arguments: the program, a scratch folder (emptied first).
"""

import json
import math
import os
import shutil
import struct
import subprocess
import sys

PREVIEW_BYTES = 1_536_000
KEYS = ["channels", "frames", "notes", "peak", "product", "sampleRate", "schema", "version"]

program, work = sys.argv[1], sys.argv[2]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(directory):
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    return subprocess.run([program, "--acceptance-smoke", "--output-dir", directory], cwd=work,
                          capture_output=True, env=env, timeout=120)


def read(path):
    with open(os.path.join(work, path), "rb") as f:
        return f.read()


def check_run(ran, directory):
    check(ran.returncode == 0, f"{directory}: status {ran.returncode}, stderr {ran.stderr!r}")
    check(ran.stderr == b"", f"{directory}: stderr {ran.stderr!r}")
    if ran.returncode != 0:
        return None, None
    preview = read(os.path.join(directory, "preview.f32le"))
    report = read(os.path.join(directory, "report.json"))
    check(len(preview) == PREVIEW_BYTES, f"{directory}: preview of {len(preview)} bytes")
    samples = struct.unpack(f"<{len(preview) // 4}f", preview)
    check(all(math.isfinite(s) for s in samples), f"{directory}: a sample is not finite")
    peak = max(abs(s) for s in samples)
    check(peak > 1e-5, f"{directory}: peak {peak}")

    check(ran.stdout == report + b"\n", f"{directory}: printed {ran.stdout!r}, wrote {report!r}")
    check(b" " not in report and not report.endswith(b"\n"), f"{directory}: not compact")
    members = json.loads(report, object_pairs_hook=lambda pairs: pairs)
    check([k for k, _ in members] == KEYS, f"{directory}: keys {[k for k, _ in members]}")
    values = dict(members)
    check(values.get("channels") == 2 and values.get("frames") == 192000
          and values.get("sampleRate") == 48000, f"{directory}: layout {values}")
    check(isinstance(values.get("notes"), int) and values["notes"] > 0,
          f"{directory}: notes {values.get('notes')}")
    check(values.get("peak") == peak, f"{directory}: reported peak {values.get('peak')} "
          f"against {peak}")
    check(values.get("product") == "ostinel" and values.get("version") == "0.1.0"
          and values.get("schema") == "ostinel.acceptance-smoke.v1", f"{directory}: {values}")
    return preview, report


# A nested folder that does not exist yet is created with its parents.
first = check_run(run("out/nested"), "out/nested")
second = check_run(run("again"), "again")
check(first[0] is not None and first == second, "the two runs differ")

for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
