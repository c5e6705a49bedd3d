/* A filter plug-in built from the SDK headers alone that uses the host's image, text and
 * media services as a plug-in author would.  Its filter draws a fixed text into every
 * frame (so that the program and the frame server can be compared); service_probe_run
 * goes through slots 52 to 65 and reports every check that did not hold. */
#include <stdio.h>
#include <string.h>

#include "sdk/zenfir_filter.h"

/* What the filter draws: the text, its place and colour. */
#define PROBE_TEXT "Zenfir 57\nAg"
/* The frame comparison in probe_plugin_test.cpp repeats this position and the text as literals to
   work out the box the drawing must stay in, so change them together. */
#define PROBE_X 3
#define PROBE_Y 2

/* The measured size is required by the call but not used; the result of the drawing becomes the
   filter's own result. */
static ZF_BOOL ZF_API probe_proc(FILTER *fp, FILTER_FRAME_INFO *fi)
{
    int32_t w = 0, h = 0;
    return fp->services->host_text_draw(fi->image, PROBE_X, PROBE_Y, PROBE_TEXT, 255, 255, 0, 0, NULL, &w, &h);
}

static FILTER probe = {.flags = FF_ALWAYS_ON, .filter_name = "Service probe", .func_proc = probe_proc};

ZF_EXPORT FILTER *ZF_API GetFilterTable(void) { return &probe; }

/* The report: one line per failed check. */
typedef struct {
    char *text;
    int size;
    /* Characters written so far without the terminator; check() keeps it at most size - 1. */
    int used;
    /* Counts failures whose line no longer fits in the text as well, so it can exceed the number
       of lines. */
    int failures;
} REPORT;

static void check(REPORT *r, int ok, const char *what)
{
    if (ok) return;
    ++r->failures;
    if (r->used < r->size - 1) {
        /* snprintf returns the length it wanted, not what it wrote. With size 10, used 4 and an
           8-character name it returns 9, which makes used 13, and the next line cuts that back to
           9, the place of the terminator. */
        int n = snprintf(r->text + r->used, (size_t)(r->size - r->used), "%s\n", what);
        if (n > 0) r->used += n;
        if (r->used > r->size - 1) r->used = r->size - 1;
    }
}

