// The show's one outside input, its model file: looked for where a user
// keeps it, and checked, so that the user is told in plain words where it
// was looked for when it is missing (which ends the program) and what is
// wrong with it when it is damaged (the show then plays on without it).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/platform.h"
#include "core/tell_user.h"
#include "scene3d/mesh.h"

namespace {

constexpr size_t folderCapacity = 4096;
constexpr const char* withoutObject = "the show plays without its 3D object";

bool hasFolderPart(const char* path) {
    return std::strchr(path, '/') != nullptr || std::strchr(path, '\\') != nullptr;
}

bool isAbsolute(const char* path) {
    const bool driveLetter = path[0] != '\0' && path[1] == ':';
    return path[0] == '/' || path[0] == '\\' || driveLetter;
}

// The name as the user would look for it: relative names from the working
// folder.
std::string fullName(const char* path) {
    char folder[folderCapacity];
    if (isAbsolute(path) || !platformWorkingFolder(folder, sizeof folder)) return path;
    const bool here = path[0] == '.' && (path[1] == '/' || path[1] == '\\');
    return std::string(folder) + (here ? path + 2 : path);
}

// Where the file is looked for, in order: as given (a bare name: in the
// working folder), then, for a bare name, beside the program, since a
// program started from elsewhere (a desktop, another folder) keeps its model
// beside it.
std::vector<std::string> modelPlaces(const char* path) {
    std::vector<std::string> places{fullName(path)};
    char folder[folderCapacity];
    if (!hasFolderPart(path) && platformProgramFolder(folder, sizeof folder)) {
        const std::string beside = std::string(folder) + path;
        if (beside != places[0]) places.push_back(beside);
    }
    return places;
}

bool isMissing(int error) {
    return error == ENOENT || error == ENOTDIR;
}

[[noreturn]] void endWithoutModel() {
    // The box a desktop user sees, where no terminal shows the line above.
    platformShowMessage("cannot open 3ds-file", "multimedia error");
    platformExitProcess(1);
}

void tellMissing(const std::vector<std::string>& places) {
    if (places.size() == 1) {
        tellUser("cannot find the model file %s", places[0].c_str());
    } else {
        tellUser("cannot find the model file: looked for %s and %s", places[0].c_str(), places[1].c_str());
    }
}

// What the show does without a usable object: nothing at all of it, or what
// was read.
const char* outcome(const MeshSet& set) {
    const bool drawn = set.meshCount() > 0 && set.meshes.back()->faceCount() > 0;
    return drawn ? "the show draws what was read of its 3D object" : withoutObject;
}

void tellDamage(const MeshSet& set, const std::string& name, const ModelFileBytes& read) {
    const char* file = name.c_str();
    if (!read.complete) {
        // Nothing was read of a folder: the show goes without its object.
        tellUser("%s: %s", read.complete.message.c_str(), outcome(set));
        return;
    }
    const std::vector<unsigned char>& bytes = read.bytes;
    const ModelCheck check = checkModelBytes(bytes.data(), bytes.size());
    switch (check.fault) {
        case ModelFault::empty:
            tellUser("the model file %s is empty: %s", file, withoutObject);
            return;
        case ModelFault::notModelFile:
            tellUser("the model file %s is not a 3D Studio (.3ds) file: %s", file, withoutObject);
            return;
        case ModelFault::cutShort:
            // Counts as text: the C libraries of the two systems spell size_t apart.
            tellUser("the model file %s is cut short (it holds %s of its %s bytes): %s", file,
                     std::to_string(check.size).c_str(), std::to_string(check.declaredSize).c_str(), outcome(set));
            return;
        case ModelFault::none:
            break;
    }
    if (set.meshCount() == 0 || set.meshes.back()->faceCount() == 0) {
        tellUser("the model file %s holds no 3D object to draw: %s", file, withoutObject);
    }
}

}  // namespace

std::string findModelFile(const char* path, std::vector<std::string>& places) {
    places = modelPlaces(path);
    for (const std::string& place : places) {
        errno = 0;
        if (FILE* file = std::fopen(place.c_str(), "rb")) {
            std::fclose(file);
            return place;
        }
        // There, but not to be opened: that is the one to tell about.
        if (!isMissing(errno)) return place;
    }
    return {};
}

void loadModelOrExit(MeshSet& set, const char* path) {
    std::vector<std::string> places;
    const std::string found = findModelFile(path, places);
    if (found.empty()) {
        tellMissing(places);
        endWithoutModel();
    }
    const Result<ModelFileBytes> read = readModelFile(found.c_str());
    if (!read) {
        tellUser("%s", read.message.c_str());
        endWithoutModel();
    }
    set.loadMeshFromMemory(read.value.bytes.data(), read.value.bytes.size());
    tellDamage(set, found, read.value);
}
