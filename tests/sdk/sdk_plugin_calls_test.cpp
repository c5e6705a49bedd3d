// Calls across the plug-in boundary: the host side here is C++, the plug-in
// is the C sample library.  Each test drives one plug-in kind the way the
// host does and checks what crosses in both directions.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "sample_plugin.h"
#include "sdk/zenfir_color.h"
#include "sdk/zenfir_filter.h"
#include "sdk/zenfir_input.h"
#include "sdk/zenfir_output.h"
#include "sdk/zenfir_vfapi.h"

namespace {

// A pool of four "threads" run one after another, as the host's dispatcher
// would run them side by side.
constexpr int kThreads = 4;

// The calls run in turn on the caller's thread, with indices 0 to 3 and a total of 4, so every
// band is finished when this returns and no result depends on timing. The filter and the colour
// tests share it.
ZF_BOOL ZF_API run_on_four_threads(MULTI_THREAD_FUNC func, void* param1, void* param2)
{
    for (int i = 0; i < kThreads; ++i)
        func(i, kThreads, param1, param2);
    return ZF_TRUE;
}

// A global because the callback that returns it is a plain function pointer with no room for
// captured state.
int g_ini_enabled = 1;

// Any key other than "enabled" gets the caller's default back, as an absent setting would. The key
// is compared by content, so it must be a valid C string.
int32_t ZF_API ini_get_int(FILTER* fp, const char* key, int32_t default_value)
{
    return std::string(key) == "enabled" ? g_ini_enabled : default_value;
}

// Slots not set here stay null, so a plug-in path that needs another service needs a function for
// it here first. The filter copy keeps only a pointer to the record, so the caller's local must
// outlive every call through that copy.
HOST_SERVICES make_services()
{
    HOST_SERVICES services{};
    services.exec_multi_thread_func = run_on_four_threads;
    services.host_ini_get_int = ini_get_int;
    return services;
}

// The host's copy of a plug-in filter: the table's bytes, then host fields.
FILTER_HOST_COPY host_copy_of(const FILTER& table, HOST_SERVICES* services)
{
    FILTER_HOST_COPY copy{};
    // This goes before the host's own assignments, because the plug-in's table carries a null
    // services pointer that would otherwise overwrite the one set below. Only the table part is
    // copied, and the host fields behind it keep their zeros.
    std::memcpy(&copy.table, &table, FILTER_TABLE_SIZE);
    copy.table.track_values = copy.track_store;
    copy.table.check_values = copy.check_store;
    copy.table.services = services;
    // The counts come from the copied table, so a filter with no tracks or checks never has its
    // defaults arrays read. Values are taken unchanged: the -1 that marks a push button goes into
    // the check store as -1.
    for (int i = 0; i < copy.table.track_count; ++i)
        copy.track_store[i] = copy.table.track_defaults[i];
    for (int j = 0; j < copy.table.check_count; ++j)
        copy.check_store[j] = copy.table.check_defaults[j];
    copy.pixel_size = sizeof(YC48_PIXEL);
    return copy;
}

TEST_F(SamplePlugin, FilterTableIsReadAsDeclaredInC)
{
    // symbol() only records a failure for a missing export, so the null check after it is what
    // stops the test before the call.
    auto get = symbol<GET_FILTER_TABLE_FUNC>(ZF_EXPORT_GET_FILTER_TABLE);
    ASSERT_NE(get, nullptr);
    const FILTER* table = get();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->flags, uint32_t{FF_WINDOW_SIZE});
    // One word carries both the width and a marker bit, so the mask is needed to get the plain 320
    // and the bit is tested separately.
    EXPECT_EQ(table->window_w & FILTER_WINDOW_SIZE_MASK, 320);
    EXPECT_TRUE(table->window_w & FILTER_WINDOW_SIZE_CLIENT);
    EXPECT_STREQ(table->filter_name, "Brighten");
    // A wrong count ends the test here, before the name and range arrays are indexed.
    ASSERT_EQ(table->track_count, 1);
    EXPECT_STREQ(table->track_names[0], "amount");
    EXPECT_EQ(table->track_mins[0], -4096);
    EXPECT_EQ(table->track_maxs[0], 4096);
    ASSERT_EQ(table->check_count, 2);
    EXPECT_STREQ(table->check_names[1], "reset");
    EXPECT_EQ(table->check_defaults[1], -1);  // a push button
    EXPECT_STREQ(table->info_text, "Brighten 1.0 (SDK sample)");
    EXPECT_NE(table->func_proc, nullptr);
    EXPECT_EQ(table->func_exit, nullptr);
    EXPECT_NE(table->func_project_save, nullptr);
    EXPECT_EQ(table->func_modify_title, nullptr);
    // The host-owned words are left zero by the plug-in.
    EXPECT_EQ(table->services, nullptr);
    EXPECT_EQ(table->folder, nullptr);
    // The OR is zero only if both words are zero.
    EXPECT_EQ(table->reserved[0] | table->reserved[1], 0u);
}

