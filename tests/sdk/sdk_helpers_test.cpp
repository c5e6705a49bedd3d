// The small helpers of the SDK headers that plug-ins compute with.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sdk/zenfir_bitmap.h"
#include "sdk/zenfir_filter.h"
#include "sdk/zenfir_vfapi.h"

namespace {

TEST(SdkHelpers, FrameReferencesDecodeWithTheBias)
{
    struct Case {
        uint32_t ref;
        int32_t file;
        int32_t frame;
    };
    const Case cases[] = {
        {0, 0, 0},
        {100, 0, 100},
        {(5u << 24) + 1234, 5, 1234},
        {(63u << 24) + 0xFFFFFEu - 256, 63, 0xFFFFFE - 256},
        {16777215u, 1, -1},              // one before frame 0 of file 1
        {(1u << 24) - 256, 1, -256},     // the furthest a reference may step back
        {0xFFFFFF00u, 0, -256},          // file 0, 256 frames before the start
        {(2u << 24) - 257, 1, 0xFFFFFF - 256},  // file 2 stepped back 257 frames lands in file 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZF_FRAME_REF_FILE(c.ref), c.file) << c.ref;
        EXPECT_EQ(ZF_FRAME_REF_FRAME(c.ref), c.frame) << c.ref;
    }
}

TEST(SdkHelpers, MousePositionsInLparamAreSigned16BitPairs)
{
    struct Case {
        int32_t x, y;
    };
    for (const Case c : {Case{0, 0}, Case{10, 20}, Case{-5, 7}, Case{32767, -32768}, Case{-1, -1}}) {
        const ZF_LPARAM lp = static_cast<ZF_LPARAM>((static_cast<uint32_t>(c.y) << 16) | (static_cast<uint32_t>(c.x) & 0xFFFF));
        EXPECT_EQ(ZF_LPARAM_X(lp), c.x);
        EXPECT_EQ(ZF_LPARAM_Y(lp), c.y);
    }
}

TEST(SdkHelpers, VfapiSplitsValuesSignExtended)
{
    for (int64_t v : {int64_t{0}, int64_t{5}, int64_t{-1}, int64_t{-300}, int64_t{0x123456789}, INT64_MIN}) {
        EXPECT_EQ(VFAPI_JOIN64(VFAPI_LOW32(v), VFAPI_HIGH32(v)), v);
    }
    // A negative 32-bit frame number becomes a negative 64-bit one.
    const int32_t frame = -2;
    EXPECT_EQ(VFAPI_HIGH32(frame), 0xFFFFFFFFu);
    EXPECT_EQ(VFAPI_LOW32(frame), 0xFFFFFFFEu);
}

TEST(SdkHelpers, ImageOriginLeavesFourLinesAndFourPixelsOfMargin)
{
    // The allocation is line_bytes * (height + 8) + 16; the origin leaves
    // room to read 4 lines above and below and a few pixels either side.
    for (int pixel_size : {6, 2}) {
        for (int max_width : {320, 1920}) {
            const int line_bytes = (max_width + 8) * pixel_size;
            const int origin = ZF_IMAGE_ORIGIN_OFFSET(line_bytes, pixel_size);
            EXPECT_EQ(origin, (max_width + 9) * pixel_size * 4 + 8);
            EXPECT_GE(origin - 4 * line_bytes, 4 * pixel_size);
            const int max_height = 240;
            const int block = line_bytes * (max_height + 8) + 16;
            const int last_read = origin + (max_height + 3) * line_bytes + (max_width + 4) * pixel_size;
            EXPECT_LE(last_read, block);
        }
    }
}

TEST(SdkHelpers, WaveFormatExtraBytesFollowAtOffset18)
{
    // A format with extra bytes is stored as one block: the record, then cbSize bytes.
    std::vector<unsigned char> block(sizeof(WAVEFORMATEX) + 2);
    WAVEFORMATEX wave{};
    wave.wFormatTag = 0x55;
    wave.cbSize = 2;
    std::memcpy(block.data(), &wave, sizeof wave);
    block[18] = 0xAB;
    block[19] = 0xCD;
    EXPECT_EQ(block.size(), 20u);
    EXPECT_EQ(block[16], 2);  // cbSize, little-endian
    EXPECT_EQ(block[0], 0x55);
}

}  // namespace
