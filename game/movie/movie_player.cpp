// The movie player's object and lifetime (construction with the multimedia library's memory, the
// single instance and its per-frame call, the preparation of the platform objects before a movie
// and the stop that tears it down) and the opening of a movie with its track choice.
#include "game/movie/movie_player.h"

#include <cstring>

#include "game/foundation/heaps.h"
#include "game/foundation/range.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_memory.h"
#include "game/packages/pkg_fs.h"

// Builds a player over its own block of library memory and, for each movie, gathers the decoders,
// events, sound output, frame planes and two threads it runs on. Opening runs prepare first, takes
// at most one video and one audio track, and starts the decoders before the threads. Stop undoes
// prepare and open together, beginning with the threads, and destroy begins with stop. The player
// object is the state all these steps share: its null pointers and its running, prepared and
// playing flags tell stop what there is to take down.
GameMoviePlayer* gsys_movie_player;

namespace {

MovieData g_data;
bool g_installed;

// The player's own program: the quad's position and texture coordinate, the picture's luma and
// chroma textures in slots 0 and 1.
const MovieData& defaults() {
    // The stage images and the data are function statics, built at the first call; later calls
    // return the same object.
    static const char* const kAttributes[2] = {"Position", "TexCoord"};
    static const char* const kTextures[2] = {"LumaTexture", "ChromaTexture"};
    static const GfxStageImage vertex = gfx_vertex_stage(15, kAttributes, 2, "v_movie");
    static const GfxStageImage fragment = gfx_fragment_stage(16, kTextures, 2, "f_movie");
    static const MovieData d = {"movie",        vertex.blob(), fragment.blob(), "movie luma", "movie chroma",
                                "movie reader", "movie pump",  kMovieDefaultLibraryMemory};
    return d;
}

// Clears the caller's pointer before the release, so the field never names a resource already
// given up. A null field is left alone, which lets stop and destroy both run over the same slots.
void release_resource(EngineResource** r) {
    if (EngineResource* o = *r) {
        *r = nullptr;
        rdr_resource_release(o);
    }
}

PltMutex* new_mutex() {
    PltMutex* m = (PltMutex*)gmem_alloc(sizeof(PltMutex));
    plt_mutex_init(m, true, 0);
    return m;
}

// Accepts a null mutex, so a stop with no prepare before it passes through.
void delete_mutex(PltMutex** m) {
    if (!*m) return;
    plt_mutex_finalize(*m);
    gmem_free(*m);
    *m = nullptr;
}

// Takes the address of any pointer field, cast to void**, and leaves the field null so that a
// second call does nothing.
void free_block(void** p) {
    if (*p) gmem_free(*p);
    *p = nullptr;
}

// Serves both stop and a track that open refuses. The null left behind matters to open: it tests
// the decoder pointer to decide whether a later track may still be tried.
void delete_decoder(PltMovieDecoder** d) {
    if (!*d) return;
    plt_movie_decoder_finalize(*d);
    gmem_free(*d);
    *d = nullptr;
}

// Waits for the thread to return before freeing its record, so the caller must have told the
// thread to quit first. Unlike the other helpers it does not accept null; stop guards it with the
// running flags.
void join_thread(AppThread** t) {
    plt_thread_wait((*t)->thread);
    app_thread_destroy(*t);
    gmem_free(*t);
    *t = nullptr;
}

// Null while there is no graphics memory: take_plane stops the program on that, while stop only
// skips the frees.
RangeHeap* plane_heap() { return gdev_memory ? &gdev_memory->range_a.heap : nullptr; }

void player_dtor(MoviePlayer* p) { gsys_movie_player_destroy(p); }
// Also frees the object, so it is for a player allocated from the game heap; player_dtor leaves
// the object's memory to its owner.
void player_delete(MoviePlayer* p) {
    gsys_movie_player_destroy(p);
    gmem_free(p);
}
bool is_playing_op(MoviePlayer* p) { return gsys_movie_is_playing(p); }

}   // namespace

// The entries are matched by position to MoviePlayerOps. Several share a signature, so two swapped
// entries would still compile; the header's asserts pin only the offsets of update and stop.
const MoviePlayerOps gsys_movie_player_class = {player_dtor,       player_delete,   gsys_movie_open,
                                                gsys_movie_end_input, gsys_movie_nop, gsys_movie_update,
                                                is_playing_op,     gsys_movie_draw, gsys_movie_prepare,
                                                gsys_movie_stop};
