#!/usr/bin/env python3
"""One check of N local pages from the command line, beside the peer and curl, in one run.

Serves N small pages from a local web server on loopback, then times, three rounds each:
  orvalis-pro --check-once   one pass with the program's rules (a profile made for the run)
  urlwatch                   one run over the same pages (its cache warmed by a first run)
  curl                       all pages fetched in parallel (-Z), bodies discarded
and prints wall time and peak memory (max RSS) of each. Needs only loopback; no root.

usage: bench/check_once_peers.py [PROGRAM] [--pages N]
"""

import argparse
import functools
import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import time


class Pages(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder):
    handler = functools.partial(Pages, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def measure(argv, env):
    """(seconds, peak KiB, exit status) of one run of argv."""
    started = time.monotonic()
    child = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    return time.monotonic() - started, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


def main():
    parser = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("program", nargs="?", default=os.path.join(here, "..", "build", "orvalis-pro"))
    parser.add_argument("--pages", type=int, default=int(os.environ.get("ORVALIS_PEER_PAGES", 100)))
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="peers-")
    try:
        pages = os.path.join(work, "pages")
        os.makedirs(pages)
        for n in range(args.pages):
            with open(os.path.join(pages, f"p{n}.html"), "w") as page:
                page.write(f"<html><head><title>Page {n}</title></head><body>{'text ' * 200}</body></html>")
        server = serve(pages)
        base = f"http://127.0.0.1:{server.server_address[1]}"
        urls = [f"{base}/p{n}.html" for n in range(args.pages)]

        profile = os.path.join(work, "profile.ini")
        with open(profile, "w") as ini:
            ini.write("[Settings]\nReadTerms=1\nUpdateInterval=5\nUpdateMetric=minutes\n"
                      f"CheckForChanges=1\nNumSites={len(urls)}\n")
            for n, url in enumerate(urls):
                ini.write(f"[Site{n}]\nURL={url}\nStatus=\n")
        with open(os.path.join(work, "urls.yaml"), "w") as jobs:
            jobs.write("\n---\n".join(f"url: {url}" for url in urls) + "\n")

        env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
                   XDG_DATA_HOME=os.path.join(work, "data"), QT_QPA_PLATFORM="offscreen")
        runs = {
            "orvalis-pro --check-once": [args.program, "--check-once", "--profile", profile],
        }
        if shutil.which("urlwatch"):
            runs["urlwatch"] = ["urlwatch", "--urls", os.path.join(work, "urls.yaml"),
                                "--config", os.path.join(work, "urlwatch.yaml"),
                                "--cache", os.path.join(work, "cache.db"),
                                "--hooks", os.path.join(work, "hooks.py")]
            measure(runs["urlwatch"], env)  # the first run only fills its cache
        if shutil.which("curl"):
            runs["curl -Z"] = ["curl", "-s", "-Z", "--parallel-max", "8"] + [
                arg for url in urls for arg in ("-o", "/dev/null", url)]

        print(f"{args.pages} local pages, three rounds each; best wall time, largest peak memory")
        for name, argv in runs.items():
            rounds = [measure(argv, env) for _ in range(3)]
            seconds = min(r[0] for r in rounds)
            peak = max(r[1] for r in rounds)
            codes = sorted({r[2] for r in rounds})
            print(f"  {name:28s} {seconds * 1000:8.0f} ms {peak / 1024:8.1f} MiB  exit {codes}")
        server.shutdown()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
