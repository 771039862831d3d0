// The movie player's two threads: the pump waits on the decoders' events, queues the input buffers
// they offer (announcing each to the reader) and the outputs they have decoded; the reader copies
// the file's next sample into an offered input buffer of its track's decoder, and sends the end of
// the stream (or starts the file over) at its end.
#include <cstring>
#include <initializer_list>

#include "game/movie/movie_player.h"

namespace {

// The first queued index, the rest moved up; -1 when none.
int32_t take_first(MovieIndexArray* v, PltMutex* m) {
    // The pump adds to these arrays while the reader takes from them, so the emptiness test, the
    // read and the shift are done under one lock.
    plt_mutex_lock(m);
    int32_t index = -1;
    if (v->end != v->begin) {
        index = v->begin[0];
        // Shifting keeps the indices in the order they were offered: {4, 7, 9} gives out 4 and
        // leaves {7, 9}. With one index the move is of zero bytes and just the end steps back.
        memmove(v->begin, v->begin + 1, (size_t)(v->end - v->begin - 1) * sizeof(int32_t));
        v->end--;
    }
    plt_mutex_unlock(m);
    return index;
}

void queue_output(MovieOutputQueue* q, PltMutex* m, int32_t index, int64_t time, uint32_t flags) {
    plt_mutex_lock(m);
    gsys_movie_array_grow((void**)&q->begin, (void**)&q->end, (void**)&q->cap, sizeof(MovieOutputRecord),
                          "gsys_movie_queue_output");
    *q->end++ = {index, time, flags};
    plt_mutex_unlock(m);
}

// The release store pairs with the acquire load below: a thread that sees a flag set also sees
// what was written before it, such as a record queued ahead of audio_ended.
void set_byte(uint8_t* b, uint8_t v) { __atomic_store_n(b, v, __ATOMIC_RELEASE); }
uint8_t get_byte(const uint8_t* b) { return __atomic_load_n(b, __ATOMIC_ACQUIRE); }

// Feed messages the queue can take without filling up.
int64_t free_messages(MoviePlayer* p) {
    return (int64_t)p->message_capacity - plt_os_message_count(&p->messages);
}

void append_index(MoviePlayer* p, MovieIndexArray* v, PltMutex* m, int32_t index) {
    // The index is in the array before the message goes out, as the reader answers a message by
    // looking there. The mutex is released before the send, so a woken reader can get at the array
    // at once.
    plt_mutex_lock(m);
    gsys_int_vector_push_back(v, index);
    plt_mutex_unlock(m);
    plt_os_message_send(&p->messages, kMovieFeed);
}

// An input-available event: the offered indices queued and announced, never more than the
// message queue can take less one (the audio decoder's with a log line).
void offer_inputs(MoviePlayer* p, PltMovieDecoder* d, MovieIndexArray* v, PltMutex* m, bool log) {
    int32_t index = -1, further = 0;
    const bool got = plt_movie_decoder_acquire_input(d, &index, &further) == 0;
    if (got && log)
        plt_log("movie: pump flush obj=%llx S=%llx n=%u\n", (unsigned long long)(uintptr_t)p,
                (unsigned long long)(uintptr_t)d, (unsigned)further);
    if (!got) return;
    const int64_t room = free_messages(p);
    if (room <= 0) return;   // the index is dropped
    // The first index uses one of the free places, so the others may use one fewer: with room 5
    // and further 9, further becomes 4 and five messages are sent in all. Indices above the limit
    // are not acquired in this call.
    const int64_t limit = room - 1;
    if (further > limit) further = (int32_t)limit;
    append_index(p, v, m, index);
    for (int32_t i = 0; i < further; i++) {
        int32_t more = -1, ignored = 0;
        if (plt_movie_decoder_acquire_input(d, &more, &ignored) != 0) continue;
        append_index(p, v, m, more);
    }
}

void take_video_output(MoviePlayer* p, int32_t index, int64_t time, uint32_t flags) {
    if (flags == kPltMovieEndOfStream) {
        // The end marker goes straight back to the decoder instead of into the output queue, so
        // the end of the video is told by the flag and not by a record, unlike the audio's.
        plt_movie_decoder_release_output(p->video_decoder, index);
        set_byte(&p->video_ended, 1);
    } else {
        gsys_movie_queue_video_output(p, index, time, flags);
    }
}

void take_audio_output(MoviePlayer* p, int32_t index, int64_t time, uint32_t flags) {
    // Queued before the flag is set, so that a thread which sees audio_ended finds the last record
    // already in the queue.
    gsys_movie_queue_audio_output(p, index, time, flags);
    if (flags == kPltMovieEndOfStream) set_byte(&p->audio_ended, 1);
}

void drain_outputs(MoviePlayer* p, PltMovieDecoder* d, void (*take)(MoviePlayer*, int32_t, int64_t, uint32_t)) {
    int32_t index = -1, further = 0;
    int64_t time = 0;
    uint32_t flags = 0;
    // The first call also tells how many more outputs are ready; the calls in the loop put theirs
    // in ignored, so the bound does not move while it runs.
    if (plt_movie_decoder_acquire_output(d, &index, &time, &flags, &further) != 0) return;
    take(p, index, time, flags);
    for (int32_t i = 0; i < further; i++) {
        int32_t ignored = 0;
        if (plt_movie_decoder_acquire_output(d, &index, &time, &flags, &ignored) == 0) take(p, index, time, flags);
    }
}

// Indices into both the holder and the event arrays of a decoder, so a holder that woke the pump
// and the event to clear share a number.
enum : int { kInput = 0, kOutput = 1, kThird = 2, kError = 3 };

}   // namespace

