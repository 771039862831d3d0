// The splash sequence: three pictures shown one after the other while a program's files load, each
// with a one-second fade-in, a hold of its own length and a one-second fade-out, driven by the
// pending-load list's polls (one step per poll) and shown through one effect in effect slot 10.
// A button press may cut a picture short where its skip byte allows it.
#pragma once

#include <cstdint>

#include "game/foundation/handles.h"

struct LoadRequest;
struct PkgLoader;
struct TextureLoadRequest;

// Holds one reference of a texture load request (its ref_count).
struct RequestRef {
    TextureLoadRequest* ptr;
};

constexpr int kSplashPictures = 3;
constexpr int kSplashNameBytes = 128;

struct SplashSequence {
    int32_t state;   // 0 idle, 1 waiting for the loader, 2 loading, 3 fade-in, 4 hold, 5 fade-out, 6, 7 done
    RefHandle images[kSplashPictures];
    RequestRef requests[kSplashPictures];
    float timer;     // seconds in the current phase
    int32_t index;   // the picture shown, 0..2; 3 once the last is done
};

// The game's data of the sequence.
struct SplashData {
    char picture_names[kSplashPictures][kSplashNameBytes];   // texture paths in file group 2
    uint8_t skip_allowed[kSplashPictures];                   // non-zero: the button may cut picture i short
    float hold_seconds[kSplashPictures];
    const char* effect_name;                                 // at most 8 characters, played in slot 10
};
extern const SplashData gutil_splash_embedded_data;
// The installed record, or the embedded one.
const SplashData& gutil_splash_data();
void gutil_splash_data_install(const SplashData* d);   // null: the embedded record

// The sequence object of the game's data and the pointer the load list reaches it by (null: none).
extern SplashSequence gutil_splash_object;
extern SplashSequence* gutil_splash_sequence;

constexpr int32_t kSplashEffectSlot = 10, kSplashCoverSlot = 8;
constexpr int32_t kSplashSkipButton = 16;

// What the sequence calls outside the effect slots and the frame timer.
struct SplashOps {
    bool (*request_start)(TextureLoadRequest* r, PkgLoader** holder, uint32_t kind, const char* path, RefHandle* dest);
    bool (*request_poll)(LoadRequest* r);   // true: finished
    bool (*pressed)(int32_t button);        // pressed this frame on pad 0
    void (*keep)(const RefHandle* h);       // the handle table's keeper takes its own reference
};
const SplashOps* gutil_splash_default_ops();
void gutil_splash_ops_set(const SplashOps* ops);   // null: the default table

void gutil_splash_step(SplashSequence* s);
void gutil_splash_idle(SplashSequence* s);
// State 3 or 5.
bool gutil_splash_busy(const SplashSequence* s);
void gutil_splash_set_state(SplashSequence* s, int32_t state);
// The first 8 bytes of the name, zero-padded, as one value.
uint64_t gutil_fx_name8(const char* name);

void gutil_reqref_init(RequestRef* h);
void gutil_reqref_from_ptr(RequestRef* h, TextureLoadRequest* r, uint32_t add_ref);
void gutil_reqref_copy(RequestRef* h, const RequestRef* other);
void gutil_reqref_assign(RequestRef* h, const RequestRef* other);
void gutil_reqref_swap(RequestRef* a, RequestRef* b);
void gutil_reqref_destroy(RequestRef* h);
// Drops one count; at 0 or below the request destroys and frees itself.
void gutil_request_release(TextureLoadRequest* r);
void gutil_request_add_ref(TextureLoadRequest* r);
TextureLoadRequest* gutil_reqref_get(const RequestRef* h);
bool gutil_reqref_is_null(const RequestRef* h);
bool gutil_reqref_equal(const RequestRef* h, const RequestRef* other);
