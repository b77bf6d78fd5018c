#!/usr/bin/env python3
"""Seals the built page: puts the style sheet in and fills the Content-Security-Policy with the
hashes of the page's inline script and style, so that nothing else can run or style it."""

import base64
import hashlib
import re
import sys


def digest(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode() + "'"


def main(page_path, style_path):
    with open(page_path, encoding="utf-8") as f:
        page = f.read()
    with open(style_path, encoding="utf-8") as f:
        style = f.read()
    if "@STYLE@" not in page or "@CSP@" not in page:
        sys.exit(f"{page_path}: no @STYLE@ or @CSP@ to fill (already sealed?)")
    page = page.replace("<style>@STYLE@</style>", "<style>" + style + "</style>", 1)
    scripts = re.findall(r"<script\b[^>]*>(.*?)</script>", page, re.S)
    styles = re.findall(r"<style\b[^>]*>(.*?)</style>", page, re.S)
    if len(scripts) != 1 or len(styles) != 1:
        sys.exit(f"{page_path}: expected one inline script and one style, "
                 f"found {len(scripts)} and {len(styles)}")
    policy = "; ".join([
        "default-src 'none'",
        "script-src " + digest(scripts[0]) + " 'wasm-unsafe-eval'",
        "style-src " + digest(styles[0]),
        "img-src data:",
        "base-uri 'none'",
        "form-action 'none'",
    ])
    page = page.replace("@CSP@", policy, 1)
    with open(page_path, "w", encoding="utf-8") as f:
        f.write(page)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: seal.py PAGE STYLE")
    main(sys.argv[1], sys.argv[2])