TEST_F(SamplePlugin, FilterListIsNullTerminated)
{
    auto get = symbol<GET_FILTER_TABLE_LIST_FUNC>(ZF_EXPORT_GET_FILTER_TABLE_LIST);
    ASSERT_NE(get, nullptr);
    std::vector<std::string> names;
    // The null entry is the only end mark, as no count is passed. The comparison below also fixes
    // the order of the filters.
    for (FILTER** list = get(); *list; ++list)
        names.push_back((*list)->filter_name);
    EXPECT_EQ(names, (std::vector<std::string>{"Brighten", "Silence"}));
    // Called directly, since symbol() would record a failure for the null address that is expected
    // here.
    EXPECT_EQ(dlsym(handle_, ZF_EXPORT_GET_FILTER_TABLE_YUY2), nullptr);
}

TEST_F(SamplePlugin, FilterInitReadsSettingsThroughTheServices)
{
    HOST_SERVICES services = make_services();
    auto copy = host_copy_of(*symbol<GET_FILTER_TABLE_FUNC>(ZF_EXPORT_GET_FILTER_TABLE)(), &services);
    // Trying both values shows that the result follows the setting read through the services, and
    // is not a constant.
    for (int enabled : {1, 0}) {
        g_ini_enabled = enabled;
        EXPECT_EQ(copy.table.func_init(&copy.table), enabled ? ZF_TRUE : ZF_FALSE);
    }
    // Later tests in the process see the same global, so the default is put back. The check in the
    // loop is non-fatal, so this line is reached even when it fails.
    g_ini_enabled = 1;
}

// The frame-buffer geometry of the host: margins of 4 lines and 4 pixels,
// rows line_bytes apart; the plug-in must honour the stride it is given.
struct FrameBuffers {
    // These give rows of 24 pixels, or 144 bytes, and a block of 144 * 16 + 16 = 2320 bytes.
    static constexpr int kMaxWidth = 16, kMaxHeight = 8;
    static constexpr int kBufferWidth = kMaxWidth + 8;
    static constexpr int kLineBytes = kBufferWidth * 6;
    std::vector<unsigned char> a = block(), b = block();
    // The vector starts zero-filled, which the filter test relies on to see that pixels past the
    // width were not written.
    static std::vector<unsigned char> block() { return std::vector<unsigned char>(kLineBytes * (kMaxHeight + 8) + 16); }
    static YC48_PIXEL* origin(std::vector<unsigned char>& v)
    {
        // With 144-byte rows the origin is 608 bytes in: 4 rows (576), 4 pixels (24) and 8 more
        // bytes.
        return reinterpret_cast<YC48_PIXEL*>(v.data() + ZF_IMAGE_ORIGIN_OFFSET(kLineBytes, 6));
    }
    static YC48_PIXEL& at(YC48_PIXEL* image, int x, int y)
    {
        // Rows are stepped in bytes and pixels in whole records, so y has to be applied before the
        // cast back. Pixel (1, 2) lies 2 * 144 + 6 = 294 bytes after the origin.
        return reinterpret_cast<YC48_PIXEL*>(reinterpret_cast<unsigned char*>(image) + y * kLineBytes)[x];
    }
};

