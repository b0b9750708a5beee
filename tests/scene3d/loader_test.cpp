/*
 * Tests MeshSet's model loader on 3ds chunk files built byte by byte with the ChunkWriter
 * fixtures. Vertex positions are scaled into scene units, faces are kept as vertex indices, the
 * lists are taken from the last object, and other chunks are stepped over whole. expectSameMesh
 * compares two loads by counts, rest positions and face corners, so an altered file can be checked
 * against the plain cube. Damaged files run as a parameterised suite through loadMeshFromMemory,
 * which is expected to add one mesh even for unusable bytes, while loadMesh adds none for a file
 * it cannot open. Material limits and loadModelOrExit's exit are checked as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string>

#include "model_fixtures.h"

namespace {

// The counts are compared with ASSERT so that the loops below never index past the shorter mesh. A
// failed ASSERT returns only from this helper, but the test is still marked failed. Rotated
// positions and materials are not compared.
void expectSameMesh(const Mesh& a, const Mesh& b) {
    ASSERT_EQ(a.vertexCount(), b.vertexCount());
    ASSERT_EQ(a.faceCount(), b.faceCount());
    for (int32_t i = 0; i < a.vertexCount(); ++i) {
        EXPECT_EQ(a.vertices[i].rest.x, b.vertices[i].rest.x);
        EXPECT_EQ(a.vertices[i].rest.y, b.vertices[i].rest.y);
        EXPECT_EQ(a.vertices[i].rest.z, b.vertices[i].rest.z);
    }
    for (int32_t i = 0; i < a.faceCount(); ++i) {
        EXPECT_EQ(a.faces[i].a, b.faces[i].a);
        EXPECT_EQ(a.faces[i].b, b.faces[i].b);
        EXPECT_EQ(a.faces[i].c, b.faces[i].c);
    }
}

// The cube goes through a real file so that loadMesh's opening and reading path is covered, not
// only the in-memory loader.
TEST(MeshLoader, ReadsTheCubeInFileOrderScaledToSceneUnits) {
    MeshSet set;
    const Bytes file = cubeFile();
    const std::string path = ::testing::TempDir() + "cube.3ds";
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);

    ASSERT_TRUE(set.loadMesh(path.c_str()));
    ASSERT_EQ(set.meshCount(), 1);
    const Mesh& mesh = *set.meshes[0];
    ASSERT_EQ(mesh.vertexCount(), 8);
    ASSERT_EQ(mesh.faceCount(), 12);
    const Vertex& v = mesh.vertices[7];
    EXPECT_FLOAT_EQ(v.rest.x, 5.0f);
    EXPECT_FLOAT_EQ(v.rest.y, -2.0f);
    EXPECT_FLOAT_EQ(v.rest.z, 1.0f);
    // Right after loading, the rotated positions equal the rest positions, so a mesh drawn before
    // any rotate call shows its rest shape.
    EXPECT_EQ(v.rotated.x, v.rest.x);
    EXPECT_EQ(v.rotated.y, v.rest.y);
    EXPECT_EQ(v.rotated.z, v.rest.z);
    EXPECT_FLOAT_EQ(mesh.vertices[0].rest.x, -1.0f);
    const auto faces = cubeFaces();
    for (int32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(mesh.faces[i].a, faces[i][0]) << "face " << i;
        EXPECT_EQ(mesh.faces[i].b, faces[i][1]) << "face " << i;
        EXPECT_EQ(mesh.faces[i].c, faces[i][2]) << "face " << i;
        // Faces come out of the loader without a material; assignMaterial or a direct store gives
        // them one.
        EXPECT_EQ(mesh.faces[i].material, nullptr);
    }
}

// The flags word stored with each face (0xFFFF here, all bits set) must not change the vertices or
// the face corners read.
TEST(MeshLoader, FaceFlagsChangeNothing) {
    const Bytes flagged = objectWith([](ChunkWriter& w) {
        writeVertexList(w, cubeVertices());
        beginFaceList(w, cubeFaces(), 0xFFFF);
        w.end();
    });
    MeshSet set;
    expectSameMesh(loadBytes(set, flagged), loadBytes(set, cubeFile()));
}

// Chunks the loader does not act on are skipped whole wherever they stand,
// even when their contents look like lists.
TEST(MeshLoader, SkipsUnknownChunksAtEveryDepth) {
    // An unknown chunk whose data start with four bytes and then hold a vertex list and a face
    // list. The first end closes the face list that beginFaceList leaves open, and the second
    // closes the unknown chunk, so the loader must skip it whole rather than read the lists
    // inside.
    auto decoy = [](ChunkWriter& w, uint16_t id) {
        w.begin(id);
        w.u32(0x12345678);
        writeVertexList(w, {{1, 2, 3}});  // inside an unknown chunk: not a vertex list
        beginFaceList(w, {{0, 0, 0}});
        w.end();
        w.end();
    };
    ChunkWriter w;
    // A chunk at the top level before the main file chunk must be skipped without ending the walk.
    decoy(w, Chunk::fileVersion);  // before the main chunk
    w.begin(Chunk::file);
    decoy(w, Chunk::fileVersion);  // version
    w.begin(Chunk::editor);
    decoy(w, Chunk::material);  // material library
    decoy(w, Chunk::masterScale);  // master scale
    w.begin(Chunk::object);
    w.name("lamp");
    decoy(w, Chunk::light);  // a light object
    w.end();
    w.begin(Chunk::object);
    w.name("cube");
    decoy(w, Chunk::camera);  // camera, before the mesh
    w.begin(Chunk::triangleMesh);
    decoy(w, Chunk::localAxis);  // local axis
    writeVertexList(w, cubeVertices());
    decoy(w, Chunk::textureInfo);
    // The face list is left open so the next two unknown chunks sit inside it, after its faces,
    // where the loader expects sub-chunks.
    beginFaceList(w, cubeFaces());
    decoy(w, Chunk::faceMaterial);  // material group
    decoy(w, Chunk::smoothingGroups);  // smoothing groups
    // These ends close, in order, the face list, the triangle mesh (after the meshColour decoy
    // inside it), the cube object and the editor chunk.
    w.end();
    decoy(w, Chunk::meshColour);
    w.end();
    w.end();
    w.end();
    decoy(w, Chunk::keyframer);  // keyframer
    w.end();

    MeshSet set;
    // Both loads go into the same set and append separate meshes, so the two references stay valid
    // side by side.
    expectSameMesh(loadBytes(set, w.bytes), loadBytes(set, cubeFile()));
}

// The first object's cube lists are replaced by the second object's lists, and the mapping lists
// (filled with 100.0 and 7.0) must not be taken as vertices. One load still yields one mesh, even
// with two objects.
TEST(MeshLoader, KeepsTheLastObjectsListsAndSkipsMappingLists) {
    const Bytes file = modelFile([](ChunkWriter& w) {
        beginMeshObject(w, "first");
        writeVertexList(w, cubeVertices());
        writeMappingList(w, 8, 100.0f);
        beginFaceList(w, cubeFaces());
        w.end();
        endMeshObject(w);
        beginMeshObject(w, "second");
        writeVertexList(w, {{20, 0, 0}, {0, 20, 0}, {0, 0, 20}, {13, 20, 20}});
        writeMappingList(w, 4, 7.0f);
        beginFaceList(w, {{0, 1, 2}, {3, 2, 1}});
        w.end();
        endMeshObject(w);
    });

    MeshSet set;
    const Mesh& mesh = loadBytes(set, file);
    EXPECT_EQ(set.meshCount(), 1);
    ASSERT_EQ(mesh.vertexCount(), 4);
    ASSERT_EQ(mesh.faceCount(), 2);
    // A file z of 20 becomes 1.0 in scene units.
    EXPECT_FLOAT_EQ(mesh.vertices[3].rest.z, 1.0f);
    // Scaled in double precision and rounded once (a float 0.05 would give 0.65000004).
    EXPECT_EQ(mesh.vertices[3].rest.x, static_cast<float>(13 * 0.05));
    // This is the second face of the second object, (3, 2, 1).
    EXPECT_EQ(mesh.faces[1].a, 3);
    EXPECT_EQ(mesh.faces[1].c, 1);
}

TEST(MeshLoader, ASecondLoadAppendsAndLeavesTheFirstMeshAlone) {
    MeshSet set;
    Mesh& first = loadBytes(set, cubeFile());
    // The data pointer is recorded so the test can show that the second load neither moved nor
    // reallocated the first mesh's vertex storage.
    const Vertex* firstVertices = first.vertices.data();
    ChunkWriter w;
    w.begin(Chunk::file);
    writeObject(w, "tri", {{0, 0, 0}, {20, 0, 0}, {0, 20, 0}}, {{0, 1, 2}});
    w.end();
    const Mesh& second = loadBytes(set, w.bytes);
    ASSERT_EQ(set.meshCount(), 2);
    // meshes holds the meshes through owning pointers, so a reference taken from an earlier load
    // still names the same object after later loads.
    EXPECT_EQ(set.meshes[0].get(), &first);
    EXPECT_EQ(first.vertices.data(), firstVertices);
    EXPECT_EQ(first.vertexCount(), 8);
    EXPECT_EQ(first.faceCount(), 12);
    EXPECT_EQ(second.vertexCount(), 3);
    EXPECT_EQ(second.faceCount(), 1);
}

// An object with no vertex or face list gives a mesh with zero counts. Rotating and rendering it
// must work, and the frame must stay all zero even though the glow table is white and the material
// is opaque.
TEST(MeshLoader, AFileWithoutListsGivesAnEmptyMeshThatTurnsAndDrawsNothing) {
    const Bytes file = modelFile([](ChunkWriter& w) {
        w.begin(Chunk::object);
        w.name("empty");
        w.end();
    });
    MeshSet set;
    Mesh& mesh = loadBytes(set, file);
    EXPECT_EQ(mesh.vertexCount(), 0);
    EXPECT_EQ(mesh.faceCount(), 0);
    set.addMaterial(255, 255, 255, 255, FilledGlow);
    mesh.assignMaterial(&set.materials[0]);
    mesh.distance = 20;
    mesh.rotate(1, 2, 3);
    static uint32_t frame[640 * 480];
    static uint32_t glow[64 * 64];
    std::fill(std::begin(glow), std::end(glow), 0xFFFFFFu);
    set.render(frame, glow, 255, 17);
    EXPECT_EQ(std::count(std::begin(frame), std::end(frame), 0u), 640 * 480);
}

// A path that cannot be opened makes loadMesh return false and leaves the set without a mesh.
TEST(MeshLoader, AMissingFileIsRefusedWithoutAddingAMesh) {
    MeshSet set;
    EXPECT_FALSE(set.loadMesh("/nonexistent/spikigbox.3ds"));
    EXPECT_EQ(set.meshCount(), 0);
}

// loadModelOrExit ends the process with code 1, and stderr must match the given pattern; the death
// test runs this in a child process.
TEST(MeshLoaderDeathTest, AMissingModelTellsTheUserAndEndsWithCodeOne) {
    MeshSet set;
    EXPECT_EXIT(loadModelOrExit(set, "/nonexistent/spikigbox.3ds"), ::testing::ExitedWithCode(1),
                "multimedia error: cannot open 3ds-file");
}

TEST(MeshLoader, ModelOfTheShowLoadsWhenPresent) {
    MeshSet set;
    loadModelOrExit(set, LUMEN_SOURCE_DIR "/assets/spikigbox.3ds");
    ASSERT_EQ(set.meshCount(), 1);
    EXPECT_GT(set.meshes[0]->faceCount(), 0);
}

// Channels and opacity keep their low 8 bits: 10 + 256 gives 10, 100 - 512 (that is, -412) gives
// 100, and 128 + 1024 gives 128. The loop fills the set to materialCapacity, after which one more
// is refused.
TEST(MeshSet, AddMaterialKeepsLowBitsAndRefusesTheHundredAndFirst) {
    MeshSet set;
    ASSERT_TRUE(set.addMaterial(10 + 256, 100 - 512, 200, 128 + 1024, FilledGlow));
    expectMaterial(set.materials[0], {10, 100, 200, 128, FilledGlow});
    for (int i = 1; i < materialCapacity; ++i) {
        ASSERT_TRUE(set.addMaterial(i, i, i, i, Filled));
    }
    EXPECT_FALSE(set.addMaterial(1, 2, 3, 4, Outline));
    EXPECT_EQ(set.materialCount, materialCapacity);
    // The last stored material still holds the loop's last value, so the refused call overwrote
    // nothing.
    EXPECT_EQ(set.materials[materialCapacity - 1].red, materialCapacity - 1);

    // assignMaterial is expected to point every face at the given material, here the sixth.
    Mesh& mesh = loadBytes(set, cubeFile());
    mesh.assignMaterial(&set.materials[5]);
    for (int32_t i = 0; i < mesh.faceCount(); ++i) {
        EXPECT_EQ(mesh.faces[i].material, &set.materials[5]);
    }
}

// Damaged files: the loader stops or skips, never reads outside the bytes or
// writes outside its lists, and what it keeps is consistent.
struct Damaged {
    const char* name;
    std::function<Bytes()> build;
    // vertexCount and faceCount are the counts that must survive loading this file.
    int32_t vertexCount;
    int32_t faceCount;
};

// Writes a 32-bit value least significant byte first, the byte order of the chunk headers.
void setU32(Bytes& b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Offset of the first chunk header with this id and a plausible length in a
// file written by the fixtures.
size_t findChunk(const Bytes& b, uint16_t id) {
    // Every byte offset is tried, not only chunk boundaries, so a match inside data is possible. A
    // chunk header is a 2-byte id and a 4-byte length that counts the header, so the length must
    // be at least 6 and must fit in the rest of the file. When nothing matches, the result is
    // b.size().
    for (size_t i = 0; i + 6 <= b.size(); ++i) {
        uint32_t length = b[i + 2] | (b[i + 3] << 8) | (b[i + 4] << 16) | (uint32_t{b[i + 5]} << 24);
        if (b[i] == (id & 0xFF) && b[i + 1] == (id >> 8) && length >= 6 && length <= b.size() - i) {
            return i;
        }
    }
    return b.size();
}

// The cube file ending `keep` bytes into the data of its chunk `id`.
Bytes cubeCutAt(uint16_t id, size_t keep) {
    Bytes b = cubeFile();
    // keep counts the bytes after the 6-byte header. For the vertex list case, 2 + 12 * 5 + 7
    // keeps the count word, five whole 12-byte vertices and 7 bytes of the sixth, and 5 vertices
    // are expected. For the face list case, 2 + 8 * 4 + 3 keeps four whole 8-byte faces, and 4
    // faces are expected.
    b.resize(findChunk(b, id) + 6 + keep);
    return b;
}

const std::vector<Point> tri = {{0, 0, 0}, {20, 0, 0}, {0, 20, 0}};

const Damaged damagedFiles[] = {
    {"empty file", [] { return Bytes{}; }, 0, 0},
    {"half a header", [] { return Bytes{0x4D, 0x4D, 0x20}; }, 0, 0},
    {"length zero at the top",
     [] {
         Bytes b = cubeFile();
         // Offset 2 is the length field of the file's first chunk.
         setU32(b, 2, 0);
         return b;
     },
     0, 0},  // no way to trust what follows
    {"length below six before the object",
     [] {
         Bytes b = cubeFile();
         // A length of 5 is below the 6-byte header, so nothing from this chunk on can be stepped
         // over, and the object after it is never reached.
         setU32(b, 8, 5);  // the editor chunk
         return b;
     },
     0, 0},
    {"length below six after the vertex list",
     [] {
         return objectWith([](ChunkWriter& w) {
             writeVertexList(w, cubeVertices());
             // A chunk header with id 0x1234 and length 3, which is below the 6-byte header,
             // follows the vertex list. The vertices already read stay, but the face list after
             // the bad header is not reached.
             w.u16(0x1234);
             w.u32(3);
             beginFaceList(w, cubeFaces());
             w.end();
         });
     },
     8, 0},
    {"object reaching past the end of the file",
     [] {
         Bytes b = cubeFile();
         // The object's length runs past the file's end; its lists are still read up to the end of
         // the bytes, so all 8 vertices and 12 faces remain.
         setU32(b, findChunk(b, Chunk::object) + 2, 0x7FFFFFFF);
         return b;
     },
     8, 12},
    {"unknown chunk reaching past the end of the file",
     [] {
         Bytes b = cubeFile();
         const size_t object = findChunk(b, Chunk::object);
         setU32(b, object + 2, 0xFFFFFFFF);
         // Changing the id's high byte turns the object into a chunk the loader steps over whole.
         // Its length of 0xFFFFFFFF then takes the walk past the end, so nothing is read.
         b[object + 1] = 0x47;  // now a camera
         return b;
     },
     0, 0},
    {"file cut inside the vertex list",
     [] { return cubeCutAt(Chunk::vertexList, 2 + 12 * 5 + 7); },
     5, 0},
    {"vertex count larger than its chunk",
     [] {
         return objectWith([](ChunkWriter& w) {
             // The count says 8 but only three vertices follow, so 3 are kept, and the face using
             // vertex 7 is dropped.
             writeVertexList(w, tri, 8);  // but only three follow
             beginFaceList(w, {{0, 1, 2}, {0, 1, 7}});
             w.end();
         });
     },
     3, 1},
    {"file cut inside the face list",
     [] { return cubeCutAt(Chunk::faceList, 2 + 8 * 4 + 3); },
     8, 4},
    {"face list too short for its count field",
     [] {
         return objectWith([](ChunkWriter& w) {
             writeVertexList(w, tri);
             beginFaceList(w, {{0, 1, 2}});
             w.end();
             // A second face list whose data are one byte, too short for its 2-byte count; the one
             // face of the first list must remain.
             w.begin(Chunk::faceList);
             w.u8(1);
             w.end();
         });
     },
     3, 1},
    {"face indices at and beyond the vertex count",
     [] {
         return objectWith([](ChunkWriter& w) {
             writeVertexList(w, tri);
             // Index 3 equals the vertex count and 65535 lies beyond it, so the first and third
             // faces are dropped and 2 remain.
             beginFaceList(w, {{0, 1, 3}, {2, 1, 0}, {65535, 0, 1}, {1, 2, 0}});
             w.end();
         });
     },
     3, 2},
    {"faces before the vertices they use",
     [] {
         return objectWith([](ChunkWriter& w) {
             // The face is read before any vertex exists, yet it is expected to survive once the
             // three vertices follow.
             beginFaceList(w, {{0, 1, 2}});
             w.end();
             writeVertexList(w, tri);
         });
     },
     3, 1},
    {"a later, shorter vertex list",
     [] {
         return objectWith([](ChunkWriter& w) {
             writeVertexList(w, cubeVertices());
             beginFaceList(w, cubeFaces());
             w.end();
             // A later vertex list of three replaces the cube's eight, and none of the cube's
             // faces is expected to remain.
             writeVertexList(w, tri);
         });
     },
     3, 0},
    {"mapping list longer than the vertex list",
     [] {
         return objectWith([](ChunkWriter& w) {
             writeVertexList(w, tri);
             // A mapping list of 500 entries against three vertices is skipped and leaves both
             // lists unchanged.
             writeMappingList(w, 500, 1.0f);
             beginFaceList(w, {{0, 1, 2}});
             w.end();
         });
     },
     3, 1},
    {"mapping list before any vertex list",
     [] {
         return objectWith([](ChunkWriter& w) {
             writeMappingList(w, 40, 1.0f);
             writeVertexList(w, tri);
             beginFaceList(w, {{0, 1, 2}});
             w.end();
         });
     },
     3, 1},
    {"object name without its zero byte",
     [] {
         ChunkWriter w;
         w.begin(Chunk::object);
         // The object's data are only two name bytes with no terminating zero, so reading the name
         // must stop at the chunk's end.
         w.u8('x');
         w.u8('y');
         w.end();
         return w.bytes;
     },
     0, 0},
    {"objects nested a hundred thousand deep",
     [] {
         ChunkWriter w;
         // Each level is an object chunk with an empty name. The expected counts are zero, so the
         // vertex list at the bottom is not taken, and the load must finish at this depth.
         for (int i = 0; i < 100000; ++i) {
             w.begin(Chunk::object);
             w.u8(0);
         }
         writeVertexList(w, tri);
         for (int i = 0; i < 100000; ++i) {
             w.end();
         }
         return w.bytes;
     },
     0, 0},
};

class DamagedFile : public ::testing::TestWithParam<Damaged> {};

TEST_P(DamagedFile, LoadsSafelyAndConsistently) {
    const Damaged& c = GetParam();
    const Bytes bytes = c.build();
    // A copy of exactly the file's size, so a read past its end is caught by
    // the sanitizers.
    std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    MeshSet set;
    // An empty vector is passed as a null pointer with size 0, so the loader is also called with
    // null input.
    set.loadMeshFromMemory(exact.empty() ? nullptr : exact.data(), exact.size());
    ASSERT_EQ(set.meshCount(), 1);
    const Mesh& mesh = *set.meshes[0];
    EXPECT_EQ(mesh.vertexCount(), c.vertexCount);
    EXPECT_EQ(mesh.faceCount(), c.faceCount);
    EXPECT_TRUE(facesReferToVertices(mesh));
}

// The generated names replace every character that is not a letter or digit with an underscore,
// because googletest accepts only letters, digits and underscores in parameter names.
INSTANTIATE_TEST_SUITE_P(MeshLoader, DamagedFile, ::testing::ValuesIn(damagedFiles),
                         [](const auto& testInfo) {
                             std::string name = testInfo.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// Dropping faces 0 and 2 must keep the others in file order: (2, 1, 0) and then (1, 2, 0).
TEST(MeshLoader, FacesKeepTheirOrderWhenBadOnesAreDropped) {
    MeshSet set;
    const Mesh& mesh = loadBytes(set, objectWith([](ChunkWriter& w) {
                                     writeVertexList(w, tri);
                                     beginFaceList(w, {{0, 1, 3}, {2, 1, 0}, {65535, 0, 1}, {1, 2, 0}});
                                     w.end();
                                 }));
    ASSERT_EQ(mesh.faceCount(), 2);
    EXPECT_EQ(mesh.faces[0].a, 2);
    EXPECT_EQ(mesh.faces[1].a, 1);
}

}  // namespace