const MoviePlayerOps gsys_game_movie_class = gsys_movie_player_class;

// Copies the struct but not the strings it points to, so the names must outlive their use. The
// library memory size, layout name and program are read when a player is constructed, the thread
// names at each open; an install after construction changes only what is read later.
void gsys_movie_data_install(const MovieData* data) {
    g_installed = data != nullptr;
    if (data) g_data = *data;
}

const MovieData& gsys_movie_data() { return g_installed ? g_data : defaults(); }

// Does nothing while there is spare room. An empty array has three equal null pointers, so it
// counts as full and gets its first 8 elements; a full array of 8 int32_t moves from 32 to 64
// bytes. Growth moves the storage, so pointers into the array do not survive a call.
void gsys_movie_array_grow(void** begin, void** end, void** cap, size_t element, const char* what) {
    if (*end != *cap) return;
    const size_t n = (size_t)((uint8_t*)*end - (uint8_t*)*begin) / element;
    // With n at most a quarter of the largest element count, neither n * 2 nor the byte size room
    // * element can overflow.
    if (n > (SIZE_MAX / element) / 4) plt_fatal("%s: the array is full", what);
    const size_t room = n ? n * 2 : 8;
    uint8_t* s = (uint8_t*)gmem_alloc(room * element);
    if (n) memcpy(s, *begin, n * element);
    if (*begin) gmem_free(*begin);
    *begin = s;
    *end = s + n * element;
    *cap = s + room * element;
}

// Makes room before writing through end, since end may equal cap. It takes no lock itself.
void gsys_int_vector_push_back(MovieIndexArray* v, int32_t value) {
    gsys_movie_array_grow((void**)&v->begin, (void**)&v->end, (void**)&v->cap, sizeof(int32_t),
                          "gsys_int_vector_length_error");
    *v->end++ = value;
}

// This hook and the two below adapt the library's argument order: the allocator arrives last, as
// the pointer registered in construct, and goes on first.
void* gsys_movie_mem_allocate(uint64_t size, uint64_t alignment, void* allocator) {
    return plt_mem_allocator_allocate((PltMemAllocator*)allocator, size, alignment);
}
void gsys_movie_mem_free(void* p, void* allocator) { plt_mem_allocator_free((PltMemAllocator*)allocator, p); }
void* gsys_movie_mem_reallocate(void* p, uint64_t size, void* allocator) {
    return plt_mem_allocator_reallocate((PltMemAllocator*)allocator, p, size);
}

// ---------------------------------------------------------------------------------------------
// Construction, the instance and destruction

void gsys_movie_player_construct(MoviePlayer* p) {
    // Null pointers and zero flags are what stop and destroy test, so the clearing must come
    // first, and a player that still owns anything must not be constructed again.
    memset(p, 0, sizeof *p);
    p->ops = &gsys_movie_player_class;
    const MovieData& d = gsys_movie_data();

    p->allocator = (PltMemAllocator*)gmem_alloc(sizeof(PltMemAllocator));
    plt_mem_allocator_construct(p->allocator);
    // The allocator hands out pieces of this one block, so the block stays until destroy has
    // finalized the allocator. If the allocation yields null, the size passed on is 0.
    p->allocator_block = gmem_alloc(d.library_memory);
    plt_mem_allocator_initialize(p->allocator, p->allocator_block, p->allocator_block ? d.library_memory : 0);
    // Registered only once the allocator is initialized, because the library may call the hooks
    // from here on.
    plt_movie_set_allocator(gsys_movie_mem_allocate, gsys_movie_mem_free, gsys_movie_mem_reallocate, p->allocator);

    // The quad's layout: two attributes of two floats (position, texture coordinate).
    p->layout_entry = kLayoutNoName;
    if (gdev_layout_registry) {
        const DataFormat formats[2] = {{2, 2}, {2, 2}};
        p->layout_entry = gdev_find_or_create_named(gdev_layout_registry, formats, 2, d.layout_name, 0);
    }
    // With either stage missing the program stays null, and destroy then has none to release.
    if (d.vertex.data && d.fragment.data) {
        ShaderProgram* program = nullptr;
        gdev_program_create(&program, gdev_shader_memory, &d.vertex, &d.fragment);
        if (ShaderProgram* old = p->program) gdev_release(old);
        p->program = program;
        if (program) gdev_program_ops(program)->complete(program);
    }

    p->thread_stack_size = 4096;
    p->out_buffer_capacity = kMovieAudioStaging;
    p->message_capacity = kMovieMessages;
    // The storage lasts as long as the player; each prepare builds a new message queue over it.
    p->message_storage = (uint64_t*)gmem_alloc(kMovieMessages * sizeof(uint64_t));
    memset(p->message_storage, 0, kMovieMessages * sizeof(uint64_t));
    p->playing = 0;
}

