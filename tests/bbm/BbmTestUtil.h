// Small helpers shared by the scheme tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/RefHost.h"

namespace bbmtest {

// Runs `fn`, which must raise the host's error with this code and text.
template <class Fn>
void ExpectHostError(Fn fn, uint32_t code, const std::string& text) {
    try {
        fn();
        ADD_FAILURE() << "no error; expected " << code << " \"" << text << "\"";
    } catch (const host::HostError& e) {
        EXPECT_EQ(e.code, code);
        EXPECT_EQ(e.text, text);
    }
}

inline bool Logged(const host::RefHost& h, const std::string& line) {
    const auto& log = h.EventLog();
    return std::find(log.begin(), log.end(), line) != log.end();
}

}  // namespace bbmtest
