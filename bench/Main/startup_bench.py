#!/usr/bin/env python3
"""Start-up benchmark: the shell (test login and data modules, a 200-entry menu) against a bare
Qt program that opens three SQLite files and shows an MDI main window with a 200-item menu bar.

Each program is timed from just before it is started to the moment its main window paints
(the program prints the time and quits); peak memory is the child's maximum resident size.
Runs alternate between the two programs; the medians and their ratio are printed. The
processor time of each whole run (user + system; the child exits right after its first paint)
is printed too: on a shared machine it varies less than the wall-clock time.

Both run on an offscreen screen of 1920 x 1080 (VARNHOLT_BENCH_SCREEN=WxH for another size; a
QT_QPA_PLATFORM given is used as it is). On Qt's default offscreen screen of 800 x 600 the shell's
window cannot shrink to the screen (its status bar alone is about 1,100 pixels wide) while the bare
one does, so the shell would paint nearly twice the pixels.

    bench/Main/startup_bench.py <build dir> [runs]
"""
import json
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time


def prepare_shell_folder(build, folder):
    shutil.copy2(os.path.join(build, "bench/bin/MainStartupBench"), folder)
    os.makedirs(os.path.join(folder, "DLL"))
    for lib in ("DataModule.dll", "Local.dll", "TestModule.dll"):
        shutil.copy2(os.path.join(build, "tests/testlibs/DLL", lib), os.path.join(folder, "DLL"))
    for data in ("sql", "Images", "Navi", "Voice"):
        shutil.copytree(os.path.join(build, "bin", data), os.path.join(folder, data))
    for data in ("ImgRes.dat", "Local.ini"):
        shutil.copy2(os.path.join(build, "bin", data), folder)
    with open(os.path.join(folder, "ToolBarCfg.ini"), "w", encoding="utf-8") as toolbar:
        toolbar.write("[Config]\nBtnCount=8\n")
        toolbar.write("".join(f"{i}=项目{i}-0,1001\n" for i in range(8)))
    db = sqlite3.connect(os.path.join(folder, "fixture.db"))
    db.execute("create table G_CfgMenuList (MenuID integer, DLLName text, ShowType integer, RightID integer,"
               " MenuCaption text, ImageIndex integer, MenuSite text, ShortCut integer, Hint text)")
    db.execute("create table G_CfgRightDetail (UserID integer, GroupID integer, RightID integer,"
               " KeyValue text, RecFlag integer)")
    db.execute("create table g_cfgsys (UserID integer, CfgKey text, CfgValue text, RecFlag integer)")
    # What the status bar, the post-login steps and the new-order alert read.
    db.execute("create table G_CfgRightGroup (UserID integer, GroupID integer, GroupName text, RecFlag integer)")
    db.execute("insert into G_CfgRightGroup values (1, 0, '管理员', 1)")
    db.execute("create table G_CfgShopList (ShopID integer, UserID integer, ShopName text, RecFlag integer)")
    db.execute("insert into G_CfgShopList values (1, 1, '店铺', 1)")
    db.execute("create table G_TradeList (TradeID integer, UserID integer, RecFlag integer, PostTime text)")
    rows = []
    for m in range(20):
        site = chr(ord("A") + m)
        rows.append((0, "", 0, 0, f"菜单{m}", 0, site, 0, ""))
        for i in range(9):
            rows.append((1001, "TestModule.dll", 0, 0, f"项目{m}-{i}", 0, site + str(i), 0, ""))
    db.executemany("insert into G_CfgMenuList values (?,?,?,?,?,?,?,?,?)", rows)
    db.commit()
    db.close()
    return len(rows)


def bench_platform(folder):
    """The QT_QPA_PLATFORM of the runs: the caller's, else offscreen on a screen of the bench's size."""
    if os.environ.get("QT_QPA_PLATFORM"):
        return os.environ["QT_QPA_PLATFORM"]
    width, height = (int(n) for n in os.environ.get("VARNHOLT_BENCH_SCREEN", "1920x1080").split("x"))
    config = os.path.join(folder, "offscreen.json")
    with open(config, "w", encoding="utf-8") as out:
        json.dump({"screens": [{"name": "bench", "x": 0, "y": 0, "width": width, "height": height,
                                "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]}, out)
    return f"offscreen:configfile={config}"


def run_once(command, env):
    start = time.monotonic_ns()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out = child.stdout.read().decode()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    shown = [line for line in out.splitlines() if line.startswith("shown ")]
    if not shown:
        raise SystemExit(f"{command[0]} did not show its main window (exit {child.returncode})")
    cpu_ms = (usage.ru_utime + usage.ru_stime) * 1000.0
    return (int(shown[0].split()[1]) - start) / 1e6, cpu_ms, usage.ru_maxrss / 1024.0


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    with tempfile.TemporaryDirectory() as shell_dir, tempfile.TemporaryDirectory() as bare_dir:
        env = dict(os.environ, QT_QPA_PLATFORM=bench_platform(bare_dir), VARNHOLT_TEST_GROUP_ID="0")
        entries = prepare_shell_folder(build, shell_dir)
        shell = [os.path.join(shell_dir, "MainStartupBench")]
        bare = [os.path.join(build, "bench/bin/BareStartupBench"), bare_dir]
        run_once(shell, env)   # first start creates and upgrades the local files
        run_once(bare, env)
        shell_ms, bare_ms, shell_cpu, bare_cpu, shell_mb, bare_mb = [], [], [], [], [], []
        for _ in range(runs):
            for command, wall, cpu, peak in ((shell, shell_ms, shell_cpu, shell_mb), (bare, bare_ms, bare_cpu, bare_mb)):
                ms, cpu_ms, mb = run_once(command, env)
                wall.append(ms)
                cpu.append(cpu_ms)
                peak.append(mb)
    s, b = statistics.median(shell_ms), statistics.median(bare_ms)
    sc, bc = statistics.median(shell_cpu), statistics.median(bare_cpu)
    sm, bm = max(shell_mb), max(bare_mb)
    print(f"menu entries: {entries}, runs: {runs}")
    print(f"start to main window shown, median: shell {s:.1f} ms, bare {b:.1f} ms, ratio {s / b:.2f}x (goal <= 1.3x)")
    print(f"processor time of the whole run, median: shell {sc:.1f} ms, bare {bc:.1f} ms, ratio {sc / bc:.2f}x")
    print(f"peak resident memory: shell {sm:.1f} MB, bare {bm:.1f} MB, difference {sm - bm:.1f} MB (goal <= 15 MB)")


if __name__ == "__main__":
    main()
