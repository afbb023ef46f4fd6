#pragma once
// Window tests: one private X server per suite, small windows, and pixel read-back helpers.

#include "rudez/sdl/window.hpp"
#include "test_support/xvfb.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace rudez_testing {

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto started = test_support::XvfbServer::start();
        if (started)
            server_ = std::move(*started);
        else
            start_error_ = started.error();
    }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override {
        // scripts/install-deps installs Xvfb; without it these tests cannot run at all.
        if (!server_)
            GTEST_SKIP() << "no X server for window tests: " << start_error_;
    }

    /// A window of this size; undecorated and see-through when `transparent`, so that a read-back
    /// shows what was drawn over nothing.
    static std::unique_ptr<rudez::sdl::SdlWindow> open_window(int w, int h, bool transparent) {
        rudez::sdl::WindowOptions options;
        options.width = w;
        options.height = h;
        options.min_width = 1;
        options.min_height = 1;
        if (transparent) {
            options.decorated = false;
            options.transparent = true;
        }
        auto opened = rudez::sdl::SdlWindow::open(options);
        EXPECT_TRUE(opened) << (opened ? "" : opened.error());
        if (!opened)
            return nullptr;
        if (transparent)
            (*opened)->set_clear_color(rudez::Color32::transparent());
        return std::move(*opened);
    }

    static rudez::Color32 pixel(const std::vector<std::uint8_t>& px, int row_width, int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(row_width) +
                               static_cast<std::size_t>(x)) *
                              4;
        return {px[i], px[i + 1], px[i + 2], px[i + 3]};
    }
    static void expect_near(rudez::Color32 got, rudez::Color32 want, int tolerance,
                            const char* what) {
        EXPECT_LE(std::abs(got.r - want.r), tolerance) << what << " r " << int(got.r);
        EXPECT_LE(std::abs(got.g - want.g), tolerance) << what << " g " << int(got.g);
        EXPECT_LE(std::abs(got.b - want.b), tolerance) << what << " b " << int(got.b);
        EXPECT_LE(std::abs(got.a - want.a), tolerance) << what << " a " << int(got.a);
    }

    static inline std::unique_ptr<test_support::XvfbServer> server_;
    static inline std::string start_error_;
};

} // namespace rudez_testing