// Stop has to come first: it finalizes the queue that lies in message_storage, and the decoders
// and extractor whose library memory comes from the allocator freed below.
void gsys_movie_player_destroy(MoviePlayer* p) {
    gsys_movie_stop(p);
    free_block((void**)&p->message_storage);
    if (p->allocator) {
        plt_mem_allocator_finalize(p->allocator);
        if (plt_mem_allocator_is_initialized(p->allocator)) plt_mem_allocator_finalize(p->allocator);
        gmem_free(p->allocator);
        p->allocator = nullptr;
    }
    free_block(&p->allocator_block);
    free_block((void**)&p->path);
    if (ShaderProgram* program = p->program) {
        p->program = nullptr;
        gdev_release(program);
    }
    for (int s = 0; s < kMovieSlots; s++) {
        release_resource(&p->luma_textures[s]);
        release_resource(&p->chroma_textures[s]);
    }
    // Stop only empties these arrays; their storage is kept from movie to movie and freed here.
    free_block((void**)&p->audio_input.begin);
    free_block((void**)&p->video_input.begin);
    free_block((void**)&p->audio_output.begin);
    free_block((void**)&p->video_output.begin);
    p->audio_input = {};
    p->video_input = {};
    p->audio_output = {};
    p->video_output = {};
    if (GfxCounted* item = p->drawable.draw_item) {
        p->drawable.draw_item = nullptr;
        gdev_release(item);
    }
    release_resource(&p->drawable.resource);
}

void gsys_movie_player_create() {
    GameMoviePlayer* p = (GameMoviePlayer*)gmem_alloc(sizeof(GameMoviePlayer));
    memset(p, 0, sizeof *p);
    gsys_movie_player_construct(p);
    // Construct installs the base table, so the game's table has to be set after it.
    p->ops = &gsys_game_movie_class;
    // Published last, so the per-frame call never finds a player that is only partly built.
    gsys_movie_player = p;
}

// Does nothing until a player has been created.
void gsys_movie_player_frame() {
    if (MoviePlayer* p = gsys_movie_player) p->ops->update(p);
}

// True from the end of a successful open until stop clears the flag.
bool gsys_movie_is_playing(MoviePlayer* p) { return p->playing != 0; }
void gsys_movie_nop(MoviePlayer*) {}

// ---------------------------------------------------------------------------------------------
// Prepare and stop