static void check_images(const HOST_SERVICES *h, const char *bmp_path, REPORT *r)
{
    HOST_SYSTEM_INFO sys;
    YC48_PIXEL *a = h->host_image_alloc();
    YC48_PIXEL *b = h->host_image_alloc();
    int32_t w = -1, hh = -1, x, y;
    check(r, a && b, "52: images allocated");
    if (!a || !b) return;
    h->host_system_info(NULL, &sys);
    /* Both images get the same gradient; the pixel at x 10, y 40 is {160, 64, 0}. Rows are
       buffer_width apart, which need not equal the visible max_width. */
    for (y = 0; y < sys.max_height; ++y)
        for (x = 0; x < sys.max_width; ++x) {
            YC48_PIXEL p = {(int16_t)(x * 16), (int16_t)(y * 8 - 256), 0};
            a[y * sys.buffer_width + x] = p;
            b[y * sys.buffer_width + x] = p;
        }
    /* Without an image the call only reports the size, here that of the 5×3 file the test writes;
       the next call does the loading. */
    check(r, h->host_bmp_load(NULL, bmp_path, &w, &hh) && w == 5 && hh == 3, "54: BMP size");
    check(r, h->host_bmp_load(a, bmp_path, &w, &hh), "54: BMP load");
    check(r, !h->host_bmp_load(a, "/nonexistent/probe.bmp", &w, &hh), "54: a missing BMP fails");

    check(r, !h->host_image_resize(a, 0, 10, NULL, 0, 0, 8, 8), "55: zero width refused");
    check(r, !h->host_image_resize(a, 10, 10, NULL, 0, 0, -8, 8), "55: negative source refused");
    check(r, h->host_image_resize(a, sys.max_width / 2, sys.max_height / 2, b, 0, 0, sys.max_width, sys.max_height),
          "55: halving from another image");
    check(r, h->host_image_resize(a, sys.max_width * 4, sys.max_height * 4, NULL, 0, 0, 8, 8),
          "55: a target beyond the largest picture is cut");

    check(r, h->host_image_blend(a, -5, -5, b, 0, 0, 20, 20, 0), "56: copy at a negative place");
    check(r, h->host_image_blend(a, 2, 2, NULL, 0, 0, 16, 16, 2048), "56: blend within one image");
    /* Place plus size is 4000000000, beyond the int32_t limit of 2147483647, so clipping that adds
       the two in 32 bits would overflow. */
    check(r, h->host_image_blend(a, 2000000000, 2000000000, b, 0, 0, 2000000000, 2000000000, 0),
          "56: a place past the picture is nothing to do");
    check(r, h->host_image_blend(a, 0, 0, b, -2000000000, 5, 16, 16, 9999), "56: clamped transparency");

    /* Cleared so that the values can only come from this call. They are the reference for the
       drawing and the font checks below. */
    w = hh = 0;
    check(r, h->host_text_draw(NULL, 0, 0, PROBE_TEXT, 0, 0, 0, 0, NULL, &w, &hh) && w > 0 && hh > 0,
          "57: text measured");
    {
        int32_t w2 = 0, h2 = 0;
        /* Starts outside the picture at -3, -3, yet must report the size of the whole text, not of
           the part that is visible. */
        check(r, h->host_text_draw(a, -3, -3, PROBE_TEXT, 255, 0, 0, 1000, NULL, &w2, &h2) && w2 == w && h2 == hh,
              "57: drawing reports the measured size");
    }
    {
        ZF_FONT font;
        int32_t w3 = 0, h3 = 0;
        /* Clears the fields that are not set below, so the host reads no leftover stack data. */
        memset(&font, 0, sizeof font);
        font.size = sizeof font;
        font.pixel_height = 32;
        font.weight = 700;
        strcpy(font.family, "sans-serif");
        /* hh covers the two lines of PROBE_TEXT, so half of it stands for one line in the default
           font. If hh is 30, the single line here must be taller than 15. */
        check(r, h->host_text_draw(NULL, 0, 0, "Ag", 0, 0, 0, 0, &font, &w3, &h3) && h3 > hh / 2,
              "57: a larger bold font");
        /* The record tells its own size, and a value other than sizeof font must make the host
           refuse it. */
        font.size = 12;
        check(r, !h->host_text_draw(NULL, 0, 0, "Ag", 0, 0, 0, 0, &font, &w3, &h3), "57: a font record of another size");
        check(r, sys.ui_font != NULL, "40: the user-interface font");
    }
    check(r, h->host_image_free(a) && h->host_image_free(b), "53: images freed");
}

/* One handle goes through opening, reading, a rate change and closing, in that order: the reads
   rely on the original 44100 Hz stereo, and the last checks need the handle already closed. */
