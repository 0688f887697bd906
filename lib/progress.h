// SPDX-License-Identifier: MIT
// The caller's progress callback as the long loops see it: they report the
// fraction done now and then, and stop early once the callback asked them to.
#pragma once

namespace tintsort {

class Progress {
public:
    // Returns non-zero to ask the work to stop.
    using Callback = int (*)(void* user, double fraction);

    Progress() = default;  // reports nowhere and never stops
    Progress(Callback listener, void* listenerData) : callback(listener), user(listenerData) {}

    // Reports `fraction` (0 to 1); true once the caller asked to stop.
    bool Report(double fraction) {
        if (!stopped && callback != nullptr && callback(user, fraction) != 0) stopped = true;
        return stopped;
    }
    bool Stopped() const { return stopped; }
    // Whether a caller listens, and so may stop the work midway.
    bool Listened() const { return callback != nullptr; }

private:
    Callback callback = nullptr;
    void* user = nullptr;
    bool stopped = false;
};

// A stage's share of a whole's progress: the stage's fractions 0 to 1
// reported as start to start + span of the whole.
struct ProgressShare {
    Progress* whole;
    double start;
    double span;

    // The stage's own progress, listened to only when the whole is.
    Progress Stage() { return whole->Listened() ? Progress(Report, this) : Progress(); }

private:
    static int Report(void* user, double fraction) {
        const auto* share = static_cast<const ProgressShare*>(user);
        return share->whole->Report(share->start + fraction * share->span) ? 1 : 0;
    }
};

}  // namespace tintsort
