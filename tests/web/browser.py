"""The page in Debian's headless Chromium, driven through chromedriver (Selenium).

Keys and clicks go through the browser's input pipeline (WebDriver actions, which chromedriver
sends as DevTools input events); the clipboard is read back through the browser, with the
permissions granted over the DevTools protocol.
"""

import json
import os
import pathlib
import shutil
import subprocess
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

CHROMIUM = os.environ.get("VELMORA_CHROMIUM", "/usr/bin/chromium")
FIREFOX = os.environ.get("VELMORA_FIREFOX", "/usr/bin/firefox-esr")
NODE = os.environ.get("VELMORA_NODE", "/usr/bin/node")
CHROMEDRIVER = os.environ.get("VELMORA_CHROMEDRIVER", "/usr/bin/chromedriver")
# Generous: the machine is shared; every wait ends as soon as its state is there.
WAIT = float(os.environ.get("VELMORA_WEB_WAIT", "60"))


def page_path():
    path = os.environ.get("VELMORA_PAGE")
    if not path or not os.path.exists(path):
        raise RuntimeError(f"VELMORA_PAGE={path!r}: no page (cmake --build --preset web)")
    return pathlib.Path(path).resolve()


def native_tag():
    path = os.environ.get("VELMORA_TAG")
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError(f"VELMORA_TAG={path!r}: no native velmora-tag (build the release preset)")
    return path


