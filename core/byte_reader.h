#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// Reads little-endian values from bytes in memory. Every byte past the end
// reads as 0 and marks the reader as having run out, so a loader can read a
// whole record and check once, and no file can make it read outside its
// bytes. Positions may be set past the end; they are kept at the end.
struct ByteReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    bool ranOut = false;

    size_t remaining() const { return position < size ? size - position : 0; }

    void seek(uint64_t offset) { position = offset < size ? static_cast<size_t>(offset) : size; }

    // Copies up to `count` bytes, zero-fills the rest of the destination and
    // returns the number copied.
    size_t read(void* destination, size_t count) {
        const size_t got = count < remaining() ? count : remaining();
        if (got > 0) std::memcpy(destination, data + position, got);
        if (got < count) {
            std::memset(static_cast<uint8_t*>(destination) + got, 0, count - got);
            ranOut = true;
        }
        position += got;
        return got;
    }

    uint8_t u8() {
        if (position >= size) {
            ranOut = true;
            return 0;
        }
        return data[position++];
    }

    uint16_t u16() {
        const uint16_t low = u8();
        return static_cast<uint16_t>(low | u8() << 8);
    }

    uint32_t u32() {
        const uint32_t low = u16();
        return low | static_cast<uint32_t>(u16()) << 16;
    }
};