void gsys_movie_prepare(MoviePlayer* p) {
    p->input_ended = 0;
    memset(p->message_storage, 0, kMovieMessages * sizeof(uint64_t));
    p->audio_input_mutex = new_mutex();
    p->video_input_mutex = new_mutex();
    p->audio_output_mutex = new_mutex();
    p->video_output_mutex = new_mutex();

    p->audio_staging_capacity = kMovieAudioStaging;
    p->audio_staging = (uint8_t*)gmem_alloc_aligned(4096, kMovieAudioStaging);
    memset(p->audio_staging, 0, kMovieAudioStaging);
    // Open accepts only sound tracks of this same rate, so the samples need no conversion.
    p->output_sample_rate = 48000;

    p->audio_out = (PltAudioOut*)gmem_alloc(sizeof(PltAudioOut));
    memset(p->audio_out, 0, sizeof *p->audio_out);
    PltAudioOutParams params;
    plt_audio_out_param_init(&params);
    params.sample_rate = p->output_sample_rate;
    plt_audio_out_open_default(p->audio_out, &params);
    // Three buffers are queued before the output starts, so it has data from its first moment.
    // Each block holds 32768 bytes, but only the 1024 zeroed ones are declared as data; the rest
    // is uninitialized and not handed over as sound.
    for (int i = 0; i < 3; i++) {
        p->audio_out_blocks[i] = gmem_alloc_aligned(4096, p->out_buffer_capacity);
        memset(p->audio_out_blocks[i], 0, 1024);
        plt_audio_out_buffer_set(&p->audio_out_buffers[i], p->audio_out_blocks[i], p->out_buffer_capacity, 1024);
        plt_audio_out_append(p->audio_out, &p->audio_out_buffers[i]);
    }
    plt_audio_out_start(p->audio_out);

    plt_os_event_init(&p->stop_event, false, 0);
    plt_os_wait_holder_init(&p->stop_holder, &p->stop_event);
    plt_os_multi_wait_init(&p->multi_wait);
    for (int i = 0; i < 4; i++) {
        plt_os_event_init(&p->audio_events[i], false, 0);
        // The pointer arrays are what open registers with the decoders. They point into the player
        // itself, so the object must not be moved while it is prepared.
        p->audio_decoder_events[i] = &p->audio_events[i];
        plt_os_wait_holder_init(&p->audio_holders[i], &p->audio_events[i]);
    }
    for (int i = 0; i < 4; i++) {
        plt_os_event_init(&p->video_events[i], false, 0);
        p->video_decoder_events[i] = &p->video_events[i];
        plt_os_wait_holder_init(&p->video_holders[i], &p->video_events[i]);
    }
    plt_os_message_queue_init(&p->messages, p->message_storage, kMovieMessages);
    p->prepared = 1;
}