static void check_media(const HOST_SERVICES *h, const char *media_path, REPORT *r)
{
    MEDIA_INFO info;
    ZF_MEDIA_HANDLE m, more[64];
    YC48_PIXEL *image = h->host_image_alloc();
    /* Static because 65536 samples take 128 KiB, a lot for a plug-in to put on its caller's stack. */
    static int16_t audio[1 << 16];
    int opened = 0, i, foreign = 0;
    int32_t count, half;

    check(r, h->host_media_filter(HOST_MEDIA_FILTER_VIDEO) != NULL, "63: video file list");
    check(r, h->host_media_filter(HOST_MEDIA_FILTER_AUDIO) != NULL, "63: audio file list");
    check(r, h->host_media_filter(2) == NULL, "63: no list of another kind");
    check(r, h->host_media_open("/nonexistent/clip.avi", &info, 0) == NULL, "58: a missing file fails");

    /* A non-zero fill, so a field the open leaves unwritten fails the checks below, the null file
       name included. */
    memset(&info, 0x55, sizeof info);
    m = h->host_media_open(media_path, &info, 0);
    check(r, m != NULL, "58: opened");
    if (!m || !image) return;
    check(r, info.file_name == NULL, "58: no file name");
    check(r, info.media_flags == (MEDIA_INFO_VIDEO | MEDIA_INFO_AUDIO), "58: video and audio");
    check(r, info.width == 64 && info.height == 48 && info.frame_count == 10, "58: video values");
    check(r, info.sample_rate == 44100 && info.channels == 2, "58: audio values");
    check(r, info.sample_count > 20000 && info.sample_count <= 44100, "58: sample count");

    check(r, h->host_media_video(m, image, 0), "60: frame 0");
    check(r, !h->host_media_video(m, image, -1), "60: frame -1 refused");
    check(r, !h->host_media_video(m, image, info.frame_count), "60: a frame past the end refused");
    check(r, h->host_media_frame(m, 3) != NULL, "62: frame pointer");
    check(r, h->host_media_frame(m, info.frame_count) == NULL, "62: no pointer past the end");
    /* At 10 frames a second one frame spans 4410 of the 44100 samples, and a stereo 16-bit sample
       takes 4 bytes: 17640. Slot 64 below counts samples instead. */
    check(r, h->host_media_audio(m, audio, 0) == 4410 * 4, "61: the audio of one frame");

    /* The range -50 to 49 has only 50 samples inside the file. */
    check(r, h->host_media_samples(m, -50, 100, audio) == 50, "64: a negative start is cut");
    check(r, h->host_media_samples(m, info.sample_count - 10, 100, audio) == 10, "64: the end is cut");
    check(r, h->host_media_samples(m, info.sample_count, 100, audio) == 0, "64: nothing past the end");
    check(r, h->host_media_samples(m, 0, -1, audio) == 0, "64: a negative count");

    check(r, h->host_media_rate(m, 0, 2) == 0, "65: rate 0 refused");
    check(r, h->host_media_rate(m, 22050, 0) == 0, "65: no channels refused");
    half = h->host_media_rate(m, 22050, 1);
    /* For 44100 samples the count at 22050 Hz may be 22049 to 22051, which leaves one sample for
       rounding. */
    check(r, half >= info.sample_count / 2 - 1 && half <= info.sample_count / 2 + 1, "65: half the rate");
    count = h->host_media_samples(m, 0, 1000, audio);
    check(r, count == 1000, "64: samples after the rate change");

    /* Bounded: some open fails before 64 are open; all of them close. */
    for (i = 0; i < 64; ++i) {
        /* m stays open meanwhile and takes part in any limit on open files. Stopping at the first
           failure keeps the valid handles in more[0] to more[opened - 1]. */
        more[i] = h->host_media_open(media_path, NULL, MEDIA_OPEN_NO_AUDIO);
        if (!more[i]) break;
        ++opened;
    }
    check(r, opened < 64, "58: the number of open files is bounded");
    for (i = 0; i < opened; ++i) check(r, h->host_media_close(more[i]), "59: closed");

    check(r, h->host_media_close(m), "59: closed");
    /* m keeps its old value after the close, so this and the calls below check that a stale handle
       is turned down. */
    check(r, !h->host_media_close(m), "59: a closed handle fails");
    check(r, !h->host_media_video(m, image, 0), "60: a closed handle fails");
    check(r, h->host_media_audio(m, audio, 0) == 0, "61: a closed handle fails");
    check(r, h->host_media_frame(m, 0) == NULL, "62: a closed handle fails");
    check(r, h->host_media_samples(m, 0, 10, audio) == 0, "64: a closed handle fails");
    check(r, h->host_media_rate(m, 44100, 2) == 0, "65: a closed handle fails");
    /* The address of a local int: readable memory, but not something an open returned. */
    check(r, !h->host_media_video((ZF_MEDIA_HANDLE)&foreign, image, 0), "60: a foreign handle fails");
    check(r, !h->host_media_close((ZF_MEDIA_HANDLE)&foreign), "59: a foreign handle fails");
    check(r, !h->host_media_close(NULL), "59: no handle fails");
    /* Freed last because the failing video reads above are still given this image. */
    h->host_image_free(image);
}

/* Runs every check; returns the number that failed, their names in report. */
ZF_EXPORT int service_probe_run(const HOST_SERVICES *h, const char *media_path, const char *bmp_path, char *report,
                                int report_size)
{
    REPORT r = {report, report_size, 0, 0};
    /* Gives the caller a valid empty string when every check holds. With a size of 0 nothing is
       written, here or in check(). */
    if (report_size > 0) report[0] = '\0';
    check_images(h, bmp_path, &r);
    check_media(h, media_path, &r);
    return r.failures;
}
