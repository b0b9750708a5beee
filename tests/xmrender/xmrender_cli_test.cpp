// xmrender run as a user runs it: the WAV it writes to a file, to standard
// output and through a pipe into sox; other rates; and its refusals.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "reference_songs.h"
#include "sha256.h"

namespace {

namespace fs = std::filesystem;

const fs::path corpus = fs::path(LUMEN_SOURCE_DIR) / "tests" / "fuzz" / "xm-corpus";
constexpr size_t headerBytes = 44;
constexpr uint32_t unknownSize = 0xFFFFFFFF;

struct Outcome {
    int exitCode = -1;
    std::string errors;  // what it wrote to the error output
};

// Runs a bash command line in `folder`, in which `xmrender` names the tool; a
// pipeline fails when any of its programs does.
Outcome run(const fs::path& folder, const std::string& line) {
    {
        std::ofstream script(folder / "run.sh");
        script << "set -o pipefail\nxmrender() { '" LUMEN_XMRENDER_PATH "' \"$@\"; }\n{ " << line << "\n} 2>errors.txt\n";
    }
    const std::string command = "cd '" + folder.string() + "' && bash run.sh";
    const int status = std::system(command.c_str());
    std::ifstream errors(folder / "errors.txt");
    Outcome result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
    return result;
}

// A folder of its own for one test, removed afterwards; one per process, as
// other checkouts may run the same test at the same time.
struct ScratchFolder {
    fs::path path;
    explicit ScratchFolder(const char* name)
        : path(fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()))) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~ScratchFolder() { fs::remove_all(path); }
    operator const fs::path&() const { return path; }
    fs::path operator/(const char* file) const { return path / file; }
};

std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

uint32_t littleEndian32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

std::vector<uint8_t> soundOf(const std::vector<uint8_t>& wav) {
    return {wav.begin() + static_cast<std::ptrdiff_t>(headerBytes), wav.end()};
}

// Quoted for the shell.
std::string song(const char* name) {
    std::string quoted = "'";
    quoted += (corpus / name).string();
    quoted += "'";
    return quoted;
}

// The same sound whichever way it leaves: the file's header holds the sizes;
// on a pipe they are unknown; standard output sent to a file (even after
// other bytes) gets them filled in, unless the file is in append mode.
TEST(XmrenderTool, FilePipeAndStandardOutputCarryTheSameSound) {
    const ScratchFolder folder("xmrender-cli-outputs");
    const std::string effects = song("effects.xm");
    ASSERT_EQ(run(folder, "xmrender " + effects + " file.wav").exitCode, 0);
    ASSERT_EQ(run(folder, "xmrender " + effects + " - | cat > piped.wav").exitCode, 0);
    ASSERT_EQ(run(folder, "{ printf abc; xmrender " + effects + " -; } > after.bin").exitCode, 0);
    ASSERT_EQ(run(folder, "printf abc > appended.bin && xmrender " + effects + " - >> appended.bin").exitCode, 0);

    const std::vector<uint8_t> file = readBytes(folder / "file.wav");
    const SongReference* reference = findReference("tests/fuzz/xm-corpus/effects.xm");
    ASSERT_NE(reference, nullptr);
    const auto frames = static_cast<uint32_t>(reference->frames);
    ASSERT_EQ(file.size(), headerBytes + frames * 4);
    EXPECT_EQ(littleEndian32(file, 4), file.size() - 8);
    EXPECT_EQ(littleEndian32(file, 24), 44100u);
    EXPECT_EQ(littleEndian32(file, 40), frames * 4);

    const std::vector<uint8_t> piped = readBytes(folder / "piped.wav");
    EXPECT_EQ(littleEndian32(piped, 4), unknownSize);
    EXPECT_EQ(littleEndian32(piped, 40), unknownSize);
    EXPECT_EQ(soundOf(piped), soundOf(file));

    const std::vector<uint8_t> after = readBytes(folder / "after.bin");
    ASSERT_EQ(after.size(), 3 + file.size());
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 3, after.end()), file);

    const std::vector<uint8_t> appended = readBytes(folder / "appended.bin");
    ASSERT_EQ(appended.size(), 3 + file.size());
    EXPECT_EQ(littleEndian32(appended, 3 + 40), unknownSize);
}

