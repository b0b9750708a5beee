#pragma once
// What one pass of each song gives, pinned: the program's own song, our
// fuzzer's seed songs and every song of the outside test material. Checked from the shell with
//   xmrender --rows SONG | sha256sum                     (rowsSha256)
//   xmrender SONG out.wav && tail -c +45 out.wav | sha256sum   (audioSha256)
// A change that moves one of these changes what is heard: it is a fault
// unless it is meant, and then the new values are committed with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/embedded_song.h"
#include "fixture.h"
#include "render.h"

struct SongReference {
    // Our own songs by their path in the source folder (embeddedSongFile is
    // read from the program itself); the outside material's by their name in
    // its xm folder.
    const char* file;
    int64_t frames;           // one pass at 44100 Hz
    const char* rowsSha256;   // of the row timeline xmrender --rows prints on standard output
    const char* audioSha256;  // of the samples xmrender writes: its WAV's data chunk
};

// The song inside the program; it is there even without the outside material.
constexpr const char* embeddedSongFile = "assets/song.xm";

inline const SongReference songReferences[] = {
    {embeddedSongFile, 4967424, "c047f71e5ad72af1f0239648436c1deeec9be6288ee713848bb55ce21c7a1077",
     "926b2ba121b44bba268b9351f8059daf72aa62a6dbb0490929a7d54f6a0e17d1"},
    // The XM fuzzer's seeds, which the command-line tests play too.
    {"tests/fuzz/xm-corpus/effects.xm", 15876, "c4c0f4e98324ded96913afa31a4c9529c6e62b980f6788c638a09cf18396eb1c",
     "e80a4dacf07ba26db2a011ec363ad915469442d37fb7956812a441be8ddbd2dc"},
    {"tests/fuzz/xm-corpus/minimal.xm", 338688, "d60fdf49ff9ee6773185e180d7b7661a312bb9ff310ac96b70252a102e7b2d93",
     "90ef90f5e407dee7383f0cbcf712dee990ed52e1621df372b49432db66231fd2"},
    // The effects song in the 1.02 layout: the same sound.
    {"tests/fuzz/xm-corpus/version-1.02.xm", 15876, "c4c0f4e98324ded96913afa31a4c9529c6e62b980f6788c638a09cf18396eb1c",
     "e80a4dacf07ba26db2a011ec363ad915469442d37fb7956812a441be8ddbd2dc"},
    // Notes on samples 5 to 18 of an instrument of 20.
    {"tests/fuzz/xm-corpus/many-samples.xm", 42336, "f576068400ff0ae24748692bed3a65f01db90e8254bb907aa1fabd7786e91f48",
     "1157367ec9730e15dbbffd924ef364752e545a7b5e7d4341dc8d65dc2c8e292b"},
    {"milky_theday.xm", 7651264, "cd8e403e62e4da467dc2dbe97bf936d1a217d03983343b81e94737cd5558dcef",
     "f4469b7a80d045bed3655cf0f1105bd7f05de111a424a998b103774780027e08"},
    {"milky_milky.xm", 5405184, "d25d16ae0c49cd1c3acb51fb2a11b5e89d222e5baca72923a11baa2386bc36c4",
     "1bc950d683c6d35185f3dbf5b1e836be2128d7602cc4045f69e44fea02e6c971"},
    {"libxmp_roadblas.xm", 5713596, "6669ce529ee047c6098cee85f2114dfb7f65278a4c5a44f4cc8ae433e269d6c6",
     "479d8b3bce3a1a19512f9959a88e567e303e9a189c0fc8e79b76af0be25c9ffc"},
    {"deb-heroes_endscroll.xm", 6566912, "937789c837f90730f9a782afa3dcddf9ff20b8de4e1e7182e039845bbc3c9fb2",
     "0640c01d876a1df34303a3125b321834cca0e3036fa83aefd2ece1fc80bd7302"},
    // An instrument of 23 samples.
    {"libxmp_grass_near_the_house.xm", 8213184, "85afc01f9d1a1d9ad29276c0882dd1c5a5a451b998d7a60ac45321232b758f05",
     "9e8528b0592c21c5f7007899b7bf0f63b92541a1288820352ee4ba0a7d065804"},
    {"deb-bomberclone_cerror_numero_2.xm", 5629120, "8f534ee04e585a305856130e4ef48b4d070887ca2e63caec639312d32b6416ac",
     "789b290f102301051de1510630dc282a7a36af0a1ea0d8dd7a870b67b1fe80d0"},
    {"deb-pekka_song02.xm", 6604416, "e410cfca8d7d42dde7659a287b6f89cdbfabd8582bbff05de0f1a6b0e096b687",
     "986a95f6ac19efa19b0787171cbc538d59faf0475218ea432a82877c78cf081e"},
    {"mpttest_Tremor.xm", 330624, "ec0a289c1d43d23f3257eb53fbf0a1290e6a2cd11531d5f6ab2afddc13b7aa71",
     "99067425834d68d41cd603dacdd55528f1873f5377625a3dd9608a881713076e"},
    {"mpttest_EnvLoops.xm", 462840, "4448862749dd13ee1f118acd35974d6c1585be78e11f84fc3b99d551cb7d8eff",
     "c279c1235bd791ff6418c4c13d0811268761cfed450db30e083838f33d7e64c0"},
    {"mpttest_SetEnvPos.xm", 84672, "5fd8bf8e4b95008b44613c6403e21b11892007229a31f9cd86819d5b924030d1",
     "b2a42419cbac1ca0b2cf398fa7e9b53e8f185dd61e96efe63da226200bb80d97"},
    {"mpttest_key_off.xm", 320166, "0fa3cb082bc4c90c735bf03d76c15e388a9f783d96f427ffc36c859a1ed19c19",
     "2d5cfa428b9459fa983133761ecdf30c83a409e86a19ef9c7b96113f6c038207"},
    // The 1.02 layout.
    {"libxmp_dontyou.xm", 4983552, "77f3cda1fb92599b8d0e471c96c1ca1cd849edd1c3b14db9498b8e7d1b9304aa",
     "5235d65dffbd1c730afc969869772323be2dd44eda109ead67f9c5b07e1bb47c"},
    // Packed sample data, shorter than its headers say: played with those
    // samples silent.
    {"libxmp_MRHPx-HBTN_LUCiFER.xm", 10172226, "a256ede208aff77c31bfcbde52ec42500212fc3e82600ae8e55d7148502e2722",
     "053161870cd17d7d0555b32cc3e6dbf7b6efd3acb4ef7f46e99e631a11c61fd6"},
};

