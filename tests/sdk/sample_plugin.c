/*
 * A plug-in library written in plain C against the SDK headers: one filter
 * (and a list of two), an input reader, an output writer, a colour entry and
 * a VFAPI reader.  The SDK test loads it the way the host loads plug-ins and
 * checks that C and C++ agree on every record and call.
 *
 * It also exports the layout of every record as this C compiler sees it.
 */
#include <stddef.h>
#include <string.h>

#include "sdk/zenfir_color.h"
#include "sdk/zenfir_filter.h"
#include "sdk/zenfir_input.h"
#include "sdk/zenfir_output.h"
#include "sdk/zenfir_vfapi.h"

/* ---- Layout as seen by C, in the order of sdk_fields.def. ---- */

#define FIXED_RECORD(type, size) sizeof(type),
/* The expected size or offset in the third or second argument is dropped on purpose: the array
   must hold what this compiler works out, so that the loader can compare it with the expected
   numbers. The fixed and the plain variants therefore expand alike. */
#define FIXED_FIELD(type, field, offset) offsetof(type, field),
#define RECORD(type, size) sizeof(type),
#define FIELD(type, field, offset) offsetof(type, field),
#define SLOT(type, field, slot) offsetof(type, field),
/* A flat list with one number per entry of the .def file. It carries no names, so a reader must
   walk the same .def file in the same order to know which value belongs to which field. */
ZF_EXPORT const size_t zf_sample_c_layout[] = {
#include "sdk_fields.def"
};
/* Exported separately because code that reaches the array through its symbol address cannot take
   its size. Comparing the count first also shows when both sides were built from different lists. */
ZF_EXPORT const size_t zf_sample_c_layout_count = sizeof(zf_sample_c_layout) / sizeof(zf_sample_c_layout[0]);

/* ---- Filter: adds track 0 to the luma, writing into the work image. ---- */

typedef struct BRIGHTEN_JOB {
    /* Both pointers are borrowed from the call to brighten_proc and are shared by all row workers,
       which only read the job. */
    const FILTER *fp;
    FILTER_FRAME_INFO *fpip;
} BRIGHTEN_JOB;

/* Handles one share of the rows, from first up to but not including end. With height 10 and count
   4 the borders are 0, 2, 5, 7 and 10, so each row belongs to exactly one worker even when the
   division leaves a remainder. Workers write to separate rows, so they need no lock. */
static void ZF_API brighten_rows(int32_t index, int32_t count, void *param1, void *param2)
{
    const BRIGHTEN_JOB *job = (const BRIGHTEN_JOB *)param1;
    const FILTER_FRAME_INFO *fpip = job->fpip;
    const int32_t first = fpip->height * index / count;
    const int32_t end = fpip->height * (index + 1) / count;
    int32_t x, y;
    (void)param2;
    for (y = first; y < end; ++y) {
        /* line_bytes is a distance in bytes, so the pointer is moved as char and cast back
           afterwards. The product is formed as ptrdiff_t so that it cannot overflow 32 bits on
           large images. */
        const YC48_PIXEL *in = (const YC48_PIXEL *)((const char *)fpip->image + (ptrdiff_t)y * fpip->line_bytes);
        YC48_PIXEL *out = (YC48_PIXEL *)((char *)fpip->work_image + (ptrdiff_t)y * fpip->line_bytes);
        for (x = 0; x < fpip->width; ++x) {
            /* With the default track value 16, a luma of 100 becomes 116. */
            out[x].y = (int16_t)(in[x].y + job->fp->track_values[0]);
            out[x].cb = in[x].cb;
            /* Checkbox 0, "invert red", flips the sign of cr; the other chroma value passes
               through unchanged. */
            out[x].cr = (int16_t)(job->fp->check_values[0] ? -in[x].cr : in[x].cr);
        }
    }
}

/* Runs the row workers and then exchanges the two image pointers, so the result becomes the
   current image without a copy. The job lives on this stack frame, so exec_multi_thread_func must
   not return before the last worker is done; swapping earlier would also change the pointers under
   the workers. */
