#pragma once
#include <cstddef>
#include <string>

#include "core/result.h"

// Every file the tools write goes through here, so that no run loses a file:
// - an output that is one of the files the run reads (the same file by
//   device and inode, whatever name or link reaches it) is refused;
// - an output is written under a temporary name in its own folder and
//   renamed to its name only once complete, so that a run that fails or is
//   interrupted leaves the file that was there before whole.
// A name that exists and is not a plain file (/dev/null, a pipe, a terminal)
// is written directly: there is no file there to lose, and none to rename
// over it. A run ended by SIGINT, SIGTERM or SIGHUP removes its temporaries
// on the way out.

// Notes a file this run reads, as `what` ("the song", "the model"): an
// output begun afterwards that is the same file is refused. A name that does
// not exist is not noted.
void protectInput(const char* path, const char* what);

// An output being written: begun, then finished (renamed into place) or
// abandoned (its temporary removed). Moves, never copies; one that goes
// while still pending is abandoned.
struct OutputFile {
    std::string path;       // the name asked for
    std::string writePath;  // where the bytes go until outputFinish
    int pendingSlot = -1;   // the temporary's place in the list removed on an interruption; -1 when none

    OutputFile() = default;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();
};

// Begins the output `path`; refused, with the reason, when it is one of the
// protected inputs, a folder, a file that cannot be written, or when its
// temporary cannot be made. Write to `writePath` afterwards (an empty file
// is there already); a file that exists keeps its permissions.
Status outputBegin(OutputFile& output, const char* path);

// The same checks as outputBegin, making nothing: for a tool that would
// rather refuse before it starts its work.
Status outputAllowed(const char* path);

// Puts what was written in place under the output's name; when that fails,
// the reason, and the temporary is removed.
Status outputFinish(OutputFile& output);

// Removes what was written so far; the file of that name, if any, is left
// as it was.
void outputAbandon(OutputFile& output);

// A whole file at once, through an OutputFile; the reason when it cannot be
// written.
Status writeWholeFile(const char* path, const void* bytes, size_t size);

// For a tool that writes to standard output: refused, with the reason, when
// standard output has been sent to one of the protected inputs.
Status standardOutputAllowed();
