#!/usr/bin/env python3
"""Measures the length of every function in the code, C++ and the page's JavaScript.

A function's length is the count of lines from the start of its definition
(its return type, or the TEST line of a GoogleTest body) to its closing
brace. C++ is read as clang sees it: every source file of the folders is
read by clang-query, with the build's compile commands where the build
compiles it, otherwise with the flags of the compiler that does (the
Windows edge with MinGW's headers, the web edge with emscripten's, the fuzz
targets with the host's), and every function definition whose closing brace
is written in the folders is counted once, wherever it is included from
(lambdas are part of the function around them; defaulted and deleted
functions, and what GoogleTest's macros write around a test body, are not
counted). JavaScript is read by acorn: every named function (declared,
assigned to a name, or a method) is counted; an anonymous one is part of the
function around it, and one at the top of a file (the page's wrapper) is the
file's scope, not a function. Prints the median, the 90th percentile, the
longest functions and any over the limit in the folders that keep one, and
exits with 1 when there are such.

  scripts/function-lengths.py [--build build] [--longest 10] [--jobs 1] [folder ...]
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import statistics
import subprocess
import sys

CORE_FOLDERS = ["show", "display", "raster", "scene3d", "player", "audio", "core"]
ALL_FOLDERS = CORE_FOLDERS + ["assets", "platform", "tools", "tests", "bench"]
LIMITED_FOLDERS = ["player", "audio", "scene3d"]
LINE_LIMIT = 50
CXX_ENDINGS = (".cpp", ".cc")
JS_ENDINGS = (".js",)

MATCHER = (
    "functionDecl(isDefinition(), unless(isImplicit()), unless(isDefaulted()),"
    " unless(isDeleted()), unless(cxxMethodDecl(ofClass(cxxRecordDecl(isLambda())))),"
    ' isExpansionInFileMatching("{pattern}"))'
)
# clang-query prints, for each match, where it binds (the expansion location:
# for a test body, its TEST line) and then its dump, whose first line ends the
# range with "line:40:1", "col:30" (the line where it began) or, where the
# range crosses files (a test body begins inside GoogleTest's macro),
# "/path/file.cpp:52:1":
#   /path/file.cpp:12:1: note: "root" binds here
#   FunctionDecl 0x... </path/file.cpp:12:1, line:40:1> line:12:6 name '...'
MATCH_START = re.compile(r"^Match #\d+:")
BINDS_HERE = re.compile(r'^(?P<file>[^:]+):(?P<line>\d+):\d+: note: "root" binds here')
DUMP_LINE = re.compile(
    r"^(?:FunctionDecl|CXXMethodDecl|CXXConstructorDecl|CXXDestructorDecl|CXXConversionDecl)"
    r" 0x[0-9a-f]+ (?:parent 0x[0-9a-f]+ )?(?:prev 0x[0-9a-f]+ )?"
    r"<(?P<begin_file>[^<>]+?):(?P<begin_line>\d+):\d+, (?P<end>[^<>]+?)>"
    r".*? (?P<name>\S+) '"
)
END_IN_LINE = re.compile(r"^line:(?P<line>\d+):\d+$")
END_IN_FILE = re.compile(r"^(?P<file>.+):(?P<line>\d+):\d+$")
TEST_MACRO = re.compile(r"^\s*(TEST\w*\s*\([^)]*\))")

# How the compilers of the edges the host build leaves out see the code.
MINGW_COMPILER = "x86_64-w64-mingw32-g++-posix"
WEB_COMPILER = "em++"
FOLDER_TARGETS = {"platform/win32": "mingw", "platform/web": "web"}


def tracked_files(root, folders, endings):
    listed = subprocess.run(["git", "-C", root, "ls-files", "--", *folders], capture_output=True, text=True,
                            check=True).stdout.split()
    return sorted(os.path.join(root, path) for path in listed if path.endswith(endings))


def mingw_flags():
    """clang's Windows target with MinGW's C++ library, whose folders its compiler lists
    (clang brings its own compiler headers and finds MinGW's C headers itself)."""
    if not shutil.which(MINGW_COMPILER):
        return None
    listed = subprocess.run([MINGW_COMPILER, "-E", "-x", "c++", "-", "-v"], input="", capture_output=True,
                            text=True).stderr.splitlines()
    start = listed.index("#include <...> search starts here:") + 1
    end = listed.index("End of search list.")
    flags = ["--target=x86_64-w64-mingw32"]
    for folder in listed[start:end]:
        if "/include/c++" in folder:
            flags += ["-isystem", os.path.normpath(folder.strip())]
    return flags


def web_flags():
    """emscripten's own flags for clang, less those for its code generator."""
    if not shutil.which(WEB_COMPILER):
        return None
    words = subprocess.run([WEB_COMPILER, "--cflags"], capture_output=True, text=True).stdout.split()
    flags = []
    skip = False
    for word in words:
        if skip:
            skip = False
        elif word == "-mllvm":
            skip = True
        elif not word.startswith("-Werror"):
            flags.append(word)
    return flags


def host_include_flags(commands):
    """Every include folder of the host build: a file it does not compile finds its headers there."""
    folders = {}
    for command in commands:
        words = command.get("arguments") or command["command"].split()
        for i, word in enumerate(words):
            if word in ("-I", "-isystem") and i + 1 < len(words):
                folders[(word, words[i + 1])] = True
            elif word.startswith("-I") and len(word) > 2:
                folders[("-I", word[2:])] = True
    return [flag for pair in folders for flag in pair]


def clang_query_runs(root, build, sources, matcher):
    """The clang-query command line for each source, and the sources it cannot read here."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    compiled = {c["file"] for c in commands}
    base = ["-std=c++20"] + host_include_flags(commands)
    targets = {"mingw": mingw_flags(), "web": web_flags()}
    runs, unread = [], []
    query = ["-c", "set output diag", "-c", "enable output dump", "-c", "match " + matcher]
    for source in sources:
        if source in compiled:
            runs.append((source, ["clang-query-14", "-p", build, source] + query))
            continue
        relative = os.path.relpath(source, root)
        target = next((t for folder, t in FOLDER_TARGETS.items() if relative.startswith(folder + os.sep)), None)
        extra = targets[target] if target else []
        if extra is None:
            unread.append(relative)
            continue
        runs.append((source, ["clang-query-14", source] + query + ["--"] + base + extra))
    return runs, unread


def parse_matches(output, root, prefixes, functions):
    """Adds the functions of one clang-query output: (path, line) -> (name, length)."""
    begin = None
    for line in output.splitlines():
        if MATCH_START.match(line):
            begin = None
            continue
        bound = BINDS_HERE.match(line)
        if bound and begin is None:
            begin = (bound["file"], int(bound["line"]))
            continue
        found = DUMP_LINE.match(line)
        if not found or begin is None:
            continue
        end = found["end"]
        if end.startswith("col:"):
            end_file, end_line = found["begin_file"], int(found["begin_line"])
        elif END_IN_LINE.match(end):
            end_file, end_line = found["begin_file"], int(END_IN_LINE.match(end)["line"])
        else:
            in_file = END_IN_FILE.match(end)
            end_file, end_line = in_file["file"], int(in_file["line"])
        begin_file, begin_line = begin
        begin = None
        # Counted where its closing brace is written: GoogleTest's own
        # functions around a test end inside its headers.
        if end_file != begin_file or not any(begin_file.startswith(p) for p in prefixes):
            continue
        functions[(os.path.relpath(begin_file, root), begin_line)] = (found["name"], end_line - begin_line + 1)


def name_tests(root, functions):
    """A GoogleTest body is named by its TEST line."""
    for (path, line), (name, length) in list(functions.items()):
        if name != "TestBody":
            continue
        with open(os.path.join(root, path)) as f:
            text = f.read().splitlines()[line - 1]
        test = TEST_MACRO.match(text)
        functions[(path, line)] = (re.sub(r"\s+", " ", test[1]) if test else name, length)


def measure_cxx(root, build, folders, jobs):
    sources = tracked_files(root, folders, CXX_ENDINGS)
    prefixes = [os.path.join(root, folder) + os.sep for folder in folders]
    # clang-query's regular expressions take no escapes inside its quotes.
    literal = "".join("[" + c + "]" if c in ".+*?()[]{}|^$" else c for c in root + os.sep)
    matcher = MATCHER.format(pattern="^" + literal + "(" + "|".join(folders) + ")/")
    runs, unread = clang_query_runs(root, build, sources, matcher)
    functions = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        outputs = pool.map(lambda run: subprocess.run(run[1], capture_output=True, text=True).stdout, runs)
        for output in outputs:
            parse_matches(output, root, prefixes, functions)
    name_tests(root, functions)
    return functions, unread


FUNCTION_VALUES = ("FunctionExpression", "ArrowFunctionExpression")


def js_function_name(node, inside_counted):
    """The name a node gives a function it defines, or None: declared functions and
    methods always; functions given to a name at the file's scope (as C++'s
    lambdas, those given to a name inside a function, and those in object
    literals, are part of the function around them)."""
    kind = node.get("type")
    if kind == "FunctionDeclaration" and node.get("id"):
        return node["id"]["name"]
    if kind == "MethodDefinition":
        key = node.get("key", {})
        return key.get("name") or key.get("value")
    init = node.get("init")
    if kind == "VariableDeclarator" and not inside_counted and isinstance(init, dict) and \
            init.get("type") in FUNCTION_VALUES:
        return node["id"].get("name")
    return None


def js_functions(node, path, functions, inside_counted):
    """Walks acorn's tree for the functions counted (js_function_name)."""
    if isinstance(node, list):
        for item in node:
            js_functions(item, path, functions, inside_counted)
        return
    if not isinstance(node, dict):
        return
    name = js_function_name(node, inside_counted)
    if name is not None:
        begin, end = node["loc"]["start"]["line"], node["loc"]["end"]["line"]
        functions[(path, begin)] = (str(name), end - begin + 1)
    for key, value in node.items():
        if key != "loc":
            js_functions(value, path, functions, inside_counted or name is not None)