static ZF_BOOL ZF_API brighten_proc(FILTER *fp, FILTER_FRAME_INFO *fpip)
{
    BRIGHTEN_JOB job;
    YC48_PIXEL *swap;
    job.fp = fp;
    job.fpip = fpip;
    fp->services->exec_multi_thread_func(brighten_rows, &job, NULL);
    swap = fpip->image;
    fpip->image = fpip->work_image;
    fpip->work_image = swap;
    return ZF_TRUE;
}

static ZF_BOOL ZF_API brighten_init(FILTER *fp)
{
    /* A stored setting of 0 refuses to start, so the host can test invalidation. */
    return fp->services->host_ini_get_int(fp, "enabled", 1) != 0;
}

/* Called in two steps: with data null it only reports the size, then the caller passes a buffer
   for the bytes. The second call does not look at size, so the buffer must hold the full reported
   amount. */
static ZF_BOOL ZF_API brighten_project_save(FILTER *fp, ZF_EDIT edit, void *data, int32_t *size)
{
    /* Nine bytes are stored: the eight letters and the terminating zero, which sizeof includes. */
    static const char block[] = "brighten";
    (void)fp;
    (void)edit;
    if (data == NULL) {
        *size = (int32_t)sizeof block;
        return ZF_TRUE;
    }
    memcpy(data, block, sizeof block);
    return ZF_TRUE;
}

/* The track arrays run in parallel: entry i of each describes track i, and track_count must equal
   their length. A new track needs an entry in all four. */
static const char *const brighten_track_names[] = {"amount"};
static const int32_t brighten_track_defaults[] = {16};
static const int32_t brighten_track_mins[] = {-4096};
static const int32_t brighten_track_maxs[] = {4096};
/* Names and defaults again match by index. brighten_rows reads only entry 0. */
static const char *const brighten_check_names[] = {"invert red", "reset"};
static const int32_t brighten_check_defaults[] = {0, -1};

/* Members not named here start as zero or null. That includes services, track_values and
   check_values, which the callbacks dereference, so the host has to fill them before it calls
   brighten_init or brighten_proc. */
static FILTER brighten_filter = {
    .flags = FF_WINDOW_SIZE,
    .window_w = 320 | FILTER_WINDOW_SIZE_CLIENT,
    .window_h = 200,
    .filter_name = "Brighten",
    .track_count = 1,
    .track_names = brighten_track_names,
    .track_defaults = brighten_track_defaults,
    .track_mins = brighten_track_mins,
    .track_maxs = brighten_track_maxs,
    .check_count = 2,
    .check_names = brighten_check_names,
    .check_defaults = brighten_check_defaults,
    .func_proc = brighten_proc,
    .func_init = brighten_init,
    .info_text = "Brighten 1.0 (SDK sample)",
    .func_project_save = brighten_project_save,
};

static FILTER audio_filter = {.flags = FF_AUDIO, .filter_name = "Silence"};
/* The null at the end marks the end of the list, since no count is exported. */
static FILTER *filter_list[] = {&brighten_filter, &audio_filter, NULL};

/* Gives the same object as the first list entry, so a host that uses both exports sees one filter
   record and not two copies. */
ZF_EXPORT FILTER *ZF_API GetFilterTable(void) { return &brighten_filter; }
ZF_EXPORT FILTER **ZF_API GetFilterTableList(void) { return filter_list; }

/* ---- Input reader: a 4-frame, 8x2 RGB24 clip with mono 16-bit audio. ---- */

typedef struct SAMPLE_FILE {
    BITMAPINFOHEADER bitmap;
    WAVEFORMATEX wave;
} SAMPLE_FILE;

/* The only instance, so there can be one open clip at a time: a second open clears and refills it
   and returns the same handle. */
static SAMPLE_FILE sample_file;

/* Decides by the name alone and never touches the file system. The length test comes first because
   stepping back four characters in a shorter name would point before its start. The comparison is
   case-sensitive, so "a.smp" is accepted and "a.SMP" gives null. */
