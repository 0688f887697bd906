// SPDX-License-Identifier: MIT
// A libspng context that frees itself.
#pragma once

#include <spng.h>

#include <memory>
#include <new>

namespace tintsort::program {

struct SpngContextDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngContextDeleter>;

// A decoder (flags 0) or an encoder (SPNG_CTX_ENCODER); throws std::bad_alloc.
inline SpngContext NewSpngContext(int flags) {
    SpngContext ctx(spng_ctx_new(flags));
    if (!ctx) throw std::bad_alloc();
    return ctx;
}

}  // namespace tintsort::program
