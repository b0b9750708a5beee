#pragma once
#include <cstdint>

// The chunk ids of a 3D Studio file: those the mesh loader reads, and those a
// modelling program writes around them, which the model generator writes and
// the tests put in the loader's way.
namespace Chunk {
constexpr uint16_t file = 0x4D4D;  // the main chunk: the whole file
constexpr uint16_t fileVersion = 0x0002;
constexpr uint16_t colour24 = 0x0011;
constexpr uint16_t percentage = 0x0030;
constexpr uint16_t masterScale = 0x0100;
constexpr uint16_t editor = 0x3D3D;
constexpr uint16_t editorVersion = 0x3D3E;
constexpr uint16_t object = 0x4000;  // a name, then its kind: a mesh, a light, a camera
constexpr uint16_t triangleMesh = 0x4100;
constexpr uint16_t vertexList = 0x4110;
constexpr uint16_t faceList = 0x4120;
constexpr uint16_t faceMaterial = 0x4130;
constexpr uint16_t mappingList = 0x4140;
constexpr uint16_t smoothingGroups = 0x4150;
constexpr uint16_t localAxis = 0x4160;
constexpr uint16_t meshColour = 0x4165;
constexpr uint16_t textureInfo = 0x4170;
constexpr uint16_t light = 0x4600;
constexpr uint16_t camera = 0x4700;
constexpr uint16_t materialName = 0xA000;
constexpr uint16_t ambientColour = 0xA010;  // diffuse and specular follow, 0x10 apart
constexpr uint16_t shininess = 0xA040;
constexpr uint16_t material = 0xAFFF;
constexpr uint16_t keyframer = 0xB000;
constexpr uint16_t objectNode = 0xB002;
constexpr uint16_t activeFrames = 0xB008;
constexpr uint16_t currentFrame = 0xB009;
constexpr uint16_t keyframerHeader = 0xB00A;
constexpr uint16_t nodeHeader = 0xB010;
constexpr uint16_t pivot = 0xB013;
constexpr uint16_t rotationTrack = 0xB021;
constexpr uint16_t nodeId = 0xB030;
}  // namespace Chunk