static INPUT_FILE_HANDLE ZF_API sample_open(const char *file)
{
    size_t length = strlen(file);
    if (length < 4 || strcmp(file + length - 4, ".smp") != 0)
        return NULL;
    memset(&sample_file, 0, sizeof sample_file);
    sample_file.bitmap.biSize = sizeof(BITMAPINFOHEADER);
    sample_file.bitmap.biWidth = 8;
    sample_file.bitmap.biHeight = 2;
    sample_file.bitmap.biPlanes = 1;
    sample_file.bitmap.biBitCount = 24;
    sample_file.bitmap.biCompression = ZF_BI_RGB;
    /* 8 pixels of 3 bytes make 24 bytes a row, already a multiple of 4, so the two rows need no
       padding and take 48 bytes. */
    sample_file.bitmap.biSizeImage = 8 * 3 * 2;
    sample_file.wave.wFormatTag = ZF_WAVE_FORMAT_PCM;
    sample_file.wave.nChannels = 1;
    sample_file.wave.nSamplesPerSec = 8000;
    /* Follows from the other fields: 8000 samples a second at 2 bytes each. Change these together. */
    sample_file.wave.nAvgBytesPerSec = 16000;
    sample_file.wave.nBlockAlign = 2;
    sample_file.wave.wBitsPerSample = 16;
    return &sample_file;
}

static ZF_BOOL ZF_API sample_close(INPUT_FILE_HANDLE handle) { return handle == &sample_file; }

/* Describes the clip through pointers into the static file record, so the caller must not free
   them and must expect the next open to rewrite what they point to. */
static ZF_BOOL ZF_API sample_info_get(INPUT_FILE_HANDLE handle, INPUT_FILE_INFO *info)
{
    SAMPLE_FILE *file = (SAMPLE_FILE *)handle;
    info->stream_flags = INPUT_INFO_VIDEO | INPUT_INFO_AUDIO | INPUT_INFO_ALL_KEYFRAMES;
    info->video_rate = 30000;
    info->video_scale = 1001;
    info->frame_count = 4;
    info->video_format = &file->bitmap;
    info->video_format_size = (int32_t)sizeof file->bitmap;
    /* Matches the length of the video: 4 frames of 1001/30000 s at 8000 samples a second give
       1067.7, rounded up to 1068. */
    info->audio_sample_count = 1068;
    info->audio_format = &file->wave;
    info->audio_format_size = (int32_t)sizeof file->wave;
    info->video_handler = 0;
    return ZF_TRUE;
}

/* Fills the picture with the frame number, so frame 3 is 48 bytes of value 3 and a mixed-up frame
   shows in the data. The buffer must hold those 48 bytes, and the frame number is not checked
   against the frame count. */
static int32_t ZF_API sample_read_video(INPUT_FILE_HANDLE handle, int32_t frame, void *buffer)
{
    (void)handle;
    memset(buffer, frame, 8 * 3 * 2);
    return 8 * 3 * 2;
}

/* Each sample holds its own position: start 100 and count 3 give 100, 101 and 102. A wrong offset
   is thus visible in the values. The full count is delivered even beyond the clip length, so the
   buffer must be sized for it. */
static int32_t ZF_API sample_read_audio(INPUT_FILE_HANDLE handle, int32_t start, int32_t count, void *buffer)
{
    int16_t *samples = (int16_t *)buffer;
    int32_t i;
    (void)handle;
    for (i = 0; i < count; ++i)
        samples[i] = (int16_t)(start + i);
    return count;
}

/* Names frames 0 and 2 of the four as key frames. */
static ZF_BOOL ZF_API sample_is_keyframe(INPUT_FILE_HANDLE handle, int32_t frame)
{
    (void)handle;
    return frame % 2 == 0;
}

/* Returns a value that differs from its argument, so a caller can tell that this hook was really
   used. */
static int32_t ZF_API sample_audio_position(INPUT_FILE_HANDLE handle, int32_t position)
{
    (void)handle;
    return position + 1;
}

/* The values are positional, so their order must follow the record and optional hooks need an
   explicit NULL to hold their place. The file filter is a list of zero-terminated label and
   pattern pairs, closed by an empty string. */
static INPUT_PLUGIN_TABLE input_table = {
    INPUT_FLAG_VIDEO | INPUT_FLAG_AUDIO, "Sample Reader", "Sample (*.smp)\0*.smp\0\0", "Sample Reader 1.0",
    NULL, NULL, sample_open, sample_close, sample_info_get, sample_read_video, sample_read_audio,
    sample_is_keyframe, NULL, sample_audio_position, {0}};

