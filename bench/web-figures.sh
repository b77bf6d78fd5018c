#!/usr/bin/env bash
# Figures of the browser edition, side by side in one run: the page's size (raw and gzipped), a
# velmora-run at 255 characters against a bare page writing the same bytes to the clipboard,
# page load to the field ready, a keystroke to the live preview at 255 characters in every
# format (bench/web_figures.py, in headless Chromium), and Lighthouse's mobile performance,
# accessibility and best-practices scores with the system Chromium, for the one-file page and
# the site's index.html served over HTTP on the loopback. BEFORE=older/velmora.html measures an
# older page beside them in the same run.
# Usage: bench/web-figures.sh [BUILD_DIR] (default build-web; ROUNDS=21, LIGHTHOUSE_RUNS=3)
set -euo pipefail
build=${1:-build-web}
cd "$(dirname "$0")/.."
cmake --build "$build" --target velmora_page >/dev/null
page=$build/web/velmora.html
site=$build/web/site

echo "load_average $(cut -d' ' -f1-3 /proc/loadavg) cores=$(nproc)"
for file in "$page" "$site/index.html" "$site/velmora.wasm" ${BEFORE:+"$BEFORE"}; do
    echo "bytes file=$file raw=$(stat -c %s "$file") gzip=$(gzip -9 -c "$file" | wc -c)"
done
echo "page_limits raw=524288 gzip=163840"

VELMORA_PAGE=$page VELMORA_BEFORE=${BEFORE:-} /usr/bin/python3 bench/web_figures.py

# Lighthouse 12.2.3 from npm (bench/web/package-lock.json), with Debian's Chromium.
if [ ! -d bench/web/node_modules ] || [ bench/web/package-lock.json -nt bench/web/node_modules ]; then
    npm ci --prefix bench/web --no-audit --no-fund --loglevel=error >/dev/null
    touch bench/web/node_modules
fi
work=$(mktemp -d)
server=
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
# One folder served: the site, the one-file page beside it and the older page, if any.
mkdir "$work/served"
cp -r "$site/." "$work/served/"
cp "$page" "$work/served/velmora.html"
pages="velmora.html index.html"
if [ -n "${BEFORE:-}" ]; then
    cp "$BEFORE" "$work/served/before.html"
    pages+=" before.html"
fi
port=$((20000 + RANDOM % 20000))
/usr/bin/python3 -m http.server --bind 127.0.0.1 --directory "$work/served" "$port" \
    >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do
    grep -q "Serving HTTP" "$work/server.log" && break
    sleep 0.1
done
flags="--headless --disable-gpu --no-first-run --disable-background-networking"
flags+=" --disable-component-update --disable-sync"
# Chromium's sandbox refuses root and needs a user namespace (or Debian's setuid helper).
if [ "$(id -u)" -eq 0 ] || { ! [ -u /usr/lib/chromium/chrome-sandbox ] && ! unshare --user true 2>/dev/null; }; then
    flags+=" --no-sandbox"
fi
# LIGHTHOUSE_RUNS rounds over the pages in turn, so that the load falls alike on each; the
# median run of each page (by performance, then Total Blocking Time) is reported.
for _ in $(seq "${LIGHTHOUSE_RUNS:-3}"); do
    for name in $pages; do
        rm -rf "$work/profile"
        CHROME_PATH=/usr/bin/chromium bench/web/node_modules/.bin/lighthouse \
            "http://127.0.0.1:$port/$name" --quiet \
            --chrome-flags="$flags --user-data-dir=$work/profile" \
            --only-categories=performance,accessibility,best-practices \
            --output=json --output-path="$work/lighthouse.json" >/dev/null 2>"$work/lighthouse.log" ||
            { cat "$work/lighthouse.log"; exit 1; }
        /usr/bin/python3 - "$work/lighthouse.json" "$name" >>"$work/runs.jsonl" <<'EOF'
import json, sys
report = json.load(open(sys.argv[1]))
audits = report["audits"]
print(json.dumps({
    "page": sys.argv[2], "version": report["lighthouseVersion"],
    "scores": {k: round(100 * v["score"]) for k, v in report["categories"].items()},
    "fcp_ms": audits["first-contentful-paint"]["numericValue"],
    "lcp_ms": audits["largest-contentful-paint"]["numericValue"],
    "tbt_ms": audits["total-blocking-time"]["numericValue"]}))
EOF
    done
done
/usr/bin/python3 - "$work/runs.jsonl" $pages <<'EOF'
import json, sys
runs = [json.loads(line) for line in open(sys.argv[1])]
for name in sys.argv[2:]:
    mine = sorted((r for r in runs if r["page"] == name),
                  key=lambda r: (r["scores"]["performance"], -r["tbt_ms"]))
    r = mine[len(mine) // 2]
    print(f"lighthouse_mobile page={name} runs={len(mine)} " +
          " ".join(f"{k}={v}" for k, v in r["scores"].items()),
          f"fcp_ms={r['fcp_ms']:.0f} lcp_ms={r['lcp_ms']:.0f} tbt_ms={r['tbt_ms']:.0f}",
          "performance_all=" + ",".join(str(x["scores"]["performance"]) for x in mine),
          "tbt_ms_all=" + ",".join(f"{x['tbt_ms']:.0f}" for x in mine),
          f"version={r['version']}")
EOF
echo "load_average $(cut -d' ' -f1-3 /proc/loadavg)"
