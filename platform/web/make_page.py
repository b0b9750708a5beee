#!/usr/bin/env python3
"""Puts the web page together: the page's HTML with the two programs (as
base64), the worklet's script (as a string), the program's loader and the
page's script inlined, so that lumen.html is the whole of it, its licence
included in a comment at the top."""
import argparse
import base64
import json


def script_text(text):
    # Inside a <script> element only "</script" would end it early.
    return text.replace("</script", "<\\/script")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    for name in ("loader", "simd", "portable", "page", "script", "worklet", "license", "out"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()

    def read(path, mode="r"):
        with open(path, mode) as file:
            return file.read()

    worklet = read(args.worklet)
    # The page turns it into a data: address with btoa, which takes Latin-1 only.
    worklet.encode("ascii")
    programs = {name: base64.b64encode(read(path, "rb")).decode("ascii")
                for name, path in (("simd", args.simd), ("portable", args.portable))}
    data = ("const lumenPrograms = " + json.dumps(programs) + ";\n"
            "const lumenWorkletSource = " + json.dumps(worklet) + ";")
    page = read(args.page)
    notice = read(args.license).strip()
    if "--" in notice:
        raise SystemExit("the licence cannot stand in an HTML comment")
    page = page.replace("<html lang=\"en\">", "<!--\n" + notice + "\n-->\n<html lang=\"en\">", 1)
    for marker, text in (("<!--LUMEN-DATA-->", data), ("<!--LUMEN-LOADER-->", read(args.loader)),
                         ("<!--LUMEN-PAGE-->", read(args.script))):
        if page.count(marker) != 1:
            raise SystemExit("the page has no single " + marker)
        page = page.replace(marker, script_text(text))
    with open(args.out, "w") as file:
        file.write(page)


if __name__ == "__main__":
    main()