ZF_EXPORT INPUT_PLUGIN_TABLE *ZF_API GetInputPluginTable(void) { return &input_table; }

/* ---- Output writer: pulls every frame and all audio, sums the bytes. ---- */

ZF_EXPORT int32_t zf_sample_output_checksum;
/* Initial settings, replaced as a whole by sample_config_set and handed out by sample_config_get. */
static uint8_t output_settings[4] = {1, 2, 3, 4};

/* Pulls the frames in order and then the audio in one request, adding everything to one sum. A
   missing frame or an abort returns early, and the exported checksum then keeps its earlier value,
   because it is stored only at the end. */
static ZF_BOOL ZF_API sample_output(OUTPUT_JOB_INFO *job)
{
    int32_t frame, i, delivered = 0;
    int32_t sum = 0;
    for (frame = 0; frame < job->frame_total; ++frame) {
        const uint8_t *pixels = (const uint8_t *)job->get_frame(frame);
        if (pixels == NULL)
            return ZF_FALSE;
        for (i = 0; i < job->frame_bytes; ++i)
            sum += pixels[i];
        /* The flags are part of the sum, so a wrong flag changes the checksum even when the pixels
           are right. */
        sum += job->get_frame_flags(frame) * 1000;
        job->show_progress(frame + 1, job->frame_total);
        if (job->check_abort())
            return ZF_FALSE;
    }
    if (job->job_flags & OUTPUT_INFO_AUDIO) {
        const int16_t *samples = (const int16_t *)job->get_audio(0, job->sample_total, &delivered);
        /* Uses the number the callback reported and not the total requested, as it may deliver
           less. It counts samples per channel, hence the multiplication. Since delivered starts at
           0, nothing is read if the callback leaves it alone. */
        for (i = 0; i < delivered * job->channel_count; ++i)
            sum += samples[i];
    }
    zf_sample_output_checksum = sum;
    return ZF_TRUE;
}

/* Returns the needed size in all cases and copies only when there is a buffer of at least 4 bytes.
   A caller can therefore ask with null first and allocate afterwards. */
static int32_t ZF_API sample_config_get(void *data, int32_t size)
{
    if (data != NULL && size >= (int32_t)sizeof output_settings)
        memcpy(data, output_settings, sizeof output_settings);
    return (int32_t)sizeof output_settings;
}

/* Accepts exactly 4 bytes; any other size leaves the current settings as they were. */
static int32_t ZF_API sample_config_set(void *data, int32_t size)
{
    if (size != (int32_t)sizeof output_settings)
        return ZF_FALSE;
    memcpy(output_settings, data, sizeof output_settings);
    return ZF_TRUE;
}

static OUTPUT_PLUGIN_TABLE output_table = {
    0, "Sample Writer", "Sample (*.smp)\0*.smp\0\0", "Sample Writer 1.0", NULL, NULL, sample_output,
    NULL, sample_config_get, sample_config_set, {0}};

ZF_EXPORT OUTPUT_PLUGIN_TABLE *ZF_API GetOutputPluginTable(void) { return &output_table; }

/* ---- Colour entry: accepts only "YUY2"; spreads rows over the threads. ---- */

ZF_EXPORT int32_t zf_sample_color_rows[8];

/* Converts nothing and only records how many rows each worker would get. With h 10 and count 4 the
   slots become 2, 3, 2 and 3, which add up to the height again. Each worker writes its own slot,
   and indexes from 8 up are ignored to stay inside the array. Slots not used in a call keep their
   old values. */
static void ZF_API color_rows(int32_t index, int32_t count, void *param1, void *param2)
{
    const COLOR_PROC_INFO *info = (const COLOR_PROC_INFO *)param1;
    (void)param2;
    if (index < 8)
        zf_sample_color_rows[index] = info->h * (index + 1) / count - info->h * index / count;
}

/* Refuses other formats before any worker starts, so the row counts stay untouched; otherwise the
   result of the thread call is passed on. */
static ZF_BOOL ZF_API color_to_yc48(COLOR_PROC_INFO *info)
{
    if (info->format != (uint32_t)ZF_FORMAT_YUY2)
        return ZF_FALSE;
    return info->run_on_threads(color_rows, info, NULL);
}