TEST_F(SamplePlugin, FilterProcWritesTheWorkImageAndSwapsPointers)
{
    HOST_SERVICES services = make_services();
    auto copy = host_copy_of(*symbol<GET_FILTER_TABLE_FUNC>(ZF_EXPORT_GET_FILTER_TABLE)(), &services);
    copy.track_store[0] = 100;
    copy.check_store[0] = 1;  // invert red

    FrameBuffers buffers;
    YC48_PIXEL* source = FrameBuffers::origin(buffers.a);
    YC48_PIXEL* work = FrameBuffers::origin(buffers.b);
    const int width = 13, height = 7;  // odd sizes: bands of unequal height
    // Luma differs for every pixel, so a swapped row or column shows up. The largest value is
    // 1206, and adding 100 stays well inside 16 bits.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            FrameBuffers::at(source, x, y) = YC48_PIXEL{int16_t(x * 100 + y), int16_t(-x), int16_t(y * 10)};

    FILTER_FRAME_INFO fpip{};
    fpip.image = source;
    fpip.work_image = work;
    fpip.width = width;
    fpip.height = height;
    // The buffer is 24 pixels wide and the picture 13, so a filter that stepped rows by the
    // picture width would put its output in the wrong place.
    fpip.buffer_width = FrameBuffers::kBufferWidth;
    fpip.buffer_height = FrameBuffers::kMaxHeight;
    fpip.pixel_size = 6;
    fpip.line_bytes = FrameBuffers::kLineBytes;
    copy.table.func_proc(&copy.table, &fpip);

    // The result is handed back by exchanging the two pointers. Both checks are fatal because the
    // loop below reads its pixels from the work buffer.
    ASSERT_EQ(fpip.image, work);
    ASSERT_EQ(fpip.work_image, source);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const YC48_PIXEL& p = FrameBuffers::at(work, x, y);
            // For pixel (2, 3) the luma goes from 203 to 303, cb stays -2, and cr goes from 30 to
            // -30 because the first check is on.
            EXPECT_EQ(p.y, x * 100 + y + 100) << x << "," << y;
            EXPECT_EQ(p.cb, -x);
            EXPECT_EQ(p.cr, -(y * 10));
        }
    // Nothing beyond the width was written: the row's spare room stays zero.
    EXPECT_EQ(FrameBuffers::at(work, width, 0).y, 0);
}

TEST_F(SamplePlugin, FilterProjectBlockIsAskedForSizeThenFilled)
{
    HOST_SERVICES services = make_services();
    auto copy = host_copy_of(*symbol<GET_FILTER_TABLE_FUNC>(ZF_EXPORT_GET_FILTER_TABLE)(), &services);
    int32_t size = 0;
    // A null data pointer asks for the size alone. The 9 bytes are the eight letters of "brighten"
    // and the closing NUL, which the string comparison below needs.
    ASSERT_TRUE(copy.table.func_project_save(&copy.table, nullptr, nullptr, &size));
    ASSERT_EQ(size, 9);
    std::vector<char> block(1 << 20);
    ASSERT_TRUE(copy.table.func_project_save(&copy.table, nullptr, block.data(), &size));
    EXPECT_STREQ(block.data(), "brighten");
}

