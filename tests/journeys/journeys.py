#!/usr/bin/env python3
"""Journeys: the built programs started as a user starts them, each journey on an X server and in a
home of its own, checked where only a real start shows it.

  journeys.py --stage DIR --sample-tool FILE --output DIR JOURNEY [ARGS]

  frames-main WxH      browser, annotation window and viewer inside the screen, on three starts (the
                       last with stored placements larger than the screen)
  frames-reader WxH    the reader's window likewise
  hand-over-main       a second start with a document gives it to the running program
  hand-over-reader     likewise for the reader
  hand-over-two-at-once PROGRAM  two starts with a document each at the same moment (main, reader):
                       the one that keeps running shows the other one's document
  hand-over-unreadable a missing and a damaged document handed over leave the shown one, and the
                       second start ends at once
  save-reopen          a photo gets a content, is saved, closed and opened again
  rename-then MENU     an open rename in the browser, then a menu command (sort, refresh)
  start-with-file-paste   started with a photo: paste into a tree folder, a tree folder dragged
  declined-replace-keeps-memos   いいえ to replacing a photo keeps the target's photo and memo
  questions-over-browser   the delete question and the help message over the browser
"""

import argparse
import filecmp
import os
import re
import shutil
import struct
import sys

import time

from desktop import LIMIT, Desktop, JourneyFailure, wait_for

MAIN, READER = "kavero-notaviser", "kavero-reader"
PREFERENCE = r"HKEY_CURRENT_USER\SOFTWARE\Kavero\7321\Preference"
READER_PREFERENCE = r"HKEY_CURRENT_USER\SOFTWARE\Kavero\KNReader\Preference"
ANNOTATION = "アノテーション"


def inside(rect, area):
    x, y, w, h = rect
    ax, ay, aw, ah = area
    return x >= ax and y >= ay and x + w <= ax + aw and y + h <= ay + ah


def check_frames(desk, frames, start, problems):
    """Each (name, window) must lie inside the area windows may use."""
    area = desk.work_area()
    for name, window in frames:
        x, y, w, h = desk.geometry(window)
        print(f"start {start}: the {name} at {x},{y} size {w}x{h}, usable area {area[2]}x{area[3]}")
        if not inside((x, y, w, h), area):
            problems.append(f"start {start}: the {name} at {x},{y} size {w}x{h} leaves the screen's usable "
                            f"area {area[2]}x{area[3]}")


