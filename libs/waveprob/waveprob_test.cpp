// The wave probe answers from the sink the environment names.
#include "libs/waveprob/waveprob.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A line that parses and reaches the ready state answers 1; an unknown element and a syntax error
// both answer 0.
TEST(WaveProbeTest, AnswersWhetherTheNamedSinkComesUp) {
    struct Case {
        const char* sink;
        int answer;
    } cases[] = {
        {"fakesink", 1},
        {"filesink location=/dev/null", 1},
        {"no-such-sink-element", 0},
        {"fakesink ! ! broken", 0},
    };
    for (const Case& c : cases) {
        setenv("PGT_AUDIO_SINK", c.sink, 1);
        EXPECT_EQ(Os2QueryWaveDevice(), c.answer) << c.sink;
    }
    // Cleared so that the last case's sink does not reach later tests in this process.
    unsetenv("PGT_AUDIO_SINK");
}

} // namespace
