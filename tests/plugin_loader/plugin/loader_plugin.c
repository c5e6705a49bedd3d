/* Libraries for the plug-in loader tests, one per TEST_KIND:
 *   1 an output plug-in that gives its table,
 *   2 a library without the export,
 *   3 an output plug-in whose export faults.
 * Every one notes its loading and unloading in the environment variable
 * ZENFIR_LOADER_TEST_EVENTS ("+name;" and "-name;"), so that a test can tell
 * whether a library was loaded at all and in what order libraries went. */
#include <stdlib.h>
#include <string.h>

#include "sdk/zenfir_output.h"

#ifndef TEST_NAME
#define TEST_NAME "unnamed"
#endif

static void note(const char* sign) {
  const char* before = getenv("ZENFIR_LOADER_TEST_EVENTS");
  char text[1024];
  size_t used = 0;
  if (before) {
    used = strlen(before);
    if (used > sizeof text - 64) used = sizeof text - 64;
    memcpy(text, before, used);
  }
  const size_t sign_length = strlen(sign);
  const size_t name_length = strlen(TEST_NAME);
  memcpy(text + used, sign, sign_length);
  memcpy(text + used + sign_length, TEST_NAME, name_length);
  text[used + sign_length + name_length] = ';';
  text[used + sign_length + name_length + 1] = '\0';
  setenv("ZENFIR_LOADER_TEST_EVENTS", text, 1);
}

__attribute__((constructor)) static void loaded(void) { note("+"); }
__attribute__((destructor)) static void unloaded(void) { note("-"); }

#if TEST_KIND == 1
static OUTPUT_PLUGIN_TABLE table = {0, "Loader test output", "Test (*.tst)\0*.tst\0", "loader test output 1.0"};
ZF_EXPORT OUTPUT_PLUGIN_TABLE* ZF_API GetOutputPluginTable(void) { return &table; }
#elif TEST_KIND == 3
ZF_EXPORT OUTPUT_PLUGIN_TABLE* ZF_API GetOutputPluginTable(void) {
  volatile int* nowhere = (volatile int*)0;
  *nowhere = 1;
  return 0;
}
#else
ZF_EXPORT int loader_test_something_else(void) { return 1; }
#endif