// What xmrender prints of each of our own songs in the reference table: the
// length of one pass, and the row timeline whose hash the table holds.
TEST(XmrenderTool, PrintsTheLengthAndRowsTheReferencesHold) {
    const ScratchFolder folder("xmrender-cli-references");
    for (const SongReference& reference : songReferences) {
        if (isOutsideSong(reference)) continue;
        SCOPED_TRACE(reference.file);
        const std::string path = "'" + referenceSongPath(reference) + "'";
        ASSERT_EQ(run(folder, "xmrender " + path + " > length.txt").exitCode, 0);
        const std::vector<uint8_t> length = readBytes(folder / "length.txt");
        const std::string expected = "length: " + std::to_string(reference.frames) + " frames";
        EXPECT_EQ(std::string(length.begin(), length.end()).rfind(expected, 0), 0u)
            << std::string(length.begin(), length.end());
        ASSERT_EQ(run(folder, "xmrender --rows " + path + " > rows.txt").exitCode, 0);
        const std::vector<uint8_t> rows = readBytes(folder / "rows.txt");
        Sha256 hash;
        hash.add(rows.data(), rows.size());
        EXPECT_EQ(hash.hex(), reference.rowsSha256);
    }
}

TEST(XmrenderTool, PipesIntoSox) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    const ScratchFolder folder("xmrender-cli-sox");
    const std::string effects = song("effects.xm");
    ASSERT_EQ(run(folder, "xmrender " + effects + " file.wav").exitCode, 0);
    // sox reads the unknown length up to the end of the stream (with a
    // warning that it ended early) and keeps every frame.
    const Outcome piped = run(folder, "xmrender " + effects + " - | sox -t wav - -t raw sox.raw");
    ASSERT_EQ(piped.exitCode, 0) << piped.errors;
    EXPECT_EQ(readBytes(folder / "sox.raw"), soundOf(readBytes(folder / "file.wav")));
}

// A tick lasts whole frames at every rate: amiga.xm is 9 ticks at tempo 200,
// that is 9 x 551 frames at 44100 Hz (551.25 cut) and 9 x 600 at 48000, not
// 4959 frames scaled (5397.6).
TEST(XmrenderTool, OtherRatesCountWholeFramesPerTick) {
    const ScratchFolder folder("xmrender-cli-rates");
    struct Case {
        int rate;
        uint32_t frames;
    };
    for (const Case c : {Case{44100, 9 * 551}, Case{48000, 9 * 600}, Case{22050, 9 * 275}}) {
        SCOPED_TRACE(c.rate);
        ASSERT_EQ(run(folder, "xmrender --rate " + std::to_string(c.rate) + " " + song("amiga.xm") + " out.wav").exitCode,
                  0);
        const std::vector<uint8_t> wav = readBytes(folder / "out.wav");
        ASSERT_EQ(wav.size(), headerBytes + c.frames * 4);
        EXPECT_EQ(littleEndian32(wav, 24), static_cast<uint32_t>(c.rate));
        EXPECT_EQ(littleEndian32(wav, 28), static_cast<uint32_t>(c.rate) * 4);
        EXPECT_EQ(littleEndian32(wav, 40), c.frames * 4);
    }
}

// A song long enough to fill the writer's chunks many times over: the file
// holds every sample, in order, as the reference hash pins them; a full disk
// stops it with the reason.
TEST(XmrenderTool, WritesALongSongWholeOrSaysWhyNot) {
    const ScratchFolder folder("xmrender-cli-long");
    const SongReference& reference = songReferences[0];
    ASSERT_TRUE(isEmbeddedSong(reference));
    {
        std::ofstream out(folder / "song.xm", std::ios::binary);
        out.write(reinterpret_cast<const char*>(embeddedSong), static_cast<std::streamsize>(embeddedSongSize));
    }
    ASSERT_EQ(run(folder, "xmrender song.xm out.wav").exitCode, 0);
    const std::vector<uint8_t> sound = soundOf(readBytes(folder / "out.wav"));
    EXPECT_EQ(sound.size(), static_cast<size_t>(reference.frames) * 4);
    Sha256 hash;
    hash.add(sound.data(), sound.size());
    EXPECT_EQ(hash.hex(), reference.audioSha256);

    const Outcome full = run(folder, "xmrender song.xm /dev/full");
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_NE(full.errors.find("writing /dev/full failed: No space left on device"), std::string::npos) << full.errors;
}

