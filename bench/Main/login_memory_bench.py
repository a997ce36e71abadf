#!/usr/bin/env python3
"""Peak memory of the real client from launch to its drawn main window, logging in through the
real login dialog (filled by the probe) with the real data module: against PostgreSQL, where the
server checks the password, and against the embedded demo server, where the client hashes it
(argon2id, 19 MiB). Baseline: the bare Qt program of the start-up benchmark, in the same run.
Peak memory is the child's maximum resident size; runs alternate and the maxima are printed. The
first start of each folder (a new program folder: local files made, first login on the demo
server's stored hashes) is printed apart.

    bench/Main/login_memory_bench.py <build dir> [runs]

PostgreSQL: the cluster of VARNHOLT_TEST_PG_URI, else a throw-away one started (and stopped) with
scripts/pg-cluster.sh.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from startup_bench import run_once  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PASSWORD = "Bench-Only-1"   # a throw-away operator of a throw-away database


def prepare_client(build, folder, uri):
    shutil.copy2(os.path.join(build, "bench/bin/MainStartupBench"), folder)
    for data in ("DLL", "sql", "Images", "Navi", "Voice"):
        shutil.copytree(os.path.join(build, "bin", data), os.path.join(folder, data))
    for data in ("ImgRes.dat", "Local.ini"):
        shutil.copy2(os.path.join(build, "bin", data), folder)
    with open(os.path.join(folder, "DataModule.ini"), "w", encoding="utf-8") as ini:
        ini.write(f"[Server]\nUri={uri}\n")


def admin(build, uri, *args, password=None):
    run = subprocess.run([os.path.join(build, "bin/VarnholtAdmin"), "--uri", uri, *args], capture_output=True,
                         input=(password + "\n").encode() if password else None)
    if run.returncode != 0:
        raise SystemExit(f"VarnholtAdmin {args[0]} failed: {run.stderr.decode()}")


def pg_database(build, base_uri):
    """A fresh database with the demo data and one operator with its own login role."""
    name = f"varnholt_rss_{os.getpid()}"
    account = f"rss{os.getpid()}"
    subprocess.run(["psql", "-X", "-q", base_uri, "-c", f"drop database if exists {name}", "-c",
                    f"create database {name}"], check=True, stderr=subprocess.DEVNULL)
    uri = base_uri.rsplit("/", 1)[0] + "/" + name
    admin(build, uri, "init-schema", "--demo")
    admin(build, uri, "add-account", "7001", account)
    admin(build, uri, "add-operator", "7001", "bench", "--group", "0", password=PASSWORD)
    return uri, name, account


def measure(commands, env_of, runs):
    peaks = {name: [] for name in commands}
    # The first start creates the local files and logs in on the hash as the server was seeded.
    first = {name: run_once(command, env_of[name])[2] for name, command in commands.items()}
    for _ in range(runs):
        for name, command in commands.items():
            peaks[name].append(run_once(command, env_of[name])[2])
    return {name: max(values) for name, values in peaks.items()}, first


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    cluster_dir = None
    base_uri = os.environ.get("VARNHOLT_TEST_PG_URI", "")
    if not base_uri:
        cluster_dir = tempfile.mkdtemp()
        base_uri = subprocess.run([os.path.join(SOURCE, "scripts/pg-cluster.sh"), "start", cluster_dir], check=True,
                                  capture_output=True, text=True).stdout.strip()
    try:
        uri, database, account = pg_database(build, base_uri)
        env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
        env.pop("VARNHOLT_SERVER_URI", None)
        with tempfile.TemporaryDirectory() as pg_dir, tempfile.TemporaryDirectory() as local_dir, \
                tempfile.TemporaryDirectory() as bare_dir:
            # No user in the client's setting: nothing may connect before the login.
            prepare_client(build, pg_dir, re.sub(r"//[^@/]*@", "//", uri))
            prepare_client(build, local_dir, "sqlite:server.db")
            commands = {"PostgreSQL": [os.path.join(pg_dir, "MainStartupBench")],
                        "embedded": [os.path.join(local_dir, "MainStartupBench")],
                        "bare": [os.path.join(build, "bench/bin/BareStartupBench"), bare_dir]}
            env_of = {"PostgreSQL": dict(env, VARNHOLT_BENCH_LOGIN=f"{account}\tbench\t{PASSWORD}"),
                      "embedded": dict(env, VARNHOLT_BENCH_LOGIN="demo\tadmin\tadmin123"),
                      "bare": env}
            peak, first = measure(commands, env_of, runs)
        subprocess.run(["psql", "-X", "-q", base_uri, "-c", f"drop database if exists {database}"],
                       check=False, stderr=subprocess.DEVNULL)
    finally:
        if cluster_dir:
            subprocess.run([os.path.join(SOURCE, "scripts/pg-cluster.sh"), "stop", cluster_dir], check=False)
            shutil.rmtree(cluster_dir, ignore_errors=True)
    bare = peak["bare"]
    print(f"runs: {runs}; peak resident memory from launch to the drawn main window, real login:")
    for name in ("PostgreSQL", "embedded"):
        print(f"  {name}: {peak[name]:.1f} MB, bare {bare:.1f} MB, difference {peak[name] - bare:.1f} MB"
              + (" (goal <= 20 MB)" if name == "PostgreSQL" else ""))
    print(f"first start of a new folder: embedded {first['embedded']:.1f} MB, PostgreSQL {first['PostgreSQL']:.1f} MB,"
          f" bare {first['bare']:.1f} MB")


if __name__ == "__main__":
    main()