void gsys_movie_queue_audio_output(MoviePlayer* p, int32_t index, int64_t time, uint32_t flags) {
    queue_output(&p->audio_output, p->audio_output_mutex, index, time, flags);
}

void gsys_movie_queue_video_output(MoviePlayer* p, int32_t index, int64_t time, uint32_t flags) {
    queue_output(&p->video_output, p->video_output_mutex, index, time, flags);
}

void gsys_movie_send_end_of_stream(MoviePlayer* p) {
    PltMovieBuffer b;
    plt_movie_buffer_construct(&b);
    struct Side {
        PltMovieDecoder* decoder;
        MovieIndexArray* indices;
        PltMutex* mutex;
    } sides[2] = {{p->audio_decoder, &p->audio_input, p->audio_input_mutex},
                  {p->video_decoder, &p->video_input, p->video_input_mutex}};
    for (Side& s : sides) {
        plt_mutex_lock(s.mutex);
        // The count is taken once, so indices the pump adds during the loop do not prolong it. If
        // another thread takes some meanwhile, take_first gives -1 and the turn is skipped.
        const size_t n = (size_t)(s.indices->end - s.indices->begin);
        plt_mutex_unlock(s.mutex);
        for (size_t i = 0; i < n; i++) {
            const int32_t index = take_first(s.indices, s.mutex);
            if (index == -1 || !s.decoder) continue;
            plt_movie_decoder_get_input(s.decoder, index, &b);
            plt_movie_decoder_send_input(s.decoder, index, 0, 0, 0, kPltMovieEndOfStream);
        }
    }
    plt_movie_buffer_destroy(&b);
}

void gsys_movie_end_input(MoviePlayer* p) {
    gsys_movie_send_end_of_stream(p);
    set_byte(&p->audio_ended, 1);
    set_byte(&p->video_ended, 1);
}

// The caller has already taken index off its queue, so each path through here ends in one send for
// it; an early return would leave the buffer with neither the queue nor the decoder.
void gsys_movie_feed_sample(MoviePlayer* p, int32_t index, PltMovieDecoder* decoder) {
    PltMovieBuffer b;
    plt_movie_buffer_construct(&b);
    plt_movie_decoder_get_input(decoder, index, &b);
    PltMovieExtractor* x = p->extractor;
    uint32_t status = plt_movie_extractor_read_sample(x, &b);
    uint32_t flags = 0;
    auto by_size = [&] {
        if (plt_movie_buffer_size(&b) <= 0) {
            set_byte(&p->input_ended, 1);
            flags = kPltMovieEndOfStream;
        } else {
            flags = 0;
        }
    };
    if (status == 0) {
        by_size();
    } else if (status == kPltMovieEndOfFile && p->loop) {
        // Looping takes back the end, rewinds and reads the first sample into the same buffer; if
        // that read fails too, the input is ended after all, so a file without samples does not
        // loop for ever.
        set_byte(&p->input_ended, 0);
        flags = 0;
        if (plt_movie_extractor_seek_to(x, 0) == 0) {
            if (plt_movie_extractor_read_sample(x, &b) != 0) {
                set_byte(&p->input_ended, 1);
                flags = kPltMovieEndOfStream;
            } else {
                by_size();
            }
        }
    } else {
        set_byte(&p->input_ended, 1);
        flags = kPltMovieEndOfStream;
    }
    int64_t time = 0;
    // The time belongs to the sample just read, so it is asked for before the extractor advances
    // to the next.
    plt_movie_extractor_sample_time(x, &time);
    const int32_t offset = plt_movie_buffer_offset(&b), size = plt_movie_buffer_size(&b);
    plt_movie_decoder_send_input(decoder, index, offset, size, time, flags);
    plt_movie_extractor_advance(x);
    // Past the end no sample will come for the buffers still queued, so both decoders get them
    // back with the end flag.
    if (get_byte(&p->input_ended)) gsys_movie_send_end_of_stream(p);
    plt_movie_buffer_destroy(&b);
}

