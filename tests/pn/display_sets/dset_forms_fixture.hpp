// The display-set model of DsetTest with the forms library on the offscreen frame, for tests that
// open the real form files.
#pragma once

#include <gtest/gtest.h>

#include "dset_fixture.hpp"
#include "forms/library.hpp"
#include "resources/embedded.hpp"
#include "winsys/about.hpp"
#include "winsys/frame.hpp"
#include "winsys/host_hooks.hpp"

class DsetFormsTest : public DsetTest {
  protected:
    void SetUp() override {
        DsetTest::SetUp();
        if (!winsys::frame_state().frame_open) {
            ASSERT_EQ(winsys::Open_frame_window(), 0);
            winsys::Close_billboard();
        }
        winsys::connect_host_hooks();
        resources::install_embedded_resources();
        if (!forms::fi_lib().initialised) {
            ASSERT_EQ(forms::FIlib_init(), forms::FI_ST_OK);
        }
    }
};