def chromium_sandbox_works():
    """Chromium's sandbox needs an unprivileged user namespace or its setuid helper; a chroot, and
    many containers, allow neither to anyone, and it refuses root."""
    if os.geteuid() == 0:
        return False
    helper = pathlib.Path("/usr/lib/chromium/chrome-sandbox")  # Debian's chromium-sandbox
    try:
        if helper.stat().st_mode & 0o4000 and helper.stat().st_uid == 0:
            return True
    except OSError:
        pass
    try:
        return subprocess.run(["unshare", "--user", "true"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0
    except OSError:
        return False


def chromium_arguments(profile):
    arguments = [
        "--headless",
        "--disable-gpu",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--window-size=1280,900",
        f"--user-data-dir={profile}",
    ]
    # The page is our own; where the sandbox cannot start, Chromium runs without it.
    if not chromium_sandbox_works():
        arguments.append("--no-sandbox")
    return arguments


class Browser:
    """One Chromium with a fresh profile, for the life of a test class."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="velmora-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in chromium_arguments(self.profile):
            options.add_argument(argument)
        # The DevTools log shows every request the page makes.
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        self.cdp("Browser.grantPermissions",
                 permissions=["clipboardReadWrite", "clipboardSanitizedWrite"])

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def cdp(self, command, **parameters):
        return self.driver.execute_cdp_cmd(command, parameters)

    def js(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    def js_async(self, body, *arguments):
        """Runs body (an async function's body, its arguments as args) and returns its result."""
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "const args = Array.from(arguments).slice(0, -1);"
            f"(async () => {{ {body} }})().then(done, e => done({{error: String(e)}}));",
            *arguments)

    def wait_for(self, what, condition):
        """Waits until condition(driver) is true; says what it awaited when it gives up."""
        try:
            return WebDriverWait(self.driver, WAIT, poll_frequency=0.05).until(condition)
        except TimeoutException:
            raise AssertionError(f"gave up after {WAIT:.0f} s waiting for {what}") from None

    def open(self, fragment="", keep_settings=False, url=None):
        """Opens the page (or url) and waits until it is ready; the settings an earlier test
        kept in the page's storage go first, unless keep_settings."""
        self.driver.get((url or page_path().as_uri()) + fragment)
        self.wait_until_settled()
        if not keep_settings and self.js("return localStorage.length") > 0:
            self.js("localStorage.clear()")
            self.driver.refresh()
            self.wait_until_settled()

    def wait_until_settled(self):
        self.wait_for("the page to say it is ready and settled",
                      lambda d: d.execute_script(
                          "return document.documentElement.dataset.settled === 'true'"))

    def element(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def runs(self):
        return int(self.js("return Number(document.documentElement.dataset.runs || 0)"))

    def wait_for_run(self, runs_before):
        self.wait_for(f"run {runs_before + 1} to finish",
                      lambda d: self.runs() > runs_before)
        return self.js("return window.velmora.lastRun")

    def clipboard(self):
        """The clipboard's text/plain and text/html (None where it has no such flavour)."""
        result = self.js_async("""
            const out = {plain: null, html: null};
            for (const item of await navigator.clipboard.read()) {
                if (item.types.includes('text/plain'))
                    out.plain = await (await item.getType('text/plain')).text();
                if (item.types.includes('text/html'))
                    out.html = await (await item.getType('text/html')).text();
            }
            return out;""")
        if "error" in result:
            raise AssertionError(f"reading the clipboard failed: {result['error']}")
        return result

    def set_clipboard(self, text):
        result = self.js_async("await navigator.clipboard.writeText(args[0]); return true;", text)
        if result is not True:
            raise AssertionError(f"writing the clipboard failed: {result}")

    def requests(self):
        """The URLs of every request sent since the last call (from the DevTools log)."""
        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message.get("method") == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        return urls

    def dark(self, on):
        self.cdp("Emulation.setEmulatedMedia",
                 features=[{"name": "prefers-color-scheme", "value": "dark" if on else "light"}])


class Firefox:
    """One firefox-esr with a fresh profile, driven over WebDriver BiDi by puppeteer-core
    (firefox_driver.mjs): keys and clicks go through the browser's input pipeline. Its js,
    js_async, open and wait_for are Browser's."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="velmora-firefox-")
        self.downloads = tempfile.mkdtemp(prefix="velmora-firefox-downloads-")
        driver = os.path.join(os.path.dirname(os.path.abspath(__file__)), "firefox_driver.mjs")
        self.process = subprocess.Popen(
            [NODE, driver, FIREFOX, self.profile, self.downloads],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
            env=dict(os.environ, MOZ_HEADLESS="1"))

    def close(self):
        try:
            self.process.stdin.close()
            self.process.wait(timeout=WAIT)
        finally:
            if self.process.poll() is None:
                self.process.kill()
            shutil.rmtree(self.profile, ignore_errors=True)
            shutil.rmtree(self.downloads, ignore_errors=True)

    def command(self, op, **parameters):
        self.process.stdin.write(json.dumps(dict(parameters, op=op)) + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise AssertionError(f"firefox_driver.mjs ended during {op} (firefox-esr and "
                                 "puppeteer-core: scripts/setup-deps --web)")
        answer = json.loads(line)
        if "error" in answer:
            raise AssertionError(f"Firefox {op} failed: {answer['error']}")
        return answer["value"]

    def js_async(self, body, *arguments):
        return self.command("evaluate", body=body, args=list(arguments))

    def js(self, script, *arguments):
        # Browser.js's scripts read arguments[k]: the same array here.
        return self.js_async("const arguments = args; " + script, *arguments)

    def wait_for(self, what, condition):
        deadline = time.monotonic() + WAIT
        while True:
            value = condition(self)
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError(f"gave up after {WAIT:.0f} s waiting for {what}")
            time.sleep(0.05)

    def open(self, fragment=""):
        self.command("goto", url=page_path().as_uri() + fragment)
        self.wait_for("the page to say it is ready and settled", lambda b: b.js(
            "return document.documentElement.dataset.settled === 'true'"))
        if self.js("return localStorage.length") > 0:
            self.js("localStorage.clear()")
            self.command("reload")
            self.wait_for("the page to settle again", lambda b: b.js(
                "return document.documentElement.dataset.settled === 'true'"))

    def runs(self):
        return int(self.js("return Number(document.documentElement.dataset.runs || 0)"))

    def wait_for_run(self, runs_before):
        self.wait_for(f"run {runs_before + 1} to finish", lambda b: b.runs() > runs_before)
        return self.js("return window.velmora.lastRun")

    clipboard = Browser.clipboard


def run_native(arguments, stdin=b""):
    """velmora-tag's standard output for arguments and stdin; fails on any other exit."""
    done = subprocess.run([native_tag(), *arguments], input=stdin, capture_output=True,
                          check=False)
    if done.returncode != 0:
        raise AssertionError(f"velmora-tag {arguments} exited {done.returncode}: "
                             f"{done.stderr.decode(errors='replace')}")
    return done.stdout


class BrowserTest(unittest.TestCase):
    """A test class with one browser for all its tests: Chromium, or another browser_class."""

    browser_class = Browser

    @classmethod
    def setUpClass(cls):
        cls.browser = cls.browser_class()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