void gsys_movie_reader_thread(void* arg) {
    MoviePlayer* p = (MoviePlayer*)arg;
    for (;;) {
        uint64_t message = 0;
        // A message says that some input was offered, not which track's: the file's next sample
        // decides that.
        plt_os_message_receive(&message, &p->messages);
        if (message == kMovieQuit) break;
        if (message != kMovieFeed) continue;
        uint64_t track = (uint64_t)-1;
        uint32_t status = plt_movie_extractor_sample_track(p->extractor, &track);
        if (status != 0) {
            set_byte(&p->input_ended, 1);
            if (status == kPltMovieEndOfFile && p->loop) {
                set_byte(&p->input_ended, 0);
                if (plt_movie_extractor_seek_to(p->extractor, 0) == 0 &&
                    plt_movie_extractor_sample_track(p->extractor, &track) != 0)
                    set_byte(&p->input_ended, 1);
            }
        }
        // The flag outlives the message that set it, so inputs offered later are answered with the
        // end of the stream as well, unless looping clears it.
        if (get_byte(&p->input_ended)) {
            gsys_movie_send_end_of_stream(p);
            continue;
        }
        if (p->audio_decoder && track == p->audio_track) {
            const int32_t index = take_first(&p->audio_input, p->audio_input_mutex);
            // With no input offered the sample is not read and the extractor stays on it, so a
            // later message finds it again.
            if (index != -1) gsys_movie_feed_sample(p, index, p->audio_decoder);
        }
        if (p->video_decoder && track == p->video_track) {
            const int32_t index = take_first(&p->video_input, p->video_input_mutex);
            if (index != -1) gsys_movie_feed_sample(p, index, p->video_decoder);
        }
    }
    set_byte(&p->reader_stop, 1);
}

void gsys_movie_pump_thread(void* arg) {
    MoviePlayer* p = (MoviePlayer*)arg;
    PltOsMultiWait* w = &p->multi_wait;
    plt_os_wait_holder_link(w, &p->stop_holder);
    for (int i : {kError, kThird, kInput, kOutput}) plt_os_wait_holder_link(w, &p->audio_holders[i]);
    for (int i : {kError, kThird, kInput, kOutput}) plt_os_wait_holder_link(w, &p->video_holders[i]);
    for (;;) {
        PltOsWaitHolder* h = plt_os_wait_any(w);
        if (h == &p->stop_holder) break;
        if (h == &p->video_holders[kInput]) {
            // Cleared before the inputs are acquired: an offer made meanwhile signals the event
            // again and brings the pump back, where clearing afterwards could wipe out that
            // signal. The output branches keep the same order.
            plt_os_event_clear(&p->video_events[kInput]);
            offer_inputs(p, p->video_decoder, &p->video_input, p->video_input_mutex, false);
        } else if (h == &p->video_holders[kOutput]) {
            plt_os_event_clear(&p->video_events[kOutput]);
            drain_outputs(p, p->video_decoder, take_video_output);
        } else if (h == &p->video_holders[kThird]) {
            plt_os_event_clear(&p->video_events[kThird]);
        } else if (h == &p->video_holders[kError]) {
            // Read and cleared: a manual event left signalled would wake the pump at once again.
            plt_os_event_clear(&p->video_events[kError]);
            plt_movie_decoder_last_error(p->video_decoder);
        } else if (h == &p->audio_holders[kInput]) {
            plt_os_event_clear(&p->audio_events[kInput]);
            offer_inputs(p, p->audio_decoder, &p->audio_input, p->audio_input_mutex, true);
        } else if (h == &p->audio_holders[kOutput]) {
            plt_os_event_clear(&p->audio_events[kOutput]);
            drain_outputs(p, p->audio_decoder, take_audio_output);
        } else if (h == &p->audio_holders[kThird]) {
            plt_os_event_clear(&p->audio_events[kThird]);
        } else {
            // The audio decoder's error: cleared so that it does not wake the pump over and over.
            plt_os_event_clear(&p->audio_events[kError]);
        }
    }
    plt_log("movie: pump exit obj=%llx\n", (unsigned long long)(uintptr_t)p);
    plt_os_event_clear(&p->stop_event);
    set_byte(&p->pump_stop, 1);
    for (int i : {kError, kThird, kInput, kOutput}) plt_os_wait_holder_unlink(&p->video_holders[i]);
    for (int i : {kError, kThird, kInput, kOutput}) plt_os_wait_holder_unlink(&p->audio_holders[i]);
    plt_os_wait_holder_unlink(&p->stop_holder);
}
