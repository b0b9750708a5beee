// Turning and drawing the meshes: perspective projection, one flat brightness
// per face from a fixed light, and the three material modes. Faces are drawn
// in their stored order with no depth sorting.
#include <algorithm>
#include <cmath>

#include "core/frame_buffer.h"
#include "raster/blit.h"
#include "raster/pixel_ops.h"
#include "scene3d/mesh.h"
#include "scene3d/scene_math.h"

void Vec3::normalize() {
    double length = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y +
                              static_cast<double>(z) * z);
    x = roundToFloat(x / length);
    y = roundToFloat(y / length);
    z = roundToFloat(z / length);
}

double Vec3::dot(const Vec3& other) const {
    return static_cast<double>(x) * other.x + static_cast<double>(y) * other.y +
           static_cast<double>(z) * other.z;
}

void Mesh::rotate(float angleX, float angleY, float angleZ) {
    const Turn turn(angleX, angleY, angleZ);
    for (Vertex& vertex : vertices) {
        vertex.rotated = turn.apply(vertex.rest);
    }
}

namespace {

constexpr double projectionScale = 128.0;

// Projected corners farther than this from the screen are not drawn: their
// 16.16 form would not fit in 32 bits, and no visible face reaches that far.
constexpr double screenGuard = 16384.0;

struct ScreenPoint {
    int32_t x;
    int32_t y;
};

// False when the corner is at or behind the viewer or projects absurdly far
// off screen (including non-finite positions from a damaged file).
bool project(const Mesh& mesh, const Vec3& p, ScreenPoint& out) {
    double depth = static_cast<double>(p.z) + mesh.distance;
    if (!(depth > 0.0)) {
        return false;
    }
    double sx = p.x * projectionScale / depth + mesh.centreX;
    double sy = p.y * projectionScale / depth + mesh.centreY;
    if (!(std::fabs(sx) < screenGuard) || !(std::fabs(sy) < screenGuard)) {
        return false;
    }
    out.x = static_cast<int32_t>(sx);
    out.y = static_cast<int32_t>(sy);
    return true;
}

bool onScreen(const ScreenPoint& p) {
    return p.x >= 0 && p.x < frameWidth && p.y >= 0 && p.y < frameHeight;
}

// Brightness 0..1 of a face from the light. A face without a normal gets the
// darkest colour. The light is normalised for every face that has one, as it
// always was: the same bits each time only once it is of unit length.
double shade(const Vec3& a, const Vec3& b, const Vec3& c, Vec3& light) {
    Vec3 n{};
    if (!faceNormal(a, b, c, n)) {
        return 0.0;
    }
    light.normalize();
    double k = (n.dot(light) + 1.0) * 0.5;
    return k < 0.0 ? 0.0 : (k > 1.0 ? 1.0 : k);
}

// What every face drawn by one render call shares.
struct FaceDrawing {
    uint32_t* frame;
    const uint32_t* glow;
    int32_t faceAlpha;
    int32_t spriteSize;
    Vec3 light;
    // The glow sampled at its size once for the call, when it could be.
    ScaledSprite scaledGlow;
    bool glowScaled;
};

void drawShadedFace(FaceDrawing& d, const Material& material, const Vec3 (&corners)[3],
                    const ScreenPoint (&points)[3]) {
    const ScreenPoint& pa = points[0];
    const ScreenPoint& pb = points[1];
    const ScreenPoint& pc = points[2];
    double k = shade(corners[0], corners[1], corners[2], d.light);
    int32_t red = static_cast<int32_t>(k * material.red);
    int32_t green = static_cast<int32_t>(k * material.green);
    int32_t blue = static_cast<int32_t>(k * material.blue);
    fillTriangle(d.frame, pa.x * 65536, pa.y, pb.x * 65536, pb.y, pc.x * 65536, pc.y, red, green, blue,
                 d.faceAlpha);
    if (material.mode == FilledGlow && d.glowScaled) {
        blitScaledSpriteAdditive(d.frame, d.scaledGlow, pa.x, pa.y, 0, frameHeight);
    } else if (material.mode == FilledGlow && d.spriteSize > 0) {
        // Larger than the sprite itself: no sampled copy, so sampled as it is
        // drawn.
        blitSpriteAdditive(d.frame, d.glow, pa.x, pa.y, d.spriteSize, d.spriteSize, 0, 0, frameHeight);
    }
}

void drawFace(FaceDrawing& d, const Material& material, const Vec3 (&corners)[3], const ScreenPoint (&points)[3]) {
    switch (material.mode) {
    case Filled:
    case FilledGlow:
        drawShadedFace(d, material, corners, points);
        break;
    case Outline: {
        const ScreenPoint& pa = points[0];
        const ScreenPoint& pb = points[1];
        const ScreenPoint& pc = points[2];
        // Outlines are not clipped by the line drawer, so a face reaching off
        // screen is left out whole.
        if (onScreen(pa) && onScreen(pb) && onScreen(pc)) {
            drawTriangleOutline(d.frame, pa.x, pa.y, pb.x, pb.y, pc.x, pc.y, material.red, material.green,
                                material.blue, material.outlineAlpha);
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace

bool faceNormal(const Vec3& a, const Vec3& b, const Vec3& c, Vec3& normal) {
    double e1x = static_cast<double>(b.x) - a.x;
    double e1y = static_cast<double>(b.y) - a.y;
    double e1z = static_cast<double>(b.z) - a.z;
    double e2x = static_cast<double>(c.x) - a.x;
    double e2y = static_cast<double>(c.y) - a.y;
    double e2z = static_cast<double>(c.z) - a.z;
    double nx = e1y * e2z - e1z * e2y;
    double ny = e1z * e2x - e1x * e2z;
    double nz = e1x * e2y - e1y * e2x;
    // Corners far beyond any sane model give a cross product too large for a
    // float; its direction is all that matters, so bring it into range.
    double largest = std::max({std::fabs(nx), std::fabs(ny), std::fabs(nz)});
    if (largest > 1e30 && std::isfinite(largest)) {
        nx /= largest;
        ny /= largest;
        nz /= largest;
    }
    // The length and the direction are taken from the normal as rounded to
    // float, never from the wider cross product.
    normal = Vec3{roundToFloat(nx), roundToFloat(ny), roundToFloat(nz)};
    double lengthSquared = static_cast<double>(normal.x) * normal.x + static_cast<double>(normal.y) * normal.y +
                           static_cast<double>(normal.z) * normal.z;
    if (!(lengthSquared > 0.0) || !std::isfinite(lengthSquared)) {
        normal = Vec3{0.0f, 0.0f, 0.0f};
        return false;
    }
    normal.normalize();
    return true;
}

void MeshSet::projectCorners(const Mesh& mesh) {
    screenCorners.resize(mesh.vertices.size());
    for (size_t v = 0; v < mesh.vertices.size(); ++v) {
        ScreenPoint p{};
        const bool visible = project(mesh, mesh.vertices[v].rotated, p);
        screenCorners[v] = ScreenCorner{p.x, p.y, visible};
    }
}

void MeshSet::render(uint32_t* frame, const uint32_t* glow, int32_t faceAlpha, int32_t glowSize) {
    FaceDrawing drawing{frame, glow, faceAlpha, glowSize & 0xFF, Vec3{-213.0f, 0.0f, -5.0f}, {}, false};
    // Every glow of the call has the same size: the sprite is sampled at it once.
    drawing.glowScaled =
        drawing.spriteSize > 0 && scaleSprite(drawing.scaledGlow, glow, drawing.spriteSize, drawing.spriteSize, 0);
    for (int32_t m = 0; m < meshCount(); ++m) {
        const Mesh& mesh = *meshes[m];
        projectCorners(mesh);
        for (const Face& face : mesh.faces) {
            if (face.material == nullptr) {
                continue;
            }
            const ScreenCorner& ca = screenCorners[face.a];
            const ScreenCorner& cb = screenCorners[face.b];
            const ScreenCorner& cc = screenCorners[face.c];
            if (!ca.visible || !cb.visible || !cc.visible) {
                continue;
            }
            const Vec3 corners[3] = {mesh.vertices[face.a].rotated, mesh.vertices[face.b].rotated,
                                     mesh.vertices[face.c].rotated};
            const ScreenPoint points[3] = {{ca.x, ca.y}, {cb.x, cb.y}, {cc.x, cc.y}};
            drawFace(drawing, *face.material, corners, points);
        }
    }
}