// Each step checks that its object exists, so a stop after a partial open, or a second stop, skips
// what is absent. The order counts: threads, then decoders and sound output, then the buffers they
// used, and the events last.
void gsys_movie_stop(MoviePlayer* p) {
    if (p->reader_running) {
        // The flag is set before the message is sent, so a reader woken by the message already
        // finds it set. The queue must still be alive here; it is finalized only near the end.
        __atomic_store_n(&p->reader_stop, 1, __ATOMIC_RELEASE);
        plt_os_message_send(&p->messages, kMovieQuit);
        join_thread(&p->reader_thread);
        p->reader_running = 0;
    }
    if (p->pump_running) {
        // Same order as for the reader: flag first, then the event that wakes the pump. Once this
        // join returns neither thread can touch the queues or decoders emptied below.
        __atomic_store_n(&p->pump_stop, 1, __ATOMIC_RELEASE);
        plt_os_event_signal(&p->stop_event);
        // The event's first word (the pump may be clearing it meanwhile).
        const uint64_t word = (uint64_t)p->stop_event.clear_mode << 32 |
                              __atomic_load_n(&p->stop_event.signaled, __ATOMIC_ACQUIRE);
        plt_log("movie: stop signal obj=%llx ev48=%llx\n", (unsigned long long)(uintptr_t)p, (unsigned long long)word);
        join_thread(&p->pump_thread);
        p->pump_running = 0;
    }
    if (p->audio_decoder) {
        plt_movie_decoder_flush(p->audio_decoder);
        plt_movie_decoder_stop(p->audio_decoder);
    }
    if (p->video_decoder && p->playing) {
        plt_movie_decoder_flush(p->video_decoder);
        plt_movie_decoder_stop(p->video_decoder);
    }
    // The output is stopped and closed before audio_out_blocks are freed further down, because its
    // queued buffers point into them.
    if (p->audio_out) {
        plt_audio_out_stop(p->audio_out);
        plt_audio_out_close(p->audio_out);
        free_block((void**)&p->audio_out);
    }
    int32_t unplayed = 0;
    for (MovieOutputRecord* r = p->audio_output.begin; r != p->audio_output.end; r++) {
        // An end-of-stream record is not counted as lost sound, but its index still goes back to
        // the decoder: of three records ending with one, two are counted and three released.
        unplayed += r->flags != kPltMovieEndOfStream;
        if (p->audio_decoder) plt_movie_decoder_release_output(p->audio_decoder, r->index);
    }
    if (unplayed) plt_log("movie: stopped with %d decoded sound frames never given to the output\n", unplayed);
    p->audio_output.end = p->audio_output.begin;
    free_block((void**)&p->audio_staging);
    for (void*& b : p->audio_out_blocks) free_block(&b);

    if (p->audio_decoder) plt_movie_decoder_reset(p->audio_decoder);
    // The mutex is null when no prepare has run since the last stop. The outputs are returned here
    // because the decoder is reset and deleted further down.
    if (p->video_output_mutex) {
        plt_mutex_lock(p->video_output_mutex);
        for (MovieOutputRecord* r = p->video_output.begin; r != p->video_output.end; r++)
            if (p->video_decoder) plt_movie_decoder_release_output(p->video_decoder, r->index);
        p->video_output.end = p->video_output.begin;
        plt_mutex_unlock(p->video_output_mutex);
    }
    for (int s = 0; s < kMovieSlots; s++) {
        release_resource(&p->luma_textures[s]);
        release_resource(&p->chroma_textures[s]);
        if (RangeHeap* h = plane_heap()) {
            gmem_range_free(h, p->luma_planes[s]);
            gmem_range_free(h, p->chroma_planes[s]);
        }
        p->luma_planes[s] = p->chroma_planes[s] = nullptr;
    }
    free_block((void**)&p->video_staging);
    if (p->video_decoder) plt_movie_decoder_reset(p->video_decoder);
    // Setting end back to begin empties the arrays and keeps their capacity for the next movie.
    p->audio_input.end = p->audio_input.begin;
    p->video_input.end = p->video_input.begin;

    // The decoders were given pointers to the player's events, so they go before those events are
    // finalized.
    delete_decoder(&p->audio_decoder);
    delete_decoder(&p->video_decoder);
    if (p->extractor) {
        plt_movie_extractor_finalize(p->extractor);
        free_block((void**)&p->extractor);
    }
    delete_mutex(&p->audio_input_mutex);
    delete_mutex(&p->video_input_mutex);
    delete_mutex(&p->audio_output_mutex);
    delete_mutex(&p->video_output_mutex);

    // What prepare made; a stop without a prepare since the last one finds nothing to finalize.
    if (p->prepared) {
        plt_os_event_finalize(&p->stop_event);
        for (int i = 0; i < 4; i++) {
            plt_os_event_finalize(&p->video_events[i]);
            plt_os_wait_holder_finalize(&p->video_holders[i]);
        }
        for (int i = 0; i < 4; i++) {
            plt_os_event_finalize(&p->audio_events[i]);
            plt_os_wait_holder_finalize(&p->audio_holders[i]);
        }
        plt_os_multi_wait_finalize(&p->multi_wait);
        plt_os_message_queue_finalize(&p->messages);
        p->prepared = 0;
    }
    p->playing = 0;
    p->audio_ended = p->video_ended = 0;
    // The draw item goes with each movie, while the drawable's resource stays until destroy.
    if (GfxCounted* item = p->drawable.draw_item) {
        p->drawable.draw_item = nullptr;
        gdev_release(item);
    }
}

// ---------------------------------------------------------------------------------------------
// Opening

namespace {

bool starts(const char* s, const char* with) { return plt_strncmp_b(s, with, strlen(with)) == 0; }

// Never returns null, so open uses the planes unchecked. Sizes round up to a multiple of 32: 33
// bytes become 64, while a 1920x1080 luma plane of 2073600 stays as it is.
uint8_t* take_plane(uint64_t size) {
    RangeHeap* h = plane_heap();
    if (!h) plt_fatal("gsys_movie_open: no graphics memory for the frame slots");
    uint8_t* p = (uint8_t*)gmem_range_alloc(h, gdev_round_up(size, 32), 32);
    if (!p) plt_fatal("gsys_movie_open: the graphics memory has no room for a %llu-byte frame plane",
                      (unsigned long long)size);
    return p;
}

// The thread gets the player as its argument and may run before this returns, so whatever it reads
// must be set beforehand. The record belongs to the caller until join_thread frees it.
AppThread* start_thread(void (*fn)(void*), MoviePlayer* p, const char* name) {
    AppThread* t = (AppThread*)gmem_alloc(sizeof(AppThread));
    memset(t, 0, sizeof *t);
    app_thread_start_fn(t, fn, p, p->thread_stack_size, kAppThreadStartNow, name);
    return t;
}

}   // namespace

