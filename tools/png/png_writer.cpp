/*
 * Writes 8-bit RGB or greyscale PNG files, and reads any PNG back as 0x00RRGGBB pixels. Both
 * writers check their arguments, then pass a WriteJob to writeRows. writeRows writes to the path
 * that outputBegin prepares and calls outputFinish only after libpng and fclose have both
 * succeeded. The reader uses libpng's simplified API with RGB output and packs each pixel's three
 * bytes into one word.
 */
#include "png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "output_file.h"

namespace {

// libpng reports errors by long jump; everything that must be released
// afterwards lives outside the jumping function's frame.
struct WriteJob {
    const char* path;
    int width;
    int height;
    int colourType;
    int bytesPerPixel;
    const unsigned char* rows;  // tightly packed
};

constexpr const char* notAPicture = "a picture needs its pixels, a positive width and height, and a name";

Status writeRows(const WriteJob& job) {
    OutputFile output;
    if (Status begun = outputBegin(output, job.path); !begun) return begun;
    std::FILE* file = std::fopen(output.writePath.c_str(), "wb");
    if (file == nullptr) return failure(std::string("cannot write ") + job.path + ": " + std::strerror(errno));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Volatile because it is assigned after setjmp. A libpng error that jumps back leaves it
    // false.
    volatile bool ok = false;
    if (png != nullptr && info != nullptr) {
        // The first pass returns 0. A libpng error long-jumps back here with a nonzero value,
        // which skips straight to cleanup.
        if (setjmp(png_jmpbuf(png)) == 0) {
            png_init_io(png, file);
            png_set_IHDR(png, info, static_cast<png_uint_32>(job.width), static_cast<png_uint_32>(job.height), 8,
                         job.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                         PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
            // Rows have no padding, so a 640-wide RGB image steps 640 * 3 = 1920 bytes per row.
            const size_t stride = static_cast<size_t>(job.width) * static_cast<size_t>(job.bytesPerPixel);
            for (int y = 0; y < job.height; ++y)
                png_write_row(png, job.rows + static_cast<size_t>(y) * stride);
            png_write_end(png, nullptr);
            ok = true;
        }
    }
    // Cleanup runs whether writing finished or jumped out.
    png_destroy_write_struct(&png, &info);
    // A failed close also counts as a failure, so the earlier name is not replaced by a file that
    // may be incomplete.
    if (std::fclose(file) != 0) ok = false;
    // Kept only whole: a failure leaves what had that name before.
    if (!ok) return failure(std::string("writing ") + job.path + " failed");
    return outputFinish(output);
}

}  // namespace

Status writeFramePng(const char* path, const uint32_t* pixels, int width, int height) {
    if (path == nullptr || pixels == nullptr || width <= 0 || height <= 0) return failure(notAPicture);
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (size_t i = 0, n = static_cast<size_t>(width) * static_cast<size_t>(height); i < n; ++i) {
        // For pixel 0x00112233 the bytes become 0x11, 0x22, 0x33, and the top byte is discarded.
        rgb[i * 3 + 0] = static_cast<unsigned char>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<unsigned char>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<unsigned char>(pixels[i]);
    }
    return writeRows({path, width, height, PNG_COLOR_TYPE_RGB, 3, rgb.data()});
}

Status writeGreyPng(const char* path, const unsigned char* grey, int width, int height) {
    if (path == nullptr || grey == nullptr || width <= 0 || height <= 0) return failure(notAPicture);
    return writeRows({path, width, height, PNG_COLOR_TYPE_GRAY, 1, grey});
}

bool readFramePng(const char* path, std::vector<uint32_t>& pixels, int& width, int& height) {
    if (path == nullptr) return false;
    png_image image;
    // The simplified API needs a zeroed struct with its version set before begin_read.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path) == 0) return false;
    image.format = PNG_FORMAT_RGB;
    // PNG_IMAGE_SIZE uses the RGB format set just above, so the buffer holds 3 bytes per pixel.
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return false;
    }
    // Outputs are written only after a successful read, so on failure the caller's vector and
    // sizes are left untouched.
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = (static_cast<uint32_t>(rgb[i * 3]) << 16) | (static_cast<uint32_t>(rgb[i * 3 + 1]) << 8) |
                    rgb[i * 3 + 2];
    }
    return true;
}
