// lumen-capture run as a user runs it: the files it writes for a time range,
// and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "capture_tool_support.h"
#include "png_writer.h"

namespace {

using namespace capture_tool;

TEST(CaptureTool, WritesTheFramesSoundAndContactSheetOfATimeRange) {
    if (!fs::exists(modelPath)) GTEST_SKIP() << "no model file at " << modelPath;
    const fs::path folder = freshFolder("lumen-capture-cli-test");
    fs::copy_file(modelPath, folder / "spikigbox.3ds");
    ASSERT_EQ(runCapture(folder, "--fps 10 --from 0.5 --to 1.5 --frames-dir frames --wav show.wav "
                                 "--contact-sheet sheet.png"),
              0);

    // Frames 5 to 14 (0.5 s up to 1.5 s at 10 per second), and no others.
    int frameFiles = 0;
    for (const auto& entry : fs::directory_iterator(folder / "frames")) frameFiles += entry.is_regular_file();
    EXPECT_EQ(frameFiles, 10);
    std::vector<uint32_t> frame;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(readFramePng((folder / "frames" / "frame-000005.png").c_str(), frame, width, height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_TRUE(fs::exists(folder / "frames" / "frame-000014.png"));

    // Exactly one second of 16-bit stereo at 44100 Hz.
    const std::vector<char> wav = readBytes(folder / "show.wav");
    ASSERT_EQ(wav.size(), 44u + 44100u * 4);
    EXPECT_EQ(std::string(wav.data(), 4), "RIFF");
    EXPECT_EQ(std::string(wav.data() + 8, 8), "WAVEfmt ");
    EXPECT_EQ(littleEndian32(wav, 4), wav.size() - 8);
    EXPECT_EQ(littleEndian32(wav, 24), 44100u);
    EXPECT_EQ(littleEndian32(wav, 40), 44100u * 4);

    // One cell, the frame at 1 s, averaged down by four; its label sits in
    // the top-left corner, so compare the cell's lower half.
    ASSERT_TRUE(readFramePng((folder / "frames" / "frame-000010.png").c_str(), frame, width, height));
    std::vector<uint32_t> sheet;
    ASSERT_TRUE(readFramePng((folder / "sheet.png").c_str(), sheet, width, height));
    ASSERT_EQ(height, 120 + 2 * 4);
    ASSERT_EQ(width, 160 + 2 * 4);
    for (int y = 60; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) {
            uint32_t sums[3] = {0, 0, 0};
            for (int dy = 0; dy < 4; ++dy) {
                for (int dx = 0; dx < 4; ++dx) {
                    const uint32_t p = frame[(y * 4 + dy) * 640 + x * 4 + dx];
                    sums[0] += (p >> 16) & 0xFF, sums[1] += (p >> 8) & 0xFF, sums[2] += p & 0xFF;
                }
            }
            const uint32_t expected = (sums[0] / 16) << 16 | (sums[1] / 16) << 8 | sums[2] / 16;
            ASSERT_EQ(sheet[(y + 4) * width + x + 4], expected) << x << ", " << y;
        }
    }
}

std::vector<std::string> readLines(const fs::path& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// "NNNNNN HASH OOO:RRR" as the frame and the song position it shows.
std::string describeFrameLine(const std::string& line) {
    int order = -1;
    int row = -1;
    unsigned long long index = 0;
    if (std::sscanf(line.c_str(), "%llu %*16s %d:%d", &index, &order, &row) != 3) return "\"" + line + "\"";
    return "frame " + std::to_string(index) + " (order position " + std::to_string(order) + ", row " +
           std::to_string(row) + ")";
}

// Every frame of the whole show, pixel for pixel, against the hashes
// committed beside this test: the pictures must not depend on the compiler,
// the build type or a faster way of drawing them. A difference is named by
// the first frame that differs and the song position it shows. When the
// show is meant to look different, write the tool's --frame-hashes file
// there.
TEST(CaptureTool, DrawsEveryFrameOfTheShowAsCommitted) {
    if (!fs::exists(modelPath)) GTEST_SKIP() << "no model file at " << modelPath;
    const fs::path folder = freshFolder("lumen-capture-frame-hashes");
    fs::copy_file(modelPath, folder / "spikigbox.3ds");
    ASSERT_EQ(runCapture(folder, "--frame-hashes hashes.txt"), 0);

    const std::vector<std::string> drawn = readLines(folder / "hashes.txt");
    const std::vector<std::string> committed =
        readLines(fs::path(LUMEN_SOURCE_DIR) / "tests" / "show" / "show_frames.hash");
    ASSERT_GE(committed.size(), 2u) << "the committed file holds a line per frame, then the whole show's";
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back(), committed.back()) << "the whole show's hash";
    const size_t frames = std::min(drawn.size(), committed.size()) - 1;
    for (size_t i = 0; i < frames; ++i) {
        ASSERT_EQ(drawn[i], committed[i]) << describeFrameLine(committed[i]) << " is drawn differently; "
                                          << "the frames drawn are listed in " << (folder / "hashes.txt");
    }
    EXPECT_EQ(drawn.size(), committed.size()) << "the show ends after " << drawn.size() - 1
                                              << " frames, not after " << committed.size() - 1;
}

TEST(CaptureTool, RefusesBadOptions) {
    const fs::path folder = freshFolder("lumen-capture-cli-refusals");
    for (const char* arguments : {"--fps 0", "--fps 2.5", "--to", "--from 3 --to 2", "--speed 2", "--from x"}) {
        EXPECT_EQ(runCapture(folder, arguments), 2) << arguments;
    }
    EXPECT_EQ(runCapture(folder, "--help"), 0);
}

std::string outputText(const fs::path& folder) {
    const std::vector<char> output = readBytes(folder / "output.txt");
    return std::string(output.begin(), output.end());
}

// The model is looked for as the program looks for it: in the working
// folder, then beside the tool (where the build puts one). A copy of the
// tool in a folder of its own shows both: with the model beside it, it plays
// from any folder; without, it names both places it looked.
TEST(CaptureTool, FindsTheModelBesideItselfOrSaysWhereItLooked) {
    if (!fs::exists(modelPath)) GTEST_SKIP() << "no model file at " << modelPath;
    const fs::path folder = freshFolder("lumen-capture-cli-model");
    fs::create_directories(folder / "tool");
    fs::create_directories(folder / "elsewhere");
    fs::copy_file(LUMEN_CAPTURE_PATH, folder / "tool" / "lumen-capture");
    const std::string tool = (folder / "tool" / "lumen-capture").string();
    const std::string command = "cd '" + (folder / "elsewhere").string() + "' && '" + tool + "' --to 0.1 >'" +
                                (folder / "output.txt").string() + "' 2>&1";
    int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string missing = "lumen-capture: cannot find the model file: looked for " +
                                (folder / "elsewhere" / "spikigbox.3ds").string() + " and " +
                                (folder / "tool" / "spikigbox.3ds").string();
    EXPECT_NE(outputText(folder).find(missing), std::string::npos) << outputText(folder);

    fs::copy_file(modelPath, folder / "tool" / "spikigbox.3ds");
    status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0) << outputText(folder);
}

// No output replaces the model, by any name; a run that fails part-way
// (here: the file size limit, as a full disk would) leaves the file that had
// the output's name before whole, and nothing half-written beside it.
TEST(CaptureTool, NeverWritesOverTheModelNorLeavesAHalfFile) {
    if (!fs::exists(modelPath)) GTEST_SKIP() << "no model file at " << modelPath;
    const fs::path folder = freshFolder("lumen-capture-cli-no-loss");
    fs::copy_file(modelPath, folder / "spikigbox.3ds");
    fs::create_hard_link(folder / "spikigbox.3ds", folder / "hard-link.3ds");
    const std::vector<char> model = readBytes(modelPath);
    for (const char* arguments : {"--wav spikigbox.3ds", "--wav ./spikigbox.3ds", "--frame-hashes hard-link.3ds",
                                  "--contact-sheet spikigbox.3ds"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(runCapture(folder, std::string("--to 0.1 ") + arguments), 1);
        EXPECT_NE(outputText(folder).find("it is the same file as the model"), std::string::npos) << outputText(folder);
        EXPECT_EQ(readBytes(folder / "spikigbox.3ds"), model);
    }

    { std::ofstream(folder / "show.wav") << "old"; }
    const std::string tool = "'" LUMEN_CAPTURE_PATH "'";
    const std::string line = "cd '" + folder.string() + "' && trap '' XFSZ && ulimit -f 64 && " + tool +
                             " --to 1 --wav show.wav >output.txt 2>&1";
    const int status = std::system(("bash -c \"" + line + "\"").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(outputText(folder).find("writing show.wav failed: File too large"), std::string::npos)
        << outputText(folder);
    const std::vector<char> old = readBytes(folder / "show.wav");
    EXPECT_EQ(std::string(old.begin(), old.end()), "old");
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 4) << "the model, its link, show.wav and output.txt, and nothing half-written";
}

}  // namespace