void gsys_movie_open(MoviePlayer* p, const char* path, uint32_t flags) {
    // A request made while a movie plays is dropped, and the current movie goes on.
    if (p->ops->is_playing(p)) return;
    // Must precede the track loop, which registers the event pointers that prepare fills in.
    p->ops->prepare(p);
    p->loop = flags & 1;
    // What the last movie found is not this one's.
    p->has_audio = p->has_video = 0;
    p->audio_decoder_type = p->video_decoder_type = 0;
    p->audio_track = p->video_track = 0;
    p->width = p->height = p->luma_size = 0;

    PackageFileSystem* fs = pkg_file_system;
    const char* formatted = fs ? pkg_format_path(fs, fs->default_kind, path) : path;
    free_block((void**)&p->path);
    const size_t n = strlen(formatted) + 1;
    // The player keeps its own copy, terminator included, for the log lines. Stop leaves it; the
    // next open or destroy frees it.
    p->path = (char*)gmem_alloc(n);
    memcpy(p->path, formatted, n);

    p->extractor = (PltMovieExtractor*)gmem_alloc(sizeof(PltMovieExtractor));
    plt_movie_extractor_construct(p->extractor, 1, 6);
    // A failure does not return here: readable only decides whether the no-stream message is
    // logged. With tracks starting at 0, a count that is not written leaves the loop without a
    // pass and leads to the early exit.
    const bool readable = plt_movie_extractor_set_data_source(p->extractor, p->path) == 0;
    uint64_t tracks = 0;
    plt_movie_extractor_track_count(p->extractor, &tracks);
    plt_movie_extractor_seek_to(p->extractor, 0);

    // One format object serves all tracks, so each path through the loop clears it before the next
    // track is read, the two continue paths included.
    PltMovieFormat* format = (PltMovieFormat*)gmem_alloc(sizeof(PltMovieFormat));
    plt_movie_format_construct(format);
    for (uint64_t t = 0; t < tracks; t++) {
        const char* mime = nullptr;
        plt_movie_extractor_track_format(p->extractor, t, format);
        if (!plt_movie_format_find_string(format, kPltMovieKeyMime, &mime)) {
            plt_movie_format_clear(format);
            continue;
        }
        if (starts(mime, kPltMovieVideoPrefix)) {
            // The first video track that opens wins. A refused one leaves the pointer null again,
            // so a later track gets its turn.
            if (!p->video_decoder) {
                // A mime type that matches none of the three gives 0 and is still offered to the
                // decoder; the results of registering and configuring decide.
                const int32_t type = starts(mime, kPltMovieAvc) ? 1 : starts(mime, kPltMovieVp8) ? 2
                                                                  : starts(mime, kPltMovieVp9) ? 3
                                                                                               : 0;
                PltMovieDecoder* d = (PltMovieDecoder*)gmem_alloc(sizeof(PltMovieDecoder));
                plt_movie_decoder_construct(d, type, 4, 1, plt_movie_decoder_param());
                p->video_decoder = d;
                if (plt_movie_decoder_register_events(d, p->video_decoder_events) != 0 ||
                    plt_movie_decoder_configure(d, format) != 0) {
                    delete_decoder(&p->video_decoder);
                } else {
                    int32_t w = 0, h = 0;
                    // A missing width or height becomes 0 and is refused by the size check below.
                    if (!plt_movie_format_find_int(format, kPltMovieKeyWidth, &w)) w = 0;
                    if (!plt_movie_format_find_int(format, kPltMovieKeyHeight, &h)) h = 0;
                    // A picture must fit the staging buffer the update copies it from.
                    if (w <= 0 || h <= 0 || (uint64_t)w * (uint64_t)h * 3 / 2 > kMovieStagingSize) {
                        plt_log("movie: %s: a %dx%d picture does not fit the %llu-byte staging buffer; the video "
                                "track is not played",
                                p->path, w, h, (unsigned long long)kMovieStagingSize);
                        delete_decoder(&p->video_decoder);
                        plt_movie_format_clear(format);
                        continue;
                    }
                    p->video_track = t;
                    p->width = w;
                    p->height = h;
                    // Selected only after every check, so a refused track stays unselected in the
                    // extractor.
                    plt_movie_extractor_select_track(p->extractor, t);
                    p->has_video = 1;
                    p->video_decoder_type = type;
                    p->video_ended = 0;
                    // Cannot overflow: the staging check limits w * h to 4194304.
                    p->luma_size = w * h;
                }
            }
        } else if (starts(mime, kPltMovieAudioPrefix) && !p->audio_decoder) {
            const int32_t type = starts(mime, kPltMovieAac) ? 4 : starts(mime, kPltMovieVorbis) ? 5 : 0;
            int32_t rate = 0, channels = 0;
            if (!plt_movie_format_find_int(format, kPltMovieKeySampleRate, &rate)) rate = 0;
            if (!plt_movie_format_find_int(format, kPltMovieKeyChannels, &channels)) channels = 0;
            bool ok = false;
            // Must match the output set up in prepare. A 44100 Hz track gets no decoder and leaves
            // ok false, so the movie plays without sound unless a later track fits.
            if (rate == 48000 && channels == 2) {
                PltMovieDecoder* d = (PltMovieDecoder*)gmem_alloc(sizeof(PltMovieDecoder));
                plt_movie_decoder_construct(d, type, 1, 1, plt_movie_decoder_param());
                p->audio_decoder = d;
                ok = plt_movie_decoder_register_events(d, p->audio_decoder_events) == 0 &&
                     plt_movie_decoder_configure(d, format) == 0;
            }
            if (ok) {
                p->audio_track = t;
                plt_movie_extractor_select_track(p->extractor, t);
                p->has_audio = 1;
                p->audio_decoder_type = type;
                p->audio_ended = 0;
            } else {
                // Reached only when no sound track has been accepted yet, so these resets cannot
                // undo an earlier choice.
                p->audio_decoder_type = 0;
                p->has_audio = 0;
                delete_decoder(&p->audio_decoder);
            }
        }
        plt_movie_format_clear(format);
    }

    // A movie of one stream ends with it: the missing stream counts as ended.
    if (p->video_decoder && !p->audio_decoder) p->audio_ended = 1;
    if (p->audio_decoder && !p->video_decoder) p->video_ended = 1;

    // A movie with no stream that opened has ended before it began (a file the extractor refused
    // has said why already): nothing starts, and its screen goes on.
    if (!p->audio_decoder && !p->video_decoder) {
        if (readable) plt_log("movie: %s has no stream the player can play; it ends at once", p->path);
        plt_movie_format_destroy(format);
        gmem_free(format);
        // Prepare has already opened the sound output and made the mutexes and events, so they are
        // taken down here. Playing was never set, so is_playing stays false.
        p->ops->stop(p);
        return;
    }

    p->staging_size = kMovieStagingSize;
    p->video_staging = (uint8_t*)gmem_alloc(kMovieStagingSize);
    memset(p->video_staging, 0, kMovieStagingSize);
    // Both sizes have a floor of 32 bytes. A movie with sound only has luma_size 0 and still gets
    // six 32-byte planes. The chroma test uses 65 because 66 / 2 = 33 is the first half above the
    // floor.
    const uint64_t luma = p->luma_size > 32 ? (uint64_t)p->luma_size : 32;
    const uint64_t chroma = p->luma_size > 65 ? (uint64_t)p->luma_size / 2 : 32;
    for (int s = 0; s < kMovieSlots; s++) {
        p->luma_planes[s] = take_plane(luma);
        p->chroma_planes[s] = take_plane(chroma);
    }
    p->write_slot = p->shown_slot = 0;
    // The decoders are started before the threads that work with them.
    if (p->audio_decoder) plt_movie_decoder_start(p->audio_decoder);
    if (p->video_decoder) plt_movie_decoder_start(p->video_decoder);

    // Cleared before the thread starts, since the last stop left it at 1 and the new reader could
    // otherwise quit at once. The running flag follows the start, so stop joins only a thread that
    // exists; the pump below keeps the same order.
    p->reader_stop = 0;
    p->reader_thread = start_thread(gsys_movie_reader_thread, p, gsys_movie_data().reader_name);
    p->reader_running = 1;
    p->pump_stop = 0;
    p->pump_thread = start_thread(gsys_movie_pump_thread, p, gsys_movie_data().pump_name);
    p->pump_running = 1;
    p->playing = 1;
    plt_movie_format_destroy(format);
    gmem_free(format);
}
