#include "interp/PostScriptPageCut.h"

#include <atomic>
#include <cstdlib>

#include "platform/Platform.h"

namespace pdffilter {

namespace {

// The interpreter takes at most 65535 bytes per piece of string input.
constexpr std::uint32_t kFeedBlock = 32768;
// What the string input answers while it waits for more.
constexpr std::int32_t kNeedInput = -106;

std::atomic<bool> jumpEnabled{true};
std::atomic<std::uint32_t> jumps{0};

struct FeedCall {
  InterpreterApi* api;
  const PageCutFeed* feed;
  unsigned char* block;
  std::int32_t result;
};

// Hands [begin, end) of the file over; false when the interpreter ended
// (call->result says how) or a read failed.
bool feedRange(FeedCall* call, std::uint32_t begin, std::uint32_t end) {
  InterpreterApi* api = call->api;
  const HostFile file = call->feed->file;
  if (begin > 0x7FFFFFFFu ||
      HostFileSeek(file, static_cast<std::int32_t>(begin), kSeekStart) != static_cast<std::int32_t>(begin)) {
    call->result = gserror::kIoError;
    return false;
  }
  for (std::uint32_t at = begin; at < end;) {
    const std::uint32_t wanted = end - at < kFeedBlock ? end - at : kFeedBlock;
    std::int32_t got = HostFileRead(file, call->block, static_cast<std::int32_t>(wanted));
    if (got <= 0 || static_cast<std::uint32_t>(got) > wanted) {
      call->result = gserror::kIoError;
      return false;
    }
    int exitCode = 0;
    std::int32_t r = callEntry(api, api->gsapi_run_string_continue, api->instance,
                               reinterpret_cast<const char*>(call->block), static_cast<unsigned>(got), 0, &exitCode);
    if (r != kNeedInput && r != 0) {
      call->result = r;
      return false;
    }
    at += static_cast<std::uint32_t>(got);
  }
  return true;
}

void feedCall(void* context) {
  auto* call = static_cast<FeedCall*>(context);
  InterpreterApi* api = call->api;
  int exitCode = 0;
  std::int32_t begun = callEntry(api, api->gsapi_run_string_begin, api->instance, 0, &exitCode);
  if (begun != 0 && begun != kNeedInput) {
    call->result = begun;
    return;
  }
  const DscPageCut& cut = call->feed->cut;
  if (!feedRange(call, 0, cut.prefixEnd) || !feedRange(call, cut.pageBegin, cut.pageEnd)) return;
  call->result = callEntry(api, api->gsapi_run_string_end, api->instance, 0, &exitCode);
}

}  // namespace

void setPostScriptPageJump(bool enabled) { jumpEnabled.store(enabled); }
bool postScriptPageJumpEnabled() { return jumpEnabled.load(); }
void notePostScriptPageJump() { jumps.fetch_add(1); }
std::uint32_t postScriptPageJumps() { return jumps.load(); }

bool feedPageCut(InterpreterApi* api, void* context, std::int32_t* result) {
  if (api->gsapi_run_string_begin == nullptr || api->gsapi_run_string_continue == nullptr ||
      api->gsapi_run_string_end == nullptr) {
    *result = gserror::kIoError;
    return true;
  }
  auto* block = static_cast<unsigned char*>(std::malloc(kFeedBlock));
  if (block == nullptr) {
    *result = gserror::kVmError;
    return true;
  }
  FeedCall call{api, static_cast<const PageCutFeed*>(context), block, 0};
  const bool normal = platform::callGuarded(feedCall, &call);
  std::free(block);
  if (normal) *result = call.result;
  return normal;
}

}  // namespace pdffilter
