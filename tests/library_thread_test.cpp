// SPDX-License-Identifier: MIT
// Calls on several threads at once give what the same calls give one after
// another: no call shares state with another. Under ThreadSanitizer this
// also shows that no memory is shared without order, the processor-feature
// detection on the first calls included.
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "library_support.h"

namespace {

// Rounds of every job per thread, started together.
constexpr int kRounds = 2;

struct Job {
    std::unique_ptr<LaidOutPicture> picture;
    tintsort_method method;
    int sampleFactor;
    tintsort_dither dither;
};

struct Result {
    CallResult palette, indexes;
    int reports = 0;  // progress calls over both
};

Result RunJob(const Job& job) {
    Result r;
    tintsort_options options;
    tintsort_options_init(&options);
    options.sample_factor = job.sampleFactor;
    options.progress = [](void* user, double) {
        ++*static_cast<int*>(user);
        return 0;
    };
    options.progress_user = &r.reports;
    r.palette = Quantize(job.picture->image(), job.method, &options);
    r.indexes = Remap(job.picture->image(), r.palette.output, job.dither, &options);
    return r;
}

TEST(LibraryThreads, ConcurrentCallsGiveTheSequentialResults) {
    const std::vector<Rgb> photo = SamplePixels("astronaut.bmp");
    // Eight threads, each its own part of the photograph, layout, method,
    // sampling and dither.
    constexpr int kThreads = 8;
    std::vector<Job> jobs;
    for (int t = 0; t < kThreads; ++t) {
        const int width = 64 + 8 * t;
        const int height = 48 + 4 * t;
        jobs.push_back({std::make_unique<LaidOutPicture>(Crop(photo, 512, 40 * t, 30 * t, width, height), width, height,
                                                         kLayoutCases[static_cast<std::size_t>(t)]),
                        t % 2 == 0 ? TINTSORT_METHOD_BOX_SPLIT : TINTSORT_METHOD_NETWORK, 1 + (t / 2) * 5,
                        t % 4 < 2 ? TINTSORT_DITHER_FLOYD_STEINBERG : TINTSORT_DITHER_NONE});
    }
    // The threads first: they make the first calls of the process.
    std::vector<std::vector<Result>> concurrent(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            const auto at = static_cast<std::size_t>(t);
            for (int round = 0; round < kRounds; ++round) concurrent[at].push_back(RunJob(jobs[at]));
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (std::size_t t = 0; t < jobs.size(); ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        const Result alone = RunJob(jobs[t]);
        ASSERT_EQ(alone.palette.status, TINTSORT_OK);
        ASSERT_EQ(alone.indexes.status, TINTSORT_OK);
        for (const Result& r : concurrent[t]) {
            EXPECT_EQ(r.palette.status, TINTSORT_OK);
            EXPECT_EQ(r.indexes.status, TINTSORT_OK);
            EXPECT_EQ(r.palette.output, alone.palette.output);
            EXPECT_EQ(r.indexes.output, alone.indexes.output);
            EXPECT_EQ(r.reports, alone.reports);
        }
    }
}

}  // namespace
