// The 3D Studio reader: the whole file is read into memory and walked as a
// tree of chunks, every read checked against the end of the chunk it lies in.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_reader.h"
#include "scene3d/chunk_ids.h"
#include "scene3d/mesh.h"

namespace {

constexpr size_t chunkHeaderSize = 6;
constexpr double fileUnitScale = 0.05;

// Objects and face lists hold further chunks and are walked recursively; a
// file nesting them deeper than any modelling tool does has the deeper ones
// skipped whole, so a crafted file cannot exhaust the stack.
constexpr int maxNesting = 32;

// Files are read up to this size; bytes beyond it are treated as absent.
constexpr size_t maxFileSize = size_t{64} << 20;

// The bits as they lie (std::bit_cast, which the web build's C++ library
// does not have yet).
float nextFloat(ByteReader& reader) {
    const uint32_t bits = reader.u32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A reader over the same bytes that ends at `limit` (at most where `reader`
// ends), standing where `reader` stands.
ByteReader until(const ByteReader& reader, size_t limit) {
    return ByteReader{reader.data, limit < reader.size ? limit : reader.size, reader.position};
}

// Reads a list: its count, then each record of `recordSize` bytes that lies
// whole before the end of the list's chunk, with `readRecord`. Returns true
// when the whole list as counted was read; a list cut short by its chunk
// keeps the records read in full, with the count lowered to match, so
// nothing in the Mesh is left unread. False also when the chunk has no room
// for the count.
template <typename Record, typename ReadRecord>
bool readList(ByteReader& list, size_t recordSize, std::vector<Record>& records, ReadRecord readRecord) {
    const uint16_t count = list.u16();
    if (list.ranOut) {
        return false;
    }
    const size_t available = list.remaining() / recordSize;
    const auto whole = static_cast<int32_t>(available < count ? available : count);
    records.assign(static_cast<size_t>(whole), Record{});
    for (Record& record : records) {
        readRecord(list, record);
    }
    return whole == count;
}

bool readVertexList(ByteReader& list, Mesh& mesh) {
    return readList(list, 12, mesh.vertices, [](ByteReader& in, Vertex& vertex) {
        const float x = nextFloat(in);
        const float y = nextFloat(in);
        const float z = nextFloat(in);
        Vec3 position{static_cast<float>(static_cast<double>(x) * fileUnitScale),
                      static_cast<float>(static_cast<double>(y) * fileUnitScale),
                      static_cast<float>(static_cast<double>(z) * fileUnitScale)};
        vertex.rest = position;
        vertex.rotated = position;
    });
}

bool readFaceList(ByteReader& list, Mesh& mesh) {
    return readList(list, 8, mesh.faces, [](ByteReader& in, Face& face) {
        face.a = in.u16();
        face.b = in.u16();
        face.c = in.u16();
        in.u16();  // the flags word is not used
    });
}

// Reads the list in the chunk that ends at `chunkEnd` with `readList`; the
// reader then stands after the list, or at the chunk's end when the list was
// cut short.
bool readListChunk(ByteReader& reader, size_t chunkEnd, Mesh& mesh, bool (*readList)(ByteReader&, Mesh&)) {
    ByteReader list = until(reader, chunkEnd);
    const bool whole = readList(list, mesh);
    reader.position = whole ? list.position : chunkEnd;
    return whole;
}

// Walks the chunks from the reader's position up to `end`. Every chunk's end
// is clamped to `end`, and every step moves forward by at least a header, so
// the walk ends; on return the reader stands at `end`.
void walkChunks(ByteReader& reader, size_t end, Mesh& mesh, int depth) {
    while (reader.position < end) {
        size_t start = reader.position;
        if (end - start < chunkHeaderSize) {
            break;  // a header cut off by its parent's end
        }
        uint16_t id = reader.u16();
        uint32_t length = reader.u32();
        if (length < chunkHeaderSize) {
            break;  // no way to find the next chunk: the rest of this level is dropped
        }
        size_t chunkEnd = length > end - start ? end : start + length;

        switch (id) {
        case Chunk::file:
        case Chunk::editor:
        case Chunk::triangleMesh:
            // Containers: their sub-chunks are read as part of this level.
            break;
        case Chunk::object: {
            ByteReader name = until(reader, chunkEnd);
            while (name.remaining() > 0 && name.u8() != 0) {
            }
            reader.position = name.position;
            if (depth < maxNesting) {
                walkChunks(reader, chunkEnd, mesh, depth + 1);
            }
            reader.position = chunkEnd;
            break;
        }
        case Chunk::vertexList:
            readListChunk(reader, chunkEnd, mesh, readVertexList);
            break;
        case Chunk::faceList:
            // Its sub-chunks (material and smoothing groups) are walked, and so skipped.
            if (readListChunk(reader, chunkEnd, mesh, readFaceList) && depth < maxNesting) {
                walkChunks(reader, chunkEnd, mesh, depth + 1);
            }
            reader.position = chunkEnd;
            break;
        default:
            reader.position = chunkEnd;
            break;
        }
    }
    reader.position = end;
}

// Keeps only the faces whose three corners exist, in their order, so that
// whatever the file held, every face index is below the vertex count.
void dropFacesWithMissingCorners(Mesh& mesh) {
    int32_t kept = 0;
    for (int32_t i = 0; i < mesh.faceCount(); ++i) {
        const Face& face = mesh.faces[i];
        if (face.a < mesh.vertexCount() && face.b < mesh.vertexCount() && face.c < mesh.vertexCount()) {
            mesh.faces[kept++] = face;
        }
    }
    mesh.faces.resize(static_cast<size_t>(kept));
}

}  // namespace

MeshSet::MeshSet() : materials(materialCapacity, Material{}) {}

void MeshSet::loadMeshFromMemory(const unsigned char* bytes, size_t size) {
    Mesh& mesh = *meshes.emplace_back(std::make_unique<Mesh>());

    if (size > maxFileSize) {
        size = maxFileSize;
    }
    ByteReader reader{bytes, size};
    walkChunks(reader, size, mesh, 0);
    dropFacesWithMissingCorners(mesh);
}

namespace {

// Why a model file's reading stopped on the system's `error`.
Status readingStopped(const char* path, int error) {
    const std::string file(path);
    if (error == EISDIR) return failure("the model file " + file + " is a folder, not a file");
    return failure("the model file " + file + " could not be read to its end (" + std::strerror(error) + ")");
}

}  // namespace

Result<ModelFileBytes> readModelFile(const char* path) {
    errno = 0;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return failure(std::string("cannot open the model file ") + path + ": " + std::strerror(errno));
    }
    ModelFileBytes read;
    std::vector<unsigned char>& bytes = read.bytes;
    // Read in blocks rather than trusting the file's reported length, so
    // pipes and special files are bounded too.
    constexpr size_t block = 65536;
    while (bytes.size() < maxFileSize) {
        size_t old = bytes.size();
        bytes.resize(old + block);
        errno = 0;
        size_t got = std::fread(bytes.data() + old, 1, block, file);
        bytes.resize(old + got);
        if (got < block) {
            if (std::ferror(file) != 0) read.complete = readingStopped(path, errno != 0 ? errno : EIO);
            break;
        }
    }
    std::fclose(file);
    return success(std::move(read));
}

ModelCheck checkModelBytes(const unsigned char* bytes, size_t size) {
    ModelCheck check;
    check.size = size;
    if (size == 0) {
        check.fault = ModelFault::empty;
        return check;
    }
    ByteReader reader{bytes, size};
    const uint16_t id = reader.u16();
    const uint32_t length = reader.u32();
    if (reader.ranOut || id != Chunk::file || length < chunkHeaderSize) {
        check.fault = ModelFault::notModelFile;
        return check;
    }
    check.declaredSize = length;
    if (length > size) check.fault = ModelFault::cutShort;
    return check;
}

Status MeshSet::loadMesh(const char* path) {
    const Result<ModelFileBytes> read = readModelFile(path);
    if (!read) return failureOf(read);
    loadMeshFromMemory(read.value.bytes.data(), read.value.bytes.size());
    return success();
}

bool MeshSet::addMaterial(int32_t red, int32_t green, int32_t blue, int32_t outlineAlpha,
                          int32_t mode) {
    if (materialCount >= materialCapacity) {
        return false;
    }
    Material& material = materials[materialCount];
    material.red = static_cast<uint8_t>(red);
    material.green = static_cast<uint8_t>(green);
    material.blue = static_cast<uint8_t>(blue);
    material.outlineAlpha = static_cast<uint8_t>(outlineAlpha);
    material.mode = mode;
    ++materialCount;
    return true;
}

void Mesh::assignMaterial(Material* material) {
    for (int32_t i = 0; i < faceCount(); ++i) {
        faces[i].material = material;
    }
}
