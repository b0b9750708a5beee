#!/usr/bin/env python3
"""Measures the length of every function defined in the core's folders.

A function's length is the count of lines from the start of its definition
(its return type) to its closing brace, as clang sees it: each source file of
the folders is read by clang-query with the build's compile commands, and
every function definition in the folders is counted once, wherever it is
included from (lambdas are part of the function around them; defaulted and
deleted functions are not counted). Prints the median, the 90th percentile,
the longest functions and any over the limit in the folders that keep one.

  scripts/function-lengths.py [--build build] [--longest 10] [folder ...]
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys

CORE_FOLDERS = ["show", "display", "raster", "scene3d", "player", "audio", "core"]
LIMITED_FOLDERS = ["player", "audio", "scene3d"]
LINE_LIMIT = 50

MATCHER = (
    "functionDecl(isDefinition(), unless(isImplicit()), unless(isDefaulted()),"
    " unless(isDeleted()), unless(cxxMethodDecl(ofClass(cxxRecordDecl(isLambda())))),"
    ' isExpansionInFileMatching("{pattern}"))'
)
# The first line of a matched declaration's dump:
#   FunctionDecl 0x... </path/file.cpp:12:1, line:40:1> line:12:6 name '...'
# or, ending on its first line, "..., col:30>".
DUMP_LINE = re.compile(
    r"^(?:FunctionDecl|CXXMethodDecl|CXXConstructorDecl|CXXDestructorDecl|CXXConversionDecl)"
    r" 0x[0-9a-f]+ (?:parent 0x[0-9a-f]+ )?(?:prev 0x[0-9a-f]+ )?"
    r"<(?P<file>[^:<>]+):(?P<begin>\d+):\d+, (?:line:(?P<end>\d+):\d+|col:\d+)>"
    r".*? (?P<name>\S+) '"
)


def measure(root, build, folders):
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    prefixes = [os.path.join(root, folder) + os.sep for folder in folders]
    sources = sorted({c["file"] for c in commands if any(c["file"].startswith(p) for p in prefixes)})
    # clang-query's regular expressions take no escapes inside its quotes.
    literal = "".join("[" + c + "]" if c in ".+*?()[]{}|^$" else c for c in root + os.sep)
    matcher = MATCHER.format(pattern="^" + literal + "(" + "|".join(folders) + ")/")
    functions = {}
    for source in sources:
        result = subprocess.run(
            ["clang-query-14", "-p", build, source, "-c", "set output dump", "-c", "match " + matcher],
            capture_output=True, text=True, check=False)
        for line in result.stdout.splitlines():
            found = DUMP_LINE.match(line)
            if not found:
                continue
            begin = int(found["begin"])
            end = int(found["end"]) if found["end"] else begin
            path = os.path.relpath(found["file"], root)
            functions[(path, begin)] = (found["name"], end - begin + 1)
    return functions


def percentile(values, fraction):
    ordered = sorted(values)
    index = max(0, min(len(ordered) - 1, round(fraction * len(ordered) + 0.5) - 1))
    return ordered[index]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "build"))
    parser.add_argument("--longest", type=int, default=10)
    parser.add_argument("folders", nargs="*", default=CORE_FOLDERS)
    arguments = parser.parse_args()
    root = os.path.realpath(os.path.join(here, ".."))
    functions = measure(root, os.path.realpath(arguments.build), arguments.folders)
    if not functions:
        sys.exit("no functions found: is the build configured (compile_commands.json)?")
    lengths = [length for _, length in functions.values()]
    print(f"functions: {len(lengths)}  median: {statistics.median(lengths):g}"
          f"  90th percentile: {percentile(lengths, 0.9)}  longest: {max(lengths)}")
    ranked = sorted(functions.items(), key=lambda item: (-item[1][1], item[0]))
    print(f"the {arguments.longest} longest:")
    for (path, begin), (name, length) in ranked[:arguments.longest]:
        print(f"  {length:4d}  {path}:{begin}  {name}")
    over = [(place, entry) for place, entry in ranked
            if entry[1] > LINE_LIMIT and place[0].split(os.sep)[0] in LIMITED_FOLDERS]
    print(f"over {LINE_LIMIT} lines in {', '.join(LIMITED_FOLDERS)}: {len(over)}")
    for (path, begin), (name, length) in over:
        print(f"  {length:4d}  {path}:{begin}  {name}")


if __name__ == "__main__":
    main()