def measure_js(root, folders):
    sources = tracked_files(root, folders, JS_ENDINGS)
    if not sources:
        return {}, []
    if not shutil.which("acorn"):
        return {}, [os.path.relpath(s, root) for s in sources]
    functions = {}
    for source in sources:
        tree = subprocess.run(["acorn", "--ecma2022", "--locations", source], capture_output=True, text=True,
                              check=True).stdout
        js_functions(json.loads(tree), os.path.relpath(source, root), functions, False)
    return functions, []


def percentile(values, fraction):
    ordered = sorted(values)
    index = max(0, min(len(ordered) - 1, round(fraction * len(ordered) + 0.5) - 1))
    return ordered[index]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "build"))
    parser.add_argument("--longest", type=int, default=10)
    parser.add_argument("--jobs", type=int, default=1, help="clang-query runs at once")
    parser.add_argument("folders", nargs="*", default=ALL_FOLDERS)
    arguments = parser.parse_args()
    if not shutil.which("clang-query-14"):
        sys.exit("clang-query-14 is not installed (Debian's clang-tools-14, in scripts/packages.txt)")
    root = os.path.realpath(os.path.join(here, ".."))
    folders = [os.path.normpath(folder) for folder in arguments.folders]
    functions, unread = measure_cxx(root, os.path.realpath(arguments.build), folders, max(1, arguments.jobs))
    scripts, unread_js = measure_js(root, folders)
    functions.update(scripts)
    if not functions:
        sys.exit("no functions found: is the build configured (compile_commands.json)?")
    for path in unread + unread_js:
        print(f"not read (its compiler or reader is not installed): {path}")
    lengths = [length for _, length in functions.values()]
    print(f"functions: {len(lengths)} ({len(scripts)} JavaScript)  median: {statistics.median(lengths):g}"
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
    sys.exit(1 if over else 0)


if __name__ == "__main__":
    main()