static COLOR_PLUGIN_TABLE color_table = {0, "Sample Colour", "Sample Colour 1.0", NULL, NULL, color_to_yc48,
                                         NULL, {0}};

ZF_EXPORT COLOR_PLUGIN_TABLE *ZF_API GetColorPluginTable(void) { return &color_table; }

/* ---- VFAPI reader: one 2x2 grey video stream. ---- */

static int vf_handle_storage;

/* Succeeds for any path. The address of a static variable serves as a handle that is never null
   and that vf_close can recognise. */
static int32_t ZF_API vf_open(const char *path, VFAPI_FILE_HANDLE *handle)
{
    (void)path;
    *handle = &vf_handle_storage;
    return VFAPI_OK;
}

static int32_t ZF_API vf_close(VFAPI_FILE_HANDLE handle)
{
    return handle == &vf_handle_storage ? VFAPI_OK : VFAPI_ERROR;
}

/* The caller must set size before the call. The exact comparison refuses a record whose layout
   differs from the one compiled here, before anything is written to it. */
static int32_t ZF_API vf_file_info(VFAPI_FILE_HANDLE handle, VFAPI_FILE_INFO *info)
{
    if (handle == NULL || info->size != sizeof *info)
        return VFAPI_ERROR;
    info->stream_types = VFAPI_STREAM_VIDEO;
    return VFAPI_OK;
}

static int32_t ZF_API vf_stream_info(VFAPI_FILE_HANDLE handle, uint32_t stream, void *record)
{
    VFAPI_VIDEO_INFO *info = (VFAPI_VIDEO_INFO *)record;
    /* The stream is tested before the record is read, because its type depends on the stream; size
       is looked at only for video. */
    if (handle == NULL || stream != VFAPI_STREAM_VIDEO || info->size != sizeof *info)
        return VFAPI_ERROR;
    /* The frame count of 5 is passed as two 32-bit halves, of which the high one is 0. */
    info->frame_count_low = VFAPI_LOW32(5);
    info->frame_count_high = VFAPI_HIGH32(5);
    info->rate = 25;
    info->scale = 1;
    info->width = 2;
    info->height = 2;
    info->bit_count = 24;
    return VFAPI_OK;
}

/* Writes both rows at once, with no regard to which frame was asked for. Rows lie pitch bytes
   apart, and only the 6 pixel bytes of each are set, so padding between them keeps its content. */
static int32_t ZF_API vf_read(VFAPI_FILE_HANDLE handle, uint32_t stream, void *record)
{
    VFAPI_VIDEO_READ *request = (VFAPI_VIDEO_READ *)record;
    int32_t row;
    if (handle == NULL || stream != VFAPI_STREAM_VIDEO || request->size != sizeof *request)
        return VFAPI_ERROR;
    for (row = 0; row < 2; ++row) /* top row 0x10, next 0x20 */
        memset((char *)request->data + (ptrdiff_t)row * request->pitch, 0x10 * (row + 1), 2 * 3);
    return VFAPI_OK;
}

ZF_EXPORT int32_t ZF_API vfGetPluginInfo(VFAPI_PLUGIN_INFO *info)
{
    if (info->size != sizeof *info)
        return VFAPI_ERROR;
    info->api_version = 1;
    info->plugin_version = 1;
    info->stream_types = VFAPI_STREAM_VIDEO;
    /* The texts take 20 and 21 bytes with their terminators, and the record's own buffers must
       hold them. The file type separates label and pattern with a bar, unlike the zero bytes in
       the reader and writer tables. */
    strcpy(info->description, "Sample VFAPI Reader");
    strcpy(info->file_type, "Sample (*.smp)|*.smp");
    return VFAPI_OK;
}

/* Fills in the five entry points through which the functions above are reached; none of them is
   exported by name. The size must be set by the caller, and on a mismatch no pointer is written. */
ZF_EXPORT int32_t ZF_API vfGetPluginFunc(VF_PluginFunc *functions)
{
    if (functions->size != sizeof *functions)
        return VFAPI_ERROR;
    functions->OpenFile = vf_open;
    functions->CloseFile = vf_close;
    functions->GetFileInfo = vf_file_info;
    functions->GetStreamInfo = vf_stream_info;
    functions->ReadData = vf_read;
    return VFAPI_OK;
}
