"""The record of the machine and the inputs of a bench run (environment.txt
and the run reports' environment): enough to cite a figure and to tell a
noisy run from a clean one. Load and CPU steal are sampled through the run
from /proc, since a reading at the start says nothing of what the machine
did meanwhile."""

import hashlib
import os
import platform
import shlex
import subprocess
import sys
import time

DEBIAN_PACKAGES = (("boost", "libboost-dev"), ("onetbb", "libtbb-dev"),
                   ("rdkit", "python3-rdkit"), ("networkx", "python3-networkx"))


def _read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def cpu():
    """Model name, flags and counts from /proc/cpuinfo (the first CPU's)."""
    first = {}
    listed = 0
    for line in _read("/proc/cpuinfo").splitlines():
        key, _, value = line.partition(":")
        key, value = key.strip(), value.strip()
        if key == "processor":
            listed += 1
        elif key not in first:
            first[key] = value
    # A virtual machine may give a bare "AMD EPYC": family, model and
    # stepping name the part.
    ident = ", ".join("%s %s" % (label, first[key]) for key, label in
                      (("vendor_id", "vendor"), ("cpu family", "family"), ("model", "model"),
                       ("stepping", "stepping"), ("microcode", "microcode"),
                       ("cache size", "cache")) if first.get(key))
    return {"model": first.get("model name", "unknown"), "identification": ident,
            "flags": first.get("flags", ""), "listed_cpus": listed,
            "online_cpus": os.cpu_count() or 0}


def memory_gb():
    for line in _read("/proc/meminfo").splitlines():
        if line.startswith("MemTotal:"):
            return round(int(line.split()[1]) / 1048576, 1)
    return None


def package_versions():
    out = {}
    for name, package in DEBIAN_PACKAGES:
        try:
            r = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package],
                               capture_output=True, text=True, timeout=30)
            out[name] = r.stdout.strip() if r.returncode == 0 and r.stdout.strip() else "none"
        except (OSError, subprocess.SubprocessError):
            out[name] = "unknown"
    return out


def cmake_cache(build_dir):
    values = {}
    for line in _read(os.path.join(build_dir, "CMakeCache.txt")).splitlines():
        if ":" in line and "=" in line and not line.startswith(("//", "#")):
            key, _, rest = line.partition(":")
            values[key] = rest.partition("=")[2]
    return values


def compiler(build_dir):
    cache = cmake_cache(build_dir)
    path = cache.get("CMAKE_CXX_COMPILER", "")
    version = ""
    if path:
        try:
            version = subprocess.run([path, "--version"], capture_output=True, text=True,
                                     timeout=30).stdout.splitlines()[0]
        except (OSError, subprocess.SubprocessError, IndexError):
            pass
    build_type = cache.get("CMAKE_BUILD_TYPE", "")
    flags = " ".join(f for f in (cache.get("CMAKE_CXX_FLAGS", ""),
                                 cache.get("CMAKE_CXX_FLAGS_" + build_type.upper(), "")) if f)
    return {"path": path, "version": version, "flags": flags, "build_type": build_type}


def commit(root):
    def git(*args):
        try:
            r = subprocess.run(["git", "-C", root] + list(args), capture_output=True, text=True,
                               timeout=30)
            return r.stdout.strip() if r.returncode == 0 else ""
        except (OSError, subprocess.SubprocessError):
            return ""
    return {"describe": git("describe", "--always", "--dirty") or "unknown",
            "sha": git("rev-parse", "HEAD") or "unknown"}


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def sha256_queries(directory):
    """One digest of a query set: each file's name and the digest of its
    bytes, in name order, so a renamed or edited query changes it."""
    h = hashlib.sha256()
    for entry in sorted(os.listdir(directory)):
        path = os.path.join(directory, entry)
        if os.path.isfile(path):
            h.update(("%s\t%s\n" % (entry, sha256_file(path))).encode("utf-8", "surrogateescape"))
    return h.hexdigest()


# ---- load and steal through the run