// The song is never lost: an output that is the song itself, by any name,
// is refused and the song kept; a render that fails part-way (here: the file
// size limit, as a full disk would) leaves the file that had the output's
// name before whole, and no half-written file beside it.
TEST(XmrenderTool, NeverWritesOverItsSongNorLeavesAHalfFile) {
    const ScratchFolder folder("xmrender-cli-no-loss");
    const std::string effects = song("effects.xm");
    ASSERT_EQ(run(folder, "cp " + effects + " song.xm && ln song.xm hard-link.xm && ln -s song.xm link.xm").exitCode, 0);
    const std::vector<uint8_t> original = readBytes(folder / "song.xm");
    for (const char* output : {"song.xm", "./song.xm", "hard-link.xm", "link.xm", "- >> song.xm"}) {
        SCOPED_TRACE(output);
        const Outcome result = run(folder, std::string("xmrender song.xm ") + output);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.errors.find("it is the same file as the song song.xm"), std::string::npos) << result.errors;
        EXPECT_EQ(readBytes(folder / "song.xm"), original);
    }

    ASSERT_EQ(run(folder, "printf old > out.wav").exitCode, 0);
    const Outcome cut = run(folder, "trap '' XFSZ; ulimit -f 16; xmrender song.xm out.wav");
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_NE(cut.errors.find("writing out.wav failed: File too large"), std::string::npos) << cut.errors;
    const std::vector<uint8_t> old = readBytes(folder / "out.wav");
    EXPECT_EQ(std::string(old.begin(), old.end()), "old");
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path)) ++files;
    EXPECT_EQ(files, 6) << "song.xm, its two links, out.wav, run.sh and errors.txt, and nothing half-written";

    ASSERT_EQ(run(folder, "xmrender song.xm out.wav").exitCode, 0);
    EXPECT_EQ(readBytes(folder / "out.wav").size(), headerBytes + 4u * findReference("tests/fuzz/xm-corpus/effects.xm")->frames);
}

TEST(XmrenderTool, RefusesWhatItCannotDoWithAReason) {
    const ScratchFolder folder("xmrender-cli-refusals");
    const std::string effects = song("effects.xm");
    struct Case {
        std::string line;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {"xmrender " + effects + " no/such/folder/out.wav", 1, "cannot write no/such/folder/out.wav"},
        {"xmrender " + effects + " /dev/full", 1, "writing /dev/full failed: No space left on device"},
        {"xmrender " + effects + " - > /dev/full", 1, "writing standard output failed: No space left on device"},
        {"xmrender --rate 49 " + effects + " out.wav", 2, "--rate wants a whole number"},
        {"xmrender --rate 48k " + effects + " out.wav", 2, "--rate wants a whole number"},
        {"xmrender " + effects + " --rate", 2, "--rate wants a value"},
        {"xmrender --rows " + effects + " - | cat", 2, "cannot both go to standard output"},
        {"xmrender --loud " + effects, 2, "unknown option --loud"},
        {"xmrender", 2, "which song?"},
        {"xmrender no-such-song.xm out.wav", 1, "cannot read no-such-song.xm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Outcome result = run(folder, c.line);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_NE(result.errors.find(c.says), std::string::npos) << result.errors;
    }
    EXPECT_FALSE(fs::exists(folder / "out.wav"));
    const Outcome help = run(folder, "xmrender --help > help.txt");
    EXPECT_EQ(help.exitCode, 0);
    const std::vector<uint8_t> text = readBytes(folder / "help.txt");
    EXPECT_NE(std::string(text.begin(), text.end()).find("--rate N"), std::string::npos);
}

}  // namespace
