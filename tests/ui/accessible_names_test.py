#!/usr/bin/env python3
"""The window as a screen reader sees it: over the accessibility bus (AT-SPI), the input field,
the preview pane and the Tag button carry names and descriptions that say what they are.

Usage (under run-under-x, with a session bus): accessible_names_test.py VELMORA"""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

velmora = os.path.abspath(sys.argv[1])
WANTED = {  # accessible name: a word its description must hold
    "Text to tag": "Enter",
    "Preview of the tagged text": "page",
    "Tag": "menu",
}


def wait_for(what, check, timeout=60, step=0.3):
    end = time.monotonic() + timeout
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > end:
            raise AssertionError(f"timed out: {what}")
        time.sleep(step)


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for k in range(desktop.childCount):
        app = desktop.getChildAtIndex(k)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application that went away meanwhile
            pass
    return None


def named(node, found):
    try:
        if node.name:
            found.setdefault(node.name, (node.description, node.getRoleName()))
        for k in range(node.childCount):
            named(node.getChildAtIndex(k), found)
    except Exception:
        pass
    return found


def main():
    with tempfile.TemporaryDirectory() as cwd:
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        program = subprocess.Popen([velmora], cwd=cwd, env=env)
        try:
            app = wait_for("the window on the accessibility bus", lambda: application(program.pid))
            found = wait_for("the window's controls",
                             lambda: (lambda f: f if set(WANTED) <= set(f) else None)(
                                 named(app, {})), timeout=20)
        except AssertionError as error:
            seen = named(application(program.pid), {}) if application(program.pid) else {}
            print("FAIL", error, "; seen:", seen)
            sys.exit(1)
        finally:
            program.terminate()
            program.wait(10)
    bad = [f"{name}: {found[name]}" for name, word in WANTED.items()
           if word.lower() not in found[name][0].lower()]
    if bad:
        print("FAIL descriptions:", "; ".join(bad))
        sys.exit(1)
    for name in WANTED:
        print(f"{name!r} ({found[name][1]}): {found[name][0]!r}")


main()
