// What every holder of a streamed resource uses: dropping a reference (the last one marks the
// stream for its pool, or has the file system close a stream with work in flight) and blocking
// until the stream's outstanding requests are done. The chunked reads of compressed files and the
// IMY picture decoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/packages/pkg_fs.h"
#include "platform_modules/plt.h"

void gsys_stream_release(StreamObject* s);
// Runs done once the stream's queued work is done (on the file system's worker).
void gsys_stream_after(StreamObject* s, const AppCallable* done);
// An event signalled once the stream's queued work is done, shared with the signaller: the
// caller drops it with pkg_wait_event_drop.
PltEvent* gsys_stream_notify(StreamObject* s);
// Not on a request worker of the file system: the wake-up comes from there.
void gsys_stream_wait(StreamObject* s);
void gsys_stream_signal_event(PltEvent* e);

// ---------------------------------------------------------------------------------------------
// Chunked data and IMY pictures

constexpr uint32_t kGsysChunkMax = 131072;
constexpr uint32_t kGsysSingleEntry = 0xffffffffu;
constexpr uint32_t kImyHeaderSize = 32;

// Decodes and copies the request's range into its destination. False (with a log line, and
// nothing copied from the bad chunk on) when the data breaks its format or its bounds.
bool gsys_stream_read_copy(StreamReadRequest* r);
// The completion of a compressed read: the copy, the request off its stream's list, the stream's
// reference dropped, the request freed. A failed copy leaves kPkgReadFailed in the stream's result.
void gsys_stream_read_complete(StreamReadRequest* r);

// The row size an IMY picture's writer stores for its header's row size and depth code; 0 for a
// depth code outside 1 to 32.
uint32_t gsys_imy_row_size(const uint8_t* header);
// Decodes one picture of available readable bytes into room bytes at dest (rows x row_size): false
// when the header does not match row_size, holds more than max_rows rows, or the data breaks a
// bound (the output written before the fault stays).
bool gsys_imy_decode(uint8_t* dest, uint64_t room, const uint8_t* header, uint64_t available, uint32_t row_size,
                     uint32_t max_rows);
