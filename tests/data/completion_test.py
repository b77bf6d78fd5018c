#!/usr/bin/env python3
"""The bash completion of velmora-tag, driven through readline in an interactive bash as a user
types: Tab and Tab Tab on a terminal. Usage: completion_test.py COMPLETION_FILE VELMORA_TAG"""
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

completion_file, velmora_tag = sys.argv[1], os.path.abspath(sys.argv[2])
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"


def long_options():
    help_text = subprocess.run([velmora_tag, "--help"], capture_output=True, text=True,
                               check=True).stdout
    found = set()
    for line in help_text.splitlines():
        if line.lstrip().startswith("-"):
            found.update(re.findall(r"(?:^|[\s,])(--[A-Za-z0-9][A-Za-z0-9-]*)", line))
    return found


class Shell:
    def __init__(self, cwd, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], env)
        self.seen = b""
        self.send(f"source {BASH_COMPLETION}\n")
        self.send("bind -x '\"\\C-t\": printf \"<<%s>>\\n\" \"$READLINE_LINE\"'\n")
        self.command_output("true")

    def send(self, text):
        os.write(self.fd, text.encode())

    def read_until(self, pattern, timeout=5):
        end = time.monotonic() + timeout
        while not re.search(pattern, self.seen):
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError(f"timed out waiting for {pattern!r}; got {self.seen[-400:]!r}")
            if select.select([self.fd], [], [], left)[0]:
                self.seen += os.read(self.fd, 4096)
        match = re.search(pattern, self.seen)
        result = self.seen[:match.end()]
        self.seen = self.seen[match.end():]
        return result, match

    # Runs a command and returns its output, found between markers only its output can show.
    def command_output(self, command):
        self.send(f"echo $((7*6))@; {command}; echo @$((7*6))\n")
        _, match = self.read_until(rb"42@\r?\n(.*?)@42\r?\n")
        return match.group(1).decode()

    # Types text, Tab included, and returns the line as readline made it (Ctrl+T prints the
    # line buffer as it stands), then clears the line.
    def line_after(self, typed):
        self.seen = b""
        self.send(typed)
        self.send("\x14")
        _, match = self.read_until(rb"<<(.*?)>>\r?\n")
        self.send("\x15")
        self.command_output("true")
        return match.group(1).decode()

    # Types text ending in Tab Tab and returns the words readline lists, then clears the line.
    def listed_after(self, typed):
        self.seen = b""
        self.send(typed)
        listing, _ = self.read_until(rb"\r?\n.*?\$ [^\r\n]*" + re.escape(typed.rstrip("\t").encode()))
        self.send("\x15")  # Ctrl+U: the line is gone again
        self.command_output("true")
        lines = listing.decode(errors="replace").splitlines()[1:-1]
        return set(" ".join(lines).split())

    def close(self):
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def main():
    work = tempfile.mkdtemp()
    try:
        # The completion is found the way bash-completion finds installed ones: by the command's
        # name, in a completions directory, when velmora-tag is first completed.
        os.makedirs(os.path.join(work, "user", "completions"))
        shutil.copy(completion_file, os.path.join(work, "user", "completions", "velmora-tag"))
        os.makedirs(os.path.join(work, "cwd"))
        open(os.path.join(work, "cwd", "page.htm"), "w").close()
        env = {
            "PATH": os.path.dirname(velmora_tag) + ":/usr/bin:/bin",
            "HOME": work,
            "TERM": "dumb",
            "INPUTRC": "/dev/null",
            "PS1": "$ ",
            "BASH_COMPLETION_USER_DIR": os.path.join(work, "user"),
            "LC_ALL": "C.UTF-8",
        }
        failures = []

        # Each case in a shell of its own, so that one that goes wrong leaves the others alone.
        def expect(what, ask, typed, wanted):
            shell = Shell(os.path.join(work, "cwd"), env)
            try:
                got = ask(shell, typed)
            except AssertionError as error:
                got = str(error)
            finally:
                shell.close()
            if got != wanted:
                failures.append(f"{what}: got {got!r}, wanted {wanted!r}")

        line, listed = Shell.line_after, Shell.listed_after
        expect("--sch<Tab>", line, "velmora-tag --sch\t", "velmora-tag --scheme ")
        expect("--scheme=gr<Tab>", line, "velmora-tag --scheme=gr\t",
               "velmora-tag --scheme=green-red ")
        expect("-f b<Tab>", line, "velmora-tag -f b\t", "velmora-tag -f bbcode ")
        expect("-o pa<Tab>", line, "velmora-tag -o pa\t", "velmora-tag -o page.htm ")
        expect("--scheme <Tab><Tab>", listed, "velmora-tag --scheme \t\t",
               {"random", "red-blue", "green-red"})
        expect("--format <Tab><Tab>", listed, "velmora-tag --format \t\t",
               {"html", "page", "bbcode", "ansi"})
        options = long_options()
        if len(options) < 2 or "--help" not in options:
            failures.append(f"no options found in velmora-tag --help: {options!r}")
        expect("--<Tab><Tab> against --help", listed, "velmora-tag --\t\t", options)
    finally:
        shutil.rmtree(work)
    for failure in failures:
        print("FAIL", failure)
    if failures:
        sys.exit(1)
    print("bash completion: all cases pass")


main()
