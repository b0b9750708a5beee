#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"

struct Vec3 {
    float x;
    float y;
    float z;
    void normalize();
    double dot(const Vec3& other) const;
};

struct Vertex {
    Vec3 rest;
    Vec3 rotated;
};

struct Material;

struct Face {
    Material* material;
    int32_t a;
    int32_t b;
    int32_t c;
};

// The unit normal of the triangle (a, b, c) as the shading takes it: the
// cross product rounded to float, then normalised. False, with a zero normal,
// for a face without area (or with corners beyond any sane model).
bool faceNormal(const Vec3& a, const Vec3& b, const Vec3& c, Vec3& normal);

enum MaterialMode : int32_t { Filled = 0, FilledGlow = 2, Outline = 3 };

struct Material {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t outlineAlpha;
    int32_t mode;
};

class Mesh {
public:
    void rotate(float angleX, float angleY, float angleZ);
    void assignMaterial(Material* material);

    int32_t vertexCount() const { return static_cast<int32_t>(vertices.size()); }
    int32_t faceCount() const { return static_cast<int32_t>(faces.size()); }

    std::vector<Vertex> vertices;
    std::vector<Face> faces;
    float centreX = 0;
    float centreY = 0;
    float distance = 0;
};

constexpr int32_t materialCapacity = 100;

class MeshSet {
public:
    MeshSet();
    // Faces point into the Material table: a copy would point into the original's.
    MeshSet(const MeshSet&) = delete;
    MeshSet& operator=(const MeshSet&) = delete;
    int32_t meshCount() const { return static_cast<int32_t>(meshes.size()); }
    // Reads the 3D Studio file at `path` into one new Mesh; refused, with the
    // reason, when the file cannot be opened.
    Status loadMesh(const char* path);
    // The same from a file image already in memory: walks the bytes with
    // bounds, so any input is safe. Always appends exactly one Mesh.
    void loadMeshFromMemory(const unsigned char* bytes, size_t size);
    // Returns false when the table is full.
    bool addMaterial(int32_t red, int32_t green, int32_t blue, int32_t outlineAlpha, int32_t mode);
    void render(uint32_t* frame, const uint32_t* glow, int32_t faceAlpha, int32_t glowSize);

    std::vector<std::unique_ptr<Mesh>> meshes;
    std::vector<Material> materials;  // materialCapacity entries, never moved: faces point into it
    int32_t materialCount = 0;

private:
    // Works out the screen corners of `mesh` into screenCorners.
    void projectCorners(const Mesh& mesh);

    // Scratch of render: each vertex's screen point, worked out once per
    // frame rather than once for every face that uses it; kept between
    // frames so that drawing allocates nothing once it has grown.
    struct ScreenCorner {
        int32_t x;
        int32_t y;
        bool visible;
    };
    std::vector<ScreenCorner> screenCorners;
};

void fillTriangle(uint32_t* frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                  int32_t y2, int32_t red, int32_t green, int32_t blue, int32_t alpha);

// What reading a model file gave: the whole file up to the loader's limit,
// or what came before a read error, which `complete` then tells in the
// user's words (a folder is named as one).
struct ModelFileBytes {
    std::vector<unsigned char> bytes;
    Status complete;
};

// Reads the model file at `path` in blocks (so that pipes and special files
// are bounded too) up to the loader's limit; refused, with the reason, when
// it cannot be opened.
Result<ModelFileBytes> readModelFile(const char* path);

// What is wrong with a model file's bytes, as far as its first chunk tells:
// nothing, nothing at all in it, no 3D Studio main chunk at its start, or
// fewer bytes than that chunk says the file holds.
enum class ModelFault { none, empty, notModelFile, cutShort };
struct ModelCheck {
    ModelFault fault = ModelFault::none;
    size_t size = 0;          // bytes in the file
    size_t declaredSize = 0;  // bytes its main chunk says it holds
};
ModelCheck checkModelBytes(const unsigned char* bytes, size_t size);

// Where loadModelOrExit finds the model file `path`: the first of the places
// it looks in (`places`, full paths) that holds anything of that name, or
// an empty string when none does.
std::string findModelFile(const char* path, std::vector<std::string>& places);

// Loads the show's model file into `set`. A bare name is looked for in the
// working folder, then beside the program. When no file of that name can be
// opened, tells the user on standard error where it looked (full paths),
// then shows "cannot open 3ds-file" (caption "multimedia error") and ends the
// process with exit code 1; call it before the display is opened. A file
// that is there but damaged (a folder, empty, not a 3D Studio file, cut
// short, holding no object) is named on standard error with what is wrong,
// and loaded for what it holds: the show plays on without its object, or
// with what is left of it.
void loadModelOrExit(MeshSet& set, const char* path);
