// The one way the tools write files: an output that is one of the run's
// inputs is refused, whatever name reaches it; an output takes its name only
// when complete, so a run that fails, is abandoned or is interrupted leaves
// the file that was there before whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "output_file.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, made the working folder for the
// relative names, and removed afterwards.
class OutputFileTest : public ::testing::Test {
protected:
    // Each test's folder name joins the process id and the test's name, so two processes or two
    // tests get different folders, and anything left under that name by an earlier run is removed
    // before the folder is made.
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("lumen-output-file-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        previous = fs::current_path();
        // The old working folder is recorded before the change, so TearDown can return to it
        // before removing this folder; every relative name the tests use, such as "song.xm", lands
        // here.
        fs::current_path(folder);
    }
    void TearDown() override {
        fs::current_path(previous);
        fs::remove_all(folder);
    }
    fs::path folder;
    fs::path previous;
};

// Binary mode keeps the bytes unchanged, so readText gives back exactly what was written.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Counts every entry, files and links alike; the tests use the count to show that no temporary was
// left beside the output.
int filesIn(const fs::path& folder) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
    return count;
}

// Writes through writePath, the name outputBegin chose, the way a tool would; true only when every
// byte went out and the close succeeded, since a failed close can lose buffered data.
bool writeThrough(OutputFile& output, const std::string& text) {
    std::FILE* file = std::fopen(output.writePath.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

TEST_F(OutputFileTest, AnOutputThatIsAnInputIsRefusedByWhateverNameReachesIt) {
    writeText("song.xm", "the song");
    fs::create_hard_link("song.xm", "hard-link.xm");
    fs::create_symlink("song.xm", "symbolic-link.xm");
    // Marks song.xm as an input of the run under the label "the song", which the refusal message
    // quotes.
    protectInput("song.xm", "the song");
    // Five names reach the one file: itself, through a dot folder, a hard link, a symbolic link
    // and the absolute path; outputBegin, outputAllowed and writeWholeFile must each refuse every
    // one with the same message.
    for (const std::string& name : {std::string("song.xm"), std::string("./song.xm"), std::string("hard-link.xm"),
                                   std::string("symbolic-link.xm"), (folder / "song.xm").string()}) {
        SCOPED_TRACE(name);
        OutputFile output;
        const std::string refusal = "refusing to write " + name + ": it is the same file as the song song.xm";
        const Status begun = outputBegin(output, name.c_str());
        EXPECT_FALSE(begun);
        EXPECT_NE(begun.message.find(refusal), std::string::npos) << begun.message;
        EXPECT_EQ(outputAllowed(name.c_str()).message, begun.message);
        EXPECT_EQ(writeWholeFile(name.c_str(), "x", 1).message, begun.message);
    }
    EXPECT_EQ(readText("song.xm"), "the song");
    // Three entries: the song and its two links, so no refused write left anything behind.
    EXPECT_EQ(filesIn(folder), 3);
    // Another name in the same folder is free.
    const Status written = writeWholeFile("song.wav", "sound", 5);
    EXPECT_TRUE(written) << written.message;
}

TEST_F(OutputFileTest, TheOldFileStaysWholeUntilTheNewOneIsComplete) {
    writeText("out.wav", "old");
    OutputFile output;
    const Status begun = outputBegin(output, "out.wav");
    ASSERT_TRUE(begun) << begun.message;
    // The new bytes go to another name in the same folder: parent_path of a bare file name is
    // empty.
    EXPECT_NE(output.writePath, "out.wav");
    EXPECT_EQ(fs::path(output.writePath).parent_path(), fs::path());  // the same folder
    ASSERT_TRUE(writeThrough(output, "new and longer"));
    // Until outputFinish, the old content is still what the name holds.
    EXPECT_EQ(readText("out.wav"), "old");
    const Status finished = outputFinish(output);
    ASSERT_TRUE(finished) << finished.message;
    EXPECT_EQ(readText("out.wav"), "new and longer");
    // One entry remains: the temporary has become out.wav rather than staying beside it.
    EXPECT_EQ(filesIn(folder), 1);
}

TEST_F(OutputFileTest, AFailedRunLeavesTheOldFileWholeAndNoTemporary) {
    writeText("out.wav", "old");
    {
        OutputFile output;
        ASSERT_TRUE(outputBegin(output, "out.wav"));
        ASSERT_TRUE(writeThrough(output, "half"));
        // outputAbandon gives up explicitly; the second block shows that destroying an OutputFile
        // without finishing it has the same result.
        outputAbandon(output);
    }
    {
        // Given up without a word: the same.
        OutputFile output;
        ASSERT_TRUE(outputBegin(output, "out.wav"));
        ASSERT_TRUE(writeThrough(output, "half"));
    }
    EXPECT_EQ(readText("out.wav"), "old");
    EXPECT_EQ(filesIn(folder), 1);
}

// Killed on the way (Ctrl+C, or a kill): the temporary goes with the run.
TEST_F(OutputFileTest, AnInterruptedRunRemovesItsTemporary) {
    writeText("out.wav", "old");
    // The child raises SIGTERM with its temporary open and written, so only the run's own signal
    // handling can remove it; the parent checks the folder afterwards.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OutputFile output;
        // Exit codes tell the parent which step went wrong: 2 if beginning or writing failed, 3 if
        // the signal did not end the process.
        if (!outputBegin(output, "out.wav") || !writeThrough(output, "half")) _exit(2);
        std::raise(SIGTERM);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code is printed only when the child exited instead of dying by a signal.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(readText("out.wav"), "old");
    EXPECT_EQ(filesIn(folder), 1);
}

TEST_F(OutputFileTest, AReplacedFileKeepsItsPermissionsAndALinkItsTarget) {
    writeText("private.txt", "old");
    // Owner read and write only; the replacement must carry these bits, not the ones a newly made
    // file would get.
    fs::permissions("private.txt", fs::perms::owner_read | fs::perms::owner_write);
    Status written = writeWholeFile("private.txt", "new", 3);
    ASSERT_TRUE(written) << written.message;
    EXPECT_EQ(fs::status("private.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);

    writeText("real.txt", "old");
    fs::create_symlink("real.txt", "link.txt");
    // Writing through the symbolic link must replace the target's content and keep the link, so
    // three entries remain: private.txt, real.txt and link.txt.
    written = writeWholeFile("link.txt", "new", 3);
    ASSERT_TRUE(written) << written.message;
    EXPECT_TRUE(fs::is_symlink("link.txt"));
    EXPECT_EQ(readText("real.txt"), "new");
    EXPECT_EQ(filesIn(folder), 3);
}

TEST_F(OutputFileTest, FoldersAreRefusedAndDevicesWrittenDirectly) {
    fs::create_directory("frames");
    OutputFile output;
    // Refusals read "cannot write <name>: " followed by the system's error text.
    EXPECT_EQ(outputBegin(output, "frames").message, "cannot write frames: Is a directory");
    EXPECT_EQ(outputBegin(output, "no/such/folder/out.wav").message,
              "cannot write no/such/folder/out.wav: No such file or directory");

    // A device is written under its own name, with no temporary beside it.
    ASSERT_TRUE(outputBegin(output, "/dev/null"));
    EXPECT_EQ(output.writePath, "/dev/null");
    EXPECT_TRUE(outputFinish(output));
    EXPECT_TRUE(fs::exists("/dev/null"));
}

}  // namespace