TEST_F(SamplePlugin, InputReaderDescribesAndReadsAFile)
{
    auto get = symbol<GET_INPUT_PLUGIN_TABLE_FUNC>(ZF_EXPORT_GET_INPUT_PLUGIN_TABLE);
    ASSERT_NE(get, nullptr);
    INPUT_PLUGIN_TABLE table;
    std::memcpy(&table, get(), sizeof table);  // the host works on a copy
    EXPECT_EQ(table.flag, uint32_t{INPUT_FLAG_VIDEO | INPUT_FLAG_AUDIO});
    EXPECT_STREQ(table.name, "Sample Reader");
    // The filter list is pairs of NUL-terminated texts ended by an empty one.
    EXPECT_STREQ(table.filefilter, "Sample (*.smp)");
    // The first text has 14 characters, so the second starts at offset 15, just past the NUL.
    EXPECT_STREQ(table.filefilter + std::strlen(table.filefilter) + 1, "*.smp");
    EXPECT_EQ(table.func_init, nullptr);
    EXPECT_EQ(table.func_config, nullptr);

    EXPECT_EQ(table.func_open("/tmp/clip.avi"), nullptr);
    INPUT_FILE_HANDLE file = table.func_open("/tmp/clip.smp");
    ASSERT_NE(file, nullptr);

    INPUT_FILE_INFO info{};
    ASSERT_TRUE(table.func_info_get(file, &info));
    EXPECT_EQ(info.stream_flags, uint32_t{INPUT_INFO_VIDEO | INPUT_INFO_AUDIO | INPUT_INFO_ALL_KEYFRAMES});
    // Rate over scale is 30000 / 1001, about 29.97 frames per second.
    EXPECT_EQ(info.video_rate, 30000);
    EXPECT_EQ(info.video_scale, 1001);
    EXPECT_EQ(info.frame_count, 4);
    ASSERT_EQ(info.video_format_size, 40);
    EXPECT_EQ(info.video_format->biWidth, 8);
    EXPECT_EQ(info.video_format->biHeight, 2);
    EXPECT_EQ(info.video_format->biBitCount, 24);
    // A row is 8 * 3 = 24 bytes, already a multiple of 4, so two rows take 48 with no padding.
    EXPECT_EQ(info.video_format->biSizeImage, 48u);
    ASSERT_EQ(info.audio_format_size, 18);
    EXPECT_EQ(info.audio_format->wFormatTag, ZF_WAVE_FORMAT_PCM);
    EXPECT_EQ(info.audio_format->nSamplesPerSec, 8000u);
    EXPECT_EQ(info.audio_format->nBlockAlign, 2);
    EXPECT_EQ(info.audio_format->cbSize, 0);
    // Four frames last 4 * 1001 / 30000 seconds, which is 1067.7 samples at 8000 Hz, and the
    // reader reports 1068.
    EXPECT_EQ(info.audio_sample_count, 1068);

    std::array<unsigned char, 48> frame{};
    // The return value is the number of bytes delivered. Checking the last byte against the frame
    // number shows that the buffer was filled to its end for the frame asked for.
    EXPECT_EQ(table.func_read_video(file, 3, frame.data()), 48);
    EXPECT_EQ(frame[47], 3);
    std::array<int16_t, 5> audio{};
    EXPECT_EQ(table.func_read_audio(file, 100, 5, audio.data()), 5);
    // Each sample holds its own position, so index 4 of a read from 100 is 104.
    EXPECT_EQ(audio[4], 104);
    EXPECT_TRUE(table.func_is_keyframe(file, 2));
    EXPECT_FALSE(table.func_is_keyframe(file, 3));
    EXPECT_EQ(table.func_get_audio_position(file, 41), 42);
    EXPECT_TRUE(table.func_close(file));
}

// The job callbacks are host functions the plug-in calls back.
struct OutputHost {
    // Static members, because the job's callbacks take no context pointer through which to reach
    // an object.
    static inline std::vector<int> frames_asked;
    static inline std::vector<int16_t> audio;
    static inline std::array<unsigned char, 16> frame{};
    static inline int progress_calls = 0;
    static void* ZF_API get_frame(int32_t n)
    {
        frames_asked.push_back(n);
        // Adding 1 keeps frame 0 from being all zeros, which a checksum could not tell from a
        // frame never read. The one buffer is reused, so a returned pointer holds its frame only
        // until the next call.
        frame.fill(static_cast<unsigned char>(n + 1));
        return frame.data();
    }
    static void* ZF_API get_audio(int32_t start, int32_t count, int32_t* delivered)
    {
        // Two values per sample, for interleaved stereo: only the first channel is given data and
        // the second stays zero. Assigning may move the storage, so a pointer from an earlier call
        // must not be kept.
        audio.assign(static_cast<std::size_t>(count) * 2, 0);
        for (int i = 0; i < count; ++i)
            audio[2 * i] = static_cast<int16_t>(start + i);
        // The plug-in may pass null if it does not want the count.
        if (delivered)
            *delivered = count;
        return audio.data();
    }
    static ZF_BOOL ZF_API check_abort() { return ZF_FALSE; }
    static ZF_BOOL ZF_API show_progress(int32_t, int32_t) { return ++progress_calls, ZF_TRUE; }
    static int32_t ZF_API frame_flags(int32_t n) { return n == 1 ? OUTPUT_FRAME_KEYFRAME | OUTPUT_FRAME_COPY : 0; }
};

