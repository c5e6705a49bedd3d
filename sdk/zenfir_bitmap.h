/*
 * Zenfir plug-in SDK: image and audio format records and small geometry
 * records, defined from their documented fields.
 *
 * BITMAPINFOHEADER and WAVEFORMATEX keep the field names every video and
 * audio programmer knows, so that format descriptions read as usual.  Both
 * are little-endian byte layouts: 40 bytes and 18 bytes (WAVEFORMATEX is
 * packed: 16 bytes of fixed fields followed directly by cbSize, and any
 * extra format bytes follow at offset 18).
 */
#pragma once

#include "zenfir_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Compression codes for biCompression (other values are four-character codes). */
#define ZF_BI_RGB 0u       /* uncompressed RGB, rows bottom-up when biHeight > 0 */
#define ZF_BI_BITFIELDS 3u /* uncompressed RGB with colour masks after the header */

/* Description of an uncompressed or compressed video frame. */
typedef struct BITMAPINFOHEADER {
    uint32_t biSize;          /* size of this header in bytes: 40 */
    int32_t biWidth;          /* image width in pixels */
    int32_t biHeight;         /* image height in pixels; positive = rows stored bottom-up */
    uint16_t biPlanes;        /* always 1 */
    uint16_t biBitCount;      /* bits per pixel (24 RGB, 32 RGBA, 16 YUY2, 48 YC48 ...) */
    uint32_t biCompression;   /* ZF_BI_RGB or the format's four-character code */
    uint32_t biSizeImage;     /* byte size of one frame; may be 0 for ZF_BI_RGB */
    int32_t biXPelsPerMeter;  /* horizontal resolution, usually 0 */
    int32_t biYPelsPerMeter;  /* vertical resolution, usually 0 */
    uint32_t biClrUsed;       /* colour-table entries that follow; 0 = default for biBitCount */
    uint32_t biClrImportant;  /* colour-table entries needed for display; 0 = all */
} BITMAPINFOHEADER;

/* One colour-table entry following a BITMAPINFOHEADER. */
typedef struct RGBQUAD {
    uint8_t rgbBlue;     /* blue intensity 0..255 */
    uint8_t rgbGreen;    /* green intensity 0..255 */
    uint8_t rgbRed;      /* red intensity 0..255 */
    uint8_t rgbReserved; /* 0 */
} RGBQUAD;

/* A header followed by its colour table or codec-specific data; the real
 * length is given wherever such a record is stored. */
typedef struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader; /* the format */
    RGBQUAD bmiColors[1];       /* first of biClrUsed entries (or codec data) */
} BITMAPINFO;

/* Format tag for wFormatTag. */
#define ZF_WAVE_FORMAT_PCM 1u /* integer PCM; cbSize is 0 */

#pragma pack(push, 1)
/* Description of an audio stream; extra format bytes (cbSize of them) follow
 * directly at offset 18. */
typedef struct WAVEFORMATEX {
    uint16_t wFormatTag;      /* ZF_WAVE_FORMAT_PCM or a codec's format tag */
    uint16_t nChannels;       /* number of channels (1 mono, 2 stereo) */
    uint32_t nSamplesPerSec;  /* samples per second per channel (Hz) */
    uint32_t nAvgBytesPerSec; /* average data rate in bytes per second */
    uint16_t nBlockAlign;     /* bytes of one sample frame (all channels); PCM: channels * bits / 8 */
    uint16_t wBitsPerSample;  /* bits per sample of one channel (8 or 16 for PCM) */
    uint16_t cbSize;          /* number of extra format bytes after this record */
} WAVEFORMATEX;
#pragma pack(pop)

/* A rectangle in pixels; right and bottom are exclusive. */
typedef struct ZF_RECT {
    int32_t left;   /* x of the first column */
    int32_t top;    /* y of the first row */
    int32_t right;  /* x one past the last column */
    int32_t bottom; /* y one past the last row */
} ZF_RECT;

/* A point in pixels. */
typedef struct ZF_POINT {
    int32_t x; /* column */
    int32_t y; /* row */
} ZF_POINT;

ZF_STATIC_ASSERT(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");
ZF_STATIC_ASSERT(sizeof(RGBQUAD) == 4, "RGBQUAD is 4 bytes");
ZF_STATIC_ASSERT(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes");
ZF_STATIC_ASSERT(sizeof(ZF_RECT) == 16, "ZF_RECT is 16 bytes");
ZF_STATIC_ASSERT(sizeof(ZF_POINT) == 8, "ZF_POINT is 8 bytes");

#ifdef __cplusplus
}
#endif
