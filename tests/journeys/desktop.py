"""A desktop of the journeys' own: an X server, a window manager, a private home, and the programs
started in it as a user starts them. The state is read where a user's desktop keeps it: windows from
the X server, files from the disk, settings from the program's registry file."""

import ctypes
import filecmp
import os
import re
import select
import signal
import shutil
import struct
import subprocess
import tempfile
import time

# Long enough that only a real hang reaches it, on a machine whose cores are all taken.
LIMIT = 120.0
# A task bar's worth at the foot of the screen, so the area windows may use is smaller than the screen.
PANEL = 40
# What the desktop is made of and looked at with: the X server, the window manager, the X tools and
# the screen shooter.
TOOLS = ("Xvfb", "openbox", "xdotool", "wmctrl", "xprop", "xwininfo", "import", "stdbuf")
# The caption of a progress window (a folder scan's, a load's), which holds the keys while it shows.
PROGRESS = "進行状況"


def _die_with_journey():
    # Whatever ends the journey (a test runner's time limit too) ends the servers and programs with it.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class JourneyFailure(Exception):
    pass


def wait_for(what, probe, limit=LIMIT):
    """Polls `probe` until it gives something true and returns that; fails naming `what`."""
    deadline = time.monotonic() + limit
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise JourneyFailure(f"waited {limit:.0f} s for {what}")
        time.sleep(0.1)


class Window:
    def __init__(self, wid, pid, title):
        self.wid, self.pid, self.title = wid, pid, title

    def __repr__(self):
        return f"{self.wid} (pid {self.pid}) '{self.title}'"


