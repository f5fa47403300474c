"""What lumogauge-app costs at rest, under software rendering (Mesa's llvmpipe).

    app_cost.py BUILD PLATFORM CONFIG
        PLATFORM: offscreen, or xvfb (a virtual X display of its own)
        CONFIG: a configuration file of the official program, for the helper's fake one

Prints one line per state: the state, the CPU over ten seconds as a percentage of one core,
the resident memory in MiB and the number of threads. Each run has a session bus, a tray host
and a home of its own; as root, every program runs as the user nobody.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

WINDOW = 10  # seconds of CPU measured
NOBODY = 65534


def as_user(argv):
    if os.getuid() == 0:
        return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] + argv
    return argv


def give(path):
    if os.getuid() == 0:
        for root, dirs, files in os.walk(path):
            for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                os.chown(name, NOBODY, NOBODY)


def free_display():
    """A display number no X server uses. The abstract socket counts too: a server in another
    mount namespace has no lock file here, yet clients would reach it first."""
    with open("/proc/net/unix") as f:
        sockets = f.read()
    while True:
        number = random.randint(200, 900)
        if (f"/tmp/.X11-unix/X{number}\n" not in sockets
                and not os.path.exists(f"/tmp/.X{number}-lock")):
            return number


def cpu_seconds(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e9


def status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def wait_for(predicate, patience, what):
    deadline = time.monotonic() + patience
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    print(f"app_cost.py: no {what} within {patience} s", file=sys.stderr)


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


class Run:
    def __init__(self, build, platform, config):
        self.build = os.path.abspath(build)
        self.work = tempfile.mkdtemp(prefix="lumo-app-cost-")
        os.chmod(self.work, 0o755)
        self.children = []
        self.home = os.path.join(self.work, "home")
        self.runtime = os.path.join(self.work, "runtime")
        for directory in (self.home, self.runtime):
            os.makedirs(directory, mode=0o700)
        fixtures = os.path.join(self.build, "tests", "fixtures")
        self.fake_claude = os.path.join(fixtures, "fake_claude", "fake-claude")
        self.tray_host = os.path.join(fixtures, "fake_tray_host", "fake-tray-host")
        shutil.copy(config, os.path.join(self.home, ".claude.json"))
        give(self.work)
        self.env = {
            "HOME": self.home,
            "PATH": "/usr/bin:/bin",
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": "zh_CN.UTF-8",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "GALLIUM_DRIVER": "llvmpipe",
        }
        # Offscreen, Qt renders with GLX on the display without showing anything there.
        self.start_display()
        self.env["QT_QPA_PLATFORM"] = "xcb" if platform == "xvfb" else "offscreen"
        self.start_bus()

    def start(self, argv, log, user=True):
        stream = open(os.path.join(self.work, log), "w")
        child = subprocess.Popen(as_user(argv) if user else argv, env=self.env, stdout=stream,
                                 stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.children.append(child)
        return child

    def start_display(self):
        number = free_display()
        self.children.append(subprocess.Popen(
            ["Xvfb", f":{number}", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.env["DISPLAY"] = f":{number}"
        query = as_user(["xwininfo", "-root"])
        wait_for(lambda: subprocess.run(query, env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL).returncode == 0, 20,
                 "X display")

    def start_bus(self):
        config = os.path.join(self.work, "bus.conf")
        with open(config, "w") as f:
            f.write(f"""<busconfig><type>session</type>
  <listen>unix:path={self.work}/bus</listen><auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/>
  </policy>
</busconfig>""")
        self.start(["dbus-daemon", "--config-file=" + config, "--nofork"], "bus.log")
        wait_for(lambda: os.path.exists(os.path.join(self.work, "bus")), 10, "session bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={self.work}/bus"
        record = os.path.join(self.work, "tray")
        self.start([self.tray_host, record], "tray.log")
        wait_for(lambda: os.path.exists(record + ".ready"), 10, "tray host")

    def mailbox(self, name):
        path = os.path.join(self.home, name)
        os.makedirs(path, mode=0o700)
        # An installed helper's files, or the gauge says "not installed" and never asks.
        subprocess.run([os.path.join(self.build, "bench", "lumo-bench"), "mark-installed",
                        self.home, path], check=True)
        give(self.home)
        return path

    def helper(self, mailbox):
        return self.start([os.path.join(self.build, "helper", "quota-courier"), "--mailbox",
                           mailbox, "--claude-bin", self.fake_claude, "--config-file",
                           os.path.join(self.home, ".claude.json")], "helper.log")

    def app(self, arguments, log):
        return self.start([os.path.join(self.build, "gauge", "app", "lumogauge-app")] + arguments,
                          log)

    def stop(self, child):
        child.terminate()
        try:
            child.wait(10)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
        self.children.remove(child)

    def close(self):
        for child in reversed(self.children):
            child.terminate()
        for child in self.children:
            try:
                child.wait(10)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
        shutil.rmtree(self.work, ignore_errors=True)


def measure(pid):
    before = cpu_seconds(pid)
    time.sleep(WINDOW)
    after = cpu_seconds(pid)
    return 100 * (after - before) / WINDOW, status(pid, "VmRSS") / 1024, status(pid, "Threads")


def main():
    build, platform, config = sys.argv[1:4]
    run = Run(build, platform, config)
    try:
        log = lambda name: os.path.join(run.work, name)
        results = []

        # As the session starts it: the tray icon only, where the platform has a tray; no window.
        app = run.app(["--gapplication-service"], "tray-only.log")
        if platform == "xvfb":
            wait_for(lambda: read(os.path.join(run.work, "tray")) != "", 20, "tray icon")
        time.sleep(3)
        results.append(("no window", measure(app.pid)))
        run.stop(app)

        # The window shown over a reading the helper just gave, nothing asked for.
        mailbox = run.mailbox("answered")
        helper = run.helper(mailbox)
        app = run.app([mailbox], "idle.log")
        wait_for(lambda: "event=reading_shown" in read(log("idle.log")), 30, "reading shown")
        time.sleep(2)
        results.append(("shown, idle", measure(app.pid)))
        run.stop(app)
        run.stop(helper)

        # The window shown, waiting for a helper that does not answer.
        mailbox = run.mailbox("unanswered")
        app = run.app([mailbox], "waiting.log")
        wait_for(lambda: "event=reading_requested" in read(log("waiting.log")), 20, "request")
        time.sleep(1)
        results.append(("shown, waiting", measure(app.pid)))
        run.stop(app)

        for state, (cpu, rss, threads) in results:
            print(f"{state}\t{cpu:.1f}\t{rss:.1f}\t{threads}")
    finally:
        run.close()


if __name__ == "__main__":
    main()
