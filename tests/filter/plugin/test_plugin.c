/* Test filter libraries: one source, built several times with a different TEST_KIND. */
#include <stdlib.h>
#include <string.h>

#include "sdk/zenfir_filter.h"

static const char *names[] = {"t0", "t1", "t2"};
static const int32_t defaults[] = {1, 2, 3};

/* Counts calls so that the test can see what ran (read through the exported counter). */
ZF_EXPORT int test_proc_calls = 0;

static ZF_BOOL ZF_API proc_count(FILTER *fp, FILTER_FRAME_INFO *fi)
{
    (void)fp;
    (void)fi;
    ++test_proc_calls;
    return ZF_TRUE;
}

static ZF_BOOL ZF_API proc_fault(FILTER *fp, FILTER_FRAME_INFO *fi)
{
    volatile int *nowhere = (volatile int *)(uintptr_t)16;
    (void)fp;
    (void)fi;
    *nowhere = 1;
    return ZF_TRUE;
}

static ZF_BOOL ZF_API init_fail(FILTER *fp)
{
    (void)fp;
    return ZF_FALSE;
}

#define TABLE(var, name_text, flag_bits)                                                        \
    static FILTER var = {.flags = (flag_bits), .filter_name = (name_text), .track_count = 3,    \
                         .track_names = names, .track_defaults = defaults, .func_proc = proc_count}

TABLE(first, "ListFirst", 0);
TABLE(second, "ListSecond", 0);
TABLE(third, "ListThird", 0);
TABLE(single, "Single", 0);

#if TEST_KIND == 1 /* a list of three */
static FILTER *list[] = {&first, &second, &third, NULL};
ZF_EXPORT FILTER **ZF_API GetFilterTableList(void) { return list; }
#elif TEST_KIND == 2 /* YUY2 list only */
static FILTER *list[] = {&first, NULL};
ZF_EXPORT FILTER **ZF_API GetFilterTableListYUY2(void) { return list; }
#elif TEST_KIND == 3 /* both a single table and a list */
static FILTER *list[] = {&first, &second, NULL};
ZF_EXPORT FILTER *ZF_API GetFilterTable(void) { return &single; }
ZF_EXPORT FILTER **ZF_API GetFilterTableList(void) { return list; }
#elif TEST_KIND == 4 /* faults and failures: a faulting proc, a failing init, bad counts */
TABLE(faulty, "Faulty", 0);
TABLE(failing, "Failing", 0);
TABLE(after, "After", 0);
TABLE(too_many, "TooMany", 0);
TABLE(negative, "Negative", 0);
TABLE(bad_mode, "BadMode", FF_DEINTERLACE_MODE);
TABLE(good_mode, "GoodMode", FF_DEINTERLACE_MODE);
static FILTER *list[] = {&faulty, &failing, &after, &too_many, &negative, &bad_mode, &good_mode, NULL};
ZF_EXPORT FILTER **ZF_API GetFilterTableList(void)
{
    faulty.func_proc = proc_fault;
    failing.func_init = init_fail;
    bad_mode.func_init = init_fail;
    too_many.track_count = 33;
    negative.check_count = -1;
    return list;
}
#elif TEST_KIND == 5 /* one named filter for folder keys */
ZF_EXPORT FILTER *ZF_API GetFilterTable(void)
{
    single.filter_name = "Foo";
    return &single;
}
#elif TEST_KIND == 6 /* an empty list */
static FILTER *list[] = {NULL};
ZF_EXPORT FILTER **ZF_API GetFilterTableList(void) { return list; }
#endif
