// Loads the C sample plug-in library once per test suite, as the host loads
// plug-ins: dlopen by absolute path, then symbol lookup by export name.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

class SamplePlugin : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        handle_ = dlopen(ZENFIR_SDK_SAMPLE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    static void TearDownTestSuite()
    {
        if (handle_)
            dlclose(handle_);
        handle_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(handle_, nullptr); }

    template <typename T> static T symbol(const char* name)
    {
        void* address = dlsym(handle_, name);
        EXPECT_NE(address, nullptr) << name;
        return reinterpret_cast<T>(address);
    }

    static inline void* handle_ = nullptr;
};