def frames_on_starts(desk, screen, stored, open_frames):
    """Starts the program three times through `open_frames`, which gives (program, [(name, window)],
    quit): a first start, a start with the placements it stored (`stored`: name -> registry key and
    value), and a start with placements larger than the screen and reaching off it on every side,
    stored before the start. Every frame lies inside the screen's usable area on every start, and no
    stored size grows from the first start to the second."""
    problems, first_sizes = [], None
    for start in (1, 2, 3):
        if start == 3:
            w, h = desk.width, desk.height
            for key, value in stored.values():
                desk.store_rect(key, value, (-w // 4, -h // 4, w + w // 4, h + h // 4))
        program, frames, quit = open_frames()
        desk.screenshot(f"{screen}-start{start}")
        check_frames(desk, frames, start, problems)
        quit()
        if program.exited() != 0:
            problems.append(f"start {start}: {program.name} ended with status {program.process.returncode}")
        sizes = {name: desk.stored_size(key, value) for name, (key, value) in stored.items()}
        for name, size in sizes.items():
            before = first_sizes.get(name) if first_sizes else None
            if size is None:
                problems.append(f"start {start}: the {name}'s placement was not stored")
            elif start == 2 and before and (size[0] > before[0] or size[1] > before[1]):
                problems.append(f"the {name}'s stored size grew from {before[0]}x{before[1]} to {size[0]}x{size[1]}")
        first_sizes = first_sizes or sizes
    if problems:
        raise JourneyFailure("; ".join(problems))


def journey_frames_main(desk, screen):
    sample = desk.make_sample(os.path.join(desk.home, "Pictures", "sample"))

    def open_frames():
        program = desk.start(MAIN, os.path.join(sample, "Sample.pvn"))
        annotation = desk.titled(f"Sample.pvn - {ANNOTATION}", program.pid)
        browser = desk.window("the browser", lambda w: w.title == "Kavero Notaviser", program.pid)
        known = {annotation.wid, browser.wid}
        desk.answered(MAIN)
        # A double click on the document's picture content (its third, below the title box) shows
        # it in the viewer.
        desk.double_click(annotation, 413, 339)
        viewer = desk.window("the viewer", lambda w: w.wid not in known, program.pid)
        frames = [("browser", browser), ("annotation window", annotation), ("viewer", viewer)]
        return program, frames, lambda: desk.keys(browser, "ctrl+q")

    stored = {"browser": (PREFERENCE, "MainFrame"), "annotation window": (PREFERENCE, "AnoFrame"),
              "viewer": (PREFERENCE, "ViewerFrame")}
    frames_on_starts(desk, screen, stored, open_frames)


def journey_frames_reader(desk, screen):
    sample = desk.make_sample(os.path.join(desk.home, "Pictures", "sample"))

    def open_frames():
        program = desk.start(READER, os.path.join(sample, "Sample.pvn"))
        reader = desk.titled("Sample.pvn - Kavero Notaviser Reader", program.pid)
        return program, [("reader", reader)], lambda: desk.close_window(reader)

    frames_on_starts(desk, screen, {"reader": (READER_PREFERENCE, "AnoFrame")}, open_frames)


def journey_hand_over_main(desk):
    sample = desk.make_sample(os.path.join(desk.home, "Pictures", "sample"))
    first = desk.start(MAIN)
    browser = desk.window("the browser", lambda w: w.title == "Kavero Notaviser", first.pid)
    second = desk.start(MAIN, os.path.join(sample, "Sample.pvn"))
    if second.exited() != 0:
        raise JourneyFailure(f"the second start ended with status {second.process.returncode}")
    desk.titled(f"Sample.pvn - {ANNOTATION}", first.pid)
    desk.screenshot("handed-over")
    desk.keys(browser, "ctrl+q")
    first.exited()


def journey_hand_over_reader(desk):
    sample = desk.make_sample(os.path.join(desk.home, "Pictures", "sample"))
    a, b = os.path.join(sample, "A.pvn"), os.path.join(sample, "B.pvn")
    shutil.copy(os.path.join(sample, "Sample.pvn"), a)
    shutil.copy(os.path.join(sample, "Sample.pvn"), b)
    first = desk.start(READER, a)
    reader = desk.titled("A.pvn - Kavero Notaviser Reader", first.pid)
    second = desk.start(READER, b)
    if second.exited() != 0:
        raise JourneyFailure(f"the second reader ended with status {second.process.returncode}")
    try:
        desk.titled("B.pvn - Kavero Notaviser Reader", first.pid)
    finally:
        desk.screenshot("handed-over")
    desk.close_window(reader)
    first.exited()


# ---- hand-overs that lose nothing ----

HAND_OVER_PROGRAMS = {
    MAIN: lambda name: f"{name} - {ANNOTATION}",
    READER: lambda name: f"{name} - Kavero Notaviser Reader",
}
# A second start has its answer at once, whatever the running program then shows.
ANSWER_LIMIT = 5.0


def two_documents(desk):
    sample = desk.make_sample(os.path.join(desk.home, "Pictures", "sample"))
    paths = [os.path.join(sample, name) for name in ("A.pvn", "B.pvn")]
    for path in paths:
        shutil.copy(os.path.join(sample, "Sample.pvn"), path)
    return paths


def quit_hand_over_program(desk, program, name, shown):
    """Ends the program that shows the document named `shown`."""
    if name == MAIN:
        browser = desk.window("the browser", lambda w: w.title == "Kavero Notaviser", program.pid)
        quit_program(desk, browser, program)
    else:
        desk.close_window(desk.titled(HAND_OVER_PROGRAMS[READER](shown), program.pid))
        program.exited()


def journey_hand_over_two_at_once(desk, name):
    a, b = two_documents(desk)
    starts = {desk.start(name, a): a, desk.start(name, b): b}
    second = wait_for("one of the two starts to end", lambda: next((p for p in starts if not p.running()), None))
    first = next(p for p in starts if p is not second)
    if second.exited() != 0:
        raise JourneyFailure(f"the start that ended gave status {second.process.returncode}")
    shown = os.path.basename(starts[second])
    print(f"pid {first.pid} runs with {os.path.basename(starts[first])}; pid {second.pid} handed over {shown}")
    try:
        desk.titled(HAND_OVER_PROGRAMS[name](shown), first.pid)
    finally:
        desk.screenshot("both-started")
    quit_hand_over_program(desk, first, name, shown)


def journey_hand_over_unreadable(desk):
    a, _ = two_documents(desk)
    damaged = os.path.join(os.path.dirname(a), "damaged.pvn")
    with open(damaged, "wb") as f:
        f.write(b"no document at all")
    missing = os.path.join(os.path.dirname(a), "missing.pvn")
    problems = []
    for name, title in HAND_OVER_PROGRAMS.items():
        first = desk.start(name, a)
        shown = desk.titled(title("A.pvn"), first.pid)
        known = {w.wid for w in desk.windows(first.pid)}
        for path in (missing, damaged):
            second = desk.start(name, path)
            try:
                status = second.exited(limit=ANSWER_LIMIT)
            except JourneyFailure as held:
                problems.append(f"{name} {os.path.basename(path)}: {held}")
                status = 0
            if status != 0:
                problems.append(f"{name} {os.path.basename(path)}: the second start ended with status {status}")
            box = desk.window(f"the error box of {name} for {os.path.basename(path)}",
                              lambda w: w.wid not in known, first.pid)
            desk.screenshot(f"{name}-{os.path.basename(path)}")
            desk.keys(box, "Return")
            desk.gone(box)
            if not any(w.wid == shown.wid and title("A.pvn") in w.title for w in desk.windows(first.pid)):
                problems.append(f"{name} {os.path.basename(path)}: A.pvn is no longer shown: "
                                f"{desk.windows(first.pid)}")
            second.exited()
        if problems:
            raise JourneyFailure("; ".join(problems))
        quit_hand_over_program(desk, first, name, "A.pvn")


# ---- save and reopen ----

# The document file's byte substitution: this nibble permutation, applied to both halves of a byte.
NIBBLES = [0x7, 0xC, 0x0, 0xA, 0x5, 0xE, 0x1, 0xB, 0xF, 0x2, 0x9, 0x4, 0xD, 0x6, 0x8, 0x3]


def document_contents(path):
    """(number of contents, the plain stream) of a saved document, or None while it cannot be read."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    inverse = [0] * 16
    for i, n in enumerate(NIBBLES):
        inverse[n] = i
    data = data.translate(bytes(inverse[b >> 4] << 4 | inverse[b & 15] for b in range(256)))
    pos = 0

    def skip_string():
        nonlocal pos
        n = data[pos]
        pos += 1
        if n == 0xFF:
            n = struct.unpack_from("<H", data, pos)[0]
            pos += 2
        pos += n

    try:
        for _ in range(4):  # magic, version, identifier, save time
            skip_string()
        pos += 32  # the main image's facts
        skip_string()  # title
        pos += 4 + struct.unpack_from("<i", data, pos)[0]  # the main image
        return struct.unpack_from("<i", data, pos)[0], data
    except (IndexError, struct.error):
        return None


def saved_with(path, count):
    """The plain stream of the document at `path` once it holds `count` contents, else None."""
    found = document_contents(path)
    return found[1] if found and found[0] == count else None


def add_text_content(desk, frame, text):
    """Marks an area on the picture (the window's top left), writes the text in the text tab (the
    box filling its lower left), and adds it as a content."""
    desk.drag(frame, (80, 150), (200, 260))
    desk.click(frame, 60, desk.geometry(frame)[3] - 80)
    desk.type(frame, text)
    desk.menu(frame, MAIN, "alt+c", "a")  # コンテンツ > 追加


def journey_save_reopen(desk):
    sample = desk.make_sample(os.path.join(desk.home, "Pictures", "sample"))
    folder = os.path.join(desk.home, "Trip")
    os.makedirs(folder)
    photo, document = os.path.join(folder, "harbour.jpg"), os.path.join(folder, "harbour.pvn")
    shutil.copy(os.path.join(sample, "IMG_0003.JPG"), photo)

    program = desk.start(MAIN, photo)
    frame = desk.titled(f"harbour - {ANNOTATION}", program.pid)
    add_text_content(desk, frame, "first note")
    desk.keys(frame, "ctrl+s")
    dialog = desk.titled("名前を付けて保存", program.pid)
    desk.screenshot("save-as")
    desk.keys(dialog, "Return")  # the name offered: the photo's, in its folder
    wait_for("harbour.pvn saved with one content", lambda: saved_with(document, 1))
    desk.menu(frame, MAIN, "alt+f", "x")  # ファイル > 閉じる
    desk.gone(frame)
    # The browser, now in front, may load its folder meanwhile: its scan holds the key a while.
    browser = desk.window("the browser", lambda w: w.title == "Kavero Notaviser", program.pid)
    quit_program(desk, browser, program)

    program = desk.start(MAIN, document)
    frame = desk.titled("harbour.pvn", program.pid)
    desk.screenshot("reopened")
    add_text_content(desk, frame, "second note")
    known = {w.wid for w in desk.windows()}
    desk.keys(frame, "ctrl+s")
    question = desk.window("the question whether to overwrite", lambda w: w.wid not in known, program.pid)
    desk.keys(question, "Return")
    saved = wait_for("harbour.pvn saved again with two contents", lambda: saved_with(document, 2))
    for text in (b"first note", b"second note"):
        if text not in saved:
            raise JourneyFailure(f"the saved document lacks the content '{text.decode()}'")
    browser = desk.window("the browser", lambda w: w.title == "Kavero Notaviser", program.pid)
    quit_program(desk, browser, program)
    if program.exited() != 0:
        raise JourneyFailure(f"the program ended with status {program.process.returncode}")


# ---- rename, then a command that rebuilds the list ----

MENU_COMMANDS = {
    "sort": ("alt+s", "d"),  # ソート > 降順
    "refresh": ("alt+v", "u"),  # 表示 > 最新の情報に更新
}


def quit_program(desk, window, program):
    """Ctrl+Q as a user gives it, again while a folder scan holds the keys."""
    desk.press_until(window, "ctrl+q", f"{program.name} (pid {program.pid}) to end", lambda: not program.running())


def journey_rename_then(desk, command):
    folder = desk.make_sample(os.path.join(desk.home, "Pictures", "three"))
    for entry in os.listdir(folder):
        if not entry.upper().endswith(".JPG"):
            os.remove(os.path.join(folder, entry))
    for old, new in (("IMG_0001.JPG", "a.jpg"), ("IMG_0002.JPG", "b.jpg"), ("IMG_0003.JPG", "c.jpg")):
        os.rename(os.path.join(folder, old), os.path.join(folder, new))
    names = lambda: sorted(os.listdir(folder))

    program = desk.start(MAIN)
    browser = desk.window("the browser", lambda w: w.title == "Kavero Notaviser", program.pid)
    desk.answered(MAIN)
    # A rename of the selected a.jpg that the user finishes with Enter: the list is there and
    # renaming works. The list keeps its order until it is sorted again, z.jpg first.
    desk.menu(browser, MAIN, "alt+e", "r")  # 編集 > 名前の変更
    desk.type(browser, "z.jpg")
    desk.keys(browser, "Return")
    after = ["b.jpg", "c.jpg", "z.jpg"]
    wait_for("a.jpg renamed to z.jpg", lambda: names() == after)
    # Another rename of it, left open while a menu command rebuilds the list.
    desk.menu(browser, MAIN, "alt+e", "r")
    desk.type(browser, "typed.jpg")
    problems = []
    try:
        desk.menu(browser, MAIN, *MENU_COMMANDS[command])
        desk.screenshot(f"after-{command}")
        quit_program(desk, browser, program)
    except JourneyFailure as hang:
        desk.screenshot(f"after-{command}")
        problems.append(str(hang))
    if names() != after:
        problems.append(f"a file was renamed without the user's Enter: the folder holds {names()}")
    elif command == "sort" and desk.settings().get((PREFERENCE.lower(), "browsersortorder")) != 1:
        problems.append("the descending order chosen in the menu was not kept")
    if problems:
        raise JourneyFailure("; ".join(problems))


# ---- the browser's file commands ----

# Places in the browser's window (its client area, 960 x 640 at its first start) at 1600 x 1000: rows
# of the folder tree while ~/Pictures holds the listed folders, and the gallery's first cells.
TREE_PICTURES = (97, 133)
TREE_ROW_HEIGHT = 18
GALLERY_CELLS = [(281, 149), (422, 149)]


def tree_row(index):
    """The index-th folder below Pictures (alphabetical), Pictures being open."""
    return TREE_PICTURES[0] + 18, TREE_PICTURES[1] + TREE_ROW_HEIGHT * (index + 1)


def pixel(desk, window, x, y):
    """The colour at a place of the window, as the screen shows it."""
    info = desk.x("xwininfo", "-id", window.wid)
    wx, wy = (int(re.search(key + r":\s+(-?\d+)", info).group(1)) for key in ("Absolute upper-left X",
                                                                           "Absolute upper-left Y"))
    out = desk.x("import", "-window", "root", "-crop", f"1x1+{wx + x}+{wy + y}", "txt:-", check=False)
    found = re.search(r"#([0-9A-Fa-f]{6})", out)
    return found.group(1).upper() if found else None


def click_until(desk, window, place, what, probe):
    """Clicks the place until `probe` gives something true (a folder scan may take the first click)."""
    deadline = time.monotonic() + LIMIT
    while True:
        desk.click(window, *place)
        try:
            return wait_for(what, probe, limit=5)
        except JourneyFailure:
            if time.monotonic() > deadline:
                raise JourneyFailure(f"clicked for {LIMIT:.0f} s and still waited for {what}")


def drag_slowly(desk, window, start, end, steps=8):
    """A drag as a hand makes it: pressed, moved in steps (the drag starts after the first), released."""
    desk.activate(window)
    args = ["xdotool", "mousemove", "--sync", "--window", window.wid, str(start[0]), str(start[1]), "mousedown", "1"]
    for i in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * i // steps
        y = start[1] + (end[1] - start[1]) * i // steps
        args += ["mousemove", "--sync", "--window", window.wid, str(x), str(y), "sleep", "0.1"]
    args += ["mousemove", "--sync", "--window", window.wid, str(end[0]), str(end[1] + 1), "sleep", "0.3",
             "mouseup", "1"]
    desk.x(*args)


def select_cell(desk, browser, index):
    """Clicks a gallery cell until it shows selected (its background changes)."""
    x, y = GALLERY_CELLS[index]
    before = pixel(desk, browser, x - 50, y + 61)
    click_until(desk, browser, (x, y), f"gallery cell {index} selected",
                lambda: pixel(desk, browser, x - 50, y + 61) != before)


def quit_answering_no(desk, browser, program):
    """Ctrl+Q; a question whether to save the photo opened in the annotation window is answered いいえ."""
    known = {w.wid for w in desk.windows()}
    quit_program_or_question = lambda: not program.running() or any(
        w.wid not in known for w in desk.windows(program.pid))
    desk.press_until(browser, "ctrl+q", "the program to end or ask", quit_program_or_question)
    if program.running():
        question = desk.window("the question whether to save", lambda w: w.wid not in known, program.pid)
        desk.keys(question, "alt+n")
    if program.exited() != 0:
        raise JourneyFailure(f"the program ended with status {program.process.returncode}")


def same_bytes(a, b):
    return os.path.exists(a) and os.path.exists(b) and filecmp.cmp(a, b, shallow=False)


def show_folder_in_gallery(desk, browser, row, shown):
    """Clicks the tree's row until the gallery shows a folder (`shown`: whether its first cell is painted)."""
    background = pixel(desk, browser, 900, 500)
    cell = lambda: pixel(desk, browser, *GALLERY_CELLS[1])
    click_until(desk, browser, tree_row(row), f"the folder of tree row {row} in the gallery",
                lambda: (cell() != background) == shown)


def journey_start_with_file_paste(desk):
    pictures = os.path.join(desk.home, "Pictures")
    sample = desk.make_sample(os.path.join(pictures, "sample"))
    target, moved = os.path.join(pictures, "target"), os.path.join(pictures, "moveme")
    os.makedirs(target)
    os.makedirs(moved)
    program = desk.start(MAIN, os.path.join(sample, "IMG_0003.JPG"))
    desk.titled(f"IMG_0003 - {ANNOTATION}", program.pid)
    browser = desk.window("the browser", lambda w: w.title == "Kavero Notaviser", program.pid)
    desk.answered(MAIN)
    # Pictures opened in the tree: moveme, sample, target below it.
    desk.click(browser, *TREE_PICTURES)
    show_folder_in_gallery(desk, browser, 1, True)
    select_cell(desk, browser, 1)  # IMG_0002.JPG, its memo beside it
    desk.keys(browser, "ctrl+c")
    show_folder_in_gallery(desk, browser, 2, False)
    desk.keys(browser, "ctrl+v")
    try:
        wait_for("IMG_0002.JPG and its memo pasted into the target folder",
                 lambda: all(same_bytes(os.path.join(sample, n), os.path.join(target, n))
                             for n in ("IMG_0002.JPG", "IMG_0002.WAV")))
    finally:
        desk.screenshot("pasted")
    # A folder of the tree dragged onto another is moved into it.
    drag_slowly(desk, browser, tree_row(0), tree_row(2))
    try:
        wait_for("moveme moved into the target folder",
                 lambda: os.path.isdir(os.path.join(target, "moveme")) and not os.path.exists(moved))
    finally:
        desk.screenshot("folder-dragged")
    quit_answering_no(desk, browser, program)


def journey_declined_replace_keeps_memos(desk):
    pictures = os.path.join(desk.home, "Pictures")
    target = os.path.join(pictures, "target")
    os.makedirs(target)
    sample = desk.make_sample(os.path.join(pictures, "sample"))
    # Another photo with another memo under the same names.
    kept = {"IMG_0002.JPG": "IMG_0001.JPG", "IMG_0002.WAV": "MEMO_0004.WAV"}
    for name, source in kept.items():
        shutil.copy(os.path.join(sample, source), os.path.join(target, name))
    unchanged = lambda: [n for n, source in kept.items()
                         if not same_bytes(os.path.join(sample, source), os.path.join(target, n))]
    program = desk.start(MAIN)
    browser = desk.window("the browser", lambda w: w.title == "Kavero Notaviser", program.pid)
    desk.answered(MAIN)
    # The sample folder is shown, sample and target below Pictures.
    select_cell(desk, browser, 1)  # IMG_0002.JPG
    desk.keys(browser, "ctrl+c")
    show_folder_in_gallery(desk, browser, 1, False)  # target: the other IMG_0002.JPG alone
    known = {w.wid for w in desk.windows()}
    desk.keys(browser, "ctrl+v")
    question = desk.window("the question whether to replace IMG_0002.JPG",
                           lambda w: w.wid not in known and w.title == "Kavero Notaviser", program.pid)
    desk.screenshot("replace-question")
    desk.keys(question, "alt+n")  # いいえ
    # The operation ends without a second question, and the target's photo and memo are as they were.
    desk.gone(question)
    try:
        wait_for("the copy to end", lambda: all(w.wid in known for w in desk.windows(program.pid)), limit=30)
    except JourneyFailure:
        shot = desk.screenshot("second-question")
        raise JourneyFailure(f"after いいえ for the photo another question came ({shot}); "
                             f"changed in the target: {unchanged() or 'nothing yet'}")
    if unchanged():
        raise JourneyFailure(f"after いいえ the target's {', '.join(unchanged())} changed")
    quit_program(desk, browser, program)


def journey_questions_over_browser(desk):
    """The delete question and the help page's message sit over the browser that asked."""
    desk.make_sample(os.path.join(desk.home, "Pictures", "sample"))
    program = desk.start(MAIN)
    browser = desk.window("the browser", lambda w: w.title == "Kavero Notaviser", program.pid)
    desk.answered(MAIN)
    problems = []
    for what, label, act, answer in (
            ("the delete question", "delete-question",
             lambda: (desk.click(browser, *GALLERY_CELLS[1]), desk.keys(browser, "Delete")), "alt+n"),
            ("the help page's message", "help-message", lambda: desk.menu(browser, MAIN, "alt+h", "h"), "Return")):
        known = {w.wid for w in desk.windows()}
        act()
        # The box, not a progress window ("...しています...") that may come with it.
        box = desk.window(what, lambda w: w.wid not in known and "しています" not in w.title, program.pid)
        desk.screenshot(label)
        bx, by, bw, bh = desk.geometry(browser)
        x, y, w, h = desk.geometry(box)
        print(f"{what} at {x},{y} size {w}x{h}, the browser at {bx},{by} size {bw}x{bh}")
        # Centred over the browser, give or take a quarter of its size.
        if abs(x + w / 2 - (bx + bw / 2)) > bw / 4 or abs(y + h / 2 - (by + bh / 2)) > bh / 4:
            problems.append(f"{what} at {x},{y} size {w}x{h} is not over the browser at {bx},{by} size {bw}x{bh}")
        desk.keys(box, answer)
        desk.gone(box)
    if not os.path.exists(os.path.join(desk.home, "Pictures", "sample", "IMG_0002.JPG")):
        problems.append("IMG_0002.JPG was deleted after いいえ")
    quit_program(desk, browser, program)
    if problems:
        raise JourneyFailure("; ".join(problems))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stage", required=True)
    parser.add_argument("--sample-tool", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("journey")
    parser.add_argument("argument", nargs="?")
    args = parser.parse_args()
    screen = args.argument if args.journey.startswith("frames") else "1600x1000"
    width, height = (int(n) for n in screen.split("x"))
    name = args.journey + (f"-{args.argument}" if args.argument else "")
    journeys = {
        "frames-main": lambda desk: journey_frames_main(desk, screen),
        "frames-reader": lambda desk: journey_frames_reader(desk, screen),
        "hand-over-main": journey_hand_over_main,
        "hand-over-reader": journey_hand_over_reader,
        "hand-over-two-at-once": lambda desk: journey_hand_over_two_at_once(
            desk, {"main": MAIN, "reader": READER}[args.argument]),
        "hand-over-unreadable": journey_hand_over_unreadable,
        "save-reopen": journey_save_reopen,
        "rename-then": lambda desk: journey_rename_then(desk, args.argument),
        "start-with-file-paste": journey_start_with_file_paste,
        "declined-replace-keeps-memos": journey_declined_replace_keeps_memos,
        "questions-over-browser": journey_questions_over_browser,
    }
    desk = None
    try:
        desk = Desktop(os.path.join(args.output, name), width, height, args.stage, args.sample_tool)
        journeys[args.journey](desk)
    except JourneyFailure as failure:
        print(f"FAILED {name}: {failure}", file=sys.stderr)
        if desk is not None:
            open_windows = "; ".join(map(repr, desk.windows())) or "none"
            print(f"  windows: {open_windows}\n  screen: {desk.screenshot('failure')}", file=sys.stderr)
        return 1
    finally:
        if desk is not None:
            desk.close()
    print(f"passed {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