class Desktop:
    def __init__(self, root, width, height, stage, sample_tool):
        self.root, self.width, self.height = root, width, height
        self.stage, self.sample_tool = stage, sample_tool
        missing = [tool for tool in TOOLS if shutil.which(tool) is None]
        if missing:
            raise JourneyFailure(f"the journeys need {', '.join(missing)}, not found on this machine "
                                 "(./scripts/install-deps.sh installs them)")
        shutil.rmtree(root, ignore_errors=True)
        self.home = os.path.join(root, "home")
        self.shots = os.path.join(root, "screens")
        for d in (self.home, self.shots):
            os.makedirs(d)
        # A session's runtime folder has a short path (/run/user/N): the programs' local sockets are
        # named there, and a socket's name is limited to about a hundred bytes. Under the output
        # folder of a deeply cloned tree it would not fit, so it lives in /tmp, private (0700).
        self.runtime = tempfile.mkdtemp(prefix="kv-run-", dir="/tmp")
        self.config = os.path.join(self.home, ".config")
        self.registry = os.path.join(self.config, "Kavero", "user.reg")
        self.programs = []
        self.shot_count = 0
        self._start_x()

    # ---- the X server and the window manager ----

    def _start_x(self):
        self.xlog = open(os.path.join(self.root, "x.log"), "w")
        # A window manager that cannot reach the server it was given (seen once among eight journeys
        # starting together: "Failed to open the display") ends at once; the pair is then started
        # again on another display instead of waiting out the limit for a work area that never comes.
        said, self.tried = "", set()
        for _ in range(3):
            self._start_server()
            if self._start_window_manager():
                return
            with open(self.xlog.name) as log:
                said = log.read().strip()
            for p in (self.wm, self.xserver):
                p.kill()
                p.wait()
        raise JourneyFailure(f"the window manager could not start on three displays: {said}")

    def _start_server(self):
        # Display numbers are shared through the abstract socket names of the whole machine, also
        # with X servers whose lock files this one cannot see: a number is taken only while no
        # socket holds it, and given up when the server could not listen on it alone.
        first = 100 + os.getpid() % 500
        for number in range(first, first + 200):
            if number in self.tried or self._display_in_use(number):
                continue
            self.tried.add(number)
            read_end, write_end = os.pipe()
            self.xlog.seek(0)
            self.xlog.truncate()
            self.xserver = subprocess.Popen(
                ["Xvfb", f":{number}", "-displayfd", str(write_end), "-screen", "0",
                 f"{self.width}x{self.height}x24", "-nolisten", "tcp"],
                pass_fds=(write_end,), stdout=self.xlog, stderr=subprocess.STDOUT,
                preexec_fn=_die_with_journey)
            os.close(write_end)
            ready = self._read_ready(read_end)
            os.close(read_end)
            with open(self.xlog.name) as log:
                said = log.read()
            clash = "already running" in said or "already active" in said
            if ready and not clash:
                self.display = f":{number}"
                break
            self.xserver.kill()
            self.xserver.wait()
        else:
            raise JourneyFailure("no free X display")

    def _start_window_manager(self):
        """True once the window manager has set the work area; False when it or the server ended."""
        rc = os.path.join(self.root, "openbox.xml")
        with open(rc, "w") as f:
            f.write('<?xml version="1.0"?>\n<openbox_config xmlns="http://openbox.org/3.4/rc">'
                    f"<margins><top>0</top><bottom>{PANEL}</bottom><left>0</left><right>0</right>"
                    "</margins></openbox_config>\n")
        self.wm = subprocess.Popen(["openbox", "--sm-disable", "--config-file", rc], env=self.env(),
                                   stdout=self.xlog, stderr=subprocess.STDOUT, preexec_fn=_die_with_journey)
        ended = lambda: self.wm.poll() is not None or self.xserver.poll() is not None
        wait_for("the window manager",
                 lambda: ended() or self.work_area() == (0, 0, self.width, self.height - PANEL))
        return not ended()

    @staticmethod
    def _display_in_use(number):
        with open("/proc/net/unix") as f:
            return f"/tmp/.X11-unix/X{number}" in f.read() or os.path.exists(f"/tmp/.X{number}-lock")

    def _read_ready(self, fd):
        """True once the server has written its display number (it then accepts clients)."""
        got = b""
        deadline = time.monotonic() + LIMIT
        while not got.endswith(b"\n"):
            if self.xserver.poll() is not None or time.monotonic() > deadline:
                return False
            ready, _, _ = select.select([fd], [], [], 0.5)
            if ready:
                chunk = os.read(fd, 16)
                if not chunk:
                    return False
                got += chunk
        return True

    def close(self):
        for program in self.programs:
            program.kill()
        for p in (getattr(self, "wm", None), getattr(self, "xserver", None)):
            if p is None:
                continue
            p.terminate()
            try:
                p.wait(30)
            except subprocess.TimeoutExpired:
                p.kill()
        self.xlog.close()
        shutil.rmtree(self.runtime, ignore_errors=True)

    def env(self):
        """What a user's session gives a program: a home of its own and the X display."""
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config,
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": self.runtime,
            "DISPLAY": getattr(self, "display", ""),
            "LANG": "C.UTF-8",
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        # As the sanitizer build's tests run: what the desktop's libraries (D-Bus) keep at exit is
        # no leak of the program's.
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        return env

    def x(self, *args, check=True):
        try:
            result = subprocess.run(list(args), env=self.env(), capture_output=True, text=True, timeout=LIMIT)
        except FileNotFoundError:
            raise JourneyFailure(f"the journeys need {args[0]}, not found on this machine")
        if check and result.returncode != 0:
            raise JourneyFailure(f"{' '.join(args)} failed: {result.stderr.strip()}")
        return result.stdout

    def work_area(self):
        out = self.x("xprop", "-root", "_NET_WORKAREA", check=False)
        numbers = re.findall(r"\d+", out.partition("=")[2])
        return tuple(int(n) for n in numbers[:4]) if len(numbers) >= 4 else None

    # ---- windows ----

    def windows(self, pid=None):
        """The managed windows (frames and dialogs), oldest first."""
        found = []
        for line in self.x("wmctrl", "-lp", check=False).splitlines():
            parts = line.split(None, 4)
            if len(parts) < 4:
                continue
            w = Window(parts[0], int(parts[2]), parts[4] if len(parts) == 5 else "")
            if pid is None or w.pid == pid:
                found.append(w)
        return found

    def window(self, what, match, pid=None, limit=LIMIT):
        return wait_for(what, lambda: next((w for w in self.windows(pid) if match(w)), None), limit)

    def titled(self, text, pid=None):
        return self.window(f"a window titled '{text}'", lambda w: text in w.title, pid)

    def gone(self, window):
        wait_for(f"{window} to close", lambda: all(w.wid != window.wid for w in self.windows()))

    def geometry(self, window):
        """The window's outer rectangle on the screen (x, y, width, height), its frame included."""
        info = self.x("xwininfo", "-id", window.wid)
        value = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
        x, y = value("Absolute upper-left X"), value("Absolute upper-left Y")
        w, h = value("Width"), value("Height")
        extents = self.x("xprop", "-id", window.wid, "_NET_FRAME_EXTENTS", check=False)
        left, right, top, bottom = ([int(n) for n in re.findall(r"\d+", extents.partition("=")[2])]
                                    or [0, 0, 0, 0])[:4]
        return (x - left, y - top, w + left + right, h + top + bottom)

    def activate(self, window):
        self.x("wmctrl", "-ia", window.wid)
        wait_for(f"{window} to take the focus",
                 lambda: self.x("xdotool", "getactivewindow", check=False).strip() == str(int(window.wid, 16)))

    def keys(self, window, *keys):
        """Keys pressed while `window` has the focus, one after the other."""
        self.activate(window)
        for k in keys:
            self.x("xdotool", "key", "--clearmodifiers", k)

    def menus(self, program):
        """Ids of the program's open menus: its visible windows that bypass the window manager (a
        progress window that shows meanwhile is managed, so it is not one)."""
        found = set()
        for wid in self.x("xdotool", "search", "--onlyvisible", "--classname", program, check=False).split():
            if "Override Redirect State: yes" in self.x("xwininfo", "-id", wid, check=False):
                found.add(wid)
        return found

    def press_until(self, window, key, what, probe):
        """`key` pressed as a user presses it until `probe` gives something true. A progress window of
        the program (a folder scan's, slow on a busy machine) holds the keys while it shows: it refuses
        the key with a beep and comes to the front, so the user presses again once it has gone. A key
        that was not refused is never pressed again (a second Alt+E would close the menu the first
        opened). Still nothing after LIMIT is a hang."""
        deadline = time.monotonic() + LIMIT
        while True:
            self.activate(window)
            with self.active_window_spy() as spy:
                self.x("xdotool", "key", "--clearmodifiers", key)
                active, progress = [], set()

                def answer():
                    value = probe()
                    if value:
                        return ("taken", value)
                    active.extend(spy.changes())
                    progress.update(int(w.wid, 16) for w in self.windows(window.pid) if PROGRESS in w.title)
                    refused = next((wid for wid in active if wid in progress), None)
                    return ("refused", refused) if refused else None

                outcome, value = wait_for(f"{what} after {key}", answer, limit=max(deadline - time.monotonic(), 1))
            if outcome == "taken":
                return value
            wait_for(f"the progress window that refused {key} to close",
                     lambda: all(int(w.wid, 16) != value for w in self.windows()),
                     limit=max(deadline - time.monotonic(), 1))

    def active_window_spy(self):
        return ActiveWindowSpy(self)

    def menu(self, window, program, opener, item):
        """Opens a menu of `window` with its key, and once it shows chooses an item by its key; returns
        when the menu has gone (the command has run)."""
        self.press_until(window, opener, f"the menu of {opener} to open", lambda: self.menus(program))
        self.x("xdotool", "key", "--clearmodifiers", item)
        wait_for(f"the menu of {opener} to close after {item}", lambda: not self.menus(program))

    def type(self, window, text):
        self.activate(window)
        self.x("xdotool", "type", "--delay", "30", text)

    def click(self, window, x, y):
        self.activate(window)
        self.x("xdotool", "mousemove", "--sync", "--window", window.wid, str(x), str(y), "click", "1")

    def double_click(self, window, x, y):
        self.activate(window)
        self.x("xdotool", "mousemove", "--sync", "--window", window.wid, str(x), str(y), "click", "--repeat", "2",
               "--delay", "80", "1")

    def drag(self, window, start, end):
        self.activate(window)
        w = window.wid
        self.x("xdotool", "mousemove", "--sync", "--window", w, str(start[0]), str(start[1]), "mousedown", "1",
               "mousemove", "--sync", "--window", w, str((start[0] + end[0]) // 2), str((start[1] + end[1]) // 2),
               "mousemove", "--sync", "--window", w, str(end[0]), str(end[1]), "mouseup", "1")

    def close_window(self, window):
        """The window manager's close button: the program is asked to close the window."""
        self.x("wmctrl", "-ic", window.wid)

    def screenshot(self, label):
        """The screen once it has stopped changing (two captures alike): a window that has just been
        mapped is shot painted, not as the black it shows before its first paint."""
        self.shot_count += 1
        path = os.path.join(self.shots, f"{self.shot_count:02d}-{label}.png")
        previous = path + ".previous"
        self.x("import", "-window", "root", path, check=False)
        deadline = time.monotonic() + LIMIT
        while os.path.exists(path) and time.monotonic() < deadline:
            os.replace(path, previous)
            time.sleep(0.2)
            self.x("import", "-window", "root", path, check=False)
            if filecmp.cmp(previous, path, shallow=False):
                break
        if os.path.exists(previous):
            os.remove(previous)
        return path

    # ---- programs ----

    def start(self, program, *args):
        """Starts kavero-notaviser or kavero-reader from the build's installation folder."""
        log = open(os.path.join(self.root, f"{program}-{len(self.programs) + 1}.log"), "w")
        p = Program(subprocess.Popen([os.path.join(self.stage, program), *args], env=self.env(),
                                     cwd=self.home, stdout=log, stderr=subprocess.STDOUT,
                                     preexec_fn=_die_with_journey), program, log)
        self.programs.append(p)
        return p

    def answered(self, program):
        """Starts the program again without a file: the running one answers at once and comes
        forward from its event loop afterwards; this start must end, with status 0."""
        again = self.start(program)
        if again.exited() != 0:
            raise JourneyFailure(f"a second start of {program} ended with status {again.process.returncode}")

    def make_sample(self, folder):
        """The sample folder of a newcomer's first start, remembered as the browser's folder."""
        subprocess.run([self.sample_tool, folder, "--remember"], env=self.env(), check=True,
                       capture_output=True, timeout=LIMIT)
        return folder

    # ---- settings ----

    def settings(self):
        """The user's registry file: {(key, value name): value}, names folded to lower case; strings
        as text, dwords as int, binary values as bytes."""
        values = {}
        if not os.path.exists(self.registry):
            return values
        with open(self.registry, encoding="utf-8") as f:
            text = f.read().replace("\\\n", "")
        key = None
        for line in text.splitlines():
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                key = line[1:-1].lower()
                continue
            m = re.match(r'^(@|"(?:[^"\\]|\\.)*")=(.*)$', line)
            if not m or key is None:
                continue
            name = "" if m.group(1) == "@" else m.group(1)[1:-1].replace('\\"', '"').replace("\\\\", "\\")
            raw = m.group(2)
            if raw.startswith('"'):
                value = raw[1:-1].replace('\\"', '"').replace("\\\\", "\\")
            elif raw.startswith("dword:"):
                value = int(raw[6:], 16)
            elif raw.startswith("hex:"):
                value = bytes(int(b, 16) for b in raw[4:].split(",") if b.strip())
            else:
                continue
            values[(key, name.lower())] = value
        return values

    def store_rect(self, key, name, rect):
        """Stores a window rectangle (left, top, right, bottom) as value `name` of `key`, as the program
        stores a placement, in the registry file the program wrote (while it does not run)."""
        line = f'"{name}"=hex:' + ",".join(f"{b:02x}" for b in struct.pack("<4i", *rect))
        with open(self.registry, encoding="utf-8") as f:
            lines = f.read().split("\n")
        out, section, stored, continued = [], None, False, False
        for old in lines:
            if continued:  # the rest of the old value
                continued = old.rstrip().endswith("\\")
                continue
            text = old.strip()
            if text.startswith("[") and text.endswith("]"):
                section = text[1:-1].lower()
                out.append(old)
                if section == key.lower() and not stored:
                    out.append(line)
                    stored = True
                continue
            if section == key.lower() and text.lower().startswith(f'"{name.lower()}"='):
                continued = text.endswith("\\")
                continue
            out.append(old)
        if not stored:
            raise JourneyFailure(f"the settings hold no key {key} to store {name} in")
        with open(self.registry + ".new", "w", encoding="utf-8") as f:
            f.write("\n".join(out))
        os.replace(self.registry + ".new", self.registry)

    def stored_size(self, key, name):
        """Width and height of a window rectangle stored as left, top, right, bottom."""
        value = self.settings().get((key.lower(), name.lower()))
        if not isinstance(value, bytes) or len(value) != 16:
            return None
        left, top, right, bottom = struct.unpack("<4i", value)
        return right - left, bottom - top


class ActiveWindowSpy:
    """The windows that become active from its start on, as the X server tells them, in order: a
    window coming to the front between two looks is not missed."""

    def __init__(self, desk):
        self.process = subprocess.Popen(["stdbuf", "-oL", "xprop", "-spy", "-root", "_NET_ACTIVE_WINDOW"],
                                        env=desk.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        preexec_fn=_die_with_journey)
        self.fd = self.process.stdout.fileno()
        self.text = b""
        # The spy tells the present value first; every change comes after it.
        wait_for("the active window's spy to start", lambda: self._read(0.5) or b"\n" in self.text)
        self.text = self.text.partition(b"\n")[2]

    def _read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if ready:
            chunk = os.read(self.fd, 4096)
            if not chunk:
                raise JourneyFailure("the active window's spy (xprop) ended")
            self.text += chunk
        return False

    def changes(self):
        """Ids of the windows made active since the last call."""
        self._read(0)
        lines, _, self.text = self.text.rpartition(b"\n")
        return [int(m, 16) for m in re.findall(rb"# (0x[0-9a-fA-F]+)", lines)]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


class Program:
    def __init__(self, process, name, log):
        self.process, self.name, self.log = process, name, log
        self.pid = process.pid

    def exited(self, limit=LIMIT):
        """Waits for the program to end; its exit status."""
        try:
            return self.process.wait(limit)
        except subprocess.TimeoutExpired:
            raise JourneyFailure(f"{self.name} (pid {self.pid}) still runs after {limit:.0f} s")

    def running(self):
        return self.process.poll() is None

    def kill(self):
        if self.running():
            self.process.kill()
            self.process.wait()
        self.log.close()
