#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct ProtectedInput {
    dev_t device;
    ino_t inode;
    std::string what;
    std::string name;
};

std::vector<ProtectedInput> protectedInputs;

const ProtectedInput* protectedInputAt(const struct stat& file) {
    for (const ProtectedInput& input : protectedInputs) {
        if (input.device == file.st_dev && input.inode == file.st_ino) return &input;
    }
    return nullptr;
}

std::string sameFileProblem(const std::string& output, const ProtectedInput& input) {
    return "refusing to write " + output + ": it is the same file as " + input.what + " " + input.name +
           " (give the output another name)";
}

std::string systemProblem(const std::string& output, int error) {
    return "cannot write " + output + ": " + std::strerror(error);
}

// The temporaries being written, for the signal handler to remove: a fixed
// table, since the handler may neither allocate nor lock. A path is copied in
// before its slot is marked used.
constexpr int pendingCapacity = 16;
struct PendingTemporary {
    volatile sig_atomic_t used;
    char path[PATH_MAX];
};
PendingTemporary pending[pendingCapacity];

constexpr int interruptions[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeTemporariesAndEnd(int signal) {
    for (PendingTemporary& temporary : pending) {
        if (temporary.used != 0) unlink(temporary.path);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Once, before the first temporary; a signal the caller ignores (nohup)
// stays ignored.
void watchInterruptions() {
    static bool watching = false;
    if (watching) return;
    watching = true;
    for (int signal : interruptions) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction handler {};
        handler.sa_handler = removeTemporariesAndEnd;
        sigemptyset(&handler.sa_mask);
        sigaction(signal, &handler, nullptr);
    }
}

// -1 when the table is full: that temporary is then left behind by an
// interruption, the output's old file still whole.
int notePending(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    watchInterruptions();
    for (int slot = 0; slot < pendingCapacity; ++slot) {
        if (pending[slot].used != 0) continue;
        std::memcpy(pending[slot].path, path.c_str(), path.size() + 1);
        pending[slot].used = 1;
        return slot;
    }
    return -1;
}

void forgetPending(OutputFile& output) {
    if (output.pendingSlot >= 0) pending[output.pendingSlot].used = 0;
    output.pendingSlot = -1;
}

// The name a symbolic link leads to, so that the link is kept and the file
// behind it replaced; the name itself otherwise.
std::string finalName(const char* path) {
    struct stat link {};
    if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* resolved = realpath(path, nullptr)) {
            std::string name = resolved;
            std::free(resolved);
            return name;
        }
    }
    return path;
}

// Makes an empty temporary beside `target`, named after it and this process;
// its permissions are `mode` where the target exists, the usual ones
// otherwise. Returns its name, or an empty string with errno set.
std::string makeTemporary(const std::string& target, bool keepMode, mode_t mode) {
    constexpr int attempts = 100;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::string name = target;
        name += ".partial-";
        name += std::to_string(getpid());
        if (attempt > 0) {
            name += '-';
            name += std::to_string(attempt);
        }
        const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        if (keepMode) fchmod(descriptor, mode & 07777);
        close(descriptor);
        return name;
    }
    errno = EEXIST;
    return {};
}

}  // namespace

void protectInput(const char* path, const char* what) {
    struct stat file {};
    if (path == nullptr || stat(path, &file) != 0) return;
    protectedInputs.push_back({file.st_dev, file.st_ino, what, path});
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path(std::move(other.path)),
      writePath(std::move(other.writePath)),
      pendingSlot(other.pendingSlot) {
    other.pendingSlot = -1;
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        outputAbandon(*this);
        path = std::move(other.path);
        writePath = std::move(other.writePath);
        pendingSlot = other.pendingSlot;
        other.pendingSlot = -1;
    }
    return *this;
}

OutputFile::~OutputFile() {
    outputAbandon(*this);
}

namespace {

// What lies at an output's name now.
enum class Existing { nothing, plainFile, other };

// Whether an output may go to `path`, and what lies there.
Status checkOutput(const char* path, Existing& existing, struct stat& file) {
    existing = Existing::nothing;
    if (stat(path, &file) != 0) return success();
    if (const ProtectedInput* input = protectedInputAt(file)) return failure(sameFileProblem(path, *input));
    if (S_ISDIR(file.st_mode)) return failure(systemProblem(path, EISDIR));
    if (!S_ISREG(file.st_mode)) {
        existing = Existing::other;
        return success();
    }
    // Replacing a file one may not write would go round its permissions.
    if (access(path, W_OK) != 0) return failure(systemProblem(path, errno));
    existing = Existing::plainFile;
    return success();
}

}  // namespace

Status outputAllowed(const char* path) {
    Existing existing;
    struct stat file {};
    return checkOutput(path, existing, file);
}

Status outputBegin(OutputFile& output, const char* path) {
    output = OutputFile{};
    output.path = path;
    Existing existing;
    struct stat file {};
    if (Status allowed = checkOutput(path, existing, file); !allowed) return allowed;
    if (existing == Existing::other) {
        output.writePath = output.path;
        return success();
    }
    // The file behind a link is replaced, the link kept.
    output.path = finalName(path);
    errno = 0;
    output.writePath = makeTemporary(output.path, existing == Existing::plainFile, file.st_mode);
    if (output.writePath.empty()) return failure(systemProblem(path, errno != 0 ? errno : EIO));
    output.pendingSlot = notePending(output.writePath);
    return success();
}

Status outputFinish(OutputFile& output) {
    // Nothing was begun, or it was abandoned: there is nothing to put in place.
    if (output.writePath.empty()) return failure(systemProblem(output.path, ENOENT));
    if (output.writePath == output.path) return success();
    Status finished = success();
    if (std::rename(output.writePath.c_str(), output.path.c_str()) != 0) {
        finished = failure(systemProblem(output.path, errno));
        unlink(output.writePath.c_str());
    }
    forgetPending(output);
    output.writePath = output.path;
    return finished;
}

void outputAbandon(OutputFile& output) {
    if (output.pendingSlot >= 0 || (!output.writePath.empty() && output.writePath != output.path)) {
        unlink(output.writePath.c_str());
    }
    forgetPending(output);
    output.writePath.clear();
}

Status writeWholeFile(const char* path, const void* bytes, size_t size) {
    OutputFile output;
    if (Status begun = outputBegin(output, path); !begun) return begun;
    std::FILE* file = std::fopen(output.writePath.c_str(), "wb");
    if (file == nullptr) return failure(systemProblem(output.path, errno));
    errno = 0;
    bool written = std::fwrite(bytes, 1, size, file) == size;
    int error = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) return failure("writing " + output.path + " failed: " + std::strerror(error != 0 ? error : EIO));
    return outputFinish(output);
}

Status standardOutputAllowed() {
    struct stat out {};
    if (fstat(STDOUT_FILENO, &out) != 0) return success();
    if (const ProtectedInput* input = protectedInputAt(out)) return failure(sameFileProblem("standard output", *input));
    return success();
}