TEST_F(SamplePlugin, OutputWriterPullsFramesAndAudio)
{
    auto get = symbol<GET_OUTPUT_PLUGIN_TABLE_FUNC>(ZF_EXPORT_GET_OUTPUT_PLUGIN_TABLE);
    ASSERT_NE(get, nullptr);
    OUTPUT_PLUGIN_TABLE table;
    std::memcpy(&table, get(), sizeof table);
    EXPECT_STREQ(table.name, "Sample Writer");
    EXPECT_EQ(table.func_config, nullptr);

    // Settings go out and come back through the size-then-data protocol.
    ASSERT_EQ(table.func_config_get(nullptr, 0), 4);
    std::array<unsigned char, 4> settings{9, 8, 7, 6};
    // The values are distinct and the buffer read into starts at zero, so equality below proves
    // that the plug-in kept these bytes.
    EXPECT_TRUE(table.func_config_set(settings.data(), 4));
    std::array<unsigned char, 4> back{};
    EXPECT_EQ(table.func_config_get(back.data(), 4), 4);
    EXPECT_EQ(back, settings);

    // A 2x2 job: frame_bytes as the host computes it, rows padded to 4 bytes.
    OUTPUT_JOB_INFO job{};
    job.job_flags = OUTPUT_INFO_VIDEO | OUTPUT_INFO_AUDIO;
    job.frame_width = 2;
    job.frame_height = 2;
    job.frame_rate = 30;
    job.frame_scale = 1;
    job.frame_total = 3;
    // Integer division rounds the 6-byte row up to 8: (6 + 3) / 4 is 2, times 4 is 8, and two rows
    // make 16.
    job.frame_bytes = ((job.frame_width * 3 + 3) / 4) * 4 * job.frame_height;
    job.sample_rate = 8000;
    job.channel_count = 2;
    job.sample_total = 10;
    job.sample_bytes = 4;
    job.target_path = "/tmp/out.smp";
    job.get_frame = OutputHost::get_frame;
    job.get_audio = OutputHost::get_audio;
    job.check_abort = OutputHost::check_abort;
    job.show_progress = OutputHost::show_progress;
    job.get_frame_flags = OutputHost::frame_flags;
    // The frame callback returns a fixed 16-byte array, so a larger frame_bytes would send the
    // plug-in past its end.
    ASSERT_EQ(job.frame_bytes, int32_t(OutputHost::frame.size()));

    ASSERT_TRUE(table.func_output(&job));
    EXPECT_EQ(OutputHost::frames_asked, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(OutputHost::progress_calls, 3);
    const int32_t checksum = *symbol<int32_t*>("zf_sample_output_checksum");
    // Bytes n+1 over 16 bytes per frame, flags 3 * 1000 for frame 1, audio 0 + 1 + ... + 9.
    EXPECT_EQ(checksum, 16 * (1 + 2 + 3) + 3000 + 45);
}

TEST_F(SamplePlugin, ColourEntryDeclinesOtherFormatsAndUsesTheThreads)
{
    auto get = symbol<GET_COLOR_PLUGIN_TABLE_FUNC>(ZF_EXPORT_GET_COLOR_PLUGIN_TABLE);
    ASSERT_NE(get, nullptr);
    COLOR_PLUGIN_TABLE table;
    std::memcpy(&table, get(), sizeof table);
    EXPECT_STREQ(table.name, "Sample Colour");
    EXPECT_EQ(table.func_from_yc48, nullptr);

    COLOR_PROC_INFO info{};
    info.run_on_threads = run_on_four_threads;
    info.h = 10;
    info.format = ZF_FORMAT_RGB24;
    info.flag = COLOR_PROC_RGB;
    // The entry declines by returning false. The same record is then passed again with only format
    // and flag changed, so the height and the thread function play no part in the refusal.
    EXPECT_FALSE(table.func_to_yc48(&info));
    info.format = ZF_FORMAT_YUY2;
    info.flag = 0;
    EXPECT_TRUE(table.func_to_yc48(&info));
    const int32_t* rows = symbol<int32_t*>("zf_sample_color_rows");
    // Bands of floor(10k/4): rows 0-1, 2-4, 5-6, 7-9.
    EXPECT_EQ((std::vector<int32_t>(rows, rows + 4)), (std::vector<int32_t>{2, 3, 2, 3}));
}

TEST_F(SamplePlugin, VfapiReaderChecksRecordSizes)
{
    auto get_info = symbol<VF_GET_PLUGIN_INFO_FUNC>(ZF_EXPORT_VF_GET_PLUGIN_INFO);
    auto get_func = symbol<VF_GET_PLUGIN_FUNC_FUNC>(ZF_EXPORT_VF_GET_PLUGIN_FUNC);
    ASSERT_NE(get_info, nullptr);
    ASSERT_NE(get_func, nullptr);

    VFAPI_PLUGIN_INFO info{};
    // One byte short of the record's 528. The empty description afterwards shows that the size is
    // checked before anything is written there.
    info.size = 527;
    EXPECT_EQ(get_info(&info), VFAPI_ERROR);
    EXPECT_EQ(info.description[0], '\0');
    info.size = sizeof info;
    ASSERT_EQ(get_info(&info), VFAPI_OK);
    EXPECT_STREQ(info.file_type, "Sample (*.smp)|*.smp");

    VF_PluginFunc functions{};
    functions.size = sizeof functions;
    ASSERT_EQ(get_func(&functions), VFAPI_OK);
    VFAPI_FILE_HANDLE file = nullptr;
    ASSERT_EQ(functions.OpenFile("/tmp/a.smp", &file), VFAPI_OK);
    ASSERT_NE(file, nullptr);

    VFAPI_FILE_INFO file_info{};
    file_info.size = 7;
    EXPECT_EQ(functions.GetFileInfo(file, &file_info), VFAPI_ERROR);
    file_info.size = sizeof file_info;
    ASSERT_EQ(functions.GetFileInfo(file, &file_info), VFAPI_OK);
    EXPECT_EQ(file_info.stream_types, uint32_t{VFAPI_STREAM_VIDEO});

    VFAPI_VIDEO_INFO video{};
    video.size = sizeof video;
    ASSERT_EQ(functions.GetStreamInfo(file, VFAPI_STREAM_VIDEO, &video), VFAPI_OK);
    // The count crosses as two 32-bit halves and has to be joined before it is compared.
    EXPECT_EQ(VFAPI_JOIN64(video.frame_count_low, video.frame_count_high), 5);
    EXPECT_EQ(video.width, 2u);
    // The reader offers only a video stream, so asking for audio must fail even though the
    // record's size is valid.
    EXPECT_EQ(functions.GetStreamInfo(file, VFAPI_STREAM_AUDIO, &video), VFAPI_ERROR);

    // A negative pitch with the data pointer at the last row turns the
    // reader's top-down rows into a bottom-up bitmap.
    const int stride = 8;  // 2 pixels * 3 bytes, padded to 4
    std::array<unsigned char, 16> bitmap{};
    VFAPI_VIDEO_READ request{};
    request.size = sizeof request;
    // Row 0 goes to offset 8 and row 1 to 8 - 8 = 0, so both rows stay inside the 16 bytes.
    request.data = bitmap.data() + stride;
    request.pitch = -stride;
    ASSERT_EQ(functions.ReadData(file, VFAPI_STREAM_VIDEO, &request), VFAPI_OK);
    EXPECT_EQ(bitmap[0], 0x20);       // bottom row first in memory
    EXPECT_EQ(bitmap[stride], 0x10);  // the picture's top row last
    EXPECT_EQ(bitmap[6], 0);          // row padding untouched
    EXPECT_EQ(functions.CloseFile(file), VFAPI_OK);
}

}  // namespace