inline const std::string referenceSongDir = std::string(LUMEN_TESTDATA_DIR) + "/xm/";

inline bool isEmbeddedSong(const SongReference& song) { return std::string(song.file) == embeddedSongFile; }

inline bool isOutsideSong(const SongReference& song) { return std::strchr(song.file, '/') == nullptr; }

// Where the song's file is.
inline std::string referenceSongPath(const SongReference& song) {
    return isOutsideSong(song) ? referenceSongDir + song.file : std::string(LUMEN_SOURCE_DIR) + "/" + song.file;
}

// The row of the table for `file`, or null.
inline const SongReference* findReference(const char* file) {
    for (const SongReference& song : songReferences) {
        if (std::strcmp(song.file, file) == 0) return &song;
    }
    return nullptr;
}

// The outside material is absent on this machine: its songs' rows skip.
inline bool referenceSongsAbsent() { return !std::filesystem::is_directory(referenceSongDir); }

inline bool readReferenceSong(const SongReference& song, std::vector<uint8_t>& bytes) {
    if (isEmbeddedSong(song)) {
        bytes.assign(embeddedSong, embeddedSong + embeddedSongSize);
        return true;
    }
    return readWholeFile(referenceSongPath(song).c_str(), bytes);
}

// The opening of a test over the table: `module` is the song loaded as
// xmrender loads it, or null when the test has no more to do: the outside
// material is absent (skipped), or the song cannot be read or load (failed).
inline void openReferenceSong(const SongReference& song, ModulePtr& module) {
    if (isOutsideSong(song) && referenceSongsAbsent()) GTEST_SKIP() << "no test songs at " << referenceSongDir;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readReferenceSong(song, bytes)) << "cannot read " << song.file;
    LoadedSong loaded = loadBytes(bytes, anySongLimits);
    module = std::move(loaded.module);
    ASSERT_NE(module, nullptr) << loaded.refusal;
}

// A test over the rows of the table: `module` is the row's song, opened by
// openReferenceSong before the test's body, which returns when it is null.
class ReferenceSongTest : public ::testing::TestWithParam<SongReference> {
protected:
    void SetUp() override { openReferenceSong(GetParam(), module); }
    ModulePtr module;
};

// The same for the row of `file`.
inline void openReferenceSong(const char* file, ModulePtr& module) {
    const SongReference* song = findReference(file);
    ASSERT_NE(song, nullptr) << file << " is not in the reference table";
    openReferenceSong(*song, module);
}

inline void PrintTo(const SongReference& song, std::ostream* out) { *out << song.file; }

// A test's name for a row of the table: the song's file name without its
// folder and extension, in letters, digits and underscores.
inline std::string referenceSongName(const ::testing::TestParamInfo<SongReference>& row) {
    const char* slash = std::strrchr(row.param.file, '/');
    std::string name;
    for (const char* c = slash ? slash + 1 : row.param.file; *c && *c != '.'; ++c) {
        const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        name += plain ? *c : '_';
    }
    return name;
}
