/*
 * Checks the show's own model file and how model files are reported. buildSpikigbox must reproduce
 * the committed asset byte for byte and write the chunks a modelling program writes around a mesh,
 * and the model must fit the screen at the show's viewing distances. Sample files from other
 * programs must load their last object's lists and render something. loadModelOrExit is checked
 * for what it prints to stderr for damaged, foreign, empty and missing files, and checkModelBytes
 * for what it reads from the first chunk header. collectIds walks the chunk tree by hand, apart
 * from the loader, to list the ids present.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/frame_buffer.h"
#include "model_fixtures.h"
#include "scene3d/mesh.h"
#include "tools/modelgen/spikigbox_model.h"

namespace {

// A file that cannot be opened gives an empty result, because the stream yields no characters;
// callers treat empty as absent.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every chunk id in the file's tree, descending into the chunks that hold
// only sub-chunks (and the object after its name, the face list after its faces).
void collectIds(const Bytes& b, size_t pos, size_t end, std::set<uint16_t>& ids) {
    // Chunk headers are a little-endian 2-byte id and a 4-byte length that counts the 6-byte
    // header. A length out of range stops this call through ASSERT and marks the test failed. Only
    // the container chunks listed below are descended into.
    while (pos + 6 <= end) {
        const uint16_t id = static_cast<uint16_t>(b[pos] | (b[pos + 1] << 8));
        const uint32_t length = b[pos + 2] | (b[pos + 3] << 8) | (b[pos + 4] << 16) | (uint32_t{b[pos + 5]} << 24);
        ASSERT_GE(length, 6u);
        ASSERT_LE(length, end - pos);
        ids.insert(id);
        size_t inner = pos + 6;
        switch (id) {
        case Chunk::file: case Chunk::editor: case Chunk::triangleMesh: case Chunk::material: case Chunk::keyframer: case Chunk::objectNode:
            collectIds(b, inner, pos + length, ids);
            break;
        case Chunk::object:
            while (b[inner] != 0) ++inner;
            collectIds(b, inner + 1, pos + length, ids);
            break;
        case Chunk::faceList: {
            // A face list holds a 2-byte count and 8 bytes per face before its sub-chunks, so 10
            // faces put them 2 + 80 bytes in.
            const size_t faces = b[inner] | (b[inner + 1] << 8);
            collectIds(b, inner + 2 + 8 * faces, pos + length, ids);
            break;
        }
        default:
            break;
        }
        // The length counts the whole chunk, so adding it steps to the next sibling.
        pos += length;
    }
}

const std::string modelPath = LUMEN_SOURCE_DIR "/assets/spikigbox.3ds";

TEST(ModelFile, TheGeneratorReproducesTheCommittedFile) {
    const Bytes committed = readFile(modelPath);
    ASSERT_FALSE(committed.empty()) << modelPath;
    // The bytes are compared whole; the message names the tool that rewrites the asset.
    EXPECT_TRUE(buildSpikigbox() == committed)
        << "assets/spikigbox.3ds differs from the generator's output; run lumen_modelgen";
}

TEST(ModelFile, HoldsTheChunksAModellingProgramWritesAroundTheMesh) {
    const Bytes file = buildSpikigbox();
    std::set<uint16_t> ids;
    collectIds(file, 0, file.size(), ids);
    for (uint16_t id : {Chunk::file, Chunk::fileVersion, Chunk::editor, Chunk::editorVersion, Chunk::masterScale,
                        Chunk::material, Chunk::materialName, Chunk::object, Chunk::triangleMesh, Chunk::vertexList,
                        Chunk::faceList, Chunk::faceMaterial, Chunk::mappingList, Chunk::smoothingGroups,
                        Chunk::localAxis, Chunk::keyframer}) {
        EXPECT_TRUE(ids.count(id)) << std::hex << id;
    }
}

// The show turns the model at viewer distances 18 to 20 about the centres
// (320, 240) and (106, 240): no corner may reach the viewer, and it should
// fill a good part of the screen without swamping it.
TEST(ModelFile, StaysInFrontOfTheViewerAndHasAGoodSize) {
    MeshSet set;
    Mesh& mesh = loadBytes(set, buildSpikigbox());
    ASSERT_GT(mesh.vertexCount(), 100);
    ASSERT_GT(mesh.faceCount(), 100);
    EXPECT_TRUE(facesReferToVertices(mesh));
    // radius is the largest distance of any rest vertex from the origin. Turning keeps distances,
    // so under 14 a rotated z stays above -14, and z + 18 stays above 4.
    double radius = 0;
    for (int32_t i = 0; i < mesh.vertexCount(); ++i) {
        const Vec3& p = mesh.vertices[i].rest;
        radius = std::max(radius, std::sqrt(p.dot(p)));
    }
    EXPECT_LT(radius, 14.0);  // so z + distance stays above 4 at every angle
    mesh.centreX = 320;
    mesh.centreY = 240;
    for (float distance : {18.0f, 20.0f}) {
        mesh.distance = distance;
        for (float t = 0; t < 60; t += 1.7f) {
            // Each of the three angles grows at its own rate with t, so the samples cover many
            // orientations.
            mesh.rotate(static_cast<float>(t * 0.6666666666666666), t * 0.33333334f, t * 0.5f);
            float left = 1e9f, right = -1e9f;
            for (int32_t i = 0; i < mesh.vertexCount(); ++i) {
                const Vec3& p = mesh.vertices[i].rotated;
                // x is projected as the renderer is expected to do it: 128 times x over z +
                // distance, plus the 320 centre. It is computed in double and then narrowed.
                const float x = static_cast<float>(p.x * 128.0 / (p.z + distance) + 320.0);
                left = std::min(left, x);
                right = std::max(right, x);
            }
            // The model's projected width must lie between 140 and 320 pixels at every sampled
            // angle and at both distances.
            EXPECT_GT(right - left, 140.0f) << "t " << t << " distance " << distance;
            EXPECT_LT(right - left, 320.0f) << "t " << t << " distance " << distance;
        }
    }
}

// Files written by other programs: the lists of the last object are kept
// (counts from the test material's description and its last object).
TEST(ModelFile, RealFilesLoadWithTheirLastObjectsListsAndRender) {
    struct RealFile {
        const char* name;
        int32_t vertices;
        int32_t faces;
    };
    const RealFile files[] = {{"fels.3ds", 386, 768},
                              {"RotatingCube.3DS", 26, 12},
                              {"cubes_with_alpha.3DS", 26, 12},
                              {"jeep1.3ds", 1060, 1192}};
    const std::string folder = LUMEN_TESTDATA_DIR "/3ds/";
    // Only the first file is checked for presence; when it is missing, the whole test is skipped.
    if (readFile(folder + files[0].name).empty()) {
        GTEST_SKIP() << "test material not found in " << folder;
    }
    // The arrays are static to keep large buffers off the stack; glow is filled with a dim grey.
    static uint32_t frame[framePixelCount];
    static uint32_t glow[64 * 64];
    std::fill(std::begin(glow), std::end(glow), 0x080808u);
    for (const RealFile& f : files) {
        MeshSet set;
        ASSERT_TRUE(set.loadMesh((folder + f.name).c_str())) << f.name;
        Mesh& mesh = *set.meshes[0];
        EXPECT_EQ(mesh.vertexCount(), f.vertices) << f.name;
        EXPECT_EQ(mesh.faceCount(), f.faces) << f.name;
        EXPECT_TRUE(facesReferToVertices(mesh)) << f.name;
        set.addMaterial(10, 100, 200, 128, FilledGlow);
        set.addMaterial(200, 100, 10, 200, Outline);
        mesh.assignMaterial(&set.materials[0]);
        // Every third face, starting at face 0, is drawn with the outline material.
        for (int32_t i = 0; i < mesh.faceCount(); i += 3) mesh.faces[i].material = &set.materials[1];
        mesh.centreX = 320;
        mesh.centreY = 240;
        mesh.distance = 20;
        // The frame is cleared once per file, and three renders at different angles add to it
        // before the check that some pixel is not zero.
        std::fill(std::begin(frame), std::end(frame), 0u);
        for (float t : {0.0f, 1.0f, 2.5f}) {
            mesh.rotate(t, t * 0.5f, t * 0.25f);
            set.render(frame, glow, 130, 9);
        }
        EXPECT_GT(std::count_if(std::begin(frame), std::end(frame), [](uint32_t p) { return p != 0; }), 0)
            << f.name << " drew nothing";
    }
}

// What the show tells of a damaged model file, with its full name and what
// is wrong, and then plays on: without the object, or with what was read of
// it. An intact file is loaded without a word.
TEST(ModelFile, ADamagedModelIsNamedWithWhatIsWrongAndTheShowGoesOn) {
    namespace fs = std::filesystem;
    // The process id in the folder name keeps concurrent runs apart; removing the folder first
    // clears what an earlier run left.
    const fs::path folder = fs::temp_directory_path() / ("lumen-damaged-models-" + std::to_string(getpid()));
    fs::remove_all(folder);
    // A folder named like a model file, to get the is-a-folder message.
    fs::create_directories(folder / "folder.3ds");
    const Bytes model = buildSpikigbox();
    // Cut in its mesh, and cut in what follows the mesh.
    const Bytes half(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(model.size() / 2));
    const Bytes mostly(model.begin(), model.end() - 100);
    const Bytes empty;
    const std::string text = "this is not a model\n";
    Bytes noise(4096);
    // A linear congruential step with a fixed seed, so the noise is the same on every run; the top
    // byte of each state is kept.
    uint32_t state = 12345;
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    // A model file whose chunks hold no object.
    const Bytes nothingInside = modelFile([](ChunkWriter&) {});
    const auto write = [&](const char* name, const Bytes& bytes) {
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                             static_cast<std::streamsize>(bytes.size()));
    };
    write("empty.3ds", empty);
    write("text.3ds", Bytes(text.begin(), text.end()));
    write("noise.3ds", noise);
    write("half.3ds", half);
    write("mostly.3ds", mostly);
    write("nothing.3ds", nothingInside);
    write("whole.3ds", model);

    struct Case {
        const char* name;
        std::string says;  // empty: nothing
        bool drawn;
    };
    const std::string without = ": the show plays without its 3D object";
    const Case cases[] = {
        {"folder.3ds", "is a folder, not a file" + without, false},
        {"empty.3ds", "is empty" + without, false},
        {"text.3ds", "is not a 3D Studio (.3ds) file" + without, false},
        {"noise.3ds", "is not a 3D Studio (.3ds) file" + without, false},
        {"half.3ds",
         "is cut short (it holds " + std::to_string(half.size()) + " of its " + std::to_string(model.size()) +
             " bytes)" + without,
         false},
        {"mostly.3ds",
         "is cut short (it holds " + std::to_string(mostly.size()) + " of its " + std::to_string(model.size()) +
             " bytes): the show draws what was read of its 3D object",
         true},
        {"nothing.3ds", "holds no 3D object to draw" + without, false},
        {"whole.3ds", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder / c.name).string();
        MeshSet set;
        ::testing::internal::CaptureStderr();
        loadModelOrExit(set, path.c_str());
        const std::string said = ::testing::internal::GetCapturedStderr();
        // Even for a file that cannot be used, loadModelOrExit leaves one mesh in the set; drawn
        // stands for that mesh having faces.
        ASSERT_EQ(set.meshCount(), 1);
        EXPECT_EQ(set.meshes[0]->faceCount() > 0, c.drawn);
        if (c.says.empty()) {
            EXPECT_EQ(said, "");
        } else {
            // Each message is one line that names the full path, then what is wrong and what the
            // show does.
            EXPECT_EQ(said, "lumen: the model file " + path + " " + c.says + "\n");
        }
    }
    fs::remove_all(folder);
}

TEST(ModelFile, TheFirstChunkTellsAnEmptyAForeignAndACutFile) {
    const Bytes model = buildSpikigbox();
    struct Case {
        Bytes bytes;
        ModelFault fault;
        size_t declared;
    };
    const Case cases[] = {
        {{}, ModelFault::empty, 0},
        {{0x4D, 0x4D, 0x06}, ModelFault::notModelFile, 0},             // too short for a header
        {{0x4D, 0x4D, 0x05, 0, 0, 0}, ModelFault::notModelFile, 0},    // a length below its own header
        {{'M', 'Z', 0x90, 0, 3, 0, 0, 0}, ModelFault::notModelFile, 0},  // another kind of file
        {Bytes(model.begin(), model.begin() + 100), ModelFault::cutShort, model.size()},
        {model, ModelFault::none, model.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        // checkModelBytes reports the fault, the byte count given, and the length declared by the
        // first chunk header. The declared length is 0 when there is no usable header, and the
        // full model size for the file cut to 100 bytes.
        const ModelCheck check = checkModelBytes(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(check.fault, c.fault);
        EXPECT_EQ(check.size, c.bytes.size());
        EXPECT_EQ(check.declaredSize, c.declared);
    }
}

// A bare name is looked for in the working folder, then beside the program;
// when neither has it, both full names are told before the message box.
TEST(ModelFileDeathTest, AMissingModelNamesEveryPlaceItWasLookedFor) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("lumen-no-model-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The folder of the running test program, read through the Linux /proc link, which is the
    // second place the loader looks.
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path();
    // The test needs no model beside the program, or the loader would find it there.
    ASSERT_FALSE(fs::exists(program / "spikigbox.3ds")) << "a model lies beside the test program";
    // The statement runs in a child process, so changing the working folder there leaves the other
    // tests' folder alone. The pattern expects both full names before the message box's text.
    EXPECT_EXIT(
        {
            fs::current_path(folder);
            MeshSet set;
            loadModelOrExit(set, "spikigbox.3ds");
        },
        ::testing::ExitedWithCode(1),
        "lumen: cannot find the model file: looked for .*lumen-no-model-[0-9]+/spikigbox.3ds and .*/spikigbox.3ds\n"
        "multimedia error: cannot open 3ds-file");
    fs::remove_all(folder);
}

}  // namespace