def cpu_times():
    """(steal, total) jiffies of the machine from /proc/stat's "cpu" line."""
    for line in _read("/proc/stat").splitlines():
        if line.startswith("cpu "):
            values = [int(v) for v in line.split()[1:]]
            steal = values[7] if len(values) > 7 else 0
            # guest time is already counted in user time.
            return steal, sum(values[:8])
    return 0, 0


def load1():
    text = _read("/proc/loadavg").split()
    return float(text[0]) if text else 0.0


def sample(out_path, interval):
    """Appends "unix time, load1, steal %" lines until it is ended."""
    steal, total = cpu_times()
    with open(out_path, "a") as out:
        out.write("%.0f\t%.2f\t-\n" % (time.time(), load1()))
        out.flush()
        while True:
            time.sleep(interval)
            s, t = cpu_times()
            percent = 100.0 * (s - steal) / (t - total) if t > total else 0.0
            steal, total = s, t
            out.write("%.0f\t%.2f\t%.2f\n" % (time.time(), load1(), percent))
            out.flush()


def summarize_samples(path):
    loads, steals = [], []
    for line in _read(path).splitlines():
        fields = line.split("\t")
        if len(fields) != 3:
            continue
        try:
            loads.append(float(fields[1]))
            if fields[2] != "-":
                steals.append(float(fields[2]))
        except ValueError:
            continue
    def span(values):
        if not values:
            return None
        return {"min": min(values), "mean": round(sum(values) / len(values), 2),
                "max": max(values), "samples": len(values)}
    return {"load1": span(loads), "steal_percent": span(steals)}


def collect(root, build_dir, command_line, dataset=None, queries=None, seeds=None, run=None):
    env = {
        "date": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()),
        "commit": commit(root),
        "cpu": cpu(),
        "memory_gb": memory_gb(),
        "kernel": "%s %s" % (platform.system(), platform.release()),
        "load_at_start": _read("/proc/loadavg").split()[:3],
        "compiler": compiler(build_dir) if build_dir else None,
        "packages": package_versions(),
        "python": sys.version.split()[0],
        "command_line": command_line,
    }
    if dataset:
        env["dataset"] = {"path": dataset, "sha256": sha256_file(dataset)}
    if queries:
        env["queries"] = {"path": queries, "sha256": sha256_queries(queries)}
    if seeds:
        env["make_queries_seeds"] = seeds
    if run:
        env["run"] = run
    return env


def text(env, samples=None):
    """environment.txt: one "key: value" line per figure."""
    c = env["cpu"]
    lines = ["date: " + env["date"],
             "commit: %s (%s)" % (env["commit"]["describe"], env["commit"]["sha"]),
             "cpu: %s (%s)" % (c["model"], c["identification"] or "no further identification"),
             "cpu flags: " + (c["flags"] or "unknown"),
             "cores: %d (online), %d (listed)" % (c["online_cpus"], c["listed_cpus"]),
             "memory: %s GB" % env["memory_gb"],
             "kernel: " + env["kernel"],
             "load average at start: " + " ".join(env["load_at_start"])]
    if samples:
        for key, label in (("load1", "load (1 min) through the run"),
                           ("steal_percent", "CPU steal % through the run")):
            s = samples.get(key)
            if s:
                lines.append("%s: min %s, mean %s, max %s (%d samples)"
                             % (label, s["min"], s["mean"], s["max"], s["samples"]))
    comp = env.get("compiler")
    if comp:
        lines.append("compiler: %s (%s)" % (comp["path"], comp["version"]))
        lines.append("flags: %s (build type %s)" % (comp["flags"], comp["build_type"]))
    lines += ["%s: %s" % (name, version) for name, version in env["packages"].items()]
    lines.append("python: " + env["python"])
    lines.append("command line: " + shlex.join(env["command_line"]))
    for key in ("dataset", "queries"):
        if key in env:
            lines.append("%s: %s (sha256 %s)" % (key, env[key]["path"], env[key]["sha256"]))
    lines.append("make-queries seeds: " + env.get("make_queries_seeds",
                                                  "not recorded (the query set was given)"))
    for key, value in sorted(env.get("run", {}).items()):
        lines.append("%s: %s" % (key, value))
    return "\n".join(lines) + "\n"
