#!/usr/bin/env python3
"""The journeys' tools without an X server: a key is pressed again only when a progress window
refused it, and a missing tool is named."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import PROGRESS, Desktop, Window  # noqa: E402

PID = 4242
BROWSER = Window("0x00a00001", PID, "Kavero Notaviser")
SCAN = Window("0x00a00002", PID, PROGRESS)


class FakeSpy:
    def __init__(self, desk):
        self.desk = desk

    def changes(self):
        came, self.desk.activated = self.desk.activated, []
        return came

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        pass


class FakeDesktop(Desktop):
    """The program's side scripted: `answer(desk, press)` runs for each key press."""

    def __init__(self, answer):
        self.answer, self.presses, self.shown, self.activated = answer, 0, [BROWSER], []

    def activate(self, window):
        pass

    def x(self, *args, check=True):
        if args[:2] == ("xdotool", "key"):
            self.presses += 1
            self.answer(self, self.presses)
        return ""

    def windows(self, pid=None):
        # A scan's progress window goes after a few looks, as the scan ends on its own.
        if SCAN in self.shown:
            self.scan_looks -= 1
            if self.scan_looks < 0:
                self.shown.remove(SCAN)
        return list(self.shown)

    def active_window_spy(self):
        return FakeSpy(self)


class PressUntil(unittest.TestCase):
    def test_a_key_is_pressed_again_only_when_refused(self):
        def slow_menu(desk, press):
            # The menu opens only after more than five seconds of looks (0.1 s apart); a second press
            # would close it again.
            desk.looks_left = 60 if press == 1 else 10**9

        def refused_once(desk, press):
            if press == 1:  # a scan's progress window holds the key and comes to the front
                desk.shown.append(SCAN)
                desk.activated.append(int(SCAN.wid, 16))
                desk.looks_left = 1000
                desk.scan_looks = 5
            else:
                desk.looks_left = 0

        for name, answer, presses in (("a slow menu", slow_menu, 1), ("a refused key", refused_once, 2)):
            with self.subTest(name):
                desk = FakeDesktop(answer)

                def probe():
                    if SCAN in desk.shown:
                        return None
                    desk.looks_left -= 1
                    return "menu" if desk.looks_left < 0 else None

                self.assertEqual(desk.press_until(BROWSER, "alt+e", "the menu", probe), "menu")
                self.assertEqual(desk.presses, presses)


class MissingTools(unittest.TestCase):
    def test_a_journey_without_its_tools_names_them(self):
        here = os.path.dirname(os.path.abspath(__file__))
        result = subprocess.run(
            [sys.executable, os.path.join(here, "journeys.py"), "--stage", "/nonexistent", "--sample-tool",
             "/nonexistent", "--output", os.environ.get("TMPDIR", "/tmp"), "save-reopen"],
            env={"PATH": "/nonexistent"}, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("the journeys need Xvfb, openbox, xdotool", result.stderr)
        self.assertNotIn("Traceback", result.stderr)


if __name__ == "__main__":
    unittest.main()
