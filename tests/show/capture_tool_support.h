#pragma once
// Runs lumen-capture as a user runs it, for the tests of the tool.
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace capture_tool {

namespace fs = std::filesystem;

inline const fs::path modelPath = fs::path(LUMEN_SOURCE_DIR) / "assets" / "spikigbox.3ds";

// Runs the tool in `folder` (its output goes to output.txt there) and returns
// its exit code.
inline int runCapture(const fs::path& folder, const std::string& arguments) {
    const std::string command =
        "cd '" + folder.string() + "' && '" LUMEN_CAPTURE_PATH "' " + arguments + " >output.txt 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An empty folder of this checkout's own: the tests of several checkouts may
// run at the same time on one machine.
inline fs::path freshFolder(const char* name) {
    const size_t checkout = std::hash<std::string>{}(LUMEN_SOURCE_DIR);
    const fs::path folder = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(checkout % 100000));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

inline std::vector<char> readBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline uint32_t littleEndian32(const std::vector<char>& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

}  // namespace capture_tool
