/*
 * Checks the stream layer that forwards open, close, read, seek and tell to one registered set of
 * callbacks, using the memory file over the embedded song as that set. Registration is all or
 * nothing: a null for any one callback empties the whole set, and with an empty set streamOpen
 * gives no stream. Each stream function takes a null stream without touching its arguments. The
 * memory-file tests fix its seek clamping, the cutting of reads at the song's end, the refusal of
 * negative, zero or null reads and the fresh start of each reopened file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/embedded_song.h"
#include "audio/memory_file.h"
#include "audio/stream.h"

namespace {

void registerMemoryFile() {
    // The order is open, close, read, seek, tell; the registered set is shared state that an
    // earlier test may have emptied, so each test that needs working streams registers again
    // first.
    setStreamCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek, memoryFileTell);
}

// Narrowed to int32_t so it compares directly with the int32_t positions and counts the memory
// file returns.
int32_t songSize() { return static_cast<int32_t>(embeddedSongSize); }

TEST(StreamCallbacks, AllOrNothing) {
    registerMemoryFile();
    EXPECT_TRUE(streamCallbacksRegistered());
    // Any one missing clears the whole set.
    setStreamCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, nullptr, memoryFileTell);
    EXPECT_FALSE(streamCallbacksRegistered());
    const StreamCallbacks& set = registeredStreamCallbacks();
    EXPECT_EQ(set.open, nullptr);
    EXPECT_EQ(set.close, nullptr);
    EXPECT_EQ(set.read, nullptr);
    EXPECT_EQ(set.tell, nullptr);
    // With the set empty, streamOpen returns null without any open being called, whatever name it
    // is given.
    EXPECT_EQ(streamOpen(nullptr), nullptr);
}

TEST(StreamCallbacks, NoStreamIsHarmless) {
    registerMemoryFile();
    char byte = 42;
    // A null stream reads 0 bytes and leaves the byte at 42, tell gives 0, and seek and close just
    // return.
    EXPECT_EQ(streamRead(&byte, 1, nullptr), 0);
    EXPECT_EQ(byte, 42);
    EXPECT_EQ(streamTell(nullptr), 0);
    streamSeek(nullptr, 5, 0);
    streamClose(nullptr);
}

// An open callback that always fails, to show that streamOpen gives null instead of wrapping a
// null handle.
void* refuseOpen(const char*) { return nullptr; }

TEST(StreamCallbacks, OpenThatGivesNothingGivesNoStream) {
    setStreamCallbacks(refuseOpen, memoryFileClose, memoryFileRead, memoryFileSeek, memoryFileTell);
    EXPECT_EQ(streamOpen("anything"), nullptr);
}

TEST(StreamCallbacks, ForwardsToTheMemoryFile) {
    registerMemoryFile();
    Stream* stream = streamOpen(nullptr);
    ASSERT_NE(stream, nullptr);
    char header[17];
    EXPECT_EQ(streamRead(header, 17, stream), 17);
    EXPECT_EQ(std::memcmp(header, embeddedSong, 17), 0);
    EXPECT_EQ(streamTell(stream), 17);
    // Mode 1 moves from the current position: 17 + 3 = 20.
    streamSeek(stream, 3, 1);
    EXPECT_EQ(streamTell(stream), 20);
    streamClose(stream);
}

// Each row: a starting position, one seek, and where it leaves the file.
struct SeekCase {
    const char* what;
    int32_t from;
    int32_t offset;
    // 0 sets from the start, 1 moves from the current position, 2 goes to the end whatever the
    // offset, and any other mode leaves the position as it was.
    uint8_t mode;
    int32_t expected;  // -1 stands for the song's size
};

TEST(MemoryFile, Seeks) {
    const SeekCase cases[] = {
        {"set", 0, 100, 0, 100},
        {"move on", 100, 50, 1, 150},
        {"move back", 100, -40, 1, 60},
        {"to the end ignores the offset", 0, 500, 2, -1},
        {"set past the end stops at the end", 0, 0x7FFFFFFF, 0, -1},
        {"move past the end stops at the end", 0, 40000000, 1, -1},
        {"move past the end from near the end", 10, 0x7FFFFFFF, 1, -1},
        {"unknown mode changes nothing", 7, 100, 3, 7},
        {"set below the start clamps to 0", 50, -1, 0, 0},
        {"move below the start clamps to 0", 50, -51, 1, 0},
        {"far below the start", 50, INT32_MIN, 1, 0},
    };
    for (const SeekCase& c : cases) {
        void* file = memoryFileOpen(nullptr);
        ASSERT_NE(file, nullptr);
        // Each case starts from a fresh file placed at from by a mode-0 seek, so only the second
        // seek is measured.
        memoryFileSeek(file, c.from, 0);
        memoryFileSeek(file, c.offset, c.mode);
        // An expected value of -1 becomes the song's size here, so the table holds whatever the
        // song's length.
        EXPECT_EQ(memoryFileTell(file), c.expected < 0 ? songSize() : c.expected) << c.what;
        memoryFileClose(file);
    }
}

TEST(MemoryFile, ReadsAreCutAtTheEnd) {
    void* file = memoryFileOpen(nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(memoryFileTell(file), 0);
    std::vector<unsigned char> buffer(200, 0xEE);
    EXPECT_EQ(memoryFileRead(buffer.data(), 17, file), 17);
    EXPECT_EQ(memoryFileTell(file), 17);

    // 54 bytes before the end, a request for 100 is cut to 54 and the position lands exactly on
    // the end.
    const int32_t nearEnd = songSize() - 54;
    memoryFileSeek(file, nearEnd, 0);
    EXPECT_EQ(memoryFileRead(buffer.data(), 100, file), 54);
    EXPECT_EQ(std::memcmp(buffer.data(), embeddedSong + nearEnd, 54), 0);
    EXPECT_EQ(buffer[54], 0xEE) << "nothing is written past the bytes read";
    EXPECT_EQ(memoryFileTell(file), songSize());

    buffer.assign(200, 0xEE);
    // At the end a further read returns 0 and leaves the buffer untouched.
    EXPECT_EQ(memoryFileRead(buffer.data(), 100, file), 0);
    EXPECT_EQ(buffer[0], 0xEE);
    memoryFileClose(file);
}

TEST(MemoryFile, HostileCountsCopyNothingOrOnlyTheRest) {
    void* file = memoryFileOpen(nullptr);
    ASSERT_NE(file, nullptr);
    // Sized past the song so the largest copy any of these reads may make, the rest of the file,
    // fits.
    std::vector<unsigned char> buffer(songSize() + 16, 0xEE);
    memoryFileSeek(file, 10, 0);
    EXPECT_EQ(memoryFileRead(buffer.data(), -5, file), 0);
    EXPECT_EQ(memoryFileRead(buffer.data(), 0, file), 0);
    EXPECT_EQ(memoryFileRead(nullptr, 5, file), 0);
    // Refused reads leave the position at 10.
    EXPECT_EQ(memoryFileTell(file), 10);
    // position + count overflows 32 bits: still only the rest of the file.
    EXPECT_EQ(memoryFileRead(buffer.data(), 0x7FFFFFFF, file), songSize() - 10);
    // A null file gives 0 from read and tell and makes seek a no-op.
    EXPECT_EQ(memoryFileRead(nullptr, 1, nullptr), 0);
    memoryFileSeek(nullptr, 1, 0);
    EXPECT_EQ(memoryFileTell(nullptr), 0);
    memoryFileClose(file);
}

TEST(MemoryFile, ReopeningGivesAFreshFileOverTheSameBytes) {
    std::vector<unsigned char> first(songSize()), second(songSize());
    // The name plays no part: a string and null both open the embedded song at position 0.
    void* file = memoryFileOpen("ignored");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(memoryFileRead(first.data(), songSize(), file), songSize());
    memoryFileClose(file);
    file = memoryFileOpen(nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(memoryFileTell(file), 0);
    EXPECT_EQ(memoryFileRead(second.data(), songSize(), file), songSize());
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::memcmp(first.data(), embeddedSong, songSize()), 0);
    memoryFileClose(file);
}

}  // namespace
