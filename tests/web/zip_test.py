#!/usr/bin/python3
"""The zip of several sorted pages (ui/web/zip.js) where ZIP64 records must stand in: members of 4 GiB and
more, and members that start beyond 4 GiB. zip.js runs under node with a Blob that holds the members' bytes
as holes of a sparse file, so the archive of several GiB costs no memory and little disk; Python's zipfile
then reads it as any unzip program would.

    zip_test.py --zip-js ZIP_JS [--node NODE] [--scratch DIR]

Exits 77 (a skip) when node is not there."""
import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

SKIP = 77
ARGS = None

# Builds the archive with zip.js's MakeZip and writes it to the path given: a Blob stand-in keeps each part
# (bytes, or a member of so many zero bytes), and the member's zeros are left as a hole of the file.
NODE_SCRIPT = r"""
const fs = require("fs"), vm = require("vm");
const [zipJs, out, entries] = process.argv.slice(1);  // node -e SCRIPT ARGS...
class TStandInBlob {
    constructor(parts) { this.parts = parts; this.size = parts.reduce((n, p) => n + (p.size ?? p.length), 0); }
}
globalThis.Blob = TStandInBlob;
vm.runInThisContext(fs.readFileSync(zipJs, "utf8"));
const files = JSON.parse(entries).map(({name, zeros, text, crc}) => ({
    name, crc, blob: text !== undefined ? new TStandInBlob([Buffer.from(text)]) : {size: zeros, zeros}}));
const zip = MakeZip(files, new Date(2027, 0, 4, 12, 30, 10));
const fd = fs.openSync(out, "w");
let at = 0;
const write = (part) => {
    if (part instanceof TStandInBlob) { part.parts.forEach(write); return; }
    if (part.zeros !== undefined) { at += part.zeros; return; }
    fs.writeSync(fd, part, 0, part.length, at);
    at += part.length;
};
zip.parts.forEach(write);
fs.ftruncateSync(fd, at);
fs.closeSync(fd);
"""


def ZerosCrc(size):
    crc, block = 0, bytes(1 << 24)
    while size > 0:
        crc = zlib.crc32(block[:min(size, len(block))], crc)
        size -= len(block)
    return crc


class ZipSixtyFourTest(unittest.TestCase):
    def Make(self, folder, members):
        entries = []
        for name, content in members:
            if isinstance(content, int):
                entries.append({"name": name, "zeros": content, "crc": ZerosCrc(content)})
            else:
                entries.append({"name": name, "text": content, "crc": zlib.crc32(content.encode())})
        out = pathlib.Path(folder) / "sorted-pages.zip"
        subprocess.run([ARGS.node, "-e", NODE_SCRIPT, ARGS.zip_js, str(out), json.dumps(entries)], check=True)
        return out

    def test_members_and_offsets_beyond_four_gib(self):
        GiB = 1 << 30
        cases = [
            ("a member of 4 GiB and more", [("large.html", 4 * GiB + 5), ("after.html", "<p>After it.</p>\n")]),
            ("members that start beyond 4 GiB", [("one.html", 3 * GiB), ("two.html", 2 * GiB),
                                                 ("three.html", "<p>Far out.</p>\n")]),
            ("a small archive, no ZIP64", [("news.html", "<p>News.</p>\n"), ("ünï.html", "<p>Ü</p>\n")]),
        ]
        for what, members in cases:
            with self.subTest(what), tempfile.TemporaryDirectory(dir=ARGS.scratch) as folder:
                path = self.Make(folder, members)
                with zipfile.ZipFile(path) as archive:
                    self.assertEqual([name for name, _ in members], archive.namelist())
                    for info, (name, content) in zip(archive.infolist(), members):
                        size = content if isinstance(content, int) else len(content.encode())
                        self.assertEqual((size, size, zipfile.ZIP_STORED), (info.file_size, info.compress_size,
                                                                            info.compress_type), name)
                        if not isinstance(content, int):
                            # Read through its local header at its offset: each offset is right.
                            self.assertEqual(content.encode(), archive.read(name), name)
                    self.assertEqual((2027, 1, 4, 12, 30, 10), archive.infolist()[0].date_time)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zip-js", required=True)
    parser.add_argument("--node", default=shutil.which("node") or "/usr/bin/node")
    parser.add_argument("--scratch", default=tempfile.gettempdir())
    ARGS, rest = parser.parse_known_args()
    if not os.access(ARGS.node, os.X_OK):
        print(f"SKIP: node is not installed at {ARGS.node} (scripts/install-deps.sh web)")
        return SKIP
    program = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
